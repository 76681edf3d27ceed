// The member search against a real database: folded umlauts, phonetic codes, pass
// numbers through the pass half, the scope of each organisation level and the status
// filters; and the pure column and unit-text rules beside it.

#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "client/members/MitgliederSuche.h"
#include "platform/db/Dataset.h"
#include "tests/client/members/MembersHarness.h"

namespace ymo::client::members::test {
namespace {

using Treffer = std::set<std::pair<std::string, std::int64_t>>;  // surname, club number

class MitgliederSucheTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        in = new Installation(ltDORV);
        const int j = diesesJahr();
        const auto jahr = [](int y, const char* md) { return std::to_string(y) + md; };
        auto mueller = in->person("Müller", "Hans", 1);
        in->mitgliedschaft(mueller, 1, "2000-01-01");
        in->pass(mueller, 1, "110001-0001", "Müller", "Hans");
        auto meier = in->person("Meier", "Anna", 1, "1980-03-04", 0);
        in->mitgliedschaft(meier, 1, "2001-01-01");
        auto meyer = in->person("Meyer", "Berta", 2, "1981-05-06", 0);
        in->mitgliedschaft(meyer, 2, "2002-01-01");
        auto mayer = in->person("Mayer", "Carl", 3);
        in->mitgliedschaft(mayer, 3, "2003-01-01");
        // Known on the pass under another surname.
        auto schmidt = in->person("Schmidt", "Erik", 2);
        in->mitgliedschaft(schmidt, 2, "1999-01-01");
        in->pass(schmidt, 2, "205003-0042", "Schmid", "Erich");
        // Left this year, left last year.
        auto weiss = in->person("Weiß", "Fritz", 3);
        in->mitgliedschaft(weiss, 3, "1990-01-01", jahr(j, "-01-15"));
        auto alt = in->person("Altmann", "Gerd", 3);
        in->mitgliedschaft(alt, 3, "1990-01-01", jahr(j - 1, "-12-31"));
        conn = new db::Connection(in->db.params());
    }
    static void TearDownTestSuite() {
        delete conn;
        delete in;
    }

    static Treffer suche(const TMitgliederFilter& f, TLizenzTyp level = ltDORV) {
        const TMitgliederAbfrage a = BaueMitgliederAbfrage(f, level, diesesJahr());
        db::Dataset ds(*conn);
        ds.setSql(MitgliederSql(a));
        for (const auto& [n, v] : a.params)
            ds.setParam(n, v);
        ds.open();
        Treffer t;
        for (const auto& row : ds.rows())
            t.emplace(row[static_cast<size_t>(ds.fieldIndex("NAMEN"))].asString(),
                      row[static_cast<size_t>(ds.fieldIndex("VEREINNR"))].asInt64());
        return t;
    }
    static TMitgliederFilter namen(const std::string& n, TSuchOption o) {
        TMitgliederFilter f;
        f.Namen = n;
        f.Option = o;
        return f;
    }

    static Installation* in;
    static db::Connection* conn;
};
Installation* MitgliederSucheTest::in = nullptr;
db::Connection* MitgliederSucheTest::conn = nullptr;

TEST_F(MitgliederSucheTest, NamesByEachOption) {
    struct Fall {
        const char* name;
        TMitgliederFilter filter;
        Treffer erwartet;
    };
    const Fall faelle[] = {
        {"umlaut typed, prefix", namen("Mül", TSuchOption::BeginntMit), {{"Müller", 110001}}},
        {"folded typed, exact, other case",
         namen("mueller", TSuchOption::Exakt),
         {{"Müller", 110001}}},
        {"ß folded", namen("Weiß", TSuchOption::Exakt), {{"Weiß", 310007}}},
        {"phonetic Meier finds Meyer and Mayer",
         namen("Meier", TSuchOption::Phonetisch),
         {{"Meier", 110001}, {"Meyer", 205003}, {"Mayer", 310007}}},
        {"contains", namen("eye", TSuchOption::Enthaelt), {{"Meyer", 205003}}},
        {"pass surname finds the person",
         namen("Schmid", TSuchOption::Exakt),
         {{"Schmidt", 205003}}},
    };
    for (const auto& f : faelle)
        EXPECT_EQ(suche(f.filter), f.erwartet) << f.name;
}

TEST_F(MitgliederSucheTest, PassNumberFindsOnlyThroughTheActivePassAndKeepsOtherFilters) {
    TMitgliederFilter f;
    f.Passnummer = "205003";
    EXPECT_EQ(suche(f), (Treffer{{"Schmidt", 205003}}));
    f.Passnummer = "0042";  // only the start of the number counts
    EXPECT_TRUE(suche(f).empty());
    f.Passnummer = "110001";
    f.Namen = "Meier";  // the surname filter applies to the pass half as well
    EXPECT_TRUE(suche(f).empty());
    f.Namen.clear();
    f.GauID = 2;  // and so does the scope
    EXPECT_TRUE(suche(f).empty());
}

TEST_F(MitgliederSucheTest, ScopeOfClubDistrictAndRegion) {
    TMitgliederFilter f = namen("M", TSuchOption::BeginntMit);
    f.VereinID = 1;
    EXPECT_EQ(suche(f), (Treffer{{"Müller", 110001}, {"Meier", 110001}}));
    f.VereinID = -1;
    f.GauID = 2;
    EXPECT_EQ(suche(f), (Treffer{{"Meyer", 205003}}));
    f.GauID = -1;
    f.BezirkID = 2;
    EXPECT_EQ(suche(f), (Treffer{{"Mayer", 310007}}));
    f.BezirkID = 1;
    EXPECT_EQ(suche(f), (Treffer{{"Müller", 110001}, {"Meier", 110001}, {"Meyer", 205003}}));
}

TEST_F(MitgliederSucheTest, StatusFiltersByExitYear) {
    TMitgliederFilter f;
    f.VereinID = 3;
    f.Status = TStatusFilter::NurAktive;
    EXPECT_EQ(suche(f), (Treffer{{"Mayer", 310007}, {"Weiß", 310007}}));
    f.Status = TStatusFilter::NurAusgetretene;
    EXPECT_EQ(suche(f), (Treffer{{"Altmann", 310007}}));
    f.Status = TStatusFilter::Alle;
    EXPECT_EQ(suche(f).size(), 3u);
}

TEST_F(MitgliederSucheTest, BirthDateAndMemberTypeAtClubLevelOnly) {
    TMitgliederFilter f;
    f.Geburtsdatum = db::Date{1980, 3, 4};
    EXPECT_EQ(suche(f), (Treffer{{"Meier", 110001}}));
    f.Geburtsdatum.reset();
    f.VereinID = 1;
    f.MitgliedsTypID = 1;
    EXPECT_TRUE(suche(f, ltVerein).empty());
    EXPECT_EQ(suche(f, ltGau).size(), 2u);  // the type filter exists at club level only
}

TEST(MitgliederSucheRegeln, NoUnitAndNoTextDoesNotSearch) {
    TMitgliederFilter f;
    EXPECT_FALSE(SucheErlaubt(f));
    f.VereinID = 0;  // the placeholder "all clubs" is no choice either
    EXPECT_FALSE(SucheErlaubt(f));
    for (auto setze : std::vector<std::function<void(TMitgliederFilter&)>>{
             [](auto& x) { x.Namen = "A"; }, [](auto& x) { x.Vorname = "A"; },
             [](auto& x) { x.Passnummer = "1"; }, [](auto& x) { x.Geburtsdatum = db::Date{}; },
             [](auto& x) { x.GauID = 1; }}) {
        TMitgliederFilter g;
        setze(g);
        EXPECT_TRUE(SucheErlaubt(g));
    }
}

TEST(MitgliederSucheRegeln, TypedTextNeverReachesTheSqlText) {
    TMitgliederFilter f;
    f.Namen = "O'Brien'; DROP TABLE PERSONEN; --";
    f.Vorname = "x";
    const auto a = BaueMitgliederAbfrage(f, ltDORV, 2024);
    EXPECT_EQ(MitgliederSql(a).find("Brien"), std::string::npos);
    // Same clauses, other value: another search.
    TMitgliederFilter g = f;
    g.Namen = "Huber";
    EXPECT_NE(BaueMitgliederAbfrage(g, ltDORV, 2024), a);
}

TEST(MitgliederSucheRegeln, NumberOfATypedUnit) {
    EXPECT_EQ(ZahlAusEingabe("110001"), 110001);
    EXPECT_EQ(ZahlAusEingabe("110001  SG Isartal"), 110001);
    EXPECT_EQ(ZahlAusEingabe("11x SG"), -1);
    EXPECT_EQ(ZahlAusEingabe("SG Isartal"), std::nullopt);
}

TEST(MitgliederSucheRegeln, CalculatedColumns) {
    TMitgliedZeile z;
    z.VEREINID = 2;
    z.ERSTVEREINID = 1;
    z.ERSTVEREINNR = 110001;
    z.NAMEN = "Schmidt";
    z.VORNAME = "Erik";
    z.PASSNAMEN = "Schmidt";
    z.PASSVORNAME = "Erich";
    EXPECT_EQ(Erstmitgliedschaft(z), db::Value(110001));
    // Same pass surname, other first name: neither pass column.
    EXPECT_EQ(Passname(z), "");
    EXPECT_EQ(Passvorname2(z), "");
    z.PASSNAMEN = "Schmid";
    EXPECT_EQ(Passname(z), "Schmid");
    EXPECT_EQ(Passvorname2(z), "Erich");
    z.ERSTVEREINID = 2;
    EXPECT_TRUE(Erstmitgliedschaft(z).isNull());
    EXPECT_EQ(Passnummer2(z, "205003-0099"), "205003-0099");
    z.PASSNUMMER = "205003-0042";
    EXPECT_EQ(Passnummer2(z, "205003-0099"), "205003-0042");

    z.EINTRITTVEREIN = db::Date{2024, 2, 1};
    EXPECT_TRUE(MitglAbgerechnet(z, amNurVorschau, 2024));  // never billed
    EXPECT_FALSE(MitglAbgerechnet(z, amOhne, 2024));
    z.ABGERECHNETAM = db::Date{2024, 1, 10};
    EXPECT_FALSE(MitglAbgerechnet(z, amNurVorschau, 2024));
    z.ABGERECHNETAM = db::Date{2023, 1, 10};
    z.EINTRITTVEREIN = db::Date{2025, 1, 1};
    EXPECT_FALSE(MitglAbgerechnet(z, amNurVorschau, 2024));  // enters next year
    EXPECT_EQ(KontaktTypText(6), "Mobil (geschäftlich)");
    EXPECT_EQ(KontaktTypText(9), "");
}

}  // namespace
}  // namespace ymo::client::members::test
