#pragma once
// The price lists of each member type with their positions, and which memberships are
// billed by which list. As a plain window it is the member editor's picker of one
// position ("Übernehmen"); the assignment tab is then hidden.

#include <QMdiSubWindow>
#include <memory>

#include "client/billing/AbrechnungStammdaten.h"
#include "platform/ui/Form.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QAction;

namespace ymo::ui {
class DataSource;
class Grid;
class Navigator;
}  // namespace ymo::ui

namespace ymo::client::billing {

class TfrStammdatenAbrechnungen : public ui::Form {
    Q_OBJECT
  public:
    TfrStammdatenAbrechnungen(Tdm1& dm, ui::FormStyle style, QWidget* parent = nullptr);
    ~TfrStammdatenAbrechnungen() override;

    // The position chosen with "Übernehmen"; 0 when none was.
    int MAbrechnungsPosID() const { return posId_; }

    TStammdatenAbrechnungenDaten& daten() { return *daten_; }
    QComboBox* cbMitgliedsTypen() const { return cbTypen_; }
    QCheckBox* cbAusgeblendete() const { return cbAusgeblendete_; }
    QCheckBox* cbZuordnungMit() const { return cbMit_; }
    QTabWidget* tabs() const { return tabs_; }
    QTableWidget* zuordnungsListe() const { return liste_; }
    QPushButton* btnZuordnen() const { return btnZuordnen_; }
    QPushButton* btnAlle() const { return btnAlle_; }
    QPushButton* btnUmkehren() const { return btnUmkehren_; }
    QAction* acUebernehmen() const { return acUebernehmen_; }
    ui::Grid* grGruppen() const { return grGruppen_; }
    ui::Grid* grPositionen() const { return grPositionen_; }
    ui::Navigator* navGruppen() const { return navGruppen_; }
    ui::Navigator* navPositionen() const { return navPositionen_; }

    // "zuordnen/entfernen" for the selected rows of the assignment list.
    void zuordnen();

  protected:
    bool canClose() override;

  private:
    void syncAlle();
    void fuelleZuordnung();
    void ausgeblendeteUmschalten(bool on);
    void altersklassen();

    Tdm1& dm_;
    std::unique_ptr<TStammdatenAbrechnungenDaten> daten_;
    std::unique_ptr<ui::DataSource> typenSrc_, mwstSrc_, klassenSrc_, gruppenSrc_, posSrc_;
    QComboBox* cbTypen_;
    QCheckBox *cbAusgeblendete_, *cbMit_;
    QTabWidget* tabs_;
    QWidget* zuordnungsSeite_;
    QTableWidget* liste_;
    QPushButton *btnZuordnen_, *btnAlle_, *btnUmkehren_;
    QAction* acUebernehmen_;
    ui::Grid *grGruppen_, *grPositionen_;
    ui::Navigator *navGruppen_, *navPositionen_;
    int posId_ = 0;
    qint64 zuordnungFuer_ = -2;
    bool fuellt_ = false;
};

}  // namespace ymo::client::billing
