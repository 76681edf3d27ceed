// What an installation reaches on a real YmoCommServer with the demo federation:
// its own organisation and what lies below it, whatever ids a request names. Two
// installations of each level meet here: club 1051 (district 105, region 1) and
// club 2051 (district 205, region 2); persons 7000000000 + n, 50 per club in the
// order 1051, 1052, 2051, ...

#include <gtest/gtest.h>

#include "client/exchange/GlobalProjectTools.h"
#include "platform/db/JsonRows.h"
#include "tests/standins/commserver/CommServerHarness.h"

using namespace ymo::exchange;
using nlohmann::json;
using ymo::test::CommServerProcess;
using ymo::test::ServerClient;
namespace db = ymo::db;

namespace {

using Answer = ymo::test::WireAnswer;

// A refusal comes back as an Answer with its status and error text, so a test can compare 403 or
// 409 in the same way as 200.
Answer call(CommServerProcess& p, int lizenzId, const std::string& cls, const std::string& method,
            const json& params) {
    return ymo::test::wireCall(p, lizenzId, cls, method, params);
}

Answer ymoCall(CommServerProcess& p, int lizenzId, const std::string& method, const json& params) {
    return call(p, lizenzId, kClassYMO, method, params);
}
Answer postfach(CommServerProcess& p, int lizenzId, const std::string& method, const json& params) {
    return call(p, lizenzId, kClassPostfach, method, params);
}

// Key and club are separate arguments so that a test can let them disagree, such as key 1051 with
// club 2051. The result is the JSON text of one row, in the form SaveTableInPostfachPaketTabellen
// takes.
std::string bankTable(long long id, int vereinId, const std::string& iban) {
    db::JsonRows rows;
    rows.fields = {{"BANKDATENVEREINID", "", "", db::FieldType::BigInt},
                   {"VEREINID", "", "", db::FieldType::Integer},
                   {"IBAN", "", "", db::FieldType::VarChar, 0, 34}};
    rows.rows = {{id, vereinId, iban}};
    return db::toJson(rows);
}

std::string ibanOf(CommServerProcess& p, int vereinId) {
    // Asked as account 1, the federation office, which may read every club. The tests can
    // therefore look at club 1051 although the account under test may not.
    auto a = ymoCall(p, 1, "GetVereinBANKDATENVEREIN", {vereinId, 0});
    // The table is the second element of the result; it is dumped back to text because
    // parseJsonRows reads text. The club must have at least one bank row, as row 0 is read below.
    auto rows = db::parseJsonRows(a.body["result"][1].dump());
    std::vector<db::Value> row;
    rows.rows.read(0, row);
    // The column is found by its name, so its place in the server's answer does not matter. An
    // answer without an IBAN column gives an empty string.
    for (size_t f = 0; f < rows.fields.size(); ++f)
        if (rows.fields[f].name == "IBAN")
            return row[f].asString();
    return "";
}

// A complete package of `kind` with one table; answers its number.
int package(CommServerProcess& p, int lizenzId, int kind, const std::string& table,
            const std::string& text) {
    // The order of the three calls matters: the package number comes from the first, the table is
    // stored under it, and the receivers complete the package.
    int id = postfach(p, lizenzId, "CreateNewPostfachPaketInDB", {lizenzId, kind, ""})
                 .body["result"][0]
                 .get<int>();
    // EXPECT and not ASSERT, because gtest's fatal checks can only be used in functions that
    // return void.
    EXPECT_EQ(postfach(p, lizenzId, "SaveTableInPostfachPaketTabellen", {id, table, text}).status,
              200);
    // Setting the receivers is what completes the package. Without this step it counts as a broken
    // upload, which the cleanup removes.
    EXPECT_EQ(postfach(p, lizenzId, "SetPaketEmpfaenger", {id, lizenzId, kind}).status, 200);
    return id;
}

}  // namespace

// Rule one for every read: the ids of the request must lie in the account's scope.
TEST(CommServerScope, ReadsReachOnlyTheOwnOrganisationAndWhatLiesBelow) {
    CommServerProcess p;
    // With 50 persons per club, n = 10 falls into the first block, club 1051, and n = 110 into the
    // third, club 2051. Pictures are asked for by person alone, so the server has to find the club
    // behind the number itself.
    const long long clubOneMember = 7000000010LL, clubTwoMember = 7000000110LL;
    // The caller is a licence number, which need not be the number of the organisation: 12 is the
    // account of region 2. The params go to the method as they stand. Where a method takes several
    // ids, each of them counts: {2051, 105, 1, 0} from club 2051 is refused although the club is
    // its own.
    struct Case {
        const char* name;
        int caller;
        const char* method;
        json params;
        long status;
    } cases[] = {
        // The club 2051 reads its own club, district and region as before ...
        {"own club persons", 2051, "GetVereinPERSONEN", {2051, 205, 2, 0}, 200},
        {"own club passes", 2051, "GetVereinPASSDATEN", {2051, 0}, 200},
        {"own bank data", 2051, "GetVereinBANKDATENVEREIN", {2051, 0}, 200},
        {"officials of its district", 2051, "GetVereinGAUFUNKTIONAERE", {205, 0}, 200},
        {"club officials of its district", 2051, "GetVEREINFUNKTIONAERE", {205, 0}, 200},
        {"officials of its region", 2051, "GetBEZIRKFUNKTIONAERE", {2, 0}, 200},
        {"federation officials", 2051, "GetDORVFUNKTIONAERE", {0}, 200},
        {"own member's picture", 2051, "GetPERSONBILD", {clubTwoMember}, 200},
        // ... and nothing of club 1051 or of any district.
        {"foreign club persons", 2051, "GetVereinPERSONEN", {1051, 105, 1, 0}, 403},
        {"own club with a foreign district", 2051, "GetVereinPERSONEN", {2051, 105, 1, 0}, 403},
        {"foreign club contacts", 2051, "GetVereinKONTAKTE", {1051, 105, 1, 0}, 403},
        {"foreign club passes", 2051, "GetVereinPASSDATEN", {1051, 0}, 403},
        {"foreign club second passes", 2051, "GetVereinPASSDATENZV", {1051, 0}, 403},
        {"foreign club memberships", 2051, "GetVereinMITGLIEDSCHAFTEN", {1051, 0}, 403},
        {"foreign club bank data", 2051, "GetVereinBANKDATENVEREIN", {1051, 0}, 403},
        {"own district's persons", 2051, "GetGauPERSONEN", {205, 2, 0}, 403},
        {"foreign district persons", 2051, "GetGauPERSONEN", {105, 1, 0}, 403},
        {"own district's bank data", 2051, "GetGauBANKDATENGAU", {205, 0}, 403},
        {"foreign district officials", 2051, "GetVereinGAUFUNKTIONAERE", {105, 0}, 403},
        {"foreign club officials", 2051, "GetVEREINFUNKTIONAERE", {105, 0}, 403},
        {"foreign region officials", 2051, "GetBEZIRKFUNKTIONAERE", {1, 0}, 403},
        {"foreign member's picture", 2051, "GetPERSONBILD", {clubOneMember}, 403},
        // A district: itself and its clubs.
        {"district's own persons", 205, "GetGauPERSONEN", {205, 2, 0}, 200},
        {"district's club", 205, "GetVereinPASSDATEN", {2051, 0}, 200},
        {"district's club persons", 205, "GetVereinPERSONEN", {2052, 205, 2, 0}, 200},
        {"foreign district's persons", 205, "GetGauPERSONEN", {105, 1, 0}, 403},
        {"foreign district's contacts", 205, "GetGauKONTAKTE", {105, 1, 0}, 403},
        {"foreign district's bank data", 205, "GetGauBANKDATENVEREIN", {105, 0}, 403},
        {"foreign district's club", 205, "GetVereinPASSDATEN", {1051, 0}, 403},
        {"other district of the region", 205, "GetGauPASSDATEN", {206, 0}, 403},
        {"district's member picture", 205, "GetPERSONBILD", {clubTwoMember}, 200},
        {"foreign district's picture", 205, "GetPERSONBILD", {clubOneMember}, 403},
        // A region: its districts and their clubs.
        {"region's district", 12, "GetGauPASSDATEN", {206, 0}, 200},
        {"region: every level's office holders", 12, "GetDORVPERSONEN", {0}, 403},
        {"district: every level's office holders", 205, "GetDORVPERSONEN", {0}, 403},
        {"club: every level's office holders", 2051, "GetDORVPERSONEN", {0}, 403},
        {"region's club", 12, "GetVereinBANKDATENVEREIN", {2061, 0}, 200},
        {"foreign region's district", 12, "GetGauPASSDATEN", {105, 0}, 403},
        {"foreign region's club", 12, "GetVereinBANKDATENVEREIN", {1051, 0}, 403},
        // The federation office: everything.
        {"federation: any district", 1, "GetGauPASSDATEN", {105, 0}, 200},
        {"federation: any club", 1, "GetVereinPERSONEN", {2051, 205, 2, 0}, 200},
        {"federation: any picture", 1, "GetPERSONBILD", {clubOneMember}, 200},
        {"federation: every level's office holders", 1, "GetDORVPERSONEN", {0}, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = ymoCall(p, c.caller, c.method, c.params);
        // The body is printed on failure, since it carries the server's reason.
        EXPECT_EQ(a.status, c.status) << a.body.dump();
        if (c.status == 403) {
            // The text is checked besides the status, so that a 403 given for some other reason
            // does not pass as a refusal of the read.
            EXPECT_NE(a.error().find("nicht lesen"), std::string::npos) << a.body.dump();
        }
    }
    // What every level reads as master data stays open to all.
    for (int caller : {2051, 205, 12, 1}) {
        // One caller of each level: club, district, region and federation office.
        SCOPED_TRACE(caller);
        EXPECT_EQ(ymoCall(p, caller, "StammdatenDownloadTable", {stVEREINE, 0}).status, 200);
        EXPECT_EQ(ymoCall(p, caller, "NurErstausstattungDownloadTable", {0, 0}).status, 200);
    }
}

// A YMO package: only the tables of its catalogue, only rows of the sender's scope;
// a foreign row refuses the whole package and changes nothing.
TEST(CommServerScope, YmoPackagesImportOnlyTheSendersOwnRows) {
    CommServerProcess p;
    // The state before any import. Every refused package below is measured against these two IBANs
    // and the transfer ID.
    const std::string ibanOne = ibanOf(p, 1051), ibanTwo = ibanOf(p, 2051);
    const auto transferId = p.inspect()["transferId"].get<int>();

    // A person's table has no place in a YMO package.
    int id = postfach(p, 2051, "CreateNewPostfachPaketInDB", {2051, PostfachPaketTypYMO, ""})
                 .body["result"][0]
                 .get<int>();
    // The refusal comes while the table is being saved, long before an import. The content is a
    // bank table, yet the error speaks of PERSONEN: the name given for the table decides.
    auto person = postfach(p, 2051, "SaveTableInPostfachPaketTabellen",
                           {id, "PERSONEN", bankTable(7000000010LL, 1051, "x")});
    EXPECT_EQ(person.status, 400);
    EXPECT_NE(person.error().find("Unbekannte Tabelle \"PERSONEN\""), std::string::npos);

    // In the demo data the bank row of a club has the club's number as its key. The cases put the
    // foreign number in both places, in the key alone and in the club column alone. A check of the
    // club column only would let the second case through, and one of the key only the third.
    struct Case {
        const char* name;
        long long key;
        int vereinId;
        long status;
    } cases[] = {
        {"foreign club's row", 1051, 1051, 403},
        {"foreign row claimed for the own club", 1051, 2051, 403},
        {"own row moved to a foreign club", 2051, 1051, 403},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Building the package succeeds in all three cases, as package() expects 200 for each of
        // its calls. The scope of the rows is judged at the import.
        int pk = package(p, 2051, PostfachPaketTypYMO, "BANKDATENVEREIN",
                         bankTable(c.key, c.vereinId, "DE02120300000000202051"));
        auto a = postfach(p, 2051, "DirectImportIntoYMO", {pk});
        EXPECT_EQ(a.status, c.status) << a.body.dump();
        EXPECT_NE(a.error().find("Tabelle BANKDATENVEREIN"), std::string::npos) << a.error();
        // The error has to name the row by its key, for example "BANKDATENVEREINID 1051", so that
        // the sender can find it in the package.
        EXPECT_NE(a.error().find("BANKDATENVEREINID " + std::to_string(c.key)), std::string::npos)
            << a.error();
        // A refused import uses up no transfer ID.
        EXPECT_EQ(p.inspect()["transferId"].get<int>(), transferId);
        EXPECT_EQ(ibanOf(p, 1051), ibanOne);
        EXPECT_EQ(ibanOf(p, 2051), ibanTwo);
    }
    // The own row goes in under a new transfer ID.
    int own = package(p, 2051, PostfachPaketTypYMO, "BANKDATENVEREIN",
                      bankTable(2051, 2051, "DE02120300000000202051"));
    // ASSERT, because the result read in the next check exists only after a success.
    auto a = postfach(p, 2051, "DirectImportIntoYMO", {own});
    ASSERT_EQ(a.status, 200) << a.body.dump();
    // The result holds the new transfer ID and a success flag. It is exactly one above the number
    // read at the start, in spite of the three refused packages in between.
    EXPECT_EQ(a.body["result"], json::array({transferId + 1, true}));
    EXPECT_EQ(ibanOf(p, 2051), "DE02120300000000202051");
    // The federation office may import every row.
    int fed = package(p, 1, PostfachPaketTypYMO, "BANKDATENVEREIN",
                      bankTable(1051, 1051, "DE02120300000000101051"));
    EXPECT_EQ(postfach(p, 1, "DirectImportIntoYMO", {fed}).status, 200);
    EXPECT_EQ(ibanOf(p, 1051), "DE02120300000000101051");
}

// Messages leave in the name of the account's organisation; pass numbers only of the
// own district.
TEST(CommServerScope, SenderOfMessagesAndDistrictOfPassNumbersAreTheAccounts) {
    CommServerProcess p;
    auto text = json::array({"", "Bitte IBAN ändern", "Neue IBAN: DE00"});
    // The type in a sender is 0 for a club, 1 for a district, 2 for a region and 3 for the
    // federation office. An id of -1 leaves it to the server to fill in the organisation of the
    // account, while a named id must be the account's own.
    struct Case {
        const char* name;
        int caller;
        json sender;  // id, type, office
        long status;
    } cases[] = {
        {"club posing as the federation office", 2051, {0, 3, 17}, 403},
        {"club posing as another club", 2051, {1051, 0, 17}, 403},
        {"club posing as its district", 2051, {205, 1, 17}, 403},
        {"district posing as another district", 205, {105, 1, 17}, 403},
        {"club with an office of no level", 2051, {-1, 0, 99}, 403},
        {"club as the client names it", 2051, {-1, 0, 17}, 200},
        {"club by its own id", 2051, {2051, 0, 17}, 200},
        {"district as the client names it", 205, {205, 1, 17}, 200},
        {"region as the client names it", 12, {-1, 0, 17}, 200},
        {"federation office as the client names it", 1, {0, 3, 17}, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // WriteNachricht takes one flat list: three numbers for the sender, three for the
        // receiver, then the three texts, nine values in all. The order in which they are appended
        // here is therefore part of the call.
        json params = c.sender;
        for (int v : {205, 1, 17})  // to the district 205's member administrator
            params.push_back(v);
        for (const auto& t : text)
            params.push_back(t);
        // Counted anew in each round, because every accepted case adds a message.
        auto before = p.inspect()["messages"]["rows"].size();
        auto a = postfach(p, c.caller, "WriteNachricht", params);
        EXPECT_EQ(a.status, c.status) << a.body.dump();
        // An accepted message adds exactly one row and a refused one none, so a refusal after the
        // message was stored would show here.
        EXPECT_EQ(p.inspect()["messages"]["rows"].size(), before + (c.status == 200 ? 1 : 0));
    }
    // Stored under the organisation of the account: (id, type).
    std::set<std::pair<int, int>> senders;
    const auto state = p.inspect();  // kept: the rows are looked at inside it
    for (const auto& row : state["messages"]["rows"])
        senders.insert({row[1].get<int>(), row[2].get<int>()});
    // Five accepted cases leave four senders, because the club's -1 and its own 2051 are stored
    // alike. The region sent {-1, 0, 17} and is still stored as (2, 2): with -1 the type too comes
    // from the account and not from the request.
    EXPECT_EQ(senders, (std::set<std::pair<int, int>>{{2051, 0}, {205, 1}, {2, 2}, {0, 3}}));

    // The district 206 separates the levels: it lies in region 2, so account 12 gets a number for
    // it, while its neighbour 205 does not.
    struct Pass {
        const char* name;
        int caller, gauId;
        long status;
    } passes[] = {
        {"club, own district", 2051, 205, 200},     {"club, foreign district", 2051, 105, 403},
        {"district, own", 205, 205, 200},           {"district, foreign", 205, 105, 403},
        {"district, same region", 205, 206, 403},   {"region, its district", 12, 206, 200},
        {"region, foreign district", 12, 105, 403}, {"federation, any district", 1, 105, 200},
    };
    for (const auto& c : passes) {
        SCOPED_TRACE(c.name);
        auto a = ymoCall(p, c.caller, "GetNewGauPassNr", {c.gauId});
        EXPECT_EQ(a.status, c.status) << a.body.dump();
        if (c.status == 200) {
            // Only the success flag is compared; the number itself is the first element and is
            // left open.
            EXPECT_EQ(a.body["result"][1], true);
        }
    }
}

// Setting the receivers of a complete package again delivers nothing again: the same
// receivers are answered as done, other ones refused.
TEST(CommServerScope, RepeatedReceiversOfACompletePackageDeliverNothing) {
    CommServerProcess p;
    // The receiving side. What this client finds waiting shows whether a package was delivered to
    // the district.
    ServerClient district(p, 205);
    db::JsonRows rows;
    rows.fields = {{"PERSONID", "", "", db::FieldType::BigInt}};
    rows.rows = {{7000000110LL}};
    // A package of this kind goes up from the club to its district, here from 2051 to 205.
    int id = package(p, 2051, PostfachPaketTypHoeher, "PERSONEN", db::toJson(rows));
    // Asks the server afresh at each call, so the same check can be made after every step.
    auto waiting = [&] {
        return district.server.GetPostfachPaketeIdsForDownload(205)->rows.size();
    };
    ASSERT_EQ(waiting(), 1u);
    // The package has to be fetched before the call is repeated. Only then would a second delivery
    // show, as the count would rise from 0 to 1 again.
    district.server.SetPostfachPaketeAbgeholt(id, 205);
    ASSERT_EQ(waiting(), 0u);

    // A client repeating the call whose answer it lost.
    auto again = postfach(p, 2051, "SetPaketEmpfaenger", {id, 2051, PostfachPaketTypHoeher});
    EXPECT_EQ(again.status, 200) << again.body.dump();
    EXPECT_EQ(waiting(), 0u);
    // A second installation of the district appeared since: the receivers would differ.
    p.admin("/admin/account", {{"lizenzId", 2059},
                               {"gauId", 205},
                               {"bezirkId", 2},
                               {"orgNr", 205},
                               {"name", "Gau Rebenhügel 2"},
                               {"user", "ymo2059"},
                               {"password", "geheim-2059"}});
    // The arguments are the same as before, but the district now has the installations 205 and
    // 2059. The server compares the receivers it works out now with the stored ones and answers
    // 409 where they differ.
    auto other = postfach(p, 2051, "SetPaketEmpfaenger", {id, 2051, PostfachPaketTypHoeher});
    EXPECT_EQ(other.status, 409) << other.body.dump();
    size_t receivers = 0;
    // Kept in a variable, because a range-for over a part of a temporary would walk memory that is
    // already freed.
    const auto state = p.inspect();
    for (const auto& r : state["receivers"]["rows"])
        receivers += r[0] == id;
    // Still the one receiver from the first call: the repeated call did not double it, and the
    // refused one did not add 2059.
    EXPECT_EQ(receivers, 1u);
    EXPECT_EQ(waiting(), 0u);
}

// Packages whose upload broke off are removed after a day; complete ones stay.
TEST(CommServerScope, IncompletePackagesAreRemoved) {
    CommServerProcess p;
    db::JsonRows rows;
    rows.fields = {{"PERSONID", "", "", db::FieldType::BigInt}};
    rows.rows = {{7000000110LL}};
    int complete = package(p, 2051, PostfachPaketTypHoeher, "PERSONEN", db::toJson(rows));
    // This package gets its table below but never its receivers, which leaves it in the state of
    // an upload that broke off.
    int broken = postfach(p, 2051, "CreateNewPostfachPaketInDB", {2051, PostfachPaketTypFlach, ""})
                     .body["result"][0]
                     .get<int>();
    // The table is stored so that the cleanup has something to remove along with the package.
    ASSERT_EQ(postfach(p, 2051, "SaveTableInPostfachPaketTabellen",
                       {broken, "PERSONEN", db::toJson(rows)})
                  .status,
              200);
    // Younger than a day: kept.
    EXPECT_EQ(p.admin("/admin/cleanup")["removed"], 0);
    EXPECT_EQ(p.inspect()["packages"]["rows"].size(), 2u);
    // An age limit of 0 seconds takes age out of the decision. Both packages are old enough now,
    // so the count of 1 shows that completeness protects the other one.
    EXPECT_EQ(p.admin("/admin/cleanup", {{"olderThanSeconds", 0}})["removed"], 1);
    auto state = p.inspect();
    // ASSERT, because the next line reads the first row.
    ASSERT_EQ(state["packages"]["rows"].size(), 1u);
    EXPECT_EQ(state["packages"]["rows"][0][0], complete);
    // The table of the removed package must be gone as well; every row left belongs to the
    // complete one.
    for (const auto& t : state["tables"]["rows"])
        EXPECT_EQ(t[0], complete);
}
