// The road of a new member's pass number through the real programs and a real
// YmoCommServer: club 1051 makes a new member and sends; district 105 fetches him,
// takes him over in its import pool and sends, which draws his pass number; club 1051
// fetches again and its member editor shows the number.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/crypto/CredentialCipher.h"
#include "platform/db/Connection.h"
#include "platform/db/Statement.h"
#include "tests/standins/commserver/CommServerHarness.h"
#include "tests/support/RealClient.h"
#include "tests/support/TempDir.h"

namespace ymo::test {
namespace {

namespace fs = std::filesystem;
namespace db = ymo::db;

// Runs two installations, a club's and a district's, in separate folders below one temporary
// folder against one server process. The fixture lays out and provisions each folder, the test
// writes the new member straight into the club's database, and real clients on one display do the
// rest. The order matters: a client has ended before the next one starts and before the test opens
// that installation's database, so each step finds what the step before it left on the server. The
// person's id, drawn at the start, finds him again in both databases at the end.
constexpr const char* kUser = "kassier";
constexpr const char* kPassword = "Schuetzen-2026";

class PassNumberRoadTest : public ::testing::Test {
  protected:
    // A new installation as scripts/run prepares it, provisioned from the server.
    void install(const fs::path& folder, int nr) {
        // An ASSERT in this helper only leaves the helper, not the test, so a caller has to ask
        // HasFatalFailure() afterwards.
        RealClient::layOutInstallation(folder);
        ymo::createKeyFile(folder / "YmoClient.key");
        RealClient::createUser(folder, kUser, kPassword);
        const fs::path konten = dir_.path() / ("Konten-" + std::to_string(nr) + ".txt");
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // the account tool reads the file. For nr 105 the row begins "105;ymo105;".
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
        // Started without a display and with its number in the environment, the client provisions
        // itself and ends. Exit code 0 is required, because the later steps need the database this
        // start creates.
        ChildProcess p(folder / "YmoClient", {}, folder, folder,
                       {"QT_QPA_PLATFORM=offscreen", "YMO_UNATTENDED=1",
                        "YMO_INSTALLATIONSNUMMER=" + std::to_string(nr)});
        ASSERT_EQ(p.wait(std::chrono::seconds(300)), 0) << p.stderrText();
    }
    static std::unique_ptr<db::Connection> database(const fs::path& folder) {
        fs::path file;
        // The database is found by its extension, since its file name differs between
        // installations. The folder should hold one .FDB file: with several, the last one listed
        // is taken, and the listing order is unspecified.
        for (const auto& e : fs::directory_iterator(folder / "Datenbank"))
            if (e.path().extension() == ".FDB")
                file = e.path();
        auto c = std::make_unique<db::Connection>(db::ConnectionParams::embedded(file.string()));
        c->open();
        return c;
    }
    // The pictures go to the build folder, not into the test's temporary folder.
    static fs::path shots() { return RealClient::buildDir() / "e2e-screenshots"; }

    // Members are destroyed in reverse order, so the server process goes before the folder does.
    TempDir dir_;
    CommServerProcess server_;
};

// "Beenden" of the ribbon; a question about data not yet sent is answered "Nein".
void beenden(RealClient& client) {
    client.clickButton("Beenden");
    const auto bis = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // The question comes only when unsent data is left, so the loop also ends when the program
    // exits by itself. After 120 s without either it gives up, and the exit check below decides.
    while (client.process().running() && std::chrono::steady_clock::now() < bis) {
        const ProbeSnapshot s = client.snapshot();
        if (!s.messages.empty()) {
            client.clickButton("Nein");
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(client.process().wait(std::chrono::seconds(60)), 0)
        << client.snapshot().describe() << client.process().stderrText();
}

// A NULL number becomes an empty text. FIRST 1 has no ORDER BY, so the answer is definite only
// while the person has a single application.
std::string passNumber(db::Connection& c, long long person) {
    auto v =
        c.scalar("SELECT FIRST 1 PASSNUMMER FROM PASSDATEN WHERE PERSONID = :P", {{"P", person}});
    return v.isNull() ? "" : v.asString();
}

TEST_F(PassNumberRoadTest, DistrictsPassNumberReachesTheClubsMemberEditor) {
    const fs::path verein = dir_.path() / "Verein", gau = dir_.path() / "Gau";
    install(verein, 1051);
    install(gau, 105);
    if (HasFatalFailure())
        return;
    // The new member as the new-member wizard leaves him: person, first-club
    // membership and a first-issue application, all marked for the upload.
    long long person = 0;
    {
        // The connection lives in this block only and is closed before the club's client starts on
        // the same file.
        auto db = database(verein);
        db::Connection& c = *db;
        // GEN_ID with step 1 advances the generator and returns the new value, so ids the client
        // later draws from the same generator do not collide with these rows.
        auto id = [&c](const char* gen) {
            return c.scalar(std::string("SELECT GEN_ID(") + gen + ", 1) FROM RDB$DATABASE")
                .asInt64();
        };
        // Both final lookups use this id, so the test relies on the transfer keeping PERSONID
        // unchanged from club to district.
        person = id("GEN_PERSONEN_ID");
        c.execute(
            "INSERT INTO PERSONEN (PERSONID, NAMEN, VORNAME, GESCHLECHT, GEBURTSDATUM, STRASSE, "
            "PLZ, ORT, ERSTVEREINID, UEBERTRAGEN) VALUES (:P, 'Amberger', 'Zenzi', 0, "
            "'2001-04-12', 'Moosweg 3', '21271', 'Birkenwald', 1051, 1)",
            {{"P", person}});
        c.execute(
            "INSERT INTO MITGLIEDSCHAFTEN (MITGLIEDSCHAFTID, VEREINID, PERSONID, MITGLIEDSTYPID, "
            "EINTRITTVEREIN, INTERESSEN, NEUANLAGE, UEBERTRAGEN) VALUES (:M, 1051, :P, 0, "
            "CURRENT_DATE, 1, 1, 1)",
            {{"M", id("GEN_MITGLIEDSCHAFTEN_ID")}, {"P", person}});
        // The application holds its own copy of name and birth date, which must match the person's
        // row above.
        c.execute(
            "INSERT INTO PASSDATEN (PASSDATENID, PERSONID, ERSTVEREINID, NAMEN, VORNAME, "
            "GEBURTSDATUM, PASSNUMMER, ANTRAGSTYP, PASSSTATUS, BEARBEITETVEREIN, UEBERTRAGEN) "
            "VALUES (:D, :P, 1051, 'Amberger', 'Zenzi', '2001-04-12', '', 1, 0, CURRENT_DATE, 1)",
            {{"D", id("GEN_PASSDATEN_ID")}, {"P", person}});
    }

    // All three client starts share this display; declared before them, it outlives each one.
    VirtualDisplay display(dir_.path());
    {
        RealClient club(verein, display);
        club.login(kUser, kPassword);
        club.waitFor("the club's main window", [](const ProbeSnapshot& s) {
            return s.window("YMO-Verein") != nullptr && s.button("Daten senden") != nullptr;
        });
        uebertragen(club, "Daten senden", "Upload starten");
        if (HasFatalFailure())
            return;
        beenden(club);
    }

    {
        // The district starts only after the club's upload has finished and its client has ended;
        // fetched earlier, the pool would lack the member.
        RealClient district(gau, display);
        district.login(kUser, kPassword);
        district.waitFor("the district's main window", [](const ProbeSnapshot& s) {
            return s.window("YMO-Gau") != nullptr && s.button("Daten abholen") != nullptr;
        });
        uebertragen(district, "Daten abholen", "Download starten");
        if (HasFatalFailure())
            return;
        district.clickButton("Importpool");
        // One row is expected because the club sent one new member.
        district.waitFor("the pool with the new member", [](const ProbeSnapshot& s) {
            const auto* t = s.table("grVorgaenge");
            return s.hasMdi("frImportPool") && t && t->rows == 1;
        });
        empfangenenDatensatzWaehlen(district);
        district.screenshot(shots() / "passnummer-importpool.png");
        // The district already holds him from its top-down download: the signed form
        // must be marked present before he is taken over as the first member.
        if (!district.snapshot().button("Als Erstmitglied übernehmen")->flag) {
            district.clickButton("Antrag vorhanden");
            district.waitFor("the take-over enabled with the form present",
                             [](const ProbeSnapshot& s) {
                                 // For a button, flag means enabled. Its presence is not enough,
                                 // as the take-over is shown disabled until the form is marked
                                 // present.
                                 const auto* b = s.button("Als Erstmitglied übernehmen");
                                 return b && b->flag;
                             });
        }
        district.clickButton("Als Erstmitglied übernehmen");
        // A district releases without costs; the release dialog comes only with a
        // message to send, and a question only when both records are to be merged.
        const auto bis = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // No break here: the question, the release dialog, both in turn or neither may appear, so
        // the loop watches for the full 10 s, at most about 33 rounds of 300 ms.
        while (std::chrono::steady_clock::now() < bis) {
            const ProbeSnapshot s = district.snapshot();
            if (!s.messages.empty()) {
                // Any other message ends the test instead of being confirmed with "Ja".
                ASSERT_NE(s.messages[0].find("selbe Person"), std::string::npos) << s.describe();
                district.clickButton("Ja");
            } else if (s.window("PassNachrichtFreigabe") != nullptr) {
                // The dialog's grid navigator has an "Übernehmen" of its own higher up; the lowest
                // one belongs to the dialog.
                district.clickLowestButton("Übernehmen");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        // The process list lies on this tab, while the take-over happened on the editing tab.
        district.clickTab("Pakete");
        auto leer = district.waitFor("the pool worked off", [](const ProbeSnapshot& s) {
            const auto* t = s.table("grVorgaenge");
            return s.messages.empty() && s.window("PassNachrichtFreigabe") == nullptr && t &&
                   t->rows == 0;
        });
        EXPECT_TRUE(leer.messages.empty()) << leer.describe();
        // The lowest "Beenden" closes the pool window; the ribbon's would end the program.
        district.clickLowestButton("Beenden");
        district.waitFor("the import pool closed",
                         [](const ProbeSnapshot& s) { return !s.hasMdi("frImportPool"); });
        uebertragen(district, "Daten senden", "Upload starten");
        if (HasFatalFailure())
            return;
        beenden(district);
    }
    // Read only after the upload, which draws the number, and after the district's client has
    // ended.
    std::string number;
    { number = passNumber(*database(gau), person); }
    // Three digits of the district and five running ones, as in 20500001 for district 205. The
    // running part is not fixed here, only the length and the prefix.
    ASSERT_EQ(number.size(), 8u) << number;
    EXPECT_EQ(number.substr(0, 3), "105");

    RealClient club(verein, display);
    club.login(kUser, kPassword);
    club.waitFor("the club's main window", [](const ProbeSnapshot& s) {
        return s.window("YMO-Verein") != nullptr && s.button("Daten abholen") != nullptr;
    });
    uebertragen(club, "Daten abholen", "Download starten");
    if (HasFatalFailure())
        return;
    club.clickButton("Mitglieder");
    club.waitFor("the member list", [](const ProbeSnapshot& s) {
        const auto* t = s.table("cxGridPersonen");
        return t && t->rows > 0;
    });
    // Narrowing the list to one row makes sure that "Mitglied bearbeiten" opens this member and no
    // other.
    club.typeInto("teNamen", "Amberger");
    club.key("Return");
    club.waitFor("the search for Amberger", [](const ProbeSnapshot& s) {
        const auto* t = s.table("cxGridPersonen");
        return t && t->rows == 1;
    });
    club.clickButton("Mitglied bearbeiten");
    club.waitFor("the member editor", [](const ProbeSnapshot& s) {
        // Only the start of the title is compared, because more text follows the name.
        for (const auto& [title, active] : s.mdi)
            if (title.rfind("Zenzi Amberger", 0) == 0)
                return true;
        return false;
    });
    club.clickTab("Passdaten");
    club.waitFor("the pass page", [](const ProbeSnapshot& s) {
        const auto* t = s.tab("Passdaten");
        // For a tab, flag means that its page is in front.
        return t && t->flag;
    });
    club.screenshot(shots() / "passnummer-mitgliedseditor.png");
    // Ended as a logout ends it: like "Beenden", without questions.
    ::kill(club.process().pid(), SIGTERM);
    // The client must have ended before the test opens its database below.
    EXPECT_EQ(club.process().wait(std::chrono::seconds(60)), 0) << club.process().stderrText();
    // The screenshot is not evaluated: the proof is the club's own row, which must hold exactly
    // the number the district's database has.
    EXPECT_EQ(passNumber(*database(verein), person), number);
}

}  // namespace
}  // namespace ymo::test
