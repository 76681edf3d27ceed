/*
 * Drives RemoteServerMethods against a FakeServerTransport to pin down how typed calls map to
 * JSON. A handler is registered under the full "Class.Method" name before the wrapper is called;
 * it receives the inputs as a JSON array and answers with another array, from which the wrapper
 * fills its reference parameters and return value. The fake also records the calls, so the
 * parameters sent can be checked as well.
 */
#include "client/exchange/RemoteServerMethods.h"

#include <gtest/gtest.h>

using namespace ymo::exchange;
using nlohmann::json;

namespace {

// A row set with a column but no rows, as opposed to a JSON null in its place.
json emptyTable() {
    return json::parse(R"({"fields":[{"name":"POSTFACHPAKETID","type":"INTEGER"}],"rows":[]})");
}

}  // namespace

TEST(RemoteServerMethods, InputsGoInDeclarationOrderAndOutsComeBeforeTheResult) {
    FakeServerTransport fake;
    RemoteServerMethods server(fake);
    fake.on("TdmServerMethodsPostfach.WriteNachricht",
            [](const json&) { return json::array({4}); });
    // The out value stands first and the Boolean result last: 205 * 100000 + 17 gives passNr
    // 20500017.
    fake.on("TdmServerMethodsYMO.GetNewGauPassNr", [](const json& p) {
        return json::array({p[0].get<int>() * 100000 + 17, true});
    });
    fake.on("TdmServerMethodsLicence.GetLicenceInfos", [](const json&) {
        return json::array({1, 205, "Gau Nord", "77;0;205;2", 130, true});
    });
    // This key is 2^53 + 1, which a double cannot hold; a detour through one would yield
    // 9007199254740992.
    fake.on("TdmServerMethodsYMO.GetPERSONBILD", [](const json& p) {
        EXPECT_EQ(p[0].get<std::int64_t>(), 9007199254740993LL);
        return json::array({nullptr});
    });

    EXPECT_EQ(server.WriteNachricht(1, 2, 3, 4, 5, 6, "bcc", "Betreff", "Text"), 4);
    EXPECT_EQ(fake.calls.back().parameters,
              json::array({1, 2, 3, 4, 5, 6, "bcc", "Betreff", "Text"}));
    int passNr = 0;
    EXPECT_TRUE(server.GetNewGauPassNr(205, passNr));
    EXPECT_EQ(passNr, 20500017);
    int typ = 0, nr = 0, last = 0;
    std::string name, lizenz;
    EXPECT_TRUE(server.GetLicenceInfos(77, typ, nr, name, lizenz, last));
    EXPECT_EQ(nr, 205);
    EXPECT_EQ(lizenz, "77;0;205;2");
    EXPECT_EQ(last, 130);
    // A key beyond 2^53 stays exact on the wire; null is "no row set".
    EXPECT_FALSE(server.GetPERSONBILD(9007199254740993LL).has_value());
}

TEST(RemoteServerMethods, NoRowSetIsNotAnEmptyRowSet) {
    FakeServerTransport fake;
    RemoteServerMethods server(fake);
    fake.on("TdmServerMethodsPostfach.GetPostfachPaketeIdsForDownload", [](const json& p) {
        return p[0] == 1 ? json::array({nullptr}) : json::array({emptyTable()});
    });
    EXPECT_FALSE(server.GetPostfachPaketeIdsForDownload(1).has_value());
    auto empty = server.GetPostfachPaketeIdsForDownload(2);
    // Must be an ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->rows.empty());
}

TEST(RemoteServerMethods, ServerErrorsAndMalformedAnswersRaiseServerError) {
    FakeServerTransport fake;
    RemoteServerMethods server(fake);
    fake.on("TdmServerMethodsPostfach.LoginErlauben",
            [](const json&) -> json { throw ServerError("Tabelle XY gesperrt"); });
    try {
        server.LoginErlauben();
        // Without this, a call that returns normally would skip the catch block and pass
        // unnoticed.
        FAIL();
    } catch (const ServerError& e) {
        EXPECT_STREQ(e.what(), "Tabelle XY gesperrt");
    }
    // Each answer must fail for both methods called below. 4294967296 is 2^32, which would become
    // 0 if cut to 32 bits.
    struct Case {
        const char* name;
        json answer;
    } cases[] = {{"missing value", json::array()},
                 {"wrong type", json::array({"1", true})},
                 {"beyond 32 bits", json::array({4294967296LL, true})},
                 {"table not an object", json::array({1, json::array({1})})}};
    for (const auto& c : cases) {
        fake.on("TdmServerMethodsYMO.GetCurrentTransferID", [&](const json&) { return c.answer; });
        fake.on("TdmServerMethodsYMO.GetVereinPASSDATEN", [&](const json&) { return c.answer; });
        int id = 0;
        EXPECT_THROW(server.GetCurrentTransferID(id), ServerError) << c.name;
        EXPECT_THROW(server.GetVereinPASSDATEN(1, 0, id), ServerError) << c.name;
    }
}
