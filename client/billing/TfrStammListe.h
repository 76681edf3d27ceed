#pragma once
// The list windows of the plain billing master data: member types, VAT rates,
// additional-field types and age classes. One form, four classes, so the main window
// opens one instance of each (and a further one with Ctrl held).

#include <QMdiSubWindow>
#include <memory>

#include "client/billing/AbrechnungStammdaten.h"
#include "platform/ui/Form.h"

class QToolBar;

namespace ymo::ui {
class DataSource;
class Grid;
class Navigator;
}  // namespace ymo::ui

namespace ymo::client::billing {

class TfrStammListe : public ui::Form {
    Q_OBJECT
  public:
    TfrStammListe(Tdm1& dm, StammTabelle tabelle, ui::FormStyle style, QWidget* parent = nullptr);
    ~TfrStammListe() override;

    TStammListe& daten() { return *daten_; }
    ui::Grid* grid() const { return grid_; }
    ui::Navigator* navigator() const { return nav_; }
    QToolBar* leiste() const { return leiste_; }
    ui::DataSource* quelle() const { return src_.get(); }

  protected:
    bool canClose() override;

  private:
    std::unique_ptr<TStammListe> daten_;
    std::unique_ptr<ui::DataSource> src_, typenSrc_;
    ui::Grid* grid_;
    ui::Navigator* nav_;
    QToolBar* leiste_;
};

class TfrMitgliedsTypen : public TfrStammListe {
    Q_OBJECT
  public:
    explicit TfrMitgliedsTypen(Tdm1& dm, QWidget* parent = nullptr)
        : TfrStammListe(dm, StammTabelle::MitgliedsTypen, ui::FormStyle::MdiChild, parent) {}
};
class TfrMwStSaetze : public TfrStammListe {
    Q_OBJECT
  public:
    explicit TfrMwStSaetze(Tdm1& dm, QWidget* parent = nullptr)
        : TfrStammListe(dm, StammTabelle::MwStSaetze, ui::FormStyle::MdiChild, parent) {}
};
class TfrZusatzfelder : public TfrStammListe {
    Q_OBJECT
  public:
    explicit TfrZusatzfelder(Tdm1& dm, QWidget* parent = nullptr)
        : TfrStammListe(dm, StammTabelle::Zusatzfelder, ui::FormStyle::MdiChild, parent) {}
};
// Opened modally from the price-list window.
class TfrAbrechnungsklassen : public TfrStammListe {
    Q_OBJECT
  public:
    explicit TfrAbrechnungsklassen(Tdm1& dm, QWidget* parent = nullptr)
        : TfrStammListe(dm, StammTabelle::Abrechnungsklassen, ui::FormStyle::Normal, parent) {}
};

}  // namespace ymo::client::billing
