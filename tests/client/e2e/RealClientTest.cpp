// The real YmoClient of a laid-out installation: a user, a demo database (embedded
// and through a Firebird server), the login typed on a real X server, the main
// window of a club installation and the member list with its pass view; and the
// first start of a new installation, provisioned from the stand-in server.

#include <gtest/gtest.h>

#include <filesystem>

#include "client/core/CredentialCipher.h"
#include "platform/db/Connection.h"
#include "platform/ini/IniFile.h"
#include "platform/text/Text.h"
#include "tests/client/core/newdb/FirebirdServer.h"
#include "tests/standins/commserver/CommServerHarness.h"
#include "tests/support/RealClient.h"
#include "tests/support/TempDir.h"

namespace ymo::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUser = "kassier";
constexpr const char* kPassword = "Schuetzen-2026";

class RealClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RealClient::layOutInstallation(inst());
        cipher_ = ymo::createKeyFile(inst() / "YmoClient.key");
        RealClient::createUser(inst(), kUser, kPassword);
    }
    fs::path inst() const { return dir_.path() / "Installation mit Leerzeichen"; }

    void demoDatabase(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{inst().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string log;
        ASSERT_EQ(RealClient::run(YMO_DEMODB_EXE, args, inst(), &log), 0) << log;
    }

    // Login, main window of the club, member list with rows, pass view with the
    // second-club entry of the first member; screenshots of both; "Beenden".
    void walkTheClubRoad(const std::string& screenshotTag) {
        VirtualDisplay display(dir_.path());
        RealClient client(inst(), display);
        client.login(kUser, kPassword);
        auto main = client.waitFor("the club's main window", [](const ProbeSnapshot& s) {
            return s.window("YMO-Verein") != nullptr && s.button("Mitglieder") != nullptr;
        });
        EXPECT_TRUE(main.messages.empty()) << main.describe();
        client.screenshot(shots() / ("hauptfenster-" + screenshotTag + ".png"));

        client.clickButton("Mitglieder");
        auto list =
            client.waitFor("the member list with the club's members", [](const ProbeSnapshot& s) {
                const auto* t = s.table("cxGridPersonen");
                return s.hasMdi("Mitglieder") && t && t->rows == 4;
            });
        EXPECT_TRUE(list.messages.empty()) << list.describe();

        // Anna Müller's pass carries a second-club entry.
        client.typeInto("teNamen", "Mue");
        client.key("Return");
        client.waitFor("the search for Müller", [](const ProbeSnapshot& s) {
            const auto* t = s.table("cxGridPersonen");
            return t && t->rows == 1;
        });
        client.clickButton("Passdaten");
        client.waitFor("the pass view with the second-club entry", [](const ProbeSnapshot& s) {
            const auto* zv = s.table("TfrMitglieder.grPassdatenZV");
            return zv && zv->rows == 1;
        });
        client.screenshot(shots() / ("mitgliederliste-" + screenshotTag + ".png"));

        // The list's own "Beenden" closes the list, the ribbon's the program.
        client.clickLowestButton("Beenden");
        client.waitFor("the member list closed",
                       [](const ProbeSnapshot& s) { return !s.hasMdi("Mitglieder"); });
        client.clickButton("Beenden");
        EXPECT_EQ(client.process().wait(std::chrono::seconds(60)), 0)
            << client.snapshot().describe() << client.process().stderrText();
    }

    static fs::path shots() { return RealClient::buildDir() / "e2e-screenshots"; }

    TempDir dir_;
    std::optional<ymo::CipherPassword> cipher_;
};

TEST_F(RealClientTest, ClubInstallationOnAnEmbeddedDatabase) {
    demoDatabase();
    ASSERT_TRUE(fs::exists(inst() / "Datenbank/YMO_Client110001.FDB"));
    walkTheClubRoad("eingebettet");
}

TEST_F(RealClientTest, ClubInstallationThroughAFirebirdServer) {
    ymo::client::test::FirebirdServer server(dir_.path() / "server", "Server-Kennwort-7");
    {
        IniFile ini(inst() / "YmoClient.ini");
        ini.writeString("DBAdmin", "Password",
                        ymo::EncryptIniString("Server-Kennwort-7", *cipher_));
    }
    const fs::path database = dir_.path() / "server-daten" / "VEREIN.FDB";
    fs::create_directories(database.parent_path());
    demoDatabase({"--server", "127.0.0.1", "--port", std::to_string(server.port()), "--datenbank",
                  database.string()});
    ASSERT_TRUE(fs::exists(database));
    walkTheClubRoad("server");
}

TEST_F(RealClientTest, DatabaseNewerThanTheProgramEndsWithOneMessage) {
    demoDatabase();
    {
        db::Connection c(
            db::ConnectionParams::embedded((inst() / "Datenbank/YMO_Client110001.FDB").string()));
        c.execute("UPDATE EINSTELLUNGEN SET DBVERSION = 75");
    }
    VirtualDisplay display(dir_.path());
    RealClient client(inst(), display);
    client.login(kUser, kPassword);
    auto shown = client.waitFor("the message about the newer database",
                                [](const ProbeSnapshot& s) { return !s.messages.empty(); });
    ASSERT_EQ(shown.messages.size(), 1u);
    EXPECT_NE(shown.messages[0].find("Ihre Datenbank hat die Version 75"), std::string::npos)
        << shown.messages[0];
    EXPECT_NE(shown.messages[0].find("Datenbankversion 74"), std::string::npos);
    client.clickButton("OK");
    // No second message ("Fehler beim Update der Datenbankversion."): the program ends.
    EXPECT_EQ(client.process().wait(std::chrono::seconds(60)), 0) << client.snapshot().describe();
}

// With a window manager's frames around it, the main window opens where it was
// closed, start after start (it used to move down by its title bar each time).
TEST_F(RealClientTest, MainWindowKeepsItsPlaceFromStartToStart) {
    demoDatabase();
    VirtualDisplay display(dir_.path(), /*windowManager=*/true);
    std::vector<std::pair<long long, long long>> places;
    for (int start = 0; start < 3; ++start) {
        RealClient client(inst(), display);
        client.login(kUser, kPassword);
        client.waitFor("the club's main window",
                       [](const ProbeSnapshot& s) { return s.window("YMO-Verein") != nullptr; });
        client.clickButton("Beenden");
        ASSERT_EQ(client.process().wait(std::chrono::seconds(60)), 0);
        IniFile ini(inst() / "YmoClient.ini");
        places.emplace_back(ini.readInteger("frMain", "Left", -1),
                            ini.readInteger("frMain", "Top", -1));
    }
    EXPECT_NE(places[0].second, -1);
    EXPECT_EQ(places[1], places[0]);
    EXPECT_EQ(places[2], places[0]);
}

// A new installation as scripts/run prepares it: no database, the account of one
// demo installation of the stand-in server in its settings.
class FirstStartTest : public RealClientTest {
  protected:
    void prepare(int nr) {
        const fs::path konten = dir_.path() / "Demo-Konten.txt";
        std::ofstream(konten) << "LizenzID;Benutzer;Passwort;Organisation\n"
                              << nr << ";ymo" << nr << ";" << server_.password(nr) << ";Demo\n";
        std::string log;
        ASSERT_EQ(
            RealClient::run(RealClient::buildDir() / "bin/YmoDemoZugang",
                            {inst().string(), "--port", std::to_string(server_.port()), "--konten",
                             konten.string(), "--installation", std::to_string(nr)},
                            inst(), &log),
            0)
            << log;
    }
    std::vector<fs::path> databases() const {
        std::vector<fs::path> found;
        for (const auto& e : fs::directory_iterator(inst() / "Datenbank"))
            if (e.path().extension() == ".FDB")
                found.push_back(e.path());
        return found;
    }

    CommServerProcess server_;
};

TEST_F(FirstStartTest, NewClubInstallationIsProvisionedAndReachesItsMainWindow) {
    prepare(1051);
    VirtualDisplay display(dir_.path());
    RealClient client(inst(), display);
    client.waitFor("the first-start dialog", [](const ProbeSnapshot& s) {
        return s.window("YMO-Client Ersteinrichtung") != nullptr;
    });
    client.typeInto("edInstallationsnummer", "1051");
    client.clickButton("Download starten");
    auto done = client.waitFor(
        "the end of the download",
        [](const ProbeSnapshot& s) {
            for (const auto& m : s.messages)
                if (m == "Download abgeschlossen.")
                    return true;
            return !s.messages.empty();
        },
        std::chrono::seconds(300));
    ASSERT_EQ(done.messages, std::vector<std::string>{"Download abgeschlossen."})
        << done.describe();
    client.screenshot(shots() / "erststart.png");
    client.clickButton("OK");
    // The shortcut page; closed without a shortcut the start goes on.
    client.waitFor("the shortcut page", [](const ProbeSnapshot& s) {
        return s.window("YMO-Client Service") != nullptr && s.button("Verknüpfung erstellen");
    });
    client.clickButton("Beenden");
    client.login(kUser, kPassword);
    auto main = client.waitFor("the club's main window", [](const ProbeSnapshot& s) {
        return s.window("YMO-Verein") != nullptr && s.button("Mitglieder") != nullptr;
    });
    EXPECT_TRUE(main.messages.empty()) << main.describe();
    client.clickButton("Mitglieder");
    client.waitFor("the club's members", [](const ProbeSnapshot& s) {
        const auto* t = s.table("cxGridPersonen");
        return s.hasMdi("Mitglieder") && t && t->rows > 0;
    });
    // The list's own "Beenden" closes the list, the ribbon's the program.
    client.clickLowestButton("Beenden");
    client.waitFor("the member list closed",
                   [](const ProbeSnapshot& s) { return !s.hasMdi("Mitglieder"); });
    client.clickButton("Beenden");
    EXPECT_EQ(client.process().wait(std::chrono::seconds(60)), 0)
        << client.snapshot().describe() << client.process().stderrText();
    ASSERT_EQ(databases().size(), 1u);
}

TEST_F(FirstStartTest, AFailedFirstStartStaysInTheDialogUntilBeenden) {
    prepare(1051);
    VirtualDisplay display(dir_.path());
    RealClient client(inst(), display);
    // Another installation's number: the server refuses this account for it.
    client.typeInto("edInstallationsnummer", "2051");
    client.clickButton("Download starten");
    auto failed = client.waitFor(
        "the failure", [](const ProbeSnapshot& s) { return !s.messages.empty(); },
        std::chrono::seconds(300));
    ASSERT_EQ(failed.messages,
              std::vector<std::string>{"Erzeugen der Erstausstattung war NICHT erfolgreich!"})
        << failed.describe();
    client.clickButton("OK");
    auto still = client.waitFor("the dialog after the failure", [](const ProbeSnapshot& s) {
        return s.messages.empty() && s.window("YMO-Client Ersteinrichtung") != nullptr;
    });
    EXPECT_EQ(still.window("YMO-Client Login"), nullptr);
    client.clickButton("Beenden");
    EXPECT_EQ(client.process().wait(std::chrono::seconds(60)), 0);
    EXPECT_TRUE(databases().empty() || !fs::exists(inst() / "Datenbank/YMO_Client.FDB"));
    IniFile ini(inst() / "YmoClient.ini");
    EXPECT_EQ(ini.readString("DORV_YmoClient", "Database", ""), "Datenbank\\YMO_Client.FDB");
}

// Without a display: the number comes from the environment, the installation is
// provisioned and the start ends at the login with its message.
TEST_F(FirstStartTest, UnattendedFirstStartProvisionsAndEndsAtTheLogin) {
    prepare(1051);
    ChildProcess p(
        inst() / "YmoClient", {}, inst(), inst(),
        {"QT_QPA_PLATFORM=offscreen", "YMO_UNATTENDED=1", "YMO_INSTALLATIONSNUMMER=1051"});
    EXPECT_EQ(p.wait(std::chrono::seconds(300)), 0) << p.stderrText();
    const std::string err = p.stderrText();
    EXPECT_NE(err.find("YmoClient: Erstausstattung erfolgreich angelegt."), std::string::npos)
        << err;
    EXPECT_NE(err.find("Anmeldung im unbeaufsichtigten Betrieb nicht möglich"), std::string::npos)
        << err;
    ASSERT_EQ(databases().size(), 1u);
    IniFile ini(inst() / "YmoClient.ini");
    EXPECT_EQ("Datenbank/" + databases()[0].filename().string(),
              ymo::text::fromWindowsPath(ini.readString("DORV_YmoClient", "Database", "")));

    // Without the number nothing is provisioned and the start says why.
    fs::remove_all(inst() / "Datenbank");
    fs::create_directories(inst() / "Datenbank");
    IniFile(inst() / "YmoClient.ini")
        .writeString("DORV_YmoClient", "Database", "Datenbank\\NEU.FDB");
    ChildProcess q(inst() / "YmoClient", {}, inst(), inst(),
                   {"QT_QPA_PLATFORM=offscreen", "YMO_UNATTENDED=1"});
    EXPECT_EQ(q.wait(std::chrono::seconds(120)), 0) << q.stderrText();
    EXPECT_NE(q.stderrText().find("YMO_INSTALLATIONSNUMMER"), std::string::npos) << q.stderrText();
    EXPECT_TRUE(databases().empty());
}

// A provisioned club sends from its main window: "Daten senden" opens the upload
// dialog, "Upload starten" sends to the stand-in server and ends with the
// completion message; the dialog's "Beenden" goes back to the main window.
TEST_F(FirstStartTest, ClubSendsItsDataFromTheUploadDialog) {
    prepare(1051);
    {
        ChildProcess p(
            inst() / "YmoClient", {}, inst(), inst(),
            {"QT_QPA_PLATFORM=offscreen", "YMO_UNATTENDED=1", "YMO_INSTALLATIONSNUMMER=1051"});
        ASSERT_EQ(p.wait(std::chrono::seconds(300)), 0) << p.stderrText();
    }
    // One member's contact changed since the provisioning.
    ASSERT_EQ(databases().size(), 1u);
    {
        db::Connection c(db::ConnectionParams::embedded(databases()[0].string()));
        c.open();
        c.execute(
            "UPDATE KONTAKTE SET KONTAKT = 'neu@example.org', UEBERTRAGEN = 1 WHERE "
            "KONTAKTID = (SELECT MIN(KONTAKTID) FROM KONTAKTE)");
    }
    VirtualDisplay display(dir_.path());
    RealClient client(inst(), display);
    client.login(kUser, kPassword);
    client.waitFor("the club's main window", [](const ProbeSnapshot& s) {
        return s.window("YMO-Verein") != nullptr && s.button("Daten senden") != nullptr;
    });
    client.clickButton("Daten senden");
    client.waitFor("the upload dialog", [](const ProbeSnapshot& s) {
        return s.window("Daten senden") != nullptr && s.button("Upload starten") != nullptr &&
               s.tab("Mitteilung an den Mitgliederverwalter") != nullptr;
    });
    client.clickButton("Upload starten");
    auto done = client.waitFor(
        "the end of the upload", [](const ProbeSnapshot& s) { return !s.messages.empty(); },
        std::chrono::seconds(300));
    ASSERT_EQ(done.messages, std::vector<std::string>{"Transfer abgeschlossen."})
        << done.describe();
    client.screenshot(shots() / "daten-senden.png");
    client.clickButton("OK");
    client.waitFor("the log page after the upload", [](const ProbeSnapshot& s) {
        const auto* t = s.tab("Übertragungsprotokoll");
        return s.messages.empty() && t && t->flag;
    });
    client.clickButton("Beenden");
    client.waitFor("the main window again",
                   [](const ProbeSnapshot& s) { return s.window("Daten senden") == nullptr; });
    client.clickButton("Beenden");
    EXPECT_EQ(client.process().wait(std::chrono::seconds(60)), 0)
        << client.snapshot().describe() << client.process().stderrText();
}

}  // namespace
}  // namespace ymo::test
