#pragma once
// The data and rules of the member editor without its window: the person and the
// membership rows, what happens before they are written (critical fields with their
// reason, history row, pass application, to-do entry, message; entry-date checks;
// the change stamp), the exit and the reactivation. The window binds its editors to
// these datasets and calls the actions here, so tests drive the same code.
//
// Every user action writes in one transaction: a refusal or a database failure in
// the middle leaves nothing of it in the database.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "client/core/Tdm1.h"
#include "client/members/Austritt.h"
#include "client/members/KritAenderung.h"
#include "platform/db/Dataset.h"

namespace ymo::client::members {

// A refusal with the German text the user sees; the row stays in edit state.
class TAblehnung : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The user cancelled (the reason dialog): nothing is written, nothing is shown.
class TAbbruch : public std::runtime_error {
  public:
    TAbbruch() : std::runtime_error("Abgebrochen") {}
};

inline constexpr const char* kEintrittNachAustritt =
    "Das Eintrittsdatum liegt nach dem Austrittsdatum. Bitte ein Eintrittsdatum vor dem "
    "Austrittsdatum eingeben.";
inline constexpr const char* kEintrittUeberschneidung =
    "Das Datum für Eintrittverein kann nicht gesetzt werden, da bereits eine andere "
    "Mitgliedschaft in diesem Verein für diesen Zeitraum besteht.";
inline constexpr const char* kAktiveMitgliedschaftVorhanden =
    "Es existiert bereits eine aktive Mitgliedschaft in diesem Verein.";
inline constexpr const char* kReaktivierenFrage =
    "Wollen Sie die ausgewählte Mitgliedschaft reaktivieren?";
inline constexpr const char* kPassantragToDo = ": Passantrag und Pass nicht vergessen";
inline constexpr const char* kGauMeldetAenderung =
    "Der Gau meldet eine Änderung an kritischen Feldern für:\r\n%s %s, %s\r\n Bitte prüfen Sie "
    "dies und beantragen Sie gegebenenfalls einen neuen Pass.";

class TMitgliedBearbeitenDaten {
  public:
    using Uhr = std::function<db::Timestamp()>;
    // How a dataset is posted (the window posts through its data source so that its
    // editors write what they still hold); empty: the dataset's own post.
    using Post = std::function<void()>;

    explicit TMitgliedBearbeitenDaten(Tdm1& dm);
    ~TMitgliedBearbeitenDaten();

    // The clock of the stamp, the history row and "today"; default the local time.
    void setUhr(Uhr uhr) { uhr_ = std::move(uhr); }
    // The reason dialog; without one a critical change cannot be posted.
    void setKritAenderungsFrage(TKritAenderungsFrage f) { frage_ = std::move(f); }

    // Stores the ids and loads person, membership, history and honours.
    void setIDs(std::int64_t personID, std::int64_t mitgliedschaftID, int vereinID);
    // Re-reads what is open and browsing (window activation); edited rows stay.
    void aktualisieren();

    std::int64_t PersonID() const { return fPersonID; }
    std::int64_t MitgliedschaftID() const { return fMitgliedschaftID; }
    int VereinID() const { return fVereinID; }

    db::Dataset& qrPerson() { return *qrPerson_; }
    db::Dataset& qrMitglied() { return *qrMitglied_; }
    db::Dataset& qrHistorieKritFelder() { return *qrHistorieKritFelder_; }
    db::Dataset& qrHistorieErstvereine() { return *qrHistorieErstvereine_; }
    db::Dataset& qrEhrungenImport() { return *qrEhrungenImport_; }

    // "Vorname Namen - Vereinsnummer" (the parts that exist).
    std::string Caption();
    // Number and name of a pending first club that differs from the person's; empty
    // when there is none.
    std::string ZukuenftigerEV();
    // Whether a pass application may go with a critical change.
    bool PassantragErlaubt();
    // The name of the first dataset with unsaved changes ("Person", "Mitgliedschaften"),
    // empty when none.
    std::string OffeneAenderung() const;

    // Posts the person in one transaction with everything a critical change writes.
    // Throws TAblehnung, TAbbruch or the database's error; the row then stays in edit
    // state with its new values and nothing is written.
    void postPerson(const Post& post = {});
    // Posts the membership (entry-date checks, stamp) in one transaction.
    void postMitglied(const Post& post = {});

    // "Austritt" after the dialog's OK: date of death into the person, exit date and
    // reason into the membership, in one transaction.
    void austritt(const TAustrittsEingabe& e, const Post& personPost = {},
                  const Post& mitgliedPost = {});
    // "Reaktivieren": reopens this year's exit or makes a new membership dated today.
    // Returns the membership to show, 0 when the user said no. Throws TAblehnung when
    // an active membership exists.
    std::int64_t reaktivieren(const TFrage& frage, const Post& personPost = {});

    db::Timestamp jetzt() const;
    db::Date heute() const { return jetzt().date; }

  private:
    void personVorPost(db::Dataset& ds);
    void mitgliedVorPost(db::Dataset& ds);
    void pruefeUeberschneidung(const db::Value& tag);
    void oeffneOderLese(db::Dataset& ds);
    void postImTransaktion(db::Dataset& ds, const Post& post);

    Tdm1& dm_;
    bool toDoGeschrieben_ = false;  // the running post wrote a to-do entry
    db::Connection& conn_;
    Uhr uhr_;
    TKritAenderungsFrage frage_;
    std::int64_t fPersonID = -1;
    std::int64_t fMitgliedschaftID = -1;
    int fVereinID = -1;

    std::unique_ptr<db::Dataset> qrPerson_, qrMitglied_, qrZukunftEV_, qrHistorieKritFelder_,
        qrHistorieErstvereine_, qrEhrungenImport_;
};

// "Neues Zweitmitglied durch Auswahl": an ordinary membership of the picked person
// in the club, entered today, in one transaction. Nothing (and no row) when the
// person already has an active ordinary membership there.
std::optional<std::int64_t> NeueMitgliedschaftDurchAuswahl(Tdm1& dm, int vereinID,
                                                           std::int64_t personID,
                                                           const db::Date& heute);
inline constexpr const char* kMitgliedschaftVorhanden =
    "Es existiert bereits eine Mitgliedschaft in diesem Verein.";

}  // namespace ymo::client::members
