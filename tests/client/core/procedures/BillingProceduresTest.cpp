// The document number counters, the undo of a billing run and the SEPA amount.

#include <gtest/gtest.h>

#include "tests/client/core/procedures/ProcedureTestSupport.h"

namespace ymo::client::test {
namespace {

TEST_F(ProcedureTest, DocumentNumbersCountOnFromTheSettingsRow) {
    struct Case {
        const char* procedure;
        std::vector<std::int64_t> want;
    };
    for (const Case& c : {Case{"GETRECHNUNGSNR", {400001, 400002, 400003}},
                          Case{"GETGUTSCHRIFTNR", {900001}}, Case{"GETLIEFERSCHEINNR", {100001}}}) {
        for (auto want : c.want)
            EXPECT_EQ(conn().scalar(std::string("EXECUTE PROCEDURE ") + c.procedure).asInt64(),
                      want)
                << c.procedure;
    }
    EXPECT_EQ(count("SELECT RECHNUNGSNR FROM EINSTELLUNGEN"), 400003);
    // The federation's counter is empty in a new database: no number, counter unchanged.
    EXPECT_TRUE(conn().scalar("EXECUTE PROCEDURE GETDORVRECHNUNGSNR").isNull());
    EXPECT_TRUE(conn().scalar("SELECT DORVRECHNUNGSNR FROM EINSTELLUNGEN").isNull());
    // A rolled-back transaction gives the number back.
    conn().startTransaction();
    conn().scalar("EXECUTE PROCEDURE GETRECHNUNGSNR");
    conn().rollback();
    EXPECT_EQ(conn().scalar("EXECUTE PROCEDURE GETRECHNUNGSNR").asInt64(), 400004);
}

class UndoTest : public ProcedureTest {
  protected:
    std::int64_t beleg(int status, int paket = 0) {
        return conn()
            .scalar(
                "INSERT INTO BELEGE (BELEGTYP, BELEGDATUM, BELEGSTATUS, VORNAME, NAMEN, "
                "STRASSE, PLZ, ORT, BELEGPAKETNR) VALUES (1, '2021-01-01', :S, 'A', 'B', "
                "'C', 'D', 'E', :K) RETURNING BELEGID",
                {{"S", status}, {"K", paket ? ymo::db::Value(paket) : ymo::db::Value()}})
            .asInt64();
    }
    std::int64_t gruppe(std::int64_t belegId) {
        return conn()
            .scalar("INSERT INTO BELEGGRP (BELEGID) VALUES (:B) RETURNING BELEGGRPID",
                    {{"B", belegId}})
            .asInt64();
    }
    void position(std::int64_t grp, int paket, std::int64_t mitgliedschaft = 0) {
        conn().execute(
            "INSERT INTO BELEGPOS (BELEGGRPID, ANZAHL, PREIS, MWSTSATZ, ARTIKELNR, BEZEICHNUNG, "
            "BELEGPAKETNR, MITGLIEDSCHAFTID) VALUES (:G, 2, 4.25, 7, 'A', 'B', :K, :M)",
            {{"G", grp},
             {"K", paket},
             {"M", mitgliedschaft ? ymo::db::Value(mitgliedschaft) : ymo::db::Value()}});
    }
};

TEST_F(UndoTest, UndoTakesTheRunBackFromOpenDocumentsOnly) {
    const auto p = person("Huber", "Sepp", "1950-01-01");
    const auto m1 = membership(p, 1);
    const auto m2 = membership(p, 2);
    const auto pd = pass(p, 1, 1, "1");

    const auto onlyRun = beleg(0, 7);  // open, only the run's positions: goes
    position(gruppe(onlyRun), 7, m1);
    const auto mixed = beleg(0);  // open, another run's position too: stays with it
    const auto mixedGrp = gruppe(mixed);
    position(mixedGrp, 7);
    position(mixedGrp, 6);
    const auto printed = beleg(1, 7);  // closed: keeps its rows, not the run's marks
    position(gruppe(printed), 7, m2);
    const auto otherEmpty = beleg(0, 5);  // another run's empty open document: not ours
    const auto handEmptied = beleg(0);    // a group emptied by hand in a new document: goes
    const auto leer = gruppe(handEmptied);
    position(gruppe(handEmptied), 5);

    conn().execute(
        "INSERT INTO MITABRECHNUNG (MITGLIEDSCHAFTID, ABGERECHNETAM, BELEGPAKETNR) "
        "VALUES (:M, '2021-01-01', 7)",
        {{"M", m1}});
    conn().execute(
        "INSERT INTO MITABRECHNUNG (MITGLIEDSCHAFTID, ABGERECHNETAM, BELEGPAKETNR) "
        "VALUES (:M, '2021-01-01', 7)",
        {{"M", m2}});
    conn().execute(
        "INSERT INTO PASSABRECHNUNG (PASSDATENID, BELEGID, BELEGPAKETNR) VALUES "
        "(:P, :B, 7)",
        {{"P", pd}, {"B", onlyRun}});
    conn().execute(
        "INSERT INTO PASSABRECHNUNG (PASSDATENID, BELEGID, BELEGPAKETNR) VALUES "
        "(:P, :B, 7)",
        {{"P", pd}, {"B", printed}});
    conn().execute(
        "INSERT INTO KVQABRECHNUNG (VEREINID, ABGERECHNETAM, BELEGPAKETNR) VALUES "
        "(3, '2021-01-01', 7)");

    conn().execute("EXECUTE PROCEDURE UNDOBELEGPAKETNR(7)");

    auto exists = [&](std::int64_t id) {
        return count("SELECT COUNT(*) FROM BELEGE WHERE BELEGID = :B", {{"B", id}}) == 1;
    };
    EXPECT_FALSE(exists(onlyRun));
    EXPECT_TRUE(exists(mixed));
    EXPECT_TRUE(exists(printed));
    EXPECT_TRUE(exists(otherEmpty));
    EXPECT_EQ(count("SELECT COUNT(*) FROM BELEGPOS WHERE BELEGGRPID = :G", {{"G", mixedGrp}}), 1);
    EXPECT_EQ(count("SELECT BELEGPAKETNR FROM BELEGPOS WHERE BELEGGRPID = :G", {{"G", mixedGrp}}),
              6);
    EXPECT_EQ(count("SELECT COUNT(*) FROM BELEGPOS P JOIN BELEGGRP G ON G.BELEGGRPID = "
                    "P.BELEGGRPID WHERE G.BELEGID = :B",
                    {{"B", printed}}),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM BELEGGRP WHERE BELEGGRPID = :G", {{"G", leer}}), 0);
    EXPECT_TRUE(exists(handEmptied));
    // Marks: every mark of the package goes, the printed document's too.
    EXPECT_EQ(count("SELECT COUNT(*) FROM MITABRECHNUNG WHERE BELEGPAKETNR = 7"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM MITABRECHNUNG WHERE ABGERECHNETAM IS NULL AND "
                    "BELEGPAKETNR IS NULL"),
              2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM PASSABRECHNUNG WHERE BELEGPAKETNR IS NULL AND "
                    "BELEGID IS NULL"),
              2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM KVQABRECHNUNG WHERE BELEGPAKETNR IS NULL"), 1);

    // A number no run has changes nothing.
    conn().execute("EXECUTE PROCEDURE UNDOBELEGPAKETNR(4711)");
    EXPECT_EQ(count("SELECT COUNT(*) FROM BELEGE"), 4);
}

TEST_F(UndoTest, SepaAmountOfADocument) {
    const auto b = beleg(0);
    const auto g = gruppe(b);
    position(g, 1);
    position(g, 1);
    conn().execute(
        "INSERT INTO BELEGPOSMITGL (BELEGID, GAUID, VEREINID, BEZEICHNUNG, A_S, A_JUN, A_J, "
        "A_SCH, A_S_HALB, A_JUN_HALB, A_J_HALB, A_SCH_HALB, A_EM, A_ZM, A_D, A_SCHJ27, A_KVQ, "
        "P_S, P_JUN, P_J, P_SCH, P_S_HALB, P_JUN_HALB, P_J_HALB, P_SCH_HALB, P_KVQ, M_MITGLBEI, "
        "M_KVQ, GAT_S, GAT_JUN, GAT_J, GAT_SCH, GAT_S_HALB, GAT_JUN_HALB, GAT_J_HALB, "
        "GAT_SCH_HALB, BEITRAEGE, GAUANTEIL, POSITIONGESAMT, KORREKTUR, BELEGPAKETNR) VALUES "
        "(:B, 1, 1, 'X', 0,0,0,0,0,0,0,0,0,0,0,0, 3, 0,0,0,0,0,0,0,0, 1.5, 0, 0, "
        "0,0,0,0,0,0,0,0, 100.10, 10.00, 94.60, 0, 1)",
        {{"B", b}});
    // A count line owes its total: fees less the district's share plus the KVQ charge.
    EXPECT_EQ(conn().scalar("SELECT BETRAG FROM BELEGSEPABETRAG(:B)", {{"B", b}}).asString(),
              "111.60");
    EXPECT_EQ(conn().scalar("SELECT BETRAG FROM BELEGSEPABETRAG(-1)").asString(), "0.00");
}

}  // namespace
}  // namespace ymo::client::test
