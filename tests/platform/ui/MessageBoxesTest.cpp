// German message boxes: their buttons when somebody sits at the screen, and that an
// unattended run never blocks (texts to stderr, questions answered by their default).

#include "platform/ui/MessageBoxes.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <functional>

#include "platform/db/Dataset.h"
#include "tests/platform/ui/UiTest.h"

namespace ymo::ui::test {
namespace {

class UiUnattendedMessages : public ::testing::Test {
  protected:
    void SetUp() override {
        app();
        setenv("YMO_UNATTENDED", "1", 1);
    }
};

class UiAttendedMessages : public ::testing::Test {
  protected:
    void SetUp() override {
        app();
        unsetenv("YMO_UNATTENDED");
    }
    void TearDown() override { setenv("YMO_UNATTENDED", "1", 1); }

    // Runs `act` on the message box as soon as it is shown; records its buttons.
    void whenShown(std::function<void(QMessageBox*)> act) {
        QTimer::singleShot(0, [this, act] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            buttons.clear();
            for (QAbstractButton* b : box->buttons())
                buttons << b->text();
            caption = box->windowTitle();
            act(box);
        });
    }
    static void click(QMessageBox* box, const QString& text) {
        for (QAbstractButton* b : box->buttons())
            if (b->text() == text)
                QTest::mouseClick(b, Qt::LeftButton);
    }

    QStringList buttons;
    QString caption;
};

TEST_F(UiUnattendedMessages, MessagesGoToStderrAndQuestionsTakeTheirDefault) {
    testing::internal::CaptureStderr();
    showInformation(QStringLiteral("Layout zurückgesetzt."));
    showWarning(QStringLiteral("Bitte erst einen Verein auswählen."));
    showError(QStringLiteral("Datei nicht gefunden"));
    const Answer yes = askYesNo(QStringLiteral("Wollen Sie jetzt senden ?"), Answer::Yes);
    const Answer no = askYesNo(QStringLiteral("Datensatz löschen?"), Answer::No);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(yes, Answer::Yes);
    EXPECT_EQ(no, Answer::No);
    EXPECT_NE(err.find("Information: Layout zurückgesetzt."), std::string::npos) << err;
    EXPECT_NE(err.find("Warnung: Bitte erst einen Verein auswählen."), std::string::npos);
    EXPECT_NE(err.find("Fehler: Datei nicht gefunden"), std::string::npos);
    EXPECT_NE(err.find("Frage: Wollen Sie jetzt senden ? -> Ja"), std::string::npos);
    EXPECT_NE(err.find("Frage: Datensatz löschen? -> Nein"), std::string::npos);
}

TEST_F(UiUnattendedMessages, RefusesOnlyWhileADatasetIsEdited) {
    db::Dataset a, b;
    a.setFieldDefs({db::FieldDef{"NAMEN", "", "", db::FieldType::VarChar, 0, 40, true}});
    b.setFieldDefs({db::FieldDef{"NAMEN", "", "", db::FieldType::VarChar, 0, 40, true}});
    a.load(a.fields(), {{db::Value("Müller")}});
    b.load(b.fields(), {{db::Value("Maier")}});

    testing::internal::CaptureStderr();
    EXPECT_FALSE(refuseWhileEditing({&a, &b, nullptr}));
    b.edit();
    EXPECT_TRUE(refuseWhileEditing({&a, &b}));
    b.cancel();
    a.append();
    EXPECT_TRUE(refuseWhileEditing({&a}));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Bitte Änderungen zuerst speichern."), std::string::npos) << err;
}

TEST_F(UiAttendedMessages, QuestionOffersJaAndNein) {
    struct Case {
        Answer defaultAnswer;
        std::function<void(QMessageBox*)> act;
        Answer expected;
    };
    const Case cases[] = {
        {Answer::Yes, [](QMessageBox* b) { click(b, "Nein"); }, Answer::No},
        {Answer::No, [](QMessageBox* b) { click(b, "Ja"); }, Answer::Yes},
        // Enter takes the default button, Escape is "Nein".
        {Answer::Yes, [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Return); }, Answer::Yes},
        {Answer::No, [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Return); }, Answer::No},
        {Answer::Yes, [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Escape); }, Answer::No},
    };
    for (const Case& c : cases) {
        whenShown(c.act);
        EXPECT_EQ(askYesNo(QStringLiteral("Wollen Sie die Mitgliedschaft reaktivieren?"),
                           c.defaultAnswer),
                  c.expected);
        EXPECT_EQ(buttons, (QStringList{"Ja", "Nein"}));
    }
}

TEST_F(UiAttendedMessages, InformationBlocksUntilOk) {
    whenShown([](QMessageBox* b) { click(b, "OK"); });
    showInformation(QStringLiteral("Fertig."));
    EXPECT_EQ(buttons, QStringList{"OK"});
    EXPECT_EQ(caption, "Information");
}

}  // namespace
}  // namespace ymo::ui::test
