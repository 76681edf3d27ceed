#pragma once
// The decisions the import pool window offers for one received process, without a
// window: ids and the user's answers in, database effects out. Every action that
// writes runs in one transaction on the shared connection; a failure rolls it back,
// so pool and local tables stay as they were, and is raised again with its text.
// The window only gathers the selection and the answers (questions, the pass release
// dialog, the follow-up days, a message template) through the hooks below.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/core/Tdm1.h"
#include "client/pool/TdmImport1.h"
#include "platform/db/Value.h"

namespace ymo::client::importpool {

// The five kinds of a received process, in the window's order.
enum TImportPoolTyp {
    iptKritischeAenderung = 0,
    iptPassantrag,
    iptErstmitglied,
    iptZweitmitglied,
    iptAustritt
};

// The current process row of the window with its package.
// A message of nothing but blanks and line breaks: never queued.
bool NachrichtLeer(const std::string& text);

struct ImportPoolVorgang {
    int PoolPaketID = 0;
    int AbsenderTyp = 0;
    int AbsenderNr = 0;
    std::int64_t IpPersonID = 0;
    std::int64_t PersonID = 0;
    int ErstVereinID = 0;
    std::int64_t IpPassdatenID = 0;  // 0: no pass application
    std::int64_t PassdatenID = 0;
    int AntragsTyp = -1;
    int ErstVereinID1 = 0;                // the application's first club
    std::int64_t IpMitgliedschaftID = 0;  // 0: no membership
    std::int64_t MitgliedschaftID = 0;
    int VereinID = 0;
    std::optional<db::Date> AustrittVerein;
    std::string Namen, Titel, Vorname, Strasse, PLZ, Ort, Passnummer;
    std::optional<db::Date> Geburtsdatum;
    int Geschlecht = 0;  // 1 male

    bool hatPass() const { return IpPassdatenID > 0; }
    bool hatMitgliedschaft() const { return IpMitgliedschaftID > 0; }
    // "%s, %s %s %s %s": surname, first name, birth date, M/W, pass number.
    std::string RecordText() const;
};

// The values of one record panel that the user unlocked and may have edited.
struct PanelWerte {
    std::string Namen, Titel, Vorname, Strasse, PLZ, Ort;
    std::optional<db::Date> Geburtsdatum;
    int Geschlecht = 0;
};

// What the window knows besides the row: the selected panel and its edits.
struct ImportPoolAuswahl {
    int Auswahl = 0;                     // 0 none, 1 received ("gemeldet"), 2 own record
    std::optional<PanelWerte> gemeldet;  // set when the received fields are unlocked
    std::optional<PanelWerte> eigen;     // set when the own fields are unlocked
    std::int64_t EigenePersonID = 0;     // the own record, 0 when none
    std::vector<int> ZVAnlegeListe;      // clubs that get a second membership
};

// The questions and answers of the pass release dialog.
struct PassFreigabeAnfrage {
    bool Passkosten = false;
    bool NachrichtAnzeigen = false;
    std::string RecordText;
};
struct PassFreigabeAntwort {
    bool PassProduzieren = true;
    int KostenTyp = 1;
    db::Date FreigabeDatum;
    std::string Nachricht;
};

class ImportPoolAktionen {
  public:
    ImportPoolAktionen(Tdm1& dm, TdmImport1& imp);

    // ---- the answers of the user --------------------------------------------------------
    std::function<bool(const std::string&)> frage;    // Yes/No; default: the application's
    std::function<void(const std::string&)> meldung;  // a notice; default: the application's
    // The pass release dialog; nothing = cancelled. It is only asked at district and
    // federation level and only when one of its panels is on. The default answers as
    // the dialog does when the user accepts it as shown.
    std::function<std::optional<PassFreigabeAntwort>(const PassFreigabeAnfrage&)> passFreigabe;
    // The follow-up dialog: the number of days, 0 when it was closed.
    std::function<int()> wiedervorlageTage;
    // The template picker over the process (its row of the process list fills the
    // placeholders, its record text stands above): the chosen text, nothing when cancelled.
    std::function<std::optional<std::string>(const ImportPoolVorgang& v)> vorlageWaehlen;

    // Whether this installation has a pass release dialog at all.
    bool hatPassFreigabe() const;

    // ---- the actions; each returns whether it wrote anything -------------------------------
    bool DatensatzUebernehmen(ImportPoolVorgang v, const ImportPoolAuswahl& a);
    bool AlsNeuesErstmitglied(ImportPoolVorgang v, const ImportPoolAuswahl& a);
    bool VorgangVerwerfen(const ImportPoolVorgang& v);
    bool PassantragUebernehmen(ImportPoolVorgang v, const ImportPoolAuswahl& a);
    bool PassantragAblehnen(ImportPoolVorgang v, const ImportPoolAuswahl& a);
    // The first-membership group's "Passantrag ablehnen": refuses the application, or
    // without one discards the process.
    bool ErstmitgliedAblehnen(ImportPoolVorgang v, const ImportPoolAuswahl& a);
    bool ErstmitgliedAlsErstmitglied(ImportPoolVorgang v, const ImportPoolAuswahl& a);
    bool ErstmitgliedAlsZweitmitglied(ImportPoolVorgang v, const ImportPoolAuswahl& a);
    bool ZweitmitgliedAlsErstmitglied(ImportPoolVorgang v, const ImportPoolAuswahl& a);
    bool ZweitmitgliedAlsZweitmitglied(ImportPoolVorgang v, const ImportPoolAuswahl& a);
    bool AustrittUebernehmen(const ImportPoolVorgang& v);
    bool VereinUeberAustrittInformieren(const ImportPoolVorgang& v, int VereinNr);
    bool DorvSollEntscheiden(const ImportPoolVorgang& v);
    bool VorgangZurueckstellen(const ImportPoolVorgang& v);

    static constexpr const char* kNachrichtLeer =
        "Die Nachricht ist leer und wurde nicht vorgemerkt.";
    static constexpr const char* kAuswahlFehlt = "Bitte zuerst einen Datensatz auswählen.";
    static constexpr const char* kSelbePerson =
        "Sind Sie sicher das es sich hier um die selbe Person handelt?";
    static constexpr const char* kKeineAktiveMitgliedschaft =
        "Es existiert keine aktive Mitgliedschaft für diese Person. Deshalb kann für dise "
        "Person nicht als Zweitmitglied übernommen werden.";
    static constexpr const char* kNichtsUebernommen =
        "Es wurde nichts übernommen, da „Pass produzieren“ nicht gewählt wurde.";
    static constexpr const char* kNeuesErstmitglied =
        "Das Mitglied wurde in ein neues Erstmitglied im Impoortpool umgewandelt. Bitte "
        "diesen Vorgang dort erneut prüfen.";

  private:
    db::Connection& conn() { return dm_.FDConnection1(); }
    db::Date heute() const { return dm_.now().date; }
    template <class F>
    void transaktion(F&& work);
    // The release dialog step: nothing when it was cancelled; an answer with no panel
    // shown (or without a dialog) is empty and applies nothing.
    struct Freigabe {
        bool kosten = false;
        bool nachricht = false;
        PassFreigabeAntwort antwort;
    };
    std::optional<Freigabe> freigabeFragen(bool kosten, bool nachricht, const ImportPoolVorgang& v);
    void freigabeAnwenden(const Freigabe& f, const ImportPoolVorgang& v);
    void uebernehmeEdits(ImportPoolVorgang& v, const PanelWerte& w);
    void gemeldeteEdits(ImportPoolVorgang& v, const ImportPoolAuswahl& a);
    void eigeneEdits(ImportPoolVorgang& v, const ImportPoolAuswahl& a);
    void zweitmitgliedschaftenAnlegen(std::int64_t PersonID, const std::vector<int>& liste);
    void abschliessen();
    bool passAblehnen(ImportPoolVorgang& v, const ImportPoolAuswahl& a);
    void verwerfen(const ImportPoolVorgang& v, const std::optional<Freigabe>& f);

    Tdm1& dm_;
    TdmImport1& imp_;
};

}  // namespace ymo::client::importpool
