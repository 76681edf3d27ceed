#pragma once
// The message window: the queue by recipient, the joined text of the recipient in an
// editable memo, the offices it goes to, and "Senden" / "Alle senden". Opened modally
// by the import pool. A recipient's queue is emptied only when an office received the
// message; otherwise it stays and the window says so.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QMdiSubWindow>  // Form::subWindow() needs the complete type
#include "client/exchange/Nachrichten.h"

#include "platform/ui/Form.h"

class QAction;
class QCheckBox;
class QLabel;
class QPlainTextEdit;

namespace ymo::ui {
class DataSource;
class Grid;
}  // namespace ymo::ui

namespace ymo::exchange {

// What the window needs of the running client; tests give their own.
struct NachrichtenUmgebung {
    ymo::db::Connection* conn = nullptr;  // the shared connection of the installation
    ymo::client::TLizenzRec lizenz;
    // A new exchange controller for one send.
    std::function<std::unique_ptr<TdmComm>()> makeComm;
    std::function<bool(const std::string&)> askYesNo;
    std::function<void(const std::string&)> message;
};

inline constexpr const char* kEmpfaengerWechselnFrage =
    "Sie haben Änderungen am Nachrichtentext vorgenommen. Diese werden nicht gespeichert, "
    "wenn Sie zu einem anderen Empfänger wechseln. Zum neuen Empfänger wechseln ?";
inline constexpr const char* kAlleSendenFrage = "Alle Nachrichten versenden?";

class TfrNachrichten : public ui::Form {
    Q_OBJECT
  public:
    explicit TfrNachrichten(NachrichtenUmgebung umgebung, QWidget* parent = nullptr);
    ~TfrNachrichten() override;

    ymo::db::Dataset& qrEmpfaenger() { return qrEmpfaenger_; }
    ui::DataSource* quelle() const { return src_.get(); }
    ui::Grid* grid() const { return grid_; }
    QLabel* keineNachrichten() const { return leer_; }
    QPlainTextEdit* memo() const { return meNachricht_; }
    QCheckBox* cbMitgliederverwalter() const { return cbMV_; }
    QCheckBox* cbKassier() const { return cbKassier_; }
    QCheckBox* cbSchuetzenmeister() const { return cbSM_; }
    QAction* acBeenden() const { return acBeenden_; }
    QAction* acAktualisieren() const { return acAktualisieren_; }
    QAction* acSenden() const { return acSenden_; }
    QAction* acAlleSenden() const { return acAlleSenden_; }
    // The recipient number whose messages the memo shows, -1 for none.
    int angezeigteNr() const { return shownNr_; }

    // Reads the list of recipients again.
    void aktualisieren();

  private:
    void empfaengerZeigen();
    // Sends the text to the current recipient; true when an office received it.
    bool EmpfaengerSenden(const std::string& text, bool einzeln);
    std::vector<int> aemter() const;
    void zustand();

    NachrichtenUmgebung u_;
    ymo::db::Dataset qrEmpfaenger_;
    std::unique_ptr<ui::DataSource> src_;
    ui::Grid* grid_;
    QLabel* leer_;
    QPlainTextEdit* meNachricht_;
    QCheckBox *cbMV_, *cbKassier_, *cbSM_;
    QAction *acBeenden_, *acAktualisieren_, *acSenden_, *acAlleSenden_;
    int shownNr_ = -1;
    QString loadedText_;
    // Set while the list is moved by the window itself (re-reading, returning to the
    // shown recipient after "Nein"): no recipient is loaded then.
    bool still_ = false;
};

}  // namespace ymo::exchange
