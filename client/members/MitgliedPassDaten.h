#pragma once
// The person's pass rows and second-club entries, and the pass applications the
// member editor makes directly (change of critical fields, replacement after damage
// or loss), without windows.
//
// An application counts as sent once it was uploaded (UEBERTRAGEN 0) or carries a
// transfer id: only an unsent one may be edited or deleted here.

#include <cstdint>
#include <memory>
#include <string>

#include "client/core/Tdm1.h"
#include "client/core/YmoDefs.h"
#include "client/members/Austritt.h"
#include "platform/db/Dataset.h"

namespace ymo::client::members {

inline constexpr const char* kKeineAktiveMitgliedschaft =
    "Es existiert derzeit keine aktive Mitgliedschaft. Bitte reaktivieren Sie zuerst das "
    "Mitglied.";
inline constexpr const char* kKeinAktiverPass =
    "Die Person hat keinen aktiven Pass. Es wurde kein Passantrag erstellt; die Erinnerung in "
    "der Aufgabenliste wurde ohne Bezug auf einen Antrag angelegt.";
inline constexpr const char* kPassantragLoeschen = "Ausgewählten Passantrag löschen?";
inline constexpr const char* kVerlustToDo = ": Passantrag und Verlusterklärung nicht vergessen";
inline constexpr const char* kNochNichtEnthalten =
    " ist in dieser Programmversion noch nicht enthalten.";

// The texts of PASSSTATUS and of ANTRAGSTYP (card view and table view).
std::string PassStatusText(const db::Value& status);
std::string AntragsTypText(const db::Value& typ, bool tabelle);

class TMitgliedPassDaten {
  public:
    TMitgliedPassDaten(Tdm1& dm, std::function<db::Date()> heute);
    ~TMitgliedPassDaten();

    void setIDs(std::int64_t personID, int vereinID);
    void aktualisieren();  // pass rows and entries, when browsing

    db::Dataset& qrPassdaten() { return *qrPassdaten_; }
    db::Dataset& qrPassdatenZV() { return *qrPassdatenZV_; }

    // Enabling by the current pass row.
    bool AntragDruckenErlaubt() const;
    bool AntragLoeschenErlaubt() const;
    bool AntragBearbeitenErlaubt() const;

    // The person has an ordinary membership in the window's club without exit date.
    bool AktiveMitgliedschaft();

    // One of the three direct applications with its reminder, in one transaction.
    // `person`: the person's names now (for kinds with names from the person).
    // Throws TAblehnung without an active membership (nothing written) and after
    // writing the reminder alone when there is no active pass. Returns the new row.
    std::int64_t direktAntrag(TAntragsTyp typ, const std::string& vorname, const std::string& namen,
                              const db::Value& geburtsdatum);

    // "Antrag löschen": the current unsent application with its entries and
    // reminders, after the question.
    bool antragLoeschen(const TFrage& frage);

  private:
    Tdm1& dm_;
    db::Connection& conn_;
    std::function<db::Date()> heute_;
    std::int64_t fPersonID = -1;
    int fVereinID = -1;
    std::unique_ptr<db::Dataset> qrPassdaten_, qrPassdatenZV_;
};

}  // namespace ymo::client::members
