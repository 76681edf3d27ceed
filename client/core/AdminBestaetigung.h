#pragma once
// The confirmation of an administrator before a service function changes or
// replaces the installation's data (provisioning anew, the transfer position,
// anonymising). The service dialog is opened from the login window, before anyone
// has logged in, so it asks for a name and password itself.
//
// The client has no roles: every user of the installation's user store (see
// UserStore) was created on the command line by whoever administers the
// installation, and counts as its administrator.

#include <QDialog>
#include <functional>
#include <string>

class QLineEdit;
class QPushButton;

namespace ymo::client {

class TfrAdminBestaetigung : public QDialog {
    Q_OBJECT
  public:
    using Check = std::function<bool(const std::string& user, const std::string& password)>;

    static constexpr const char* kAbgelehnt =
        "Ungültige Benutzerkennung oder falsches Passwort. Die Funktion wird nicht ausgeführt.";

    // `action` names what is to be confirmed ("Die Anonymisierung der Datenbank").
    TfrAdminBestaetigung(const std::string& action, QWidget* parent = nullptr);

    QLineEdit* edBenutzer() const { return edBenutzer_; }
    QLineEdit* edPasswort() const { return edPasswort_; }
    QPushButton* btBestaetigen() const { return btBestaetigen_; }
    QPushButton* btAbbrechen() const { return btAbbrechen_; }

  private:
    QLineEdit* edBenutzer_ = nullptr;
    QLineEdit* edPasswort_ = nullptr;
    QPushButton* btBestaetigen_ = nullptr;
    QPushButton* btAbbrechen_ = nullptr;
};

// Shows the dialog modally; true only when it was confirmed with a valid pair. A
// wrong pair is said with a message (or, for an installation without users, how to
// create one); a check that throws (a damaged user store) says its own text.
bool ConfirmAdministrator(QWidget* owner, const std::string& action,
                          const TfrAdminBestaetigung::Check& check,
                          const std::function<bool()>& usersExist);

}  // namespace ymo::client
