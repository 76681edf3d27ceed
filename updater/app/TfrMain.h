#pragma once
// The updater's one window: an explanation, "Download" and "Beenden", and a status
// bar with the progress of the run.

#include <QMainWindow>

class QAction;
class QLabel;
class QProgressBar;
class QTextEdit;

namespace ymo::updater {

class TdmUpdate;

class TfrMain : public QMainWindow {
    Q_OBJECT
  public:
    explicit TfrMain(TdmUpdate& dmUpdate, QWidget* parent = nullptr);

    QAction* acDownload() const { return acDownload_; }
    QAction* acBeenden() const { return acBeenden_; }
    QProgressBar* progressBar() const { return cxProgressBar1_; }
    QString statusText() const;
    QString bodyText() const;

    // Progress of the run; lets the window repaint while the run blocks.
    void ShowUpdateProgress(const std::string& msgText, int fileNo, int fileCount);

    // At start, once the window shows: completes an install that a kill interrupted
    // without waiting for "Download" (see TdmUpdate::CompleteInterruptedInstall), shows
    // what was done and, when the client runs again, closes after closeAfterMs so the
    // text can be read. False when there was nothing to complete.
    bool CompleteInterruptedInstall(int closeAfterMs);

  signals:
    // A run failed; the text is what the user was shown.
    void updateFailed(const QString& text);
    // A run ended; updated tells whether files were installed (the program ends then).
    void updateFinished(bool updated);

  private:
    TdmUpdate& dmUpdate_;
    QAction* acDownload_ = nullptr;
    QAction* acBeenden_ = nullptr;
    QTextEdit* richEdit_ = nullptr;
    QProgressBar* cxProgressBar1_ = nullptr;
    QLabel* statusPanel_ = nullptr;

    void acDownloadExecute();
    void showOutcome(const QString& text);
};

}  // namespace ymo::updater
