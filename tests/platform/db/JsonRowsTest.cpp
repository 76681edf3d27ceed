// Tables to JSON text and back, with exact values.

#include "platform/db/JsonRows.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/db/Connection.h"
#include "tests/platform/db/TestSchema.h"

namespace ymo::db::test {
namespace {

using JsonRowsTest = SchemaTest;

TEST_F(JsonRowsTest, QueryToJsonAndBackKeepsEveryValue) {
    Statement ins(conn(),
                  "INSERT INTO TYPEN (ID, BI, N152, N184, D, DT, TS, B, VC, TB, BB, C) "
                  "VALUES (:ID, :BI, :N, :N4, :D, :DT, :TS, :B, :VC, :TB, :BB, :C)");
    ins.set("ID", 1);
    ins.set("BI", 9223372036854775807LL);
    ins.set("N", Decimal(-5, 2));
    ins.set("N4", Decimal(12345678901234LL, 4));
    ins.set("D", 1.0 / 3.0);
    ins.set("DT", Date{1899, 12, 31});
    ins.set("TS", Timestamp{{2024, 2, 29}, {23, 59, 59, 1}});
    ins.set("B", false);
    ins.set("VC", "");  // empty, not NULL
    ins.set("TB", "Zeile 1\r\nŁukasz \"zitiert\"");
    ins.set("BB", Bytes{std::string("\0\xFF\x10", 3)});
    ins.set("C", nullptr);
    ins.execute();

    Dataset ds(conn());
    ds.setSql("SELECT ID, BI, N152, N184, D, DT, TS, B, VC, TB, BB, C, TM FROM TYPEN");
    ds.open();
    std::string text = toJson(ds, "TYPEN");

    // Large integers stay integers, money is exact text.
    auto j = nlohmann::json::parse(text);
    EXPECT_EQ(j["table"], "TYPEN");
    EXPECT_EQ(j["rows"][0][1].get<std::int64_t>(), 9223372036854775807LL);
    EXPECT_EQ(j["rows"][0][2], "-0.05");
    EXPECT_EQ(j["fields"][2]["scale"], 2);
    EXPECT_EQ(j["rows"][0][5], "1899-12-31");
    EXPECT_EQ(j["rows"][0][8], "");
    EXPECT_TRUE(j["rows"][0][11].is_null());

    Dataset mem;
    loadJson(text, mem);
    ASSERT_EQ(mem.recordCount(), 1u);
    ASSERT_EQ(mem.fields().size(), ds.fields().size());
    for (size_t i = 0; i < ds.fields().size(); ++i) {
        EXPECT_EQ(mem.fields()[i].name, ds.fields()[i].name);
        EXPECT_EQ(mem.fields()[i].type, ds.fields()[i].type) << ds.fields()[i].name;
        EXPECT_EQ(mem.value(i), ds.value(i)) << ds.fields()[i].name;
        EXPECT_EQ(mem.value(i).storage().index(), ds.value(i).storage().index())
            << ds.fields()[i].name;
    }
    // Writing the loaded table again gives the same text.
    EXPECT_EQ(toJson(mem, "TYPEN"), text);

    // A query result streams the same rows.
    Statement sel(conn(), "SELECT ID, BI, N152, N184, D, DT, TS, B, VC, TB, BB, C, TM FROM TYPEN");
    sel.execute();
    EXPECT_EQ(toJson(sel, "TYPEN"), text);
}

TEST(JsonRows, BrokenTextIsRefused) {
    for (const char* bad :
         {"", "[]", "{\"fields\": []}",
          "{\"fields\": [{\"name\": \"A\", \"type\": \"BIGINT\"}], \"rows\": [[\"x\"]]}",
          "{\"fields\": [{\"name\": \"A\", \"type\": \"NUMERIC\", \"scale\": 2}], \"rows\": "
          "[[1.5]]}",
          "{\"fields\": [{\"name\": \"A\", \"type\": \"DATE\"}], \"rows\": [[\"31.12.2024\"]]}",
          "{\"fields\": [{\"name\": \"A\"}], \"rows\": [[1, 2]]}",
          // Field definitions of the wrong kind, found by the fuzzer as escaping
          // library exceptions and an out-of-range conversion.
          "{\"fields\": [{\"name\": \"A\", \"nullable\": \"N\"}], \"rows\": []}",
          "{\"fields\": [{\"name\": \"A\", \"type\": 5}], \"rows\": []}",
          "{\"fields\": [{\"name\": \"A\", \"type\": \"NUMERIC\", \"scale\": 5e61}], "
          "\"rows\": []}",
          "{\"fields\": [{\"name\": \"A\", \"type\": \"VARCHAR\", \"length\": -1}], "
          "\"rows\": []}"}) {
        EXPECT_THROW(parseJsonRows(bad), DbError) << bad;
    }
    // Rows before their fields, cells that are arrays, members twice.
    for (const char* bad : {"{\"rows\": [[1, 2]], \"fields\": [{\"name\": \"A\"}]}",
                            "{\"fields\": [{\"name\": \"A\"}], \"rows\": [[[1]]]}",
                            "{\"fields\": [{\"name\": \"A\"}], \"rows\": [{\"A\": 1}]}",
                            "{\"fields\": [{\"name\": \"A\"}], \"rows\": [], \"rows\": []}",
                            "{\"fields\": [{\"name\": \"A\"}], \"rows\": [[1]]} x"}) {
        EXPECT_THROW(parseJsonRows(bad), DbError) << bad;
    }
    EXPECT_EQ(base64Decode(base64Encode(std::string("\0\1\2\3\xFE", 5))),
              std::string("\0\1\2\3\xFE", 5));
    EXPECT_EQ(base64Encode("Ma"), "TWE=");
}

// The text is written straight, without a document tree: it must stay the compact,
// key-sorted form of the JSON library, whatever the texts hold.
TEST(JsonRows, TextIsTheLibrarysCompactFormAndRefusesBrokenUtf8) {
    JsonRows r;
    r.table = "T\"1";
    r.fields = {{"ID", "", "", FieldType::BigInt, 0, 0, false},
                {"N", "", "", FieldType::Numeric, 2},
                {"S", "", "", FieldType::VarChar, 0, 80},
                {"D", "", "", FieldType::Double},
                {"B", "", "", FieldType::Boolean},
                {"X"}};
    for (std::string text : {std::string("Zeile\r\n\t\"\\/\b\f"), std::string("\x01\x1F\x7F", 3),
                             std::string("Łukasz Müßig 😀 €"), std::string()})
        r.rows.push_back({-9223372036854775807LL - 1, Decimal(-5, 2), text, 0.1, true, nullptr});
    r.rows.push_back({0, nullptr, "x", 1e300, false, "frei"});
    std::string text = toJson(r);
    EXPECT_EQ(text, nlohmann::json::parse(text).dump());
    JsonRows back = parseJsonRows(text);
    EXPECT_EQ(back.table, r.table);
    ASSERT_EQ(back.rows.size(), r.rows.size());
    EXPECT_EQ(back.rows[1][2], r.rows[1][2]);
    EXPECT_EQ(back.rows[2][2], r.rows[2][2]);
    EXPECT_EQ(toJson(back), text);

    // A peer may send the rows before their fields.
    JsonRows late = parseJsonRows(
        "{\"rows\": [[7, \"a\"]], \"fields\": [{\"name\": \"A\", "
        "\"type\": \"BIGINT\"}, {\"name\": \"B\"}]}");
    ASSERT_EQ(late.rows.size(), 1u);
    EXPECT_EQ(late.rows[0][0], Value(7));
    EXPECT_EQ(late.rows[0][1], Value("a"));

    // Overlong, surrogate, cut off, beyond U+10FFFF, a lone continuation byte.
    for (const char* bad : {"\xC0\x80", "\xED\xA0\x80", "ab\xE2\x82", "\xF5\x80\x80\x80", "\x80"}) {
        JsonRows one;
        one.fields = {{"S", "", "", FieldType::VarChar, 0, 10}};
        one.rows = {{std::string(bad)}};
        EXPECT_THROW(toJson(one), DbError) << bad;
    }
}

}  // namespace
}  // namespace ymo::db::test
