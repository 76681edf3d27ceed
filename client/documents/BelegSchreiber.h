#pragma once
// The one writer of documents for every billing run: heads, the open document of an
// addressee that a run may reuse, groups, positions, the memberships a document
// bills and the billing marks. Every call works in the caller's transaction, so a
// run that fails leaves nothing of what it wrote.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/documents/BelegModell.h"
#include "platform/db/Connection.h"
#include "platform/db/Decimal.h"
#include "platform/db/Statement.h"
#include "platform/db/Value.h"

namespace ymo::client::belege {

struct BelegKopf {
    int belegTyp = btRechnung;
    db::Date belegDatum;
    std::string titel, vorname, namen, zusatz, strasse, plz, ort;
    std::string werbetext;
    std::string bankname, iban, bic, kontoinhaber;
    int zahlungsart = zaRechnung;
    std::string verwendungszweck;
    std::optional<int> belegPaketNr;
    std::string absender;
    db::Decimal gesamtbetrag;  // when the writer knows the total up front
    int referenzTyp = brKeine;
    std::int64_t referenzId = 0;
};

struct BelegPosition {
    double anzahl = 1;
    db::Decimal preis;  // gross unit price; stored to the cent
    double mwstSatz = 0;
    std::string artikelNr;
    std::string bezeichnung;
    std::optional<int> artikelId;
    std::optional<int> belegPaketNr;
    std::optional<std::int64_t> mitgliedschaftId;
    std::optional<int> abrechnungsjahr;
};

class BelegSchreiber {
  public:
    explicit BelegSchreiber(db::Connection& c) : c_(c) {}

    // A new head with status "Neuanlage"; its BELEGID.
    std::int64_t kopf(const BelegKopf& k);
    // The still new document of this addressee, payment kind and kind that a run may
    // add to (the oldest one), if any.
    std::optional<std::int64_t> offenerBeleg(int referenzTyp, std::int64_t referenzId,
                                             int zahlungsart, int belegTyp);
    // The group of the document with this heading; inserted (without sort key) when
    // the document has none.
    std::int64_t gruppe(std::int64_t belegId, const std::string& ueberschrift);
    std::int64_t gruppeEinfuegen(std::int64_t belegId, const std::string& ueberschrift,
                                 std::optional<int> sortierung = {});
    std::int64_t position(std::int64_t belegGrpId, const BelegPosition& p);
    // The document bills this membership (BELEGMITGL).
    void mitgliedschaft(std::int64_t belegId, std::int64_t mitgliedschaftId,
                        std::optional<int> belegPaketNr);
    // The membership's billing mark: its one row is updated, or inserted when it has
    // none yet.
    void abrechnungsMarke(std::int64_t mitgliedschaftId, const db::Date& abgerechnetAm,
                          std::optional<int> belegPaketNr);

  private:
    // One prepared statement per kind of write, kept for the next call: runs write
    // thousands of rows.
    db::Value run(int nr, const char* sql,
                  const std::vector<std::pair<std::string, db::Value>>& params);
    db::Connection& c_;
    std::unique_ptr<db::Statement> statements_[7];
};

}  // namespace ymo::client::belege
