/*
 * Asks for an administrator's name and password and reports whether the caller's check accepted
 * them. The dialog only collects the input; ConfirmAdministrator runs the check, shows the reason
 * for a refusal and returns true solely when the check did.
 */
#include "client/core/AdminBestaetigung.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/core/TfrLogin.h"
#include "client/core/VitLibXE.h"

namespace ymo::client {

TfrAdminBestaetigung::TfrAdminBestaetigung(const std::string& action, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frAdminBestaetigung"));
    setWindowTitle(QStringLiteral("Bestätigung durch einen Administrator"));
    auto* text = new QLabel(
        QString::fromStdString(action) +
            QStringLiteral(" muss von einem Administrator dieser Installation bestätigt werden."),
        this);
    text->setWordWrap(true);
    edBenutzer_ = new QLineEdit(this);
    edBenutzer_->setObjectName(QStringLiteral("edAdminBenutzer"));
    edPasswort_ = new QLineEdit(this);
    edPasswort_->setObjectName(QStringLiteral("edAdminPasswort"));
    edPasswort_->setEchoMode(QLineEdit::Password);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Benutzername:"), edBenutzer_);
    form->addRow(QStringLiteral("Passwort:"), edPasswort_);
    btBestaetigen_ = new QPushButton(QStringLiteral("Bestätigen"), this);
    btAbbrechen_ = new QPushButton(QStringLiteral("Abbrechen"), this);
    // Otherwise Cancel would become the default button when focused, and Enter would trigger it.
    btAbbrechen_->setAutoDefault(false);
    btBestaetigen_->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btBestaetigen_);
    buttons->addWidget(btAbbrechen_);
    auto* main = new QVBoxLayout(this);
    main->addWidget(text);
    main->addLayout(form);
    main->addLayout(buttons);
    connect(btBestaetigen_, &QPushButton::clicked, this, [this] { accept(); });
    connect(btAbbrechen_, &QPushButton::clicked, this, [this] { reject(); });
    edBenutzer_->setFocus();
}

bool ConfirmAdministrator(QWidget* owner, const std::string& action,
                          const TfrAdminBestaetigung::Check& check,
                          const std::function<bool()>& usersExist) {
    // Declared outside the block so that they outlive the dialog, which is gone from the screen
    // before the check starts.
    std::string user, password;
    {
        TfrAdminBestaetigung dlg(action, owner);
        if (dlg.exec() != QDialog::Accepted)
            return false;
        user = dlg.edBenutzer()->text().toStdString();
        password = dlg.edPasswort()->text().toStdString();
    }
    bool ok = false;
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // An empty check function counts as a refusal, not as consent.
        ok = check && check(user, password);
        QApplication::restoreOverrideCursor();
    } catch (const std::exception& e) {
        // Override cursors form a stack, so the failure path needs its own restore or the wait
        // cursor would stay.
        QApplication::restoreOverrideCursor();
        BeepMessage(e.what());
        return false;
    }
    if (ok)
        return true;
    // The outcome is already a refusal; from here only its wording is chosen. usersExist is asked
    // solely in this case, and if it throws, its message replaces the standard text.
    std::string why = TfrAdminBestaetigung::kAbgelehnt;
    try {
        if (usersExist && !usersExist())
            why = TfrLogin::kNoUsers;
    } catch (const std::exception& e) {
        why = e.what();
    }
    BeepMessage(why);
    return false;
}

}  // namespace ymo::client
