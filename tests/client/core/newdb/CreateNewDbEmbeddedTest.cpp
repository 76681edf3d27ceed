// Creating the database of an installation with the embedded engine: the file, its
// schema and seed rows, the connection section, and the failures that must leave
// everything as it was.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "tests/client/core/newdb/NewDbTestSupport.h"

namespace ymo::client::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// An older database with a row of its own, to tell it from a new one.
void createOldDatabase(const fs::path& file) {
    // The connection is closed before returning because CreateNewDB refuses a database file that
    // is still open, as OpenDatabaseFileIsRefused shows.
    db::Connection c(db::ConnectionParams::embedded(file.string()));
    c.createDatabase();
    c.execute("CREATE TABLE ALTDATEN (NAME VARCHAR(20))");
    c.execute("INSERT INTO ALTDATEN (NAME) VALUES ('Vereinsdaten')");
    c.close();
}

// Opens whatever file it is given, so the same check works for a database left in place and for
// one renamed aside. It closes again so that the file can be used or removed afterwards.
std::string oldRow(const fs::path& file) {
    db::Connection c(db::ConnectionParams::embedded(file.string()));
    std::string name = c.scalar("SELECT NAME FROM ALTDATEN").asString();
    c.close();
    return name;
}

// Returns bare names in a set, so comparisons don't depend on the order of the directory
// iteration. Callers compare the whole set, which makes any leftover file fail the test as well as
// a missing one. The folder must exist, otherwise the iterator throws.
std::set<std::string> filesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

TEST_F(NewDbTest, EmbeddedDatabaseAndItsConnectionSection) {
    writeSettings(std::string("Verw@lter-7"));
    auto module = makeModule();

    // An empty server and port select the embedded engine. This is an ASSERT because everything
    // below reads what a successful creation wrote.
    ASSERT_TRUE(module.CreateNewDB(databasePath().string(), "", ""))
        << testing::PrintToString(ui_.messages);
    EXPECT_TRUE(ui_.messages.empty());

    const Section s = connectionSection();
    // Comparing the complete key list catches a surplus key, which the lookups by name below would
    // miss.
    EXPECT_EQ(keysOf(s),
              std::vector<std::string>(std::begin(kSettingsKeys), std::end(kSettingsKeys)));
    // Database is relative here because the file lies below the program folder; a file elsewhere
    // keeps its full path, as the next test checks. PageSize must agree with the page size read
    // back from the database itself further down.
    const Section plain{{"Protocol", "local"},
                        {"Server", ""},
                        {"Port", ""},
                        {"DriverID", "FB_EMBED"},
                        {"Database", "Datenbank/YMO.FDB"},
                        {"CharacterSet", "UTF8"},
                        {"Pooled", "False"},
                        {"ExtendedMetadata", "True"},
                        {"PageSize", "16384"}};
    for (const auto& [key, value] : plain)
        EXPECT_EQ(valueOf(s, key), value) << key;
    // The credentials are stored enciphered and decipher to the administrator.
    EXPECT_NE(valueOf(s, "User_Name"), "SYSDBA");
    EXPECT_NE(valueOf(s, "Password"), "Verw@lter-7");
    EXPECT_EQ(dec(valueOf(s, "User_Name")), "SYSDBA");
    EXPECT_EQ(dec(valueOf(s, "Password")), "Verw@lter-7");

    // The rest of the settings file is untouched.
    IniFile ini(settingsFile());
    EXPECT_EQ(ini.readString("Skin", "Skin"), "Black");
    EXPECT_EQ(ini.readString("Einstellungen", "HilfeBox"), "0");
    EXPECT_EQ(dec(ini.readString("DBAdmin", "Password")), "Verw@lter-7");

    // The shared connection is closed and holds the new database.
    EXPECT_FALSE(shared_.isOpen());
    EXPECT_EQ(shared_.params().database(), databasePath().string());
    EXPECT_TRUE(shared_.params().isEmbedded());

    // The database opens as start-up would open it, and is a new version-74 one.
    db::Connection c(paramsFromSection());
    // This connection is built from the written section alone, so a wrong path or credential there
    // would show up here.
    EXPECT_EQ(c.databasePageSize(), 16384);
    EXPECT_EQ(c.databaseDialect(), 3);
    // Built without a flush per statement, handed over with forced writes on.
    EXPECT_EQ(c.scalar("SELECT MON$FORCED_WRITES FROM MON$DATABASE").asInt64(), 1);
    // TRIM is needed because Firebird pads its system names with blanks, and the comparison in C++
    // is exact.
    EXPECT_EQ(c.scalar("SELECT TRIM(RDB$CHARACTER_SET_NAME) FROM RDB$DATABASE").asString(), "UTF8");
    // System flag 0 leaves out the engine's own tables and the VIEW_BLR condition leaves out
    // views, so 77 counts user tables only. Adding a table to the schema or dropping one means
    // changing this number.
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0 "
                       "AND RDB$VIEW_BLR IS NULL")
                  .asInt64(),
              77);
    expectSeedRows(c);
}

TEST_F(NewDbTest, DatabaseOutsideTheProgramFolderKeepsItsFullPath) {
    writeSettings(std::nullopt);
    // Declared before the connection c, so it is destroyed after it and the folder object outlives
    // the open database.
    ymo::test::TempDir elsewhere;
    const fs::path file = elsewhere / "YMO.FDB";

    ASSERT_TRUE(makeModule().CreateNewDB(file.string(), "", ""))
        << testing::PrintToString(ui_.messages);
    const Section s = connectionSection();
    EXPECT_EQ(valueOf(s, "Database"), file.string());
    // The embedded engine checks no password; none was configured.
    EXPECT_EQ(dec(valueOf(s, "Password")), "");
    db::Connection c(paramsFromSection());
    EXPECT_EQ(c.scalar("SELECT DBVERSION FROM EINSTELLUNGEN").asInt64(), 74);
}

TEST_F(NewDbTest, ExistingFileIsMovedAsideWithATimeStamp) {
    writeSettings(std::nullopt);
    createOldDatabase(databasePath());
    // A file of the first time-stamped name is there already.
    const fs::path blocker = program() / "Datenbank" / "YMO_20240305_140709.FDB";
    // The temporary stream is destroyed at the end of this statement, so the content is written
    // and the file closed before the creation starts.
    std::ofstream(blocker, std::ios::binary) << "besetzt";

    auto module = makeModule();
    using namespace std::chrono;
    // A fixed clock makes the name predictable: 5 March 2024, 14:07:09 becomes 20240305_140709. It
    // has to be set before CreateNewDB runs.
    module.setClock(
        [] { return local_days{year{2024} / 3 / 5} + hours{14} + minutes{7} + seconds{9}; });
    ASSERT_TRUE(module.CreateNewDB(databasePath().string(), "", ""))
        << testing::PrintToString(ui_.messages);

    // The plain time-stamped name is taken by the blocker, so the counter (1) goes in before the
    // extension.
    const fs::path moved = program() / "Datenbank" / "YMO_20240305_140709(1).FDB";
    EXPECT_EQ(
        filesIn(program() / "Datenbank"),
        (std::set<std::string>{"YMO.FDB", blocker.filename().string(), moved.filename().string()}));
    EXPECT_EQ(oldRow(moved), "Vereinsdaten");
    EXPECT_EQ(readFile(blocker), "besetzt");

    db::Connection c(db::ConnectionParams::embedded(databasePath().string()));
    // The old table must be gone, which shows that YMO.FDB was built anew and not reused. No TRIM
    // is needed here, since SQL ignores trailing blanks when it compares.
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'ALTDATEN'")
                  .asInt64(),
              0);
    EXPECT_EQ(c.scalar("SELECT DBVERSION FROM EINSTELLUNGEN").asInt64(), 74);
}

TEST_F(NewDbTest, OpenDatabaseFileIsRefused) {
    writeSettings(std::nullopt);
    createOldDatabase(databasePath());
    const std::string settingsBefore = readFile(settingsFile());
    // Stays open across the call below; this is what makes the creation refuse.
    db::Connection other(db::ConnectionParams::embedded(databasePath().string()));
    other.open();

    EXPECT_FALSE(makeModule().CreateNewDB(databasePath().string(), "", ""));
    EXPECT_EQ(ui_.messages, std::vector<std::string>{TdmDALNewDB::kAlreadyOpen});
    EXPECT_EQ(ui_.beeps, std::vector<int>{1});

    // Read through the connection that was open all along, so the refusal must not have disturbed
    // it.
    EXPECT_EQ(other.scalar("SELECT NAME FROM ALTDATEN").asString(), "Vereinsdaten");
    other.close();
    // No time-stamped name appears either: the refused file was not moved aside.
    EXPECT_EQ(filesIn(program() / "Datenbank"), std::set<std::string>{"YMO.FDB"});
    EXPECT_EQ(readFile(settingsFile()), settingsBefore);
}

// A statement of the script fails: nothing of the new database stays, an earlier
// file is back under its name, the settings file and the connection are unchanged.
TEST_F(NewDbTest, FailingScriptStatementStopsTheCreation) {
    struct Case {
        const char* name;
        bool earlierFile;
    };
    for (const Case& k : {Case{"no earlier file", false}, Case{"earlier file", true}}) {
        SCOPED_TRACE(k.name);
        // The messages collect in the fixture, so without clearing them the second round would
        // count two instead of one.
        ui_.messages.clear();
        fs::remove_all(program() / "Datenbank");
        fs::create_directory(program() / "Datenbank");
        writeSettings(std::string("Verw@lter-7"));
        if (k.earlierFile)
            createOldDatabase(databasePath());
        const std::string settingsBefore = readFile(settingsFile());
        const fs::path before = program() / "Datenbank" / "VORHER.FDB";
        // VORHER.FDB is never created. Its path only serves as a marker that differs from the
        // target, so the last check can tell whether the earlier parameters are in place after the
        // failure.
        shared_.setParams(db::ConnectionParams::embedded(before.string()));

        auto module = makeModule();
        // The second CREATE TABLE ERSTE fails because the first has already succeeded, so there is
        // a partly built database to clear away.
        module.setSchemaScript(
            "SET SQL DIALECT 3;\n"
            "CREATE TABLE ERSTE (X INTEGER);\n"
            "CREATE TABLE ERSTE (Y INTEGER);\n"
            "CREATE TABLE DRITTE (Z INTEGER);\n");
        EXPECT_FALSE(module.CreateNewDB(databasePath().string(), "", ""));

        ASSERT_EQ(ui_.messages.size(), 1u);
        EXPECT_THAT(ui_.messages[0], StartsWith(TdmDALNewDB::kCreateFailed));
        EXPECT_THAT(ui_.messages[0], HasSubstr("CREATE TABLE ERSTE (Y INTEGER)"));
        EXPECT_THAT(ui_.messages[0], HasSubstr("ERSTE"));
        // This word is not in the script, so the reason for the error must reach the user along
        // with the statement.
        EXPECT_THAT(ui_.messages[0], HasSubstr("exists"));

        if (k.earlierFile) {
            // The earlier file was put back under its own name, with no time-stamped copy beside
            // it.
            EXPECT_EQ(filesIn(program() / "Datenbank"), std::set<std::string>{"YMO.FDB"});
            EXPECT_EQ(oldRow(databasePath()), "Vereinsdaten");
        } else {
            EXPECT_TRUE(filesIn(program() / "Datenbank").empty());
        }
        EXPECT_EQ(readFile(settingsFile()), settingsBefore);
        EXPECT_FALSE(shared_.isOpen());
        EXPECT_EQ(shared_.params().database(), before.string());
    }
}

// What is missing before the first step: nothing may have changed.
TEST_F(NewDbTest, MissingAccountOrKeyChangesNothing) {
    struct Case {
        const char* name;
        const char* server;
        bool keyFile;
        const char* text;
    };
    for (const Case& k : {Case{"server without administrator password", "127.0.0.1", true,
                               "Kennwort des Datenbankverwalters SYSDBA"},
                          Case{"no key file", "", false, CipherPassword::kKeyFileName}}) {
        SCOPED_TRACE(k.name);
        ui_.messages.clear();
        // Without a password the server case lacks its credentials. The embedded case needs none,
        // so there only the key file is missing.
        writeSettings(std::nullopt);
        createOldDatabase(databasePath());
        const std::string settingsBefore = readFile(settingsFile());
        if (!k.keyFile)
            fs::rename(program() / CipherPassword::kKeyFileName, program() / "weg.key");

        EXPECT_FALSE(makeModule().CreateNewDB(databasePath().string(), k.server, "3050"));
        ASSERT_EQ(ui_.messages.size(), 1u);
        EXPECT_THAT(ui_.messages[0], StartsWith(TdmDALNewDB::kCreateFailed));
        EXPECT_THAT(ui_.messages[0], HasSubstr(k.text));
        EXPECT_EQ(filesIn(program() / "Datenbank"), std::set<std::string>{"YMO.FDB"});
        EXPECT_EQ(oldRow(databasePath()), "Vereinsdaten");
        EXPECT_EQ(readFile(settingsFile()), settingsBefore);

        // The key file was renamed rather than deleted so that it can be put back unchanged for
        // whatever runs next in this fixture.
        if (!k.keyFile)
            fs::rename(program() / "weg.key", program() / CipherPassword::kKeyFileName);
        // The next round creates its old database under the same path, so this one has to go
        // first.
        fs::remove(databasePath());
    }
}

}  // namespace
}  // namespace ymo::client::test
