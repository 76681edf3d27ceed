// Transactions, savepoints and several attachments to one embedded file.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "platform/db/Connection.h"
#include "platform/db/Statement.h"
#include "tests/platform/db/TestSchema.h"

namespace ymo::db::test {
namespace {

using TransactionTest = SchemaTest;

std::int64_t countKontakte(Connection& c) {
    return c.scalar("SELECT COUNT(*) FROM KONTAKTE").asInt64();
}

TEST_F(TransactionTest, FailingStatementInsideTheGuardLeavesNothingBehind) {
    Statement ins(conn(), "INSERT INTO KONTAKTE (PERSONID, KONTAKTTYP, WERT) VALUES (:P, 1, :W)");
    EXPECT_THROW(inTransaction(conn(),
                               [&] {
                                   ins.set("P", 1);
                                   ins.set("W", "erste");
                                   ins.execute();
                                   ins.set("P", 424242);  // no such person: foreign key fails
                                   ins.execute();
                               }),
                 DbError);
    EXPECT_FALSE(conn().inTransaction());
    EXPECT_EQ(countKontakte(conn()), 3);

    // The same work without the fault commits.
    inTransaction(conn(), [&] {
        ins.set("P", 2);
        ins.execute();
    });
    EXPECT_EQ(countKontakte(conn()), 4);
}

TEST_F(TransactionTest, SavepointUndoesOneRowWhileTheRestCommits) {
    Statement ins(conn(), "INSERT INTO KONTAKTE (PERSONID, KONTAKTTYP, WERT) VALUES (:P, 5, :W)");
    Transaction t(conn());
    int failed = 0;
    for (std::int64_t person : {1, 999, 2}) {
        Savepoint sp(conn(), "EIN_KONTAKT");
        try {
            ins.set("P", person);
            ins.set("W", "Zeile " + std::to_string(person));
            ins.execute();
            sp.release();
        } catch (const DbError&) {
            ++failed;  // the guard rolls back to the savepoint
        }
    }
    t.commit();
    EXPECT_EQ(failed, 1);
    Connection other(database().params());
    EXPECT_EQ(other.scalar("SELECT COUNT(*) FROM KONTAKTE WHERE KONTAKTTYP = 5").asInt64(), 2);
}

TEST_F(TransactionTest, TwoConnectionsSeeEachOthersCommittedRows) {
    Connection second(database().params());
    conn().startTransaction();
    conn().execute("UPDATE PERSONEN SET NAMEN = 'Meier' WHERE PERSONID = 1");
    // Not committed yet: the other attachment still reads the old row.
    EXPECT_EQ(second.scalar("SELECT NAMEN FROM PERSONEN WHERE PERSONID = 1").text(), "Müller");
    conn().commit();
    EXPECT_EQ(second.scalar("SELECT NAMEN FROM PERSONEN WHERE PERSONID = 1").text(), "Meier");

    second.execute("INSERT INTO PERSONEN (NAMEN) VALUES ('Neu')");
    EXPECT_EQ(conn().scalar("SELECT COUNT(*) FROM PERSONEN").asInt64(), 3);
}

TEST_F(TransactionTest, AnotherProcessOpensTheSameFileAtTheSameTime) {
    // isql-fb runs embedded in its own process while this one holds the file: only
    // possible because our engine settings select SuperClassic.
    conn().execute("INSERT INTO PERSONEN (NAMEN) VALUES ('Prozesstest')");
    std::string sql = (database().folder() / "q.sql").string();
    std::ofstream(sql)
        << "SELECT 'Anzahl=' || COUNT(*) FROM PERSONEN WHERE NAMEN = 'Prozesstest';\n";
    std::string cmd = "timeout 30 isql-fb -q -user SYSDBA -i '" + sql + "' '" +
                      database().path().string() + "' 2>&1";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[512];
    while (std::fgets(buf, sizeof buf, p))
        out += buf;
    int rc = ::pclose(p);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("Anzahl=1"), std::string::npos) << out;
}

TEST_F(TransactionTest, RollbackAndGuardRules) {
    conn().startTransaction();
    conn().execute("DELETE FROM KONTAKTE");
    EXPECT_THROW(conn().startTransaction(), DbError);  // one at a time
    conn().rollback();
    EXPECT_EQ(countKontakte(conn()), 3);
    {
        Transaction t(conn());
        conn().execute("DELETE FROM KONTAKTE");
    }  // left without commit
    EXPECT_EQ(countKontakte(conn()), 3);
    EXPECT_THROW(conn().commit(), DbError);
    EXPECT_THROW(conn().savepoint("X"), DbError);
}

TEST_F(TransactionTest, ClosedConnectionReopensForTheNextStatement) {
    Statement s(conn(), "SELECT COUNT(*) FROM PERSONEN");
    s.execute();
    conn().close();
    EXPECT_FALSE(conn().isOpen());
    s.execute();
    ASSERT_TRUE(s.fetch());
    EXPECT_EQ(s.getInt64(0), 2);
}

}  // namespace
}  // namespace ymo::db::test
