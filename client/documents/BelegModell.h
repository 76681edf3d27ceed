#pragma once
// Documents (delivery notes, invoices, credit notes): their kinds, statuses and
// payment kinds, closing a document with its number, the archive name of its PDF,
// its VAT breakdown and undoing a document package.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/core/YmoDefs.h"
#include "client/print/TdmFRPrint.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Decimal.h"
#include "platform/db/Value.h"

namespace ymo::client {
class Tdm1;
}

namespace ymo::client::belege {

// The kinds are TBelegTyp of the core, stored as their ordinal in BELEGE.BELEGTYP.
inline constexpr int kBelegTypCount = 7;

struct BelegTypInfo {
    const char* beschriftung;  // window caption
    const char* nummernkreis;  // procedure that draws the number
    const char* archivOrdner;  // below the program's archive folder
    const char* pdfPraefix;
    TReportFormular formular;
};
// Throws std::out_of_range for an ordinal that is no kind.
const BelegTypInfo& belegTypInfo(int typ);

enum TBelegStatus {
    bsNeuanlage = 0,
    bsOffen = 1,
    bsAbgeschlossen = 2,
    bsStorniert = 3,
};
// "Neuanlage", "Offen", "Abgeschlossen", "Storniert"; empty for other values.
std::string belegStatusText(int status);

enum TZahlungsart {
    zaLastschrift = 0,
    zaRechnung = 1,
    zaUeberweisung = 2,
    zaBarzahlung = 3,
};
// "Lastschrift", "Rechnung", "Überweisung", "Barzahlung"; empty for other values.
std::string zahlungsartText(int zahlungsart);

// What the addressee reference of a document names.
enum TBelegReferenz {
    brKeine = 0,
    brPerson = 1,
    brAdresse = 6,
    brVerein = 7,
    brGau = 8,
};

// A document that could not be closed; what() is the German message for the user.
class BelegFehler : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A row another workstation holds or changed meanwhile (Firebird's lock and update
// conflicts): the work is worth repeating, not an error for the user.
bool istSperrKonflikt(const db::DbError& e);

struct Abschluss {
    std::int64_t belegNr = 0;
    db::Date belegDatum;
    int status = bsAbgeschlossen;
    bool neuNummeriert = false;  // this close drew the number
};

// Closes the document in a transaction of its own: a missing number is drawn from
// the kind's counter in that same transaction (so a rolled-back close gives its
// number back), an empty date becomes today, a status below "Abgeschlossen" becomes
// it. When another workstation draws from the same counter at the same moment, the
// close is repeated; a counter that gives no number refuses the close and changes
// nothing. A closed document keeps its number, date and status. Called inside a
// running transaction it closes in that one and leaves conflicts to the caller.
Abschluss belegAbschliessen(db::Connection& c, std::int64_t belegId, const db::Date& heute);

// Archive folder of the kind (with its month folder, created) and file name:
// "<prefix>_<LizenzNr>_<BELEGNR>.pdf".
std::string belegArchivDatei(Tdm1& dm, int belegTyp, std::int64_t belegNr);

// One line of the VAT breakdown of a document. Money in cents.
struct MwstZeile {
    double satz = 0;     // percent
    db::Decimal brutto;  // sum of quantity times unit price
    db::Decimal mwst;    // brutto * satz / (satz + 100), to the cent
    db::Decimal netto;   // brutto - mwst
};
// Per distinct VAT rate of the document's positions, highest rate first.
std::vector<MwstZeile> mwstAufschluesselung(db::Connection& c, std::int64_t belegId);
// The same from positions given as (quantity, unit price, rate).
struct PositionsBetrag {
    double anzahl = 0;
    db::Decimal preis;
    double mwstSatz = 0;
};
std::vector<MwstZeile> mwstAufschluesselung(const std::vector<PositionsBetrag>& positionen);

// The steps of a package undo or of deleting a kind's documents, for whoever watches
// them (a test stops the process there): the package's marks taken back, documents
// gone (the undo: all at once, index 0; the deletion: the index of each one), the
// work done with the commit still to come, the commit.
enum class RuecknahmeSchritt { MarkenZurueck, BelegGeloescht, VorCommit, Festgeschrieben };
using RuecknahmeBeobachter = std::function<void(RuecknahmeSchritt, int)>;

// Undoes what a run with this package number added to documents still new and
// takes back the billing marks of the whole package: each membership and club gets
// the mark it had before the package (an earlier year stays billed), each pass of
// the package is free again; fee corrections whose lines went are pending again.
// Runs in the caller's transaction.
void belegPaketZuruecknehmen(db::Connection& c, int belegPaketNr,
                             const RuecknahmeBeobachter& schritt = {});

// Deletes the new documents of one kind and takes back what they billed, as the
// package undo does for a package. `fortschritt` is told (done, total) as the
// documents go; all runs in the caller's transaction. Returns the number deleted.
int neueBelegeLoeschen(db::Connection& c, int belegTyp,
                       const std::function<void(int, int)>& fortschritt = {},
                       const RuecknahmeBeobachter& schritt = {});

}  // namespace ymo::client::belege
