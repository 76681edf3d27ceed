// The duplicate search at the club level and above, the memberships it shows and the
// markers of differing fields.

#include <gtest/gtest.h>

#include <algorithm>

#include "client/newmember/Doubletten.h"
#include "tests/client/newmember/NeuHarness.h"

namespace ymo::client::neumitglied::test {
namespace {

// The person typed into the search form. The tests store their persons as Maier, Sepp to be found
// by it, and the marker test repeats the same values field by field.
TDoublettenRec eingabe() {
    TDoublettenRec r;
    r.Vorname = "Sepp";
    r.Namen = "Maier";
    r.Geburtsdatum = db::Date{1970, 2, 1};
    r.Geschlecht = true;
    r.Strasse = "Weg 1";
    r.PLZ = "80331";
    r.Ort = "München";
    return r;
}

// Sorts the hits, so the tests do not depend on the order the search returns; expected lists must
// therefore be in ascending id order. Repeated ids are kept, so a person listed twice would fail
// the comparison.
std::vector<std::int64_t> ids(const std::vector<TDoublette>& d) {
    std::vector<std::int64_t> r;
    for (const auto& x : d)
        r.push_back(x.PersonID);
    std::sort(r.begin(), r.end());
    return r;
}

TEST(DoublettenTest, ClubSeesItsOwnMembersOnlyOtherLevelsAll) {
    // The same data is searched at three levels, each time in a fresh installation.
    for (TLizenzTyp ebene : {ltVerein, ltGau, ltDORV}) {
        SCOPED_TRACE(ebene);
        Installation inst(ebene);
        ergaenze(inst);
        // Two memberships in club 2 (one ended): listed once.
        const auto imVerein = inst.person("Maier", "Sepp", 3);
        inst.mitgliedschaft(imVerein, 2, "1990-01-01", "1995-01-01");
        inst.mitgliedschaft(imVerein, 2, "2000-01-01");
        // Has a membership in club 3 only: a hit above the club level, but not for club 2.
        const auto anderswo = inst.person("Maier", "Sepp", 3);
        inst.mitgliedschaft(anderswo, 3, "1990-01-01");
        inst.person("Huber", "Anna", 2);
        auto dm = inst.start();
        TDoublettenSuche s(dm->FDConnection1(), ebene);
        // The club is set at every level, yet it narrows the hits only at ltVerein.
        s.setVereinID(2);
        const auto treffer = s.suche(eingabe());
        if (ebene == ltVerein)
            EXPECT_EQ(ids(treffer), std::vector<std::int64_t>{imVerein});
        else
            EXPECT_EQ(ids(treffer), (std::vector<std::int64_t>{imVerein, anderswo}));
        // The number shown is that of the person's first club 3, not of club 2, for which the
        // search runs.
        for (const auto& t : treffer)
            EXPECT_EQ(t.VereinNr, 310007);
        const auto m = s.MitgliedschaftenImVerein(imVerein);
        ASSERT_EQ(m.size(), 2u);
        // The memberships come newest entry first: the open one of 2000, then the one that ended
        // in 1995.
        EXPECT_EQ(m[0].Eintritt, (db::Date{2000, 1, 1}));
        EXPECT_FALSE(m[0].Austritt);
        EXPECT_TRUE(m[1].Austritt);
        EXPECT_FALSE(s.NurBeendeteMitgliedschaften(imVerein));
    }
}

TEST(DoublettenTest, AllMembershipsEndedOffersReactivation) {
    Installation inst;
    ergaenze(inst);
    // An ended membership is enough to be found at club level; the namesake below has none in the
    // club and is not listed.
    const auto p = inst.person("Maier", "Sepp", 0);
    inst.mitgliedschaft(p, 1, "1990-01-01", "1995-01-01");
    const auto ohne = inst.person("Maier", "Sepp", 0);
    auto dm = inst.start();
    TDoublettenSuche s(dm->FDConnection1(), ltVerein);
    s.setVereinID(1);
    EXPECT_EQ(ids(s.suche(eingabe())), std::vector<std::int64_t>{p});
    EXPECT_TRUE(s.NurBeendeteMitgliedschaften(p));
    // A person without a single membership does not count as one whose memberships have all ended.
    EXPECT_FALSE(s.NurBeendeteMitgliedschaften(ohne));
    // The open membership is in club 2 while the search is set to club 1, so the answer takes
    // other clubs into account.
    inst.mitgliedschaft(p, 2, "2000-01-01");
    EXPECT_FALSE(s.NurBeendeteMitgliedschaften(p));
}

TEST(DoublettenTest, HeldSearchSeesLaterRowsOverCommitsAndReconnects) {
    // The search stays prepared between searches; what happens to the connection in
    // between (its own transactions committed or undone, a reconnect, another
    // connection's commits) must never give stale or missing hits.
    Installation inst;
    ergaenze(inst);
    const auto erster = inst.person("Maier", "Sepp", 0);
    inst.mitgliedschaft(erster, 1, "1990-01-01");
    auto dm = inst.start();
    auto& conn = dm->FDConnection1();
    TDoublettenSuche s(conn, ltVerein);
    s.setVereinID(1);
    EXPECT_EQ(ids(s.suche(eingabe())), std::vector<std::int64_t>{erster});

    const auto zweiter = inst.person("Maier", "Sepp", 0);
    inst.mitgliedschaft(zweiter, 1, "2000-01-01");
    const std::vector<std::int64_t> beide{erster, zweiter};
    EXPECT_EQ(ids(s.suche(eingabe())), beide);

    // One search runs inside a transaction that is committed, one inside a transaction that is
    // rolled back, and another after that; each must still return both persons.
    conn.startTransaction();
    EXPECT_EQ(ids(s.suche(eingabe())), beide);
    conn.commit();
    conn.startTransaction();
    EXPECT_EQ(ids(s.suche(eingabe())), beide);
    conn.rollback();
    EXPECT_EQ(ids(s.suche(eingabe())), beide);

    // Closing the connection ends whatever was prepared on it, so the same search object must work
    // again after the reopen, with its club still set.
    conn.close();
    conn.open();
    EXPECT_EQ(ids(s.suche(eingabe())), beide);
    // A changed club must reach the search already held: neither person has a membership in club
    // 2, so the result is empty.
    s.setVereinID(2);
    EXPECT_TRUE(s.suche(eingabe()).empty());
}

TEST(DoublettenTest, MarkersShowEachDifferingField) {
    TDoublette t;
    t.Vorname = "Sepp";
    t.Namen = "Maier";
    t.Geburtsdatum = db::Date{1970, 2, 1};
    t.Geschlecht = true;
    t.Strasse = "Weg 1";
    t.PLZ = "80331";
    t.Ort = "München";
    // Identical records set no marker; this is the baseline for the changes below.
    auto a = Vergleiche(eingabe(), t);
    EXPECT_FALSE(a.Vorname || a.Namen || a.Geburtsdatum || a.Geschlecht || a.Strasse || a.PLZOrt);
    t.Ort = "Muenchen";  // same postal code, other place
    t.Geschlecht = false;
    t.Namen = "Meier";
    a = Vergleiche(eingabe(), t);
    EXPECT_TRUE(a.PLZOrt);
    EXPECT_TRUE(a.Geschlecht);
    EXPECT_TRUE(a.Namen);
    EXPECT_FALSE(a.Vorname || a.Geburtsdatum || a.Strasse);
}

}  // namespace
}  // namespace ymo::client::neumitglied::test
