#pragma once
// What the billing runs read for one membership, without windows: its bank
// accounts with their SEPA mandates, the billing groups assigned to it, individual
// billing positions, and the reset of its billing mark.
//
// MANDATSTYP is read as everywhere else in the system, and as the direct-debit run
// selects: 0 membership fees only, 1 other claims, 2 everything.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/core/Tdm1.h"
#include "client/members/Austritt.h"
#include "platform/db/Dataset.h"

namespace ymo::client::members {

inline constexpr const char* kKontodatenLoeschen = "Ausgewählte Kontodaten löschen ?";
inline constexpr const char* kPositionLoeschen =
    "Ausgewählte indivuduelle Abrechnungsposition löschen?";
inline constexpr const char* kAbrechnungZuruecksetzen =
    "Wollen Sie die abrechnung dieses Mitglieds zurücksetzen ?";
inline constexpr const char* kIbanFehlt = "Bitte geben Sie im Feld „IBAN“ die IBAN des Kontos ein.";
inline constexpr const char* kBicFehlt = "Bitte geben Sie im Feld „BIC“ den BIC der Bank ein.";

// The mandate types and sequence types as the page offers them.
const std::vector<std::pair<int, std::string>>& MandatsTypen();
const std::vector<std::pair<int, std::string>>& MandatsSequenzen();

// An account is active from its start date on, up to and including its end date;
// without a start date never.
bool BankdatenAktiv(const db::Value& gueltigVon, const db::Value& gueltigBis,
                    const db::Date& heute);

class TMitgliedAbrechnungsDaten {
  public:
    using Post = std::function<void()>;
    using Uhr = std::function<db::Timestamp()>;
    // IBAN -> BIC as the converter answers it (true: BIC taken, also an empty one).
    using BicSuche = std::function<bool(const std::string& iban, std::string& bic)>;

    TMitgliedAbrechnungsDaten(Tdm1& dm, Uhr uhr);
    ~TMitgliedAbrechnungsDaten();

    void setIDs(std::int64_t mitgliedschaftID, int mitgliedsTypID);
    void aktualisieren();  // bank rows, when browsing

    db::Dataset& qrBankdaten() { return *qrBankdaten_; }
    db::Dataset& qrZugewiesen() { return *qrZugewiesen_; }
    db::Dataset& qrVerfuegbar() { return *qrVerfuegbar_; }
    db::Dataset& qrPositionen() { return *qrPositionen_; }

    bool Aktiv() const;  // the current bank row

    void bankEinfuegen();
    void postBank(const Post& post = {});
    // Leaving the IBAN field: the BIC of the entered IBAN, when the converter gives
    // one. Throws the converter's failure; the BIC then stays.
    void ibanVerlassen(const BicSuche& suche);
    // A copy of the current row, stamped now; returns its id (0 on an empty list).
    std::int64_t kopieren();
    bool bankLoeschen(const TFrage& frage);
    // The one row of the mandate form: the stored current bank row with its account
    // holder's person, the kind of payment and the installation's creditor
    // identifier; null on an empty list or for a row not yet saved.
    std::unique_ptr<db::Dataset> sepaMandatZeile();

    // Billing groups.
    bool gruppeHinzufuegen();  // the current available group
    bool gruppeEntfernen();    // the current assigned group

    // Individual positions.
    bool positionHinzufuegen(int mAbrechnungsPosID);
    void postPosition(const Post& post = {});
    bool positionLoeschen(const TFrage& frage);

    // Clears ABGERECHNETAM and BELEGPAKETNR of a billed membership after the
    // question; false (and no question) for one never billed.
    bool abrechnungZuruecksetzen(const TFrage& frage);

    std::string OffeneAenderung() const;  // "Bankdaten", "Positionen" or empty

  private:
    void gruppenLesen();

    Tdm1& dm_;
    db::Connection& conn_;
    Uhr uhr_;
    std::int64_t fMitgliedschaftID = -1;
    int fMitgliedsTypID = -1;
    std::unique_ptr<db::Dataset> qrBankdaten_, qrZugewiesen_, qrVerfuegbar_, qrPositionen_;
};

}  // namespace ymo::client::members
