// Messages to other organisations against the real YmoCommServer: the queue by
// recipient, the recipients' ids and types as the server receives them, and a queue
// that stays when nobody received the message.

#include <gtest/gtest.h>

#include "client/exchange/Nachrichten.h"
#include "tests/client/exchange/ExchangeInstallation.h"
#include "tests/client/exchange/NachrichtenDaten.h"
#include "tests/standins/commserver/CommServerHarness.h"

using namespace ymo::exchange;
namespace db = ymo::db;
using ymo::test::CommServerProcess;
using ymo::test::Installation;
using ymo::test::queue;

namespace {

// The real transport, with the parameters of every WriteNachricht recorded.
class RecordingTransport : public ServerTransport {
  public:
    // Takes ownership of the real transport but keeps only a reference to the list, so the
    // caller's vector has to outlive this object.
    RecordingTransport(std::unique_ptr<ServerTransport> real, std::vector<nlohmann::json>& writes)
        : real_(std::move(real)), writes_(writes) {}
    void open() override { real_->open(); }
    void close() override { real_->close(); }
    nlohmann::json call(std::string_view serverClass, std::string_view method,
                        nlohmann::json parameters) override {
        // The copy is taken before the call goes out, so an attempt is recorded even when the
        // server refuses it or the call throws. It also has to come before the move below, which
        // gives the parameters away.
        if (method == "WriteNachricht")
            writes_.push_back(parameters);
        return real_->call(serverClass, method, std::move(parameters));
    }

  private:
    std::unique_ptr<ServerTransport> real_;
    std::vector<nlohmann::json>& writes_;
};

// The callbacks hold `i` and `writes` by reference, so both must outlive the returned object. The
// tests therefore declare them before it.
std::unique_ptr<TdmComm> recordingComm(Installation& i, std::vector<nlohmann::json>& writes) {
    TdmComm::Services s;
    s.exePath = i.dir / "YmoClient";
    s.decrypt = [](const std::string& v) { return v; };
    s.notice = [&i](const std::string& m) { i.notices.push_back(m); };
    s.makeTransport = [&writes](const HttpTransportOptions& o) -> std::unique_ptr<ServerTransport> {
        return std::make_unique<RecordingTransport>(std::make_unique<HttpTransport>(o), writes);
    };
    auto c = std::make_unique<TdmComm>(s);
    c->OnCommLogEvent = [&i](const std::string& m) { i.log.push_back(m); };
    return c;
}

// The text has to parse, because the result is dereferenced unchecked.
ymo::client::TLizenzRec lizenz(const std::string& text) {
    return *ymo::client::ParseLizenz(text);
}

TEST(Nachrichten, TwoQueuedForOneClubAreOneRowAndOneText) {
    ymo::testsupport::TempDatabase d{ymo::client::SchemaScript()};
    db::Connection c(d.params());
    c.open();
    // The two rows for 1234 are separated by the one for 38, so grouping cannot rely on
    // neighbouring rows.
    for (auto [nr, t] : {std::pair{1234, "Erste"}, {38, "Gau"}, {1234, "Zweite"}})
        c.execute("INSERT INTO NACHRICHTEN (EMPFAENGERNR, NACHRICHT) VALUES (:N, :T)",
                  {{"N", nr}, {"T", std::string(t)}});
    auto g = NachrichtenGruppen(c);
    ASSERT_EQ(g.size(), 2u);
    // Groups come sorted by recipient number, not in order of entry: 38 was queued second but
    // stands first.
    EXPECT_EQ(g[0].empfaengerNr, 38);
    EXPECT_EQ(g[1].empfaengerNr, 1234);
    EXPECT_EQ(g[1].anzahl, 2);
    EXPECT_EQ(NachrichtenText(c, 1234), "Erste\r\n\r\n" + std::string(71, '-') + "\r\n\r\nZweite");
}

// Recipients 5, 38 and 1511 are looked up locally (none of them is the number
// itself) and reach the server with their ids and types; the sender is the club
// itself. Nobody holds an office there on the server: the queues stay.
TEST(Nachrichten, RecipientsReachTheServerWithTheirIdsAndTypes) {
    CommServerProcess server;
    Installation i(server.port(), 2051, server.password(2051), "2051;2051;205;2");
    auto& c = i.conn();
    // Each row points to the one before it by id, not by number: the district names BEZIRKID 15,
    // the club GAUID 138.
    c.execute(
        "INSERT INTO BEZIRKE (BEZIRKID, BEZIRKNR, BEZIRKNAME, GRUENDUNGSJAHR, "
        "AUFNAHMEJAHR) VALUES (15, 5, 'R', 1900, 1950)");
    c.execute(
        "INSERT INTO GAUE (GAUID, BEZIRKID, GAUNR, GAUNAME, GRUENDUNGSJAHR, AUFNAHMEJAHR) "
        "VALUES (138, 15, 38, 'G', 1900, 1950)");
    c.execute(
        "INSERT INTO VEREINE (VEREINID, GAUID, VEREINNR, VEREINNAME, GRUENDUNGSJAHR, "
        "AUFNAHMEJAHR, AUFNAHMEDORV) VALUES (7511, 138, 1511, 'V', 1900, 1950, "
        "'1950-01-01')");
    // `typ` tells the level on which the number was found: 2 for BEZIRKE, 1 for GAUE, 0 for
    // VEREINE.
    struct Fall {
        int nr, id, typ;
    };
    for (const Fall& f : {Fall{5, 15, 2}, Fall{38, 138, 1}, Fall{1511, 7511, 0}}) {
        queue(i, f.nr, "Bitte melden");
        // A fresh list for each recipient, so the count and the indexes below cover this pass
        // alone.
        std::vector<nlohmann::json> writes;
        auto comm = recordingComm(i, writes);
        EXPECT_FALSE(EmpfaengerSenden(*comm, c, lizenz("2051;2051;205;2"), f.nr, "Bitte melden",
                                      {kAmtMitgliederverwalter, kAmtKassier}, true));
        // Two offices, then the alternative office 1.
        ASSERT_EQ(writes.size(), 3u) << f.nr;
        // The attempts differ only in the office at index 5; sender, recipient and type stay the
        // same throughout.
        for (const auto& w : writes) {
            EXPECT_EQ(w[0], 2051);  // sender: the club itself
            EXPECT_EQ(w[1], 0);
            EXPECT_EQ(w[2], kAmtMitgliederverwalter);
            EXPECT_EQ(w[3], f.id) << f.nr;
            EXPECT_EQ(w[4], f.typ) << f.nr;
        }
        EXPECT_EQ(writes[0][5], 17);
        EXPECT_EQ(writes[1][5], 4);
        EXPECT_EQ(writes[2][5], 1);
        // Filtered by recipient because the rows of earlier passes stay as well: by the third pass
        // the table holds three.
        EXPECT_EQ(
            i.count("SELECT COUNT(*) FROM NACHRICHTEN WHERE EMPFAENGERNR = :N", {{"N", f.nr}}), 1);
    }
}

TEST(Nachrichten, DeliveredMessageEmptiesTheQueueAndServerDownKeepsIt) {
    CommServerProcess server;
    Installation i(server.port(), 205, server.password(205), "205;0;205;2");
    auto& c = i.conn();
    ymo::test::bezirkGauVerein205(i);
    queue(i, 2051, "Antrag fehlt");
    queue(i, 2051, "Foto fehlt");

    // No office ticked: office 1 of the club receives it.
    std::vector<nlohmann::json> writes;
    auto comm = recordingComm(i, writes);
    // The text is read from the queue before the call can empty it. Both queued messages travel as
    // one text, hence one write and one message on the server.
    EXPECT_TRUE(EmpfaengerSenden(*comm, c, lizenz("205;0;205;2"), 2051, NachrichtenText(c, 2051),
                                 {}, true));
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0][0], 205);
    // The sender's type is numbered like the recipient's: 1 for district 205 here, 0 for club 2051
    // in the test above.
    EXPECT_EQ(writes[0][1], 1);
    EXPECT_EQ(writes[0][5], 1);
    EXPECT_EQ(i.count("SELECT COUNT(*) FROM NACHRICHTEN"), 0);
    auto messages = server.inspect()["messages"]["rows"];
    EXPECT_EQ(messages.size(), 1u);

    // The server gone: the controller reports it, the queue stays.
    queue(i, 2051, "Noch etwas");
    // The settings change before the next comm object is created, so that it starts with the
    // unreachable port.
    i.pointTo(1, server.password(205));
    auto down = i.comm();
    EXPECT_FALSE(EmpfaengerSenden(*down, c, lizenz("205;0;205;2"), 2051, "Noch etwas",
                                  {kAmtMitgliederverwalter}, true));
    // The one row is "Noch etwas"; the two earlier messages left the queue with the successful
    // delivery.
    EXPECT_EQ(i.count("SELECT COUNT(*) FROM NACHRICHTEN"), 1);
}

TEST(Nachrichten, TemplatePlaceholders) {
    // Knows NAMEN but not NACHNAME, so the first case passes only if the filling code itself turns
    // [NACHNAME] into a request for NAMEN.
    auto feld = [](const std::string& n) -> std::optional<std::string> {
        if (n == "VORNAME")
            return "Anna";
        if (n == "NAMEN")
            return "Müller";
        // A value that looks like a placeholder shows that inserted text is not filled a second
        // time.
        if (n == "X")
            return "[VORNAME]";
        return std::nullopt;
    };
    struct Fall {
        const char *vorlage, *ergebnis;
    };
    // An unknown or empty placeholder becomes one space. In the first case [XYZ] gives that space
    // between the two already around it, three in all. A bracket without its partner stays as
    // typed, as in "[offen" and "a ]".
    for (const Fall& f :
         {Fall{"Hallo [VORNAME] [NACHNAME], [XYZ] [offen", "Hallo Anna Müller,   [offen"},
          Fall{"[X]!", "[VORNAME]!"}, Fall{"ohne", "ohne"}, Fall{"[]", " "},
          Fall{"a ] [VORNAME]", "a ] Anna"}})
        EXPECT_EQ(VorlageFuellen(f.vorlage, feld), f.ergebnis) << f.vorlage;
}

}  // namespace
