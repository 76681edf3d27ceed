// The change stamp on rows posted through datasets of the shared connection, read
// back from the database file.

#include <gtest/gtest.h>

#include "client/core/ChangeStamp.h"
#include "client/core/Tdm1.h"
#include "platform/db/Dataset.h"
#include "tests/client/core/tdm1/Tdm1Harness.h"

using namespace ymo::client;
using namespace ymo::client::test;
using ymo::db::Dataset;
using ymo::db::Timestamp;
using ymo::db::Value;

namespace {

struct Stamp {
    Value am, von;
    std::int64_t uebertragen = -1;
};

class ChangeStampTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dm = in.start();
        in.exec("UPDATE VEREINE SET GEAENDERTAM = '2020-01-01 08:00:00', GEAENDERTVON = 'vorher'");
    }

    // The club as an editor opens it, with the stamp wired into its post.
    std::unique_ptr<Dataset> club(int id = 1) {
        auto ds = std::make_unique<Dataset>(dm->FDConnection1());
        ds->setSql("SELECT * FROM VEREINE WHERE VEREINID = :ID");
        ds->setParam("ID", id);
        dm->stampOnPost(*ds);
        ds->open();
        return ds;
    }
    Stamp stored(const char* table = "VEREINE", const char* key = "VEREINID", int id = 1) {
        auto c = in.side();
        ymo::db::Statement q(
            *c, std::string("SELECT GEAENDERTAM, GEAENDERTVON, UEBERTRAGEN FROM ") + table +
                    " WHERE " + key + " = :ID");
        q.set("ID", id);
        q.execute();
        EXPECT_TRUE(q.fetch());
        Stamp s{q.value(0), q.value(1), q.value(2).asInt64()};
        q.close();
        return s;
    }
    const Timestamp now{{2024, 5, 17}, {10, 30, 15, 0}};
    const Timestamp before{{2020, 1, 1}, {8, 0, 0, 0}};

    Installation in;
    std::unique_ptr<Tdm1> dm;
};

}  // namespace

TEST_F(ChangeStampTest, ChangedFieldStampsTheRow) {
    auto ds = club();
    ds->edit();
    ds->setValue("ORT", Value("Wolfratshausen"));
    ds->post();
    Stamp s = stored();
    EXPECT_EQ(s.am, Value(now));
    EXPECT_EQ(s.von, Value("110001 SG Isartal"));
    EXPECT_EQ(s.uebertragen, 1);
    EXPECT_EQ(ds->value("UEBERTRAGEN"), Value(1));
}

TEST_F(ChangeStampTest, OnlyIgnoredFieldsChangedDoesNotStamp) {
    auto ds = club();
    ds->edit();
    ds->setValue("GEAENDERTVON", Value("von Hand"));
    ds->setValue("UEBERTRAGEN", Value(1));
    ds->setValue("transferid", Value(99));
    EXPECT_FALSE(dm->checkUebertragenBeforePost(*ds));
    ds->post();
    Stamp s = stored();
    EXPECT_EQ(s.am, Value(before));  // no new time
    EXPECT_EQ(s.von, Value("von Hand"));
    EXPECT_EQ(s.uebertragen, 1);
}

TEST_F(ChangeStampTest, NullFilledStampsNullLeftAloneDoesNot) {
    auto ds = club();
    // Entering edit and posting with the null field untouched: nothing happens.
    ds->edit();
    ds->setValue("BEMERKUNG", Value());
    ds->post();
    Stamp s = stored();
    EXPECT_EQ(s.am, Value(before));
    EXPECT_EQ(s.uebertragen, 0);

    ds->edit();
    ds->setValue("BEMERKUNG", Value("neu"));
    ds->post();
    s = stored();
    EXPECT_EQ(s.am, Value(now));
    EXPECT_EQ(s.uebertragen, 1);

    // Unchanged again: a row already marked stays marked and keeps its stamp.
    in.clock = Timestamp{{2024, 6, 1}, {9, 0, 0, 0}};
    ds->edit();
    ds->post();
    s = stored();
    EXPECT_EQ(s.am, Value(now));
    EXPECT_EQ(s.uebertragen, 1);
}

TEST_F(ChangeStampTest, InsertedRowIsStamped) {
    Dataset ds(dm->FDConnection1());
    ds.setSql(
        "SELECT DISZIPLINID, DISZIPLINNR, DISZIPLIN, GEAENDERTAM, GEAENDERTVON, UEBERTRAGEN "
        "FROM DISZIPLINEN");
    dm->stampOnPost(ds);
    ds.open();
    ds.append();
    ds.setValue("DISZIPLINID", Value(12));
    ds.setValue("DISZIPLINNR", Value("1.10"));
    ds.setValue("DISZIPLIN", Value("Luftgewehr"));
    ds.post();
    Stamp s = stored("DISZIPLINEN", "DISZIPLINID", 12);
    EXPECT_EQ(s.am, Value(now));
    EXPECT_EQ(s.von, Value("110001 SG Isartal"));
    EXPECT_EQ(s.uebertragen, 1);
}

TEST_F(ChangeStampTest, RefusedPostIsNeverStamped) {
    auto ds = club();
    ds->setBeforePost({});
    dm->stampOnPost(*ds, [](Dataset& d) {
        if (d.value("ORT").asStringOr("").empty())
            throw std::runtime_error("Bitte geben Sie den Ort an.");
    });
    ds->edit();
    ds->setValue("ORT", Value(""));
    EXPECT_THROW(ds->post(), std::runtime_error);
    EXPECT_EQ(ds->state(), ymo::db::DatasetState::Edit);
    EXPECT_TRUE(ds->value("GEAENDERTAM") == Value(before));
    ds->cancel();
    EXPECT_EQ(stored().uebertragen, 0);
    // Browse state is never touched.
    EXPECT_FALSE(dm->checkUebertragenBeforePost(*ds));
}

TEST_F(ChangeStampTest, DatasetWithoutStampColumnsFailsOnlyWhenChanged) {
    Dataset ds(dm->FDConnection1());
    ds.setSql("SELECT VEREINID, VEREINNAME FROM VEREINE WHERE VEREINID = 2");
    dm->stampOnPost(ds);
    ds.open();
    ds.edit();
    ds.post();  // nothing changed: no stamp, no error
    ds.edit();
    ds.setValue("VEREINNAME", Value("SV Tell 1848"));
    EXPECT_THROW(ds.post(), ymo::db::DbError);
    ds.cancel();
    EXPECT_EQ(in.scalar("SELECT VEREINNAME FROM VEREINE WHERE VEREINID = 2").asString(), "SV Tell");
}

TEST(ChangeStampLevels, FederationStampsDorv) {
    Installation in("7;1;1;0");
    auto dm = in.start();
    Dataset ds(dm->FDConnection1());
    ds.setSql("SELECT * FROM GAUE WHERE GAUID = 2");
    dm->stampOnPost(ds);
    ds.open();
    ds.edit();
    ds.setValue("GAUNAMEKURZ", Value("Loisach"));
    ds.post();
    EXPECT_EQ(in.scalar("SELECT GEAENDERTVON FROM GAUE WHERE GAUID = 2").asString(), "DORV");
}

TEST(ChangeStampRule, IgnoreListIsCaseInsensitive) {
    const std::vector<std::string> ignore{"GEAENDERTAM", "GEAENDERTVON", "TRANSFERID",
                                          "UEBERTRAGEN"};
    EXPECT_TRUE(IsIgnoredStampField(ignore, "uebertragen"));
    EXPECT_TRUE(IsIgnoredStampField(ignore, "TransferID"));
    EXPECT_FALSE(IsIgnoredStampField(ignore, "GEAENDERT"));
}
