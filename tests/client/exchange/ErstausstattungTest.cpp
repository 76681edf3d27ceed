// Provisioning of new installations from the stand-in server with its demo federation
// into real database files, the key ranges of the generators, and the failures that
// must leave the settings file and an earlier database as they were.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "client/core/SchemaScript.h"
#include "platform/db/Statement.h"
#include "platform/ini/IniFile.h"
#include "tests/client/exchange/ProvisioningFixture.h"
#include "tests/standins/commserver/CommServerHarness.h"

using namespace ymo::exchange;
namespace db = ymo::db;
namespace fs = std::filesystem;

namespace {

// Passed as the last argument of CreateErstausstattung throughout; it agrees each time it is
// asked.
const auto yes = [] { return true; };

// A database of its own that a provisioning must keep: one marker row.
void createEarlierDatabase(const fs::path& file, const std::string& marker) {
    db::Connection c(db::ConnectionParams::embedded(file.string()));
    c.createDatabase();
    c.execute("CREATE TABLE ALTDATEN (NAME VARCHAR(40))");
    c.execute("INSERT INTO ALTDATEN (NAME) VALUES (:N)", {{"N", marker}});
    // Closed at once, because a database that is still open cannot be moved aside and the
    // provisioning would refuse to start.
    c.close();
}

std::string markerOf(const fs::path& file) {
    // The marker travels inside the file, so reading it shows which database ended up under a name
    // after renaming.
    db::Connection c(db::ConnectionParams::embedded(file.string()));
    std::string name = c.scalar("SELECT NAME FROM ALTDATEN").asString();
    c.close();
    return name;
}

std::string databaseOf(const fs::path& settings) {
    return ymo::IniFile(settings).readString("DORV_YmoClient", "Database", "");
}

std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // Directory order is unspecified, so the names are sorted before a comparison. "(" sorts
    // before ".", which puts "X(001).FDB" ahead of "X.FDB".
    std::sort(names.begin(), names.end());
    return names;
}

// Opens a finished database for checks and keeps the connection for as long as the object lives.
struct Opened {
    db::Connection c;
    explicit Opened(const fs::path& file) : c(db::ConnectionParams::embedded(file.string())) {
        c.open();
    }
    long long count(const std::string& sql) { return c.scalar(sql).asInt64(); }
    // Rows waiting for upload in any table that has the mark.
    long long marked() {
        // The tables are taken from the database's own catalogue, so a table that gains the column
        // later is covered without a change here. Relation names are stored padded with blanks,
        // hence the TRIM.
        db::Statement t(c,
                        "SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATION_FIELDS WHERE "
                        "RDB$FIELD_NAME = 'UEBERTRAGEN' AND RDB$SYSTEM_FLAG = 0");
        t.execute();
        // The names are collected and the statement closed before the counting queries run on the
        // same connection.
        std::vector<std::string> tables;
        while (t.fetch())
            tables.push_back(t.getString(0));
        t.close();
        long long n = 0;
        for (const auto& table : tables)
            n += count("SELECT COUNT(*) FROM " + table + " WHERE UEBERTRAGEN <> 0");
        return n;
    }
};

// An installation's local side on a database of the schema, without a server.
struct LocalSide {
    // The controller is declared last and so destroyed first, before the folder and the database
    // it works on.
    ymo::testsupport::TempDatabase database{ymo::client::SchemaScript()};
    ymo::test::TempDir dir;
    std::unique_ptr<TdmComm> comm;

    TdmDALClientYMO& dal() {
        // Built on the first call, so a test can prepare rows through its own connection
        // beforehand. The settings file is written first because the controller is given only the
        // program path next to it.
        if (!comm) {
            ymo::text::writeFileBytes(dir / "YmoClient.ini",
                                      "[DORV_YmoClient]\r\nDriverID=FB_EMBED\r\nDatabase=" +
                                          database.path().string() + "\r\nUser_Name=SYSDBA\r\n");
            TdmComm::Services s;
            s.exePath = dir / "YmoClient";
            comm = std::make_unique<TdmComm>(s);
        }
        return comm->DALClientYMO();
    }
};

long long serverTransferId(ymo::test::CommServerProcess& p, int lizenzId) {
    const auto state = p.inspect();  // kept: the rows are looked at inside it
    // In a row, column 0 is the installation number and column 7 its transfer number. The result
    // -1 means there is no such row, which differs from 0, the value expected where provisioning
    // failed.
    for (const auto& row : state["installations"]["rows"])
        if (row[0] == lizenzId)
            return row[7].get<long long>();
    return -1;
}

}  // namespace

// A club and a district, each with an earlier database of the same name: the club's
// moves to "(001)", the district's to "(002)" because "(001)" is taken.
TEST(Erstausstattung, ClubAndDistrictFromTheDemoFederation) {
    // One server process serves both cases; folder, settings and local database are new for each.
    ymo::test::CommServerProcess p;
    struct Case {
        int lizenzId;
        bool counter001Taken;
        long long members;
        long long firstOwnKey;  // the range's lower bound: no person of the scope is in it
    } cases[] = {{2051, false, 50, 2051000000000LL}, {205, true, 100, 205000000000LL}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.lizenzId);
        ymo::test::TempDir dir;
        ymo::test::ProvisioningFolder f(dir.path(), p.port(), k.lizenzId, p.password(k.lizenzId),
                                        "YMO_Client" + std::to_string(k.lizenzId) + ".FDB");
        // Takes the name the new database wants, which forces the provisioning to move this one
        // aside.
        createEarlierDatabase(f.database(k.lizenzId), "vorher");
        if (k.counter001Taken)
            createEarlierDatabase(f.database(k.lizenzId, "(001)"), "noch älter");
        // Kept to compare with the backup of the settings file that a successful run leaves
        // behind.
        const std::string before = ymo::text::readFileBytes(f.settings());

        std::vector<std::string> log, notices;
        ASSERT_TRUE(f.comm(log, notices)->CreateErstausstattung(k.lizenzId, "", 0, yes))
            << testing::PrintToString(log);
        EXPECT_TRUE(notices.empty()) << testing::PrintToString(notices);

        // The closing lines in their order.
        const std::vector<std::string> closing{
            "Alle Daten wurden eingelessen",
            "Generatorstartwerte für Personenbezogene Tabellen setzen",
            "Generatorstartwerte für Funtionärstabellen setzen",
            "Generatorstartwerte für sonstige Tabellen setzen",
            "Index Statistik aufbauen",
            "Die Erstausstattung ist komplett.",
            "ComServer getrennt"};
        auto at = std::find(log.begin(), log.end(), closing[0]);
        ASSERT_NE(at, log.end());
        for (const auto& line : closing) {
            // Each search starts where the previous line was found, so the order is checked while
            // other lines may stand between. If one line is missing, the position stays at the end
            // and the later ones are reported too.
            at = std::find(at, log.end(), line);
            EXPECT_NE(at, log.end()) << line;
        }
        EXPECT_EQ(log.back(), "ComServer getrennt");

        // Files: the new database under its name, the earlier ones kept, nothing else.
        const std::string n = std::to_string(k.lizenzId);
        std::vector<std::string> expected{"YMO_Client" + n + "(001).FDB",
                                          "YMO_Client" + n + ".FDB"};
        // Inserted at the second place to keep the list sorted: (001), (002), then the plain name.
        if (k.counter001Taken)
            expected.insert(expected.begin() + 1, "YMO_Client" + n + "(002).FDB");
        EXPECT_EQ(filesIn(f.dir / "Datenbank"), expected);
        // Finding "vorher" under the expected number shows that the earlier database took the
        // first free one. For the district, (001) already held another database.
        EXPECT_EQ(markerOf(f.database(k.lizenzId, k.counter001Taken ? "(002)" : "(001)")),
                  "vorher");
        // The path is stored relative to the program folder.
        EXPECT_EQ(databaseOf(f.settings()), "Datenbank/YMO_Client" + n + ".FDB");
        EXPECT_EQ(ymo::text::readFileBytes(f.dir / "YmoClient.ini.vorher"), before);

        Opened o(f.database(k.lizenzId));
        // The four parts are installation, club, district and region. For 2051 this gives
        // "2051;2051;205;2"; for 205, which is not above 999, the club part is 0 and the text is
        // "205;0;205;2".
        EXPECT_EQ(o.c.scalar("SELECT LIZENZ FROM EINSTELLUNGEN WHERE EINSTELLUNGID = 1").asString(),
                  n + ";" + (k.lizenzId > 999 ? n : "0") + ";205;2");
        EXPECT_EQ(o.count("SELECT LASTTRANSFERID FROM EINSTELLUNGEN WHERE EINSTELLUNGID = 1"),
                  1001);
        // Both sides must hold the same transfer number, or the next exchange would not continue
        // where the provisioning ended.
        EXPECT_EQ(serverTransferId(p, k.lizenzId), 1001);
        EXPECT_EQ(o.count("SELECT COUNT(*) FROM MITGLIEDSCHAFTEN"), k.members);
        EXPECT_EQ(o.count("SELECT COUNT(*) FROM PASSDATEN"), k.members);
        EXPECT_GT(o.count("SELECT COUNT(*) FROM KONTAKTE"), 0);
        EXPECT_EQ(o.count("SELECT COUNT(*) FROM VEREINE"), 6);
        EXPECT_GT(o.count("SELECT COUNT(*) FROM VEREINFUNKTIONAERE"), 0);
        EXPECT_EQ(o.count("SELECT COUNT(*) FROM BEITRAGSKLASSEN"), 4);
        EXPECT_EQ(o.count("SELECT COUNT(*) FROM MWSTSAETZE"), 3);
        // Imported rows must not count as local changes, otherwise they would be waiting to go
        // back to the server.
        EXPECT_EQ(o.marked(), 0);
        // Filled without a flush per commit, handed over with forced writes on.
        EXPECT_EQ(o.count("SELECT MON$FORCED_WRITES FROM MON$DATABASE"), 1);
        EXPECT_EQ(o.count("SELECT COUNT(*) FROM TODO"), 0);
        // Own keys start in the installation's range; the officials' INTEGER key and
        // the plain tables keep counting from their highest key.
        EXPECT_EQ(o.c.genId("GEN_PERSONEN_ID", 0), k.firstOwnKey);
        EXPECT_EQ(o.c.genId("GEN_MITGLIEDSCHAFTEN_ID", 0), k.firstOwnKey);
        EXPECT_EQ(o.c.genId("GEN_DORVFUNKTIONAERE_ID", 0), 1);
        // Equals the highest key of the three VAT rows, so the plain rule applied and not the
        // range rule.
        EXPECT_EQ(o.c.genId("GEN_MWSTSAETZE_ID", 0), 3);
    }
}

// The rules on rows prepared here; the controller is only the way to its local side.
TEST(Erstausstattung, GeneratorRules) {
    // Only the key matters in these rows; the other columns are filled because the table requires
    // them.
    auto person = [](long long id) {
        return "INSERT INTO PERSONEN (PERSONID, NAMEN, VORNAME, GESCHLECHT, GEBURTSDATUM) VALUES "
               "(" +
               std::to_string(id) + ", 'Name', 'Vorname', 0, '2000-01-01')";
    };
    // Key 1 lies in no installation's range.
    const char* kOfficialsNeed[] = {
        "INSERT INTO PERSONEN (PERSONID, NAMEN, VORNAME, GESCHLECHT, GEBURTSDATUM) VALUES (1, "
        "'Name', 'Vorname', 0, '2000-01-01')",
        "INSERT INTO DORVFUNKTTYPEN (DORVFUNKTTYPID, DORVFUNKTNAME, DORVFUNKTNAMEW) VALUES (1, "
        "'A', 'A')",
        "INSERT INTO BEZIRKFUNKTTYPEN (BEZIRKFUNKTTYPID, BEZIRKFUNKTNAME, BEZIRKFUNKTNAMEW) "
        "VALUES (1, 'A', 'A')",
        "INSERT INTO BEZIRKE (BEZIRKID, BEZIRKNR, BEZIRKNAME, GRUENDUNGSJAHR, AUFNAHMEJAHR) "
        "VALUES (1, 1, 'B', 1950, 1950)"};
    // Key 5 is what tells the two rules apart: the plain rule yields 5, the range rule ignores it
    // and yields the lower bound.
    const std::string kDorvOfficial =
        "INSERT INTO DORVFUNKTIONAERE (DORVFUNKTIONAERID, DORVFUNKTTYPID, PERSONID, VON) VALUES "
        "(5, 1, 1, '2000-01-01')";
    const std::string kBezirkOfficial =
        "INSERT INTO BEZIRKFUNKTIONAERE (BEZIRKFUNKTIONAERID, BEZIRKID, BEZIRKFUNKTTYPID, "
        "PERSONID, VON) VALUES (5, 1, 1, 1, '2000-01-01')";
    // For installation 7 the range runs from 7000000000 to 7999999999. Of the keys 7000000123 and
    // 8000000005 only the first lies in it, so the generator is set to 7000000123. Without a key
    // in the range it gets the lower bound. For installation 3 the edge is tested from both sides:
    // 3999999999 counts, 4000000000 does not.
    struct Case {
        const char* what;
        int lizenzId;
        std::vector<std::string> prepare;
        const char* generator;
        long long expected;
    } cases[] = {
        {"kein Schlüssel im Bereich", 7, {}, "GEN_PERSONEN_ID", 7000000000LL},
        {"fremder Schlüssel darüber",
         7,
         {person(7000000123), person(8000000005)},
         "GEN_PERSONEN_ID",
         7000000123LL},
        {"obere Grenze im Bereich", 3, {person(3999999999)}, "GEN_PERSONEN_ID", 3999999999LL},
        {"erster Schlüssel darüber", 3, {person(4000000000)}, "GEN_PERSONEN_ID", 3000000000LL},
        {"leere Tabelle, einfache Regel",
         7,
         {"DELETE FROM ARTIKEL", "DELETE FROM MWSTSAETZE"},
         "GEN_MWSTSAETZE_ID",
         0},
        {"höchster Schlüssel, einfache Regel",
         7,
         {"INSERT INTO MWSTSAETZE (MWSTSATZID, SATZ) VALUES (12, 5)"},
         "GEN_MWSTSAETZE_ID",
         12},
        // An INTEGER key cannot hold 7 * 10^9: the plain rule.
        {"INTEGER-Schlüssel", 7, {kDorvOfficial}, "GEN_DORVFUNKTIONAERE_ID", 5},
        {"BIGINT-Schlüssel der Funktionäre",
         7,
         {kBezirkOfficial},
         "GEN_BEZIRKFUNKTIONAERE_ID",
         7000000000LL},
        // Once its key is BIGINT, the table takes its range.
        {"INTEGER-Schlüssel wird BIGINT",
         7,
         {"ALTER TABLE DORVFUNKTIONAERE DROP CONSTRAINT PK_DORVFUNKTIONAERE",
          "ALTER TABLE DORVFUNKTIONAERE ALTER COLUMN DORVFUNKTIONAERID TYPE BIGINT",
          "ALTER TABLE DORVFUNKTIONAERE ADD CONSTRAINT PK_DORVFUNKTIONAERE PRIMARY KEY "
          "(DORVFUNKTIONAERID)",
          kDorvOfficial},
         "GEN_DORVFUNKTIONAERE_ID",
         7000000000LL},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // A new database for each case, since the prepared rows and even the altered key column
        // would otherwise carry over.
        LocalSide local;
        {
            // The block ends this connection before the controller opens its own on the same
            // database.
            db::Connection c(local.database.params());
            // These rows come first because the officials inserted by some cases refer to person
            // 1, type 1 and region 1.
            for (const char* sql : kOfficialsNeed)
                c.execute(sql);
            for (const auto& sql : k.prepare)
                c.execute(sql);
        }
        auto& dal = local.dal();
        // Has to precede the three calls below, since the ranges are computed from this number.
        dal.setLizenzID(k.lizenzId);
        // All three groups are set in every case, although only one generator is examined, so a
        // later group that overwrote an earlier one would show.
        ASSERT_TRUE(dal.SetPersonenGeneratorMaxValue());
        ASSERT_TRUE(dal.SetFunktionaereGeneratorMaxValue());
        ASSERT_TRUE(dal.SetSonstigeGeneratorMaxValues());
        auto& c = dal.connection();
        EXPECT_EQ(c.genId(k.generator, 0), k.expected);
        // The next key drawn is one above.
        EXPECT_EQ(c.genId(k.generator), k.expected + 1);
    }
}

TEST(Erstausstattung, GeneratorsOnlyFromTheCatalogue) {
    LocalSide local;
    auto& dal = local.dal();
    // With a valid number, the range rule would have set a generator to 7000000000 if one of the
    // calls below had gone through.
    dal.setLizenzID(7);
    // The first two pairs carry extra SQL in the table or the key name. The third is well formed
    // but still refused, so a plausible name alone is not enough.
    for (auto [table, pk] :
         std::vector<std::pair<std::string, std::string>>{{"PERSONEN; DROP TABLE X", "PERSONID"},
                                                          {"PERSONEN", "PERSONID TO 1; --"},
                                                          {"TODO", "TODOID"}}) {
        EXPECT_THROW(dal.SetTheGeneratorValue(table, pk), std::exception) << table;
        EXPECT_THROW(dal.SetPlainGeneratorValue(table, pk), std::exception) << table;
    }
    // Still 0: the calls threw before changing a generator.
    EXPECT_EQ(dal.connection().genId("GEN_PERSONEN_ID", 0), 0);
    EXPECT_EQ(dal.connection().genId("GEN_TODO_ID", 0), 0);
}

// Every failure leaves the settings file byte for byte and the earlier database under
// its name; no half database is left anywhere.
TEST(Erstausstattung, FailuresChangeNothing) {
    ymo::test::CommServerProcess p;
    // An empty failTable means that the server lets every table through. The text in logged is
    // only the beginning of the expected line.
    struct Case {
        const char* what;
        int lizenzId;
        std::string failTable;
        bool serverDown;
        const char* logged;
    } cases[] = {
        {"unbekannte Installationsnummer", 4711, "", false,
         "[FEHLER] LizenzInfos konnten nicht vom ComServer abgerufen werden!"},
        {"Tabelle schlägt fehl", 2051, "MITGLIEDSCHAFTEN", false,
         "[FEHLER] Die Erstausstattung ist unvollständig: 1 Tabelle(n) konnten nicht übernommen "
         "werden."},
        {"Abrechnungstabelle schlägt fehl", 2051, "ARTIKEL", false,
         "[FEHLER] Die Erstausstattung ist unvollständig: 1 Tabelle(n) konnten nicht übernommen "
         "werden."},
        {"Server nicht erreichbar", 2051, "", true, "[FEHLER] Die Verbindung zum ComServer"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        ymo::test::TempDir dir;
        // The account is the club's: 4711 is no installation it may ask about.
        int port = p.port();
        if (k.serverDown) {
            // The port comes from a server object that is gone at the end of this block, so the
            // connection attempt finds nobody there.
            ymo::test::CommServerProcess stopped({}, false);
            port = stopped.port();
        }
        // The folder and the account belong to 2051 in every case; only the number passed to the
        // call below varies.
        ymo::test::ProvisioningFolder f(dir.path(), port, 2051, p.password(2051),
                                        "YMO_Client2051.FDB");
        createEarlierDatabase(f.database(2051), "vorher");
        const std::string before = ymo::text::readFileBytes(f.settings());
        // Makes the server fail for the named table. It is set in every case, with an empty name
        // where nothing should fail.
        p.admin("/admin/fault", {{"failTable", k.failTable}});

        std::vector<std::string> log, notices;
        EXPECT_FALSE(f.comm(log, notices)->CreateErstausstattung(k.lizenzId, "", 0, yes));
        // Cleared straight after the run, because the same server process is used by the next
        // case.
        p.admin("/admin/fault", {{"failTable", ""}});
        // Compared by prefix, as the message about the connection goes on after the words given in
        // the table.
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& l) {
            return l.rfind(k.logged, 0) == 0;
        })) << testing::PrintToString(log);
        // A failed run must not also report that it is complete.
        EXPECT_EQ(std::find(log.begin(), log.end(), "Die Erstausstattung ist komplett."),
                  log.end());
        EXPECT_EQ(ymo::text::readFileBytes(f.settings()), before);
        EXPECT_FALSE(fs::exists(f.dir / "YmoClient.ini.vorher"));
        // One file under the original name: nothing was moved to "(001)", and no partly filled
        // database was left beside it.
        EXPECT_EQ(filesIn(f.dir / "Datenbank"), std::vector<std::string>{"YMO_Client2051.FDB"});
        EXPECT_EQ(markerOf(f.database(2051)), "vorher");
        // The server must not believe that the client has its data. After a success this would be
        // 1001.
        EXPECT_EQ(serverTransferId(p, 2051), 0);
    }
}

// The database is refused while an engine has it open: renaming it would leave its
// user working on the moved file.
TEST(Erstausstattung, OpenDatabaseIsNotMovedAside) {
    ymo::test::CommServerProcess p;
    ymo::test::TempDir dir;
    ymo::test::ProvisioningFolder f(dir.path(), p.port(), 2051, p.password(2051),
                                    "YMO_Client2051.FDB");
    createEarlierDatabase(f.database(2051), "vorher");
    const std::string before = ymo::text::readFileBytes(f.settings());
    // Stays open during the whole provisioning call; this is what blocks the rename.
    db::Connection open(db::ConnectionParams::embedded(f.database(2051).string()));
    open.open();
    std::vector<std::string> log, notices;
    EXPECT_FALSE(f.comm(log, notices)->CreateErstausstattung(2051, "", 0, yes));
    // The refusal has to be the last line, so nothing further was attempted after it.
    EXPECT_EQ(log.back(), "[FEHLER] Datenbank " + f.database(2051).string() +
                              " existiert bereits und kann nicht umbenannt werden!");
    open.close();
    EXPECT_EQ(ymo::text::readFileBytes(f.settings()), before);
    // No numbered copy and no new database appeared.
    EXPECT_EQ(filesIn(f.dir / "Datenbank"), std::vector<std::string>{"YMO_Client2051.FDB"});
}

// A first start killed at one moment: the settings file names the earlier database
// (or none), never a half-provisioned one; the next start provisions fully.
struct KillMoment {
    const char* name;
    // Searched for as a part of the child's output, so the beginning of a line is enough.
    const char* line;  // killed as soon as the log shows it
    bool earlier;      // an earlier database of the same name is named in the settings
};

class ErstausstattungKilled : public testing::TestWithParam<KillMoment> {};

TEST_P(ErstausstattungKilled, LeavesTheEarlierStateAndARerunProvisions) {
    const KillMoment k = GetParam();
    ymo::test::CommServerProcess p;
    ymo::test::TempDir dir;
    // In the case without an earlier database the settings name none, and no file is created.
    ymo::test::ProvisioningFolder f(dir.path(), p.port(), 2051, p.password(2051),
                                    k.earlier ? "YMO_Client2051.FDB" : "");
    if (k.earlier)
        createEarlierDatabase(f.database(2051), "vorher");
    const std::string before = ymo::text::readFileBytes(f.settings());
    // Slow calls, so the moments of the download are reached one by one.
    p.admin("/admin/fault", {{"delayMs", 20}});
    {
        // The provisioning runs in a process of its own because a real kill gives it no chance to
        // clean up. In-process, destructors would still run.
        ymo::test::ChildProcess child(fs::path(YMO_BUILD_DIR) / "tests/erstausstattung_child",
                                      {f.dir.string(), "2051"}, f.dir, dir.path());
        // A limit, so that a child that hangs ends the wait instead of blocking the test run.
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        // Polled every millisecond to stop close to the chosen line. The loop also ends when the
        // child exits by itself.
        while (child.running() && std::chrono::steady_clock::now() < until &&
               child.stdoutText().find(k.line) == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        child.kill();
        // Without this check, a child that ended early or never reached the moment would let the
        // test pass without testing it.
        ASSERT_NE(child.stdoutText().find(k.line), std::string::npos) << child.stdoutText();
    }
    p.admin("/admin/fault", {{"delayMs", 0}});

    // The child runs on for an instant between printing the line and being killed, so it may have
    // got as far as switching the settings. Both outcomes are accepted, each with its own
    // conditions.
    if (ymo::text::readFileBytes(f.settings()) == before) {
        if (k.earlier)
            EXPECT_EQ(markerOf(f.database(2051)), "vorher");
    } else {
        // Only a complete database is ever named.
        EXPECT_EQ(databaseOf(f.settings()), "Datenbank/YMO_Client2051.FDB");
        // The settings have changed, so the database they name must hold all 50 memberships and
        // have its generator set, which happens late in the run.
        Opened o(f.database(2051));
        EXPECT_EQ(o.count("SELECT COUNT(*) FROM MITGLIEDSCHAFTEN"), 50);
        EXPECT_EQ(o.c.genId("GEN_PERSONEN_ID", 0), 2051000000000LL);
    }

    std::vector<std::string> log, notices;
    // Runs in this process, in the folder the killed child left behind, so its leftovers must not
    // get in the way.
    ASSERT_TRUE(f.comm(log, notices)->CreateErstausstattung(2051, "", 0, yes))
        << testing::PrintToString(log);
    EXPECT_EQ(databaseOf(f.settings()), "Datenbank/YMO_Client2051.FDB");
    Opened o(f.database(2051));
    EXPECT_EQ(o.count("SELECT COUNT(*) FROM MITGLIEDSCHAFTEN"), 50);
    EXPECT_EQ(o.c.genId("GEN_PERSONEN_ID", 0), 2051000000000LL);
    // The rerun also has to clear away a database under a temporary name that the killed run may
    // have left.
    for (const auto& name : filesIn(f.dir / "Datenbank"))
        EXPECT_EQ(name.find(".neu"), std::string::npos) << name;
}

// The name of each moment becomes part of the test's name, where GoogleTest allows only letters,
// digits and, with limits, underscores.
INSTANTIATE_TEST_SUITE_P(
    Moments, ErstausstattungKilled,
    testing::Values(KillMoment{"Personendaten", "PersonenDaten-Download Tabelle: PASSDATEN", false},
                    KillMoment{"StammdatenMitFrueherer", "Stammdaten-Download Tabelle: PLZORT",
                               true},
                    KillMoment{"AbrechnungMitFrueherer",
                               "Nur Erstausstattung-Tabellen Download Tabelle: ARTIKEL", true},
                    KillMoment{"GeneratorenMitFrueherer",
                               "Generatorstartwerte für Funtionärstabellen setzen", true}),
    [](const testing::TestParamInfo<KillMoment>& i) { return std::string(i.param.name); });

// The picture of a person: from the row set when it carries the column (no call per
// person), else from the call; a missing picture never wipes the local one.
TEST(Erstausstattung, PictureFromTheRowSetOrTheCall) {
    LocalSide local;
    auto& dal = local.dal();
    auto& c = dal.connection();
    // Person 3 exists beforehand with a picture of its own, while person 1 does not; so the import
    // has to update one row and insert the other.
    c.execute(
        "INSERT INTO PERSONEN (PERSONID, NAMEN, VORNAME, GESCHLECHT, GEBURTSDATUM, BILD) VALUES "
        "(3, 'Lokal', 'Bild', 0, '2000-01-01', :B)",
        {{"B", db::Bytes{"lokal"}}});
    const std::string fields =
        R"({"name":"PERSONID","type":"BIGINT","nullable":false},{"name":"NAMEN","type":"VARCHAR","length":50,"nullable":false},{"name":"VORNAME","type":"VARCHAR","length":50,"nullable":false},{"name":"GESCHLECHT","type":"SMALLINT","nullable":false},{"name":"GEBURTSDATUM","type":"DATE","nullable":false})";
    const std::string bildField = R"(,{"name":"BILD","type":"BLOB","nullable":true})";
    // Builds the row set for persons 1 and 3. Without the picture column, both the field
    // description and the sixth value of each row are left out, so the two always match.
    auto rows = [&](bool withBild, const std::string& bild1, const std::string& bild3) {
        return db::parseJsonRows(
            R"({"table":"PERSONEN","fields":[)" + fields + (withBild ? bildField : "") +
            R"(],"rows":[[1,"Eins","A",0,"2000-01-01")" + (withBild ? "," + bild1 : "") +
            R"(],[3,"Drei","C",0,"2000-01-01")" + (withBild ? "," + bild3 : "") + "]]}");
    };
    // Where the row set carries pictures, the call would deliver "falsch"; if that text turned up
    // in the database, the wrong source was used. Without the column, one call per person is
    // expected, so 2 for the two rows.
    struct Case {
        const char* what;
        bool withBild;
        bool provisioning;
        std::string bild1, bild3;  // base64 or null in the row set
        std::string server;        // the call's picture for every person
        int calls;
        std::string expected1, expected3;
    } cases[] = {
        {"Bild in der Zeile", true, true, "\"" + db::base64Encode("server") + "\"", "null",
         "falsch", 0, "server", "lokal"},
        {"Bild in der Zeile, Abruf", true, false, "\"" + db::base64Encode("neu") + "\"", "null",
         "falsch", 0, "neu", "lokal"},
        {"ohne Bildspalte", false, true, "", "", "gerufen", 2, "gerufen", "gerufen"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // Restores the starting point for each case: person 1 is absent again and person 3 has its
        // local picture back.
        c.execute("DELETE FROM PERSONEN WHERE PERSONID = 1");
        c.execute("UPDATE PERSONEN SET BILD = :B WHERE PERSONID = 3", {{"B", db::Bytes{"lokal"}}});
        int calls = 0;
        // Stands for the request to the server. It answers any person with the same picture and
        // counts how often it is asked.
        auto call = [&](std::int64_t id) -> RowSet {
            ++calls;
            return db::parseJsonRows(
                R"({"table":"PERSONEN","fields":[{"name":"PERSONID","type":"BIGINT","nullable":false})" +
                bildField + R"(],"rows":[[)" + std::to_string(id) + ",\"" +
                db::base64Encode(k.server) + "\"]]}");
        };
        ASSERT_TRUE(dal.ImportTableObenNachUnten(rows(k.withBild, k.bild1, k.bild3), "PERSONEN",
                                                 "PERSONID", k.provisioning, call, nullptr,
                                                 nullptr));
        EXPECT_EQ(calls, k.calls);
        auto bildOf = [&](int id) {
            return c.scalar("SELECT BILD FROM PERSONEN WHERE PERSONID = :P", {{"P", id}})
                .bytes()
                .data;
        };
        // In the first case person 1 gets "server" from its row, while person 3 has null there and
        // keeps "lokal".
        EXPECT_EQ(bildOf(1), k.expected1);
        EXPECT_EQ(bildOf(3), k.expected3);
        // The name changed from "Lokal" to "Drei", so the row was really updated and the picture
        // was not kept merely because the row was skipped.
        EXPECT_EQ(c.scalar("SELECT NAMEN FROM PERSONEN WHERE PERSONID = 3").asString(), "Drei");
    }
}
