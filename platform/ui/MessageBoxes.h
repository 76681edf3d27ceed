#pragma once
// The message boxes of the forms, in German: information (with the beep), warning,
// error and Yes/No questions with the buttons "Ja" and "Nein".
//
// With YMO_UNATTENDED=1 in the environment nobody sits at the screen (automated runs,
// tests): nothing blocks. Every text goes to stderr instead, and a question answers
// with the default its caller gives.

#include <QString>
#include <initializer_list>

class QWidget;

namespace ymo::db {
class Dataset;
}

namespace ymo::ui {

// True when YMO_UNATTENDED is "1" (read at each call, so a test can switch it).
bool isUnattended();

void showInformation(const QString& text, QWidget* parent = nullptr);
void showWarning(const QString& text, QWidget* parent = nullptr);
void showError(const QString& text, QWidget* parent = nullptr);

enum class Answer { Yes, No };

// "Ja" / "Nein"; `defaultAnswer` is the focused button and the answer of an
// unattended run. Closing the box with Escape or the window's close button is "Nein".
Answer askYesNo(const QString& question, Answer defaultAnswer = Answer::Yes,
                QWidget* parent = nullptr);
inline bool confirm(const QString& question, Answer defaultAnswer = Answer::Yes,
                    QWidget* parent = nullptr) {
    return askYesNo(question, defaultAnswer, parent) == Answer::Yes;
}

// The refusal of an action while a record is still being edited.
inline const char* const kSaveChangesFirst = "Bitte Änderungen zuerst speichern.";

// True (after showing "Bitte Änderungen zuerst speichern." as a warning) when one of
// the datasets is in edit or insert state; the caller then refuses its action.
bool refuseWhileEditing(std::initializer_list<const db::Dataset*> datasets,
                        QWidget* parent = nullptr);

}  // namespace ymo::ui
