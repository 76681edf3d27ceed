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

    // Progress of the run; lets the window repaint while the run blocks.
    void ShowUpdateProgress(const std::string& msgText, int fileNo, int fileCount);

  signals:
    // A run failed; the text is what the user was shown.
    void updateFailed(const QString& text);
    // A run ended; updated tells whether files were installed (the program ends then).
    void updateFinished(bool updated);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    TdmUpdate& dmUpdate_;
    QAction* acDownload_ = nullptr;
    QAction* acBeenden_ = nullptr;
    QTextEdit* richEdit_ = nullptr;
    QProgressBar* cxProgressBar1_ = nullptr;
    QLabel* statusPanel_ = nullptr;
    bool connected_ = false;

    void acDownloadExecute();
};

}  // namespace ymo::updater
