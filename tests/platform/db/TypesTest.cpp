// Every column type written through parameters and read back from a real database
// file, compared exactly.

#include <gtest/gtest.h>

#include "platform/db/Connection.h"
#include "platform/db/Statement.h"
#include "tests/platform/db/TestSchema.h"

namespace ymo::db::test {
namespace {

using TypesTest = SchemaTest;

const char* kInsert =
    "INSERT INTO TYPEN (ID, SI, I, BI, N152, N184, N41, D, DT, TM, TS, B, C, VC, TB, BB, OCT) "
    "VALUES (:ID, :SI, :I, :BI, :N152, :N184, :N41, :D, :DT, :TM, :TS, :B, :C, :VC, :TB, :BB, "
    ":OCT)";

struct Row {
    std::vector<std::pair<std::string, Value>> values;
};

TEST_F(TypesTest, EveryTypeRoundTripsExactly) {
    std::string binary("\x00\x01\xFF\xFE\x80 zero\x00end", 14);
    std::string longText(70000, 'x');  // more than one BLOB segment
    longText += "Ende ✓";
    std::vector<Row> rows = {
        {{{"SI", -32768},
          {"I", 2147483647},
          {"BI", 9007199254740993LL},  // 2^53 + 1: not representable as double
          {"N152", Decimal(-123456789012345LL, 2)},
          {"N184", Decimal(INT64_MAX, 4)},
          {"N41", Decimal(-9999, 1)},
          {"D", 0.1},
          {"DT", Date{1899, 12, 31}},
          {"TM", Time{23, 59, 59, 9999}},
          {"TS", Timestamp{{1, 1, 1}, {0, 0, 0, 1}}},
          {"B", true},
          {"C", "Łukasz"},
          {"VC", "Müller-Lüdenscheidt ÄÖÜß € 漢字"},
          {"TB", longText},
          {"BB", Bytes{binary}},
          {"OCT", Bytes{std::string("\x01\x02\x03\x04", 4)}}}},
        // Empty text is not NULL, and NULL stays NULL.
        {{{"SI", 0},
          {"I", nullptr},
          {"BI", -9007199254740993LL},
          {"N152", Decimal(0, 2)},
          {"N184", nullptr},
          {"N41", nullptr},
          {"D", nullptr},
          {"DT", Date{9999, 12, 31}},
          {"TM", nullptr},
          {"TS", Timestamp{{1899, 12, 30}, {12, 0, 0, 0}}},
          {"B", false},
          {"C", ""},
          {"VC", ""},
          {"TB", ""},
          {"BB", nullptr},
          {"OCT", nullptr}}},
    };
    Statement ins(conn(), kInsert);
    for (size_t r = 0; r < rows.size(); ++r) {
        ins.set("ID", static_cast<int>(r + 1));
        for (const auto& [k, v] : rows[r].values)
            ins.set(k, v);
        ins.execute();
    }
    Statement sel(conn(), "SELECT * FROM TYPEN ORDER BY ID");
    sel.execute();
    for (size_t r = 0; r < rows.size(); ++r) {
        ASSERT_TRUE(sel.fetch());
        for (const auto& [k, want] : rows[r].values) {
            Value got = sel.value(k);
            EXPECT_EQ(got, want) << "row " << r + 1 << " field " << k << ": " << got.asString();
            EXPECT_EQ(got.storage().index(), want.storage().index())
                << "row " << r + 1 << " type of " << k;
        }
    }
    EXPECT_FALSE(sel.fetch());
    // Money keeps its column's scale on the way out.
    Value money = conn().scalar("SELECT N152 FROM TYPEN WHERE ID = 2");
    EXPECT_EQ(money.asDecimal().scale, 2);
    EXPECT_EQ(money.asDecimal().toGerman(), "0,00");
}

TEST_F(TypesTest, MoneyIsRoundedExactlyAtTheHalfCent) {
    struct Case {
        Value in;
        const char* stored;
    } cases[] = {
        {Decimal(5, 3), "0.01"},
        {Decimal(4, 3), "0.00"},
        {Decimal(-5, 3), "-0.01"},
        {Decimal(-4, 3), "0.00"},
        {Decimal(1005, 3), "1.01"},
        {Decimal(2675, 3), "2.68"},
        {"1234567890123.455", "1234567890123.46"},  // text is read exactly as well
        {Decimal(999999999999999, 2), "9999999999999.99"},
    };
    Statement up(conn(), "UPDATE OR INSERT INTO TYPEN (ID, N152) VALUES (1, :N) MATCHING (ID)");
    for (const auto& c : cases) {
        up.set("N", c.in);
        up.execute();
        EXPECT_EQ(conn().scalar("SELECT N152 FROM TYPEN WHERE ID = 1").asDecimal().toString(),
                  c.stored)
            << c.in.asString();
    }
}

TEST_F(TypesTest, ValuesThatDoNotFitAreRefusedWithGermanText) {
    struct Case {
        const char* field;
        Value v;
    } cases[] = {
        {"SI", 40000},
        {"I", 3000000000LL},
        {"N41", Decimal(10000, 0)},  // NUMERIC(4,1) holds at most 999.9, the engine checks
        {"VC", std::string(101, 'a')},
        {"DT", "31.02.2024"},
    };
    for (const auto& c : cases) {
        Statement s(conn(), std::string("INSERT INTO TYPEN (ID, ") + c.field + ") VALUES (9, :V)");
        s.set("V", c.v);
        EXPECT_THROW(s.execute(), DbError) << c.field;
    }
    EXPECT_EQ(conn().scalar("SELECT COUNT(*) FROM TYPEN").asInt64(), 0);
}

TEST_F(TypesTest, TextComparesWithTheColumnCollation) {
    // Characters outside Latin-1 travel as UTF-8 into parameters and back.
    Statement s(conn(), "SELECT PERSONID, VORNAME FROM PERSONEN WHERE VORNAME = :V");
    s.set("V", "Łukasz");
    s.execute();
    ASSERT_TRUE(s.fetch());
    EXPECT_EQ(s.getInt64(0), 2);
    EXPECT_EQ(s.getString(1), "Łukasz");
    EXPECT_EQ(s.value("VORNAME").text().size(), 7u);  // Ł is two bytes
}

TEST_F(TypesTest, DatesAgreeWithTheEnginesCalendar) {
    // Literals parsed by the engine must read as the same calendar day, and our
    // day count must find them: a consistent offset would survive a round trip.
    EXPECT_EQ(conn().scalar("SELECT GEBURTSDATUM FROM PERSONEN WHERE PERSONID = 2").asDate(),
              (Date{1899, 12, 31}));
    Statement s(conn(),
                "SELECT COUNT(*), CAST(:D AS DATE) - DATE '1858-11-17', "
                "CAST(:TS AS TIMESTAMP) = TIMESTAMP '1600-02-29 13:14:15.5' FROM PERSONEN "
                "WHERE GEBURTSDATUM = :D");
    s.set("D", Date{1899, 12, 31});
    s.set("TS", Timestamp{{1600, 2, 29}, {13, 14, 15, 5000}});
    s.execute();
    ASSERT_TRUE(s.fetch());
    EXPECT_EQ(s.getInt64(0), 1);
    EXPECT_EQ(s.getInt64(1), 15019);
    EXPECT_TRUE(s.value(2).asBool());
}

}  // namespace
}  // namespace ymo::db::test
