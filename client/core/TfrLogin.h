#pragma once
// The login dialog every start of the client passes before the schema update and the
// main window: user name and password, the program's version and date, and the way
// into the service dialog for an installation that has to be set up again.

#include <QDialog>
#include <functional>
#include <string>

#include "client/core/Application.h"

class QLabel;
class QLineEdit;
class QToolButton;

namespace ymo::client {

class Tdm1;

class TfrLogin : public QDialog {
    Q_OBJECT
  public:
    // Checks a user name and password (Tdm1::Login).
    using LoginCheck = std::function<bool(const std::string& user, const std::string& password)>;
    // Opens the service dialog modally with the given owner; empty: not in this build.
    using ServiceOpener = std::function<void(QWidget* owner)>;

    // Whether the installation has any user at all; empty: not asked.
    using UsersExist = std::function<bool()>;

    TfrLogin(LoginCheck login, ServiceOpener service, QWidget* parent = nullptr,
             UsersExist usersExist = {});

    static constexpr const char* kLoginFailed = "Ungültige Benutzerkennung oder falsches Passwort.";
    // A failed login of an installation without any user says how to create one.
    static constexpr const char* kNoUsers =
        "Für diese Installation ist noch kein Benutzer angelegt.\r\nBitte legen Sie den ersten "
        "Benutzer mit \"YmoClient --benutzer <Name>\" an.";
    static constexpr const char* kServiceMissing =
        "Der Service-Dialog ist in dieser Programmversion noch nicht enthalten.";

    QLineEdit* edBenutzer() const { return edBenutzer_; }
    QLineEdit* edPasswort() const { return edPasswort_; }
    QLabel* lbVersion() const { return lbVersion_; }
    QLabel* lbDatum() const { return lbDatum_; }
    QToolButton* btBeenden() const { return btBeenden_; }
    QToolButton* btAnmelden() const { return btAnmelden_; }
    QToolButton* btService() const { return btService_; }

    // "Anmelden": OK when the pair is valid, else the message and the dialog stays.
    void acAnmeldenExecute();
    void acBeendenExecute();
    void acServiceExecute();

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    LoginCheck login_;
    ServiceOpener service_;
    UsersExist usersExist_;
    QLineEdit* edBenutzer_ = nullptr;
    QLineEdit* edPasswort_ = nullptr;
    QLabel* lbVersion_ = nullptr;
    QLabel* lbDatum_ = nullptr;
    QToolButton* btBeenden_ = nullptr;
    QToolButton* btAnmelden_ = nullptr;
    QToolButton* btService_ = nullptr;
};

// The start-up's login step: shows TfrLogin modally for the data module, releases it,
// handles the pending window events once and returns the dialog's result.
ModalResult LoginDialog(Tdm1& dm, TfrLogin::ServiceOpener service = {});

// "dd.MM.yyyy hh:mm" of the program file's last write (the dialog's "Datum:").
std::string ProgramFileDate(const std::string& exePath);

}  // namespace ymo::client
