// The start-up sequence of the shared data module against real settings files.

#include <gtest/gtest.h>

#include "client/core/Tdm1.h"
#include "platform/text/Text.h"
#include "tests/support/TempDir.h"

using namespace ymo::client;
using ymo::text::writeFileBytes;

namespace {

// Records what start-up does with the database.
class RecordingDatabase : public StartupDatabase {
public:
    ConnectionSection params;
    SettingsRow row{false, "12;0;0;5"};
    bool open = false;
    bool failReads = false;
    int reads = 0;
    std::vector<std::pair<std::string, long long>> generators;

    void setParams(const ConnectionSection& p) override { params = p; }
    bool isOpen() const override { return open; }
    void close() override { open = false; }
    SettingsRow readSettingsRow() override {
        ++reads;
        if (failReads) throw std::runtime_error("Verbindung fehlgeschlagen");
        open = true;
        return row;
    }
    void setGenerator(const std::string& name, long long value) override {
        generators.emplace_back(name, value);
    }
};

struct Harness {
    ymo::test::TempDir dir;
    Application app;
    std::vector<std::string> messages;
    std::vector<std::string> calls;
    std::shared_ptr<RecordingDatabase> db = std::make_shared<RecordingDatabase>();
    Tdm1::Services services;

    Harness() {
        app.showMessage = [this](const std::string& m) { messages.push_back(m); };
        services.exePath = dir / "YmoClient";
        services.clientName = "PLATZ1";
        services.isAlreadyRunning = [this](const std::string&) {
            calls.push_back("mutex");
            return false;
        };
        services.decrypt = [this](const std::string& s) {
            calls.push_back("decrypt " + s);
            return "plain-" + s;
        };
        services.login = [this](Tdm1&) {
            calls.push_back("login");
            return ModalResult::Ok;
        };
        services.updateDBToActualVersion = [this](Tdm1&) {
            calls.push_back("update");
            return true;
        };
        services.database = db;
    }
    void ini(const std::string& cp1252) { writeFileBytes(dir / "YmoClient.ini", cp1252); }
    std::unique_ptr<Tdm1> run() {
        auto dm = std::make_unique<Tdm1>(app, services);
        dm->DataModuleCreate();
        return dm;
    }
};

const char* kEmbedded =
    "[DORV_YmoClient]\r\nDriverID=FB_EMBED\r\nDatabase=Datenbank\\YMO.FDB\r\n"
    "User_Name=U1\r\nPassword=P1\r\nCharacterSet=UTF8\r\n";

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
    EXPECT_EQ(h.db->reads, 0);
}

TEST(Startup, FullSequenceReadsSettingsIdentityAndLevel) {
    Harness h;
    h.ini(std::string(kEmbedded) + "[Einstellungen]\r\nHilfeBox=0\r\nAbrechnungsMethode=3\r\n" +
          "IDsAnzeigen=1\r\n[Skin]\r\nSkin=\r\n");
    writeFileBytes(h.dir / "placeholder", "");
    std::filesystem::create_directories(h.dir / "Datenbank");
    writeFileBytes(h.dir / "Datenbank" / "YMO.FDB", "");  // exists: no first start
    h.db->row = {true, "12;0;0;5"};
    h.services.updateDBToActualVersion = [&](Tdm1& dm) {
        h.calls.push_back("update");
        dm.setUpdateGereratorS(true);
        return true;
    };
    auto dm = h.run();

    EXPECT_FALSE(h.app.Terminated());
    EXPECT_TRUE(h.messages.empty());
    EXPECT_EQ(h.calls, (std::vector<std::string>{"mutex", "decrypt U1", "decrypt P1", "login",
                                                 "update"}));
    EXPECT_EQ(dm->IniFileName(), (h.dir / "YmoClient.ini").string());
    EXPECT_EQ(dm->LayoutIni(), (h.dir / "Layout_PLATZ1.ini").string());
    EXPECT_FALSE(dm->ShowHintGroupBox());
    EXPECT_EQ(dm->AbrechnungsMethode(), amKomplettMitSepa);
    EXPECT_TRUE(dm->ShowIDs());
    EXPECT_EQ(dm->Skin(), "");  // present but empty: the plain style
    // Relative database path below the program folder, credentials in memory only.
    EXPECT_EQ(h.db->params.get("Database"), (h.dir / "Datenbank/YMO.FDB").string());
    EXPECT_EQ(h.db->params.get("user_name"), "plain-U1");
    EXPECT_NE(ymo::text::readFileBytes(h.dir / "YmoClient.ini").find("User_Name=U1"),
              std::string::npos);
    EXPECT_TRUE(dm->AnonymisierteDB());
    EXPECT_EQ(dm->LizenzTyp(), ltBezirk);
    EXPECT_EQ(dm->Lizenz(), "Bezirk");
    EXPECT_EQ(dm->IgnoreFieldList(), (std::vector<std::string>{"GEAENDERTAM", "GEAENDERTVON",
                                                               "TRANSFERID", "UEBERTRAGEN"}));
    EXPECT_EQ(dm->KontaktTypLu().at(4).TypText, "Telefon (geschäftlich)");
    // The step to version 74 moves the generator of shooting ranges into the key range.
    ASSERT_EQ(h.db->generators.size(), 1u);
    EXPECT_EQ(h.db->generators[0].first, "GEN_SCHIESSSTAETTEN_ID");
    EXPECT_EQ(h.db->generators[0].second, 12000000000LL);
    EXPECT_FALSE(h.db->isOpen());
}

TEST(Startup, DefaultsWithoutSettingsFile) {
    Harness h;
    auto dm = h.run();
    EXPECT_FALSE(h.app.Terminated());
    EXPECT_EQ(dm->Skin(), "Black");
    EXPECT_TRUE(dm->ShowHintGroupBox());
    EXPECT_EQ(dm->AbrechnungsMethode(), amNurVorschau);
    EXPECT_TRUE(dm->ConnectionParams().empty());
    // No connection section: no first start, the login still comes.
    EXPECT_EQ(h.calls, (std::vector<std::string>{"mutex", "login", "update"}));
    EXPECT_TRUE(h.db->generators.empty());  // the update did not do the step to 74
}

TEST(Startup, AbsoluteAndServerPathsStayAsTheyAre) {
    Harness h;
    h.ini("[DORV_YmoClient]\r\nDriverID=FB\r\nServer=db.example\r\nDatabase=C:\\DB\\X.FDB\r\n");
    auto dm = h.run();
    EXPECT_EQ(dm->ConnectionParams().get("Database"), "C:\\DB\\X.FDB");
    Harness h2;
    h2.ini("[DORV_YmoClient]\r\nDriverID=FB_EMBED\r\nDatabase=/srv/ymo/X.FDB\r\n");
    EXPECT_EQ(h2.run()->ConnectionParams().get("Database"), "/srv/ymo/X.FDB");
}

TEST(Startup, FirstStartOnlyForAMissingEmbeddedDatabase) {
    // A server database that does not exist never opens the first-start dialog.
    Harness server;
    server.ini("[DORV_YmoClient]\r\nDriverID=FB\r\nDatabase=Datenbank\\fehlt.FDB\r\n");
    server.services.firstStart = [&](Tdm1&) {
        server.calls.push_back("first");
        return ModalResult::Ok;
    };
    server.run();
    EXPECT_EQ(std::count(server.calls.begin(), server.calls.end(), "first"), 0);

    // Cancelled first start: ends without a message, no login.
    Harness cancel;
    cancel.ini(kEmbedded);
    cancel.services.firstStart = [](Tdm1&) { return ModalResult::Cancel; };
    cancel.run();
    EXPECT_TRUE(cancel.app.Terminated());
    EXPECT_TRUE(cancel.messages.empty());
    EXPECT_EQ(std::count(cancel.calls.begin(), cancel.calls.end(), "login"), 0);

    // Successful first start: the rewritten section is read and deciphered again.
    Harness ok;
    ok.ini(kEmbedded);
    ok.services.firstStart = [&](Tdm1&) {
        ok.ini("[DORV_YmoClient]\r\nDriverID=FB_EMBED\r\nDatabase=Datenbank\\NEU.FDB\r\n"
               "User_Name=U2\r\n");
        return ModalResult::Ok;
    };
    auto dm = ok.run();
    EXPECT_FALSE(ok.app.Terminated());
    EXPECT_EQ(dm->ConnectionParams().get("Database"), (ok.dir / "Datenbank/NEU.FDB").string());
    EXPECT_EQ(dm->ConnectionParams().get("User_Name"), "plain-U2");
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
        {"no identity",
         [](Harness& h) { h.db->row.lizenz = "?"; },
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
         [](Harness& h) { h.ini(kEmbedded); },
         {"Die Ersteinrichtung einer neuen Datenbank ist in dieser Programmversion noch nicht "
          "enthalten. Das Programm wird beendet."}},
    };
    for (auto& c : cases) {
        Harness h;
        c.setup(h);
        h.run();
        EXPECT_TRUE(h.app.Terminated()) << c.name;
        EXPECT_EQ(h.messages, c.messages) << c.name;
        EXPECT_TRUE(h.db->generators.empty()) << c.name;
    }
}

TEST(Startup, ReachabilityErrorsAreSwallowed) {
    Harness h;
    h.db->failReads = true;
    h.services.updateDBToActualVersion = [&](Tdm1&) {
        h.db->failReads = false;  // the update reports its own errors; here it succeeds
        return true;
    };
    h.run();
    EXPECT_FALSE(h.app.Terminated());
    EXPECT_TRUE(h.messages.empty());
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
    EXPECT_EQ(h.db->reads, 0);
}
