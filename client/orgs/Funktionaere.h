#pragma once
// Officials of the four levels: who holds which office of a club, district, region or
// the federation office from when until when. One set of routines serves all four
// tables; the level gives the table and column names (fixed names of this file, never
// typed text).
//
// A term is never deleted: "Entfernen" ends it yesterday, and a new holder of an office
// ends the terms it replaces on the day before its start. No term may end before it
// began; such a request is refused with a German message and nothing is written.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/core/YmoDefs.h"
#include "platform/db/Dataset.h"

namespace ymo::client {
class Tdm1;
}

namespace ymo::client::orgs {

// The names of one level's tables.
struct FunktEbene {
    TLizenzTyp typ;
    std::string praefix;        // "Verein", "Gau", "Bezirk", "DORV"
    std::string tabelle;        // VEREINFUNKTIONAERE
    std::string schluessel;     // VEREINFUNKTIONAERID
    std::string orgSpalte;      // VEREINID; empty for the federation office
    std::string typTabelle;     // VEREINFUNKTTYPEN
    std::string typSchluessel;  // VEREINFUNKTTYPID
    std::string name, nameW;    // VEREINFUNKTNAME, VEREINFUNKTNAMEW
};
const FunktEbene& EbeneVon(TLizenzTyp typ);

inline constexpr const char* kEntfernenFrage = "Ausgewählten Funktionär löschen ?";
inline constexpr const char* kUnveraendert = "Daten unverändert. Es wird nicht gespeichert.";
inline constexpr const char* kFunktionUndPerson = "Bitte eine Funktion und eine Person auswählen.";
inline constexpr const char* kEndeVorBeginn =
    "Die Amtszeit beginnt heute oder später und kann daher nicht beendet werden.";
inline constexpr const char* kVonNichtNachBeginn =
    "„Von:“ liegt nicht nach dem Beginn der laufenden Amtszeit. Bitte ein späteres Datum "
    "wählen.";
inline constexpr const char* kBisVorVon = "„Bis:“ liegt vor „Von:“.";

// A refused request: its text is the German message for the user.
class FunktFehler : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The scope test of a write at a level: the federation office's officials only at the
// federation.
void PruefeSchreiben(Tdm1& dm, TLizenzTyp ebene, int orgID);

// The `Bezeichnung` of an official: the male office name for a male holder, the female
// form otherwise.
std::string Bezeichnung(const db::Value& geschlecht, const db::Value& name, const db::Value& nameW);

// The officials of one organisation (or of the federation office, id unused), with
// office names and the holder's address; the contacts of the current holder.
class FunktionaerListe {
  public:
    FunktionaerListe(Tdm1& dm, TLizenzTyp ebene, int orgID, std::function<db::Date()> heute);
    ~FunktionaerListe();

    const FunktEbene& ebene() const { return ebene_; }
    db::Dataset& qrFunktionaere() { return *qr_; }
    db::Dataset& qrKontakte() { return *qrKontakte_; }

    void oeffnen();
    // On: every term, past and future; off: the terms that run today. The current
    // official stays current.
    void setHistorie(bool an);
    bool historie() const { return historie_; }

    // Ends the current row's term yesterday and marks it for upload; refused for a term
    // that begins today or later and outside the installation's scope.
    void entfernen();

    // The current row's office type and person (0 on an empty list).
    std::int64_t aktuellerTyp() const;
    std::int64_t aktuellePerson() const;

  private:
    void lesen();
    Tdm1& dm_;
    const FunktEbene& ebene_;
    int orgID_;
    std::function<db::Date()> heute_;
    bool historie_ = false;
    std::unique_ptr<db::Dataset> qr_, qrKontakte_;
};

// An office type of the assignment dialog.
struct FunktTyp {
    std::int64_t id = 0;
    std::string name;
    bool eingeben = false;  // TYP 1: the holder is entered, not picked among members
    bool mehrere = false;   // several holders at once
};

// The rules of the assignment dialog: one new term, ending the terms it replaces.
class FunktionaerZuweisung {
  public:
    FunktionaerZuweisung(Tdm1& dm, TLizenzTyp ebene, int orgID);

    // The level's office types; for club office types TYP and MEHRERE are read at
    // every installation level.
    const std::vector<FunktTyp>& typen();
    const FunktTyp* typ(std::int64_t id);

    void setFunktTyp(std::int64_t id);
    void setPersonID(std::int64_t id);
    // The person whose term is replaced (0: a further holder is added).
    void setPersonIDalt(std::int64_t id) { fPersonIDalt = id; }
    // The person entered in this dialog (removed again by `abbrechen`).
    void setAngelegt(std::int64_t id);

    std::int64_t FunktTypID() const { return fFunktTypID; }
    std::int64_t PersonID() const { return fPersonID; }
    bool Modified() const { return fModified; }
    void setModified(bool m) { fModified = m; }
    bool Angelegt() const { return fAngelegt; }

    // "Übernehmen": nothing to save gives kUnveraendert (returned: the dialog closes);
    // no office or person throws kFunktionUndPerson; otherwise the terms are written in
    // one transaction and an empty text comes back.
    std::string uebernehmen(const db::Date& von, const std::optional<db::Date>& bis);
    // "Abbrechen" and closing the window: a person entered here is deleted with its
    // contacts.
    void abbrechen();

  private:
    Tdm1& dm_;
    const FunktEbene& ebene_;
    int orgID_;
    bool gelesen_ = false;
    std::vector<FunktTyp> typen_;
    std::int64_t fFunktTypID = 0;
    std::int64_t fPersonID = 0;
    std::int64_t fPersonIDalt = 0;
    bool fModified = false;
    bool fAngelegt = false;
};

// A person entered for an office without membership.
struct EingabeKontakt {
    int typ = 0;
    std::string kontakt;
    std::string hinweis;
};
struct EingabePersonDaten {
    std::string namen, vorname, titel;
    std::optional<db::Date> geburtsdatum;
    bool maennlich = false;  // nothing chosen: female
    std::string strasse, plz, ort, land;
    std::vector<EingabeKontakt> kontakte;
};
inline constexpr const char* kPersonPflicht = "Bitte Nachname und Vorname der Person angeben.";
inline constexpr const char* kGeburtsdatumPflicht = "Bitte das Geburtsdatum der Person angeben.";
inline constexpr const char* kHinweisZuLang =
    "Der Hinweis eines Kontakts hat höchstens 30 Zeichen.";
inline constexpr const char* kKontaktLeer = "Bitte bei jedem Kontakt Art und Kontakt angeben.";
// Writes the person and its contacts in one transaction; returns the new key.
std::int64_t PersonAnlegen(Tdm1& dm, const EingabePersonDaten& p);

// Writes a picture file's bytes as the photo of a person; refuses a file that is no
// readable picture (the test is given by the caller, so the rule runs without Qt).
inline constexpr const char* kBildUnlesbar = "Die Datei ist kein lesbares Bild (JPEG oder PNG).";
void BildSpeichern(Tdm1& dm, std::int64_t personID, const std::string& bytes,
                   const std::function<bool(const std::string&)>& istBild);
void BildLoeschen(Tdm1& dm, std::int64_t personID);

}  // namespace ymo::client::orgs
