#pragma once
// "Funktionärsämter": the office types of the four levels, one tab each. Rows change
// only through the toolbar; a renamed type is stamped for upload, one still held by
// officials cannot be deleted (the database refuses it).

#include <QTabBar>
#include <memory>

#include "client/orgs/OrgDaten.h"
#include "client/orgs/OrgForm.h"

class QAction;

namespace ymo::client {
class Tdm1;
}
namespace ymo::ui {
class DataSource;
class DbCheckBox;
class DbEdit;
class Grid;
}  // namespace ymo::ui

namespace ymo::client::orgs {

class TfrStammdatenFunktionaere : public OrgForm {
    Q_OBJECT
  public:
    TfrStammdatenFunktionaere(Tdm1& dm, QWidget* aOwner);
    ~TfrStammdatenFunktionaere() override;

    FunktTypen& typen() { return *typen_; }
    ui::DataSource* quelle() const { return src_.get(); }
    ui::Grid* grid() const { return grid_; }
    QTabBar* tabs() const { return tabs_; }
    QAction* aktion(const QString& caption) const;

  private:
    void ebeneGewaehlt(int index);
    Tdm1& dm_;
    std::unique_ptr<FunktTypen> typen_;
    std::unique_ptr<ui::DataSource> src_;
    ui::Grid* grid_ = nullptr;
    QTabBar* tabs_ = nullptr;
    QList<QAction*> aktionen_;
    ui::DbCheckBox* mehrere_ = nullptr;
    ui::DbEdit* typ_ = nullptr;
};

}  // namespace ymo::client::orgs
