// Creating and dropping database files, backup and restore through the services,
// and the engine environment.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/db/Connection.h"
#include "platform/db/Environment.h"
#include "platform/db/Services.h"
#include "tests/platform/db/TestSchema.h"

namespace ymo::db::test {
namespace {

namespace fs = std::filesystem;
using DatabaseAdminTest = SchemaTest;

// Folds the table into one string, ordered by PERSONID in the inner select, so that the contents
// of two databases can be compared with a single equality.
std::string allRows(Connection& c) {
    return c
        .scalar(
            "SELECT LIST(PERSONID || ':' || NAMEN || ':' || VORNAME || ':' || GEBURTSDATUM || ':' "
            "|| BEITRAG, '|') "
            "FROM (SELECT * FROM PERSONEN ORDER BY PERSONID)")
        .text();
}

// Runs a shell command and returns its output with stderr mixed in. Failure is not thrown but
// marked by the prefix FEHLER, which callers have to check for.
std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
    char buf[512];
    while (p && std::fgets(buf, sizeof buf, p))
        out += buf;
    // pclose gives the wait status, not the bare exit code: a command that exits with 1 shows up
    // as 256. If the pipe could not be opened, -1 takes the same failure path.
    int rc = p ? ::pclose(p) : -1;
    return rc == 0 ? out : "FEHLER " + std::to_string(rc) + ": " + out;
}

TEST_F(DatabaseAdminTest, CreateGivesDialect3Utf8AndPageSize) {
    fs::path file = database().folder() / "NEU.FDB";
    // No page size is set here, so the 16384 expected below is the default of ConnectionParams.
    ConnectionParams p = ConnectionParams::embedded(file.string());
    Connection c(p);
    // Creating also leaves the connection attached; the queries below run without a call to
    // open().
    c.createDatabase();
    EXPECT_EQ(c.databaseDialect(), 3);
    EXPECT_EQ(c.databasePageSize(), 16384);
    // The system column is a blank-padded CHAR, hence the TRIM before comparing.
    EXPECT_EQ(c.scalar("SELECT TRIM(RDB$CHARACTER_SET_NAME) FROM RDB$DATABASE").text(), "UTF8");
    // Dialect 3: a quoted name is a name, not text.
    c.execute("CREATE TABLE \"Gemischt\" (A INTEGER)");
    c.close();
    Connection again(p);
    EXPECT_THROW(again.createDatabase(), DbError);  // exists already
    // No open() precedes this: dropping has to work on a connection whose createDatabase was just
    // refused.
    again.dropDatabase();
    EXPECT_FALSE(fs::exists(file));
    // Opening must not create the file that was just dropped.
    EXPECT_THROW(Connection(p).open(), DbError);
}

TEST_F(DatabaseAdminTest, BackupThenRestoreGivesTheSameRows) {
    conn().execute("INSERT INTO PERSONEN (NAMEN, VORNAME, BEITRAG) VALUES ('Ärger', 'Zoë', 1.99)");
    // Taken after the insert and before the backup, as the reference for both restored copies.
    std::string before = allRows(conn());
    fs::path fbk = database().folder() / "sicherung.fbk";
    backupDatabase(database().params(), fbk);
    ASSERT_TRUE(fs::exists(fbk));

    ConnectionParams target =
        ConnectionParams::embedded((database().folder() / "ZURUECK.FDB").string());
    restoreDatabase(target, fbk);
    Connection restored(target);
    EXPECT_EQ(allRows(restored), before);
    // The value is 2^53 + 1, which a double cannot hold; a detour through floating point would
    // give ...992. The increment 0 reads the generator without advancing it.
    EXPECT_EQ(restored.genId("GEN_PERSONEN_ID", 0), 9007199254740993LL);
    // The restored file must have no attachment left when it is replaced further down.
    restored.close();

    // Restoring over an existing file needs "replace".
    EXPECT_THROW(restoreDatabase(target, fbk), DbError);
    restoreDatabase(target, fbk, true);

    // The file is an ordinary gbak backup.
    fs::path viaGbak = database().folder() / "GBAK.FDB";
    // The timeout keeps a hanging gbak from blocking the whole test run; the quotes protect paths
    // with blanks.
    std::string out =
        run("timeout 60 gbak -c -user SYSDBA '" + fbk.string() + "' '" + viaGbak.string() + "'");
    // Restoring went wrong exactly when run put its FEHLER prefix at the start; the output is
    // printed to show gbak's own message.
    ASSERT_EQ(out.rfind("FEHLER", 0), std::string::npos) << out;
    Connection g(ConnectionParams::embedded(viaGbak.string()));
    EXPECT_EQ(allRows(g), before);
}

TEST_F(DatabaseAdminTest, ServiceErrorsAreReported) {
    ConnectionParams missing =
        ConnectionParams::embedded((database().folder() / "GIBTSNICHT.FDB").string());
    EXPECT_THROW(backupDatabase(missing, database().folder() / "x.fbk"), DbError);
    fs::path junk = database().folder() / "kaputt.fbk";
    std::FILE* f = std::fopen(junk.c_str(), "w");
    std::fputs("keine Sicherung", f);
    std::fclose(f);
    // The target does not exist, so the error must come from the unreadable backup and not from an
    // occupied file name.
    EXPECT_THROW(restoreDatabase(missing, junk), DbError);
}

TEST_F(DatabaseAdminTest, EngineRootServesOtherCharacterSets) {
    // The settings folder carries our firebird.conf and a real copy of the charset
    // module, so a WIN1252 attachment works and converts.
    EmbeddedEnvironment env = prepareEmbeddedEnvironment();
    EXPECT_TRUE(fs::exists(env.root / "firebird.conf"));
    EXPECT_FALSE(fs::is_symlink(env.root / "intl/libfbintl.so"));
    // Preparing also sets process-wide environment variables, which the engine reads for its lock
    // folder.
    EXPECT_STREQ(std::getenv("FIREBIRD_LOCK"), env.lockDir.c_str());
    // The engine folder is fixed for the life of the process. The refused switch must leave the
    // earlier environment in force, as the next check shows.
    EXPECT_THROW(prepareEmbeddedEnvironment(database().folder()), DbError);  // too late to switch
    EXPECT_EQ(embeddedEnvironment().root, env.root);

    // A local copy, so the changed character set does not reach the connection of the fixture.
    ConnectionParams p = database().params();
    p.set("CharacterSet", "WIN1252");
    Connection c(p);
    // The ü arrives as the single byte FC; over a UTF8 attachment it would be C3 BC.
    EXPECT_EQ(c.scalar("SELECT NAMEN FROM PERSONEN WHERE PERSONID = 1").text(), "M\xFCller");
}

TEST(ConnectionParamsTest, FromSettingsSection) {
    ConnectionParams p({{"DriverID", "FB"},
                        {"Database", "/srv/ymo/YMO.FDB"},
                        {"Server", "db.local"},
                        {"Port", "3051"},
                        {"user_name", "SYSDBA"},
                        {"Password", "geheim"},
                        {"Protocol", "TCPIP"},
                        {"PageSize", "8192"}});
    EXPECT_FALSE(p.isEmbedded());
    // Server, port and path are joined as server/port:path.
    EXPECT_EQ(p.connectString(), "db.local/3051:/srv/ymo/YMO.FDB");
    EXPECT_EQ(p.userName(), "SYSDBA");
    EXPECT_EQ(p.pageSize(), 8192);
    EXPECT_EQ(p.characterSet(), "UTF8");

    // Empty values count as not set, so the user falls back to SYSDBA, and a line without an
    // equals sign is skipped.
    auto e = ConnectionParams::fromLines({"DriverID=FB_EMBED", "Database=Datenbank/X.FDB",
                                          "Server=", "Port=", "User_Name=", "kein Paar"});
    EXPECT_TRUE(e.isEmbedded());
    EXPECT_EQ(e.connectString(), "Datenbank/X.FDB");
    EXPECT_EQ(e.userName(), "SYSDBA");
    EXPECT_EQ(e.pageSize(), 16384);
    EXPECT_THROW(ConnectionParams({{"DriverID", "ODBC"}, {"Database", "x"}}).connectString(),
                 DbError);
    // A page size that is no number raises an error instead of quietly becoming the default 16384.
    EXPECT_THROW(
        ConnectionParams(std::vector<std::pair<std::string, std::string>>{{"PageSize", "groß"}})
            .pageSize(),
        DbError);
}

// A program prepares its installation's engine folder once at start; every later
// embedded open (connection, new database, backup service) works in it instead of
// preparing the default folder and failing on the switch. Run in a fresh process:
// this test program has prepared the default folder already.
TEST(EmbeddedEnvironmentDeathTest, LaterOpensUseTheFolderTheProgramPrepared) {
    // In this style the child starts the test binary anew and runs only this test, so it does not
    // inherit the folder prepared by earlier tests, as a plain fork would.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path dir = fs::temp_directory_path() / ("ymo-env-" + std::to_string(::getpid()));
    // The block runs in the child, whose only way to report is its exit code: 0 when the query
    // worked and the folder stayed the same, 3 otherwise. An exception leaving the block fails the
    // test too.
    EXPECT_EXIT(
        {
            fs::create_directories(dir);
            const EmbeddedEnvironment env = prepareEmbeddedEnvironment(dir / "Firebird");
            const ConnectionParams p = ConnectionParams::embedded((dir / "X.FDB").string());
            Connection c(p);
            c.createDatabase();
            c.close();
            c.open();
            const bool read = c.scalar("SELECT 1 FROM RDB$DATABASE").asInt64() == 1;
            c.close();
            backupDatabase(p, dir / "X.FBK");
            const bool same = embeddedEnvironment().root == env.root &&
                              std::string(std::getenv("FIREBIRD")) == env.root.string();
            fs::remove_all(dir);
            std::exit(read && same ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace ymo::db::test
