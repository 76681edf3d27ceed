// Bad requests: each gets a clear error, stores nothing, and the server keeps serving.

#include <gtest/gtest.h>

#include "client/exchange/GlobalProjectTools.h"
#include "standins/commserver/CommProtocol.h"
#include "tests/standins/commserver/CommServerHarness.h"

using namespace ymo::exchange;
using nlohmann::json;
using ymo::test::CommServerProcess;
using ymo::test::ServerClient;

// Sends a running server requests it must refuse and, in one test, calls the request parser
// directly. The server tests follow a common path: start a fresh CommServerProcess, set up what
// the cases depend on, post each request by plain HTTP, and compare the status with a fragment of
// the error text. Where storage matters, inspect() then shows that only the setup left traces.
// Setup has to succeed first, because a case proves something only if the named defect is the sole
// reason for its refusal.
TEST(CommServerBadInput, MalformedRequestsAreRefusedAndNothingIsStored) {
    // The limit sits between two cases: the cell of 90,000 characters still fits with its JSON
    // around it and fails on its content, while the parameter of 200,000 characters is refused by
    // size with 413.
    CommServerProcess p({"--max-body", "100000"});
    ServerClient club(p, 2051);
    // A real package number, so that the cases using it fail on their own defect and not on a
    // missing package. It is also the one package counted at the end.
    int pid = club.server.CreateNewPostfachPaketInDB(2051, PostfachPaketTypHoeher, "");
    // The posts below bypass ServerClient, so they must carry the club's account themselves;
    // without it they would end in 401 before reaching the check under test.
    ymo::net::HttpOptions auth;
    auth.user = "ymo2051";
    auth.password = p.password(2051);
    std::string save = "/datasnap/rest/TdmServerMethodsPostfach/SaveTableInPostfachPaketTabellen";
    std::string valid = R"({"fields":[{"name":"A","type":"INTEGER"}],"rows":[[1]]})";
    // A cell nested far deeper than any table, and one far longer than an answer.
    const std::string deep = std::string(40000, '[') + std::string(40000, ']');
    // This text travels as a string parameter, so the outer JSON stays flat and the depth shows up
    // only when the table text is parsed. The "body nested" case puts the same 80,000 brackets
    // straight into the request instead.
    std::string nestedCell =
        R"({"fields":[{"name":"A","type":"INTEGER"}],"rows":[[)" + deep + "]]}";
    // The long value is a quoted string in an INTEGER column, so it is refused for its type. It is
    // there to show that the error does not echo the cell at full length.
    std::string longCell = R"({"fields":[{"name":"A","type":"INTEGER"}],"rows":[[")" +
                           std::string(90000, 'x') + "\"]]}";
    // The integer case sends 4294967297, which is 2^32 + 1: cut to 32 bits it would become 1 and
    // look valid, so it must be refused by range.
    struct Case {
        const char* name;
        std::string path;
        std::string body;
        long status;
        const char* text;  // part of the error
    } cases[] = {
        {"malformed JSON", save, "{\"_parameters\": [1,", 400, "kein gültiges JSON"},
        {"no parameter list", save, "{\"x\": 1}", 400, "_parameters"},
        {"unknown method", "/datasnap/rest/TdmServerMethodsPostfach/DropAll",
         "{\"_parameters\":[]}", 404, "Unbekannte Servermethode"},
        {"unknown class", "/datasnap/rest/TServerMethods1/EchoString", "{\"_parameters\":[\"x\"]}",
         404, "Unbekannte Servermethode"},
        {"wrong count", save, json{{"_parameters", {pid, "PERSONEN"}}}.dump(), 400,
         "erwartet 3 Parameter"},
        {"text for an integer", save, json{{"_parameters", {"1", "PERSONEN", valid}}}.dump(), 400,
         "Parameter 1 muss vom Typ Integer"},
        {"integer beyond 32 bits", save,
         json{{"_parameters", {4294967297LL, "PERSONEN", valid}}}.dump(), 400, "Parameter 1"},
        {"SQL-looking table name", save,
         json{{"_parameters", {pid, "PERSONEN; DROP TABLE YS_PAKETE", valid}}}.dump(), 400,
         "Unbekannte Tabelle"},
        {"lower-case table name", save, json{{"_parameters", {pid, "personen", valid}}}.dump(), 400,
         "Unbekannte Tabelle"},
        {"damaged table text", save,
         json{{"_parameters", {pid, "PERSONEN", "{\"rows\":[[1]]}"}}}.dump(), 400,
         "keine gültige Tabelle"},
        {"cell nested 40,000 deep", save,
         json{{"_parameters", {pid, "PERSONEN", nestedCell}}}.dump(), 400, "zu tief verschachtelt"},
        {"body nested 40,000 deep", save, "{\"_parameters\":" + deep + "}", 400,
         "zu tief verschachtelt"},
        {"long rejected cell", save, json{{"_parameters", {pid, "PERSONEN", longCell}}}.dump(), 400,
         "passt nicht zum Feld"},
        {"oversized body", save,
         json{{"_parameters", {pid, "PERSONEN", std::string(200000, 'x')}}}.dump(), 413, "zu groß"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = ymo::net::httpPost(p.url(c.path), c.body, "application/json", auth);
        EXPECT_EQ(r.status, c.status);
        // Parsing without exceptions turns a non-JSON answer into a discarded value, which the
        // next check reports with the raw text. That check must be an ASSERT, since value() throws
        // on anything but an object.
        auto body = json::parse(r.body, nullptr, false);
        ASSERT_TRUE(body.is_object()) << r.body;
        EXPECT_NE(body.value("error", std::string()).find(c.text), std::string::npos) << r.body;
        // Bounded, whatever the request held.
        EXPECT_LT(r.body.size(), 600u);
        // A login after each case shows that this very request left the server able to serve.
        EXPECT_TRUE(club.server.LoginErlauben());
    }
    auto state = p.inspect();
    EXPECT_TRUE(state["tables"]["rows"].empty());
    EXPECT_EQ(state["packages"]["rows"].size(), 1u);
    // Without an account nothing is answered at all.
    auto anonymous = ymo::net::httpPost(p.url(save), valid, "application/json");
    // The body has no _parameters either, which earns a 400 with an account; the 401 shows that
    // the account is checked first.
    EXPECT_EQ(anonymous.status, 401);
}

TEST(CommServerBadInput, RequestParserChecksEveryInputType) {
    using ymo::commserver::ParseCall;
    using ymo::commserver::ProtocolError;
    EXPECT_EQ(ymo::commserver::AllMethods().size(), 38u);
    // The accepted call is the baseline: two texts, a date with time and a boolean. Each bad
    // variant below changes exactly one of them: a German date, 1 for true, null for a text.
    auto ok = ParseCall("TdmServerMethodsYMO", "GetDoublettenDlgErw2",
                        R"({"_parameters":["Müßig","Anna","1980-02-29T00:00:00",true]})");
    EXPECT_EQ(ok.params.size(), 4u);
    for (const char* bad : {R"({"_parameters":["Müßig","Anna","29.02.1980",true]})",
                            R"({"_parameters":["Müßig","Anna","1980-02-29T00:00:00",1]})",
                            R"({"_parameters":[null,"Anna","1980-02-29T00:00:00",true]})"})
        EXPECT_THROW(ParseCall("TdmServerMethodsYMO", "GetDoublettenDlgErw2", bad), ProtocolError)
            << bad;
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold, yet it must pass
    // as a 64-bit integer; a fraction must not.
    EXPECT_NO_THROW(
        ParseCall("TdmServerMethodsYMO", "GetPERSONBILD", R"({"_parameters":[9007199254740993]})"));
    EXPECT_THROW(ParseCall("TdmServerMethodsYMO", "GetPERSONBILD", R"({"_parameters":[1.5]})"),
                 ProtocolError);
}

// A request that cannot be stored as sent is the caller's fault: 4xx with a text
// naming the cause (a client does not retry those), and nothing is stored.
TEST(CommServerBadInput, CausesInTheRequestAreNamed) {
    CommServerProcess p;
    ymo::net::HttpOptions auth;
    auth.user = "ymo2051";
    auth.password = p.password(2051);
    // The braces at the calls become a JSON array, so even {ymo} is sent as a list of one
    // parameter.
    auto post = [&](const std::string& cls, const std::string& method, const json& params) {
        auto r = ymo::net::httpPost(p.url("/datasnap/rest/" + cls + "/" + method),
                                    json{{"_parameters", params}}.dump(), "application/json", auth);
        return std::pair{r.status, json::parse(r.body, nullptr, false)};
    };
    const int hoeher = post(kClassPostfach, "CreateNewPostfachPaketInDB", {2051, 0, ""})
                           .second["result"][0]
                           .get<int>();
    const int ymo =
        post(kClassPostfach, "CreateNewPostfachPaketInDB", {2051, PostfachPaketTypYMO, ""})
            .second["result"][0]
            .get<int>();
    const std::string range =
        R"({"fields":[{"name":"SCHIESSSTAETTEID","type":"BIGINT"},{"name":"VEREINID","type":"INTEGER"}],)"
        R"("rows":[[2051000000001,2051]]})";
    // The row points to the SCHIESSSTAETTEID saved with the table before it, which leaves
    // STANDTYPID 999 as the only reference that cannot be resolved.
    const std::string stand =
        R"({"fields":[{"name":"STANDID","type":"BIGINT"},{"name":"SCHIESSSTAETTEID","type":"BIGINT"},)"
        R"({"name":"STANDTYPID","type":"INTEGER"},{"name":"ANZAHL","type":"INTEGER"}],)"
        R"("rows":[[2051000000002,2051000000001,999,4]]})";
    // Both saves must answer 200: the unknown reference is reported only by DirectImportIntoYMO,
    // after SetPaketEmpfaenger.
    ASSERT_EQ(
        post(kClassPostfach, "SaveTableInPostfachPaketTabellen", {ymo, "SCHIESSSTAETTEN", range})
            .first,
        200);
    ASSERT_EQ(
        post(kClassPostfach, "SaveTableInPostfachPaketTabellen", {ymo, "STAENDE", stand}).first,
        200);
    ASSERT_EQ(post(kClassPostfach, "SetPaketEmpfaenger", {ymo, 2051, PostfachPaketTypYMO}).first,
              200);
    // Read after the setup, so a later change could come only from the cases.
    const int transferId = p.inspect()["transferId"].get<int>();
    struct Case {
        const char* name;
        std::string cls, method;
        json params;
        long status;
        const char* text;
    } cases[] = {
        {"note over 1000 characters",
         kClassPostfach,
         "CreateNewPostfachPaketInDB",
         {2051, 0, std::string(1001, 'n')},
         400,
         "länger als 1000 Zeichen"},
        {"BCC of 300 characters",
         kClassPostfach,
         "WriteNachricht",
         {-1, 0, 17, 205, 1, 17, std::string(300, 'b'), "Betreff", "Text"},
         400,
         "Das Feld BCC der Nachricht ist länger als 255 Zeichen"},
        {"field named twice",
         kClassPostfach,
         "SaveTableInPostfachPaketTabellen",
         {hoeher, "PERSONEN",
          R"({"fields":[{"name":"PERSONID","type":"BIGINT"},{"name":"PERSONID","type":"BIGINT"}],)"
          R"("rows":[[1,2]]})"},
         400,
         "nennt die Spalte \"PERSONID\" mehrfach"},
        {"unknown stand type",
         kClassPostfach,
         "DirectImportIntoYMO",
         {ymo},
         400,
         "die Zeile STANDID 2051000000002 der Tabelle STAENDE verweist auf einen unbekannten "
         "Datensatz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [status, body] = post(c.cls, c.method, c.params);
        EXPECT_EQ(status, c.status) << body.dump();
        EXPECT_NE(body.value("error", std::string()).find(c.text), std::string::npos)
            << body.dump();
    }
    auto state = p.inspect();
    EXPECT_EQ(state["transferId"].get<int>(), transferId);
    EXPECT_TRUE(state["messages"]["rows"].empty());
    // The two packages are hoeher and ymo; the refused note added no third.
    EXPECT_EQ(state["packages"]["rows"].size(), 2u);
}

// Wrong passwords: after a few for a user name or an address the next ones are
// refused at once (429), while an account that logged in before still gets in.
TEST(CommServerBadInput, RepeatedWrongPasswordsAreThrottled) {
    CommServerProcess p;
    ServerClient club(p, 2051);
    // The order matters: this login has to come before the failures for the account to count as
    // known.
    ASSERT_TRUE(club.server.LoginErlauben());  // logged in before the flood
    ymo::net::HttpOptions wrong;
    wrong.user = "ymo1051";
    wrong.password = "falsch";
    std::vector<long> statuses;
    for (int i = 0; i < 8; ++i)
        statuses.push_back(
            ymo::net::httpPost(p.url("/datasnap/connect"), "{}", "application/json", wrong).status);
    // Six attempts are answered as wrong passwords, and from the seventh on the server refuses
    // with 429.
    EXPECT_EQ(statuses, (std::vector<long>{401, 401, 401, 401, 401, 401, 429, 429}));
    auto last = ymo::net::httpPost(p.url("/datasnap/connect"), "{}", "application/json", wrong);
    EXPECT_NE(json::parse(last.body).value("error", "").find("Zu viele fehlgeschlagene"),
              std::string::npos);
    // The wrong passwords named another user but came from this same machine, so the check covers
    // the limit by address too.
    EXPECT_TRUE(club.server.LoginErlauben());
}
