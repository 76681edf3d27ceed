#pragma once
// The upload dialog: the note for the member administrator, the log of the send and
// the button that starts it. The work itself is TransferLauf's; the dialog shows the
// pages, binds the log and stores the note.

#include <QDialog>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>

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

// A wait for the server that keeps the windows answering: `work` (the blocking
// transfer, no database in it) runs on a thread of its own while the event loop runs;
// from the second second on the status bar says what is waited for and since when.
// Its exception is raised again here. When the application ends meanwhile, `abbrechen`
// is set so that the transfer stops at once.
void WarteAufServer(const std::string& was, const std::function<void()>& work, QStatusBar* status,
                    std::atomic<bool>& abbrechen);

// What both transfer dialogs share while a run is in hand: the run's cancel and wait,
// "Beenden" (and Esc, and closing the window) stopping a run instead of leaving it
// behind, and the dialog closing once the stopped run has ended.
class TransferLaufWache {
  public:
    // A new cancel and wait for the next run; its waits show in `status`.
    std::shared_ptr<ServerWache> neu(QStatusBar* status);
    bool laeuft() const { return laeuft_; }
    void setLaeuft(bool on) { laeuft_ = on; }
    // "Beenden" while a run is in hand: the run stops, and the dialog closes after it.
    // True when a run was in hand.
    bool abbrechen();
    // After a run: whether "Beenden" asked meanwhile for the dialog to close.
    bool schliessenNachLauf() { return std::exchange(schliessen_, false); }

  private:
    std::shared_ptr<ServerWache> wache_;
    bool laeuft_ = false;
    bool schliessen_ = false;
};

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

    // "Beenden", Esc and the window's close: while a run is in hand they stop it.
    void reject() override;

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
    void setLaeuft(bool on);
    TransferUmgebung u_;
    TransferLaufWache wache_;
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
