// Datasets on real tables: states, old and new values, hooks, posting SQL,
// locate, refresh and master/detail.

#include "platform/db/Dataset.h"

#include <gtest/gtest.h>

#include "platform/db/Connection.h"
#include "tests/platform/db/TestSchema.h"

namespace ymo::db::test {
namespace {

using DatasetTest = SchemaTest;

Value stored(Connection& c, const std::string& sql) {
    return c.scalar(sql);
}

TEST_F(DatasetTest, EditKeepsOldAndNewValuesAndPostsOnlyChanges) {
    Dataset ds(conn());
    ds.setSql("SELECT * FROM PERSONEN ORDER BY PERSONID");
    ds.open();
    ASSERT_EQ(ds.recordCount(), 2u);
    EXPECT_EQ(ds.state(), DatasetState::Browse);
    ds.edit();
    ds.setValue("BEITRAG", Decimal::parseGerman("99,99"));
    EXPECT_EQ(ds.state(), DatasetState::Edit);
    EXPECT_EQ(ds.oldValue("BEITRAG").asDecimal().toGerman(), "120,50");
    EXPECT_EQ(ds.value("BEITRAG").asDecimal().toGerman(), "99,99");
    // Another connection changes a column this edit does not touch.
    Connection other(database().params());
    other.execute("UPDATE PERSONEN SET VORNAME = 'Hans' WHERE PERSONID = 1");
    ds.post();
    EXPECT_EQ(ds.state(), DatasetState::Browse);
    EXPECT_EQ(ds.oldValue("BEITRAG"), ds.value("BEITRAG"));
    EXPECT_EQ(
        stored(conn(), "SELECT BEITRAG FROM PERSONEN WHERE PERSONID = 1").asDecimal().toString(),
        "99.99");
    EXPECT_EQ(stored(conn(), "SELECT VORNAME FROM PERSONEN WHERE PERSONID = 1").text(), "Hans");
}

TEST_F(DatasetTest, InsertGetsTriggerKeyAndDefaultsBack) {
    Dataset ds(conn());
    ds.setSql("SELECT * FROM PERSONEN ORDER BY PERSONID");
    ds.open();
    ds.append();
    EXPECT_EQ(ds.state(), DatasetState::Insert);
    EXPECT_TRUE(ds.oldValue("NAMEN").isNull());
    ds.setValue("NAMEN", "Neumann");
    ds.setValue("NOTIZ", "");  // empty text, not NULL
    ds.post();
    EXPECT_EQ(ds.recordCount(), 3u);
    EXPECT_EQ(ds.recNo(), 2);
    EXPECT_EQ(ds.value("PERSONID").asInt64(), 9007199254740993LL);
    EXPECT_EQ(ds.value("UEBERTRAGEN").asInt64(), 1);  // column default, not NULL
    EXPECT_TRUE(ds.value("NOTIZ").isString());
    EXPECT_EQ(stored(conn(),
                     "SELECT COUNT(*) FROM PERSONEN WHERE NOTIZ IS NOT NULL AND NAMEN = 'Neumann'")
                  .asInt64(),
              1);
}

TEST_F(DatasetTest, HooksMayRefuseAndTheDatasetKeepsItsState) {
    Dataset ds(conn());
    ds.setSql("SELECT * FROM PERSONEN ORDER BY PERSONID");
    std::vector<std::string> calls;
    ds.setBeforePost([&](Dataset& d) {
        calls.push_back("beforePost");
        if (d.value("NAMEN").asString().empty())
            throw DbError("Bitte einen Namen eingeben.");
        // A stamp written here is posted with the row.
        d.setValue("UEBERTRAGEN", 1);
        d.setValue("GEAENDERTAM", Timestamp{{2024, 1, 2}, {3, 4, 5, 0}});
    });
    ds.setAfterPost([&](Dataset&) { calls.push_back("afterPost"); });
    ds.setBeforeDelete([&](Dataset& d) {
        calls.push_back("beforeDelete");
        if (d.value("PERSONID").asInt64() == 1)
            throw DbError("Person hat Kontakte.");
    });
    ds.setAfterDelete([&](Dataset&) { calls.push_back("afterDelete"); });
    ds.open();

    ds.edit();
    ds.setValue("NAMEN", "");
    EXPECT_THROW(ds.post(), DbError);
    EXPECT_EQ(ds.state(), DatasetState::Edit);
    EXPECT_EQ(stored(conn(), "SELECT NAMEN FROM PERSONEN WHERE PERSONID = 1").text(), "Müller");
    ds.cancel();
    EXPECT_EQ(ds.value("NAMEN").text(), "Müller");

    ds.edit();
    ds.setValue("NAMEN", "Schulz");
    ds.post();
    EXPECT_EQ(
        stored(conn(), "SELECT GEAENDERTAM FROM PERSONEN WHERE PERSONID = 1").asTimestamp().toIso(),
        "2024-01-02T03:04:05");

    EXPECT_THROW(ds.remove(), DbError);
    EXPECT_EQ(ds.recordCount(), 2u);
    conn().execute("DELETE FROM KONTAKTE WHERE PERSONID = 2");
    ds.last();
    ds.remove();
    EXPECT_EQ(ds.recordCount(), 1u);
    EXPECT_EQ(stored(conn(), "SELECT COUNT(*) FROM PERSONEN").asInt64(), 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"beforePost", "beforePost", "afterPost",
                                               "beforeDelete", "beforeDelete", "afterDelete"}));
}

TEST_F(DatasetTest, DatabaseRefusalLeavesTheEditOpen) {
    Dataset ds(conn());
    ds.setSql("SELECT * FROM KONTAKTE ORDER BY KONTAKTID");
    ds.open();
    ds.edit();
    ds.setValue("PERSONID", 4711);  // foreign key fails
    EXPECT_THROW(ds.post(), DbError);
    EXPECT_EQ(ds.state(), DatasetState::Edit);
    ds.cancel();
    EXPECT_EQ(ds.value("PERSONID").asInt64(), 1);
    // A row deleted behind the dataset's back is reported, not silently lost.
    conn().execute("DELETE FROM KONTAKTE WHERE KONTAKTID = 1");
    ds.edit();
    ds.setValue("WERT", "x");
    EXPECT_THROW(ds.post(), DbError);
}

TEST_F(DatasetTest, LocateRefreshAndOwnPostingSql) {
    Dataset ds(conn());
    ds.setSql(
        "SELECT K.KONTAKTID, K.WERT, P.NAMEN FROM KONTAKTE K JOIN PERSONEN P ON P.PERSONID = "
        "K.PERSONID "
        "ORDER BY K.KONTAKTID");
    ds.setUpdateTable("KONTAKTE");
    ds.setUpdateSql("UPDATE KONTAKTE SET WERT = UPPER(:WERT) WHERE KONTAKTID = :OLD_KONTAKTID");
    ds.open();
    EXPECT_TRUE(ds.locate({{"NAMEN", "nowak"}}, {.caseInsensitive = true}));
    EXPECT_EQ(ds.value("WERT").text(), "0170 999");
    EXPECT_TRUE(ds.locate({{"WERT", "j.mue"}}, {.partialKey = true}));
    EXPECT_FALSE(ds.locate({{"WERT", "nirgends"}}));
    EXPECT_EQ(ds.value("WERT").text(), "j.mueller@example.org");  // no move on failure
    ds.edit();
    ds.setValue("WERT", "neu@example.org");
    ds.post();
    conn().execute("UPDATE PERSONEN SET NAMEN = 'Maier' WHERE PERSONID = 1");
    ds.refresh();
    EXPECT_EQ(ds.value("KONTAKTID").asInt64(), 2);  // stays on the same key
    EXPECT_EQ(ds.value("WERT").text(), "NEU@EXAMPLE.ORG");
    EXPECT_EQ(ds.value("NAMEN").text(), "Maier");
}

TEST_F(DatasetTest, DetailFollowsMaster) {
    Dataset master(conn());
    master.setSql("SELECT PERSONID, NAMEN FROM PERSONEN ORDER BY PERSONID");
    Dataset detail(conn());
    detail.setSql("SELECT * FROM KONTAKTE WHERE PERSONID = :PERSONID ORDER BY KONTAKTTYP");
    detail.setMaster(&master, {{"PERSONID", "PERSONID"}});
    master.open();
    detail.open();
    EXPECT_EQ(detail.recordCount(), 2u);
    master.next();
    EXPECT_EQ(detail.recordCount(), 1u);
    EXPECT_EQ(detail.value("WERT").text(), "0170 999");

    // A new detail row takes the master's key; moving the master posts it.
    detail.append();
    EXPECT_EQ(detail.value("PERSONID").asInt64(), 2);
    detail.setValue("KONTAKTTYP", 6);
    detail.setValue("WERT", "0171 1");
    master.first();
    EXPECT_EQ(detail.state(), DatasetState::Browse);
    EXPECT_EQ(detail.recordCount(), 2u);
    EXPECT_EQ(stored(conn(), "SELECT COUNT(*) FROM KONTAKTE WHERE PERSONID = 2").asInt64(), 2);
}

TEST(MemoryDataset, PostsStayInMemory) {
    Dataset mem;
    FieldDef typ, text;
    typ.name = "Typ";
    typ.type = FieldType::Integer;
    text.name = "TypText";
    text.type = FieldType::VarChar;
    text.length = 30;
    mem.setFieldDefs({typ, text});
    mem.open();
    for (auto [typ, text] :
         {std::pair{1, "Telefon (privat)"}, std::pair{5, "Telefon (geschäftlich)"}}) {
        mem.append();
        mem.setValue("Typ", typ);
        mem.setValue("TypText", text);
        mem.post();
    }
    EXPECT_TRUE(mem.locate({{"Typ", 5}}));
    EXPECT_EQ(mem.value("TypText").text(), "Telefon (geschäftlich)");
    mem.first();
    mem.insert();
    mem.setValue("Typ", 0);
    mem.post();
    EXPECT_EQ(mem.recNo(), 0);
    EXPECT_EQ(mem.recordCount(), 3u);
    EXPECT_THROW(mem.setValue("Typ", 1), DbError);  // not editing
}

}  // namespace
}  // namespace ymo::db::test
