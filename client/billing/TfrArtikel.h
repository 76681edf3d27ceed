#pragma once
// The sales articles in their groups. From the main window an MDI child; with
// `Auswahl` the plain modal article picker of the document windows.

#include <QMdiSubWindow>
#include <memory>

#include "client/billing/AbrechnungStammdaten.h"
#include "platform/ui/Form.h"

class QAction;
class QLineEdit;

namespace ymo::ui {
class DataSource;
class Grid;
class Navigator;
}  // namespace ymo::ui

namespace ymo::client::billing {

class TfrArtikel : public ui::Form {
    Q_OBJECT
  public:
    TfrArtikel(Tdm1& dm, bool Auswahl, QWidget* parent = nullptr);
    ~TfrArtikel() override;

    // The chosen article after the picker ended with OK; 0 before.
    int ArtikelID() const { return artikelId_; }

    TArtikelDaten& daten() { return *daten_; }
    QLineEdit* teSchnellsuche() const { return teSuche_; }
    QAction* acAuswaehlen() const { return acAuswaehlen_; }
    ui::Grid* grGruppen() const { return grGruppen_; }
    ui::Grid* grArtikel() const { return grArtikel_; }
    ui::Navigator* navArtikel() const { return navArtikel_; }
    ui::Navigator* navGruppen() const { return navGruppen_; }
    ui::DataSource* artikelQuelle() const { return artSrc_.get(); }

  protected:
    bool canClose() override;

  private:
    void auswaehlen();
    void syncAlle();

    std::unique_ptr<TArtikelDaten> daten_;
    std::unique_ptr<ui::DataSource> mwstSrc_, grpSrc_, artSrc_;
    QLineEdit* teSuche_;
    QAction* acAuswaehlen_;
    ui::Grid *grGruppen_, *grArtikel_;
    ui::Navigator *navGruppen_, *navArtikel_;
    int artikelId_ = 0;
};

}  // namespace ymo::client::billing
