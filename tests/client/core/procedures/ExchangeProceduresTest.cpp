// The exchange procedures: import pool, package clean-up and split, person key
// replacement, transfer IDs, the federation's upload stamp, pending data.

#include <gtest/gtest.h>

#include "tests/client/core/procedures/ProcedureTestSupport.h"

namespace ymo::client::test {
namespace {

class ExchangeTest : public ProcedureTest {
  protected:
    int package(int nr) {
        return static_cast<int>(
            conn()
                .scalar("INSERT INTO POOLPAKETE (POSTFACHPAKETID, ZEITPUNKT, ABSENDERTYP, "
                        "ABSENDERNR, ABSENDERNAME, MITGLIEDSVERWALTERMITTEILUNG) VALUES (:N, "
                        "'2021-03-04 05:06:07', 1, 110, 'Isargau', 'Hallo') RETURNING POOLPAKETID",
                        {{"N", nr}})
                .asInt64());
    }
    void poolPerson(int pkg, std::int64_t personId, int weiter = 0) {
        conn().execute(
            "INSERT INTO IPPERSONEN (POOLPAKETID, PERSONID, NAMEN, VORNAME, TITEL, GESCHLECHT, "
            "GEBURTSDATUM, WEITERREICHEN) VALUES (:K, :P, 'Huber', 'Sepp', 'Dr.', 1, "
            "'1950-01-01', :W)",
            {{"K", pkg}, {"P", personId}, {"W", weiter}});
    }
    void poolPass(int pkg, std::int64_t personId, const char* wv = nullptr) {
        conn().execute(
            "INSERT INTO IPPASSDATEN (POOLPAKETID, PASSDATENID, PERSONID, ERSTVEREINID, NAMEN, "
            "VORNAME, GEBURTSDATUM, PASSNUMMER, PASSSTATUS, WIEDERVORLAGEAM) VALUES (:K, 1, :P, "
            "1, 'Huber-Pass', 'Josef', '1950-01-02', '11000001', 0, :W)",
            {{"K", pkg},
             {"P", personId},
             {"W", wv ? ymo::db::Value(ymo::db::Date::parseIso(wv)) : ymo::db::Value()}});
    }
    void poolMembership(int pkg, std::int64_t personId, int verein, const char* wv = nullptr) {
        conn().execute(
            "INSERT INTO IPMITGLIEDSCHAFTEN (POOLPAKETID, MITGLIEDSCHAFTID, VEREINID, PERSONID, "
            "INTERESSEN, WIEDERVORLAGEAM) VALUES (:K, 1, :V, :P, 0, :W)",
            {{"K", pkg},
             {"V", verein},
             {"P", personId},
             {"W", wv ? ymo::db::Value(ymo::db::Date::parseIso(wv)) : ymo::db::Value()}});
    }
};

TEST_F(ExchangeTest, ImportPoolShowsEachCombinationWithThePassNames) {
    const int k = package(1);
    poolPerson(k, 500);
    poolPass(k, 500, "2021-06-01");
    poolMembership(k, 500, 1);
    poolMembership(k, 500, 2, "2021-09-01");
    poolPerson(k, 501);  // without pass and membership
    auto rows = queryRows(conn(),
                          "SELECT PERSONID, NAMEN, VORNAME, TITEL, AUSPASS, VEREINID, PASSNUMMER "
                          "FROM IMPORTPOOL(:K, NULL) ORDER BY NAMEN, VORNAME, GEBURTSDATUM, "
                          "VEREINID",
                          {{"K", k}});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0].asInt64(), 501);
    EXPECT_EQ(rows[0][4].asInt64(), 0);
    EXPECT_EQ(rows[1][1].asString() + "," + rows[1][2].asString(), "Huber-Pass,Josef");
    EXPECT_EQ(rows[1][3].asString(), "Dr.");
    EXPECT_EQ(rows[1][4].asInt64(), 1);
    EXPECT_EQ(rows[2][5].asInt64(), 2);
    // Resubmission dates: a row passes only when its own date is due.
    struct Case {
        const char* datum;
        size_t rows;
    };
    for (const Case& c : {Case{"2021-05-31", 1}, Case{"2021-06-01", 2}, Case{"2021-09-01", 3}})
        EXPECT_EQ(queryRows(conn(), "SELECT * FROM IMPORTPOOL(:K, :D)",
                            {{"K", k}, {"D", ymo::db::Value(ymo::db::Date::parseIso(c.datum))}})
                      .size(),
                  c.rows)
            << c.datum;
}

TEST_F(ExchangeTest, PackagesAreCleanedSplitAndRekeyed) {
    const int done = package(1);
    conn().execute(
        "INSERT INTO IPPERSONENHISTORY (POOLPAKETID, PERSONHISTORYID, PERSONID, GEAENDERTAM) "
        "VALUES (:K, 1, 500, '2021-01-01 00:00:00')",
        {{"K", done}});
    conn().execute(
        "INSERT INTO IPBANKDATEN (POOLPAKETID, BANKDATENID, MITGLIEDSCHAFTID, IBAN, BIC, "
        "ERSTELLTAM) VALUES (:K, 1, 1, 'DE00', 'X', '2021-01-01')",
        {{"K", done}});
    const int open = package(2);
    poolPerson(open, 500, 1);
    poolPerson(open, 501, 0);
    poolMembership(open, 500, 1);
    conn().execute("EXECUTE PROCEDURE CLEANUPPOOLPAKETE");
    EXPECT_EQ(count("SELECT COUNT(*) FROM POOLPAKETE"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM IPPERSONENHISTORY"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM IPBANKDATEN"), 0);

    // Replacing a person key touches only the package given.
    const int other = package(3);
    poolPerson(other, 500);
    conn().execute("EXECUTE PROCEDURE UPDATEPERSONID(:K, 500, 777)", {{"K", open}});
    EXPECT_EQ(count("SELECT COUNT(*) FROM IPPERSONEN WHERE PERSONID = 777"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM IPMITGLIEDSCHAFTEN WHERE PERSONID = 777"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM IPPERSONEN WHERE PERSONID = 500"), 1);

    // Rows to pass on leave in a package of their own with the sender's data.
    const auto neu =
        conn().scalar("EXECUTE PROCEDURE COPYPOOLPAKETIP(:K, 99)", {{"K", open}}).asInt64();
    auto pkg = queryRows(conn(),
                         "SELECT POSTFACHPAKETID, ZEITPUNKT, ABSENDERNAME, "
                         "MITGLIEDSVERWALTERMITTEILUNG FROM POOLPAKETE WHERE POOLPAKETID = :K",
                         {{"K", neu}});
    ASSERT_EQ(pkg.size(), 1u);
    EXPECT_EQ(pkg[0][0].asInt64(), 99);
    EXPECT_EQ(pkg[0][1].asString().substr(0, 19), "2021-03-04T05:06:07");
    EXPECT_EQ(pkg[0][3].asString(), "Paket wurde vom Gau weitergereicht");
    EXPECT_EQ(count("SELECT COUNT(*) FROM IPPERSONEN WHERE POOLPAKETID = :K", {{"K", neu}}), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM IPPERSONEN WHERE POOLPAKETID = :K", {{"K", open}}), 1);
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM IPMITGLIEDSCHAFTEN WHERE POOLPAKETID = :K", {{"K", open}}), 1);
    // An unknown package gives a key that names nothing.
    const auto none = conn().scalar("EXECUTE PROCEDURE COPYPOOLPAKETIP(12345, 1)").asInt64();
    EXPECT_EQ(count("SELECT COUNT(*) FROM POOLPAKETE WHERE POOLPAKETID = :K", {{"K", none}}), 0);
}

TEST_F(ExchangeTest, TransferIdsAndTheFederationsUploadStamp) {
    // An empty counter starts instead of staying empty.
    EXPECT_EQ(conn().scalar("EXECUTE PROCEDURE GETNEWTRANSFERID").asInt64(), 1);
    EXPECT_EQ(conn().scalar("EXECUTE PROCEDURE GETNEWTRANSFERID").asInt64(), 2);
    conn().execute("UPDATE EINSTELLUNGEN SET LASTTRANSFERID = 99");
    EXPECT_EQ(conn().scalar("EXECUTE PROCEDURE GETNEWTRANSFERID").asInt64(), 100);

    EXPECT_TRUE(conn().scalar("EXECUTE PROCEDURE DATENZUMSENDEN").isNull());
    const auto p = person("Huber", "Sepp", "1950-01-01");
    const auto active = pass(p, 1, 1, "11000001");
    const auto old = pass(p, 1, 2, "11000000");
    conn().execute("INSERT INTO KONTAKTE (PERSONID, KONTAKTTYP, KONTAKT) VALUES (:P, 1, '1')",
                   {{"P", p}});
    conn().execute("UPDATE PERSONEN SET UEBERTRAGEN = 0");
    conn().execute("UPDATE PASSDATEN SET UEBERTRAGEN = 0");
    // Only a contact is pending: nothing counts as data to send.
    EXPECT_TRUE(conn().scalar("EXECUTE PROCEDURE DATENZUMSENDEN").isNull());
    membership(p, 1);
    EXPECT_EQ(conn().scalar("EXECUTE PROCEDURE DATENZUMSENDEN").asInt64(), 1);

    const int k = package(1);
    poolPerson(k, p);
    conn().execute("EXECUTE PROCEDURE DORVPAKETIEREN(100)");
    EXPECT_EQ(count("SELECT COUNT(*) FROM PERSONEN WHERE TRANSFERID = 100 AND UEBERTRAGEN = 0"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM PASSDATEN WHERE PASSDATENID = :A AND TRANSFERID = 100",
                    {{"A", active}}),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM PASSDATEN WHERE PASSDATENID = :A AND TRANSFERID IS NULL",
                    {{"A", old}}),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM KONTAKTE WHERE TRANSFERID = 100"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM MITGLIEDSCHAFTEN WHERE TRANSFERID = 100"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM VEREINE WHERE TRANSFERID = 100 AND UEBERTRAGEN = 0"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM IPPERSONEN WHERE UEBERTRAGEN = 1 AND TRANSFERID IS NULL"),
              1);
    EXPECT_TRUE(conn().scalar("EXECUTE PROCEDURE DATENZUMSENDEN").isNull());

    conn().execute("EXECUTE PROCEDURE CALCULATE_SELECTIVITY");
    conn().execute("EXECUTE PROCEDURE SERVICE_SETTRANSFERID(5)");
    EXPECT_EQ(count("SELECT COUNT(*) FROM IPPERSONEN WHERE TRANSFERID = 5"), 1);
}

}  // namespace
}  // namespace ymo::client::test
