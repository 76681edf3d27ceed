#pragma once
// What the documents window does to documents, without the window: new heads,
// addressees, articles and postage, copies of other documents, package undo,
// deleting a kind's documents and printing into the archive. Documents that are
// closed (status "Abgeschlossen" or above) are read-only for every editing action.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/documents/BelegModell.h"

namespace ymo::client {
class Tdm1;
}

namespace ymo::client::belege {

inline constexpr const char* kNurOffene = "Nur offene Belege können bearbeitet werden.";
inline constexpr const char* kPortoFehlt = "Artikel für Porto nicht gefunden.";
// What "Alle Belege löschen" says about the documents it kept.
inline std::string belegeBehaltenText(int anzahl) {
    return std::to_string(anzahl) +
           (anzahl == 1 ? " abgeschlossener Beleg wurde" : " abgeschlossene Belege wurden") +
           " nicht gelöscht: Gedruckte Belege sind nummeriert und als PDF archiviert. Gelöscht "
           "werden nur neue Belege.";
}

struct BelegListenZeile {
    std::int64_t belegId = 0;
    std::optional<std::int64_t> belegNr;
    db::Date belegDatum;
    int status = 0;
    std::string titel, namen, vorname, zusatz, plz, ort;
};

// One member-count line of a federation member invoice (kind 3), as the window
// lists it: the club, the counts per fee category and the sums.
struct MitgliedZeilenWerte {
    std::int64_t id = 0;
    std::string bezeichnung;
    std::vector<std::int64_t> anzahlen;  // in the order of kMitgliedZeilenAnzahlen
    db::Decimal beitraege, gauanteil, positionGesamt;
};
// The count columns of a member-count line, in the order the window shows them.
inline constexpr const char* kMitgliedZeilenAnzahlen[] = {
    "A_S",        "A_JUN", "A_J",  "A_SCH", "A_S_HALB", "A_JUN_HALB", "A_J_HALB",
    "A_SCH_HALB", "A_EM",  "A_ZM", "A_D",   "A_SCHJ27", "A_KVQ"};

struct ArtikelTreffer {
    int artikelId = 0;
    std::string artikelNr, bezeichnung;
};

class BelegBearbeitung {
  public:
    explicit BelegBearbeitung(Tdm1& dm);

    // The documents of a kind (without one: of every kind), newest first; with
    // `nurOffene` only statuses 0 and 1.
    std::vector<BelegListenZeile> liste(std::optional<int> belegTyp, bool nurOffene);

    // A new document of the kind: status 0, dated today, the settings' sender line.
    std::int64_t neuerBeleg(int belegTyp);
    // Throws BelegFehler(kNurOffene) for a document that is closed or cancelled.
    void pruefeOffen(std::int64_t belegId);

    // The addressee from a person, a club or an address-book entry.
    void anschriftPerson(std::int64_t belegId, std::int64_t personId);
    void anschriftVerein(std::int64_t belegId, int vereinId);
    void anschriftAdresse(std::int64_t belegId, int adresseId);

    // Appends an article position to the group (the document's first group, made
    // when it has none); its BELEGPOSID.
    std::int64_t artikelHinzufuegen(std::int64_t belegId, int artikelId,
                                    std::optional<std::int64_t> gruppe = {});
    // Articles whose number starts with the typed text.
    std::vector<ArtikelTreffer> artikelZuNummer(const std::string& anfang);
    // Postage article -4, -5 or -6 into the group named like its article group.
    std::int64_t porto(std::int64_t belegId, int artikelId);

    // Copies the groups and positions of `quelle` into `ziel`; from another kind
    // each group carries "aus <kind> <number> - <date> ".
    void kopiereBeleg(std::int64_t ziel, std::int64_t quelle);

    // The package number typed in the undo box; nothing for anything but a positive
    // whole number.
    static std::optional<int> paketNummer(const std::string& eingabe);
    // One transaction: a stop on the way (an error, a crash, a kill) leaves the
    // package as it was.
    void paketZuruecknehmen(int belegPaketNr, const RuecknahmeBeobachter& schritt = {});

    // Deletes the kind's documents that are still new, with their rows, and takes
    // back the billing marks of what they billed, in one transaction; the number
    // deleted. Closed documents and their archived PDFs stay.
    int alleBelegeLoeschen(int belegTyp, const std::function<void(int, int)>& fortschritt = {},
                           const RuecknahmeBeobachter& schritt = {});
    // The kind's documents that deleting them all keeps: those no longer new.
    int abgeschlosseneBelege(int belegTyp);

    // The head's editable columns by name (TITEL, VORNAME, NAMEN, ZUSATZ, STRASSE, PLZ,
    // ORT, BELEGDATUM, ZAHLUNGSART, BANKNAME, IBAN, BIC, KONTOINHABER,
    // VERWENDUNGSZWECK, NOTIZ, KOPFTEXT, FUSSTEXT, WERBETEXT, ABSENDER); others refused.
    void kopfSpeichern(std::int64_t belegId,
                       const std::vector<std::pair<std::string, db::Value>>& felder);
    std::int64_t gruppeEinfuegen(std::int64_t belegId, const std::string& gruppe);
    void gruppeSpeichern(std::int64_t belegGrpId, const std::string& gruppe,
                         std::optional<int> sortierung);
    struct PositionsWerte {
        std::string artikelNr, bezeichnung;
        double anzahl = 1;
        db::Decimal preis;
        double mwstSatz = 0;
    };
    std::int64_t positionEinfuegen(std::int64_t belegGrpId, const PositionsWerte& w);
    void positionSpeichern(std::int64_t belegPosId, const PositionsWerte& w);
    void positionLoeschen(std::int64_t belegPosId);
    // A group that still holds positions stays (BelegFehler with the reason).
    void gruppeLoeschen(std::int64_t belegGrpId);
    // A new document without groups, member lines or billed memberships; one that
    // still holds some stays (BelegFehler with the reason).
    void belegLoeschen(std::int64_t belegId);
    // The member-count lines of a document, in their order.
    std::vector<MitgliedZeilenWerte> mitgliedZeilen(std::int64_t belegId);
    void mitgliedZeileLoeschen(std::int64_t belegPosMitglId);

    // Printing closes documents and writes their PDFs into the archive through
    // `export` (document, pdf path -> success).
    using PdfExport = std::function<bool(std::int64_t belegId, const std::string& pdf)>;
    // The steps of a print run, for whoever watches it (a test stops the process
    // there); the index counts the documents of the run.
    enum class DruckSchritt {
        Geschlossen,
        PdfGeschrieben,
        AuftragNotiert,
        Festgeschrieben,
        Archiviert
    };
    using DruckBeobachter = std::function<void(DruckSchritt, std::size_t)>;
    struct DruckLauf {
        std::vector<std::int64_t> gedruckt;    // of the documents asked for, in order
        std::vector<std::string> pdfs;         // their archived files
        std::vector<std::int64_t> nachgeholt;  // closed ones of an interrupted run
        bool keineOffenen = false;             // stopped at a member invoice without member lines
    };
    // Closes the documents in one transaction, each one's PDF written beside the
    // archive meanwhile; after the commit the PDFs take their archive names (a reprint
    // replaces the archived file). A run stopped on the way (an error, a crash, a
    // kill) leaves either open documents or closed ones that are noted, and the next
    // run of the kind makes the PDFs of those first: a closed document always has its
    // PDF, even one that "Nur offene Belege" hides. A member invoice of kind 3 without
    // member lines stops the run; the documents before it are printed.
    // `fortschritt` hears after each document how many of how many are done.
    using Fortschritt = std::function<void(std::size_t fertig, std::size_t gesamt)>;
    DruckLauf druckeBelege(int belegTyp, const std::vector<std::int64_t>& belegIds,
                           const PdfExport& export_, const DruckBeobachter& schritt = {},
                           const Fortschritt& fortschritt = {});
    // One document; its archived file's path.
    std::string drucken(std::int64_t belegId, const PdfExport& export_);

  private:
    // Where the closed document's PDF goes: its archived file when it has one.
    std::string archivDatei(int belegTyp, const Abschluss& a);
    std::int64_t belegDerGruppe(std::int64_t belegGrpId);
    std::int64_t ersteGruppe(std::int64_t belegId);

    Tdm1& dm_;
    db::Connection& c_;
};

}  // namespace ymo::client::belege
