#pragma once
// The first-start dialog: a new embedded installation has no database yet. The user
// enters the installation number, the dialog provisions the installation from the
// communication server, logs its progress and then offers the program shortcuts.
// It ends with OK only when the installation was provisioned; after a failure it
// stays open with the error lines in its log, for another try or "Beenden".

#include <QDialog>
#include <functional>
#include <string>

#include "client/core/ErstausstattungsLauf.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTextBrowser;
class QToolButton;

namespace ymo::client {

class TfrWillkommen : public QDialog {
    Q_OBJECT
  public:
    struct Services {
        Provisioner provision;
        std::function<void()> closeSharedConnection;  // Tdm1's connection
        // Opens the service dialog in its shortcut-only mode, modally, with the owner.
        std::function<void(QWidget* owner)> openShortcuts;
        std::function<db::Timestamp()> now;  // empty: local time
    };

    static constexpr const char* kNummerFehlt = "Bitte geben Sie die Installationsnummer ein.";
    static constexpr const char* kNummerUngueltig =
        "Die Installationsnummer muss eine positive ganze Zahl sein.";
    static constexpr const char* kDownloadAbgeschlossen = "Download abgeschlossen.";

    explicit TfrWillkommen(Services services, QWidget* parent = nullptr);

    // Appends a line to the log and lets the window paint it.
    void LogMessage(const std::string& text);
    // "Download starten".
    void btnDownloadClick();
    // The schema function of the provisioning: start-up brings the schema to the
    // program's version right after this dialog.
    static bool DBStructurUpdate(db::Connection&) { return true; }

    QTabWidget* pages() const { return pages_; }
    QLineEdit* edInstallationsnummer() const { return edNummer_; }
    QPushButton* btnDownload() const { return btnDownload_; }
    QToolButton* btBeenden() const { return btBeenden_; }
    QPlainTextEdit* mmLog() const { return mmLog_; }

  protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

  private:
    Services s_;
    bool running_ = false;
    QTabWidget* pages_ = nullptr;
    QTextBrowser* welcome_ = nullptr;
    QLineEdit* edNummer_ = nullptr;
    QPushButton* btnDownload_ = nullptr;
    QToolButton* btBeenden_ = nullptr;
    QPlainTextEdit* mmLog_ = nullptr;
};

}  // namespace ymo::client
