// The Access reader on the synthetic databases of the older program (tests/data/dorvwin).

#include <gtest/gtest.h>

#include <string>

#include "platform/access/MdbDatabase.h"

using namespace ymo;
using namespace ymo::access;

namespace {

// The path starts at YMO_SOURCE_DIR, so the tests read the databases in the source tree and need
// no copy beside the test binary.
std::string fixture(const std::string& rel) {
    return std::string(YMO_SOURCE_DIR) + "/tests/data/dorvwin/" + rel;
}

// Finds a row by club and member number with a linear scan; the first match wins. The result
// refers into rows, so the caller must keep that container alive: passing the return value of
// readTable directly would leave a dangling reference. An absent key throws and ends the test
// instead of yielding an empty row.
const AccessRow& member(const AccessRows& rows, int verein, int mitglied) {
    for (const auto& r : rows)
        if (r.intOr("Verein") == verein && r.intOr("Mitglied") == mitglied)
            return r;
    throw std::runtime_error("row missing");
}

TEST(AccessReader, ReadsTextsDatesAndNullsOfTheMainFixture) {
    MdbDatabase db(fixture("Daten/dorvvd.mdb"));
    auto rows = db.readTable("tblMitglieder");
    // ASSERT rather than EXPECT, because front() on an empty result would be undefined.
    ASSERT_EQ(rows.size(), 46u);
    // Stored order is insertion order: the second-club row 17/37 comes first.
    EXPECT_EQ(rows.front().intOr("Mitglied"), 37);

    const auto& m2 = member(rows, 17, 2);
    EXPECT_EQ(m2["MName"].text(), "Größer");
    EXPECT_EQ(m2["mname"].text(), "Größer");  // names ignore case
    EXPECT_EQ(m2["VEREINSNR"].asInt64(), 412017);
    EXPECT_EQ(m2["Passnummer"].asInt64(), 41201002);
    // Entry with a time of day; the IBAN keeps its trailing blanks.
    EXPECT_EQ(m2["Eintritt"].asTimestamp().toGerman(), "15.01.1978 10:30:00");
    EXPECT_EQ(m2["IBAN"].text(), "DE30200000000098765432  ");
    EXPECT_EQ(m2["Historie"].text(), "07.07.2007: Feld Name -alt: Grösser   neu: Größer");

    // The dotless ı does not exist in Windows-1252, so this name only survives if the text is
    // taken from Unicode all the way to UTF-8.
    EXPECT_EQ(member(rows, 17, 16)["MName"].text(), "Yılmaz");
    EXPECT_EQ(member(rows, 17, 7)["Geburtsdatum"].asTimestamp().toGerman(), "12.07.1063 00:00:00");
    // Day number 0 is a real date and must not be mistaken for a missing one; member 8 below has
    // the true null.
    EXPECT_EQ(member(rows, 17, 6)["Geburtsdatum"].asTimestamp().toGerman(), "30.12.1899 00:00:00");
    EXPECT_TRUE(member(rows, 17, 8)["Geburtsdatum"].isNull());
    EXPECT_TRUE(member(rows, 17, 33)["Geschlecht"].isNull());
    EXPECT_TRUE(member(rows, 17, 41)["Passnummer"].isNull());
    EXPECT_EQ(member(rows, 17, 1)["MAND_DAT"].asTimestamp().toGerman(), "20.11.2013 10:15:00");
    // A zero-length text stays empty, not null.
    EXPECT_TRUE(member(rows, 17, 1)["SELE_7"].isString());
    EXPECT_EQ(member(rows, 17, 1)["SELE_7"].text(), "");
    EXPECT_EQ(member(rows, 17, 41)["Tel_Dienst"].text(), "");
    EXPECT_EQ(member(rows, 17, 1)["SELE_4"].text(), " ");
    // CR LF between history entries is kept.
    auto h1 = member(rows, 17, 1)["Historie"].text();
    EXPECT_NE(h1.find("Am Kirchberg 12\r\n05.02.2008"), std::string::npos);
    // The counterpart: a history without CR must not gain one through newline conversion.
    EXPECT_EQ(member(rows, 17, 27)["Historie"].text().find('\r'), std::string::npos);
    // The Boolean column.
    EXPECT_TRUE(member(rows, 17, 9)["Verstorben"].asBool());
    EXPECT_FALSE(member(rows, 17, 1)["Verstorben"].asBool());
}

TEST(AccessReader, ReadsMemosOverSeveralPagesAndLineBreaks) {
    MdbDatabase db(fixture("Daten/dorvvd.mdb"));
    // The table name is in capitals here and in mixed case in the join test; both must find the
    // same table.
    auto rows = db.readTable("TBLZUSATZTEXTE");
    ASSERT_EQ(rows.size(), 10u);
    const auto& z18 = member(rows, 17, 18);
    auto memo = z18["Bemerkung"].text();
    // Characters, not bytes: the memo holds umlauts.
    std::size_t chars = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped. An ü is C3 BC: C3 counts,
    // BC does not, which makes one character.
    for (unsigned char c : memo)
        if ((c & 0xC0) != 0x80)
            ++chars;
    EXPECT_EQ(chars, 8052u);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(memo.rfind("1960: Teilnahme an der Ve", 0), 0u);
    EXPECT_EQ(member(rows, 17, 1)["Bemerkung"].text(),
              "Trägt die Vereinsfahne.\r\nFahnenträger seit 1990.");
    EXPECT_EQ(member(rows, 17, 1)["ZF4"].text(), "");
    EXPECT_TRUE(member(rows, 17, 1)["ZF5"].isNull());
    EXPECT_EQ(member(rows, 17, 36)["ZF1"].text(), "0 ");
}

TEST(AccessReader, MissingTableAndFileAreErrors) {
    // The district's data set has no additional-field table: the probe fails on it.
    MdbDatabase tragvd(fixture("tragvd.mdb"));
    // Reading the members first shows that the file itself opens, so the error on the next line
    // comes from the absent table.
    EXPECT_EQ(tragvd.readTable("tblMitglieder").size(), 46u);
    EXPECT_THROW(tragvd.readTable("tblZusatztexte"), AccessError);
    try {
        // The constructor itself must throw; an error delayed until the first readTable would
        // reach FAIL.
        MdbDatabase missing(fixture("nicht-da.mdb"));
        FAIL();
    } catch (const AccessError& e) {
        EXPECT_STREQ(e.what(), "Datenbank konnte nicht gefunden werden.");
    }
    // A file that is no Access database.
    EXPECT_THROW(MdbDatabase(fixture("README.md")), AccessError);
    // An empty but valid database.
    MdbDatabase dorvv(fixture("Daten/dorvv.mdb"));
    EXPECT_THROW(dorvv.readTable("tblMitglieder"), AccessError);
}

TEST(AccessReader, JoinOnMemberKeyDropsOrphansAndNamesSharedColumns) {
    MdbDatabase db(fixture("Daten/dorvvd.mdb"));
    auto members = db.readTable("tblMitglieder");
    auto extra = db.readTable("tblZusatztexte");
    // With false, a left row without a partner is dropped: 10 extra rows less one orphan give 9.
    auto inner = joinOnMemberKey(extra, members, false);
    EXPECT_EQ(inner.size(), 9u);  // the orphan 17/999 has no member
    // With true, every left row stays, so all 46 members remain although only 9 extra rows match.
    auto outer = joinOnMemberKey(members, extra, true);
    ASSERT_EQ(outer.size(), 46u);
    const auto& m1 = member(outer, 17, 1);
    EXPECT_EQ(m1["Bemerkung"].text(), "1. Schützenmeister");
    // Both tables have a Bemerkung column. The left table keeps the plain name and the right one
    // gets the suffix _1, so swapping the arguments would swap the two texts.
    EXPECT_EQ(m1["Bemerkung_1"].text(), "Trägt die Vereinsfahne.\r\nFahnenträger seit 1990.");
    EXPECT_TRUE(member(outer, 17, 45).valueOr("ZF0").isNull());
}

TEST(AccessReader, DayNumbersOnBothSidesOfDayZero) {
    // The whole part counts days from 30.12.1899 and the fraction is a time of day that runs
    // forward even for negative numbers. So -1.25 is day -1, 29.12.1899, plus a quarter day,
    // 06:00, and not 28.12.1899 18:00 as plain arithmetic would give.
    struct Case {
        double days;
        const char* expected;
    } cases[] = {
        {0.0, "30.12.1899 00:00:00"},
        {1.5, "31.12.1899 12:00:00"},
        {-1.25, "29.12.1899 06:00:00"},
        {-305514.0, "12.07.1063 00:00:00"},
        {41598.427083333336, "20.11.2013 10:15:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(accessDaysToTimestamp(c.days).toGerman(), c.expected) << c.days;
}

}  // namespace
