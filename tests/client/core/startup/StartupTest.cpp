// The start-up sequence of the shared data module against real settings files.

#include <gtest/gtest.h>

#include "client/core/Tdm1.h"
#include "platform/text/Text.h"
#include "tests/support/TempDir.h"
#include "tests/support/db/TempDatabase.h"

using namespace ymo::client;
using ymo::text::writeFileBytes;

namespace {

// The part of the local schema start-up reads.
const char* kSchema = R"(
CREATE GENERATOR GEN_SCHIESSSTAETTEN_ID;
CREATE TABLE EINSTELLUNGEN (
  EINSTELLUNGID INTEGER NOT NULL PRIMARY KEY,
  DBVERSION INTEGER,
  LIZENZ VARCHAR(255) NOT NULL,
  ANONYMISIERTEDB SMALLINT DEFAULT 0);
INSERT INTO EINSTELLUNGEN (EINSTELLUNGID, DBVERSION, LIZENZ, ANONYMISIERTEDB) VALUES (1, 74, '12;0;0;5', 1);
COMMIT;
)";

const char* kEmbedded =
    "[DORV_YmoClient]\r\nDriverID=FB_EMBED\r\nDatabase=Datenbank\\YMO.FDB\r\n"
    "User_Name=U1\r\nPassword=P1\r\nCharacterSet=UTF8\r\n";
// The credentials the database layer gets after deciphering: the embedded engine
// checks no password, the user must be the owner.
std::string plain(const std::string& stored) {
    return stored == "U1" ? "SYSDBA" : "x";
}

struct Harness {
    ymo::test::TempDir dir;
    Application app;
    std::vector<std::string> messages;
    std::vector<std::string> calls;
    ymo::testsupport::TempDatabase db{kSchema};
    Tdm1::Services services;

    Harness() {
        // The database lies where an installation keeps it.
        std::filesystem::create_directories(dir / "Datenbank");
        std::filesystem::copy_file(db.path(), dir / "Datenbank" / "YMO.FDB");
        app.showMessage = [this](const std::string& m) { messages.push_back(m); };
        services.exePath = dir / "YmoClient";
        services.clientName = "PLATZ1";
        services.isAlreadyRunning = [this](const std::string&) {
            calls.push_back("mutex");
            return false;
        };
        services.decrypt = [this](const std::string& s) {
            calls.push_back("decrypt " + s);
            return plain(s);
        };
        services.login = [this](Tdm1&) {
            calls.push_back("login");
            return ModalResult::Ok;
        };
        services.updateDBToActualVersion = [this](Tdm1&) {
            calls.push_back("update");
            return true;
        };
    }
    // The settings row of the installation's database.
    void settings(const std::string& lizenz, int anonymisiert = 0) {
        ymo::db::Connection c(
            ymo::db::ConnectionParams::embedded((dir / "Datenbank/YMO.FDB").string()));
        c.execute("UPDATE EINSTELLUNGEN SET LIZENZ = :L, ANONYMISIERTEDB = :A",
                  {{"L", lizenz}, {"A", anonymisiert}});
    }
    long long generator() {
        ymo::db::Connection c(
            ymo::db::ConnectionParams::embedded((dir / "Datenbank/YMO.FDB").string()));
        return c.genId("GEN_SCHIESSSTAETTEN_ID", 0);
    }
    void ini(const std::string& cp1252) { writeFileBytes(dir / "YmoClient.ini", cp1252); }
    std::unique_ptr<Tdm1> tryRun() {
        auto dm = std::make_unique<Tdm1>(app, services);
        try {
            dm->DataModuleCreate();
        } catch (const std::exception& e) {
            messages.push_back(std::string("Fehler: ") + e.what());
        }
        return dm;
    }
    std::unique_ptr<Tdm1> run() {
        auto dm = std::make_unique<Tdm1>(app, services);
        dm->DataModuleCreate();
        return dm;
    }
};

}  // namespace

TEST(Startup, SecondInstanceEndsBeforeReadingAnything) {
    Harness h;
    h.services.isAlreadyRunning = [](const std::string&) { return true; };
    h.ini("[DORV_YmoClient]\r\nDriverID=FB\r\nUser_Name=kaputt\r\n");
    auto dm = h.run();
    EXPECT_TRUE(h.app.Terminated());
    EXPECT_EQ(h.messages, std::vector<std::string>{"Die Anwendung ist bereits gestartet."});
    EXPECT_TRUE(dm->IniFileName().empty());
    EXPECT_FALSE(dm->ConnectionParamsRead());
    EXPECT_FALSE(dm->FDConnection1().isOpen());
}

TEST(Startup, FullSequenceReadsSettingsIdentityAndLevel) {
    Harness h;
    h.ini(std::string(kEmbedded) + "[Einstellungen]\r\nHilfeBox=0\r\nAbrechnungsMethode=3\r\n" +
          "IDsAnzeigen=1\r\n[Skin]\r\nSkin=\r\n");
    h.services.updateDBToActualVersion = [&](Tdm1& dm) {
        h.calls.push_back("update");
        EXPECT_FALSE(dm.FDConnection1().isOpen());  // the update opens its own way
        dm.setUpdateGereratorS(true);
        return true;
    };
    auto dm = h.run();

    EXPECT_FALSE(h.app.Terminated());
    EXPECT_TRUE(h.messages.empty());
    EXPECT_EQ(h.calls,
              (std::vector<std::string>{"mutex", "decrypt U1", "decrypt P1", "login", "update"}));
    EXPECT_EQ(dm->IniFileName(), (h.dir / "YmoClient.ini").string());
    EXPECT_EQ(dm->LayoutIni(), (h.dir / "Layout_PLATZ1.ini").string());
    EXPECT_FALSE(dm->ShowHintGroupBox());
    EXPECT_EQ(dm->AbrechnungsMethode(), amKomplettMitSepa);
    EXPECT_TRUE(dm->ShowIDs());
    EXPECT_EQ(dm->Skin(), "");  // present but empty: the plain style
    // Relative database path below the program folder, credentials in memory only.
    EXPECT_EQ(dm->ConnectionParams().get("Database"), (h.dir / "Datenbank/YMO.FDB").string());
    EXPECT_EQ(dm->ConnectionParams().get("user_name"), "SYSDBA");
    EXPECT_NE(ymo::text::readFileBytes(h.dir / "YmoClient.ini").find("User_Name=U1"),
              std::string::npos);
    EXPECT_TRUE(dm->AnonymisierteDB());
    EXPECT_EQ(dm->LizenzTyp(), ltBezirk);
    EXPECT_EQ(dm->LizenzID(), 12);
    EXPECT_EQ(dm->Lizenz(), "Bezirk");
    EXPECT_EQ(dm->IgnoreFieldList(), (std::vector<std::string>{"GEAENDERTAM", "GEAENDERTVON",
                                                               "TRANSFERID", "UEBERTRAGEN"}));
    EXPECT_EQ(dm->KontaktTypLu().at(4).TypText, "Telefon (geschäftlich)");
    dm.reset();
    // The step to version 74 moved the generator of shooting ranges into the key range.
    EXPECT_EQ(h.generator(), 12000000000LL);
}

TEST(Startup, GeneratorStaysWithoutTheStepTo74) {
    Harness h;
    h.ini(kEmbedded);
    h.settings("7;15;3;1");
    auto dm = h.run();
    EXPECT_FALSE(h.app.Terminated());
    EXPECT_EQ(dm->LizenzTyp(), ltVerein);
    EXPECT_FALSE(dm->AnonymisierteDB());
    dm.reset();
    EXPECT_EQ(h.generator(), 0);
}

TEST(Startup, DefaultsWithoutSettingsFile) {
    Harness h;
    auto dm = h.tryRun();
    EXPECT_EQ(dm->Skin(), "Black");
    EXPECT_TRUE(dm->ShowHintGroupBox());
    EXPECT_EQ(dm->AbrechnungsMethode(), amNurVorschau);
    EXPECT_TRUE(dm->ConnectionParams().empty());
    // No connection section: no first start, the login still comes; the first real
    // database access then fails and ends start-up with its error.
    EXPECT_EQ(h.calls, (std::vector<std::string>{"mutex", "login", "update"}));
    EXPECT_TRUE(h.app.Terminated());
    ASSERT_EQ(h.messages.size(), 1u);
    EXPECT_EQ(h.messages[0].rfind("Fehler: ", 0), 0u);
}

TEST(Startup, AbsoluteAndServerPathsStayAsTheyAre) {
    Harness h;
    h.ini(
        "[DORV_YmoClient]\r\nDriverID=FB\r\nServer=127.0.0.1\r\nPort=1\r\n"
        "Database=C:\\DB\\X.FDB\r\n");
    h.services.login = [](Tdm1&) { return ModalResult::Cancel; };
    auto dm = h.run();
    EXPECT_EQ(dm->ConnectionParams().get("Database"), "C:\\DB\\X.FDB");
    Harness h2;
    h2.ini("[DORV_YmoClient]\r\nDriverID=FB_EMBED\r\nDatabase=" +
           (h2.dir / "Datenbank/YMO.FDB").string() + "\r\nUser_Name=U1\r\n");
    auto dm2 = h2.run();
    EXPECT_FALSE(h2.app.Terminated());
    EXPECT_EQ(dm2->ConnectionParams().get("Database"), (h2.dir / "Datenbank/YMO.FDB").string());
}

TEST(Startup, FirstStartOnlyForAMissingEmbeddedDatabase) {
    // A server database that does not exist never opens the first-start dialog.
    Harness server;
    server.ini("[DORV_YmoClient]\r\nDriverID=FB\r\nDatabase=Datenbank\\fehlt.FDB\r\n");
    server.services.firstStart = [&](Tdm1&) {
        server.calls.push_back("first");
        return ModalResult::Ok;
    };
    server.services.login = [](Tdm1&) { return ModalResult::Cancel; };
    server.run();
    EXPECT_EQ(std::count(server.calls.begin(), server.calls.end(), "first"), 0);

    const std::string missing =
        "[DORV_YmoClient]\r\nDriverID=FB_EMBED\r\nDatabase=Datenbank\\NEU.FDB\r\n";
    // Cancelled first start: ends without a message, no login.
    Harness cancel;
    cancel.ini(missing);
    cancel.services.firstStart = [](Tdm1&) { return ModalResult::Cancel; };
    cancel.run();
    EXPECT_TRUE(cancel.app.Terminated());
    EXPECT_TRUE(cancel.messages.empty());
    EXPECT_EQ(std::count(cancel.calls.begin(), cancel.calls.end(), "login"), 0);

    // Successful first start: the rewritten section is read and deciphered again.
    Harness ok;
    ok.ini(missing);
    ok.services.firstStart = [&](Tdm1&) {
        std::filesystem::copy_file(ok.dir / "Datenbank/YMO.FDB", ok.dir / "Datenbank/ERST.FDB");
        ok.ini(
            "[DORV_YmoClient]\r\nDriverID=FB_EMBED\r\nDatabase=Datenbank\\ERST.FDB\r\n"
            "User_Name=U1\r\n");
        return ModalResult::Ok;
    };
    auto dm = ok.run();
    EXPECT_FALSE(ok.app.Terminated()) << (ok.messages.empty() ? "" : ok.messages[0]);
    EXPECT_EQ(dm->ConnectionParams().get("Database"), (ok.dir / "Datenbank/ERST.FDB").string());
    EXPECT_EQ(dm->ConnectionParams().get("User_Name"), "SYSDBA");
}

TEST(Startup, EveryEndingWithItsMessage) {
    struct Case {
        const char* name;
        std::function<void(Harness&)> setup;
        std::vector<std::string> messages;
    } cases[] = {
        {"login cancelled",
         [](Harness& h) { h.services.login = [](Tdm1&) { return ModalResult::Cancel; }; },
         {}},
        {"schema update failed",
         [](Harness& h) { h.services.updateDBToActualVersion = [](Tdm1&) { return false; }; },
         {"Fehler beim Update der Datenbankversion."}},
        {"schema update declined or failed in a step, with its own message first",
         [](Harness& h) {
             h.services.updateDBToActualVersion = [&h](Tdm1&) {
                 h.app.showMessage("Updateversuch von 70 auf 71 fehlgeschlagen");
                 h.app.Terminate();
                 return false;
             };
         },
         {"Updateversuch von 70 auf 71 fehlgeschlagen",
          "Fehler beim Update der Datenbankversion."}},
        {"database newer than the program: its message alone",
         [](Harness& h) {
             h.services.updateDBToActualVersion = [&h](Tdm1&) {
                 h.app.showMessage("Die Datenbankstruktur ist neuer …");
                 h.app.Terminate();
                 return true;
             };
         },
         {"Die Datenbankstruktur ist neuer …"}},
        {"no identity",
         [](Harness& h) { h.settings("?"); },
         {"Die Datenbank enthält keine gültige Installationskennung (\"?\").\r\nBitte richten "
          "Sie die Installation über den Service-Dialog neu ein."}},
        {"no login in this build",
         [](Harness& h) { h.services.login = nullptr; },
         {"Die Anmeldung ist in dieser Programmversion noch nicht enthalten. Das Programm wird "
          "beendet."}},
        {"no schema update in this build",
         [](Harness& h) { h.services.updateDBToActualVersion = nullptr; },
         {"Die Aktualisierung der Datenbankstruktur ist in dieser Programmversion noch nicht "
          "enthalten. Das Programm wird beendet."}},
        {"no first start in this build",
         [](Harness& h) {
             h.ini("[DORV_YmoClient]\r\nDriverID=FB_EMBED\r\nDatabase=Datenbank\\NEU.FDB\r\n");
         },
         {"Die Ersteinrichtung einer neuen Datenbank ist in dieser Programmversion noch nicht "
          "enthalten. Das Programm wird beendet."}},
    };
    for (auto& c : cases) {
        Harness h;
        h.ini(kEmbedded);
        c.setup(h);
        h.services.updateDBToActualVersion =
            h.services.updateDBToActualVersion
                ? std::function<bool(Tdm1&)>(
                      [&, inner = h.services.updateDBToActualVersion](Tdm1& dm) {
                          dm.setUpdateGereratorS(true);
                          return inner(dm);
                      })
                : nullptr;
        auto dm = h.run();
        EXPECT_TRUE(h.app.Terminated()) << c.name;
        EXPECT_EQ(h.messages, c.messages) << c.name;
        dm.reset();
        EXPECT_EQ(h.generator(), 0) << c.name;
    }
}

TEST(Startup, ReachabilityErrorsAreSwallowed) {
    // The database is missing when start-up first looks; the update creates it.
    Harness h;
    h.ini(
        "[DORV_YmoClient]\r\nDriverID=FB\r\nServer=127.0.0.1\r\nPort=1\r\n"
        "Database=/nirgends/X.FDB\r\n");
    bool reached = false;
    h.services.updateDBToActualVersion = [&](Tdm1&) {
        reached = true;
        return false;
    };
    h.run();
    EXPECT_TRUE(reached);
    EXPECT_EQ(h.messages, std::vector<std::string>{"Fehler beim Update der Datenbankversion."});
}

TEST(Startup, UndecipherableCredentialsEndStartupWithTheError) {
    Harness h;
    h.ini(kEmbedded);
    h.services.decrypt = [](const std::string&) -> std::string {
        throw std::runtime_error("Der verschlüsselte Wert kann nicht entschlüsselt werden.");
    };
    auto dm = std::make_unique<Tdm1>(h.app, h.services);
    EXPECT_THROW(dm->DataModuleCreate(), std::runtime_error);
    EXPECT_TRUE(h.app.Terminated());
    EXPECT_FALSE(dm->ConnectionParamsRead());
}

TEST(Startup, InvalidDatabasePathIsAnError) {
    Harness h;
    h.ini("[DORV_YmoClient]\r\nDriverID=FB_EMBED\r\nDatabase=Daten|bank\\X.FDB\r\n");
    auto dm = std::make_unique<Tdm1>(h.app, h.services);
    EXPECT_THROW(dm->DataModuleCreate(), std::runtime_error);
    EXPECT_TRUE(h.app.Terminated());
}

TEST(Startup, TerminationRequestedByTheUpdateTestStopsAfterTheSettings) {
    Harness h;
    h.ini(kEmbedded);
    h.app.Terminate();
    auto dm = h.run();
    EXPECT_TRUE(dm->ConnectionParamsRead());
    EXPECT_EQ(h.calls, (std::vector<std::string>{"mutex", "decrypt U1", "decrypt P1"}));
    EXPECT_FALSE(dm->FDConnection1().isOpen());
}
