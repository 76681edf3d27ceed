// Named parameters, procedures, RETURNING, generators and macros.

#include <gtest/gtest.h>

#include "platform/db/Connection.h"
#include "platform/db/Macro.h"
#include "platform/db/Statement.h"
#include "tests/platform/db/TestSchema.h"

namespace ymo::db::test {
namespace {

using StatementTest = SchemaTest;

TEST_F(StatementTest, NamedParametersRepeatAndSkipLiteralsAndComments) {
    Statement s(conn(),
                "SELECT COUNT(*) FROM PERSONEN /* :NICHT */ WHERE (:ID IS NULL OR PERSONID = :ID) "
                "AND NAMEN <> ':KEIN' -- :AUCH_NICHT\n AND 1 = 1");
    ASSERT_EQ(s.paramCount(), 1u);
    EXPECT_EQ(s.paramName(0), "ID");
    s.set("id", nullptr);  // names are case-insensitive
    s.execute();
    ASSERT_TRUE(s.fetch());
    EXPECT_EQ(s.getInt64(0), 2);
    s.set("ID", 2);
    s.execute();
    ASSERT_TRUE(s.fetch());
    EXPECT_EQ(s.getInt64(0), 1);
    EXPECT_THROW(s.set("GIBTSNICHT", 1), DbError);
}

TEST_F(StatementTest, PreparedOnceExecutedManyTimes) {
    Statement ins(conn(), "INSERT INTO KONTAKTE (PERSONID, KONTAKTTYP, WERT) VALUES (:P, :T, :W)");
    inTransaction(conn(), [&] {
        for (int i = 0; i < 500; ++i) {
            ins.set(size_t{0}, 1);
            ins.set(size_t{1}, i);
            ins.set(size_t{2}, "Wert " + std::to_string(i));
            ins.execute();
            EXPECT_EQ(ins.rowsAffected(), 1);
        }
    });
    EXPECT_EQ(conn()
                  .scalar("SELECT SUM(KONTAKTTYP) FROM KONTAKTE WHERE WERT STARTING WITH 'Wert'")
                  .asInt64(),
              499 * 500 / 2);
}

TEST_F(StatementTest, ProceduresReturningAndGenerators) {
    Statement exec(conn(), "EXECUTE PROCEDURE ADDIERE(:A, :B)");
    exec.set("A", 40);
    exec.set("B", 2);
    exec.execute();
    ASSERT_TRUE(exec.fetch());
    EXPECT_EQ(exec.value("SUMME").asInt64(), 42);
    EXPECT_EQ(exec.value("TEXT").text(), "Summe: 42");
    EXPECT_FALSE(exec.fetch());

    // In a block only the input list takes parameters; ":X" in the body is PSQL.
    Statement blk(
        conn(),
        "EXECUTE BLOCK (X INTEGER = :X) RETURNS (Y INTEGER) AS BEGIN Y = :X * 3; SUSPEND; END");
    ASSERT_EQ(blk.paramCount(), 1u);
    blk.set("X", 5);
    blk.execute();
    ASSERT_TRUE(blk.fetch());
    EXPECT_EQ(blk.getInt64(0), 15);
    blk.close();

    Statement sel(conn(), "SELECT N FROM ZAHLEN(:BIS)");
    sel.set("BIS", 4);
    sel.execute();
    std::int64_t sum = 0;
    while (sel.fetch())
        sum += sel.getInt64(0);
    EXPECT_EQ(sum, 10);

    // The trigger draws the key from a generator above 2^53.
    Statement ret(
        conn(),
        "INSERT INTO PERSONEN (NAMEN, NOTIZ) VALUES (:N, :NOTIZ) RETURNING PERSONID, NOTIZ");
    ret.set("N", "Zuwachs");
    ret.set("NOTIZ", "lange Notiz");
    ret.execute();  // automatic transaction: committed before the row is read
    ASSERT_TRUE(ret.fetch());
    EXPECT_EQ(ret.value(0).asInt64(), 9007199254740993LL);
    EXPECT_EQ(ret.value(1).text(), "lange Notiz");
    EXPECT_EQ(conn().genId("GEN_PERSONEN_ID", 0), 9007199254740993LL);
    EXPECT_EQ(conn().genId("GEN_PERSONEN_ID"), 9007199254740994LL);
    EXPECT_THROW(conn().genId("GEN_PERSONEN_ID; DELETE FROM PERSONEN"), DbError);
}

TEST_F(StatementTest, MacrosTakeOnlyCheckedFragments) {
    Where w;
    w.equals("NAMEN", "Müller")
        .greaterOrEqual("P.BEITRAG", Decimal(10000, 2))
        .isNotNull("GEBURTSDATUM");
    Statement s(conn(), "SELECT P.PERSONID FROM !TABLENAME P !dwhere ORDER BY &ORDERFIELD",
                {{"TABLENAME", Macro::identifier("PERSONEN")},
                 {"dwhere", w.macro()},
                 {"ORDERFIELD", Macro::identifier("PERSONID")}});
    s.execute();
    ASSERT_TRUE(s.fetch());
    EXPECT_EQ(s.getInt64(0), 1);
    EXPECT_FALSE(s.fetch());

    // Names that are not plain identifiers never reach the SQL text.
    for (const char* bad : {"PERSONEN; DROP TABLE PERSONEN", "PERSONEN'", "\"PERSONEN\"", "A B", "",
                            "PERSONEN--", "1ABC", "ÄNDERUNG"})
        EXPECT_THROW(Macro::identifier(bad), DbError) << bad;
    EXPECT_THROW(Where().equals("NAMEN = NAMEN OR 1", 1), DbError);
    // A macro the text uses but nobody set is an error, not an empty text.
    EXPECT_THROW(Statement(conn(), "SELECT * FROM !TABLENAME"), DbError);
}

TEST_F(StatementTest, HostileTextStaysAValue) {
    const std::string hostile = "O'Brien'; DROP TABLE PERSONEN; --";
    Where w;
    w.equals("NAMEN", hostile);
    Statement ins(conn(), "INSERT INTO PERSONEN (NAMEN) VALUES (:N)");
    ins.set("N", hostile);
    ins.execute();
    Statement s(conn(), "SELECT COUNT(*) FROM PERSONEN !dwhere", {{"dwhere", w.macro()}});
    s.execute();
    ASSERT_TRUE(s.fetch());
    EXPECT_EQ(s.getInt64(0), 1);
    s.close();
    EXPECT_EQ(conn().scalar("SELECT COUNT(*) FROM PERSONEN").asInt64(), 3);
    EXPECT_EQ(conn().scalar("SELECT NAMEN FROM PERSONEN WHERE NAMEN STARTING WITH 'O'").text(),
              hostile);
}

TEST_F(StatementTest, WhereBuilderInAndEmpty) {
    Where in;
    in.in("PERSONID", {1, 2, 3});
    Statement s(conn(), "SELECT COUNT(*) FROM PERSONEN !w", {{"w", in.macro()}});
    s.execute();
    ASSERT_TRUE(s.fetch());
    EXPECT_EQ(s.getInt64(0), 2);
    s.close();
    Statement all(conn(), "SELECT COUNT(*) FROM PERSONEN !w", {{"w", Where().macro()}});
    all.execute();
    ASSERT_TRUE(all.fetch());
    EXPECT_EQ(all.getInt64(0), 2);
}

TEST_F(StatementTest, EngineErrorsCarryGermanContextAndCode) {
    try {
        conn().execute("INSERT INTO PERSONEN (PERSONID, NAMEN) VALUES (1, 'doppelt')");
        FAIL() << "duplicate key accepted";
    } catch (const DbError& e) {
        EXPECT_EQ(e.gdsCode(), isc_unique_key_violation);
        // A sentence for the user with the engine's text below it; the statement
        // itself goes with the error, not into the message.
        const std::string what = e.what();
        EXPECT_EQ(what.rfind("Die Datenbank hat den Vorgang abgelehnt:\n", 0), 0u) << what;
        EXPECT_NE(what.find("PK_PERSONEN"), std::string::npos);
        EXPECT_EQ(what.find("INSERT INTO"), std::string::npos) << what;
        EXPECT_EQ(e.sql(), "INSERT INTO PERSONEN (PERSONID, NAMEN) VALUES (1, 'doppelt')");
    }
    EXPECT_THROW(Statement(conn(), "SELEKT * FROM PERSONEN").execute(), DbError);
}

}  // namespace
}  // namespace ymo::db::test
