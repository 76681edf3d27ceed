#pragma once
// The upload dialog: the note for the member administrator, the log of the send and
// the button that starts it. The work itself is TransferLauf's; the dialog shows the
// pages, binds the log and stores the note.

#include <QDialog>
#include <string>

#include "client/exchange/TransferLauf.h"

class QAction;
class QPlainTextEdit;
class QStatusBar;
class QTabWidget;
class QToolBar;

namespace ymo::exchange {

// A log line of both transfer dialogs: appended to the log, shown in the status bar
// and painted at once (the run blocks the event loop); empty clears the status bar.
void ZeigeLogZeile(QPlainTextEdit* log, QStatusBar* status, const std::string& text);

class TfrTransferUpload : public QDialog {
    Q_OBJECT
  public:
    // `u.log`, `u.beginWork` are the dialog's own; the rest comes from the caller.
    TfrTransferUpload(TransferUmgebung u, QWidget* parent = nullptr);

    // "Upload starten": the whole send run (public for pass production).
    void acUploadExecute();
    // The federation's packaging alone (public for pass production).
    void DORVpaketieren();
    // One line into the log and the status bar, painted at once.
    void LogMessage(const std::string& text);

    // "Abrechnungsvorschau" (club level only); empty: not in this version.
    std::function<void()> abrechnungsvorschau;

    QAction* acBeenden() const { return acBeenden_; }
    QAction* acAbrechnungsvorschau() const { return acVorschau_; }
    QAction* acUpload() const { return acUpload_; }
    QTabWidget* pages() const { return pages_; }
    QPlainTextEdit* memo() const { return memo_; }
    QPlainTextEdit* logView() const { return log_; }
    QStatusBar* statusBar() const { return status_; }
    const UploadErgebnis& ergebnis() const { return ergebnis_; }

  private:
    bool noteSpeichern();
    TransferUmgebung u_;
    QString note_;  // the stored note, to tell an edit
    UploadErgebnis ergebnis_;
    QAction* acBeenden_ = nullptr;
    QAction* acVorschau_ = nullptr;
    QAction* acUpload_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    QTabWidget* pages_ = nullptr;
    QPlainTextEdit* memo_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
    QStatusBar* status_ = nullptr;
};

}  // namespace ymo::exchange
