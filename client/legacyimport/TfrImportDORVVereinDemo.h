#pragma once

#include <functional>
// The one-time, complete take-over of a club's data from the older program: a
// welcome page with the explanation and "Import starten", and the log page.

#include <QDialog>

#include "client/legacyimport/ImportDORVVerein.h"
#include "client/legacyimport/Locate.h"

class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace ymo::client::importdorv {

class TfrImportDORVVereinDemo : public QDialog {
    Q_OBJECT
  public:
    static constexpr const char* kFertig = ImportDORVVerein::kFertig;

    TfrImportDORVVereinDemo(Tdm1& dm, QWidget* owner, access::AccessOpener opener = {},
                            LocateServices locate = {});

    void acImportDORVwinDBExecute();
    // Shows the service dialog's shortcut page at the end of the import; tests replace it.
    std::function<void(QWidget* owner)> openShortcuts;

    QPlainTextEdit* memo() const { return memo_; }
    QTabWidget* pages() const { return pages_; }
    QPushButton* startButton() const { return btStart_; }

  private:
    Tdm1& dm_;
    access::AccessOpener opener_;
    LocateServices locate_;
    QTabWidget* pages_;
    QPlainTextEdit* memo_;
    QPushButton* btStart_;
};

}  // namespace ymo::client::importdorv
