#include "client/core/QtUiServices.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <cstdlib>
#include <iostream>

namespace ymo::client {

QtUiServices::QtUiServices() {
    const char* v = std::getenv("YMO_UNATTENDED");
    unattended_ = v && std::string(v) == "1";
}

void QtUiServices::beep(int kind) {
    if (!unattended_)
        QApplication::beep();
}

void QtUiServices::message(const std::string& text) {
    std::cerr << "YmoClient: " << text << std::endl;
    if (unattended_)
        return;
    QMessageBox box(QMessageBox::Information, QStringLiteral("YmoClient"),
                    QString::fromStdString(text), QMessageBox::Ok);
    box.exec();
}

bool QtUiServices::ctrlDown() {
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
}

bool QtUiServices::altDown() {
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier);
}

void QtUiServices::processEvents() {
    QApplication::processEvents();
}

bool QtUiServices::askYesNo(const std::string& question) {
    std::cerr << "YmoClient: " << question << std::endl;
    if (unattended_)
        return false;
    QMessageBox box(QMessageBox::Question, QStringLiteral("YmoClient"),
                    QString::fromStdString(question));
    QPushButton* yes = box.addButton(QStringLiteral("Ja"), QMessageBox::YesRole);
    box.addButton(QStringLiteral("Nein"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.exec();
    return box.clickedButton() == yes;
}

std::string OrdnerNichtAnzeigbar(const std::filesystem::path& dir) {
    return "Der Ordner kann nicht angezeigt werden, weil kein Programm zum Anzeigen von "
           "Ordnern eingerichtet ist.\r\nEr liegt hier:\r\n" +
           dir.string();
}

void ZeigeOrdner(const std::filesystem::path& dir,
                 std::function<void(const std::string& text)> fehlt) {
    // xdg-open, not QDesktopServices: Qt reports only whether a launcher started, and
    // without one it leaves nothing but an English line on stderr. xdg-open's exit
    // status says whether a program took the folder.
    auto* p = new QProcess(qApp);
    p->setProgram(QStringLiteral("xdg-open"));
    p->setArguments({QString::fromStdString(dir.string())});
    p->setStandardOutputFile(QProcess::nullDevice());
    p->setStandardErrorFile(QProcess::nullDevice());
    auto tell = [p, dir, fehlt] {
        p->disconnect();
        p->deleteLater();
        if (fehlt)
            fehlt(OrdnerNichtAnzeigbar(dir));
    };
    QObject::connect(p, &QProcess::errorOccurred, p, [p, tell](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            tell();
    });
    QObject::connect(p, &QProcess::finished, p, [p, tell](int code, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit || code != 0) {
            tell();
            return;
        }
        p->disconnect();
        p->deleteLater();
    });
    p->start();
}

}  // namespace ymo::client
