#pragma once
// What the new-member wizard collects and how it is checked and written, apart from
// its window: the checks of the pages that hold the user, and the save of person,
// membership, pass application with second-club entries, contacts, bank data,
// price lists and reminder in one transaction.
//
// The save repeats the checks itself: the wizard lets Ctrl pass a page whose check
// failed, and nothing incomplete may reach the database that way.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/core/Tdm1.h"
#include "platform/db/Value.h"

namespace ymo::client::neumitglied {

class TdmValVer1;

enum class TNeuanlageArt { Keine, Erstmitglied, Erstvereinswechsel, Zweitmitglied };

// "Ja"/"Nein" of the panels under the two first-member options.
enum class TZveWahl { Offen, Ja, Nein };

struct TZveZeile {
    int VereinID = 0;
    int DisziplinID = 0;
    int VereinNr = 0;
    std::string Verein;
    std::string DisziplinNr;
    std::string Disziplin;
};

struct TKontaktZeile {
    std::int64_t KontaktID = 0;  // the stored row; 0 for a row new in the grid
    int KontaktTyp = 1;
    std::string Kontakt;
    std::string Hinweis;  // up to 30 characters, like KONTAKTE.HINWEIS
};

struct TNeuanlage {
    // Who enters and for whom.
    int VereinID = -1;
    int GauNr = 0;
    std::int64_t PersonID = 0;  // 0: a new person
    bool SchwarzesMitglied = false;
    int MitgliedsTypID = 0;  // only with SchwarzesMitglied; 0 = none chosen

    // Page 1.
    std::string Titel;
    std::string Vorname;
    std::string Namen;
    std::optional<db::Date> Geburtsdatum;
    std::optional<bool> Maennlich;  // empty: no sex chosen
    std::string Strasse;
    std::string Land;
    std::string PLZ;
    std::string Ort;

    // Page 2.
    int Interessen = 0;
    std::vector<TKontaktZeile> Kontakte;

    // Page 3.
    std::string IBAN;
    std::string BIC;
    std::string Kontoinhaber;
    std::vector<int> Preislisten;  // MABRECHNUNGSGRPID in the list's order

    // Page 4.
    TNeuanlageArt Art = TNeuanlageArt::Keine;
    TZveWahl ZveErstmitglied = TZveWahl::Offen;
    TZveWahl ZveWechsel = TZveWahl::Offen;
    bool ZveVorgegeben = false;  // the district presets entries: "Ja" is fixed
    std::string ErstvereinsNr;   // typed for a second member
    int ErstvereinID = -1;       // found from it by the check of page 4
    db::Date Eintritt;

    // Page 5: the frame's rows; empty optional while the frame was never opened.
    std::optional<std::vector<TZveZeile>> Zve;

    // The duplicate search of page 1 was answered for the data as it stands.
    bool DoublettenGeklaert = false;

    bool mitZve() const {
        return (Art == TNeuanlageArt::Erstmitglied && ZveErstmitglied == TZveWahl::Ja) ||
               (Art == TNeuanlageArt::Erstvereinswechsel && ZveWechsel == TZveWahl::Ja);
    }
};

// A failed check: its text and whether it is a message box (else the status bar).
struct TPruefFehler {
    std::string Text;
    bool MeldungsBox = false;
    int Seite = 0;  // 1, 2 or 4
};

inline constexpr const char* kDoublettenAbgebrochen =
    "Konfliktlösung für Doubletten wurde abgebrochen.";
inline constexpr const char* kMitgliedImVerein =
    "Das Mitglied ist bereits in diesem Verein und kann daher nicht hinzugefügt werden.";
inline constexpr const char* kBereitsErstmitglied =
    "Das Mitglied ist bereits Erstmitglied in diesem Verein und kann daher nicht hinzugefügt "
    "werden.";
inline constexpr const char* kZweitImErstverein =
    "Eine Zweitmitgliedschaft kann nicht für den Erstverein angelegt werden.";
inline constexpr const char* kErstvereinUngueltig = "Bitte gültige Erstvereinsnummer eingeben.";
inline constexpr const char* kZveWaehlen =
    "Bitte auswählen, ob Zweitvereinseinträge gemacht werden sollen.";
inline constexpr const char* kArtWaehlen = "Bitte eine Art der Mitgliedschaft auswählen.";
inline constexpr const char* kErstmitgliedAnderswo =
    "Das Mitglied kann nicht als Erstmitglied angelegt werden, da es bereits Erstmitglied in "
    "folgendem Verein ist: \r\n";
inline constexpr const char* kAktivitaetFehlt =
    "Es muss mindestens eine Aktivitätskategorie ausgewählt werden!";
inline constexpr const char* kAnlageFehler =
    "Es ist ein Fehler beim anlegen des Datensatzes aufgetreten. Bitte nocheinmal versuchen.";
inline constexpr const char* kHinweisZuLang =
    "Der Hinweis eines Kontakts darf höchstens 30 Zeichen lang sein.";

// Page 1 without the duplicate search: the first missing field in the page's order.
std::optional<TPruefFehler> PruefeSeite1(const TNeuanlage& n);
// Page 2: an activity unless the membership lies outside the federation.
std::optional<TPruefFehler> PruefeSeite2(const TNeuanlage& n);
// Page 4; sets n.ErstvereinID for a second member.
std::optional<TPruefFehler> PruefeSeite4(Tdm1& dm, TdmValVer1& val, TNeuanlage& n);
// The person has a membership without exit date in any club ("Neues Erstmitglied"
// is offered only when not).
bool HatAktiveMitgliedschaft(db::Connection& c, std::int64_t personID);

// Everything "Mitglied anlegen" demands before it writes: pages 1, 2 and 4 (the
// pages a membership outside the federation skips are skipped) and an answered
// duplicate search for a new person.
std::optional<TPruefFehler> PruefeAlles(Tdm1& dm, TdmValVer1& val, TNeuanlage& n);

struct TNeuanlageErgebnis {
    std::int64_t PersonID = 0;
    std::int64_t MitgliedschaftID = 0;
    std::int64_t PassdatenID = 0;  // 0 when no pass application was written
    std::string Passnummer;
};

// Writes everything in one transaction on the shared connection; a failure rolls
// back and rethrows, the connection stays open. `heute` dates the membership's
// records, the pass processing date and the reminder.
TNeuanlageErgebnis MitgliedAnlegen(Tdm1& dm, const TNeuanlage& n, const db::Date& heute);

// The membership exists as written (the check after the commit).
bool MitgliedschaftVorhanden(db::Connection& c, std::int64_t mitgliedschaftID);

}  // namespace ymo::client::neumitglied
