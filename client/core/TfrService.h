#pragma once
// The service dialog: the maintenance functions an installation needs outside the
// normal work, reachable from the login window before anyone has logged in:
// provisioning a database anew (also onto a Firebird server), correcting the local
// transfer position, anonymising the database for test or training use, and
// launchers of the program on the desktop and in the start menu. The first three
// change or replace the installation's data and need an administrator's
// confirmation (see AdminBestaetigung.h).

#include <QDialog>
#include <filesystem>
#include <functional>
#include <string>

#include "client/core/ErstausstattungsLauf.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QToolButton;

namespace ymo::client {

class Tdm1;

class TfrService : public QDialog {
    Q_OBJECT
  public:
    struct Services {
        Tdm1* dm = nullptr;  // settings row, shared connection, anonymised flag
        Provisioner provision;
        // UpdateDBToActualVersion of a schema-update module on the new database.
        TNewDBStructurUpdate schemaUpdate;
        // Asks for an administrator's confirmation of `action`; empty: the
        // confirmation dialog against the installation's users (Tdm1::Login).
        std::function<bool(QWidget* owner, const std::string& action)> confirmAdmin;
        std::function<db::Timestamp()> now;  // empty: local time
        // The program the launchers start; empty: the running program of `dm`.
        std::filesystem::path programPath;
    };

    static constexpr const char* kDatenFehlen = "Bitte Daten in alle Felder eingeben.";
    static constexpr const char* kTransferIdUngueltig =
        "Die lokale TransferID muss eine ganze Zahl ab 0 sein. Es wurde nichts gespeichert.";
    static constexpr const char* kTransferIdGespeichert =
        "Die lokale TransferID wurde gespeichert.";
    static constexpr const char* kKeineVerknuepfung = "Bitte wählen Sie mindestens einen Ort aus.";

    explicit TfrService(Services services, QWidget* parent = nullptr);

    // Selects the page "Desktopverknüpfung" and hides the page tabs.
    void showShortcutOnly();
    // Appends a line to the provisioning log and shows it in the status bar.
    void LogMessage(const std::string& text);

    void btnErstausstattungClick();  // "Erstausstattung erzeugen"
    void btnTransferIdClick();       // "Speichern"
    void btnAnonymisierenClick();    // "Anonymisieren starten"
    void btnVerknuepfungClick();     // "Verknüpfung erstellen"

    QTabWidget* pages() const { return pages_; }
    QLineEdit* edInstallationsnummer() const { return edNummer_; }
    QLineEdit* edFBServer() const { return edServer_; }
    QLineEdit* edFBPort() const { return edPort_; }
    QPushButton* btnErstausstattung() const { return btnErstausstattung_; }
    QPlainTextEdit* mmLog() const { return mmLog_; }
    QLineEdit* edTransferId() const { return edTransferId_; }
    QPushButton* btnTransferId() const { return btnTransferId_; }
    QPushButton* btnAnonymisieren() const { return btnAnonymisieren_; }
    QPlainTextEdit* mmAnonymLog() const { return mmAnonymLog_; }
    QLineEdit* edLinkName() const { return edLinkName_; }
    QCheckBox* cbDesktop() const { return cbDesktop_; }
    QCheckBox* cbStartmenue() const { return cbStartmenue_; }
    QPushButton* btnVerknuepfung() const { return btnVerknuepfung_; }
    QStatusBar* statusBar() const { return statusBar_; }
    QToolButton* btBeenden() const { return btBeenden_; }

  protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

  private:
    bool confirm(const std::string& action);
    void setBusy(bool busy);
    std::filesystem::path programPath() const;

    Services s_;
    bool busy_ = false;
    QTabWidget* pages_ = nullptr;
    QLineEdit* edNummer_ = nullptr;
    QLineEdit* edServer_ = nullptr;
    QLineEdit* edPort_ = nullptr;
    QPushButton* btnErstausstattung_ = nullptr;
    QPlainTextEdit* mmLog_ = nullptr;
    QLineEdit* edTransferId_ = nullptr;
    QPushButton* btnTransferId_ = nullptr;
    QPushButton* btnAnonymisieren_ = nullptr;
    QPlainTextEdit* mmAnonymLog_ = nullptr;
    QLineEdit* edLinkName_ = nullptr;
    QCheckBox* cbDesktop_ = nullptr;
    QCheckBox* cbStartmenue_ = nullptr;
    QPushButton* btnVerknuepfung_ = nullptr;
    QStatusBar* statusBar_ = nullptr;
    QToolButton* btBeenden_ = nullptr;
};

// The transfer ID as typed: empty means 0; otherwise a whole number from 0 on, else
// nothing.
bool ParseTransferId(const std::string& text, int& TransferID);

}  // namespace ymo::client
