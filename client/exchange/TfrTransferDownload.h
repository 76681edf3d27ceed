#pragma once
// The download dialog: its log and the button that fetches everything waiting for
// the installation. The work itself is TransferLauf's.

#include <QDialog>
#include <string>

#include "client/exchange/TfrTransferUpload.h"
#include "client/exchange/TransferLauf.h"

class QAction;
class QPlainTextEdit;
class QStatusBar;
class QToolBar;

namespace ymo::exchange {

class TfrTransferDownload : public QDialog {
    Q_OBJECT
  public:
    TfrTransferDownload(TransferUmgebung u, DownloadDienste d, QWidget* parent = nullptr);

    // "Download starten".
    void acDownloadExecute();
    // One line into the log and the status bar; an empty text adds an empty line and
    // clears the status bar.
    void LogMessage(const std::string& text);
    // "Beenden", Esc and the window's close: while a run is in hand they stop it.
    void reject() override;

    QAction* acBeenden() const { return acBeenden_; }
    QAction* acDownload() const { return acDownload_; }
    QPlainTextEdit* logView() const { return log_; }
    QStatusBar* statusBar() const { return status_; }
    const DownloadErgebnis& ergebnis() const { return ergebnis_; }

  private:
    TransferUmgebung u_;
    TransferLaufWache wache_;
    DownloadDienste d_;
    DownloadErgebnis ergebnis_;
    QAction* acBeenden_ = nullptr;
    QAction* acDownload_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
    QStatusBar* status_ = nullptr;
};

}  // namespace ymo::exchange
