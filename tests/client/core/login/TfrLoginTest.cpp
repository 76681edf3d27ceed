// The login dialog driven offscreen with keys and clicks, inside the real start-up of
// the shared data module and against a real user store.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>
#include <functional>

#include "client/core/TfrLogin.h"
#include "client/core/UserStore.h"
#include "client/core/VitLibXE.h"
#include "tests/client/core/tdm1/Tdm1Harness.h"

using namespace ymo::client;
using namespace ymo::client::test;

namespace {

// One application object for the whole test program, gone before the program's own
// statics are torn down.
class QtEnvironment : public ::testing::Environment {
  public:
    QApplication& app() {
        static int argc = 1;
        static char name[] = "test_client_login";
        static char* argv[] = {name, nullptr};
        if (!app_)
            app_ = std::make_unique<QApplication>(argc, argv);
        return *app_;
    }
    void TearDown() override { app_.reset(); }

  private:
    std::unique_ptr<QApplication> app_;
};
QtEnvironment* const qtEnvironment =
    static_cast<QtEnvironment*>(::testing::AddGlobalTestEnvironment(new QtEnvironment));

QApplication& qtApp() {
    return qtEnvironment->app();
}

// Message boxes of the helpers, recorded instead of shown.
struct RecordingUi : UiServices {
    std::vector<std::string> messages;
    void beep(int) override {}
    void message(const std::string& text) override { messages.push_back(text); }
};

class LoginTest : public ::testing::Test {
  protected:
    void SetUp() override {
        qtApp();
        setUiServices(&ui);
        UserStore(UserStore::FileFor(in.services.exePath))
            .setPassword("Kassier", "geheim-geheim", 1000);
        in.services.login = [](Tdm1& dm) { return LoginDialog(dm); };
    }
    void TearDown() override { setUiServices(nullptr); }

    // Runs `drive` on the login dialog once it is shown modally during start-up.
    std::unique_ptr<Tdm1> startWith(std::function<void(TfrLogin&)> drive) {
        QTimer::singleShot(0, [drive] {
            auto* dlg = qobject_cast<TfrLogin*>(QApplication::activeModalWidget());
            if (!dlg) {
                ADD_FAILURE() << "Der Anmeldedialog ist nicht offen.";
                return;
            }
            dlg->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(dlg));
            drive(*dlg);
            if (dlg->isVisible()) {
                ADD_FAILURE() << "Der Anmeldedialog ist noch offen.";
                dlg->reject();
            }
        });
        auto dm = std::make_unique<Tdm1>(in.app, in.services);
        dm->DataModuleCreate();
        return dm;
    }

    Installation in;
    RecordingUi ui;
};

}  // namespace

TEST_F(LoginTest, EnterEnterLogsIn) {
    auto dm = startWith([](TfrLogin& dlg) {
        QTest::keyClicks(dlg.edBenutzer(), "Kassier");
        QTest::keyClick(dlg.edBenutzer(), Qt::Key_Return);
        // The first Enter moved on to the password; type where the focus is now.
        ASSERT_EQ(QApplication::focusWidget(), dlg.edPasswort());
        QTest::keyClicks(QApplication::focusWidget(), "geheim-geheim");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    EXPECT_FALSE(in.app.Terminated());
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(in.messages.empty());
    EXPECT_EQ(dm->LizenzTyp(), ltVerein);  // start-up went on to the identity
}

TEST_F(LoginTest, WrongPasswordStaysThenBeendenEndsWithoutMessage) {
    bool stayed = false;
    auto dm = startWith([&](TfrLogin& dlg) {
        QTest::keyClicks(dlg.edBenutzer(), "Kassier");
        QTest::keyClick(dlg.edBenutzer(), Qt::Key_Return);
        QTest::keyClicks(dlg.edPasswort(), "geheim-falsch");
        QTest::keyClick(dlg.edPasswort(), Qt::Key_Return);
        // Unknown user: the same answer.
        QTest::mouseClick(dlg.btAnmelden(), Qt::LeftButton);
        stayed = dlg.isVisible() && dlg.edBenutzer()->text() == "Kassier" &&
                 dlg.edPasswort()->text() == "geheim-falsch";
        QTest::mouseClick(dlg.btBeenden(), Qt::LeftButton);
    });
    EXPECT_TRUE(stayed);
    EXPECT_EQ(ui.messages,
              (std::vector<std::string>{"Ungültige Benutzerkennung oder falsches Passwort.",
                                        "Ungültige Benutzerkennung oder falsches Passwort."}));
    EXPECT_TRUE(in.app.Terminated());
    EXPECT_TRUE(in.messages.empty());  // "Beenden" ends start-up silently
    EXPECT_EQ(dm->LizenzID(), 0);      // nothing after the login ran
}

TEST_F(LoginTest, WithoutAnyUserTheMessageSaysHowToCreateOne) {
    std::filesystem::remove(UserStore::FileFor(in.services.exePath));
    auto dm = startWith([](TfrLogin& dlg) {
        QTest::keyClicks(dlg.edBenutzer(), "admin");
        QTest::keyClick(dlg.edBenutzer(), Qt::Key_Return);
        QTest::keyClicks(dlg.edPasswort(), "admin");
        QTest::keyClick(dlg.edPasswort(), Qt::Key_Return);
        QTest::mouseClick(dlg.btBeenden(), Qt::LeftButton);
    });
    EXPECT_EQ(ui.messages,
              std::vector<std::string>{
                  "Für diese Installation ist noch kein Benutzer angelegt.\r\nBitte "
                  "legen Sie den ersten Benutzer mit \"YmoClient --benutzer <Name>\" an."});
    EXPECT_TRUE(in.app.Terminated());
}

TEST_F(LoginTest, EscapeIsBeenden) {
    auto dm = startWith([](TfrLogin& dlg) { QTest::keyClick(dlg.edBenutzer(), Qt::Key_Escape); });
    EXPECT_TRUE(in.app.Terminated());
    EXPECT_TRUE(in.messages.empty());
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(LoginTest, DialogShowsVersionDateAndOffersTheService) {
    std::vector<QWidget*> owners;
    TfrLogin dlg([](const std::string&, const std::string&) { return false; },
                 [&](QWidget* owner) { owners.push_back(owner); });
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("YMO-Client Login"));
    EXPECT_EQ(dlg.edPasswort()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dlg.lbVersion()->text().toStdString(), GetExeVersion());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d$"))
                    .match(dlg.lbDatum()->text())
                    .hasMatch())
        << dlg.lbDatum()->text().toStdString();
    EXPECT_EQ(dlg.btBeenden()->text(), QStringLiteral("Beenden"));
    EXPECT_EQ(dlg.btAnmelden()->text(), QStringLiteral("Anmelden"));

    // The service dialog is there before anyone logged in; the login stays behind it.
    QTest::mouseClick(dlg.btService(), Qt::LeftButton);
    EXPECT_EQ(owners, std::vector<QWidget*>{&dlg});
    EXPECT_TRUE(dlg.isVisible());

    TfrLogin without([](const std::string&, const std::string&) { return false; }, {});
    without.show();
    QTest::mouseClick(without.btService(), Qt::LeftButton);
    EXPECT_EQ(ui.messages,
              std::vector<std::string>{
                  "Der Service-Dialog ist in dieser Programmversion noch nicht enthalten."});
    EXPECT_TRUE(without.isVisible());
}

TEST(LoginProgramDate, GermanDateOfTheFile) {
    EXPECT_EQ(ProgramFileDate("/gibt/es/nicht"), "01.01.1900 00:00");
}
