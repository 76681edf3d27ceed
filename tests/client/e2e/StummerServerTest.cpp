// The real YmoClient against a communication server that stops answering (stopped
// with SIGSTOP: its connections stay open, nothing comes back): the transfer dialogs
// end with a German message that names the server and what was being done, within
// their bound, the window answers clicks meanwhile, "Beenden" stops a hanging
// transfer, and once the server runs again the transfer goes through with nothing
// lost or sent twice. And the folder actions on a desktop without a file manager.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "platform/crypto/CredentialCipher.h"
#include "platform/db/Connection.h"
#include "platform/ini/IniFile.h"
#include "tests/standins/commserver/CommServerHarness.h"
#include "tests/support/RealClient.h"
#include "tests/support/TempDir.h"

namespace ymo::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kUser = "kassier";
constexpr const char* kPassword = "Schuetzen-2026";
// The answer bound the installation is given, in seconds: long enough to click
// while a call waits, short enough for a test.
constexpr int kBound = 8;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class StummerServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RealClient::layOutInstallation(inst());
        cipher_ = ymo::createKeyFile(inst() / "YmoClient.key");
        RealClient::createUser(inst(), kUser, kPassword);
    }
    fs::path inst() const { return dir_.path() / "Installation"; }

    // A club installation of the stand-in server, provisioned unattended, with the
    // answer bound in its settings.
    void provisionedClub() {
        const fs::path konten = dir_.path() / "Demo-Konten.txt";
        std::ofstream(konten) << "LizenzID;Benutzer;Passwort;Organisation\n"
                              << "1051;ymo1051;" << server_.password(1051) << ";Demo\n";
        std::string log;
        ASSERT_EQ(RealClient::run(RealClient::buildDir() / "bin/YmoDemoZugang",
                                  {inst().string(), "--port", std::to_string(server_.port()),
                                   "--konten", konten.string(), "--installation", "1051"},
                                  inst(), &log),
                  0)
            << log;
        ChildProcess p(
            inst() / "YmoClient", {}, inst(), inst(),
            {"QT_QPA_PLATFORM=offscreen", "YMO_UNATTENDED=1", "YMO_INSTALLATIONSNUMMER=1051"});
        ASSERT_EQ(p.wait(std::chrono::seconds(300)), 0) << p.stderrText();
        IniFile ini(inst() / "YmoClient.ini");
        ini.writeString("ConnectionParams", "Antworttimeout", std::to_string(kBound));
        ini.writeString("ConnectionParams", "Verbindungstimeout", std::to_string(kBound));
        for (const auto& e : fs::directory_iterator(inst() / "Datenbank"))
            if (e.path().extension() == ".FDB")
                database_ = e.path();
        ASSERT_FALSE(database_.empty());
    }
    // One value of the installation's database, read while the client runs.
    long long zaehle(const std::string& sql) {
        db::Connection c(db::ConnectionParams::embedded(database_.string()));
        c.open();
        return c.scalar(sql).asInt64();
    }
    void stopServer() { ASSERT_EQ(::kill(server_.process().pid(), SIGSTOP), 0); }
    void resumeServer() { ASSERT_EQ(::kill(server_.process().pid(), SIGCONT), 0); }

    // The one message of a transfer's end; its OK clicked.
    std::string endMessage(RealClient& client, Clock::time_point since) {
        auto s = client.waitFor(
            "the transfer's message", [](const ProbeSnapshot& p) { return !p.messages.empty(); },
            std::chrono::seconds(120));
        EXPECT_LT(Clock::now() - since, std::chrono::seconds(kBound + 10)) << s.describe();
        EXPECT_EQ(s.messages.size(), 1u) << s.describe();
        client.clickButton("OK");
        client.waitFor("the message closed",
                       [](const ProbeSnapshot& p) { return p.messages.empty(); });
        return s.messages.front();
    }

    // The packages this installation completed on the server, by kind.
    std::map<int, int> completedPackages() {
        std::map<int, int> kinds;
        const nlohmann::json state = server_.inspect();
        for (const auto& r : state["packages"]["rows"])
            if (r[1] == 1051 && r[4] == 1)
                ++kinds[r[2].get<int>()];
        return kinds;
    }

    TempDir dir_;
    std::optional<ymo::CipherPassword> cipher_;
    CommServerProcess server_;
    fs::path database_;
};

TEST_F(StummerServerTest, TransfersEndWithinTheirBoundAndRunAgainOnceTheServerAnswers) {
    provisionedClub();
    {
        db::Connection c(db::ConnectionParams::embedded(database_.string()));
        c.open();
        c.execute(
            "UPDATE KONTAKTE SET KONTAKT = 'still@example.org', UEBERTRAGEN = 1 WHERE "
            "KONTAKTID = (SELECT MIN(KONTAKTID) FROM KONTAKTE)");
    }
    const std::string server = "Der ComServer 127.0.0.1:" + std::to_string(server_.port());
    VirtualDisplay display(dir_.path());
    RealClient client(inst(), display);
    const WeiterLaufen weiter{server_.process().pid()};
    client.login(kUser, kPassword);
    client.waitFor("the club's main window", [](const ProbeSnapshot& s) {
        return s.window("YMO-Verein") != nullptr && s.button("Daten senden") != nullptr;
    });

    // ---- upload: the server stops before the dialog connects -----------------------
    client.clickButton("Daten senden");
    client.waitFor("the upload dialog", [](const ProbeSnapshot& s) {
        return s.window("Daten senden") != nullptr && s.button("Upload starten") != nullptr;
    });
    stopServer();
    auto start = Clock::now();
    client.clickButton("Upload starten");
    // While the call waits the window answers: the note's page comes back on a click.
    client.waitFor("the upload running on its log page", [](const ProbeSnapshot& s) {
        const auto* log = s.tab("Übertragungsprotokoll");
        const auto* knopf = s.button("Upload starten");
        return log && log->flag && knopf && !knopf->flag;
    });
    client.clickTab("Mitteilung an den Mitgliederverwalter");
    auto answered = client.waitFor("the note's page during the wait", [](const ProbeSnapshot& s) {
        const auto* t = s.tab("Mitteilung an den Mitgliederverwalter");
        return (t && t->flag) || !s.messages.empty();
    });
    EXPECT_TRUE(answered.messages.empty()) << "the wait ended before the click was answered";
    // The status bar says what is waited for (seen on the picture).
    std::this_thread::sleep_for(std::chrono::seconds(2));
    client.screenshot(RealClient::buildDir() / "e2e-screenshots" / "daten-senden-wartet.png");
    std::string text = endMessage(client, start);
    EXPECT_TRUE(contains(text, server + " hat beim Verbindungsaufbau " + std::to_string(kBound) +
                                   " Sekunden lang nicht geantwortet."))
        << text;
    EXPECT_TRUE(contains(text, "Die Daten konnten nicht vollständig gesendet werden.")) << text;
    resumeServer();
    EXPECT_TRUE(completedPackages().empty());
    EXPECT_EQ(zaehle("SELECT COUNT(*) FROM KONTAKTE WHERE UEBERTRAGEN = 1"), 1);
    // The server answers again: the same dialog sends everything, once.
    client.clickButton("Upload starten");
    EXPECT_EQ(endMessage(client, Clock::now()), "Transfer abgeschlossen.");
    client.clickButton("Beenden");
    client.waitFor("the main window again",
                   [](const ProbeSnapshot& s) { return s.window("Daten senden") == nullptr; });
    const std::map<int, int> sent = completedPackages();
    EXPECT_EQ(sent.count(1), 1u);
    for (const auto& [kind, count] : sent)
        EXPECT_EQ(count, 1) << "kind " << kind;
    EXPECT_EQ(zaehle("SELECT COUNT(*) FROM KONTAKTE WHERE UEBERTRAGEN = 1"), 0);

    // ---- download: a bound that runs out, then "Beenden" during the wait ------------
    const long long personen = zaehle("SELECT COUNT(*) FROM PERSONEN");
    client.clickButton("Daten abholen");
    client.waitFor("the download dialog", [](const ProbeSnapshot& s) {
        return s.window("Daten abholen") != nullptr && s.button("Download starten") != nullptr;
    });
    stopServer();
    start = Clock::now();
    client.clickButton("Download starten");
    text = endMessage(client, start);
    EXPECT_TRUE(contains(text, "Fehler beim Abholen der Daten!")) << text;
    EXPECT_TRUE(contains(text, server + " hat beim Verbindungsaufbau " + std::to_string(kBound) +
                                   " Sekunden lang nicht geantwortet."))
        << text;

    start = Clock::now();
    client.clickButton("Download starten");
    client.waitFor("the download waiting", [](const ProbeSnapshot& s) {
        const auto* knopf = s.button("Download starten");
        return knopf && !knopf->flag;
    });
    client.clickButton("Beenden");
    text = endMessage(client, start);
    // Stopped by the click, not by the bound.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(kBound)) << text;
    EXPECT_TRUE(
        contains(text, "Die Verbindung zum ComServer 127.0.0.1:" + std::to_string(server_.port()) +
                           " wurde beim Verbindungsaufbau abgebrochen."))
        << text;
    client.waitFor("the download dialog closed by Beenden",
                   [](const ProbeSnapshot& s) { return s.window("Daten abholen") == nullptr; });

    resumeServer();
    client.clickButton("Daten abholen");
    client.clickButton("Download starten");
    EXPECT_EQ(endMessage(client, Clock::now()), "Transfer abgeschlossen.");
    client.clickButton("Beenden");
    client.waitFor("the main window again",
                   [](const ProbeSnapshot& s) { return s.window("Daten abholen") == nullptr; });
    EXPECT_EQ(zaehle("SELECT COUNT(*) FROM PERSONEN"), personen);
    EXPECT_EQ(zaehle("SELECT COUNT(*) FROM KONTAKTE WHERE UEBERTRAGEN = 1"), 0);
    EXPECT_EQ(completedPackages(), sent);  // nothing sent by the download, nothing twice

    client.clickButton("Beenden");
    EXPECT_EQ(client.process().wait(std::chrono::seconds(60)), 0)
        << client.snapshot().describe() << client.process().stderrText();
}

// "Protokolle öffnen" and "Archiv öffnen" where the desktop has no program that shows
// folders: each says in German where its folder lies, and the folder is there.
TEST(OrdnerAktionen, WithoutAFileManagerTheyTellWhereTheFolderLies) {
    TempDir dir;
    const fs::path inst = dir.path() / "Installation";
    RealClient::layOutInstallation(inst);
    auto cipher = ymo::createKeyFile(inst / "YmoClient.key");
    RealClient::createUser(inst, kUser, kPassword);
    std::string log;
    ASSERT_EQ(RealClient::run(YMO_DEMODB_EXE, {inst.string()}, inst, &log), 0) << log;
    const fs::path leer = dir.path() / "ohne-programme";
    fs::create_directories(leer);
    VirtualDisplay display(dir.path());
    RealClient client(inst, display, {"PATH=" + leer.string()});
    client.login(kUser, kPassword);
    client.waitFor("the club's main window",
                   [](const ProbeSnapshot& s) { return s.window("YMO-Verein") != nullptr; });
    const struct {
        const char* action;
        fs::path folder;
    } cases[] = {{"Protokolle öffnen", inst / "Archiv" / "Import" / "Protokolle"},
                 {"Archiv öffnen", inst / "Archiv"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        client.clickTab("Werkzeuge");
        client.clickButton(c.action);
        auto s = client.waitFor("the message about the folder",
                                [](const ProbeSnapshot& p) { return !p.messages.empty(); });
        ASSERT_EQ(s.messages.size(), 1u) << s.describe();
        EXPECT_EQ(s.messages[0],
                  "Der Ordner kann nicht angezeigt werden, weil kein Programm zum Anzeigen von "
                  "Ordnern eingerichtet ist. \\nEr liegt hier: \\n" +
                      c.folder.string());
        EXPECT_TRUE(fs::is_directory(c.folder));
        client.clickButton("OK");
        client.waitFor("the message closed",
                       [](const ProbeSnapshot& p) { return p.messages.empty(); });
    }
    client.clickButton("Beenden");
    EXPECT_EQ(client.process().wait(std::chrono::seconds(60)), 0);
    EXPECT_FALSE(contains(client.process().stderrText(), "qt.qpa.services"))
        << client.process().stderrText();
}

}  // namespace
}  // namespace ymo::test
