#pragma once
// "Import Bankdaten aus csv": the file, the replace switch and the log of the import.

#include <QMdiSubWindow>
#include <filesystem>
#include <functional>

#include "client/core/Tdm1.h"
#include "platform/ui/Form.h"

class QAction;
class QCheckBox;
class QPlainTextEdit;
class QTabWidget;

namespace ymo::client::billing {

class TfrImportBankdatenCsv : public ui::Form {
    Q_OBJECT
  public:
    explicit TfrImportBankdatenCsv(Tdm1& dm, QWidget* parent = nullptr);

    // Asks for the file; the program gives the open dialog, tests a path.
    void setDateiWahl(std::function<std::filesystem::path()> wahl) { wahl_ = std::move(wahl); }

    QCheckBox* cbErsetzen() const { return cbErsetzen_; }
    QPlainTextEdit* meLog() const { return log_; }
    QTabWidget* tabs() const { return tabs_; }
    QAction* acImportStarten() const { return acStart_; }

    void ImportStarten();

  private:
    Tdm1& dm_;
    std::function<std::filesystem::path()> wahl_;
    QTabWidget* tabs_;
    QCheckBox* cbErsetzen_;
    QPlainTextEdit* log_;
    QAction* acStart_;
};

}  // namespace ymo::client::billing
