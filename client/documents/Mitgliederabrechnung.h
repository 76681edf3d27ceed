#pragma once
// The club's yearly billing of its memberships from its price lists: runs per
// year, their entries (membership x price-list position, quantity editable), the
// preview list, marking billed and writing the invoices. No windows: the billing
// window is a thin form on top.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/db/Decimal.h"
#include "platform/db/Value.h"

namespace ymo::client {
class Tdm1;
}

namespace ymo::client::belege {

// Refusals of the billing run; what() is the German message for the user.
class AbrechnungsFehler : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kJahrVorhanden =
    "Der gewählte Mitgliedstyp und das ausgewählte Abrechnungsjahr existiert bereits. Die "
    "Neuanlage wird abgebrochen.";
inline constexpr const char* kLaufBelegt =
    "Diese Abrechnung wird gerade an einem anderen Arbeitsplatz ausgeführt. Bitte warten Sie, "
    "bis sie beendet ist, und versuchen Sie es dann erneut.";

// One row of the preview (and of the invoice source).
struct AbrechnungsZeile {
    std::int64_t mitgliedschaftId = 0;
    std::int64_t personId = 0;
    int zahlungsart = 0;
    std::string vorname, namen;
    std::string titel, strasse, plz, ort;
    std::optional<db::Date> geburtsdatum, eintritt;
    bool neuanlage = false;  // NEUANLAGE of the membership
    int grpId = 0, posId = 0;
    double menge = 0;
    std::string bezeichnung;
    db::Decimal preis;   // of the price list or of the individual position
    int anteil = 0;      // ANTEILNEUAUFNAHME
    db::Decimal apreis;  // what the member pays per unit (four decimals)
    std::string abezeichnung;
    bool individuell = false;  // "i" in the preview
    double mwstSatz = 0;
};

struct MitgliedZeile {
    std::int64_t mitgliedschaftId = 0;
    std::string vorname, namen;
};

struct EintragZeile {
    std::int64_t eintragId = 0;
    int posId = 0;
    double menge = 0;
    std::string abezeichnung;
    db::Decimal apreis;
};

class Mitgliederabrechnung {
  public:
    explicit Mitgliederabrechnung(Tdm1& dm);

    // The member-type text of a run ("0,3") as ids; what is no whole number is left out.
    static std::vector<int> mitgliedstypen(const std::string& liste);

    // A new run for the year, with its entries built. Refused (AbrechnungsFehler,
    // kJahrVorhanden) when the year has a run already, whatever its member types.
    int neuerLauf(int jahr, const std::vector<int>& mitgliedstypen, const std::string& text);
    // Deletes the run with its entries.
    void laufLoeschen(int laufId);
    // Mark and sweep of the run's entries in one transaction: applicable pairs keep
    // their entry (and its quantity), new ones get the position's quantity, the
    // rest goes.
    void erfassungAktualisieren(int laufId);

    // Pane 2: the run's unbilled members of the own club, surname starting with
    // `suche` when given.
    std::vector<MitgliedZeile> mitglieder(int laufId, const std::string& suche = {});
    // Pane 3: the entries of one member in the run.
    std::vector<EintragZeile> eintraege(int laufId, std::int64_t mitgliedschaftId);
    void mengeAendern(std::int64_t eintragId, double menge);

    // The preview list: the run's entries and the individual positions of the own
    // club's memberships, active and unbilled in the year.
    std::vector<AbrechnungsZeile> vorschau(int laufId);

    // Marks every membership of the preview billed under a new package number;
    // the number. The entries are rebuilt afterwards.
    int alleAbgerechnetMarkieren(int laufId);
    // After the real run's preview: marks the listed memberships billed without a
    // package number.
    void echtlaufMarkieren(int laufId);
    // Writes the invoices of the run under a new package number and marks what they
    // bill; the number, or nothing when nothing was left to bill (then nothing is
    // written).
    std::optional<int> rechnungenErstellen(int laufId);

  private:
    struct Lauf {
        int id = 0;
        int jahr = 0;
        std::vector<int> typen;
        std::string text;
    };
    Lauf lauf(int laufId);
    // Takes the run for this transaction; another workstation busy with it makes
    // this one refuse.
    Lauf laufSperren(int laufId);
    std::vector<AbrechnungsZeile> zeilen(const Lauf& l, bool fuerRechnungen);
    void markieren(const std::vector<AbrechnungsZeile>& zeilen, const db::Date& am,
                   std::optional<int> paket);

    Tdm1& dm_;
    db::Connection& c_;
};

}  // namespace ymo::client::belege
