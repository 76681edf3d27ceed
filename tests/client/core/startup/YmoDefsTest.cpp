#include "client/core/YmoDefs.h"

#include <gtest/gtest.h>

using namespace ymo::client;

TEST(LevelRule, LaterTestsOverrideEarlierOnes) {
    struct Case {
        int verein, gau, bezirk;
        TLizenzTyp level;
        const char* name;
    } cases[] = {
        {15, 7, 2, ltVerein, "Verein"},
        {0, 7, 2, ltGau, "Gau"},
        {-1, 7, 2, ltGau, "Gau"},
        {15, 0, 2, ltBezirk, "Bezirk"},  // a club id does not save a missing district
        {0, 0, 5, ltBezirk, "Bezirk"},
        {15, 7, 0, ltDORV, "DORV"},  // no region: federation, whatever else is set
        {0, 0, 0, ltDORV, "DORV"},
    };
    for (const auto& c : cases) {
        TLizenzRec rec{12, c.verein, c.gau, c.bezirk, ""};
        EXPECT_EQ(LevelOf(rec), c.level) << c.verein << "/" << c.gau << "/" << c.bezirk;
        EXPECT_EQ(LizenzTypName(LevelOf(rec)), c.name);
    }
}

TEST(LizenzText, ParsesTheFourNumbersOrNothing) {
    auto rec = ParseLizenz(" 12 ; 0;7;2");
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->LizenzID, 12);
    EXPECT_EQ(rec->VereinID, 0);
    EXPECT_EQ(rec->GauID, 7);
    EXPECT_EQ(rec->BezirkID, 2);
    EXPECT_EQ(rec->Lizenz, " 12 ; 0;7;2");
    EXPECT_EQ(ParseLizenz(FormatLizenz(*rec))->GauID, 7);
    for (const char* bad : {"?", "", "1;2;3", "1;2;3;4;5", "1;x;3;4", "1;;3;4", "99999999999;1;1;1"})
        EXPECT_FALSE(ParseLizenz(bad)) << bad;
}

TEST(Enumerations, StoredOrdinalsAndTexts) {
    EXPECT_EQ(atErsatzUnlesBesch, 6);
    EXPECT_EQ(nnatSonstiges, 4);
    EXPECT_EQ(btRechnungSport, 6);
    EXPECT_EQ(amNurSepaExport, 4);
    EXPECT_EQ(mtAlles, 2);
    EXPECT_EQ(GetAntragsTypText(3), "Änderung ZVE");
    EXPECT_EQ(GetAntragsTypText(6), "Ersatz unleserlich/beschädigt");
    EXPECT_EQ(GetAntragsTypText(9), "Unbekannter Antragstyp");
    EXPECT_EQ(GetAntragsTypText(-1), "Unbekannter Antragstyp");
    EXPECT_EQ(AbrechnungsMethodeFromInt(3), amKomplettMitSepa);
    EXPECT_EQ(AbrechnungsMethodeFromInt(7), amNurVorschau);
}
