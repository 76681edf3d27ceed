// The first-start dialog offscreen: the number field, "Beenden", and provisioning
// runs against the real stand-in server that succeed and fail.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <signal.h>

#include "client/core/FirstStart.h"
#include "client/exchange/ServerProvisioning.h"
#include "client/core/TfrService.h"
#include "client/core/TfrWillkommen.h"
#include "platform/ini/IniFile.h"
#include "tests/client/core/service/DialogHarness.h"
#include "tests/client/exchange/ProvisioningFixture.h"
#include "tests/standins/commserver/CommServerHarness.h"

using namespace ymo::client;
using namespace ymo::client::test;

namespace {

class WillkommenTest : public ::testing::Test {
  protected:
    void SetUp() override { qtApp(); }

    std::unique_ptr<TfrWillkommen> dialog(Provisioner provision = {}) {
        TfrWillkommen::Services s;
        s.provision = provision ? provision
                                : [this](int nr, const std::string&, int,
                                         const TNewDBStructurUpdate&, const TLogLine&) {
                                      calls.push_back(nr);
                                      return true;
                                  };
        s.closeSharedConnection = [this] { ++closed; };
        s.openShortcuts = [this](QWidget*) { ++shortcuts; };
        auto d = std::make_unique<TfrWillkommen>(s);
        d->show();
        return d;
    }

    RecordingUi ui;
    std::vector<int> calls;
    int closed = 0, shortcuts = 0;
};

}  // namespace

TEST_F(WillkommenTest, OpensOnTheWelcomePageWithTheNumberFocused) {
    auto d = dialog();
    ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
    EXPECT_EQ(d->pages()->count(), 2);
    EXPECT_EQ(d->pages()->tabText(0), "Willkommen");
    EXPECT_EQ(d->pages()->tabText(1), " Log ");
    EXPECT_EQ(d->pages()->currentIndex(), 0);
    EXPECT_EQ(QApplication::focusWidget(), d->edInstallationsnummer());
    EXPECT_EQ(d->btBeenden()->text(), "Beenden");
    EXPECT_EQ(d->btnDownload()->text(), "Download starten");
    EXPECT_TRUE(d->mmLog()->isReadOnly());
}

TEST_F(WillkommenTest, NumberFieldRefusesWhatIsNoPositiveNumber) {
    auto d = dialog();
    const std::pair<const char*, const char*> cases[] = {
        {"", TfrWillkommen::kNummerFehlt},
        {"   ", TfrWillkommen::kNummerFehlt},
        {"abc", TfrWillkommen::kNummerUngueltig},
        {"0", TfrWillkommen::kNummerUngueltig},
        {"-7", TfrWillkommen::kNummerUngueltig},
        {"12a", TfrWillkommen::kNummerUngueltig},
        {"99999999999", TfrWillkommen::kNummerUngueltig},
    };
    for (const auto& [typed, message] : cases) {
        d->edInstallationsnummer()->setText(typed);
        QTest::mouseClick(d->btnDownload(), Qt::LeftButton);
        EXPECT_EQ(ui.messages, std::vector<std::string>{message}) << "'" << typed << "'";
        EXPECT_EQ(d->pages()->currentIndex(), 0);
        EXPECT_TRUE(d->isVisible());
        ui.messages.clear();
    }
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(d->mmLog()->toPlainText().isEmpty());
    // Enter in the field is the same as the button.
    d->edInstallationsnummer()->setText("1051");
    QTest::keyClick(d->edInstallationsnummer(), Qt::Key_Return);
    EXPECT_EQ(calls, std::vector<int>{1051});
    EXPECT_GT(closed, 0);  // the shared connection is closed before anything else
}

TEST_F(WillkommenTest, BeendenEndsWithoutOk) {
    auto d = dialog();
    QTest::mouseClick(d->btBeenden(), Qt::LeftButton);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), QDialog::Rejected);
    EXPECT_TRUE(calls.empty());
}

TEST_F(WillkommenTest, AnErrorThatPassesIsAFailureAndTheDialogStays) {
    auto d = dialog(
        [](int, const std::string&, int, const TNewDBStructurUpdate&, const TLogLine& log) -> bool {
            log("ComServer verbunden...");
            throw std::runtime_error("Generator GEN_PERSONEN_ID konnte nicht gesetzt werden.");
        });
    d->edInstallationsnummer()->setText("1051");
    QTest::mouseClick(d->btnDownload(), Qt::LeftButton);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->pages()->currentIndex(), 1);
    EXPECT_EQ(ui.messages,
              std::vector<std::string>{"Erzeugen der Erstausstattung war NICHT erfolgreich!"});
    EXPECT_NE(d->mmLog()->toPlainText().indexOf(
                  "[FEHLER] Generator GEN_PERSONEN_ID konnte nicht gesetzt werden."),
              -1);
    EXPECT_EQ(d->mmLog()->toPlainText().indexOf("erfolgreich angelegt"), -1);
    EXPECT_EQ(shortcuts, 0);
    EXPECT_TRUE(d->btnDownload()->isEnabled());
    EXPECT_TRUE(d->btBeenden()->isEnabled());
    QTest::mouseClick(d->btBeenden(), Qt::LeftButton);
    EXPECT_EQ(d->result(), QDialog::Rejected);
}

namespace {

// A new installation's program folder with the account of club 1051 of the stand-in
// server's demo federation, and the dialog provisioning through the real controller.
class WillkommenServerTest : public WillkommenTest {
  protected:
    std::unique_ptr<TfrWillkommen> serverDialog() {
        TfrWillkommen::Services s;
        s.provision = ymo::exchange::ServerProvisioner(folder.dir / "YmoClient",
                                        ymo::test::ProvisioningServices(folder.dir, {}).decrypt);
        s.openShortcuts = [this](QWidget* owner) {
            // The real shortcut page, closed without a shortcut.
            TfrService::Services ss;
            TfrService page(ss, owner);
            page.showShortcutOnly();
            whenModal<TfrService>([this](TfrService& p) {
                shortcutPageShown =
                    p.pages()->currentIndex() == 3 && p.pages()->tabBar()->isHidden();
                QTest::mouseClick(p.btBeenden(), Qt::LeftButton);
            });
            page.exec();
            ++shortcuts;
        };
        auto d = std::make_unique<TfrWillkommen>(s);
        d->show();
        return d;
    }
    QStringList logLines(TfrWillkommen& d) { return d.mmLog()->toPlainText().split('\n'); }

    ymo::test::CommServerProcess server;
    ymo::test::TempDir dir;
    ymo::test::ProvisioningFolder folder{dir.path(), server.port(), 1051, server.password(1051)};
    bool shortcutPageShown = false;
};

}  // namespace

TEST_F(WillkommenServerTest, SuccessLogsInOrderShowsTheShortcutPageAndEndsWithOk) {
    auto d = serverDialog();
    d->edInstallationsnummer()->setText("1051");
    QTest::mouseClick(d->btnDownload(), Qt::LeftButton);

    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(ui.messages, std::vector<std::string>{"Download abgeschlossen."});
    EXPECT_EQ(shortcuts, 1);
    EXPECT_TRUE(shortcutPageShown);

    const QStringList lines = logLines(*d);
    ASSERT_GE(lines.size(), 6) << d->mmLog()->toPlainText().toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Starte Erstausstaung: \\d\\d\\.\\d\\d\\.\\d{4} "
                                                  "\\d\\d:\\d\\d:\\d\\d$"))
                    .match(lines[0])
                    .hasMatch())
        << lines[0].toStdString();
    EXPECT_EQ(lines[1], "ComServer verbunden...");
    const int complete = lines.indexOf("Die Erstausstattung ist komplett.");
    const int success = lines.indexOf("Erstausstattung erfolgreich angelegt.");
    EXPECT_GT(complete, 1);
    EXPECT_GT(success, complete);
    EXPECT_EQ(lines.size() - 3, success) << d->mmLog()->toPlainText().toStdString();
    EXPECT_TRUE(lines[lines.size() - 2].startsWith("Ende Erstausstaung: "));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Benötigte Zeit: \\d\\d:\\d\\d:\\d\\d$"))
                    .match(lines.back())
                    .hasMatch())
        << lines.back().toStdString();
    EXPECT_EQ(d->mmLog()->toPlainText().indexOf("[FEHLER]"), -1);

    // The settings name the new database, which holds the club's identity.
    ymo::IniFile ini(folder.settings());
    const std::string database = ini.readString("DORV_YmoClient", "Database", "");
    ASSERT_FALSE(database.empty());
    ymo::db::Connection c(ymo::db::ConnectionParams::embedded(
        (folder.dir / ymo::text::fromWindowsPath(database)).string()));
    EXPECT_EQ(c.scalar("SELECT LIZENZ FROM EINSTELLUNGEN").asString().rfind("1051;", 0), 0u);
}

TEST_F(WillkommenServerTest, FailureStaysInTheDialogForAnotherTry) {
    auto d = serverDialog();
    // A number the server does not know for this account.
    d->edInstallationsnummer()->setText("4711");
    QTest::mouseClick(d->btnDownload(), Qt::LeftButton);
    EXPECT_TRUE(d->isVisible());
    EXPECT_NE(d->result(), QDialog::Accepted);
    EXPECT_EQ(ui.messages,
              std::vector<std::string>{"Erzeugen der Erstausstattung war NICHT erfolgreich!"});
    EXPECT_TRUE(logLines(*d).contains(
        "[FEHLER] LizenzInfos konnten nicht vom ComServer abgerufen werden!"));
    EXPECT_FALSE(logLines(*d).contains("Erstausstattung erfolgreich angelegt."));
    EXPECT_EQ(shortcuts, 0);
    ui.messages.clear();

    // The server is down: the second try fails as well, and says why.
    ::kill(server.process().pid(), SIGTERM);
    server.process().wait(std::chrono::seconds(30));
    d->pages()->setCurrentIndex(0);
    d->edInstallationsnummer()->setText("1051");
    QTest::mouseClick(d->btnDownload(), Qt::LeftButton);
    EXPECT_TRUE(d->isVisible());
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(
        ui.messages[0].rfind("Die Verbindung zum ComServer konnte nicht hergestellt werden.", 0),
        0u)
        << ui.messages[0];
    EXPECT_EQ(ui.messages[1], "Erzeugen der Erstausstattung war NICHT erfolgreich!");
    EXPECT_EQ(shortcuts, 0);
    // No database and no connection section: start-up would find the installation new.
    ymo::IniFile ini(folder.settings());
    EXPECT_EQ(ini.readString("DORV_YmoClient", "Database", ""), "");
    for (const auto& e : std::filesystem::directory_iterator(folder.dir / "Datenbank"))
        ADD_FAILURE() << "left behind: " << e.path();

    QTest::mouseClick(d->btBeenden(), Qt::LeftButton);
    EXPECT_EQ(d->result(), QDialog::Rejected);
}
