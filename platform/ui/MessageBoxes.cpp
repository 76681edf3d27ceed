#include "platform/ui/MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <cstdlib>
#include <iostream>

#include "platform/db/Dataset.h"

namespace ymo::ui {

namespace {

// stderr keeps what an unattended run would have shown; the text is written as is
// (UTF-8), one message per line block.
void toStderr(const char* kind, const QString& text) {
    std::cerr << kind << ": " << text.toStdString() << std::endl;
}

void showBox(QMessageBox::Icon icon, const QString& caption, const QString& text, QWidget* parent) {
    QMessageBox box(icon, caption, text, QMessageBox::NoButton, parent);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
}

}  // namespace

bool isUnattended() {
    const char* v = std::getenv("YMO_UNATTENDED");
    return v && std::string_view(v) == "1";
}

void showInformation(const QString& text, QWidget* parent) {
    if (isUnattended()) {
        toStderr("Information", text);
        return;
    }
    QApplication::beep();
    showBox(QMessageBox::Information, QStringLiteral("Information"), text, parent);
}

void showWarning(const QString& text, QWidget* parent) {
    if (isUnattended()) {
        toStderr("Warnung", text);
        return;
    }
    showBox(QMessageBox::Warning, QStringLiteral("Warnung"), text, parent);
}

void showError(const QString& text, QWidget* parent) {
    if (isUnattended()) {
        toStderr("Fehler", text);
        return;
    }
    showBox(QMessageBox::Critical, QStringLiteral("Fehler"), text, parent);
}

Answer askYesNo(const QString& question, Answer defaultAnswer, QWidget* parent) {
    if (isUnattended()) {
        toStderr("Frage", question + (defaultAnswer == Answer::Yes ? QStringLiteral(" -> Ja")
                                                                   : QStringLiteral(" -> Nein")));
        return defaultAnswer;
    }
    QMessageBox box(QMessageBox::Question, QStringLiteral("Bestätigung"), question,
                    QMessageBox::NoButton, parent);
    QPushButton* yes = box.addButton(QStringLiteral("Ja"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("Nein"), QMessageBox::NoRole);
    box.setDefaultButton(defaultAnswer == Answer::Yes ? yes : no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes ? Answer::Yes : Answer::No;
}

bool refuseWhileEditing(std::initializer_list<const db::Dataset*> datasets, QWidget* parent) {
    for (const db::Dataset* ds : datasets) {
        if (ds &&
            (ds->state() == db::DatasetState::Edit || ds->state() == db::DatasetState::Insert)) {
            showWarning(QString::fromUtf8(kSaveChangesFirst), parent);
            return true;
        }
    }
    return false;
}

}  // namespace ymo::ui
