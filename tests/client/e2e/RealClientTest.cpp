// The real YmoClient of a laid-out installation: a user, a demo database (embedded
// and through a Firebird server), the login typed on a real X server, the main
// window of a club installation and the member list with its pass view; and the
// first start of a new installation, provisioned from the stand-in server.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "platform/access/MdbDatabase.h"
#include "platform/crypto/CredentialCipher.h"
#include "platform/db/Connection.h"
#include "platform/db/Statement.h"
#include "platform/ini/IniFile.h"
#include "platform/text/Text.h"
#include "tests/client/core/newdb/FirebirdServer.h"
#include "tests/standins/commserver/CommServerHarness.h"
#include "tests/support/RealClient.h"
#include "tests/support/TempDir.h"
#include "tests/updater/UpdateTestSupport.h"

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
// The month's folder below Archiv, as the client names it today.
std::string monthFolder() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y_%m", &local);
    return buf;
}

int sevenZip(const std::vector<std::string>& args, std::string* out = nullptr) {
    const fs::path here = fs::temp_directory_path();
    ChildProcess z("/usr/bin/7z", args, here, here);
    const int rc = z.wait(std::chrono::seconds(120));
    if (out)
        *out = z.stdoutText();
    return rc;
}

// The files in a zip as 7-Zip lists them with the password.
std::set<std::string> sevenZipEntries(const fs::path& zip, const std::string& password) {
    std::string out;
    EXPECT_EQ(sevenZip({"t", "-p" + password, zip.string()}, &out), 0) << out;
    EXPECT_EQ(sevenZip({"l", "-slt", "-p" + password, zip.string()}, &out), 0) << out;
    std::set<std::string> names;
    bool entries = false;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("----------", 0) == 0)
            entries = true;
        else if (entries && line.rfind("Path = ", 0) == 0)
            names.insert(line.substr(7));
    }
    return names;
}

class FirstStartTest : public RealClientTest {
  protected:
    void prepare(int nr, fs::path folder = {}) {
        if (folder.empty())
            folder = inst();
        const fs::path konten = dir_.path() / "Demo-Konten.txt";
        std::ofstream(konten) << "LizenzID;Benutzer;Passwort;Organisation\n"
                              << nr << ";ymo" << nr << ";" << server_.password(nr) << ";Demo\n";
        std::string log;
        ASSERT_EQ(
            RealClient::run(RealClient::buildDir() / "bin/YmoDemoZugang",
                            {folder.string(), "--port", std::to_string(server_.port()), "--konten",
                             konten.string(), "--installation", std::to_string(nr)},
                            folder, &log),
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

    // Without the number nothing is provisioned, the start says why, and its exit
    // status says that it failed.
    fs::remove_all(inst() / "Datenbank");
    fs::create_directories(inst() / "Datenbank");
    IniFile(inst() / "YmoClient.ini")
        .writeString("DORV_YmoClient", "Database", "Datenbank\\NEU.FDB");
    ChildProcess q(inst() / "YmoClient", {}, inst(), inst(),
                   {"QT_QPA_PLATFORM=offscreen", "YMO_UNATTENDED=1"});
    EXPECT_EQ(q.wait(std::chrono::seconds(120)), 1) << q.stderrText();
    EXPECT_NE(q.stderrText().find("YMO_INSTALLATIONSNUMMER"), std::string::npos) << q.stderrText();
    EXPECT_TRUE(databases().empty());

    // A number the account does not own: the server refuses the provisioning, and the
    // exit status says so too.
    ChildProcess r(
        inst() / "YmoClient", {}, inst(), inst(),
        {"QT_QPA_PLATFORM=offscreen", "YMO_UNATTENDED=1", "YMO_INSTALLATIONSNUMMER=205"});
    EXPECT_EQ(r.wait(std::chrono::seconds(120)), 1) << r.stderrText();
    EXPECT_EQ(r.stderrText().find("Erstausstattung erfolgreich"), std::string::npos)
        << r.stderrText();
}

// The demo federation as a new district installation gets it: the district's run
// bills every registered first member at a fee class, and each club's invoice is a
// direct debit on the club's mandate account at a bank the bank data knows.
TEST_F(FirstStartTest, DemoDistrictRunBillsEveryMember) {
    prepare(205);
    ChildProcess p(
        inst() / "YmoClient", {}, inst(), inst(),
        {"QT_QPA_PLATFORM=offscreen", "YMO_UNATTENDED=1", "YMO_INSTALLATIONSNUMMER=205"});
    ASSERT_EQ(p.wait(std::chrono::seconds(300)), 0) << p.stderrText();
    ASSERT_EQ(databases().size(), 1u);
    const fs::path datei = databases()[0];
    const int jahr = [] {
        std::time_t t = std::time(nullptr);
        std::tm tm{};
        localtime_r(&t, &tm);
        return tm.tm_year + 1900;
    }();
    long long mitglieder = 0;
    {
        db::Connection c(db::ConnectionParams::embedded(datei.string()));
        mitglieder =
            c.scalar(
                 "SELECT COUNT(*) FROM MITGLIEDSCHAFTEN M JOIN VEREINE V ON V.VEREINID = "
                 "M.VEREINID WHERE V.GAUID = 205 AND M.MITGLIEDSTYPID = 0 AND "
                 "M.ERFASSUNGDORV IS NOT NULL AND EXTRACT(YEAR FROM M.EINTRITTVEREIN) <= :J",
                 {{"J", jahr}})
                .asInt64();
    }
    ASSERT_GT(mitglieder, 0);
    {
        VirtualDisplay display(dir_.path());
        RealClient client(inst(), display);
        client.login(kUser, kPassword);
        client.waitFor("the district's main window",
                       [](const ProbeSnapshot& s) { return s.window("YMO-Gau") != nullptr; });
        client.clickTab("Abrechnung");
        client.clickButton("Mitgliederabrechnung Gau");
        auto w = client.waitFor("the district billing with its clubs", [](const ProbeSnapshot& s) {
            const auto* t = s.table("grAuswahl");
            return s.window("Mitgliederabrechnung Gau") != nullptr && t && t->rows == 2 &&
                   s.button("Rechnungen erzeugen") != nullptr;
        });
        EXPECT_TRUE(w.messages.empty()) << w.describe();
        client.clickButton("Rechnungen erzeugen");
        auto fertig = client.waitFor("the run's message",
                                     [](const ProbeSnapshot& s) { return !s.messages.empty(); });
        EXPECT_EQ(fertig.messages.front().rfind("Rechnungen mit PakteNr ", 0), 0u)
            << fertig.describe();
        client.clickButton("OK");
        client.waitFor("the billing window closed", [](const ProbeSnapshot& s) {
            return s.window("Mitgliederabrechnung Gau") == nullptr;
        });
        client.clickButton("Beenden");
        EXPECT_EQ(client.process().wait(std::chrono::seconds(60)), 0)
            << client.snapshot().describe() << client.process().stderrText();
    }
    db::Connection c(db::ConnectionParams::embedded(datei.string()));
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM MITABRECHNUNG WHERE EXTRACT(YEAR FROM "
                       "ABGERECHNETAM) = :J",
                       {{"J", jahr}})
                  .asInt64(),
              mitglieder);
    // Every member in a class position: the demo's classes are the ones billing knows.
    EXPECT_EQ(c.scalar("SELECT CAST(SUM(P.ANZAHL) AS INTEGER) FROM BELEGPOS P WHERE "
                       "P.ARTIKELNR IN ('S', 'Jun', 'J', 'Sch')")
                  .asInt64(),
              mitglieder);
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM BELEGE WHERE ZAHLUNGSART = 0 AND BIC = "
                       "'AARBDE5W100' AND IBAN STARTING WITH 'DE'")
                  .asInt64(),
              2);
}

// The to-do list and the birthday list of a club: "ToDo" opens the list, a new
// entry is typed and saved; "Auswertungen" writes the birthday list as CSV into the
// month's archive folder; both windows close again.
TEST_F(RealClientTest, ToDoEntryAndBirthdayCsvOfTheClub) {
    demoDatabase();
    {
        VirtualDisplay display(dir_.path());
        RealClient client(inst(), display);
        client.login(kUser, kPassword);
        client.waitFor("the club's main window", [](const ProbeSnapshot& s) {
            return s.window("YMO-Verein") != nullptr && s.button("ToDo") != nullptr;
        });
        client.clickButton("ToDo");
        client.waitFor("the empty to-do list", [](const ProbeSnapshot& s) {
            const auto* t = s.table("cxGridToDo");
            return s.hasMdi("ToDo Liste") && t && t->rows == 0;
        });
        client.clickButton("Einfügen");
        client.waitFor("the new entry in edit", [](const ProbeSnapshot& s) {
            const auto* b = s.button("Übernehmen");
            return b && b->flag;
        });
        client.type("Beitrag von Huber klaeren");
        client.clickButton("Übernehmen");
        auto saved = client.waitFor("the saved entry", [](const ProbeSnapshot& s) {
            const auto* t = s.table("cxGridToDo");
            const auto* b = s.button("Bearbeiten");
            return t && t->rows == 1 && b && b->flag;
        });
        EXPECT_TRUE(saved.messages.empty()) << saved.describe();
        client.clickLowestButton("Beenden");
        client.waitFor("the to-do list closed",
                       [](const ProbeSnapshot& s) { return !s.hasMdi("ToDo Liste"); });

        client.clickTab("Listen & Auswertungen");
        client.clickButton("Auswertungen");
        client.waitFor("the evaluations dialog", [](const ProbeSnapshot& s) {
            return s.window("Auswertungen") != nullptr && s.button("csv Export") != nullptr;
        });
        client.clickButton("csv Export");
        client.waitFor("the birthday list's CSV", [&](const ProbeSnapshot&) {
            std::error_code ec;
            for (const auto& e : fs::recursive_directory_iterator(inst() / "Archiv", ec))
                if (e.path().filename() == "GeburtstagsListe.csv")
                    return true;
            return false;
        });
        auto after = client.snapshot();
        EXPECT_TRUE(after.messages.empty()) << after.describe();
        client.clickButton("Beenden");
        client.waitFor("the evaluations dialog closed",
                       [](const ProbeSnapshot& s) { return s.window("Auswertungen") == nullptr; });
        client.clickButton("Beenden");
        EXPECT_EQ(client.process().wait(std::chrono::seconds(60)), 0)
            << client.snapshot().describe() << client.process().stderrText();
    }
    db::Connection c(
        db::ConnectionParams::embedded((inst() / "Datenbank/YMO_Client110001.FDB").string()));
    EXPECT_EQ(c.scalar("SELECT TODOTEXT FROM TODO").asString(), "Beitrag von Huber klaeren");
    EXPECT_EQ(c.scalar("SELECT TODOTYP FROM TODO").asInt64(), 0);
}

// The club road: "Vereine", the own club found by its number, its editor opened with
// Enter, the short name changed and stored, everything closed again; the row is
// stamped for upload.
TEST_F(RealClientTest, ClubListOpensTheEditorAndStoresAStampedChange) {
    demoDatabase();
    {
        VirtualDisplay display(dir_.path());
        RealClient client(inst(), display);
        client.login(kUser, kPassword);
        client.waitFor("the club's main window", [](const ProbeSnapshot& s) {
            return s.window("YMO-Verein") != nullptr && s.button("Vereine") != nullptr;
        });
        client.clickButton("Vereine");
        auto list = client.waitFor("the club list", [](const ProbeSnapshot& s) {
            const auto* t = s.table("TfrOrgListe.Vereine");
            return s.hasMdi("Vereine") && t && t->rows >= 1;
        });
        EXPECT_TRUE(list.messages.empty()) << list.describe();
        client.typeInto("teVerein", "110001");
        client.key("Return");  // filters and goes to the grid
        client.waitFor("the own club alone", [](const ProbeSnapshot& s) {
            const auto* t = s.table("TfrOrgListe.Vereine");
            return t && t->rows == 1;
        });
        client.key("Return");  // opens the editor
        client.waitFor("the club editor", [](const ProbeSnapshot& s) {
            return s.hasMdi("110001 - SG Edelweiß Rosenheim") && s.field("teVEREINNAMEKURZ");
        });
        client.clickLowestButton("Bearbeiten");
        client.typeInto("teVEREINNAMEKURZ", "Edelweiss");
        client.clickLowestButton("Übernehmen");
        client.screenshot(shots() / "vereinseditor.png");
        // The editor's "Beenden" stands in one row with its "Aktualisieren" (the club
        // list behind it has a "Beenden" of its own).
        {
            auto s = client.snapshot();
            const auto* aktualisieren = s.button("Aktualisieren");
            ASSERT_NE(aktualisieren, nullptr) << s.describe();
            const ProbeSnapshot::Place* beenden = nullptr;
            for (const auto& b : s.buttons)
                if (b.text == "Beenden" && std::abs(b.y - aktualisieren->y) < 4)
                    beenden = &b;
            ASSERT_NE(beenden, nullptr) << s.describe();
            client.click(beenden->x, beenden->y);
        }
        client.waitFor("the editor closed", [](const ProbeSnapshot& s) {
            return !s.hasMdi("110001 - SG Edelweiß Rosenheim");
        });
        auto after = client.snapshot();
        EXPECT_TRUE(after.messages.empty()) << after.describe();
        client.clickLowestButton("Beenden");
        client.waitFor("the club list closed",
                       [](const ProbeSnapshot& s) { return !s.hasMdi("Vereine"); });
        client.clickButton("Beenden");
        // When the program counts the change as waiting for upload it asks; "Nein"
        // ends it.
        for (int i = 0; i < 300 && client.process().running(); ++i) {
            auto s = client.snapshot();
            if (!s.messages.empty() &&
                s.messages[0].find("Es gibt noch Daten zum senden") != std::string::npos) {
                client.clickButton("Nein");
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(client.process().wait(std::chrono::seconds(60)), 0)
            << client.snapshot().describe() << client.process().stderrText();
    }
    db::Connection c(
        db::ConnectionParams::embedded((inst() / "Datenbank/YMO_Client110001.FDB").string()));
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM VEREINE WHERE VEREINNR = 110001 AND "
                       "VEREINNAMEKURZ CONTAINING 'Edelweiss' AND UEBERTRAGEN = 1 AND "
                       "GEAENDERTAM IS NOT NULL")
                  .asInt64(),
              1);
}

// The articles of the billing tab: the window opens from the ribbon, the quick
// search narrows the group's articles, "Beenden" closes it; then the price lists.
TEST_F(RealClientTest, ArticlesAndPriceListsOpenFromTheBillingTab) {
    demoDatabase();
    VirtualDisplay display(dir_.path());
    RealClient client(inst(), display);
    client.login(kUser, kPassword);
    client.waitFor("the club's main window", [](const ProbeSnapshot& s) {
        return s.window("YMO-Verein") != nullptr && s.button("Mitglieder") != nullptr;
    });
    client.clickTab("Abrechnung");
    client.clickButton("Artikel");
    auto artikel =
        client.waitFor("the article window with its seed groups", [](const ProbeSnapshot& s) {
            const auto* g = s.table("TfrArtikel.grArtikelgruppen");
            const auto* a = s.table("TfrArtikel.grArtikel");
            return s.hasMdi("Artikel") && g && g->rows >= 2 && a && a->rows >= 1;
        });
    EXPECT_TRUE(artikel.messages.empty()) << artikel.describe();
    client.typeInto("teSchnellsuche", "PASS_V");
    client.key("Return");
    client.waitFor("the quick search for PASS_V", [](const ProbeSnapshot& s) {
        const auto* a = s.table("TfrArtikel.grArtikel");
        return a && a->rows == 1;
    });
    client.screenshot(shots() / "artikel.png");
    client.clickLowestButton("Beenden");
    client.waitFor("the article window closed",
                   [](const ProbeSnapshot& s) { return !s.hasMdi("Artikel"); });

    client.clickTab("Abrechnung");
    client.clickButton("Preislisten");
    auto preise = client.waitFor("the price-list window", [](const ProbeSnapshot& s) {
        return s.hasMdi("Preislisten") &&
               s.table("TfrStammdatenAbrechnungen.grPreislisten") != nullptr;
    });
    EXPECT_TRUE(preise.messages.empty()) << preise.describe();
    client.clickLowestButton("Beenden");
    client.waitFor("the price-list window closed",
                   [](const ProbeSnapshot& s) { return !s.hasMdi("Preislisten"); });
    client.clickButton("Beenden");
    EXPECT_EQ(client.process().wait(std::chrono::seconds(60)), 0);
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

    // The archive of what was sent: one zip per package in the month's folder, which
    // 7-Zip opens with the server account's password, holding the package's tables.
    const fs::path month = inst() / "Archiv/Export" / monthFolder();
    const std::string password = server_.password(1051);
    const nlohmann::json seen = server_.inspect();  // named: the loops walk rows inside it
    std::set<std::string> packages;
    for (const auto& r : seen["packages"]["rows"])
        if (r[1].get<int>() == 1051)
            packages.insert(std::to_string(r[0].get<int>()) + ".zip");
    ASSERT_FALSE(packages.empty()) << seen.dump();
    std::set<std::string> zips;
    size_t kontakte = 0;
    for (const auto& e : fs::directory_iterator(month))
        if (e.is_regular_file())
            zips.insert(e.path().filename().string());
    EXPECT_EQ(zips, packages);
    for (const auto& zip : zips) {
        const int pid = std::stoi(zip);
        std::set<std::string> tables;
        for (const auto& r : seen["tables"]["rows"])
            if (r[0].get<int>() == pid)
                tables.insert(r[2].get<std::string>() + ".JSON");
        EXPECT_EQ(sevenZipEntries(month / zip, password), tables) << zip;
        kontakte += tables.count("KONTAKTE.JSON");
        // The wrong password opens nothing.
        EXPECT_NE(sevenZip({"t", "-pfalsch", (month / zip).string()}), 0) << zip;
    }
    EXPECT_GT(kontakte, 0u);
    EXPECT_FALSE(IniFile(inst() / "YmoClient.ini").value("ConnectionParams", "ArchivPasswort"));
}

}  // namespace
}  // namespace ymo::test

// ---- member editor and the import from the older program -------------------------------------

namespace ymo::test {
namespace {

std::string installationDatabase(const fs::path& inst) {
    return (inst / "Datenbank/YMO_Client110001.FDB").string();
}

// "Abrechnung" → "DORVMitglAbrechnung durchf." on the federation's main window: the
// districts listed, "Übernehmen", the run's message, the window closed again.
void dorvMitgliederAbrechnen(RealClient& client, const fs::path& screenshot = {}) {
    client.clickTab("Abrechnung");
    client.clickButton("DORVMitglAbrechnung durchf.");
    auto w =
        client.waitFor("the federation billing with its districts", [](const ProbeSnapshot& s) {
            const auto* t = s.table("grAuswahl");
            return s.window("DORV Mitgliederabrechnung") != nullptr && t && t->rows > 0 &&
                   s.button("Übernehmen") != nullptr;
        });
    EXPECT_TRUE(w.messages.empty()) << w.describe();
    if (!screenshot.empty())
        client.screenshot(screenshot);
    client.clickButton("Übernehmen");
    auto fertig = client.waitFor("the run's message",
                                 [](const ProbeSnapshot& s) { return !s.messages.empty(); });
    ASSERT_EQ(fertig.messages.size(), 1u) << fertig.describe();
    EXPECT_EQ(fertig.messages.front().rfind("Rechnungen mit PakteNr ", 0), 0u) << fertig.describe();
    client.clickButton("OK");
    client.waitFor("the billing window closed", [](const ProbeSnapshot& s) {
        return s.window("DORV Mitgliederabrechnung") == nullptr &&
               s.button("DORVMitglAbrechnung durchf.") != nullptr;
    });
}

// From the club's main window of the demo database: the member list, the search for
// "Mue" and Anna Müller's editor.
void annaMuellerBearbeiten(RealClient& client) {
    client.clickButton("Mitglieder");
    client.waitFor("the member list", [](const ProbeSnapshot& s) {
        const auto* t = s.table("cxGridPersonen");
        return t && t->rows == 4;
    });
    client.typeInto("teNamen", "Mue");
    client.key("Return");
    client.waitFor("the search for Müller", [](const ProbeSnapshot& s) {
        const auto* t = s.table("cxGridPersonen");
        return t && t->rows == 1;
    });
    client.clickButton("Mitglied bearbeiten");
    client.waitFor("the member editor",
                   [](const ProbeSnapshot& s) { return s.hasMdi("Anna Müller - 110001"); });
}

void datenAbholen(RealClient& client) {
    uebertragen(client, "Daten abholen", "Download starten");
}

// "Beenden" of the ribbon; a question about changes not yet sent is answered
// "Nein" (nothing is sent from these tests). The program must end cleanly.
void beendenOhneSenden(RealClient& client) {
    client.clickButton("Beenden");
    const auto bis = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (client.process().running() && std::chrono::steady_clock::now() < bis) {
        const ProbeSnapshot s = client.snapshot();
        if (!s.messages.empty()) {
            ASSERT_EQ(s.messages.size(), 1u) << s.describe();
            EXPECT_NE(s.messages[0].find("Es gibt noch Daten zum senden."), std::string::npos)
                << s.describe();
            client.clickButton("Nein");
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(client.process().wait(std::chrono::seconds(60)), 0)
        << client.snapshot().describe() << client.process().stderrText();
}

// The member editor as a new user walks it: Anna Müller opened from the member
// list, a contact and a bank row added (the BIC comes from the installation's
// converter when the IBAN field is left), both posted, the editor closed.
TEST_F(RealClientTest, MemberEditorAddsAContactAndABankRow) {
    demoDatabase();
    // The converter's bank data, as an installation is given them.
    const std::string bankdaten = "/bin/bash '" + std::string(std::getenv("YMO_SOURCE_DIR")) +
                                  "/scripts/make-bank-data' '" + (inst() / "SEPA").string() +
                                  "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(bankdaten.c_str()), 0);
    {
        VirtualDisplay display(dir_.path());
        RealClient client(inst(), display);
        client.login(kUser, kPassword);
        client.waitFor("the club's main window", [](const ProbeSnapshot& s) {
            return s.window("YMO-Verein") != nullptr && s.button("Mitglieder") != nullptr;
        });
        annaMuellerBearbeiten(client);
        // The list stays open behind the editor.
        // A page counts as shown once its own fields are on the screen: the buttons
        // of the page before must not be clicked.
        auto seite = [&client](const char* reiter, const char* feld) {
            client.clickTab(reiter);
            client.waitFor(std::string("the page ") + reiter,
                           [feld](const ProbeSnapshot& s) { return s.field(feld) != nullptr; });
        };
        seite("Kontaktdaten", "teKontakt");
        client.clickButton("Einfügen");
        client.typeInto("teKontakt", "089 123456");
        client.clickButton("Übernehmen");
        seite("Abrechnungsdaten", "teIBAN");
        client.clickButton("Einfügen");
        client.typeInto("teIBAN", "DE89370400440532013000");
        client.typeInto("teKONTOINHABER", "Anna Mueller");  // leaves the IBAN field
        client.clickButton("Übernehmen");  // the bank rows' (the positions' lies below)
        auto gebucht = client.waitFor("both rows posted", [](const ProbeSnapshot& s) {
            const auto* t = s.table("TfrMitgliedBearbeiten.grBankdaten");
            return !s.messages.empty() || (t && t->rows == 1);
        });
        EXPECT_TRUE(gebucht.messages.empty()) << gebucht.describe();
        client.screenshot(shots() / "mitglied-bankdaten.png");
        // Ctrl+W closes the window inside the main window.
        client.focusWindow("YMO-Verein - Anna Müller - 110001");
        client.key("ctrl+w");
        auto zu = client.waitFor("the editor closed", [](const ProbeSnapshot& s) {
            return !s.messages.empty() || !s.hasMdi("Anna Müller - 110001");
        });
        EXPECT_TRUE(zu.messages.empty()) << zu.describe();
        // The list's own "Beenden" closes the list, the ribbon's the program.
        client.clickLowestButton("Beenden");
        client.waitFor("the member list closed",
                       [](const ProbeSnapshot& s) { return !s.hasMdi("Mitglieder"); });
        beendenOhneSenden(client);
    }
    db::Connection c(db::ConnectionParams::embedded(installationDatabase(inst())));
    // Both rows stamped: marked for upload, with time and installation.
    auto gestempelt = [](const std::string& t) {
        return " AND " + t + ".UEBERTRAGEN = 1 AND " + t + ".GEAENDERTAM IS NOT NULL AND " + t +
               ".GEAENDERTVON = '110001 SG Edelweiß Rosenheim'";
    };
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM KONTAKTE K JOIN PERSONEN P ON P.PERSONID = "
                       "K.PERSONID WHERE P.NAMEN = 'Müller' AND P.VORNAME = 'Anna' AND "
                       "K.KONTAKTTYP = 1 AND K.KONTAKT = '089 123456'" +
                       gestempelt("K"))
                  .asInt64(),
              1);
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM BANKDATEN B JOIN MITGLIEDSCHAFTEN M ON "
                       "M.MITGLIEDSCHAFTID = B.MITGLIEDSCHAFTID JOIN PERSONEN P ON P.PERSONID = "
                       "M.PERSONID WHERE P.NAMEN = 'Müller' AND P.VORNAME = 'Anna' AND B.IBAN = "
                       "'DE89370400440532013000' AND B.BIC = 'COBADEFFXXX' AND B.KONTOINHABER = "
                       "'Anna Mueller'" +
                       gestempelt("B"))
                  .asInt64(),
              1);
}

// The club of the older program's test databases (412017 in district 412) in the
// demo installation, with the master data the import writes into.
class OlderProgramImportTest : public RealClientTest {
  protected:
    void SetUp() override {
        RealClientTest::SetUp();
        demoDatabase();
        const fs::path quelle =
            fs::path(std::getenv("YMO_SOURCE_DIR")) / "tests/data/dorvwin/Daten/dorvvd.mdb";
        fs::create_directories(altDatei().parent_path());
        fs::copy_file(quelle, altDatei());
        db::Connection c(db::ConnectionParams::embedded(installationDatabase(inst())));
        c.execute(
            "INSERT INTO GAUE (GAUID, BEZIRKID, GAUNR, GAUNAME, GRUENDUNGSJAHR, AUFNAHMEJAHR, "
            "UEBERTRAGEN) VALUES (12, 2, 412, 'Gau Musterland-Süd', 1900, 1950, 0)");
        for (auto [id, nr] : {std::pair{17, 412017}, {23, 412023}, {31, 412031}})
            c.execute(
                "INSERT INTO VEREINE (VEREINID, GAUID, VEREINNR, VEREINNAME, GRUENDUNGSJAHR, "
                "AUFNAHMEJAHR, AUFNAHMEDORV, UEBERTRAGEN) VALUES (:ID, 12, :NR, :NAME, 1900, "
                "1950, '1950-01-01', 0)",
                {{"ID", id}, {"NR", nr}, {"NAME", "Verein " + std::to_string(nr)}});
        c.execute(
            "INSERT INTO MABRECHNUNGSGRP (MABRECHNUNGSGRPID, MITGLIEDSTYPID, BEZEICHNUNG, "
            "UEBERTRAGEN) VALUES (1, 0, 'Standard', 0)");
        c.execute("SET GENERATOR GEN_MABRECHNUNGSGRP_ID TO 1");
        for (int t = -2; t <= 20; ++t)
            c.execute(
                "INSERT INTO ZUSATZFELDTYPEN (ZUSATZFELDTYPID, ZUSATZFELDNAME, UEBERTRAGEN) "
                "VALUES (:T, :N, 0)",
                {{"T", t}, {"N", "Feld " + std::to_string(t)}});
    }
    fs::path altDatei() const { return dir_.path() / "Altes Programm/Daten/dorvvd.mdb"; }

    // "Import starten" of the open import window, the request to start the older
    // program (it does not run here), the file chosen in the file dialog.
    void starteMitDatei(RealClient& client) {
        client.clickButton("Import starten");
        client.waitFor("the request to start the older program", [](const ProbeSnapshot& s) {
            return !s.messages.empty() &&
                   s.messages[0].rfind("Bitte starten sie jetzt ihre DORV-Win Version", 0) == 0;
        });
        client.clickButton("OK");
        client.typeInto("fileNameEdit", altDatei().string());
        client.key("Return");
    }
    std::unique_ptr<RealClient> anmelden(VirtualDisplay& display) {
        auto client = std::make_unique<RealClient>(inst(), display);
        client->login(kUser, kPassword);
        client->waitFor("the club's main window", [](const ProbeSnapshot& s) {
            return s.window("YMO-Verein") != nullptr && s.button("Mitglieder") != nullptr;
        });
        client->clickTab("Import / Export");
        return client;
    }
    std::int64_t zahl(const std::string& sql) {
        db::Connection c(db::ConnectionParams::embedded(installationDatabase(inst())));
        return c.scalar(sql).asInt64();
    }
};

// "Vereinsimport aus DORV-Win DB": the whole club taken over, the closing message,
// the service dialog's shortcut page, the log file beside the program.
TEST_F(OlderProgramImportTest, OneClubImportFromTheMainWindow) {
    {
        VirtualDisplay display(dir_.path());
        auto client = anmelden(display);
        client->clickButton("Vereinsimport aus DORV-Win DB");
        client->waitFor("the one-club import window", [](const ProbeSnapshot& s) {
            return s.window("frImportDORVWin") != nullptr && s.button("Import starten");
        });
        starteMitDatei(*client);
        auto fertig = client->waitFor(
            "the end of the import", [](const ProbeSnapshot& s) { return !s.messages.empty(); },
            std::chrono::seconds(600));
        // The file holds a member without a birth date: the run does not end as a success.
        ASSERT_EQ(fertig.messages.size(), 1u) << fertig.describe();
        EXPECT_EQ(
            fertig.messages[0].rfind("Kompletter Importvorgang mit Fehlern abgeschlossen.", 0), 0u)
            << fertig.describe();
        client->clickButton("OK");
        client->waitFor("the shortcut page", [](const ProbeSnapshot& s) {
            return s.window("YMO-Client Service") != nullptr && s.button("Verknüpfung erstellen");
        });
        client->clickButton("Beenden");
        client->waitFor("the import window closed", [](const ProbeSnapshot& s) {
            return s.window("frImportDORVWin") == nullptr &&
                   s.window("YMO-Client Service") == nullptr;
        });
        beendenOhneSenden(*client);
    }
    EXPECT_GT(zahl("SELECT COUNT(*) FROM MITGLIEDSCHAFTEN WHERE VEREINID = 17"), 20);
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM PASSDATEN WHERE PASSNUMMER = '41201025'"), 1);
    const std::string log = ymo::text::readFileBytes(inst() / "YmoClient.log");
    EXPECT_NE(log.find("Import Mitglieder abgeschlossen."), std::string::npos) << log;
    EXPECT_NE(log.find("Import Passdaten abgeschlossen."), std::string::npos) << log;
}

// "Import aus DORV-Win DB" into a club whose member 41201025 is already here: the
// run ends on the log page, "Beenden" closes it; the member's bank data came over.
TEST_F(OlderProgramImportTest, SelectiveImportFromTheMainWindow) {
    {
        db::Connection c(db::ConnectionParams::embedded(installationDatabase(inst())));
        const auto person =
            c.scalar(
                 "INSERT INTO PERSONEN (NAMEN, VORNAME, GESCHLECHT, GEBURTSDATUM, ERSTVEREINID, "
                 "UEBERTRAGEN) VALUES ('Vorab', 'Vera', 0, '1980-01-01', 17, 0) RETURNING PERSONID")
                .asInt64();
        c.execute(
            "INSERT INTO MITGLIEDSCHAFTEN (VEREINID, PERSONID, MITGLIEDSTYPID, EINTRITTVEREIN, "
            "INTERESSEN, UEBERTRAGEN) VALUES (17, :P, 0, '2000-01-01', 0, 0)",
            {{"P", person}});
        c.execute(
            "INSERT INTO PASSDATEN (PERSONID, ERSTVEREINID, NAMEN, VORNAME, GEBURTSDATUM, "
            "PASSNUMMER, PASSSTATUS, UEBERTRAGEN) VALUES (:P, 17, 'Vorab', 'Vera', '1980-01-01', "
            "'41201025', 1, 0)",
            {{"P", person}});
    }
    {
        VirtualDisplay display(dir_.path());
        auto client = anmelden(display);
        client->clickButton("Import aus DORV-Win DB");
        client->waitFor("the import window", [](const ProbeSnapshot& s) {
            return s.window("frImportDORVWin") != nullptr && s.button("Import starten");
        });
        starteMitDatei(*client);
        // The run holds the window until its end; "Beenden" is taken after it.
        client->clickButton("Beenden");
        auto zu = client->waitFor(
            "the import window closed after the run",
            [](const ProbeSnapshot& s) {
                return !s.messages.empty() || s.window("frImportDORVWin") == nullptr;
            },
            std::chrono::seconds(600));
        EXPECT_TRUE(zu.messages.empty()) << zu.describe();
        beendenOhneSenden(*client);
    }
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM BANKDATEN B JOIN MITGLIEDSCHAFTEN M ON "
                   "M.MITGLIEDSCHAFTID = B.MITGLIEDSCHAFTID JOIN PERSONEN P ON P.PERSONID = "
                   "M.PERSONID WHERE P.NAMEN = 'Vorab' AND B.MANDATNR = 'SGM-41201025' AND "
                   "B.UEBERTRAGEN = 1"),
              1);
}

// The one-club import into the club of the file (412017 as this installation's own
// club, with a member type for the other branches): every member of the file is
// taken over, matched to a person of the club, or named in the log and counted in
// the closing message; Klaus Brenneisen of another branch, who matches two persons,
// comes in as a new person with his extra field.
TEST_F(OlderProgramImportTest, OneClubImportAccountsForEveryMemberOfTheFile) {
    {
        db::Connection c(db::ConnectionParams::embedded(installationDatabase(inst())));
        const std::string lizenz = c.scalar("SELECT FIRST 1 LIZENZ FROM EINSTELLUNGEN").asString();
        c.execute("UPDATE EINSTELLUNGEN SET LIZENZ = :L",
                  {{"L", lizenz.substr(0, lizenz.find(';')) + ";17;12;2"}});
        if (c.scalar("SELECT COUNT(*) FROM MITGLIEDSTYPEN WHERE MITGLIEDSTYPID > 0").asInt64() == 0)
            c.execute(
                "INSERT INTO MITGLIEDSTYPEN (MITGLIEDSTYPID, MITGLIEDSTYP, UEBERTRAGEN) VALUES "
                "(3, 'Spartenmitglied', 0)");
    }
    std::string meldung;
    {
        VirtualDisplay display(dir_.path());
        auto client = anmelden(display);
        client->clickButton("Vereinsimport aus DORV-Win DB");
        client->waitFor("the one-club import window", [](const ProbeSnapshot& s) {
            return s.window("frImportDORVWin") != nullptr && s.button("Import starten");
        });
        starteMitDatei(*client);
        auto fertig = client->waitFor(
            "the end of the import", [](const ProbeSnapshot& s) { return !s.messages.empty(); },
            std::chrono::seconds(600));
        ASSERT_EQ(fertig.messages.size(), 1u) << fertig.describe();
        meldung = fertig.messages[0];
        client->screenshot(shots() / "vereinsimport-abschluss.png");
        client->clickButton("OK");
        client->waitFor("the shortcut page", [](const ProbeSnapshot& s) {
            return s.window("YMO-Client Service") != nullptr && s.button("Verknüpfung erstellen");
        });
        client->clickButton("Beenden");
        client->waitFor("the import window closed", [](const ProbeSnapshot& s) {
            return s.window("frImportDORVWin") == nullptr &&
                   s.window("YMO-Client Service") == nullptr;
        });
        beendenOhneSenden(*client);
    }
    const std::string log = ymo::text::readFileBytes(inst() / "YmoClient.log");
    // The closing message counts what the log names.
    EXPECT_EQ(meldung.rfind("Kompletter Importvorgang mit Fehlern abgeschlossen.", 0), 0u)
        << meldung;
    EXPECT_NE(meldung.find("Nicht übernommen: 1 Mitglied, "), std::string::npos) << meldung;
    EXPECT_NE(log.find("\r\nMitglied: 41201008 Das Geburtsdatum fehlt.\r\n"), std::string::npos)
        << log;
    db::Connection c(db::ConnectionParams::embedded(installationDatabase(inst())));
    auto datei = access::MdbDatabase::open(altDatei().string());
    int genannt = 0;
    for (const auto& r : datei->readTable("tblMitglieder")) {
        const db::Value nr = r.valueOr("Passnummer");
        const std::string pass =
            nr.isNull() ? std::string()
                        : std::to_string(nr.isDouble() ? static_cast<std::int64_t>(nr.asDouble())
                                                       : nr.asInt64());
        const std::string name = r.textOr("MName") + ", " + r.textOr("Vorname");
        const bool da = c.scalar("SELECT COUNT(*) FROM PERSONEN WHERE NAMEN = :N AND VORNAME = :V",
                                 {{"N", r["MName"]}, {"V", r["Vorname"]}})
                            .asInt64() > 0;
        // A member step's failure names the member by his pass number.
        const bool imLog = log.find("\r\nMitglied: " + pass + " ") != std::string::npos;
        EXPECT_TRUE(da != imLog) << name << (da ? " is here and named" : " is missing");
        genannt += imLog ? 1 : 0;
    }
    EXPECT_EQ(genannt, 1);
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM PERSONEN WHERE NAMEN = 'Brenneisen' AND VORNAME = "
                       "'Klaus'")
                  .asInt64(),
              3);
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM ZUSATZFELDER Z JOIN MITGLIEDSCHAFTEN M ON "
                       "M.MITGLIEDSCHAFTID = Z.MITGLIEDSCHAFTID JOIN PERSONEN P ON P.PERSONID = "
                       "M.PERSONID WHERE P.NAMEN = 'Brenneisen' AND M.MITGLIEDSTYPID > 0 AND "
                       "M.VEREINID = 17 AND Z.ZUSATZFELDTYPID = 1 AND Z.ZUSATZFELD = 'Abteilung "
                       "Tennis'")
                  .asInt64(),
              1);
    // Hartmut Sonnleitner of another branch is the one person of the club he matches.
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM PERSONEN WHERE NAMEN = 'Sonnleitner'").asInt64(), 1);
}

// The treasurer's documents: "Abrechnung" opens the club billing run, "Rechnung" the
// invoices; a new invoice gets its addressee typed into the head and postage from
// the toolbar; everything closes again and the rows are in the database.
TEST_F(RealClientTest, BillingRunAndANewInvoiceWithPostage) {
    demoDatabase();
    {
        VirtualDisplay display(dir_.path());
        RealClient client(inst(), display);
        client.login(kUser, kPassword);
        client.waitFor("the club's main window", [](const ProbeSnapshot& s) {
            return s.window("YMO-Verein") != nullptr && s.button("Mitglieder") != nullptr;
        });
        client.clickTab("Abrechnung");
        client.clickButton("Abrechnung");
        auto lauf = client.waitFor("the billing run window", [](const ProbeSnapshot& s) {
            return s.hasMdi("Abrechnung") && s.button("Einfügen") != nullptr;
        });
        EXPECT_TRUE(lauf.messages.empty()) << lauf.describe();
        client.clickLowestButton("Beenden");
        client.waitFor("the billing run window closed",
                       [](const ProbeSnapshot& s) { return !s.hasMdi("Abrechnung"); });

        client.clickTab("Abrechnung");
        client.clickButton("Rechnung");
        client.waitFor("the invoice window", [](const ProbeSnapshot& s) {
            return s.hasMdi("Rechnung") && s.table("grBelege") != nullptr;
        });
        client.clickButton("Neu");
        client.waitFor("the new invoice's head",
                       [](const ProbeSnapshot& s) { return s.field("teNAMEN") != nullptr; });
        client.typeInto("teNAMEN", "Kassenprobe");
        client.key("Return");
        client.typeInto("teORT", "Rosenheim");
        client.key("Return");
        client.clickButton("Porto1");
        client.clickTab("Beleg-Positionen");
        auto pos = client.waitFor("the postage position", [](const ProbeSnapshot& s) {
            const auto* t = s.table("grPositionen");
            return t && t->rows == 1;
        });
        EXPECT_TRUE(pos.messages.empty()) << pos.describe();
        client.screenshot(shots() / "rechnung.png");
        client.clickLowestButton("Beenden");
        client.waitFor("the invoice window closed",
                       [](const ProbeSnapshot& s) { return !s.hasMdi("Rechnung"); });
        client.clickButton("Beenden");
        EXPECT_EQ(client.process().wait(std::chrono::seconds(60)), 0)
            << client.snapshot().describe() << client.process().stderrText();
    }
    db::Connection c(
        db::ConnectionParams::embedded((inst() / "Datenbank/YMO_Client110001.FDB").string()));
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM BELEGE B JOIN BELEGGRP G ON G.BELEGID = B.BELEGID "
                       "JOIN BELEGPOS P ON P.BELEGGRPID = G.BELEGGRPID WHERE B.BELEGTYP = 1 AND "
                       "B.NAMEN = 'Kassenprobe' AND B.ORT = 'Rosenheim' AND P.ARTIKELID = -4")
                  .asInt64(),
              1);
}

// The invoice window's tool bars: a postage position of a new invoice is deleted
// with the position bar's "-", after the question is answered with "Ja"; the grid
// then says it is empty.
TEST_F(RealClientTest, InvoicePositionDeletedFromItsToolBar) {
    demoDatabase();
    {
        VirtualDisplay display(dir_.path());
        RealClient client(inst(), display);
        client.login(kUser, kPassword);
        client.waitFor("the club's main window", [](const ProbeSnapshot& s) {
            return s.window("YMO-Verein") != nullptr && s.button("Mitglieder") != nullptr;
        });
        client.clickTab("Abrechnung");
        client.clickButton("Rechnung");
        client.waitFor("the invoice window", [](const ProbeSnapshot& s) {
            return s.hasMdi("Rechnung") && s.table("grBelege") != nullptr;
        });
        client.clickButton("Neu");
        client.waitFor("the new invoice's head",
                       [](const ProbeSnapshot& s) { return s.field("teNAMEN") != nullptr; });
        client.typeInto("teNAMEN", "Leistenprobe");
        client.key("Return");
        client.clickButton("Porto2");
        client.clickTab("Beleg-Positionen");
        client.waitFor("the postage position", [](const ProbeSnapshot& s) {
            const auto* t = s.table("grPositionen");
            return t && t->rows == 1;
        });
        client.clickLowestButton("-");
        auto frage = client.waitFor("the question before deleting", [](const ProbeSnapshot& s) {
            return !s.messages.empty() && s.button("Ja") != nullptr;
        });
        EXPECT_EQ(frage.messages.front(), "Wollen Sie wirklich löschen?") << frage.describe();
        client.clickButton("Ja");
        auto leer = client.waitFor("the position gone", [](const ProbeSnapshot& s) {
            const auto* t = s.table("grPositionen");
            return s.messages.empty() && t && t->rows == 0;
        });
        EXPECT_TRUE(leer.messages.empty()) << leer.describe();
        client.screenshot(shots() / "rechnung-leiste.png");
        client.clickLowestButton("Beenden");
        client.waitFor("the invoice window closed",
                       [](const ProbeSnapshot& s) { return !s.hasMdi("Rechnung"); });
        client.clickButton("Beenden");
        EXPECT_EQ(client.process().wait(std::chrono::seconds(60)), 0)
            << client.snapshot().describe() << client.process().stderrText();
    }
    db::Connection c(
        db::ConnectionParams::embedded((inst() / "Datenbank/YMO_Client110001.FDB").string()));
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM BELEGE B JOIN BELEGGRP G ON G.BELEGID = B.BELEGID "
                       "WHERE B.NAMEN = 'Leistenprobe' AND G.GRUPPE = 'Porto' AND NOT EXISTS "
                       "(SELECT 1 FROM BELEGPOS P WHERE P.BELEGGRPID = G.BELEGGRPID)")
                  .asInt64(),
              1);
}

// "E-Mail -> Aktueller Beleg" in the invoice window prints as "Drucken" does (no mail
// is sent): the new invoice is closed with its number, its PDF lies in the archive
// and holds the addressee's name as searchable text, and the preview shows it.
TEST_F(RealClientTest, InvoicePrintedThroughTheEMailMenuIntoTheArchive) {
    demoDatabase();
    {
        VirtualDisplay display(dir_.path());
        RealClient client(inst(), display);
        client.login(kUser, kPassword);
        client.waitFor("the club's main window", [](const ProbeSnapshot& s) {
            return s.window("YMO-Verein") != nullptr && s.button("Mitglieder") != nullptr;
        });
        client.clickTab("Abrechnung");
        client.clickButton("Rechnung");
        client.waitFor("the invoice window", [](const ProbeSnapshot& s) {
            return s.hasMdi("Rechnung") && s.table("grBelege") != nullptr &&
                   s.button("E-Mail") != nullptr;
        });
        client.clickButton("Neu");
        client.waitFor("the new invoice's head",
                       [](const ProbeSnapshot& s) { return s.field("teNAMEN") != nullptr; });
        client.typeInto("teNAMEN", "Pfisterer");
        client.key("Return");
        client.typeInto("teORT", "Rosenheim");
        client.key("Return");
        client.clickButton("Porto1");
        client.clickButton("E-Mail");
        client.key("Down");
        client.key("Return");
        auto vorschau = client.waitFor("the printed invoice's preview", [](const ProbeSnapshot& s) {
            return s.window("Vorschau rfBeleg") != nullptr && s.button("Schließen") != nullptr;
        });
        EXPECT_TRUE(vorschau.messages.empty()) << vorschau.describe();
        client.screenshot(shots() / "rechnung-email.png");
        client.clickButton("Schließen");
        client.waitFor("the preview closed", [](const ProbeSnapshot& s) {
            return s.window("Vorschau rfBeleg") == nullptr && s.hasMdi("Rechnung");
        });
        client.clickLowestButton("Beenden");
        client.waitFor("the invoice window closed",
                       [](const ProbeSnapshot& s) { return !s.hasMdi("Rechnung"); });
        client.clickButton("Beenden");
        EXPECT_EQ(client.process().wait(std::chrono::seconds(60)), 0)
            << client.snapshot().describe() << client.process().stderrText();
    }
    db::Connection c(
        db::ConnectionParams::embedded((inst() / "Datenbank/YMO_Client110001.FDB").string()));
    const db::Value nr = c.scalar(
        "SELECT BELEGNR FROM BELEGE WHERE BELEGTYP = 1 AND NAMEN = 'Pfisterer' AND "
        "BELEGSTATUS = 2");
    ASSERT_FALSE(nr.isNull());
    fs::path pdf;
    for (const auto& e : fs::recursive_directory_iterator(inst() / "Archiv/Rechnungen"))
        if (e.path().filename() == "Rechnung_110001_" + std::to_string(nr.asInt64()) + ".pdf")
            pdf = e.path();
    ASSERT_FALSE(pdf.empty());
    ChildProcess text("/usr/bin/pdftotext", {pdf.string(), "-"}, dir_.path(), dir_.path());
    ASSERT_EQ(text.wait(std::chrono::seconds(120)), 0) << text.stderrText();
    EXPECT_NE(text.stdoutText().find("Pfisterer"), std::string::npos) << text.stdoutText();
}

// "Hauptmeldung Verein": the year question offers this year, last year is typed in,
// the preview of the club's annual report is saved as a PDF from its toolbar and
// closed; the PDF names the report's last day of that year and the club. Then the
// upload dialog's "Abrechnungsvorschau" shows the billing preview.
TEST_F(RealClientTest, AnnualReportOfLastYearAndTheBillingPreview) {
    demoDatabase();
    const fs::path pdf = dir_.path() / "Hauptmeldung.pdf";
    std::time_t jetzt = std::time(nullptr);
    std::tm tm{};
    localtime_r(&jetzt, &tm);
    const std::string vorjahr = std::to_string(tm.tm_year + 1900 - 1);
    {
        VirtualDisplay display(dir_.path());
        RealClient client(inst(), display);
        client.login(kUser, kPassword);
        client.waitFor("the club's main window", [](const ProbeSnapshot& s) {
            return s.window("YMO-Verein") != nullptr && s.button("Mitglieder") != nullptr;
        });
        client.clickTab("Abrechnung");
        client.clickButton("Hauptmeldung Verein");
        auto frage = client.waitFor("the year question", [](const ProbeSnapshot& s) {
            return s.window("Hauptmeldung Verein") != nullptr &&
                   s.field("qt_spinbox_lineedit") != nullptr && s.button("Vorschau") != nullptr;
        });
        const auto* jahr = frage.field("qt_spinbox_lineedit");
        client.click(jahr->x, jahr->y);
        client.key("ctrl+a");
        client.type(vorjahr);
        client.clickButton("Vorschau");
        auto vorschau = client.waitFor("the report's preview", [](const ProbeSnapshot& s) {
            return s.window("Vorschau rfAbrechnungGauVerein") != nullptr &&
                   s.button("Als PDF speichern") != nullptr;
        });
        EXPECT_TRUE(vorschau.messages.empty()) << vorschau.describe();
        client.screenshot(shots() / "hauptmeldung.png");
        client.clickButton("Als PDF speichern");
        client.typeInto("fileNameEdit", pdf.string());
        client.key("Return");
        client.waitFor("the PDF written", [&](const ProbeSnapshot& s) {
            return fs::exists(pdf) && s.button("Schließen") != nullptr;
        });
        client.clickButton("Schließen");
        client.waitFor("the preview closed", [](const ProbeSnapshot& s) {
            return s.window("Vorschau rfAbrechnungGauVerein") == nullptr &&
                   s.window("Hauptmeldung Verein") == nullptr;
        });

        // The billing preview from the upload dialog.
        client.clickTab("YMO-Verein");
        client.clickButton("Daten senden");
        client.clickButton("Abrechnungsvorschau");
        auto nach = client.waitFor("the billing preview", [](const ProbeSnapshot& s) {
            return s.window("Vorschau rfAbrechnungGauVerein") != nullptr &&
                   s.button("Schließen") != nullptr;
        });
        EXPECT_TRUE(nach.messages.empty()) << nach.describe();
        client.clickButton("Schließen");
        client.waitFor("the upload dialog again", [](const ProbeSnapshot& s) {
            return s.window("Vorschau rfAbrechnungGauVerein") == nullptr &&
                   s.button("Upload starten") != nullptr;
        });
        client.clickButton("Beenden");
        client.waitFor("the main window again", [](const ProbeSnapshot& s) {
            return s.window("Daten senden") == nullptr && s.button("Mitglieder") != nullptr;
        });
        client.clickButton("Beenden");
        EXPECT_EQ(client.process().wait(std::chrono::seconds(60)), 0)
            << client.snapshot().describe() << client.process().stderrText();
    }
    ChildProcess text("/usr/bin/pdftotext", {"-layout", pdf.string(), "-"}, dir_.path(),
                      dir_.path());
    ASSERT_EQ(text.wait(std::chrono::seconds(120)), 0) << text.stderrText();
    const std::string t = text.stdoutText();
    EXPECT_NE(t.find("Hauptmeldung Verein 31.12." + vorjahr), std::string::npos) << t;
    EXPECT_NE(t.find("Verein 110001"), std::string::npos) << t;
}

// The message templates: "Nachrichtenvorlagen" opens the list, a new template gets a
// short-dial code and its text, is stored, and the window closes again.
TEST_F(RealClientTest, MessageTemplateIsStored) {
    demoDatabase();
    {
        VirtualDisplay display(dir_.path());
        RealClient client(inst(), display);
        client.login(kUser, kPassword);
        client.waitFor("the club's main window", [](const ProbeSnapshot& s) {
            return s.window("YMO-Verein") != nullptr && s.button("Mitglieder") != nullptr;
        });
        client.clickButton("Nachrichtenvorlagen");
        auto offen = client.waitFor("the template window", [](const ProbeSnapshot& s) {
            return s.hasMdi("Nachrichtenvorlagen") && s.button("Einfügen") != nullptr &&
                   s.table("grVorlagen") != nullptr;
        });
        EXPECT_TRUE(offen.messages.empty()) << offen.describe();
        client.clickLowestButton("Einfügen");
        client.typeInto("edKURZWAHL", "7");
        client.key("Tab");
        client.type("Bitte beantragen Sie einen neuen Pass.");
        client.clickLowestButton("Übernehmen");
        auto gespeichert = client.waitFor("the stored template", [](const ProbeSnapshot& s) {
            const auto* t = s.table("grVorlagen");
            return t && t->rows == 1;
        });
        EXPECT_TRUE(gespeichert.messages.empty()) << gespeichert.describe();
        client.screenshot(shots() / "nachrichtenvorlagen.png");
        client.clickLowestButton("Beenden");
        client.waitFor("the template window closed",
                       [](const ProbeSnapshot& s) { return !s.hasMdi("Nachrichtenvorlagen"); });
        beendenOhneSenden(client);
    }
    db::Connection c(db::ConnectionParams::embedded(installationDatabase(inst())));
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM NACHRICHTENVORLAGEN WHERE KURZWAHL = 7 AND TEXT = "
                       "'Bitte beantragen Sie einen neuen Pass.'")
                  .asInt64(),
              1);
}

// The district's import pool as a new user walks it: a second club reported a new
// first name of a member; "Importpool" opens the pool window with that process,
// "Datensatz übernehmen" takes it over, the package is gone and the window closes.
TEST_F(RealClientTest, ImportPoolTakesOverACriticalChange) {
    demoDatabase({"--ebene", "Gau"});
    const std::string datenbank = (inst() / "Datenbank/YMO_Client205.FDB").string();
    std::int64_t person = 0;
    {
        db::Connection c(db::ConnectionParams::embedded(datenbank));
        person = c.scalar("SELECT PERSONID FROM PERSONEN WHERE NAMEN = 'Weiß'").asInt64();
        c.execute(
            "INSERT INTO POOLPAKETE (POOLPAKETID, POSTFACHPAKETID, ZEITPUNKT, ABSENDERTYP, "
            "ABSENDERNR, ABSENDERNAME) VALUES (1, 4711, '2026-03-01 10:00:00', 0, 205003, "
            "'SV Tell Murnau')");
        c.execute(
            "INSERT INTO IPPERSONEN (POOLPAKETID, PERSONID, NAMEN, VORNAME, GESCHLECHT, "
            "GEBURTSDATUM, STRASSE, PLZ, ORT, ERSTVEREINID, UEBERTRAGEN) SELECT 1, PERSONID, "
            "NAMEN, 'Jörg', GESCHLECHT, GEBURTSDATUM, STRASSE, PLZ, ORT, ERSTVEREINID, 1 FROM "
            "PERSONEN WHERE PERSONID = :P",
            {{"P", static_cast<long long>(person)}});
    }
    {
        VirtualDisplay display(dir_.path());
        RealClient client(inst(), display);
        client.login(kUser, kPassword);
        client.waitFor("the district's main window", [](const ProbeSnapshot& s) {
            return s.window("YMO-Gau") != nullptr && s.button("Importpool") != nullptr;
        });
        client.clickButton("Importpool");
        auto pool = client.waitFor("the import pool with one process", [](const ProbeSnapshot& s) {
            const auto* t = s.table("grVorgaenge");
            return s.hasMdi("frImportPool") && t && t->rows == 1;
        });
        EXPECT_TRUE(pool.messages.empty()) << pool.describe();
        client.clickTab("Bearbeiten");
        client.waitFor("the detail view", [](const ProbeSnapshot& s) {
            return s.button("Datensatz übernehmen") != nullptr;
        });
        client.screenshot(shots() / "importpool.png");
        client.clickButton("Datensatz übernehmen");
        auto leer = client.waitFor("the pool without packages", [](const ProbeSnapshot& s) {
            const auto* t = s.table("grPakete");
            return !s.messages.empty() || (t && t->rows == 0);
        });
        EXPECT_TRUE(leer.messages.empty()) << leer.describe();
        client.clickLowestButton("Beenden");
        client.waitFor("the import pool closed",
                       [](const ProbeSnapshot& s) { return !s.hasMdi("frImportPool"); });
        beendenOhneSenden(client);
    }
    db::Connection c(db::ConnectionParams::embedded(datenbank));
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM PERSONEN WHERE PERSONID = :P AND VORNAME = 'Jörg' "
                       "AND UEBERTRAGEN = 1",
                       {{"P", static_cast<long long>(person)}})
                  .asInt64(),
              1);
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM PERSONENHISTORY WHERE VORNAMENEU = 'Jörg' AND "
                       "VORNAMEALT = 'Georg'")
                  .asInt64(),
              1);
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM POOLPAKETE").asInt64(), 0);
}

// "neues Mitglied" of the member list opens the new-member wizard; page 1 is checked
// (with the duplicate search on the real database) and leads to page 2; "&Abbrechen"
// with "Ja" closes the wizard without writing anything.
TEST_F(RealClientTest, NewMemberWizardChecksItsFirstPageAndCancels) {
    demoDatabase();
    std::int64_t vorher = 0;
    {
        db::Connection c(db::ConnectionParams::embedded(installationDatabase(inst())));
        vorher = c.scalar("SELECT COUNT(*) FROM PERSONEN").asInt64();
    }
    {
        VirtualDisplay display(dir_.path());
        RealClient client(inst(), display);
        client.login(kUser, kPassword);
        client.waitFor("the club's main window", [](const ProbeSnapshot& s) {
            return s.window("YMO-Verein") != nullptr && s.button("Mitglieder") != nullptr;
        });
        client.clickButton("Mitglieder");
        client.waitFor("the member list", [](const ProbeSnapshot& s) {
            const auto* t = s.table("cxGridPersonen");
            return t && t->rows > 0;
        });
        client.clickButton("neues Mitglied");
        client.waitFor("the wizard", [](const ProbeSnapshot& s) {
            return s.window("Mitglied anlegen mit Dialog") != nullptr &&
                   s.field("teVorname") != nullptr;
        });
        client.typeInto("teNachname", "Wizardprobe");
        // A first name in lower case is marked at its field; the mark holds no page.
        client.typeInto("teVorname", "vroni");
        client.typeInto("teGeburtsdatum", "03.04.1995");
        client.key("Return");  // on to "Geschlecht:"
        client.key("Down");
        client.typeInto("teStrasse", "Probeweg 5");
        client.typeInto("tePLZ", "83022");
        client.typeInto("teOrt", "Rosenheim");
        client.screenshot(shots() / "neumitglied-marke.png");
        client.clickButton("&Weiter");
        auto seite2 = client.waitFor("page 2 of the wizard", [](const ProbeSnapshot& s) {
            return !s.messages.empty() || s.button("Einfügen") != nullptr;
        });
        EXPECT_TRUE(seite2.messages.empty()) << seite2.describe();
        client.screenshot(shots() / "neumitglied-seite2.png");
        client.clickButton("&Abbrechen");
        client.waitFor("the question", [](const ProbeSnapshot& s) { return !s.messages.empty(); });
        client.clickButton("Ja");
        client.waitFor("the wizard closed", [](const ProbeSnapshot& s) {
            return s.window("Mitglied anlegen mit Dialog") == nullptr;
        });
        client.clickLowestButton("Beenden");
        client.waitFor("the member list closed",
                       [](const ProbeSnapshot& s) { return !s.hasMdi("Mitglieder"); });
        beendenOhneSenden(client);
    }
    db::Connection c(db::ConnectionParams::embedded(installationDatabase(inst())));
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM PERSONEN").asInt64(), vorher);
}

// The federation's pass production: a waiting application of the demo federation is
// produced from "Passproduktion"; closing unpackaged asks, "Ja" closes; the pass is
// the person's active pass with the district's first number.
TEST_F(RealClientTest, FederationProducesAWaitingPass) {
    demoDatabase({"--ebene", "DORV"});
    const fs::path datei = inst() / "Datenbank/YMO_Client.FDB";
    {
        db::Connection c(db::ConnectionParams::embedded(datei.string()));
        c.execute(
            "INSERT INTO PASSDATEN (PERSONID, ERSTVEREINID, NAMEN, VORNAME, GEBURTSDATUM, "
            "PASSNUMMER, PASSSTATUS, ANTRAGSTYP, UEBERTRAGEN) SELECT FIRST 1 PERSONID, 2, "
            "'Antragsprobe', VORNAME, GEBURTSDATUM, '205', 0, 1, 0 FROM PERSONEN ORDER BY "
            "PERSONID");
    }
    {
        VirtualDisplay display(dir_.path());
        RealClient client(inst(), display);
        client.login(kUser, kPassword);
        client.waitFor("the federation's main window", [](const ProbeSnapshot& s) {
            return s.window("YMO-DORV") != nullptr && s.button("Passproduktion") != nullptr;
        });
        client.clickButton("Passproduktion");
        auto liste = client.waitFor("the waiting pass", [](const ProbeSnapshot& s) {
            const auto* t = s.table("cxGridPassdaten");
            return s.hasMdi("Passproduktion") && t && t->rows == 1;
        });
        EXPECT_TRUE(liste.messages.empty()) << liste.describe();
        client.clickButton("einzelnen Pass produzieren");
        client.waitFor("the produced pass left the list", [](const ProbeSnapshot& s) {
            const auto* t = s.table("cxGridPassdaten");
            return t && t->rows == 0;
        });
        client.screenshot(shots() / "passproduktion.png");
        client.clickLowestButton("Beenden");
        auto frage = client.waitFor("the packaging question",
                                    [](const ProbeSnapshot& s) { return !s.messages.empty(); });
        EXPECT_EQ(frage.messages.front(), "Sie haben noch nicht paketiert. Trotzdem beenden ?");
        client.clickButton("Ja");
        client.waitFor("the production window closed",
                       [](const ProbeSnapshot& s) { return !s.hasMdi("Passproduktion"); });
        client.clickButton("Beenden");
        EXPECT_EQ(client.process().wait(std::chrono::seconds(60)), 0)
            << client.snapshot().describe() << client.process().stderrText();
    }
    db::Connection c(db::ConnectionParams::embedded(datei.string()));
    EXPECT_EQ(c.scalar("SELECT PASSNUMMER FROM PASSDATEN WHERE NAMEN = 'Antragsprobe' AND "
                       "PASSSTATUS = 1 AND GUELTIGVON = PRODUKTIONSDATUM AND UEBERTRAGEN = 1")
                  .asString(),
              "20500001");
}

// The fee classes from "Stammdaten": at club level the list is only viewed, its bar
// offers "Beenden" and "Aktualisieren"; a refresh keeps the window, "Beenden" closes it.
TEST_F(RealClientTest, FeeClassesAreViewedAtClubLevel) {
    demoDatabase();
    VirtualDisplay display(dir_.path());
    RealClient client(inst(), display);
    client.login(kUser, kPassword);
    client.waitFor("the club's main window", [](const ProbeSnapshot& s) {
        return s.window("YMO-Verein") != nullptr && s.button("Mitglieder") != nullptr;
    });
    client.clickTab("Stammdaten");
    client.clickButton("DORVBeitragsklassen");
    auto w = client.waitFor("the fee classes window", [](const ProbeSnapshot& s) {
        return s.hasMdi("DORV Beitragsklassen") && s.table("grBeitragsKlassen") != nullptr &&
               s.button("Aktualisieren") != nullptr;
    });
    EXPECT_TRUE(w.messages.empty()) << w.describe();
    EXPECT_EQ(w.button("Bearbeiten"), nullptr) << w.describe();
    client.clickButton("Aktualisieren");
    auto nach = client.waitFor("the refreshed list", [](const ProbeSnapshot& s) {
        return s.hasMdi("DORV Beitragsklassen") && s.table("grBeitragsKlassen") != nullptr;
    });
    EXPECT_TRUE(nach.messages.empty()) << nach.describe();
    client.clickLowestButton("Beenden");
    client.waitFor("the fee classes window closed",
                   [](const ProbeSnapshot& s) { return !s.hasMdi("DORV Beitragsklassen"); });
    client.clickButton("Beenden");
    EXPECT_EQ(client.process().wait(std::chrono::seconds(60)), 0)
        << client.snapshot().describe() << client.process().stderrText();
}

// The federation's member billing: "DORVMitglAbrechnung durchf." lists the districts
// with registered members, "Übernehmen" bills them all, says which package it made,
// and every listed membership carries its billing mark afterwards.
TEST_F(RealClientTest, FederationBillsItsDistricts) {
    demoDatabase({"--ebene", "DORV"});
    const fs::path datei = inst() / "Datenbank/YMO_Client.FDB";
    long long mitglieder = 0;
    {
        db::Connection c(db::ConnectionParams::embedded(datei.string()));
        c.execute("UPDATE MITGLIEDSCHAFTEN SET ERFASSUNGDORV = '2000-01-01'");
        mitglieder = c.scalar(
                          "SELECT COUNT(*) FROM MITGLIEDSCHAFTEN M JOIN VEREINE V ON "
                          "V.VEREINID = M.VEREINID WHERE M.MITGLIEDSTYPID = 0 AND "
                          "M.AUSTRITTVEREIN IS NULL AND V.GAUID IS NOT NULL")
                         .asInt64();
    }
    ASSERT_GT(mitglieder, 0);
    {
        VirtualDisplay display(dir_.path());
        RealClient client(inst(), display);
        client.login(kUser, kPassword);
        client.waitFor("the federation's main window", [](const ProbeSnapshot& s) {
            return s.window("YMO-DORV") != nullptr && s.button("Passproduktion") != nullptr;
        });
        dorvMitgliederAbrechnen(client, shots() / "dorv-mitgliederabrechnung.png");
        if (HasFatalFailure())
            return;
        client.clickButton("Beenden");
        EXPECT_EQ(client.process().wait(std::chrono::seconds(60)), 0)
            << client.snapshot().describe() << client.process().stderrText();
    }
    db::Connection c(db::ConnectionParams::embedded(datei.string()));
    EXPECT_GE(c.scalar("SELECT COUNT(*) FROM MITABRECHNUNG").asInt64(), mitglieder);
    EXPECT_GT(c.scalar("SELECT COUNT(*) FROM BELEGPOSMITGL").asInt64(), 0);
    // KVQ marks are the districts' business; the federation's heads carry no bank data
    // and payment kind 0.
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM KVQABRECHNUNG").asInt64(), 0);
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM BELEGE WHERE BELEGTYP = 3 AND (IBAN <> '' OR "
                       "ZAHLUNGSART <> 0)")
                  .asInt64(),
              0);
}

// ---- the end on a signal, and the start after an interrupted update ---------------------------

// Validation of a database file by Firebird's own tool; its report, empty when clean.
std::string gfixValidation(const fs::path& database, const fs::path& workDir, int* code) {
    ChildProcess gfix("/usr/bin/gfix", {"-v", "-full", "-user", "SYSDBA", database.string()},
                      workDir, workDir);
    *code = gfix.wait(std::chrono::seconds(120));
    return gfix.stdoutText() + gfix.stderrText();
}

// SIGTERM (a logout or shutdown) and SIGINT end the client like "Beenden" without
// questions, also with an unsaved edit in the member editor: the process is gone within
// 5 s with exit code 0, the edit is not stored, the database opens and validates clean.
TEST_F(RealClientTest, TerminationSignalEndsTheClientInOrder) {
    demoDatabase();
    struct Case {
        const char* name;
        int signal;
        bool editorWithUnsavedContact;
    } cases[] = {
        {"SIGTERM at the main window", SIGTERM, false},
        {"SIGTERM with the member editor open", SIGTERM, true},
        {"SIGINT with the member editor open", SIGINT, true},
    };
    VirtualDisplay display(dir_.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            RealClient client(inst(), display);
            client.login(kUser, kPassword);
            client.waitFor("the club's main window", [](const ProbeSnapshot& s) {
                return s.window("YMO-Verein") != nullptr && s.button("Mitglieder") != nullptr;
            });
            if (c.editorWithUnsavedContact) {
                annaMuellerBearbeiten(client);
                client.clickTab("Kontaktdaten");
                client.waitFor("the contact page",
                               [](const ProbeSnapshot& s) { return s.field("teKontakt"); });
                client.clickButton("Einfügen");
                client.typeInto("teKontakt", "089 4711 ungespeichert");
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            // Long enough on the main window for the engine to be in use everywhere.
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const auto sent = std::chrono::steady_clock::now();
            ASSERT_EQ(::kill(client.process().pid(), c.signal), 0);
            const int code = client.process().wait(std::chrono::seconds(5));
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - sent);
            ASSERT_NE(code, -1) << "still running 5 s after the signal\n"
                                << client.snapshot().describe();
            EXPECT_EQ(code, 0) << took.count() << " ms\n" << client.process().stderrText();
            EXPECT_LT(took, std::chrono::seconds(5));
        }
        {
            db::Connection db(db::ConnectionParams::embedded(
                (inst() / "Datenbank/YMO_Client110001.FDB").string()));
            EXPECT_GT(db.scalar("SELECT COUNT(*) FROM PERSONEN").asInt64(), 0);
            EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM KONTAKTE WHERE KONTAKT = '089 4711 "
                                "ungespeichert'")
                          .asInt64(),
                      0);
        }
        int gfixCode = -1;
        const std::string report =
            gfixValidation(inst() / "Datenbank/YMO_Client110001.FDB", dir_.path(), &gfixCode);
        EXPECT_EQ(gfixCode, 0) << report;
        EXPECT_EQ(report, "");
    }
}

// Process ids of the running programs started from `program`.
std::vector<pid_t> runningFrom(const fs::path& program) {
    std::vector<pid_t> pids;
    const fs::path wanted = fs::canonical(program);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code lec;
        const fs::path exe = fs::read_symlink(e.path() / "exe", lec);
        if (!lec && exe == wanted)
            pids.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return pids;
}

// An update killed while YmoUpdate moved its files into place leaves old and new files
// side by side. The client does not start on them: it says why and has YmoUpdate finish
// the update, which then starts the client again; by then every file is the new one.
TEST_F(RealClientTest, ClientHasAnInterruptedUpdateFinishedBeforeItsMainWindow) {
    demoDatabase();
    namespace ts = ymo::testsupport;
    ts::UpdateServer server(dir_.path() / "update");
    const fs::path master = dir_.path() / "release";
    ts::writeFile(master / "Lizenz.txt", "Lizenz, neue Fassung");
    for (const char* name : {"eins", "zwei", "drei"})
        ts::writeFile(master / "Hinweise" / (std::string(name) + ".txt"),
                      std::string("Hinweis ") + name);
    ts::writeFile(inst() / "Lizenz.txt", "Lizenz, alte Fassung");
    ts::configureInstallation(inst(), server);
    server.publish(master);

    // Killed after the first two files of the release are in place (the install's 6th
    // change on disk: journal, folder, the old licence saved, two files moved).
    {
        ChildProcess updater(
            inst() / "YmoUpdate", {}, inst(), dir_.path(),
            {"QT_QPA_PLATFORM=offscreen", "YMOUPDATE_AUTOMATIK=1", "YMOUPDATE_TESTABBRUCH=6"});
        ASSERT_EQ(updater.wait(std::chrono::seconds(120)), 128 + SIGKILL) << updater.stderrText();
    }
    ASSERT_TRUE(fs::exists(inst() / ".YmoUpdate-Journal"));
    ASSERT_EQ(ts::readFile(inst() / "Lizenz.txt"), "Lizenz, neue Fassung");
    ASSERT_FALSE(fs::exists(inst() / "Hinweise/zwei.txt"));  // the mix

    // The client is started on it; the updater it starts runs unattended here.
    ::setenv("YMOUPDATE_AUTOMATIK", "1", 1);
    struct Unset {
        ~Unset() { ::unsetenv("YMOUPDATE_AUTOMATIK"); }
    } unset;
    VirtualDisplay display(dir_.path());
    auto first = std::make_unique<RealClient>(inst(), display);
    {
        RealClient& client = *first;
        auto told = client.waitFor("the message about the interrupted update",
                                   [](const ProbeSnapshot& s) { return !s.messages.empty(); });
        ASSERT_EQ(told.messages.size(), 1u) << told.describe();
        EXPECT_NE(told.messages[0].find("Die Installation eines Updates wurde unterbrochen"),
                  std::string::npos)
            << told.messages[0];
        // No login, no main window on the mixed files.
        EXPECT_EQ(told.window("YMO-Client Login"), nullptr) << told.describe();
        EXPECT_EQ(told.window("YMO-Verein"), nullptr) << told.describe();
        client.clickButton("OK");
        EXPECT_EQ(client.process().wait(std::chrono::seconds(60)), 0)
            << client.process().stderrText();
    }

    // YmoUpdate finishes the install and the update, then starts the client again.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    std::vector<pid_t> restarted;
    while (std::chrono::steady_clock::now() < until) {
        restarted = runningFrom(inst() / "YmoClient");
        if (!restarted.empty())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(restarted.size(), 1u) << "the client was not started again\n"
                                    << first->process().stderrText();
    // When the client runs again the installation is the new release, whole.
    EXPECT_FALSE(fs::exists(inst() / ".YmoUpdate-Journal"));
    EXPECT_FALSE(fs::exists(inst() / ".YmoUpdate-Staging"));
    for (const auto& e : fs::recursive_directory_iterator(master)) {
        if (!e.is_regular_file() || e.path().filename() == "Update.inf")
            continue;
        const fs::path rel = e.path().lexically_relative(master);
        EXPECT_EQ(ts::readFile(inst() / rel), ts::readFile(e.path())) << rel;
    }
    EXPECT_EQ(ts::readFile(inst() / "Update.inf"),
              ts::readFile(server.updateFolder() / "Update.inf"));

    // The restarted client shows its login (the main window comes after it); a
    // SIGTERM there ends it at once.
    bool loginShown = false;
    for (int i = 0; i < 600 && !loginShown; ++i) {
        std::ifstream in(inst() / "probe.txt", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        loginShown = ProbeSnapshot::parse(text.str()).window("YMO-Client Login") != nullptr;
        if (!loginShown)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(loginShown);
    ASSERT_EQ(::kill(restarted[0], SIGTERM), 0);
    bool gone = false;
    for (int i = 0; i < 50 && !gone; ++i) {
        gone = ::kill(restarted[0], 0) != 0;
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!gone)
        ::kill(restarted[0], SIGKILL);
    EXPECT_TRUE(gone) << "the restarted client still runs 5 s after SIGTERM";
}

}  // namespace
}  // namespace ymo::test

// ---- a new first member from the club to the district's import pool ----------------------------

namespace ymo::test {
namespace {

fs::path onlyDatabase(const fs::path& installation) {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(installation / "Datenbank"))
        if (e.path().extension() == ".FDB")
            found.push_back(e.path());
    EXPECT_EQ(found.size(), 1u) << installation;
    return found.empty() ? fs::path() : found[0];
}

void provisionUnattended(const fs::path& installation, int nr) {
    ChildProcess p(installation / "YmoClient", {}, installation, installation,
                   {"QT_QPA_PLATFORM=offscreen", "YMO_UNATTENDED=1",
                    "YMO_INSTALLATIONSNUMMER=" + std::to_string(nr)});
    ASSERT_EQ(p.wait(std::chrono::seconds(300)), 0) << p.stderrText();
}

// A new member of the club as the new-member wizard leaves it: person, first-club
// membership and a first-issue application, all marked for the upload; with a club
// the application also names a second club. Returns the person's id.
long long newFirstMember(db::Connection& c, const std::string& namen, const std::string& vorname,
                         const db::Date& geboren, int zweitverein) {
    auto id = [&c](const char* gen) {
        return c.scalar(std::string("SELECT GEN_ID(") + gen + ", 1) FROM RDB$DATABASE").asInt64();
    };
    const long long person = id("GEN_PERSONEN_ID");
    const long long pass = id("GEN_PASSDATEN_ID");
    c.execute(
        "INSERT INTO PERSONEN (PERSONID, NAMEN, VORNAME, GESCHLECHT, GEBURTSDATUM, STRASSE, PLZ, "
        "ORT, ERSTVEREINID, UEBERTRAGEN) VALUES (:P, :N, :V, 0, :G, 'Moosweg 3', '21271', "
        "'Birkenwald', 1051, 1)",
        {{"P", person}, {"N", namen}, {"V", vorname}, {"G", geboren}});
    c.execute(
        "INSERT INTO MITGLIEDSCHAFTEN (MITGLIEDSCHAFTID, VEREINID, PERSONID, MITGLIEDSTYPID, "
        "EINTRITTVEREIN, INTERESSEN, NEUANLAGE, UEBERTRAGEN) VALUES (:M, 1051, :P, 0, "
        "CURRENT_DATE, 1, 1, 1)",
        {{"M", id("GEN_MITGLIEDSCHAFTEN_ID")}, {"P", person}});
    c.execute(
        "INSERT INTO PASSDATEN (PASSDATENID, PERSONID, ERSTVEREINID, NAMEN, VORNAME, "
        "GEBURTSDATUM, PASSNUMMER, ANTRAGSTYP, PASSSTATUS, BEARBEITETVEREIN, UEBERTRAGEN) "
        "VALUES (:D, :P, 1051, :N, :V, :G, '', 1, 0, CURRENT_DATE, 1)",
        {{"D", pass}, {"P", person}, {"N", namen}, {"V", vorname}, {"G", geboren}});
    if (zweitverein > 0)
        c.execute(
            "INSERT INTO PASSDATENZV (PASSDATENZVID, PASSDATENID, VEREINID, DISZIPLINID, "
            "UEBERTRAGEN) VALUES (:Z, :D, :V, 1, 1)",
            {{"Z", id("GEN_PASSDATENZV_ID")}, {"D", pass}, {"V", zweitverein}});
    return person;
}

void luftgewehr(db::Connection& c) {
    c.execute(
        "INSERT INTO DISZIPLINEN (DISZIPLINID, DISZIPLINNR, DISZIPLIN, UEBERTRAGEN, "
        "INTERESSENTYPID) VALUES (1, '1.10', 'Luftgewehr', 0, 1)");
}

// Club 1051 sends two new first members, one of them with a second club; district 105
// fetches them. The automatic import applies the first one's person and application
// and leaves its membership; the second waits whole because of its second club. In the
// pool the district sends the club a message from a template, which reaches the club
// through the server, and takes the first one over as first member: the person then
// has exactly one pass application.
TEST_F(FirstStartTest, DistrictTakesOverANewFirstMemberFromItsPool) {
    const fs::path gau = dir_.path() / "Gau Moorland";
    RealClient::layOutInstallation(gau);
    ymo::createKeyFile(gau / "YmoClient.key");
    RealClient::createUser(gau, kUser, kPassword);
    prepare(1051);
    prepare(105, gau);
    provisionUnattended(inst(), 1051);
    provisionUnattended(gau, 105);
    long long amberger = 0;
    {
        db::Connection c(db::ConnectionParams::embedded(onlyDatabase(inst()).string()));
        c.open();
        luftgewehr(c);
        amberger = newFirstMember(c, "Amberger", "Zenzi", {2001, 4, 12}, 0);
        newFirstMember(c, "Zettl", "Wastl", {1987, 10, 3}, 1052);
    }
    {
        db::Connection c(db::ConnectionParams::embedded(onlyDatabase(gau).string()));
        c.open();
        luftgewehr(c);
        c.execute(
            "INSERT INTO NACHRICHTENVORLAGEN (KURZWAHL, TEXT) VALUES (1, 'Bitte den Antrag von "
            "[VORNAME] [NACHNAME] unterschreiben lassen.')");
    }

    VirtualDisplay display(dir_.path());
    {
        RealClient club(inst(), display);
        club.login(kUser, kPassword);
        club.waitFor("the club's main window", [](const ProbeSnapshot& s) {
            return s.window("YMO-Verein") != nullptr && s.button("Daten senden") != nullptr;
        });
        uebertragen(club, "Daten senden", "Upload starten");
        if (HasFatalFailure())
            return;
        beendenOhneSenden(club);
    }

    RealClient client(gau, display);
    client.login(kUser, kPassword);
    client.waitFor("the district's main window", [](const ProbeSnapshot& s) {
        return s.window("YMO-Gau") != nullptr && s.button("Daten abholen") != nullptr;
    });
    datenAbholen(client);
    if (HasFatalFailure())
        return;

    client.clickButton("Importpool");
    client.waitFor("the pool with both new members", [](const ProbeSnapshot& s) {
        const auto* t = s.table("grVorgaenge");
        return s.hasMdi("frImportPool") && t && t->rows == 2;
    });
    empfangenenDatensatzWaehlen(client);
    client.screenshot(shots() / "importpool-erstmitglied.png");

    // A message from the template, filled with the process, for the club.
    client.clickButton("Vorlage");
    client.waitFor("the template picker", [](const ProbeSnapshot& s) {
        return s.window("Nachrichtenvorlagen") != nullptr && s.button("Nachricht speichern");
    });
    client.clickButton("Nachricht speichern");
    auto queued = client.waitFor("the pool again", [](const ProbeSnapshot& s) {
        return s.window("Nachrichtenvorlagen") == nullptr;
    });
    EXPECT_TRUE(queued.messages.empty()) << queued.describe();
    client.clickButton("Übersicht");
    client.waitFor("the message window", [](const ProbeSnapshot& s) {
        const auto* t = s.table("grEmpfaenger");
        return s.window("Nachrichten") != nullptr && s.button("Senden") && t && t->rows == 1;
    });
    client.clickButton("Senden");
    auto gesendet = client.waitFor("the queue sent", [](const ProbeSnapshot& s) {
        const auto* t = s.table("grEmpfaenger");
        return !s.messages.empty() || (t && t->rows == 0);
    });
    EXPECT_TRUE(gesendet.messages.empty()) << gesendet.describe();
    client.clickButton("Beenden");
    client.waitFor("the message window closed",
                   [](const ProbeSnapshot& s) { return s.window("Nachrichten") == nullptr; });

    // The first member taken over. The district releases it with a message to the club
    // (the dialog offers the record text and the first template); only the question
    // whether both records are the same person may come before it.
    client.clickButton("Als Erstmitglied übernehmen");
    auto frei = client.waitFor("the release dialog", [](const ProbeSnapshot& s) {
        return !s.messages.empty() || s.window("PassNachrichtFreigabe") != nullptr;
    });
    if (!frei.messages.empty()) {
        ASSERT_EQ(frei.messages.size(), 1u) << frei.describe();
        ASSERT_NE(frei.messages[0].find("selbe Person"), std::string::npos) << frei.describe();
        client.clickButton("Ja");
        client.waitFor("the release dialog", [](const ProbeSnapshot& s) {
            return s.window("PassNachrichtFreigabe") != nullptr;
        });
    }
    // Its own grid navigator has an "Übernehmen" too; the dialog's is the lowest.
    client.clickLowestButton("Übernehmen");
    auto uebernommen = client.waitFor("the release dialog closed", [](const ProbeSnapshot& s) {
        return s.window("PassNachrichtFreigabe") == nullptr;
    });
    EXPECT_TRUE(uebernommen.messages.empty()) << uebernommen.describe();
    // The process list lies on the packages tab; the editing tab shows the next process.
    client.clickTab("Pakete");
    auto rest = client.waitFor("only the other new member left", [](const ProbeSnapshot& s) {
        const auto* t = s.table("grVorgaenge");
        return t && t->rows == 1;
    });
    EXPECT_TRUE(rest.messages.empty()) << rest.describe();
    client.clickTab("Bearbeiten");
    client.waitFor("the second-club entry of the other new member", [](const ProbeSnapshot& s) {
        const auto* t = s.tab("Bearbeiten");
        return t && t->flag && s.field("Nachname") != nullptr &&
               s.button("Als Erstmitglied übernehmen") == nullptr &&
               s.button("Antrag vorhanden") != nullptr && s.button("ZVE löschen") != nullptr;
    });
    // The whole screen for the picture, so the second-club entry below is in it too.
    client.xdo({"search", "--name", "^YMO-Gau", "windowmove", "%1", "0", "0", "windowsize", "%1",
                "1280", "1024"});
    std::this_thread::sleep_for(std::chrono::seconds(1));
    client.screenshot(shots() / "importpool-zweitverein.png");
    // With a second-club entry the signed form must be marked present before the
    // first member can be taken over; the button for it sits on the first member's tab.
    {
        auto s = client.snapshot();
        ASSERT_NE(s.field("Nachname"), nullptr) << s.describe();
        client.click(s.field("Nachname")->x, s.field("Nachname")->y);
    }
    auto gesperrt = client.waitFor(
        "the take-over offered but disabled",
        [](const ProbeSnapshot& s) { return s.button("Als Erstmitglied übernehmen") != nullptr; });
    EXPECT_FALSE(gesperrt.button("Als Erstmitglied übernehmen")->flag);
    client.clickButton("Antrag vorhanden");
    client.waitFor("the take-over enabled with the form present", [](const ProbeSnapshot& s) {
        const auto* b = s.button("Als Erstmitglied übernehmen");
        return b && b->flag;
    });
    client.clickLowestButton("Beenden");
    client.waitFor("the import pool closed",
                   [](const ProbeSnapshot& s) { return !s.hasMdi("frImportPool"); });
    beendenOhneSenden(client);

    // Through the server: the club holds the district's message with the filled template.
    bool angekommen = false;
    const nlohmann::json seen = server_.inspect();  // named: the loop walks rows inside it
    for (const auto& r : seen["messages"]["rows"]) {
        // 1 ABSENDERID, 2 ABSENDERTYP, 4 EMPFAENGERID, 5 EMPFAENGERTYP, 10 NACHRICHT
        if (r[1] == 105 && r[2] == 1 && r[4] == 1051 && r[5] == 0) {
            const std::string text = r[10].get<std::string>();
            EXPECT_NE(text.find("Amberger, Zenzi 12.04.2001 W"), std::string::npos) << text;
            EXPECT_NE(text.find("Bitte den Antrag von Zenzi Amberger unterschreiben lassen."),
                      std::string::npos)
                << text;
            angekommen = true;
        }
    }
    EXPECT_TRUE(angekommen) << seen["messages"].dump();

    db::Connection c(db::ConnectionParams::embedded(onlyDatabase(gau).string()));
    c.open();
    EXPECT_EQ(
        c.scalar("SELECT COUNT(*) FROM PASSDATEN WHERE PERSONID = :P", {{"P", amberger}}).asInt64(),
        1);
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM MITGLIEDSCHAFTEN WHERE PERSONID = :P AND VEREINID = "
                       "1051 AND MITGLIEDSTYPID = 0",
                       {{"P", amberger}})
                  .asInt64(),
              1);
    // The release message waits in the queue for the next upload: the member's record
    // text above the template as it stands (the dialog fills no placeholders).
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM NACHRICHTEN").asInt64(), 1);
    const std::string freigabe = c.scalar("SELECT FIRST 1 NACHRICHT FROM NACHRICHTEN").asString();
    EXPECT_EQ(freigabe.rfind("Amberger, Zenzi 12.04.2001 W", 0), 0u) << freigabe;
    EXPECT_NE(freigabe.find("\r\n\r\nBitte den Antrag von [VORNAME] [NACHNAME] unterschreiben "
                            "lassen."),
              std::string::npos)
        << freigabe;
}

// Cents of a German amount text ("1.234,50"); -1 when it is none.
long long centsOfGermanAmount(std::string t) {
    t.erase(std::remove(t.begin(), t.end(), '.'), t.end());
    const size_t komma = t.find(',');
    if (komma == std::string::npos || komma == 0 || t.size() != komma + 3)
        return -1;
    for (size_t i = 0; i < t.size(); ++i)
        if (i != komma && !std::isdigit(static_cast<unsigned char>(t[i])))
            return -1;
    return std::stoll(t.substr(0, komma)) * 100 + std::stoll(t.substr(komma + 1));
}

// The amounts ("12,50 €") of one text line, in order.
std::vector<long long> euroAmountsOfLine(const std::string& line) {
    std::vector<long long> found;
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    for (size_t i = 0; i + 1 < words.size(); ++i)
        if (words[i + 1] == "€")
            if (const long long c = centsOfGermanAmount(words[i]); c >= 0)
                found.push_back(c);
    return found;
}

// The text of an XML element's first occurrence.
std::string firstElementText(const std::string& xml, const std::string& name) {
    const size_t a = xml.find("<" + name + ">");
    const size_t b = xml.find("</" + name + ">", a);
    if (a == std::string::npos || b == std::string::npos)
        return {};
    return xml.substr(a + name.size() + 2, b - a - name.size() - 2);
}

// A club of the demo federation as scripts/run lays it out collects its members'
// fees, every step in the program's own windows: its members' accounts from the
// club's bank-data file, the billing method and creditor identifier in the
// settings, every member on the delivered fee list, the billing run, all invoices
// printed into the archive, and the direct debit through the converter. Then each
// PDF's total is the sum of its lines and the invoice's amount, the numbers have no
// gap, and the pain.008 passes its schema with the database's count and sum.
TEST_F(FirstStartTest, DemoClubFeeRunPrintsAndCollectsItsFees) {
    prepare(1051);
    provisionUnattended(inst(), 1051);
    const fs::path datei = onlyDatabase(inst());
    ASSERT_FALSE(datei.empty());
    {
        // The fee list came with the first start; the members' accounts did not.
        db::Connection c(db::ConnectionParams::embedded(datei.string()));
        EXPECT_EQ(
            c.scalar("SELECT COUNT(*) FROM MABRECHNUNGSGRP WHERE MITGLIEDSTYPID = 0").asInt64(), 1);
        EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM MABRECHNUNGSPOS").asInt64(), 3);
        EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM MABRECHNUNGSKLASSEN").asInt64(), 2);
        EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM BANKDATEN").asInt64(), 0);
        EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM MITGLIEDSCHAFTEN WHERE VEREINID = 1051").asInt64(),
                  50);
        EXPECT_TRUE(c.scalar("SELECT CI FROM EINSTELLUNGEN").isNull());
    }
    // The club's bank-data file beside the program, as scripts/run puts it there, and
    // the converter's bank data.
    {
        std::vector<std::string> zeilen;
        for (const auto& z : server_.admin("/admin/demo-bankdaten", {{"vereinId", 1051}}))
            zeilen.push_back(z.get<std::string>());
        ASSERT_EQ(zeilen.size(), 45u);
        ymo::text::writeLines(inst() / "Demo-Bankdaten.csv", zeilen);
        ChildProcess bank("/bin/bash",
                          {(fs::path(YMO_SOURCE_DIR) / "scripts/make-bank-data").string(),
                           (inst() / "SEPA").string()},
                          inst(), dir_.path());
        ASSERT_EQ(bank.wait(std::chrono::seconds(300)), 0) << bank.stderrText();
    }
    int paket = 0;
    {
        VirtualDisplay display(dir_.path());
        RealClient client(inst(), display);
        client.login(kUser, kPassword);
        client.waitFor("the club's main window", [](const ProbeSnapshot& s) {
            return s.window("YMO-Verein") != nullptr && s.button("Mitglieder") != nullptr;
        });

        // The members' accounts and mandates.
        client.clickTab("Import / Export");
        client.clickButton("Import Bankdaten aus csv");
        client.clickButton("Import starten");
        client.typeInto("fileNameEdit", (inst() / "Demo-Bankdaten.csv").string());
        client.key("Return");
        auto importiert = client.waitFor(
            "the import's end",
            [](const ProbeSnapshot& s) {
                const auto* log = s.tab("Log");
                const auto* start = s.button("Import starten");
                return log && log->flag && start && start->flag && !s.field("fileNameEdit");
            },
            std::chrono::seconds(300));
        EXPECT_TRUE(importiert.messages.empty()) << importiert.describe();
        client.clickButton("Beenden");
        client.waitFor("the import window closed", [](const ProbeSnapshot& s) {
            return s.window("Import Bankdaten aus csv") == nullptr;
        });

        // Billing method and creditor identifier.
        client.clickTab("Einstellungen");
        client.clickButton("Einstellungen");
        client.waitFor("the settings window", [](const ProbeSnapshot& s) {
            return s.window("Einstellungen") != nullptr &&
                   s.field("cbAbrechnungsMethode") != nullptr;
        });
        const auto einst = client.waitFor("the billing method's list", [](const ProbeSnapshot& s) {
            return s.field("cbAbrechnungsMethode") != nullptr;
        });
        client.click(einst.field("cbAbrechnungsMethode")->x,
                     einst.field("cbAbrechnungsMethode")->y);
        client.key("Home");
        for (int i = 0; i < 3; ++i)
            client.key("Down");
        client.key("Return");
        client.clickButton("Beenden");
        client.waitFor("the settings window closed",
                       [](const ProbeSnapshot& s) { return s.window("Einstellungen") == nullptr; });

        // Every member on the fee list.
        client.clickTab("Abrechnung");
        client.clickButton("Preislisten");
        client.waitFor("the price-list window", [](const ProbeSnapshot& s) {
            return s.hasMdi("Preislisten") && s.tab("4. Preislistenzuordnung") != nullptr;
        });
        client.clickTab("4. Preislistenzuordnung");
        client.clickButton("Preislistenzuordnung");
        client.waitFor("the members without a fee list", [](const ProbeSnapshot& s) {
            const auto* t = s.table("grZuordnung");
            return t && t->rows == 50;
        });
        client.clickButton("Alle");
        client.clickButton("zuordnen/entfernen");
        client.waitFor("every member assigned", [](const ProbeSnapshot& s) {
            const auto* t = s.table("grZuordnung");
            return t && t->rows == 0;
        });
        client.clickLowestButton("Beenden");
        client.waitFor("the price-list window closed",
                       [](const ProbeSnapshot& s) { return !s.hasMdi("Preislisten"); });

        // The billing run of this year.
        client.clickTab("Abrechnung");
        client.clickButton("Abrechnung");
        client.waitFor("the billing run window with invoices", [](const ProbeSnapshot& s) {
            return s.hasMdi("Abrechnung") && s.button("Rechnungen erstellen") != nullptr;
        });
        client.clickButton("Einfügen");
        client.waitFor("the selection dialog", [](const ProbeSnapshot& s) {
            return s.window("Abrechnungsgruppe auswählen") != nullptr;
        });
        client.clickButton("Übernehmen");
        auto lauf = client.waitFor("the new run", [](const ProbeSnapshot& s) {
            return s.window("Abrechnungsgruppe auswählen") == nullptr || !s.messages.empty();
        });
        ASSERT_TRUE(lauf.messages.empty()) << lauf.describe();
        client.clickButton("Rechnungen erstellen");
        auto frage = client.waitFor("the question",
                                    [](const ProbeSnapshot& s) { return !s.messages.empty(); });
        ASSERT_EQ(frage.messages.front(), "Alle Rechnungen erzeugen?") << frage.describe();
        client.clickButton("Ja");
        auto erzeugt = client.waitFor(
            "the run's message",
            [](const ProbeSnapshot& s) {
                return !s.messages.empty() && s.messages.front() != "Alle Rechnungen erzeugen?";
            },
            std::chrono::seconds(300));
        ASSERT_EQ(erzeugt.messages.front().rfind("Alle Rechnungen für PaketNr ", 0), 0u)
            << erzeugt.describe();
        client.clickButton("OK");
        client.clickLowestButton("Beenden");
        client.waitFor("the billing run window closed",
                       [](const ProbeSnapshot& s) { return !s.hasMdi("Abrechnung"); });

        // Every invoice printed into the archive.
        client.clickTab("Abrechnung");
        client.clickButton("Rechnung");
        client.waitFor("the invoice window with the run's invoices", [](const ProbeSnapshot& s) {
            const auto* t = s.table("grBelege");
            return s.hasMdi("Rechnung") && t && t->rows == 50;
        });
        client.clickButton("Drucken");
        client.key("Down");
        client.key("Down");
        client.key("Return");
        auto gedruckt = client.waitFor(
            "the printed invoices' preview",
            [](const ProbeSnapshot& s) {
                return (s.window("Vorschau rfBeleg") != nullptr && s.button("Schließen")) ||
                       !s.messages.empty();
            },
            std::chrono::seconds(600));
        ASSERT_TRUE(gedruckt.messages.empty()) << gedruckt.describe();
        client.screenshot(shots() / "vereinsabrechnung-rechnungen.png");
        client.clickButton("Schließen");
        client.waitFor("the preview closed", [](const ProbeSnapshot& s) {
            return s.window("Vorschau rfBeleg") == nullptr;
        });

        // Without a creditor identifier the direct debit is refused, with where to
        // set it.
        client.clickButton("SepaExport");
        client.waitFor("the direct-debit dialog", [](const ProbeSnapshot& s) {
            const auto* t = s.table("TfrSepaAusfuehren.grBanken");
            return s.window("SEPA-Lastschrift ausführen") != nullptr && t && t->rows == 1;
        });
        client.clickButton("XML erzeugen");
        auto ohneCi = client.waitFor("the refusal without creditor identifier",
                                     [](const ProbeSnapshot& s) { return !s.messages.empty(); });
        EXPECT_EQ(ohneCi.messages.front().rfind(
                      "Die Gläubiger-Identifikationsnummer (CI) des Lastschrifteinzugs fehlt", 0),
                  0u)
            << ohneCi.describe();
        EXPECT_NE(ohneCi.messages.front().find("„Einstellungen“, Reiter „Belege“"),
                  std::string::npos);
        client.clickButton("OK");
        client.waitFor("the refusal closed",
                       [](const ProbeSnapshot& s) { return s.messages.empty(); });
        client.clickButton("Beenden");
        client.waitFor("the direct-debit dialog closed", [](const ProbeSnapshot& s) {
            return s.window("SEPA-Lastschrift ausführen") == nullptr;
        });

        // The settings take a well-formed creditor identifier only.
        client.clickTab("Einstellungen");
        client.clickButton("Einstellungen");
        client.waitFor("the settings window", [](const ProbeSnapshot& s) {
            return s.window("Einstellungen") != nullptr && s.tab("Belege") != nullptr;
        });
        client.clickTab("Belege");
        client.clickButton("Bearbeiten");
        client.typeInto("edCI", "DE97ZZZ09999999999");
        client.clickButton("Übernehmen");
        auto falsch = client.waitFor("the refused identifier",
                                     [](const ProbeSnapshot& s) { return !s.messages.empty(); });
        EXPECT_NE(falsch.messages.front().find(
                      "Die Gläubiger-ID (CI) „DE97ZZZ09999999999“ ist ungültig."),
                  std::string::npos)
            << falsch.describe();
        client.clickButton("OK");
        client.waitFor("the message closed",
                       [](const ProbeSnapshot& s) { return s.messages.empty(); });
        const auto feld = client.waitFor("the identifier's field",
                                         [](const ProbeSnapshot& s) { return s.field("edCI"); });
        client.click(feld.field("edCI")->x, feld.field("edCI")->y);
        client.key("ctrl+a");
        client.type("de98 zzz 0999 9999 999");
        client.clickButton("Übernehmen");
        client.waitFor("the settings stored", [](const ProbeSnapshot& s) {
            const auto* b = s.button("Bearbeiten");
            return b && b->flag && s.messages.empty();
        });
        client.screenshot(shots() / "einstellungen-ci.png");
        client.clickButton("Beenden");
        client.waitFor("the settings window closed",
                       [](const ProbeSnapshot& s) { return s.window("Einstellungen") == nullptr; });

        // The direct debit.
        client.clickButton("SepaExport");
        client.waitFor("the direct-debit dialog", [](const ProbeSnapshot& s) {
            const auto* t = s.table("TfrSepaAusfuehren.grBanken");
            return s.window("SEPA-Lastschrift ausführen") != nullptr && t && t->rows == 1;
        });
        // The invoices without a valid mandate are left out without a word.
        client.clickButton("XML erzeugen");
        auto einverstanden =
            client.waitFor("the question before the file", [](const ProbeSnapshot& s) {
                return !s.messages.empty() && s.button("Ja") != nullptr;
            });
        EXPECT_NE(einverstanden.messages.front().find("Das Paket enhält 40 Positionen."),
                  std::string::npos)
            << einverstanden.describe();
        client.clickButton("Ja");
        auto protokoll = client.waitFor(
            "the protocol's preview",
            [](const ProbeSnapshot& s) {
                return s.window("Vorschau rfSEPALastschriftProtokoll") != nullptr ||
                       (!s.messages.empty() &&
                        s.messages.front().rfind("Es wird nun die SEPA-Datei", 0) != 0);
            },
            std::chrono::seconds(300));
        ASSERT_NE(protokoll.window("Vorschau rfSEPALastschriftProtokoll"), nullptr)
            << protokoll.describe();
        client.screenshot(shots() / "vereinsabrechnung-lastschrift.png");
        client.clickButton("Schließen");
        auto kennzeichnen =
            client.waitFor("the question before marking", [](const ProbeSnapshot& s) {
                return !s.messages.empty() && s.button("Ja") != nullptr;
            });
        const std::string text = kennzeichnen.messages.front();
        ASSERT_EQ(text.rfind("Alle Rechnungen werden als SEPA-Exportier mit der ID ", 0), 0u)
            << kennzeichnen.describe();
        paket = std::atoi(text.c_str() + std::string("Alle Rechnungen werden als "
                                                     "SEPA-Exportier mit der ID ")
                                             .size());
        client.clickButton("Ja");
        client.waitFor("the dialog again", [](const ProbeSnapshot& s) {
            return s.messages.empty() && s.window("SEPA-Lastschrift ausführen") != nullptr;
        });
        client.clickButton("Beenden");
        client.waitFor("the dialog closed", [](const ProbeSnapshot& s) {
            return s.window("SEPA-Lastschrift ausführen") == nullptr;
        });
        client.clickLowestButton("Beenden");
        client.waitFor("the invoice window closed",
                       [](const ProbeSnapshot& s) { return !s.hasMdi("Rechnung"); });
        client.clickButton("Beenden");
        EXPECT_EQ(client.process().wait(std::chrono::seconds(60)), 0)
            << client.snapshot().describe() << client.process().stderrText();
    }
    ASSERT_GT(paket, 0);
    IniFile ini(inst() / "YmoClient.ini");
    EXPECT_EQ(ini.readInteger("Einstellungen", "AbrechnungsMethode", -1), 3);

    db::Connection c(db::ConnectionParams::embedded(datei.string()));
    EXPECT_EQ(c.scalar("SELECT CI FROM EINSTELLUNGEN").asStringOr(""), "DE98ZZZ09999999999");
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM BANKDATEN").asInt64(), 45);
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM MABRECHNUNGSGRPZUORDNUNG").asInt64(), 50);
    // Every invoice closed with its number, the numbers without a gap.
    struct Beleg {
        long long nr, cents;
    };
    std::vector<Beleg> belege;
    {
        db::Statement st(c,
                         "SELECT BELEGNR, CAST(GESAMTBETRAG * 100 AS BIGINT), BELEGSTATUS FROM "
                         "BELEGE WHERE BELEGTYP = 1 ORDER BY BELEGNR");
        st.execute();
        while (st.fetch()) {
            ASSERT_FALSE(st.value(0).isNull());
            EXPECT_EQ(st.value(2).asInt64(), 2);
            belege.push_back({st.value(0).asInt64(), st.value(1).asInt64()});
        }
    }
    ASSERT_EQ(belege.size(), 50u);
    for (size_t i = 1; i < belege.size(); ++i)
        EXPECT_EQ(belege[i].nr, belege[0].nr + static_cast<long long>(i));
    // Each archived PDF: the total is the sum of its lines and the invoice's amount.
    std::map<long long, fs::path> pdfs;
    for (const auto& e : fs::recursive_directory_iterator(inst() / "Archiv/Rechnungen"))
        if (e.path().extension() == ".pdf") {
            const std::string stem = e.path().stem().string();
            pdfs[std::atoll(stem.substr(stem.rfind('_') + 1).c_str())] = e.path();
        }
    ASSERT_EQ(pdfs.size(), 50u);
    for (const Beleg& b : belege) {
        SCOPED_TRACE("Rechnung " + std::to_string(b.nr));
        ASSERT_EQ(pdfs.count(b.nr), 1u);
        ChildProcess text("/usr/bin/pdftotext", {"-layout", pdfs[b.nr].string(), "-"}, dir_.path(),
                          dir_.path());
        ASSERT_EQ(text.wait(std::chrono::seconds(120)), 0) << text.stderrText();
        const std::string out = text.stdoutText();
        EXPECT_NE(out.find("Rechnung Nr. " + std::to_string(b.nr)), std::string::npos) << out;
        long long summe = 0, gesamt = -1;
        int positionen = 0;
        std::istringstream in(out);
        for (std::string z; std::getline(in, z);) {
            const auto betraege = euroAmountsOfLine(z);
            if (z.find("Gesamtbetrag") != std::string::npos && !betraege.empty())
                gesamt = betraege.back();
            else if (z.find('%') != std::string::npos && z.find("Netto") == std::string::npos &&
                     betraege.size() == 2) {
                summe += betraege.back();
                ++positionen;
            }
        }
        EXPECT_EQ(positionen, 2) << out;
        EXPECT_EQ(gesamt, summe) << out;
        EXPECT_EQ(gesamt, b.cents) << out;
    }
    // The direct debit: the invoices with a valid mandate, marked with the package;
    // the archived pain.008 passes its schema with their count and sum.
    const long long anzahl =
        c.scalar(
             "SELECT COUNT(*) FROM BELEGE WHERE SEPAPAKETNR = :N AND SEPAEXPORTDATUM IS NOT "
             "NULL",
             {{"N", paket}})
            .asInt64();
    EXPECT_EQ(anzahl, 40);
    const long long cents =
        c.scalar(
             "SELECT CAST(SUM(GESAMTBETRAG) * 100 AS BIGINT) FROM BELEGE WHERE SEPAPAKETNR = :N",
             {{"N", paket}})
            .asInt64();
    const fs::path xml = inst() / "Archiv" / "SEPA" / "Lastschriften" / monthFolder() /
                         ("Lastschrift" + std::to_string(paket) + ".xml");
    ASSERT_TRUE(fs::exists(xml)) << xml;
    ChildProcess lint(
        "/usr/bin/xmllint",
        {"--noout", "--schema",
         (fs::path(YMO_SOURCE_DIR) / "tests/converter/data/xsd/pain.008.003.02.xsd").string(),
         xml.string()},
        dir_.path(), dir_.path());
    EXPECT_EQ(lint.wait(std::chrono::seconds(120)), 0) << lint.stderrText();
    const std::string inhalt = ymo::text::readFileBytes(xml);
    EXPECT_EQ(firstElementText(inhalt, "NbOfTxs"), std::to_string(anzahl));
    char summe[32];
    std::snprintf(summe, sizeof summe, "%lld.%02lld", cents / 100, cents % 100);
    EXPECT_EQ(firstElementText(inhalt, "CtrlSum"), summe);
    EXPECT_NE(inhalt.find("DE98ZZZ09999999999"), std::string::npos);
}

}  // namespace
}  // namespace ymo::test

// ---- the federation office's member invoices, from the run to the archived PDFs ----------

namespace ymo::test {
namespace {

// Amounts as the forms print them ("1.234,56"), in cents, in the order of the line.
std::vector<long long> betraegeIn(const std::string& zeile) {
    std::vector<long long> out;
    static const std::regex betrag(R"((-?)([0-9]{1,3}(?:\.[0-9]{3})*|[0-9]+),([0-9]{2}))");
    for (std::sregex_iterator i(zeile.begin(), zeile.end(), betrag), e; i != e; ++i) {
        std::string ganz = (*i)[2];
        ganz.erase(std::remove(ganz.begin(), ganz.end(), '.'), ganz.end());
        const long long cent = std::stoll(ganz) * 100 + std::stoll((*i)[3]);
        out.push_back((*i)[1] == "-" ? -cent : cent);
    }
    return out;
}

long long cent(const db::Value& v) {
    return v.isNull() ? 0 : v.asDecimal().rescaled(2).value;
}

std::string pdfText(const fs::path& pdf, const fs::path& work) {
    ChildProcess text("/usr/bin/pdftotext", {"-layout", pdf.string(), "-"}, work, work);
    EXPECT_EQ(text.wait(std::chrono::seconds(120)), 0) << text.stderrText();
    return text.stdoutText();
}

const std::string kDorvRechnungen = "DORV: Rechnung Mitgliedschaften";

// The documents window of the federation's member invoices, from the drop-down of
// "Rechnung": its visible entries at this level are "Rechnung" and this one.
void dorvRechnungenOeffnen(RealClient& client) {
    client.clickButton("Rechnung");
    client.key("Down");
    client.key("Down");
    client.key("Return");
    client.waitFor("the federation's invoices", [](const ProbeSnapshot& s) {
        const auto* t = s.table("grBelege");
        return s.hasMdi(kDorvRechnungen) && t && t->rows > 0 && s.button("Drucken") != nullptr;
    });
}

void dorvRechnungenSchliessen(RealClient& client) {
    client.clickLowestButton("Beenden");
    client.waitFor("the invoices window closed",
                   [](const ProbeSnapshot& s) { return !s.hasMdi(kDorvRechnungen); });
}

// "Drucken" → "Alle Belege".
void alleBelegeDrucken(RealClient& client) {
    client.clickButton("Drucken");
    client.key("Down");
    client.key("Down");
    client.key("Return");
}

// Every open federation invoice printed from its documents window: the preview of the
// printed invoices appears without a message and is closed, and so is the window.
void dorvRechnungenDrucken(RealClient& client, const fs::path& screenshot) {
    dorvRechnungenOeffnen(client);
    alleBelegeDrucken(client);
    auto vorschau = client.waitFor(
        "the preview of the printed invoices",
        [](const ProbeSnapshot& s) {
            return !s.messages.empty() ||
                   (s.window("Vorschau") != nullptr && s.button("Schließen") != nullptr);
        },
        std::chrono::seconds(180));
    ASSERT_TRUE(vorschau.messages.empty()) << vorschau.describe();
    client.screenshot(screenshot);
    client.clickButton("Schließen");
    client.waitFor("the preview closed", [](const ProbeSnapshot& s) {
        return s.window("Vorschau") == nullptr && s.hasMdi(kDorvRechnungen);
    });
    dorvRechnungenSchliessen(client);
}

// The archived PDF of a numbered invoice.
fs::path rechnungsPdf(const fs::path& inst, long long belegNr) {
    for (const auto& e : fs::recursive_directory_iterator(inst / "Archiv"))
        if (const std::string n = e.path().filename().string();
            n.rfind("Rechnung_", 0) == 0 && n.ends_with("_" + std::to_string(belegNr) + ".pdf"))
            return e.path();
    return {};
}

// The federation office's member invoices: "DORVMitglAbrechnung durchf." bills the
// districts; printing the invoices while the counter "Rechnung Mitgl. (nur DORV)" is
// empty names the counter and "Einstellungen" and closes nothing; once it is set there,
// "Drucken -> Alle Belege" closes every invoice with the next numbers, without a gap,
// each with its PDF in the archive, whose printed amount is the sum of its lines and
// the amount in the database.
TEST_F(RealClientTest, FederationNumbersItsMemberInvoicesOnceTheCounterIsSet) {
    demoDatabase({"--ebene", "DORV"});
    const fs::path datei = inst() / "Datenbank/YMO_Client.FDB";
    long long mitglieder = 0;
    {
        db::Connection c(db::ConnectionParams::embedded(datei.string()));
        // The district's second club gets two members, one who joined in July of this
        // year (half rate), so that one invoice has several lines at both rates.
        const int jahr = [] {
            std::time_t t = std::time(nullptr);
            std::tm tm{};
            localtime_r(&t, &tm);
            return tm.tm_year + 1900;
        }();
        for (auto [id, namen, geboren, eintritt] :
             {std::tuple<int, const char*, db::Date, db::Date>{
                  101, "Lindner", {1980, 5, 17}, {jahr, 7, 1}},
              std::tuple<int, const char*, db::Date, db::Date>{
                  102, "Brandl", {jahr - 12, 2, 3}, {2020, 1, 1}}}) {
            c.execute(
                "INSERT INTO PERSONEN (PERSONID, NAMEN, VORNAME, GESCHLECHT, GEBURTSDATUM, "
                "STRASSE, PLZ, ORT, ERSTVEREINID, UEBERTRAGEN) VALUES (:P, :N, 'Toni', 1, :G, "
                "'Innstraße 2', '83022', 'Rosenheim', 4, 0)",
                {{"P", id}, {"N", namen}, {"G", geboren}});
            c.execute(
                "INSERT INTO MITGLIEDSCHAFTEN (MITGLIEDSCHAFTID, VEREINID, PERSONID, "
                "MITGLIEDSTYPID, EINTRITTVEREIN, INTERESSEN, UEBERTRAGEN) VALUES (:M, 4, :P, 0, "
                ":E, 1, 0)",
                {{"M", id}, {"P", id}, {"E", eintritt}});
        }
        // The memberships as the federation's import leaves them: registered; and the
        // four fee classes billing knows, each with a district share.
        c.execute("UPDATE MITGLIEDSCHAFTEN SET ERFASSUNGDORV = '2000-01-01'");
        struct Klasse {
            const char* kurz;
            int von, bis;
            const char *voll, *halb, *gau, *gauHalb;
        };
        int klasseId = 901;
        for (const Klasse& k : {Klasse{"Sch", 0, 14, "12.00", "6.00", "2.40", "1.20"},
                                Klasse{"J", 15, 17, "18.00", "9.00", "3.60", "1.80"},
                                Klasse{"Jun", 18, 20, "24.00", "12.00", "4.80", "2.40"},
                                Klasse{"S", 21, 150, "36.50", "18.25", "7.30", "3.65"}})
            c.execute(
                "INSERT INTO BEITRAGSKLASSEN (BEITRAGSKLASSEID, BEITRAGSJAHR, BEITRAGSKLASSE, "
                "BEITRAGSKLASSEKURZ, ALTERVON, ALTERBIS, BEITRAGSSATZVOLL, BEITRAGSSATZHALB, "
                "GAUANTEILVOLL, GAUANTEILHALB, BEZIRKANTEILVOLL, BEZIRKANTEILHALB, DSBANTEILVOLL, "
                "DSBANTEILHALB) VALUES (:I, 2000, :K, :K, :VON, :BIS, :V, :H, :G, :GH, 0, 0, 0, "
                "0)",
                {{"I", klasseId++},
                 {"K", k.kurz},
                 {"VON", k.von},
                 {"BIS", k.bis},
                 {"V", db::Decimal::parse(k.voll)},
                 {"H", db::Decimal::parse(k.halb)},
                 {"G", db::Decimal::parse(k.gau)},
                 {"GH", db::Decimal::parse(k.gauHalb)}});
        mitglieder = c.scalar(
                          "SELECT COUNT(*) FROM MITGLIEDSCHAFTEN M JOIN VEREINE V ON "
                          "V.VEREINID = M.VEREINID WHERE M.MITGLIEDSTYPID = 0 AND "
                          "M.AUSTRITTVEREIN IS NULL AND V.GAUID IS NOT NULL")
                         .asInt64();
        ASSERT_TRUE(c.scalar("SELECT DORVRECHNUNGSNR FROM EINSTELLUNGEN").isNull());
    }
    ASSERT_GT(mitglieder, 0);
    constexpr int kZaehler = 700;
    {
        VirtualDisplay display(dir_.path());
        RealClient client(inst(), display);
        client.login(kUser, kPassword);
        client.waitFor("the federation's main window", [](const ProbeSnapshot& s) {
            return s.window("YMO-DORV") != nullptr && s.button("Passproduktion") != nullptr;
        });
        dorvMitgliederAbrechnen(client);
        if (HasFatalFailure())
            return;

        dorvRechnungenOeffnen(client);
        alleBelegeDrucken(client);
        auto leer = client.waitFor("the message about the empty counter",
                                   [](const ProbeSnapshot& s) { return !s.messages.empty(); });
        ASSERT_EQ(leer.messages.size(), 1u) << leer.describe();
        EXPECT_NE(leer.messages[0].find("DORVRECHNUNGSNR"), std::string::npos) << leer.describe();
        EXPECT_NE(leer.messages[0].find("Rechnung Mitgl. (nur DORV)"), std::string::npos)
            << leer.describe();
        EXPECT_NE(leer.messages[0].find("\"Einstellungen\""), std::string::npos) << leer.describe();
        client.screenshot(shots() / "dorv-rechnungsnummer-leer.png");
        // Nothing was closed: no invoice went into the archive.
        if (fs::exists(inst() / "Archiv")) {
            for (const auto& e : fs::recursive_directory_iterator(inst() / "Archiv"))
                EXPECT_NE(e.path().extension(), ".pdf") << e.path();
        }
        client.clickButton("OK");
        client.waitFor("the message closed, no preview", [](const ProbeSnapshot& s) {
            return s.messages.empty() && s.window("Vorschau") == nullptr &&
                   s.hasMdi(kDorvRechnungen);
        });
        dorvRechnungenSchliessen(client);

        // The counter set where the message says.
        client.clickTab("Einstellungen");
        client.clickButton("Einstellungen");
        client.waitFor("the settings window", [](const ProbeSnapshot& s) {
            return s.window("Einstellungen") != nullptr && s.tab("Belege") != nullptr;
        });
        client.clickTab("Belege");
        client.waitFor("the documents page", [](const ProbeSnapshot& s) {
            return s.field("edDORVRECHNUNGSNR") != nullptr && s.button("Bearbeiten") != nullptr;
        });
        client.clickButton("Bearbeiten");
        client.waitFor("the settings row in edit", [](const ProbeSnapshot& s) {
            const auto* b = s.button("Übernehmen");
            return b && b->flag;
        });
        client.typeInto("edDORVRECHNUNGSNR", std::to_string(kZaehler));
        client.clickButton("Übernehmen");
        auto gesetzt = client.waitFor("the settings posted", [](const ProbeSnapshot& s) {
            const auto* b = s.button("Übernehmen");
            return b && !b->flag;
        });
        EXPECT_TRUE(gesetzt.messages.empty()) << gesetzt.describe();
        client.clickButton("Beenden");
        client.waitFor("the settings window closed",
                       [](const ProbeSnapshot& s) { return s.window("Einstellungen") == nullptr; });

        client.clickTab("Abrechnung");
        dorvRechnungenDrucken(client, shots() / "dorv-rechnungen-gedruckt.png");
        if (HasFatalFailure())
            return;
        client.clickButton("Beenden");
        EXPECT_EQ(client.process().wait(std::chrono::seconds(60)), 0)
            << client.snapshot().describe() << client.process().stderrText();
    }

    db::Connection c(db::ConnectionParams::embedded(datei.string()));
    c.open();
    EXPECT_GE(c.scalar("SELECT COUNT(*) FROM MITABRECHNUNG").asInt64(), mitglieder);
    const long long belege = c.scalar("SELECT COUNT(*) FROM BELEGE WHERE BELEGTYP = 3").asInt64();
    ASSERT_GT(belege, 0);

    db::Statement st(
        c,
        "SELECT B.BELEGID, B.BELEGNR, B.BELEGSTATUS, B.GESAMTBETRAG, "
        "(SELECT BETRAG FROM BELEGSEPABETRAG(B.BELEGID)), (SELECT SUM(L.POSITIONGESAMT) "
        "FROM BELEGPOSMITGL L WHERE L.BELEGID = B.BELEGID), (SELECT COUNT(*) FROM "
        "BELEGPOSMITGL L WHERE L.BELEGID = B.BELEGID) FROM BELEGE B WHERE "
        "B.BELEGTYP = 3 ORDER BY B.BELEGNR");
    st.execute();
    int erwartet = kZaehler;
    while (st.fetch()) {
        SCOPED_TRACE("Beleg " + st.value(0).asString());
        ASSERT_FALSE(st.value(1).isNull());
        EXPECT_EQ(st.value(1).asInt64(), ++erwartet);
        EXPECT_EQ(st.value(2).asInt64(), 2);  // closed
        const long long betrag = cent(st.value(3));
        EXPECT_GT(betrag, 0);
        EXPECT_EQ(cent(st.value(4)), betrag);
        EXPECT_EQ(cent(st.value(5)), betrag);
        const fs::path pdf = rechnungsPdf(inst(), st.value(1).asInt64());
        ASSERT_FALSE(pdf.empty()) << "PDF der Rechnung " << st.value(1).asInt64();
        const std::string text = pdfText(pdf, dir_.path());
        // The member-count lines lie between the column heads and "Summe"; each ends
        // with its total. The invoice amount is the sum of those totals.
        std::istringstream in(text);
        std::string zeile;
        bool zeilen = false;
        long long summe = 0, gedruckt = -1, summenzeile = -1;
        int anzahl = 0;
        while (std::getline(in, zeile)) {
            const auto b = betraegeIn(zeile);
            if (zeile.find("Rechnungsbetrag") != std::string::npos && !b.empty())
                gedruckt = b.back();
            else if (zeile.find("Summe") != std::string::npos && !b.empty()) {
                summenzeile = b.back();
                zeilen = false;
            } else if (zeile.find("Gesamt") != std::string::npos)
                zeilen = true;
            else if (zeilen && !b.empty()) {
                summe += b.back();
                ++anzahl;
            }
        }
        EXPECT_EQ(anzahl, st.value(6).asInt64()) << text;
        EXPECT_EQ(summe, betrag) << text;
        EXPECT_EQ(summenzeile, betrag) << text;
        EXPECT_EQ(gedruckt, betrag) << text;
    }
    EXPECT_EQ(erwartet, kZaehler + belege);
    // The district with two clubs: one invoice, a line per club, the new club's line at
    // a full and a half rate.
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM BELEGPOSMITGL L JOIN BELEGE B ON B.BELEGID = "
                       "L.BELEGID WHERE B.REFERENZID = 1")
                  .asInt64(),
              2);
    EXPECT_EQ(c.scalar("SELECT A_S_HALB + A_SCH FROM BELEGPOSMITGL WHERE VEREINID = 4").asInt64(),
              2);
}

}  // namespace
}  // namespace ymo::test

// ---- the federation office takes over new first members its regions sent ----------------

namespace ymo::test {
namespace {

// The demo server holds, for the federation office, one upward package per region
// with the new first members of its clubs as their districts sent them. A new
// federation installation fetches them with "Daten abholen"; the automatic import
// applies each person with its first-issue application and leaves the membership,
// new to the office, in the pool. Two of them are taken over with "Als Erstmitglied
// übernehmen" through the release dialog (produce, full costs); each then has
// exactly one application, its membership the federation's capture date, and the
// federation's member billing bills them into invoices.
TEST_F(FirstStartTest, FederationTakesOverItsRegionsNewFirstMembersAndBillsThem) {
    prepare(1);
    provisionUnattended(inst(), 1);
    const fs::path datei = onlyDatabase(inst());
    {
        db::Connection c(db::ConnectionParams::embedded(datei.string()));
        c.open();
        ASSERT_EQ(c.scalar("SELECT COUNT(*) FROM MITGLIEDSCHAFTEN").asInt64(), 0);
        // The office's own row and each district's chairman, whom its invoices address,
        // came with the provisioning.
        ASSERT_EQ(c.scalar("SELECT COUNT(*) FROM DORV").asInt64(), 1);
        ASSERT_EQ(c.scalar("SELECT COUNT(*) FROM GAUFUNKTIONAERE F JOIN PERSONEN P ON "
                           "P.PERSONID = F.PERSONID WHERE F.GAUFUNKTTYPID = 1")
                      .asInt64(),
                  c.scalar("SELECT COUNT(*) FROM GAUE").asInt64());
        // The invoice counter as "Einstellungen" sets it (that road has its own test).
        c.execute("UPDATE EINSTELLUNGEN SET DORVRECHNUNGSNR = 500");
    }

    VirtualDisplay display(dir_.path());
    RealClient client(inst(), display);
    client.login(kUser, kPassword);
    client.waitFor("the federation's main window", [](const ProbeSnapshot& s) {
        return s.window("YMO-DORV") != nullptr && s.button("Passproduktion") != nullptr;
    });
    // The federation's first ribbon page is wide: the main window opens wide enough to
    // show its transfer group instead of folding it away.
    client.waitFor("the transfer group", [](const ProbeSnapshot& s) {
        return s.button("Daten abholen") != nullptr && s.button("Importpool") != nullptr;
    });
    datenAbholen(client);
    if (HasFatalFailure())
        return;

    client.clickButton("Importpool");
    auto pool = client.waitFor("the pool with a region's new members", [](const ProbeSnapshot& s) {
        const auto* t = s.table("grVorgaenge");
        return s.hasMdi("frImportPool") && t && t->rows >= 2;
    });
    const int vorher = pool.table("grVorgaenge")->rows;
    client.screenshot(shots() / "importpool-dorv.png");
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("Vorgang " + std::to_string(i + 1));
        auto angeboten = empfangenenDatensatzWaehlen(client);
        ASSERT_TRUE(angeboten.button("Als Erstmitglied übernehmen")->flag) << angeboten.describe();
        client.clickButton("Als Erstmitglied übernehmen");
        auto frei = client.waitFor("the release dialog", [](const ProbeSnapshot& s) {
            return !s.messages.empty() || s.window("PassNachrichtFreigabe") != nullptr;
        });
        ASSERT_TRUE(frei.messages.empty()) << frei.describe();
        client.clickLowestButton("Übernehmen");
        auto zu = client.waitFor("the release dialog closed", [](const ProbeSnapshot& s) {
            return s.window("PassNachrichtFreigabe") == nullptr;
        });
        EXPECT_TRUE(zu.messages.empty()) << zu.describe();
        client.clickTab("Pakete");
        auto rest = client.waitFor("one process fewer", [&](const ProbeSnapshot& s) {
            const auto* t = s.table("grVorgaenge");
            return t && t->rows == vorher - i - 1;
        });
        EXPECT_TRUE(rest.messages.empty()) << rest.describe();
    }
    client.clickLowestButton("Beenden");
    client.waitFor("the pool closed",
                   [](const ProbeSnapshot& s) { return !s.hasMdi("frImportPool"); });

    dorvMitgliederAbrechnen(client);
    if (HasFatalFailure())
        return;
    dorvRechnungenDrucken(client, shots() / "dorv-demo-rechnungen.png");
    if (HasFatalFailure())
        return;
    beendenOhneSenden(client);

    db::Connection c(db::ConnectionParams::embedded(datei.string()));
    c.open();
    // The two taken over: their membership with the federation's capture date, billed
    // once, and their one application accepted with the release's costs.
    db::Statement st(
        c,
        "SELECT M.PERSONID, M.ERFASSUNGDORV, (SELECT COUNT(*) FROM MITABRECHNUNG A WHERE "
        "A.MITGLIEDSCHAFTID = M.MITGLIEDSCHAFTID), D.ANTRAGSTYP, D.PASSSTATUS, D.KOSTENTYP, "
        "D.FREIGABEDATUM, D.BEARBEITETDORV FROM MITGLIEDSCHAFTEN M JOIN PASSDATEN D ON "
        "D.PERSONID = M.PERSONID ORDER BY M.PERSONID");
    st.execute();
    int uebernommen = 0;
    while (st.fetch()) {
        ++uebernommen;
        SCOPED_TRACE("Person " + st.value(0).asString());
        EXPECT_FALSE(st.value(1).isNull());
        EXPECT_EQ(st.value(2).asInt64(), 1);
        EXPECT_EQ(st.value(3).asInt64Or(-1), 1);  // first issue
        EXPECT_EQ(st.value(4).asInt64Or(-1), 4);  // accepted
        EXPECT_EQ(st.value(5).asInt64Or(-1), 1);  // full costs
        EXPECT_FALSE(st.value(6).isNull());
        EXPECT_FALSE(st.value(7).isNull());
    }
    EXPECT_EQ(uebernommen, 2);
    // One application per person, for the twelve the regions sent.
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM PASSDATEN").asInt64(), 12);
    EXPECT_EQ(c.scalar("SELECT COUNT(DISTINCT PERSONID) FROM PASSDATEN").asInt64(), 12);
    EXPECT_GT(c.scalar("SELECT COUNT(*) FROM BELEGE WHERE BELEGTYP = 3").asInt64(), 0);
    EXPECT_EQ(c.scalar("SELECT SUM(A_S + A_JUN + A_J + A_SCH + A_S_HALB + A_JUN_HALB + A_J_HALB + "
                       "A_SCH_HALB) FROM BELEGPOSMITGL")
                  .asInt64(),
              2);
    // Those still in the pool have their person and application, not yet a membership.
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM IPMITGLIEDSCHAFTEN").asInt64(), 12 - 2);

    // Each printed invoice: the office as sender, the district's chairman with his
    // address as addressee, the district named; no empty place printed.
    db::Statement rechnung(
        c,
        "SELECT B.BELEGNR, G.GAUNR, G.GAUNAME, P.VORNAME, P.NAMEN, P.STRASSE, P.PLZ, P.ORT "
        "FROM BELEGE B JOIN GAUE G ON G.GAUID = B.REFERENZID JOIN GAUFUNKTIONAERE F ON "
        "F.GAUID = G.GAUID AND F.GAUFUNKTTYPID = 1 JOIN PERSONEN P ON P.PERSONID = F.PERSONID "
        "WHERE B.BELEGTYP = 3 ORDER BY B.BELEGNR");
    rechnung.execute();
    int gedruckt = 0;
    while (rechnung.fetch()) {
        ++gedruckt;
        SCOPED_TRACE("Rechnung " + rechnung.value(0).asString());
        const fs::path pdf = rechnungsPdf(inst(), rechnung.value(0).asInt64());
        ASSERT_FALSE(pdf.empty());
        const std::string text = pdfText(pdf, dir_.path());
        for (const std::string& erwartet :
             {std::string("Demo-Landesverband, Verbandsplatz 1, 99990 Musterstadt"),
              rechnung.value(1).asString() + " " + rechnung.value(2).asString(),
              rechnung.value(3).asString() + " " + rechnung.value(4).asString(),
              rechnung.value(5).asString(),
              rechnung.value(6).asString() + " " + rechnung.value(7).asString()})
            EXPECT_NE(text.find(erwartet), std::string::npos) << erwartet << "\n" << text;
        EXPECT_EQ(text.find(", ,"), std::string::npos) << text;
    }
    EXPECT_EQ(gedruckt, c.scalar("SELECT COUNT(*) FROM BELEGE WHERE BELEGTYP = 3").asInt64());
}

}  // namespace
}  // namespace ymo::test
