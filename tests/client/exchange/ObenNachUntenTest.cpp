// The top-down download against the stand-in server with its demo federation: a
// district installation (205) downloads into a real local database.

#include <gtest/gtest.h>

#include "client/exchange/TdmComm.h"
#include "client/exchange/TdmProtokolle.h"
#include "platform/text/Text.h"
#include "tests/client/exchange/ExchangeInstallation.h"
#include "tests/standins/commserver/CommServerHarness.h"

using namespace ymo::exchange;
namespace db = ymo::db;

namespace {

struct District : ymo::test::Installation {
    District(int port, const std::string& password, int localTransferId)
        : Installation(port, 205, password, "205;0;205;2", localTransferId) {}
};

}  // namespace

TEST(ObenNachUnten, DistrictDownloadsItsScopeAndMovesTheTransferId) {
    ymo::test::CommServerProcess p;
    District d(p.port(), p.password(205), 0);
    auto comm = d.comm();
    ASSERT_TRUE(comm->DownloadAllDataVonObenNachUnten(0));
    EXPECT_EQ(comm->FailedTables(), 0);
    EXPECT_TRUE(d.notices.empty());
    EXPECT_EQ(d.log.back(), "Datenabruf von Oben nach Unten ist komplett.");
    EXPECT_TRUE(d.logged("Stammdaten-Download Tabelle: LEISTUNGSVDISZVORGABE"));
    EXPECT_TRUE(d.logged("Importiere Tabelle: PERSONEN   " +
                         std::to_string(d.count("SELECT COUNT(*) FROM PERSONEN"))));
    EXPECT_TRUE(d.logged("Import der Tabelle: BANKDATENGAU dauerte 00:"));

    // Two clubs of 50 members each, with the officials of the region's districts;
    // none waiting for upload.
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM PERSONEN P JOIN VEREINE V ON V.VEREINID = "
                      "P.ERSTVEREINID WHERE V.GAUID = 205"),
              100);
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM MITGLIEDSCHAFTEN"), 100);
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM PASSDATEN"), 100);
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM KONTAKTE K JOIN PERSONEN P ON P.PERSONID = "
                      "K.PERSONID JOIN VEREINE V ON V.VEREINID = P.ERSTVEREINID WHERE V.GAUID = "
                      "205"),
              25);
    EXPECT_GT(d.count("SELECT COUNT(*) FROM GAUFUNKTIONAERE F JOIN GAUE G ON G.GAUID = F.GAUID "
                      "WHERE G.GAUID <> 205"),
              0);
    EXPECT_GT(d.count("SELECT COUNT(*) FROM VEREINE"), 2);
    EXPECT_GT(d.count("SELECT COUNT(*) FROM VEREINFUNKTIONAERE"), 0);
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM BANKDATENGAU"), 1);
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM PERSONEN WHERE UEBERTRAGEN <> 0"), 0);
    // Each membership is new to the installation; no other news about persons it did
    // not know before.
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM TODO WHERE TODOTEXT STARTING WITH 'Achtung: Es "
                      "wurde eine neue Mitgliedschaft angelegt für '"),
              100);
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM TODO"), 100);
    // Both sides now carry the server's current transfer ID.
    EXPECT_EQ(d.transferId(), 1001);
    const nlohmann::json inspected = p.inspect();  // named: the loop walks rows inside it
    for (const auto& row : inspected["installations"]["rows"])
        if (row[0] == 205)
            EXPECT_EQ(row[7], 1001);
}

TEST(ObenNachUnten, SecondDownloadWritesToDosAndKeepsLocalWork) {
    ymo::test::CommServerProcess p;
    District d(p.port(), p.password(205), 0);
    ASSERT_TRUE(d.comm()->DownloadAllDataVonObenNachUnten(0));
    ASSERT_EQ(d.transferId(), 1001);

    // Local state that differs from the server.
    auto& c = d.conn();
    c.execute("DELETE FROM TODO");
    const long long changed = d.count(
        "SELECT MIN(PERSONID) FROM KONTAKTE WHERE KONTAKTTYP = 4");  // has an e-mail contact
    const long long moved =
        d.count("SELECT MIN(PERSONID) FROM PERSONEN WHERE PERSONID > :P", {{"P", changed}});
    c.execute(
        "UPDATE PERSONEN SET NAMEN = 'Altname', BILD = :B, UEBERTRAGEN = 1 "
        "WHERE PERSONID = :P",
        {{"B", db::Bytes{"\x89PNG-lokal"}}, {"P", changed}});
    c.execute("UPDATE PERSONEN SET VERSTORBENAM = '2020-01-01' WHERE PERSONID = :P",
              {{"P", moved}});
    c.execute("DELETE FROM MITGLIEDSCHAFTEN WHERE PERSONID = :P", {{"P", moved}});
    // A contact entered here and not yet uploaded, and a stale one the server lost.
    c.execute(
        "INSERT INTO KONTAKTE (KONTAKTID, PERSONID, KONTAKTTYP, KONTAKT, UEBERTRAGEN) "
        "VALUES (205000000001, :P, 4, 'neu@example.org', 1)",
        {{"P", changed}});
    c.execute(
        "INSERT INTO KONTAKTE (KONTAKTID, PERSONID, KONTAKTTYP, KONTAKT, UEBERTRAGEN) "
        "VALUES (205000000002, :P, 4, 'alt@example.org', 0)",
        {{"P", changed}});
    // Download everything again from 0 on both sides.
    {
        auto comm = d.comm();
        ASSERT_TRUE(comm->InitConnection());
        ASSERT_TRUE(comm->server().SetLastTransfertID(205, 0));
    }
    c.execute("UPDATE EINSTELLUNGEN SET LASTTRANSFERID = 0 WHERE EINSTELLUNGID = 1");
    auto comm = d.comm();
    ASSERT_TRUE(comm->DownloadAllDataVonObenNachUnten(0));
    EXPECT_EQ(comm->FailedTables(), 0);

    // The server's values win, the local mark and picture stay.
    db::Statement s(c, "SELECT NAMEN, UEBERTRAGEN, BILD FROM PERSONEN WHERE PERSONID = :P");
    s.set("P", changed);
    s.execute();
    ASSERT_TRUE(s.fetch());
    EXPECT_NE(s.value(0).text(), "Altname");
    EXPECT_EQ(s.value(1).asInt64(), 1);
    EXPECT_FALSE(s.value(2).isNull());
    s.close();
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM KONTAKTE WHERE KONTAKTID = 205000000001"), 1);
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM KONTAKTE WHERE KONTAKTID = 205000000002"), 0);
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM MITGLIEDSCHAFTEN WHERE PERSONID = :P", {{"P", moved}}),
              1);

    // To-do rows: the critical change with its history row, the death date and the
    // new membership; each names the local person.
    db::Statement t(c,
                    "SELECT TODOTEXT, TODOTYP, REFERENZTYP, REFERENZID, ERSTELLTAM FROM TODO "
                    "ORDER BY TODOID");
    t.execute();
    std::vector<std::string> texts;
    while (t.fetch()) {
        texts.push_back(t.value(0).text());
        EXPECT_EQ(t.value(1).asInt64(), 3);
        EXPECT_EQ(t.value(2).asInt64(), 1);
        EXPECT_EQ(t.value(4), db::Value(db::Date{2026, 12, 17}));
    }
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].rfind("Achtung: Änderung in kritischen Feldern bei Altname ", 0), 0u)
        << texts[0];
    EXPECT_NE(texts[0].find("! Passantrag notwendig"), std::string::npos);
    EXPECT_EQ(texts[1].rfind("Achtung: Änderung bei \"Verstorben am\" bei ", 0), 0u) << texts[1];
    EXPECT_EQ(texts[2].rfind("Achtung: Es wurde eine neue Mitgliedschaft angelegt für ", 0), 0u)
        << texts[2];
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM PERSONENHISTORY WHERE PERSONID = :P AND NAMENALT = "
                      "'Altname' AND BEMERKUNG = 'Import' AND UEBERTRAGEN = 0",
                      {{"P", changed}}),
              1);
    EXPECT_EQ(d.transferId(), 1001);
}

TEST(ObenNachUnten, FailedTableIsRolledBackAndKeepsTheTransferId) {
    ymo::test::CommServerProcess p;
    District d(p.port(), p.password(205), 0);
    auto& c = d.conn();
    // The local database refuses the second row of one master table.
    c.execute("CREATE EXCEPTION E_TEST 'Testfehler'");
    c.execute(
        "CREATE TRIGGER T_TEST FOR BEITRAGSKLASSEN BEFORE INSERT POSITION 99 AS "
        "BEGIN IF (EXISTS (SELECT 1 FROM BEITRAGSKLASSEN)) THEN EXCEPTION E_TEST; END");
    auto comm = d.comm();
    ASSERT_TRUE(comm->DownloadAllDataVonObenNachUnten(0));
    EXPECT_EQ(comm->FailedTables(), 1);
    // The whole table is rolled back, the tables before and after it are merged.
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM BEITRAGSKLASSEN"), 0);
    EXPECT_GT(d.count("SELECT COUNT(*) FROM VEREINE"), 0);
    EXPECT_GT(d.count("SELECT COUNT(*) FROM DORVFUNKTTYPEN"), 0);
    EXPECT_GT(d.count("SELECT COUNT(*) FROM PERSONEN"), 100);
    EXPECT_EQ(d.transferId(), 0);
    ASSERT_EQ(d.notices.size(), 1u);
    EXPECT_EQ(d.notices[0].rfind("[FEHLER] Fehler in ImportStammDaten BEITRAGSKLASSEN \r\n", 0), 0u)
        << d.notices[0];
    // The table's error line stays out of the transfer log; its end says why the
    // transfer ID stays.
    EXPECT_FALSE(d.logged("[FEHLER] Fehler in ImportStammDaten"));
    EXPECT_TRUE(d.logged("[FEHLER] Die TransferID wird nicht weitergesetzt"));
    EXPECT_TRUE(d.logged("Index Statistik aufbauen"));
    std::string errors = ymo::text::readFileBytes(d.dir / "CommError.log");
    EXPECT_NE(errors.find("Fehler in ImportStammDaten BEITRAGSKLASSEN"), std::string::npos);
    EXPECT_EQ(errors.find("Fehler in ImportStammDaten", errors.find("BEITRAGSKLASSEN") + 1),
              std::string::npos);
    const nlohmann::json inspected = p.inspect();  // named: the loop walks rows inside it
    for (const auto& row : inspected["installations"]["rows"])
        if (row[0] == 205)
            EXPECT_EQ(row[7], 0);
}

TEST(ObenNachUnten, DifferentTransferIdsDownloadNothing) {
    ymo::test::CommServerProcess p;
    p.admin("/admin/transferid", {{"transferId", 130}});
    struct Case {
        int local;
        std::string text;
    } cases[] = {
        {120,
         "[FEHLER] Die Lokale TransferID 120 ist grösser als die vom ComServer verwaltete "
         "118 für die Lizenz!"},
        {117,
         "[FEHLER] Die Lokale TransferID 117 ist kleiner als die vom ComServer verwaltete "
         "118 für die Lizenz!"},
    };
    for (const auto& k : cases) {
        District d(p.port(), p.password(205), k.local);
        {
            auto comm = d.comm();
            ASSERT_TRUE(comm->InitConnection());
            ASSERT_TRUE(comm->server().SetLastTransfertID(205, 118));
        }
        auto comm = d.comm();
        EXPECT_FALSE(comm->DownloadAllDataVonObenNachUnten(k.local));
        EXPECT_EQ(d.log.back(), k.text);
        EXPECT_EQ(d.count("SELECT COUNT(*) FROM VEREINE"), 0);
        EXPECT_EQ(d.transferId(), k.local);
    }
}

TEST(ObenNachUnten, ToDoTextIsCutToItsColumn) {
    std::string text = "Achtung: " + std::string(300, 'x');
    EXPECT_EQ(CutUtf8(text, 255).size(), 255u);
    // Characters, not bytes: an umlaut is never split.
    std::string umlauts;
    for (int i = 0; i < 300; ++i)
        umlauts += "ä";
    EXPECT_EQ(CutUtf8(umlauts, 255), umlauts.substr(0, 510));
    EXPECT_EQ(CutUtf8("kurz", 255), "kurz");
}
