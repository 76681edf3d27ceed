// The real YmoClient of a laid-out installation: a user, a demo database (embedded
// and through a Firebird server), the login typed on a real X server, the main
// window of a club installation and the member list with its pass view.

#include <gtest/gtest.h>

#include <filesystem>

#include "client/core/CredentialCipher.h"
#include "platform/db/Connection.h"
#include "platform/ini/IniFile.h"
#include "tests/client/core/newdb/FirebirdServer.h"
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

}  // namespace
}  // namespace ymo::test
