#pragma once
// The billing master data behind their windows: member types, VAT rates, additional-
// field types, age classes, price lists with positions and their assignment to
// memberships, the sales articles and the address book. No window here: the forms
// are thin on top and tests drive these classes against a real database.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/core/Tdm1.h"
#include "platform/db/Dataset.h"

namespace ymo::client::billing {

inline constexpr const char* kLoeschFrage = "Wollen Sie wirklich löschen?";
inline constexpr const char* kNochVerwendet =
    "Der Datensatz wird noch von anderen Daten verwendet und kann nicht gelöscht werden.";

// A refusal the user is told about as a warning; nothing was changed.
class TAblehnung : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Deletes the current row. A row that other rows still reference is refused by the
// database; the user then reads our sentence instead of the engine's and the row stays.
void LoescheZeile(db::Dataset& ds);

// The plain master-data tables, each maintained in a list window of its own.
enum class StammTabelle { MitgliedsTypen, MwStSaetze, Zusatzfelder, Abrechnungsklassen };

class TStammListe {
  public:
    TStammListe(Tdm1& dm, StammTabelle tabelle);

    StammTabelle tabelle() const { return tabelle_; }
    db::Dataset& qrListe() { return qrListe_; }
    // The member types for the class window's look-up column.
    db::Dataset& qrMitgliedsTypen() { return qrTypen_; }

    void oeffnen();
    // False when the current row is a seed row that stays as it is (member type 0);
    // the window then cancels its edit silently.
    bool darfBearbeiten() const;
    bool darfLoeschen() const { return darfBearbeiten() && !qrListe_.isEmpty(); }
    // Deletes the current row unless it is protected (then false, nothing asked).
    bool loeschen();

  private:
    Tdm1& dm_;
    StammTabelle tabelle_;
    db::Dataset qrListe_;
    db::Dataset qrTypen_;
};

// The price-list window: member types -> price lists -> positions, and the
// assignment of memberships to the current list.
class TStammdatenAbrechnungenDaten {
  public:
    explicit TStammdatenAbrechnungenDaten(Tdm1& dm);

    db::Dataset& qrMitgliedsTypen() { return qrTypen_; }
    db::Dataset& qrMwSt() { return qrMwSt_; }
    db::Dataset& qrKlassen() { return qrKlassen_; }
    db::Dataset& qrGruppen() { return qrGruppen_; }
    db::Dataset& qrPositionen() { return qrPositionen_; }
    db::Dataset& qrZuordnung() { return qrZuordnung_; }

    // Opens every list and chooses member type 0 (when it exists).
    void oeffnen();
    void waehleMitgliedsTyp(int typId);

    // "Ausgeblendete anzeigen": hidden lists and positions are shown, too.
    void setAusgeblendeteAnzeigen(bool on);
    bool ausgeblendeteAnzeigen() const { return alle_; }

    // "Preislistenzuordnung": on = the memberships assigned to the current list, off =
    // those of the list's member type, without exit date, not assigned yet.
    void setZuordnungMit(bool mit);
    bool zuordnungMit() const { return mit_; }
    // Rebuilds the assignment list for the current price list.
    void ladeZuordnung();
    // "zuordnen/entfernen" for these memberships, all or nothing in one transaction.
    void zuordnen(const std::vector<std::int64_t>& mitgliedschaften);

    // The text of an age class in the positions list: "Jugend (12 - 17)".
    std::string klassenText(const db::Value& klasseId);
    // The rate of a VAT key as shown, "19".
    std::string satzText(const db::Value& mwstId);

    bool imBearbeiten() const;
    void neuLaden();

  private:
    Tdm1& dm_;
    db::Dataset qrTypen_, qrMwSt_, qrKlassen_, qrGruppen_, qrPositionen_, qrZuordnung_;
    bool alle_ = false;
    bool mit_ = true;
};

// The sales articles in their groups.
class TArtikelDaten {
  public:
    explicit TArtikelDaten(Tdm1& dm);

    db::Dataset& qrMwSt() { return qrMwSt_; }
    db::Dataset& qrGruppen() { return qrGruppen_; }
    db::Dataset& qrArtikel() { return qrArtikel_; }

    void oeffnen();
    // "Schnellsuche:": articles of the group whose number or name starts with the
    // text; empty text lifts the restriction. Reloads only when it changed and stays
    // on the article that was current.
    void schnellsuche(const std::string& text);
    const std::string& suchtext() const { return suche_; }

    // Seed rows (key 0 or below) are refused silently: false, nothing asked.
    bool darfArtikelLoeschen() const;
    bool darfGruppeLoeschen() const;
    bool loescheArtikel();
    bool loescheGruppe();
    bool imBearbeiten() const;
    // A new article in the selected group.
    void neuerArtikel();

    std::string satzText(const db::Value& mwstId);

  private:
    db::Dataset qrMwSt_, qrGruppen_, qrArtikel_;
    std::string suche_;
};

// The address book of recipients that are neither persons nor clubs.
class TAdressenDaten {
  public:
    explicit TAdressenDaten(Tdm1& dm);
    db::Dataset& qrAdressen() { return qrAdressen_; }
    void oeffnen();
    // Restricts to recipients or additional lines that contain the text, whatever
    // case and accents; empty lifts it. True when the list was reloaded.
    bool suche(const std::string& text);

  private:
    db::Dataset qrAdressen_;
    std::string suche_;
    bool offen_ = false;
};

}  // namespace ymo::client::billing
