// The call bodies written and read without json trees must be the very bytes and
// values of json's own dump and parse: the server reads and writes them with json.

#include "client/exchange/CallBody.h"

#include <gtest/gtest.h>

#include "client/exchange/ServerMethods.h"

using namespace ymo::exchange;
using nlohmann::json;

TEST(CallBody, RequestTextsAreEscapedAsJsonDumpsThemAndInvalidUtf8IsRefused) {
    std::string controls;
    for (char c = 0; c < 0x20; ++c)
        controls += c;
    const std::string tableText =
        R"({"fields":[{"name":"NAMEN"}],"rows":[["Müßig-Öztürk \"Kimme\" \\ Korn\n"]]})";
    const std::vector<std::string> texts{"",
                                         "SG Weinberg",
                                         "\"",
                                         "\\\\",
                                         controls,
                                         "a\x7f/b",
                                         "Müßig-Öztürk",
                                         "Scheibe \xF0\x9F\x8E\xAF",
                                         "\xEF\xBF\xBF\xF4\x8F\xBF\xBF",
                                         tableText,
                                         std::string(100000, 'x') + "\"\n\xC3\xA4"};
    for (const auto& text : texts) {
        SCOPED_TRACE(json(text).dump());
        std::string body = requestBody({json(7), json("PERSONEN"), std::string_view(text)});
        json expected{{"_parameters", {7, "PERSONEN", text}}};
        EXPECT_EQ(body, expected.dump());
        if (body.size() > 1000) {
            EXPECT_EQ(body.capacity(), body.size()) << "written once at its exact size";
        }
    }
    EXPECT_EQ(requestBody({}), R"({"_parameters":[]})");

    // Cut off, overlong, a surrogate, beyond U+10FFFF, a byte that never starts a character.
    for (std::string bad : {"Mu\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\xFF",
                            "a\x80z", "\xE2\x82z"}) {
        SCOPED_TRACE(bad);
        ASSERT_THROW((void)json(bad).dump(), json::type_error);
        try {
            requestBody({json(7), std::string_view(bad)});
            ADD_FAILURE() << "not refused";
        } catch (const ServerError& e) {
            EXPECT_NE(std::string(e.what()).find("kein gültiges UTF-8"), std::string::npos);
        }
        EXPECT_THROW(requestBody({json(bad)}), ServerError);
    }
}

TEST(CallBody, AnswersAreReadAsJsonParsesThemAndRefusedWhereItRefuses) {
    const std::vector<std::string> good{
        R"({"result":["\"\\\/\b\f\n\r\t",""]})",
        R"({"result":["M\u00fc\u00DFig","\ud83c\udfaf \uD83C\uDFAF","\u0000\u001f\u007f"]})",
        "{\"result\":[\"M\xC3\xBC\xC3\x9Fig \xF0\x9F\x8E\xAF\",\"x\"]}",
        R"({"result":[]})",
        R"( { "x" : {"a":[1,"]\"}"]} , "result" : [ "a" , {"b":null} , -1.5e3 , )"
        R"(9007199254740993 , true, null, [ "]" ] ] } )",
        R"({"result":[1],"result":["last wins"]})",
        "{\"result\":[\"" + std::string(50000, 'y') + "\\\"\\u00e4\",\"k\\n\",7]}"};
    for (const auto& body : good) {
        SCOPED_TRACE(body.substr(0, 200));
        json expected = json::parse(body)["result"];
        EXPECT_EQ(resultOfAnswer(body), expected);
    }

    const std::vector<std::string> bad{
        R"({"result":["\ud83c"]})",         // high surrogate alone
        R"({"result":["\udfaf"]})",         // low surrogate alone
        R"({"result":["\ud83c\u0041"]})",   // high surrogate with no low one
        R"({"result":["\ud83c\n"]})",       // high surrogate before another escape
        R"({"result":["\x"]})",             // unknown escape
        R"({"result":["\u12"]})",           // short \u
        R"({"result":["\u12g4"]})",         // not hex
        "{\"result\":[\"a\tb\"]}",          // raw control character
        "{\"result\":[\"\xC3(\"]}",         // broken UTF-8
        "{\"result\":[\"\xED\xA0\x80\"]}",  // surrogate as UTF-8
        R"({"result":["abc]})",             // unterminated
        R"({"result":["abc\"]})",           // escaped closing quote
        R"({"result":[1,]})",               // trailing comma
        R"({"result":[01]})",               // leading zero
        R"({"result":[{"a":1]]})",          // mismatched brackets
        R"({"result":[tru]})",              // misspelt literal
        R"({"result":["a" "b"]})",          // no comma
        R"({"result":{}})",                 // not an array
        R"({"x":[1]})",                     // no result
        R"({"result":[1]} x)",              // trailing garbage
        R"({"result":[1])",                 // cut off
        R"({"x":[1,],"result":[1]})",       // a broken other value
        R"([1])",                           // not an object
        ""};
    for (const auto& body : bad) {
        SCOPED_TRACE(body);
        json parsed = json::parse(body, nullptr, false);
        ASSERT_TRUE(parsed.is_discarded() || !parsed.is_object() || !parsed.contains("result") ||
                    !parsed["result"].is_array())
            << "json itself takes this one";
        EXPECT_THROW(resultOfAnswer(body), ServerError);
    }
}
