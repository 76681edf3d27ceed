#pragma once
// The import window for the older program's database: options, "Import starten"
// and the log page. The rules live in ImportDORVwin and Locate.

#include <QDialog>
#include <map>
#include <string>

#include "client/legacyimport/ImportDORVwin.h"
#include "client/legacyimport/Locate.h"

class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QWidget;

namespace ymo::client::importdorv {

// The real process list, file dialog and clock, with notices through the
// application's message function.
LocateServices DesktopLocateServices(Tdm1& dm, QWidget* parent);

class TfrImportDORVwin : public QDialog {
    Q_OBJECT
  public:
    TfrImportDORVwin(Tdm1& dm, QWidget* owner, access::AccessOpener opener = {},
                     LocateServices locate = {});

    void acImportDORVwinDBExecute();

    QCheckBox* option(const std::string& caption) const { return options_.at(caption); }
    QComboBox* mitgliedsTypen() const { return cbTypen_; }
    QWidget* spartenfremdPanel() const { return pnSpartenfremd_; }
    QPlainTextEdit* memo() const { return memo_; }
    QTabWidget* pages() const { return pages_; }
    QPushButton* startButton() const { return btStart_; }

  private:
    Tdm1& dm_;
    access::AccessOpener opener_;
    LocateServices locate_;
    QTabWidget* pages_;
    QPlainTextEdit* memo_;
    QComboBox* cbTypen_;
    QWidget* pnSpartenfremd_;
    QPushButton* btStart_;
    std::map<std::string, QCheckBox*> options_;
};

}  // namespace ymo::client::importdorv
