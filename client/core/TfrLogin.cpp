#include "client/core/TfrLogin.h"

#include <cstdlib>
#include <iostream>

#include <QApplication>
#include <QFont>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>

#include "client/core/Tdm1.h"
#include "client/core/VitLibXE.h"

namespace ymo::client {

std::string ProgramFileDate(const std::string& exePath) {
    using namespace std::chrono;
    const TDateTime t = GetFileDateTime(exePath);
    const local_days day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss<seconds> hms{t - day};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02u.%02u.%04d %02d:%02d", static_cast<unsigned>(ymd.day()),
                  static_cast<unsigned>(ymd.month()), static_cast<int>(ymd.year()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()));
    return buf;
}

TfrLogin::TfrLogin(LoginCheck login, ServiceOpener service, QWidget* parent, UsersExist usersExist)
    : QDialog(parent),
      login_(std::move(login)),
      service_(std::move(service)),
      usersExist_(std::move(usersExist)) {
    setObjectName(QStringLiteral("frLogin"));
    setWindowTitle(QStringLiteral("YMO-Client Login"));
    // Fixed size; minimise and close only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    auto* heading = new QLabel(QStringLiteral("YMO-Client"), this);
    QFont f = heading->font();
    f.setBold(true);
    f.setPixelSize(29);
    heading->setFont(f);
    heading->setStyleSheet(QStringLiteral("color: navy"));
    auto* picture = new QLabel(this);
    picture->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(48, 48));

    edBenutzer_ = new QLineEdit(this);
    edBenutzer_->setObjectName(QStringLiteral("edBenutzer"));
    edPasswort_ = new QLineEdit(this);
    edPasswort_->setObjectName(QStringLiteral("edPasswort"));
    edPasswort_->setEchoMode(QLineEdit::Password);
    lbVersion_ = new QLabel(this);
    lbDatum_ = new QLabel(this);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Benutzername:"), edBenutzer_);
    form->addRow(QStringLiteral("Passwort:"), edPasswort_);
    form->addRow(QStringLiteral("Version:"), lbVersion_);
    form->addRow(QStringLiteral("Datum:"), lbDatum_);

    auto makeButton = [this](const QString& text, const char* name) {
        auto* b = new QToolButton(this);
        b->setText(text);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setFocusPolicy(Qt::TabFocus);
        return b;
    };
    btBeenden_ = makeButton(QStringLiteral("Beenden"), "btBeenden");
    btAnmelden_ = makeButton(QStringLiteral("Anmelden"), "btAnmelden");
    btService_ = makeButton(QStringLiteral("Service"), "btService");
    auto* toolbar = new QHBoxLayout;
    toolbar->addWidget(btBeenden_);
    toolbar->addWidget(btAnmelden_);
    toolbar->addStretch();
    toolbar->addWidget(btService_);

    auto* top = new QHBoxLayout;
    top->addWidget(picture);
    top->addWidget(heading, 1);
    auto* main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addLayout(form);
    main->addLayout(toolbar);
    main->setSizeConstraint(QLayout::SetFixedSize);

    connect(edBenutzer_, &QLineEdit::returnPressed, this, [this] { edPasswort_->setFocus(); });
    connect(edPasswort_, &QLineEdit::returnPressed, this, [this] { acAnmeldenExecute(); });
    connect(btAnmelden_, &QToolButton::clicked, this, [this] { acAnmeldenExecute(); });
    connect(btBeenden_, &QToolButton::clicked, this, [this] { acBeendenExecute(); });
    connect(btService_, &QToolButton::clicked, this, [this] { acServiceExecute(); });
    edBenutzer_->setFocus();
}

void TfrLogin::showEvent(QShowEvent* e) {
    lbVersion_->setText(QString::fromStdString(GetExeVersion()));
    lbDatum_->setText(QString::fromStdString(
        ProgramFileDate(QCoreApplication::applicationFilePath().toStdString())));
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
    QDialog::showEvent(e);
}

void TfrLogin::acAnmeldenExecute() {
    const std::string password = edPasswort_->text().toStdString();
    const std::string user = edBenutzer_->text().toStdString();
    bool ok = false;
    {
        // PBKDF2 takes a moment on purpose.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            ok = login_ && login_(user, password);
        } catch (const std::exception& e) {
            // A user store that cannot be trusted (damaged, open to others) is said
            // as it is; the dialog stays for "Beenden".
            QApplication::restoreOverrideCursor();
            BeepMessage(e.what());
            return;
        }
        QApplication::restoreOverrideCursor();
    }
    if (ok) {
        accept();
        return;
    }
    std::string why = kLoginFailed;
    try {
        if (usersExist_ && !usersExist_())
            why = kNoUsers;
    } catch (const std::exception& e) {
        why = e.what();
    }
    BeepMessage(why);
}

void TfrLogin::acBeendenExecute() {
    reject();
}

void TfrLogin::acServiceExecute() {
    if (!service_) {
        BeepMessage(kServiceMissing);
        return;
    }
    service_(this);
}

ModalResult LoginDialog(Tdm1& dm, TfrLogin::ServiceOpener service) {
    // Nobody is at the screen in an unattended run: nobody can log in, and a dialog
    // that waits would hang the run.
    if (const char* u = std::getenv("YMO_UNATTENDED"); u && std::string(u) == "1") {
        std::cerr << "YmoClient: Anmeldung im unbeaufsichtigten Betrieb nicht möglich."
                  << std::endl;
        return ModalResult::Cancel;
    }
    int result = QDialog::Rejected;
    {
        TfrLogin frLogin(
            [&dm](const std::string& u, const std::string& p) { return dm.Login(u, p); },
            std::move(service), nullptr, [&dm] { return dm.HasUsers(); });
        result = frLogin.exec();
    }
    QCoreApplication::processEvents();
    return result == QDialog::Accepted ? ModalResult::Ok : ModalResult::Cancel;
}

}  // namespace ymo::client
