#include "client/core/QtUiServices.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <cstdlib>
#include <iostream>

namespace ymo::client {

QtUiServices::QtUiServices() {
    const char* v = std::getenv("YMO_UNATTENDED");
    unattended_ = v && std::string(v) == "1";
}

void QtUiServices::beep(int kind) {
    if (!unattended_) QApplication::beep();
}

void QtUiServices::message(const std::string& text) {
    std::cerr << "YmoClient: " << text << std::endl;
    if (unattended_) return;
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

void QtUiServices::processEvents() { QApplication::processEvents(); }

bool QtUiServices::askYesNo(const std::string& question) {
    std::cerr << "YmoClient: " << question << std::endl;
    if (unattended_) return false;
    QMessageBox box(QMessageBox::Question, QStringLiteral("YmoClient"),
                    QString::fromStdString(question));
    QPushButton* yes = box.addButton(QStringLiteral("Ja"), QMessageBox::YesRole);
    box.addButton(QStringLiteral("Nein"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.exec();
    return box.clickedButton() == yes;
}

}  // namespace ymo::client
