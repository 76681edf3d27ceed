// The script runner against real databases, and against isql-fb with the same scripts.

#include "platform/db/ScriptRunner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "platform/db/Connection.h"
#include "tests/platform/db/TestSchema.h"

namespace ymo::db::test {
namespace {

using ScriptRunnerTest = SchemaTest;

TEST(ScriptSplit, TerminatorsCommentsAndLines) {
    const char* script =
        "-- Kopf\n"
        "/* Block ; mit Semikolon\n   über zwei Zeilen */\n"
        "CREATE TABLE A (X VARCHAR(10)); INSERT INTO A VALUES ('a;b');\n"
        "SET TERM ^ ;\n"
        "CREATE PROCEDURE P AS\nBEGIN\n  EXIT; -- ; im Kommentar\nEND^\n"
        "SET TERM ; ^\n"
        "\n"
        "INSERT INTO A VALUES ('it''s ^ ok') ;\n"
        "COMMIT";
    auto items = ScriptRunner::split(script);
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].text, "CREATE TABLE A (X VARCHAR(10))");
    EXPECT_EQ(items[0].line, 4);
    EXPECT_EQ(items[1].text, "INSERT INTO A VALUES ('a;b')");
    EXPECT_EQ(items[1].line, 4);
    EXPECT_EQ(items[2].text, "CREATE PROCEDURE P AS\nBEGIN\n  EXIT; -- ; im Kommentar\nEND");
    EXPECT_EQ(items[2].line, 6);
    EXPECT_EQ(items[3].text, "INSERT INTO A VALUES ('it''s ^ ok')");
    EXPECT_EQ(items[3].line, 12);
    EXPECT_EQ(items[4].text, "COMMIT");
}

TEST_F(ScriptRunnerTest, StopsAtTheFirstFailingStatementWithItsLine) {
    const char* script =
        "INSERT INTO KONTAKTE (PERSONID, KONTAKTTYP) VALUES (1, 7);\n"
        "COMMIT;\n"
        "INSERT INTO KONTAKTE (PERSONID, KONTAKTTYP) VALUES (2, 7);\n"
        "\n"
        "/* the next one names a column that does not exist */\n"
        "UPDATE KONTAKTE\n"
        "   SET GIBTSNICHT = 1;\n"
        "INSERT INTO KONTAKTE (PERSONID, KONTAKTTYP) VALUES (2, 8);\n";
    ScriptRunner runner(conn());
    try {
        runner.run(script);
        FAIL() << "broken script ran through";
    } catch (const ScriptError& e) {
        EXPECT_EQ(e.line(), 6);
        EXPECT_EQ(e.statement(), "UPDATE KONTAKTE\n   SET GIBTSNICHT = 1");
        std::string msg = e.what();
        EXPECT_NE(msg.find("Fehler im Skript in Zeile 6"), std::string::npos) << msg;
        EXPECT_NE(msg.find("GIBTSNICHT"), std::string::npos) << msg;
    }
    EXPECT_FALSE(conn().inTransaction());
    // Committed work stays, the uncommitted insert before the failure and everything
    // after it are gone.
    EXPECT_EQ(conn().scalar("SELECT COUNT(*) FROM KONTAKTE WHERE KONTAKTTYP IN (7, 8)").asInt64(),
              1);
}

TEST_F(ScriptRunnerTest, IsqlCommandsOfSchemaScripts) {
    const char* script =
        "SET NAMES UTF8;\nSET SQL DIALECT 3;\nSET ECHO ON;\nSET BAIL ON;\n"
        "SET AUTODDL OFF;\n"
        "CREATE TABLE NEU (ID INTEGER NOT NULL PRIMARY KEY, T VARCHAR(10));\n"
        "COMMIT WORK;\n"
        "INSERT INTO NEU VALUES (1, 'weg');\n"
        "ROLLBACK;\n"
        "INSERT INTO NEU VALUES (2, 'bleibt');\n"
        "SET STATISTICS INDEX PK_PERSONEN;\n"
        "SELECT * FROM NEU;\n"
        "SET GENERATOR GEN_KONTAKTE_ID TO 500;\n"
        "SET TERM !! ;\n"
        "EXECUTE BLOCK AS BEGIN INSERT INTO NEU VALUES (3, 'Block'); END!!\n"
        "SET TERM ; !!\n";
    ScriptRunner runner(conn());
    runner.run(script);
    EXPECT_EQ(conn().scalar("SELECT LIST(ID) FROM (SELECT ID FROM NEU ORDER BY ID)").text(), "2,3");
    EXPECT_EQ(conn().genId("GEN_KONTAKTE_ID", 0), 500);

    for (const char* refused : {"CREATE DATABASE '/tmp/x.fdb';", "CONNECT '/tmp/x.fdb';",
                                "SET NAMES WIN1252;", "SET SQL DIALECT 1;", "SHOW TABLES;"})
        EXPECT_THROW(runner.run(refused), ScriptError) << refused;
}

// isql-fb and our runner accept the same script and leave the same rows.
TEST_F(ScriptRunnerTest, RunsWhatIsqlRuns) {
    const std::string script =
        "SET TERM ^ ;\n"
        "CREATE PROCEDURE VERDOPPLE (X INTEGER) RETURNS (Y INTEGER) AS\n"
        "BEGIN Y = :X * 2; SUSPEND; END^\n"
        "SET TERM ; ^\n"
        "CREATE TABLE ERGEBNIS (W INTEGER, T VARCHAR(20));\n"
        "COMMIT;\n"
        "INSERT INTO ERGEBNIS SELECT Y, 'Größe' FROM VERDOPPLE(21);\n";
    ScriptRunner(conn()).run(script);
    auto ours = conn().scalar("SELECT W || ' ' || T FROM ERGEBNIS").text();
    conn().close();

    TempDatabase other(kTestSchema);
    std::string file = (other.folder() / "s.sql").string();
    std::ofstream(file) << script;
    std::string cmd = "timeout 60 isql-fb -q -b -ch UTF8 -user SYSDBA -i '" + file + "' '" +
                      other.path().string() + "' 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p))
        out += buf;
    ASSERT_EQ(::pclose(p), 0) << out;
    Connection c(other.params());
    EXPECT_EQ(c.scalar("SELECT W || ' ' || T FROM ERGEBNIS").text(), ours);
    EXPECT_EQ(ours, "42 Größe");
}

}  // namespace
}  // namespace ymo::db::test
