#include "client/exchange/TdmComm.h"

#include <gtest/gtest.h>

#include "client/core/SchemaScript.h"
#include "platform/text/Text.h"
#include "tests/standins/commserver/CommServerHarness.h"

using namespace ymo::exchange;
using nlohmann::json;
namespace db = ymo::db;

namespace {

// A client installation of district 205: settings file, local database, log and notices.
struct Installation {
    // Holds YmoClient.ini and later CommError.log; the controller is pointed here through exePath.
    ymo::test::TempDir dir;
    ymo::testsupport::TempDatabase db{ymo::client::SchemaScript()};
    std::vector<std::string> log, notices;
    // Stays empty in the tests that talk to the real server. A test that wants the fake must
    // assign it before calling comm(), which copies it into the services.
    std::function<std::unique_ptr<ServerTransport>(const HttpTransportOptions&)> makeTransport;

    // The members are constructed before this body runs, so db.path() already names a finished
    // database. The password goes into the file in plain form, which matches the pass-through
    // decrypt in comm().
    Installation(int port, const std::string& user, const std::string& password) {
        ymo::text::writeFileBytes(
            dir / "YmoClient.ini",
            "[DORV_YmoClient]\r\nDriverID=FB_EMBED\r\nDatabase=" + db.path().string() +
                "\r\nUser_Name=SYSDBA\r\n[ConnectionParams]\r\nHostname=127.0.0.1\r\nPort=" +
                std::to_string(port) + "\r\nDSAuthenticationUser=" + user +
                "\r\nDSAuthenticationPassword=" + password +
                "\r\n[Einstellungen]\r\nInternetverbindungTesten=0\r\n");
        db::Connection c(db.params());
        c.open();
        // The local transfer ID starts at 7, so that an untouched row can be told from a
        // synchronised one, which the tests expect to hold 130.
        c.execute(
            "UPDATE EINSTELLUNGEN SET LIZENZ = '205;0;205;2', LASTTRANSFERID = 7 WHERE "
            "EINSTELLUNGID = 1");
    }
    // Each call builds a new controller, while log and notices keep growing across all controllers
    // of the same Installation.
    std::unique_ptr<TdmComm> comm() {
        TdmComm::Services s;
        s.exePath = dir / "YmoClient";
        s.decrypt = [](const std::string& v) { return v; };
        s.notice = [this](const std::string& m) { notices.push_back(m); };
        s.makeTransport = makeTransport;
        auto c = std::make_unique<TdmComm>(s);
        c->OnCommLogEvent = [this](const std::string& m) { log.push_back(m); };
        return c;
    }
    // Reads through a connection of its own, so it sees what the controller has committed and not
    // what is still pending in its transaction.
    long long localTransferId() {
        db::Connection c(db.params());
        c.open();
        return c.scalar("SELECT LASTTRANSFERID FROM EINSTELLUNGEN WHERE EINSTELLUNGID = 1")
            .asInt64();
    }
    // Counts whole lines only; a line that merely contains the text does not count.
    int count(const std::string& line) {
        return static_cast<int>(std::count(log.begin(), log.end(), line));
    }
};

// Hands the controller a transport that forwards to a fake the test keeps.
struct Forward : ServerTransport {
    // Only a reference: the controller owns the Forward, while the fake with its recorded calls
    // stays with the test and can be inspected after a connection is gone.
    FakeServerTransport& fake;
    explicit Forward(FakeServerTransport& f) : fake(f) {}
    void open() override { fake.open(); }
    void close() override { fake.close(); }
    json call(std::string_view c, std::string_view m, json p) override {
        return fake.call(c, m, std::move(p));
    }
};

}  // namespace

// The bound is fixed at 130, then the server moves on to 131. The sync must still write 130 on
// both sides, otherwise change 131 would count as fetched although the download never saw it.
TEST(TdmComm, TransferIdSyncRecordsTheBoundOnBothSides) {
    ymo::test::CommServerProcess p;
    Installation inst(p.port(), "ymo205", p.password(205));
    p.admin("/admin/transferid", {{"transferId", 130}});
    auto comm = inst.comm();
    EXPECT_EQ(comm->LizenzRec().LizenzID, 205);
    ASSERT_TRUE(comm->InitConnection());
    ASSERT_TRUE(comm->FixTransferIdBound());
    // A change arriving on the server during the download does not move the bound.
    p.admin("/admin/transferid", {{"transferId", 131}});
    ASSERT_TRUE(comm->SyncTransferID());
    EXPECT_EQ(inst.localTransferId(), 130);
    const nlohmann::json inspected = p.inspect();  // named: the loop walks rows inside it
    // Column 0 is the licence ID and column 7 the last transfer ID the server holds for it.
    for (const auto& row : inspected["installations"]["rows"])
        if (row[0] == 205)
            EXPECT_EQ(row[7], 130);
    EXPECT_EQ(inst.count("NewTransferID wurde gesetzt auf 130"), 1);
    // Two operations of one task connect once.
    int passNr = 0;
    EXPECT_TRUE(comm->GetNewGauPassNr(205, passNr));
    // InitConnection opened the connection, and the sync and the pass number request both reuse
    // it, hence a single connect line.
    EXPECT_EQ(inst.count("ComServer verbunden..."), 1);
    comm->CloseConnection(true);
    EXPECT_EQ(inst.log.back(), "ComServer getrennt");
}

// Each block has its own Installation, so the log and notices of the first failure cannot leak
// into the checks of the second.
TEST(TdmComm, WrongPasswordAndMaintenanceEndFalseWithTheirMessages) {
    ymo::test::CommServerProcess p;
    {
        Installation inst(p.port(), "ymo205", "falsch");
        auto comm = inst.comm();
        EXPECT_FALSE(comm->InitConnection());
        ASSERT_EQ(inst.notices.size(), 1u);
        // rfind with start position 0 can only match at the beginning, so this checks a prefix and
        // leaves room for details after it. The text is compared byte for byte.
        EXPECT_EQ(inst.notices[0].rfind(
                      "Die Verbindung zum ComServer konnte nicht hergestellt werden.\r\n"
                      "Bitte versuchen Sie es zu einem späteren Zeitpunbkt!\r\n",
                      0),
                  0u);
        EXPECT_EQ(inst.log.back(), "[FEHLER] " + inst.notices[0]);
        EXPECT_EQ(comm->GetCurrentTransferID(), 0);
    }
    {
        p.admin("/admin/fault", {{"maintenance", true}});
        Installation inst(p.port(), "ymo205", p.password(205));
        auto comm = inst.comm();
        int passNr = 0;
        EXPECT_FALSE(comm->GetNewGauPassNr(205, passNr));
        // In maintenance the login itself still succeeds; the refusal comes afterwards. Comparing
        // the whole log also proves that the controller disconnects by itself and adds no further
        // line.
        std::vector<std::string> expected{
            "ComServer verbunden...",
            "[FEHLER] Der Kommunikationsserver ist wegen Wartungsarbeiten derzeit nicht "
            "erreichbar.\r\nBitte "
            "versuchen Sie es zu einem späteren Zeitpunkt. Vielen Dank für Ihr Verständnis!",
            "ComServer getrennt"};
        EXPECT_EQ(inst.log, expected);
        EXPECT_FALSE(comm->isStarted());
    }
}

// Port 1 and the password are never used for a connection here, since the fake replaces the HTTP
// transport.
TEST(TdmComm, FailedSyncStepsLeaveBothSidesAsTheyWere) {
    // The server refuses to record the ID: the local row keeps its value.
    Installation inst(1, "ymo205", "unbenutzt");
    auto fake = std::make_shared<FakeServerTransport>();
    inst.makeTransport = [fake](const HttpTransportOptions&) {
        return std::make_unique<Forward>(*fake);
    };
    fake->on("TdmServerMethodsPostfach.LoginErlauben",
             [](const json&) { return json::array({true}); });
    // Replies list the output values first and the function's result last: {130, true} is transfer
    // ID 130 with success, {0, false} further down is no ID and failure.
    fake->on("TdmServerMethodsYMO.GetCurrentTransferID", [](const json&) {
        return json::array({130, true});
    });
    fake->on("TdmServerMethodsLicence.GetLicenceInfos", [](const json&) {
        return json::array({1, 205, "Gau", "205;0;205;2", 7, true});
    });
    fake->on("TdmServerMethodsLicence.SetLastTransfertID",
             [](const json&) { return json::array({false}); });
    auto comm = inst.comm();
    ASSERT_TRUE(comm->InitConnection());
    // The server offers 130 but refuses to record it. The local row must then stay at 7, or the
    // two sides would disagree about what has been fetched.
    EXPECT_FALSE(comm->SyncTransferID());
    EXPECT_EQ(inst.localTransferId(), 7);
    EXPECT_EQ(inst.log.back(), "[FEHLER] SetLastTransfertID konnte nicht durchgeführt werden!");
    // No current ID on the server: nothing is touched at all.
    fake->on("TdmServerMethodsYMO.GetCurrentTransferID", [](const json&) {
        return json::array({0, false});
    });
    // Forgets the login and the calls of the first sync, so that the count below covers the second
    // one alone.
    fake->calls.clear();
    EXPECT_FALSE(comm->SyncTransferID());
    // The connection is still open, so no login is repeated, and the missing ID ends the sync
    // after its first request.
    EXPECT_EQ(fake->calls.size(), 1u);
    EXPECT_EQ(inst.log.back(),
              "[FEHLER] Die aktuelle TransferID konnte nicht vom ComServer abgerufen werden!");
}

// A message goes to every listed office, and the ID from one successful delivery must survive a
// later office that returns 0: offices 17, 4 and 1 yield 0, 55 and 0, and the result is 55.
TEST(TdmComm, SendNachrichtReportsDeliveryWhenAnyOfficeReceivedIt) {
    Installation inst(1, "ymo205", "unbenutzt");
    auto fake = std::make_shared<FakeServerTransport>();
    inst.makeTransport = [fake](const HttpTransportOptions&) {
        return std::make_unique<Forward>(*fake);
    };
    fake->on("TdmServerMethodsPostfach.LoginErlauben",
             [](const json&) { return json::array({true}); });
    // Only office 4 has a holder.
    fake->on("TdmServerMethodsPostfach.WriteNachricht",
             [](const json& p) { return json::array({p[5] == 4 ? 55 : 0}); });
    auto comm = inst.comm();
    EXPECT_EQ(comm->SendNachricht(205, 1, 1, 2051, 0, {17, 4, 1}, 1, "", "B", "T", false), 55);
    EXPECT_EQ(fake->calls.size(), 4u) << "login and three offices, no alternative";
    fake->calls.clear();
    // With no office listed and the last argument true, the message goes to office 1 as the
    // alternative. That is the only call, so the same controller does not ask for the login again.
    EXPECT_EQ(comm->SendNachricht(205, 1, 1, 2051, 0, {}, 1, "", "B", "T", true), 0);
    ASSERT_EQ(fake->calls.size(), 1u);
    EXPECT_EQ(fake->calls[0].parameters[5], 1);
    EXPECT_EQ(inst.log.back(), "ComServer getrennt");
}

TEST(TdmComm, SendNachrichtAgainstTheRealServer) {
    ymo::test::CommServerProcess p;
    Installation inst(p.port(), "ymo205", p.password(205));
    auto comm = inst.comm();
    EXPECT_GT(comm->SendNachricht(205, 1, 1, 2051, 0, {99, 17}, 1, "", "Betreff", "Hallo", true),
              0);
    // Two offices are named, yet exactly one message is stored.
    EXPECT_EQ(p.inspect()["messages"]["rows"].size(), 1u);
}

TEST(TdmComm, ErrorLogAppendsDatedEntries) {
    Installation inst(1, "ymo205", "unbenutzt");
    auto comm = inst.comm();
    comm->WriteErrorProtokoll("Fehler beim Download der Tabelle VEREINE\r\nZeile 2");
    comm->WriteErrorProtokoll("Zweiter Fehler");
    std::string log = ymo::text::readFileBytes(inst.dir / "CommError.log");
    EXPECT_NE(log.find(" Fehler beim Download der Tabelle VEREINE\r\nZeile 2\r\n"),
              std::string::npos)
        << log;
    // The distance from the last match to the end of the file equals the entry's own length, so
    // the second entry was appended last and closes with its line break.
    EXPECT_EQ(log.size() - log.rfind(" Zweiter Fehler\r\n"),
              std::string(" Zweiter Fehler\r\n").size());
    // Each entry begins with the German date and time.
    EXPECT_EQ(log[2], '.');
    // In a date written as dd.mm.yyyy the dots stand at offsets 2 and 5.
    EXPECT_EQ(log[5], '.');
}

TEST(TdmComm, DuplicateCandidatesAreCachedLocallyOnce) {
    ymo::test::CommServerProcess p;
    Installation inst(p.port(), "ymo205", p.password(205));
    {
        // The master data a download would have brought: the person's first club.
        db::Connection c(inst.db.params());
        c.open();
        // The rows go in from parent to child: the GAUE row refers to BEZIRKID 1 and the VEREINE
        // row to GAUID 105.
        c.execute(
            "INSERT INTO BEZIRKE (BEZIRKID, BEZIRKNR, BEZIRKNAME, GRUENDUNGSJAHR, AUFNAHMEJAHR) "
            "VALUES (1, 1, 'B', 1950, 1950)");
        c.execute(
            "INSERT INTO GAUE (GAUID, BEZIRKID, GAUNR, GAUNAME, GRUENDUNGSJAHR, AUFNAHMEJAHR) "
            "VALUES (105, 1, 105, 'G', 1950, 1950)");
        c.execute(
            "INSERT INTO VEREINE (VEREINID, GAUID, VEREINNR, VEREINNAME, GRUENDUNGSJAHR, "
            "AUFNAHMEJAHR, AUFNAHMEDORV) VALUES (1051, 105, 1051, 'V', 1960, 1960, '2000-01-01')");
    }
    auto comm = inst.comm();
    // Person 0 of the demo federation: Ackermann, Anna, 01.01.1950.
    ASSERT_TRUE(comm->GetDoublettenDlgErw2("Ackermann", "Anna", db::Date{1950, 1, 1}, false));
    // The repeated lookup finds the same person and must succeed again without adding a second
    // row.
    ASSERT_TRUE(comm->GetDoublettenDlgErw2("Ackermann", "Anna", db::Date{1950, 1, 1}, false));
    db::Connection c(inst.db.params());
    c.open();
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM PERSONEN WHERE PERSONID = 7000000000 AND IPCACHE = 1")
                  .asInt64(),
              1);
    EXPECT_EQ(c.scalar("SELECT NAMEN FROM PERSONEN WHERE PERSONID = 7000000000").text(),
              "Ackermann");
    // Both lookups process the candidate and log it, although only one row results.
    EXPECT_EQ(inst.count("Es werden 1 temporäre Personen verarbeitet"), 2);
    // Nobody found: false, nothing stored.
    EXPECT_FALSE(comm->GetDoublettenDlgErw2("Niemand", "Anna", db::Date{1950, 1, 1}, false));
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM PERSONEN").asInt64(), 1);
}
