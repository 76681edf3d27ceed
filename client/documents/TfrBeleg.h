#pragma once
// The documents of one kind: the list, the head and the groups with their
// positions; addressees, articles, postage, copies, printing into the archive.
// Opened per kind from the main window, or as a modal picker of a document. The
// work is done by BelegBearbeitung and BelegDruck.

#include <QMdiSubWindow>
#include <QTabWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/documents/BelegBearbeitung.h"
#include "client/documents/BelegTabelle.h"
#include "client/members/PersonPicker.h"
#include "platform/ui/Form.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QToolButton;

namespace ymo::client {
class Tdm1;
}

namespace ymo::client::belege {

class TfrBeleg : public ui::Form, public members::TPersonIDEmpfaenger {
    Q_OBJECT
  public:
    // The pickers and dialogs of other windows; an empty one says that this program
    // version does not contain it.
    struct Auswahlen {
        std::function<std::optional<std::int64_t>()> person;
        std::function<std::optional<int>()> verein;
        std::function<std::optional<int>()> adresse;
        std::function<std::optional<int>()> artikel;
        std::function<void(int belegTyp)> sepa;
    };

    TfrBeleg(Tdm1& dm, QWidget* parent = nullptr, bool auswahl = false);
    ~TfrBeleg() override;

    int BelegTyp() const { return typ_; }
    void setBelegTyp(int typ);
    void setAuswahlen(Auswahlen a) { auswahlen_ = std::move(a); }
    // The member list's answer when it was opened for this window.
    void setPersonID(std::int64_t personId) override;
    // Picker mode: the chosen document after "Auswahl übernehmen".
    std::optional<std::int64_t> gewaehlt() const { return gewaehlt_; }

    // Actions.
    void acNeu();
    void acAnschriftPerson();
    void acAnschriftVerein();
    void acAnschriftAdresse();
    void acArtikelHinzu();
    void acPorto(int artikelId);
    void acImportAus(int quellTyp);
    void acUndoBelegPaketNr(const std::optional<std::string>& eingabe = {});
    void acAlleBelegeLoeschen();
    void acVorschau(bool alle);
    void acDrucken(bool alle);
    // "E-Mail": prints as "Drucken" does; no mail is sent.
    void acEMail(bool alle);
    void acSepaExport();
    void acAuswahlUebernehmen();
    void setNurOffene(bool on);
    // Row deletions of the tool bars; all but the head's ask first.
    void acBelegLoeschen();
    void acGruppeLoeschen();
    void acPositionLoeschen();
    void acMitgliedZeileLoeschen();
    // Enter on an article number typed into a position.
    void artikelNummerEingegeben(int zeile, const std::string& text);

    // The window's state, for tests and the probe.
    QTableWidget* liste() const { return liste_; }
    QTableWidget* gruppen() const { return gruppen_; }
    QTableWidget* positionen() const { return positionen_; }
    // Kind 3: the member-count lines in place of groups and positions.
    BelegTabelle* mitgliedZeilen() const { return mitglieder_; }
    BelegTabelle* tabelle(const char* name) const;
    TabellenLeiste* leiste(const char* name) const;
    // The page under "Beleg-Positionen": the member-count lines for kind 3.
    bool zeigtMitgliedZeilen() const;
    QTabWidget* seiten() const { return seiten_; }
    QLineEdit* kopfFeld(const std::string& spalte) const;
    QPushButton* knopf(const QString& text) const;
    // "Vorschau": previews the current document; its menu offers every listed one.
    QToolButton* vorschauKnopf() const { return vorschau_; }
    std::optional<std::int64_t> aktuellerBeleg() const;
    void belegWaehlen(std::int64_t belegId);
    const std::string& letzteMeldung() const { return meldung_; }
    // A picker window of another kind, for "Import aus"; tests give their answer.
    void setBelegAuswahl(std::function<std::optional<std::int64_t>(int typ)> f) {
        belegAuswahl_ = std::move(f);
    }
    // The Yes/No question before a deletion; tests give their answer.
    void setFrage(std::function<bool(const QString&)> f) { frage_ = std::move(f); }

  protected:
    bool canClose() override;

  private:
    // What depends on the kind: the caption, the page and the functions offered.
    void zeigeArt(int typ);
    void ladeListe(std::optional<std::int64_t> waehlen = {});
    void ladeKopf();
    void ladeGruppen();
    void ladePositionen();
    void ladeMitgliedZeilen();
    bool frage(const QString& text);
    void kopfSpeichern();
    void ausfuehren(const std::function<void()>& f);
    void melde(const std::string& text, bool warnung = true);
    void fehlt(const char* was);
    std::optional<std::int64_t> aktuelleGruppe() const;
    // The key of the table's current row, when it has one.
    static std::optional<std::int64_t> zeilenId(const QTableWidget* t,
                                                const std::vector<std::int64_t>& ids);
    // Asks "Wollen Sie wirklich löschen?" and deletes the row on Yes.
    void nachFrageLoeschen(std::optional<std::int64_t> id,
                           const std::function<void(std::int64_t)>& loeschen);
    // The current document, or every listed one.
    std::vector<std::int64_t> belegeFuer(bool alle) const;

    Tdm1& dm_;
    BelegBearbeitung b_;
    bool auswahl_;
    int typ_ = btLieferschein;
    bool typGesetzt_ = false;
    bool nurOffene_ = true;
    bool fuellt_ = false;
    std::string meldung_;
    std::optional<std::int64_t> gewaehlt_;
    Auswahlen auswahlen_;
    std::function<std::optional<std::int64_t>(int)> belegAuswahl_;
    std::function<bool(const QString&)> frage_;
    std::vector<BelegListenZeile> zeilen_;
    std::vector<std::int64_t> gruppenIds_, positionIds_, mitgliedZeilenIds_;

    QTabWidget* seiten_;
    BelegTabelle *liste_, *gruppen_, *positionen_, *mitglieder_;
    QStackedWidget* posStapel_;
    std::vector<TabellenLeiste*> leisten_;
    std::map<std::string, QLineEdit*> kopf_;
    QComboBox* zahlungsart_;
    QCheckBox* nurOffeneBox_;
    QAction *importAusLieferschein_, *importAusRechnung_, *importAusGutschrift_, *undoPaket_;
    std::vector<QPushButton*> knoepfe_;
    QToolButton* vorschau_;
};

}  // namespace ymo::client::belege
