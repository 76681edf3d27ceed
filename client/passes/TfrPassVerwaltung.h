#pragma once
// "Passverwaltung": the pass log as the federation's pass service keeps it, read-only
// and newest first. The client never writes this table.

#include <functional>
#include <memory>
#include <string>

#include <QMdiSubWindow>  // Form::subWindow() needs the complete type
#include "platform/db/Connection.h"
#include "platform/db/Dataset.h"
#include "platform/ui/Form.h"

class QAction;

namespace ymo::ui {
class DataSource;
class Grid;
}  // namespace ymo::ui

namespace ymo::client::passprod {

class TfrPassVerwaltung : public ui::Form {
    Q_OBJECT
  public:
    TfrPassVerwaltung(db::Connection& conn, std::function<void(const std::string&)> showError,
                      QWidget* parent = nullptr, ui::FormStyle style = ui::FormStyle::MdiChild);
    ~TfrPassVerwaltung() override;

    db::Dataset& liste() { return liste_; }
    ui::Grid* grid() const { return grid_; }
    QAction* acBeenden() const { return acBeenden_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    db::Dataset liste_;
    std::function<void(const std::string&)> showError_;
    std::unique_ptr<ui::DataSource> source_;
    ui::Grid* grid_ = nullptr;
    QAction* acBeenden_ = nullptr;
};

}  // namespace ymo::client::passprod
