// The service dialog offscreen, on the shared data module of a real installation
// database and its real user store.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <filesystem>

#include "client/core/AdminBestaetigung.h"
#include "client/core/FirstStart.h"
#include "client/core/TdmDbUpdate.h"
#include "client/core/TfrService.h"
#include "client/core/UserStore.h"
#include "client/exchange/ServerProvisioning.h"
#include "platform/crypto/CredentialCipher.h"
#include "tests/client/core/service/DialogHarness.h"
#include "tests/client/core/tdm1/Tdm1Harness.h"
#include "tests/standins/commserver/CommServerHarness.h"

using namespace ymo::client;
using namespace ymo::client::test;
namespace fs = std::filesystem;

namespace {

class ServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        qtApp();
        UserStore(UserStore::FileFor(in.services.exePath)).setPassword("admin", "Geheim-42", 1000);
        in.exec("UPDATE EINSTELLUNGEN SET LASTTRANSFERID = 777");
        dm = in.start();
        setenv("HOME", (in.dir / "home").c_str(), 1);
        for (const char* v : {"XDG_DESKTOP_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            unsetenv(v);
    }

    std::unique_ptr<TfrService> dialog() {
        TfrService::Services s;
        s.dm = dm.get();
        s.provision = [this](int nr, const std::string& server, int port,
                             const TNewDBStructurUpdate&, const TLogLine& log) {
            provisioned.push_back(std::to_string(nr) + "@" + server + ":" + std::to_string(port));
            log("ComServer verbunden...");
            return true;
        };
        s.confirmAdmin = [this](QWidget*, const std::string& action) {
            asked.push_back(action);
            return confirmAnswer;
        };
        s.programPath = in.dir / "YmoClient";
        auto d = std::make_unique<TfrService>(s);
        d->show();
        return d;
    }
    long long lastTransferId() {
        return in.scalar("SELECT LASTTRANSFERID FROM EINSTELLUNGEN").asInt64();
    }
    fs::path desktop() const { return in.dir / "home/Desktop"; }
    fs::path menu() const { return in.dir / "home/.local/share/applications"; }

    RecordingUi ui;
    Installation in;
    std::unique_ptr<Tdm1> dm;
    std::vector<std::string> provisioned, asked;
    bool confirmAnswer = true;
};

}  // namespace

TEST_F(ServiceTest, PagesAndStartValues) {
    auto d = dialog();
    ASSERT_EQ(d->pages()->count(), 4);
    EXPECT_EQ(d->pages()->tabText(0), "Erstausstattung");
    EXPECT_EQ(d->pages()->tabText(1), "lokale TransferID setzen");
    EXPECT_EQ(d->pages()->tabText(2), "DB anonymisieren");
    EXPECT_EQ(d->pages()->tabText(3), "Desktopverknüpfung");
    EXPECT_EQ(d->pages()->currentIndex(), 0);
    EXPECT_EQ(d->edFBServer()->text().toStdString(), GetComputerNameUpper());
    EXPECT_EQ(d->edFBPort()->text(), "3025");
    EXPECT_EQ(d->edTransferId()->text(), "777");
    EXPECT_EQ(d->edLinkName()->text(), "YMO-Client");

    d->showShortcutOnly();
    EXPECT_EQ(d->pages()->currentIndex(), 3);
    EXPECT_FALSE(d->pages()->tabBar()->isVisible());
}

TEST_F(ServiceTest, ProvisioningNeedsAllFieldsAndAnAdministrator) {
    auto d = dialog();
    struct Case {
        const char* nummer;
        const char* port;
    } missing[] = {{"", "3025"}, {"1051", "abc"}, {"1051", "0"}, {"1051", "-5"}, {"1051", ""}};
    for (const Case& c : missing) {
        d->edInstallationsnummer()->setText(c.nummer);
        d->edFBPort()->setText(c.port);
        QTest::mouseClick(d->btnErstausstattung(), Qt::LeftButton);
        EXPECT_EQ(ui.messages, std::vector<std::string>{"Bitte Daten in alle Felder eingeben."})
            << c.nummer << "/" << c.port;
        ui.messages.clear();
    }
    EXPECT_TRUE(asked.empty());

    // Refused confirmation: nothing provisioned, nothing logged.
    d->edInstallationsnummer()->setText("1051");
    d->edFBPort()->setText("3050");
    d->edFBServer()->setText("");
    confirmAnswer = false;
    QTest::mouseClick(d->btnErstausstattung(), Qt::LeftButton);
    EXPECT_TRUE(provisioned.empty());
    EXPECT_TRUE(d->mmLog()->toPlainText().isEmpty());

    confirmAnswer = true;
    QTest::mouseClick(d->btnErstausstattung(), Qt::LeftButton);
    EXPECT_EQ(provisioned, std::vector<std::string>{"1051@:3050"});
    EXPECT_EQ(asked.size(), 2u);
    const QStringList lines = d->mmLog()->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 5) << d->mmLog()->toPlainText().toStdString();
    EXPECT_TRUE(lines[0].startsWith("Starte Erstausstaung: "));
    EXPECT_EQ(lines[1], "ComServer verbunden...");
    EXPECT_EQ(lines[2], "Erstausstattung erfolgreich angelegt.");
    EXPECT_TRUE(lines[3].startsWith("Ende Erstausstaung: "));
    EXPECT_TRUE(lines[4].startsWith("Benötigte Zeit: 00:00:0"));
    EXPECT_TRUE(d->statusBar()->currentMessage().isEmpty());
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(ServiceTest, TransferIdIsStoredOnlyAsANumberAndWithConfirmation) {
    auto d = dialog();
    struct Case {
        const char* typed;
        long long stored;  // -1: refused, nothing stored
    } cases[] = {
        {"abc", -1},    {"12x", -1},  {"-3", -1}, {"99999999999", -1},
        {"1234", 1234}, {" 55 ", 55}, {"", 0},  // an emptied field puts the installation back to
                                                // the start
    };
    long long current = 777;
    for (const Case& c : cases) {
        d->edTransferId()->setText(c.typed);
        QTest::mouseClick(d->btnTransferId(), Qt::LeftButton);
        if (c.stored < 0) {
            EXPECT_EQ(ui.messages, std::vector<std::string>{TfrService::kTransferIdUngueltig})
                << c.typed;
        } else {
            current = c.stored;
            EXPECT_EQ(ui.messages,
                      std::vector<std::string>{"Die lokale TransferID wurde gespeichert."})
                << c.typed;
        }
        EXPECT_EQ(lastTransferId(), current) << c.typed;
        ui.messages.clear();
    }
    // Refused confirmation: the field says 12, the database keeps what it had.
    confirmAnswer = false;
    d->edTransferId()->setText("12");
    QTest::mouseClick(d->btnTransferId(), Qt::LeftButton);
    EXPECT_EQ(lastTransferId(), current);
    EXPECT_EQ(asked.back(), "Das Setzen der lokalen TransferID");
}

TEST_F(ServiceTest, AdministratorConfirmationChecksTheUserStore) {
    TfrService::Services s;
    s.dm = dm.get();
    TfrService d(s);  // the real confirmation dialog
    d.show();
    auto answer = [](const char* user, const char* password) {
        whenModal<TfrAdminBestaetigung>([user, password](TfrAdminBestaetigung& dlg) {
            QTest::keyClicks(dlg.edBenutzer(), user);
            QTest::keyClicks(dlg.edPasswort(), password);
            QTest::mouseClick(dlg.btBestaetigen(), Qt::LeftButton);
        });
    };
    d.edTransferId()->setText("4711");
    answer("admin", "falsch");
    QTest::mouseClick(d.btnTransferId(), Qt::LeftButton);
    EXPECT_EQ(lastTransferId(), 777);
    EXPECT_EQ(ui.messages, std::vector<std::string>{TfrAdminBestaetigung::kAbgelehnt});
    ui.messages.clear();

    whenModal<TfrAdminBestaetigung>(
        [](TfrAdminBestaetigung& dlg) { QTest::mouseClick(dlg.btAbbrechen(), Qt::LeftButton); });
    QTest::mouseClick(d.btnTransferId(), Qt::LeftButton);
    EXPECT_EQ(lastTransferId(), 777);
    EXPECT_TRUE(ui.messages.empty());

    answer("ADMIN", "Geheim-42");  // names without regard to case, as at the login
    QTest::mouseClick(d.btnTransferId(), Qt::LeftButton);
    EXPECT_EQ(lastTransferId(), 4711);
}

TEST_F(ServiceTest, AnonymisingNeedsConfirmationAndThenDisablesTheButton) {
    in.person("Huber", "Xaver");
    in.person("Maier", "Yvonne", "1980-03-04", 0);
    auto d = dialog();
    confirmAnswer = false;
    QTest::mouseClick(d->btnAnonymisieren(), Qt::LeftButton);
    EXPECT_EQ(in.scalar("SELECT ANONYMISIERTEDB FROM EINSTELLUNGEN").asInt64Or(0), 0);
    EXPECT_EQ(in.scalar("SELECT COUNT(*) FROM PERSONEN WHERE NAMEN = 'Huber' AND VORNAME = "
                        "'Xaver'")
                  .asInt64(),
              1);
    EXPECT_TRUE(d->btnAnonymisieren()->isEnabled());
    EXPECT_EQ(asked, std::vector<std::string>{"Die Anonymisierung der Datenbank"});

    confirmAnswer = true;
    QTest::mouseClick(d->btnAnonymisieren(), Qt::LeftButton);
    EXPECT_EQ(in.scalar("SELECT ANONYMISIERTEDB FROM EINSTELLUNGEN").asInt64(), 1);
    EXPECT_TRUE(dm->AnonymisierteDB());
    EXPECT_FALSE(d->btnAnonymisieren()->isEnabled());
    EXPECT_FALSE(d->mmAnonymLog()->toPlainText().isEmpty());
    // The backup of the real data lies beside the database.
    bool backup = false;
    for (const auto& e : fs::directory_iterator(in.db.path().parent_path()))
        backup |= e.path().filename().string().find("_vor_Anonymisierung") != std::string::npos;
    EXPECT_TRUE(backup);
}

TEST_F(ServiceTest, LaunchersForTheTickedPlaces) {
    auto d = dialog();
    QTest::mouseClick(d->btnVerknuepfung(), Qt::LeftButton);
    EXPECT_FALSE(fs::exists(desktop()));
    EXPECT_FALSE(fs::exists(menu()));
    EXPECT_TRUE(d->isVisible());

    d->cbDesktop()->setChecked(true);
    d->cbStartmenue()->setChecked(true);
    d->edLinkName()->setText("Vereinsverwaltung");
    QTest::mouseClick(d->btnVerknuepfung(), Qt::LeftButton);
    ASSERT_TRUE(fs::exists(desktop() / "Vereinsverwaltung.desktop"));
    ASSERT_TRUE(fs::exists(menu() / "Vereinsverwaltung.desktop"));
    const std::string text = ymo::text::readFileBytes(desktop() / "Vereinsverwaltung.desktop");
    EXPECT_NE(text.find("Exec=\"" + (in.dir / "YmoClient").string() + "\"\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Path=" + in.dir.path().string() + "\n"), std::string::npos) << text;
    EXPECT_TRUE(d->isVisible());  // with its tabs the dialog stays open

    // In the shortcut-only mode the dialog closes after the links were made.
    auto only = dialog();
    only->showShortcutOnly();
    only->cbStartmenue()->setChecked(true);
    only->edLinkName()->setText("Nur Menü");
    QTest::mouseClick(only->btnVerknuepfung(), Qt::LeftButton);
    EXPECT_TRUE(fs::exists(menu() / "Nur Menü.desktop"));
    EXPECT_FALSE(fs::exists(desktop() / "Nur Menü.desktop"));
    EXPECT_FALSE(only->isVisible());
    EXPECT_EQ(only->result(), QDialog::Accepted);
}

// Provisioning anew from the real stand-in server, embedded, with the schema update
// of the program on the new database; the running program keeps its database.
TEST_F(ServiceTest, ProvisioningAnewFromTheServer) {
    ymo::test::CommServerProcess server;
    ymo::createKeyFile(in.dir / "YmoClient.key");
    {
        ymo::IniFile ini(in.dir / "YmoClient.ini");
        ini.writeString("ConnectionParams", "Hostname", "127.0.0.1");
        ini.writeString("ConnectionParams", "Port", std::to_string(server.port()));
        ini.writeString("ConnectionParams", "DSAuthenticationUser", "ymo205");
        ini.writeString("ConnectionParams", "DSAuthenticationPassword", server.password(205));
        ini.writeString("Einstellungen", "InternetverbindungTesten", "0");
    }
    int schemaUpdates = 0;
    TfrService::Services s;
    s.dm = dm.get();
    s.provision = ymo::exchange::ServerProvisioner(in.dir / "YmoClient",
                                                   [](const std::string& v) { return v; });
    s.schemaUpdate = [&](ymo::db::Connection& newDatabase) {
        ++schemaUpdates;
        TdmDbUpdate update(newDatabase, {GetExeVersion(),
                                         [](const std::string&) { return false; },
                                         [this](const std::string& m) { ui.message(m); },
                                         [this](const std::string& m) { ui.message(m); },
                                         [] {},
                                         {},
                                         [] {}});
        return update.UpdateDBToActualVersion();
    };
    s.confirmAdmin = [](QWidget*, const std::string&) { return true; };
    TfrService d(s);
    d.show();
    d.edInstallationsnummer()->setText("205");
    d.edFBServer()->setText("");
    QTest::mouseClick(d.btnErstausstattung(), Qt::LeftButton);

    EXPECT_TRUE(ui.messages.empty()) << ui.messages.front();
    EXPECT_EQ(schemaUpdates, 1);
    const QStringList lines = d.mmLog()->toPlainText().split('\n');
    EXPECT_TRUE(lines.contains("Erstausstattung erfolgreich angelegt."))
        << d.mmLog()->toPlainText().toStdString();
    EXPECT_TRUE(lines.back().startsWith("Benötigte Zeit: "));
    // The settings name the new database from the next start; this one keeps its own.
    ymo::IniFile ini(in.dir / "YmoClient.ini");
    const std::string database =
        ymo::text::fromWindowsPath(ini.readString("DORV_YmoClient", "Database", ""));
    EXPECT_EQ(database.rfind("Datenbank/YMO_Client", 0), 0u) << database;
    EXPECT_TRUE(fs::exists(in.dir / database));
    EXPECT_TRUE(fs::exists(in.dir / "YmoClient.ini.vorher"));
    EXPECT_EQ(dm->ConnectionParams().get("Database"), in.db.path().string());
    EXPECT_EQ(lastTransferId(), 777);
}
