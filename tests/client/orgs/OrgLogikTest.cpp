// The organisation rules against a real database: the shared list filter and its
// presets, the scope of each level, officials' terms at all levels, the entered person,
// ranges and stands, bank rows, performance clubs and office types.

#include <gtest/gtest.h>

#include <set>

#include "client/core/TdmSEPA.h"
#include "client/orgs/Funktionaere.h"
#include "client/orgs/OrgDaten.h"
#include "client/orgs/OrgListe.h"
#include "client/orgs/OrgScope.h"
#include "tests/client/orgs/OrgsHarness.h"

namespace ymo::client::orgs::test {
namespace {

using db::Date;

// Collects one key column of the loaded rows as a set. Row order and duplicate rows therefore
// disappear, so a comparison proves which records a list holds, not how it sorts them.
std::set<std::int64_t> ids(db::Dataset& ds, const char* feld) {
    std::set<std::int64_t> r;
    int i = ds.fieldIndex(feld);
    for (const auto& row : ds.rows())
        r.insert(row[i].asInt64());
    return r;
}

// Runs the callable and returns the text of the exception it throws, or an empty string when it
// returns normally. Comparing the result with a message constant checks two things at once: that
// the call was refused, and by which rule. Only exceptions derived from std::exception are caught;
// others reach the test framework and fail the test.
template <class F>
std::string fehler(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// ---- list filter --------------------------------------------------------------------------

TEST(OrgFilter, NumberOrNameCondition) {
    // The flag says whether the text must be taken as a club number, and the last field is the
    // value the condition must carry. " 038 " becomes 38, with blanks and leading zero gone, while
    // 0, -5 and 3a are not positive whole numbers and fall back to the name search unchanged.
    struct Fall {
        const char* text;
        bool nummer;
        const char* wert;
    } faelle[] = {{"38", true, "38"},     {" 038 ", true, "38"}, {"0", false, "0"},
                  {"-5", false, "-5"},    {"3a", false, "3a"},   {"Schütz'", false, "Schütz'"},
                  {"50%_", false, "50%_"}};
    for (const Fall& f : faelle) {
        OrgBedingung b = BedingungFuer({OrgArt::Verein, f.text}, "P");
        EXPECT_EQ(b.sql.find("VEREINNR") != std::string::npos, f.nummer) << f.text;
        EXPECT_EQ(b.wert.asString(), f.wert) << f.text;
        // Typed text never becomes part of the statement.
        EXPECT_EQ(b.sql.find(f.text), std::string::npos) << f.text;
    }
    // An empty input field must add no condition at all, or it would narrow the list by a value
    // nobody typed.
    EXPECT_TRUE(BedingungFuer({OrgArt::Gau, ""}, "P").sql.empty());
}

// Follows a club installation from its preset to the list. The licence names district key 21, and
// the preset must turn that into the district's number 38, because the filter compares numbers and
// names, not keys.
TEST(OrgListeTest, ClubInstallationPresetAndSearch) {
    OrgInstallation in(ltVerein);
    auto dm = in.start();
    auto preset = OrgListe::Vorbelegung(*dm, OrgArt::Verein);
    ASSERT_EQ(preset.size(), 1u);
    EXPECT_EQ(preset[0].art, OrgArt::Gau);
    EXPECT_EQ(preset[0].text, "38");
    OrgListe liste(*dm, OrgArt::Verein);
    EXPECT_TRUE(liste.filtern(preset));
    // 38 finds the districts 38, 138 and 380, never 39.
    EXPECT_EQ(ids(liste.qrListe(), "VEREINID"), (std::set<std::int64_t>{31, 32, 33, 35}));
    // The same filter again reads nothing.
    EXPECT_FALSE(liste.filtern(preset));
    // The counter stays at 1: the first call read from the database, and the repeated filter
    // returned false before reaching it.
    EXPECT_EQ(liste.lesungen(), 1);

    // The apostrophe is part of the seeded name "Schütz' Isartal". It finds the club because the
    // text travels as a bound value and cannot end a string literal in the statement.
    EXPECT_TRUE(liste.filtern({{OrgArt::Verein, "Schütz'"}}));
    EXPECT_EQ(ids(liste.qrListe(), "VEREINID"), (std::set<std::int64_t>{31}));
    // The name search ignores case and matches anywhere in the name: "isar" hits both "Schütz'
    // Isartal" and "Tell Isar".
    EXPECT_TRUE(liste.filtern({{OrgArt::Verein, "isar"}}));
    EXPECT_EQ(ids(liste.qrListe(), "VEREINID"), (std::set<std::int64_t>{31, 35}));
    // Two conditions must both hold. The region name leaves clubs 33 and 34 of region 12, and of
    // their numbers 380003 and 390004 only the second fits the number typed.
    EXPECT_TRUE(liste.filtern({{OrgArt::Bezirk, "schwaben"}, {OrgArt::Verein, "0004"}}));
    EXPECT_EQ(ids(liste.qrListe(), "VEREINID"), (std::set<std::int64_t>{34}));
    // The percent sign has to be searched as a plain character. If it acted as a wildcard the list
    // would show all five clubs instead of none.
    EXPECT_TRUE(liste.filtern({{OrgArt::Verein, "%"}}));
    EXPECT_TRUE(liste.qrListe().isEmpty());
}

// A district installation gets its region as preset, for the club list and for the district list
// alike. The inner blocks end one installation before the next is built, and within each the
// module is destroyed before the installation it refers to.
TEST(OrgListeTest, PresetBelowTheFederationIsTheRegionNumber) {
    {
        OrgInstallation in(ltGau);
        auto dm = in.start();
        for (OrgArt art : {OrgArt::Verein, OrgArt::Gau}) {
            auto preset = OrgListe::Vorbelegung(*dm, art);
            ASSERT_EQ(preset.size(), 1u);
            EXPECT_EQ(preset[0].art, OrgArt::Bezirk);
            EXPECT_EQ(preset[0].text, "3");  // region 11's number, not its key
        }
        OrgListe liste(*dm, OrgArt::Verein);
        liste.filtern(OrgListe::Vorbelegung(*dm, OrgArt::Verein));
        // Region 11 contains districts 21 and 22, so club 32 of the neighbouring district is
        // listed along with 31 and 35. The preset only narrows the view; it is not the limit for
        // writing.
        EXPECT_EQ(ids(liste.qrListe(), "VEREINID"), (std::set<std::int64_t>{31, 32, 35}));
        OrgListe gaue(*dm, OrgArt::Gau);
        gaue.filtern(OrgListe::Vorbelegung(*dm, OrgArt::Gau));
        EXPECT_EQ(ids(gaue.qrListe(), "GAUID"), (std::set<std::int64_t>{21, 22}));
    }
    {
        OrgInstallation in(ltDORV);
        auto dm = in.start();
        // The federation has no organisation above it to narrow by, so the preset is empty, and an
        // empty filter list reads both seeded regions.
        EXPECT_TRUE(OrgListe::Vorbelegung(*dm, OrgArt::Verein).empty());
        OrgListe liste(*dm, OrgArt::Bezirk);
        liste.filtern({});
        EXPECT_EQ(liste.qrListe().recordCount(), 2u);
    }
}

// ---- scope ----------------------------------------------------------------------------------

TEST(OrgScopeTest, TableOverLevelsAndKinds) {
    // Own: club 31 in district 21 in region 11.
    const TLizenzRec eigene{7, 31, 21, 11, ""};
    // A path holds the keys of club, district and region in that order. A zero stands for a level
    // below the target itself, so a district has no club key and a region has neither club nor
    // district key.
    const OrgPfad eigenerVerein{31, 21, 11}, vereinImGau{35, 21, 11}, vereinImBezirk{32, 22, 11},
        fremderVerein{33, 23, 12}, eigenerGau{0, 21, 11}, gauImBezirk{0, 22, 11},
        fremderGau{0, 23, 12}, eigenerBezirk{0, 0, 11}, fremderBezirk{0, 0, 12};
    // The four flags are the expected answers for an installation at each level. A target is in
    // scope when its path carries the installation's own key at the installation's level. For {35,
    // 21, 11} the club key differs from 31, so a club is refused, but district 21 matches. A club
    // therefore cannot change even its own district.
    struct Fall {
        OrgArt art;
        OrgPfad ziel;
        bool verein, gau, bezirk, dorv;
    } faelle[] = {
        {OrgArt::Verein, eigenerVerein, true, true, true, true},
        {OrgArt::Verein, vereinImGau, false, true, true, true},
        {OrgArt::Verein, vereinImBezirk, false, false, true, true},
        {OrgArt::Verein, fremderVerein, false, false, false, true},
        {OrgArt::Gau, eigenerGau, false, true, true, true},
        {OrgArt::Gau, gauImBezirk, false, false, true, true},
        {OrgArt::Gau, fremderGau, false, false, false, true},
        {OrgArt::Bezirk, eigenerBezirk, false, false, true, true},
        {OrgArt::Bezirk, fremderBezirk, false, false, false, true},
    };
    // Counts the rows so that a failing expectation prints which case of the table it belongs to.
    int n = 0;
    for (const Fall& f : faelle) {
        // The same licence is passed for all four levels, so a different answer can come only from
        // the level argument.
        EXPECT_EQ(ImBereich(ltVerein, eigene, f.art, f.ziel), f.verein) << n;
        EXPECT_EQ(ImBereich(ltGau, eigene, f.art, f.ziel), f.gau) << n;
        EXPECT_EQ(ImBereich(ltBezirk, eigene, f.art, f.ziel), f.bezirk) << n;
        EXPECT_EQ(ImBereich(ltDORV, eigene, f.art, f.ziel), f.dorv) << n;
        ++n;
    }
}

// Tries to write to foreign data in several ways: the delete action, a direct post on the dataset,
// the club's master record and a new official. Each attempt must raise the message for the level
// of the target, and the database must stay as it was.
TEST(OrgScopeTest, WritesOutsideTheScopeAreRefused) {
    OrgInstallation in(ltVerein);
    // The rows are written before the module starts and with UEBERTRAGEN 0, so that any later
    // stamp shows up as a 1.
    auto staette = in.scalar(
                         "INSERT INTO SCHIESSSTAETTEN (VEREINID, BEZEICHNUNG, UEBERTRAGEN) VALUES "
                         "(32, 'Halle', 0) RETURNING SCHIESSSTAETTEID")
                       .asInt64();
    in.exec(
        "INSERT INTO STAENDE (SCHIESSSTAETTEID, STANDTYPID, ANZAHL, UEBERTRAGEN) VALUES (:S, 1, "
        "4, 0)",
        {{"S", staette}});
    auto dm = in.start();
    EXPECT_TRUE(Bearbeitbar(*dm, OrgArt::Verein, 31));
    EXPECT_FALSE(Bearbeitbar(*dm, OrgArt::Verein, 32));

    VereinStaende st(*dm);
    // Loading another club's ranges works; only writing them is refused.
    st.laden(32);
    EXPECT_EQ(fehler([&] { st.standLoeschen(); }), kKeineBerechtigungVerein);
    // Past the guard through the dataset itself: the post is refused, and not stamped.
    st.qrStaende().edit();
    st.qrStaende().setValue("ANZAHL", 9);
    EXPECT_EQ(fehler([&] { st.qrStaende().post(); }), kKeineBerechtigungVerein);
    EXPECT_EQ(st.qrStaende().state(), db::DatasetState::Edit);  // the row stays as typed
    // The refused post leaves the dataset in edit state, so the change has to be cancelled before
    // going on.
    st.qrStaende().cancel();
    // Both halves matter: the number is still 4, and the row is not marked for upload although a
    // post was attempted.
    EXPECT_EQ(in.count("STAENDE", "ANZAHL = 4 AND UEBERTRAGEN = 0"), 1);

    OrgStammsatz verein(*dm, OrgArt::Verein);
    verein.laden(32);
    verein.qr().edit();
    verein.qr().setValue("VEREINNAME", "Gekapert");
    EXPECT_EQ(fehler([&] { verein.qr().post(); }), kKeineBerechtigungVerein);
    verein.qr().cancel();
    EXPECT_EQ(in.count("VEREINE", "VEREINNAME = 'SG Ammer' AND UEBERTRAGEN = 0"), 1);

    // District 21 is the club's own district, yet the assignment is refused, because the right to
    // write goes downwards from the installation's level and not upwards.
    FunktionaerZuweisung z(*dm, ltGau, 21);
    z.setFunktTyp(1);
    z.setPersonID(in.person("Huber", "Max"));
    EXPECT_EQ(fehler([&] { z.uebernehmen(in.heute(), {}); }), kKeineBerechtigungGau);
    EXPECT_EQ(in.count("GAUFUNKTIONAERE"), 0);
}

// ---- officials --------------------------------------------------------------------------------

TEST(FunktionaereTest, EntfernenEndsTheTermYesterday) {
    OrgInstallation in(ltVerein);
    auto a = in.person("Anders", "Anna", 0);
    auto term = in.vereinsamt(31, 1, a, "2020-01-01");
    auto neu = in.vereinsamt(31, 2, in.person("Neu", "Nils"), "2024-03-01");
    auto dm = in.start();
    // The list asks this callback for today's date, so the end of a term follows the pinned clock
    // and not the machine's.
    FunktionaerListe liste(*dm, ltVerein, 31, [&] { return in.heute(); });
    liste.oeffnen();
    ASSERT_EQ(liste.qrFunktionaere().recordCount(), 2u);
    // The removal acts on the current row, so the term must be located first.
    ASSERT_TRUE(liste.qrFunktionaere().locate({{"FUNKTIONAERID", term}}));
    // Anna was created with GESCHLECHT 0, which selects the female form of the office name.
    EXPECT_EQ(Bezeichnung(liste.qrFunktionaere().value("GESCHLECHT"),
                          liste.qrFunktionaere().value("FUNKTNAME"),
                          liste.qrFunktionaere().value("FUNKTNAMEW")),
              "1. Schützenmeisterin");
    liste.entfernen();
    EXPECT_EQ(in.scalar("SELECT BIS FROM VEREINFUNKTIONAERE WHERE VEREINFUNKTIONAERID = :I",
                        {{"I", term}})
                  .asDate(),
              (Date{2024, 2, 29}));
    // Ending a term is a change like any other: the row is marked for upload and carries the
    // licence's name as its changer.
    EXPECT_EQ(in.scalar("SELECT GEAENDERTVON FROM VEREINFUNKTIONAERE WHERE "
                        "VEREINFUNKTIONAERID = :I AND UEBERTRAGEN = 1",
                        {{"I", term}})
                  .asString(),
              dm->LizenzLang());
    // Without history the list drops the ended term at once, with no reopening by the caller; with
    // history both terms appear.
    EXPECT_EQ(ids(liste.qrFunktionaere(), "FUNKTIONAERID"), (std::set<std::int64_t>{neu}));
    liste.setHistorie(true);
    EXPECT_EQ(ids(liste.qrFunktionaere(), "FUNKTIONAERID"), (std::set<std::int64_t>{term, neu}));
    // A term that begins today cannot end yesterday.
    liste.setHistorie(false);
    // This term began on 1 March, so an end on 29 February would lie before its start. The removal
    // is refused and BIS stays empty.
    ASSERT_TRUE(liste.qrFunktionaere().locate({{"FUNKTIONAERID", neu}}));
    EXPECT_EQ(fehler([&] { liste.entfernen(); }), kEndeVorBeginn);
    EXPECT_TRUE(
        in.scalar("SELECT BIS FROM VEREINFUNKTIONAERE WHERE VEREINFUNKTIONAERID = :I", {{"I", neu}})
            .isNull());
}

// Walks one set of terms through the rules for succession. It runs at club and at district level,
// since a district installation may edit the clubs below it and must get the same results. The
// blocks build on each other, so their order matters: B's term from the first block is the one
// that blocks E later.
TEST(FunktionaereTest, NewHolderEndsTheTermsItReplaces) {
    for (TLizenzTyp level : {ltVerein, ltGau}) {
        OrgInstallation in(level);
        auto a = in.person("A", "Anton"), b = in.person("B", "Berta", 0),
             c = in.person("C", "Carl"), d = in.person("D", "Dora", 0), e = in.person("E", "Emil");
        auto aEins = in.vereinsamt(31, 1, a, "2020-01-01");
        auto aZwei = in.vereinsamt(31, 2, a, "2020-01-01");
        auto cZwei = in.vereinsamt(31, 2, c, "2021-01-01");
        auto dm = in.start();
        // Reads the end date through the harness's own connection, so the value comes from the
        // database and not from what the assignment holds in memory.
        auto bis = [&](std::int64_t id) {
            return in.scalar("SELECT BIS FROM VEREINFUNKTIONAERE WHERE VEREINFUNKTIONAERID = :I",
                             {{"I", id}});
        };
        const Date von{2024, 3, 1};
        // One holder only: B from 01.03. ends A's term on 29.02.
        {
            FunktionaerZuweisung z(*dm, ltVerein, 31);
            z.setFunktTyp(1);
            z.setPersonID(b);
            EXPECT_EQ(z.uebernehmen(von, {}), "");
            EXPECT_EQ(bis(aEins).asDate(), (Date{2024, 2, 29}));
        }
        // Several holders: replacing A by B ends only A; adding D ends none.
        {
            // Office type 2 allows several holders, so the assignment cannot tell from the office
            // alone whose term ends. The previous person set here names that one; C holds the same
            // office and is left alone.
            FunktionaerZuweisung z(*dm, ltVerein, 31);
            z.setFunktTyp(2);
            z.setPersonID(a);
            z.setPersonIDalt(a);
            z.setModified(false);  // as shown: the office and person of the row
            z.setPersonID(b);
            EXPECT_EQ(z.uebernehmen(von, {}), "");
            EXPECT_EQ(bis(aZwei).asDate(), (Date{2024, 2, 29}));
            EXPECT_TRUE(bis(cZwei).isNull());
        }
        {
            // No previous person is set this time, which makes D an additional holder and not a
            // replacement.
            FunktionaerZuweisung z(*dm, ltVerein, 31);
            z.setFunktTyp(2);
            z.setPersonID(d);
            EXPECT_EQ(z.uebernehmen(von, {}), "");
            EXPECT_TRUE(bis(cZwei).isNull());
        }
        // The three open terms are those of B, C and D; A's was ended two blocks earlier.
        EXPECT_EQ(in.count("VEREINFUNKTIONAERE", "VEREINFUNKTTYPID = 2 AND BIS IS NULL"), 3);
        // A start not after the current holder's start is refused; nothing is written.
        {
            // B has held office type 1 since 1 March 2024. A successor from the same day would end
            // B's term on 29 February, before it began, so the entry is refused before a row for E
            // exists.
            FunktionaerZuweisung z(*dm, ltVerein, 31);
            z.setFunktTyp(1);
            z.setPersonID(e);
            EXPECT_EQ(fehler([&] { z.uebernehmen(von, {}); }), kVonNichtNachBeginn);
            EXPECT_EQ(in.count("VEREINFUNKTIONAERE", "PERSONID = :P", {{"P", e}}), 0);
        }
        // A past term with its end ends nothing.
        {
            FunktionaerZuweisung z(*dm, ltVerein, 31);
            z.setFunktTyp(1);
            z.setPersonID(e);
            // The given end of 2012 makes this a completed term entered afterwards. B's open term
            // must survive, which is why exactly one open term of type 1 remains.
            EXPECT_EQ(z.uebernehmen({2010, 1, 1}, Date{2012, 12, 31}), "");
            EXPECT_EQ(in.count("VEREINFUNKTIONAERE", "VEREINFUNKTTYPID = 1 AND BIS IS NULL"), 1);
        }
    }
}

// Ending the old term and inserting the new one must succeed or fail together. If the end were
// kept after a failed insert, the office would be left without a holder.
TEST(FunktionaereTest, AFailedInsertLeavesTheReplacedTermOpen) {
    OrgInstallation in(ltVerein);
    auto a = in.person("A", "Anton");
    auto term = in.vereinsamt(31, 1, a, "2020-01-01");
    auto dm = in.start();
    FunktionaerZuweisung z(*dm, ltVerein, 31);
    z.setFunktTyp(1);
    z.setPersonID(987654321);  // no such person: the database refuses the new term
    // The text comes from the database, so the test asks only that there is an error, not how it
    // is worded.
    EXPECT_FALSE(fehler([&] { z.uebernehmen(in.heute(), {}); }).empty());
    // Checking the upload mark too proves that the old row was not left stamped by the attempt.
    EXPECT_EQ(
        in.count("VEREINFUNKTIONAERE",
                 "VEREINFUNKTIONAERID = :I AND BIS IS NULL AND UEBERTRAGEN = 0", {{"I", term}}),
        1);
    EXPECT_EQ(in.count("VEREINFUNKTIONAERE"), 1);
}

TEST(FunktionaereTest, UnchangedNoPersonAndCancelledEntry) {
    OrgInstallation in(ltVerein);
    auto a = in.person("A", "Anton");
    in.vereinsamt(31, 1, a, "2020-01-01");
    auto dm = in.start();
    {
        FunktionaerZuweisung z(*dm, ltVerein, 31);
        z.setFunktTyp(1);
        z.setPersonID(a);
        z.setPersonIDalt(a);
        z.setModified(false);
        // Choosing the person who already holds the office must not count as a change. The call
        // then returns a notice instead of throwing, whereas a successful assignment returns an
        // empty string.
        z.setPersonID(a);  // the same person again
        EXPECT_EQ(z.uebernehmen(in.heute(), {}), kUnveraendert);
    }
    {
        FunktionaerZuweisung z(*dm, ltVerein, 31);
        z.setFunktTyp(1);
        // Here only the office is set. A missing person is an error and is thrown, unlike the
        // notice for an unchanged entry above.
        EXPECT_EQ(fehler([&] { z.uebernehmen(in.heute(), {}); }), kFunktionUndPerson);
    }
    // TYP 1 is entered, not picked; cancelling removes the person and its contacts.
    FunktionaerZuweisung z(*dm, ltVerein, 31);
    ASSERT_NE(z.typ(3), nullptr);
    // Seeded office type 3 has TYP 1, which must arrive here as the flag for entering a person;
    // type 2 has MEHRERE 1, which becomes the flag for several holders.
    EXPECT_TRUE(z.typ(3)->eingeben);
    EXPECT_TRUE(z.typ(2)->mehrere);
    EingabePersonDaten p;
    p.namen = "Extern";
    p.vorname = "Eva";
    p.maennlich = false;
    p.geburtsdatum = Date{1960, 1, 1};
    p.kontakte = {{1, "089 123", ""}, {3, "eva@example.org", "dienstlich"}};
    auto neu = PersonAnlegen(*dm, p);
    // The first contact has an empty hint and the second has "dienstlich". A count of one shows
    // that the empty text is stored as NULL and the other hint is kept.
    EXPECT_EQ(in.count("KONTAKTE", "PERSONID = :P AND HINWEIS IS NULL", {{"P", neu}}), 1);
    z.setFunktTyp(3);
    // Tells the assignment that this person was created for it. Cancelling uses that knowledge to
    // delete the person again, so nobody without an office is left behind.
    z.setAngelegt(neu);
    z.abbrechen();
    EXPECT_EQ(in.count("PERSONEN", "PERSONID = :P", {{"P", neu}}), 0);
    EXPECT_EQ(in.count("KONTAKTE", "PERSONID = :P", {{"P", neu}}), 0);
}

TEST(FunktionaereTest, PersonEntryRefusesMissingData) {
    OrgInstallation in(ltVerein);
    auto dm = in.start();
    // Counted before any attempt, so the check after the loop can prove that no refused entry left
    // a person behind.
    const auto vorher = in.count("PERSONEN");
    EingabePersonDaten gut;
    gut.namen = "Extern";
    gut.vorname = "Eva";
    gut.maennlich = true;
    gut.geburtsdatum = Date{1960, 1, 1};
    // Each case breaks a single rule on an otherwise valid entry, so the message can only come
    // from that rule. The hint of 31 letters is one over the limit of 30.
    struct Fall {
        std::function<void(EingabePersonDaten&)> aendern;
        const char* text;
    } faelle[] = {
        {[](EingabePersonDaten& p) { p.namen = " "; }, kPersonPflicht},
        {[](EingabePersonDaten& p) { p.vorname.clear(); }, kPersonPflicht},
        {[](EingabePersonDaten& p) { p.geburtsdatum.reset(); }, kGeburtsdatumPflicht},
        {[](EingabePersonDaten& p) {
             p.kontakte = {{1, "x", std::string(31, 'a')}};
         },
         kHinweisZuLang},
        {[](EingabePersonDaten& p) {
             p.kontakte = {{1, "", ""}};
         },
         kKontaktLeer},
    };
    for (const Fall& f : faelle) {
        // Works on a copy, because a change left in the valid entry would spill over into the next
        // case.
        EingabePersonDaten p = gut;
        f.aendern(p);
        EXPECT_EQ(fehler([&] { PersonAnlegen(*dm, p); }), f.text);
    }
    EXPECT_EQ(in.count("PERSONEN"), vorher);
    // Thirty characters with umlauts fit.
    gut.kontakte = {{1, "x", std::string("Ä") + std::string(29, 'b')}};
    // In UTF-8 the umlaut takes two bytes, so this hint has 31 bytes but 30 characters. It is
    // accepted only if the limit counts characters.
    auto id = PersonAnlegen(*dm, gut);
    // A person entered this way belongs to no club, hence the empty ERSTVEREINID.
    EXPECT_EQ(in.count("PERSONEN", "PERSONID = :P AND GESCHLECHT = 1 AND ERSTVEREINID IS NULL",
                       {{"P", id}}),
              1);
    // No sex chosen: a woman.
    EingabePersonDaten ohne = gut;
    ohne.maennlich = false;
    ohne.kontakte.clear();
    EXPECT_EQ(
        in.count("PERSONEN", "PERSONID = :P AND GESCHLECHT = 0", {{"P", PersonAnlegen(*dm, ohne)}}),
        1);
}

// The federation is a single organisation, so its assignment is opened with key 0. Installations
// below it may neither appoint its officials nor delete a photo.
TEST(FunktionaereTest, FederationOfficialsOnlyAtTheFederation) {
    OrgInstallation in(ltVerein);
    auto dm = in.start();
    FunktionaerZuweisung z(*dm, ltDORV, 0);
    z.setFunktTyp(1);
    z.setPersonID(in.person("P", "Paul"));
    EXPECT_EQ(fehler([&] { z.uebernehmen(in.heute(), {}); }), kKeineBerechtigungDORV);
    EXPECT_EQ(fehler([&] { BildLoeschen(*dm, 1); }), kKeineBerechtigungDORV);
}

TEST(FunktionaereTest, PhotoIsStoredOnlyWhenReadable) {
    OrgInstallation in(ltDORV);
    auto p = in.person("P", "Paula", 0);
    auto dm = in.start();
    // The caller supplies the test for readability. These two fixed answers cover both outcomes
    // without a real image decoder.
    auto nein = [](const std::string&) { return false; };
    auto ja = [](const std::string&) { return true; };
    EXPECT_EQ(fehler([&] { BildSpeichern(*dm, p, "kein Bild", nein); }), kBildUnlesbar);
    // The refused image must leave no trace: the column stays empty and the row is not marked for
    // upload.
    EXPECT_EQ(
        in.count("PERSONEN", "PERSONID = :P AND BILD IS NULL AND UEBERTRAGEN = 0", {{"P", p}}), 1);
    BildSpeichern(*dm, p, std::string("\x89PNG\r\n", 6), ja);
    // A stored photo counts as a change to the person, so the row is marked and signed with the
    // federation's name.
    EXPECT_EQ(in.count("PERSONEN",
                       "PERSONID = :P AND BILD IS NOT NULL AND UEBERTRAGEN = 1 AND GEAENDERTVON = "
                       "'DORV'",
                       {{"P", p}}),
              1);
    BildLoeschen(*dm, p);
    EXPECT_EQ(in.count("PERSONEN", "PERSONID = :P AND BILD IS NULL", {{"P", p}}), 1);
}

TEST(FunktionaereTest, OfficeEmailWithinTheScopeAndStampedWhenChanged) {
    OrgInstallation in(ltGau);
    auto p = in.person("G", "Gustl");
    // One office row lies in the installation's own district 21 and one in district 23. Both start
    // unmarked, so a stamp can be traced to a call below.
    auto eigen = in.scalar(
                       "INSERT INTO GAUFUNKTIONAERE (GAUID, GAUFUNKTTYPID, PERSONID, VON, "
                       "UEBERTRAGEN) VALUES (21, 1, :P, '2020-01-01', 0) RETURNING "
                       "GAUFUNKTIONAERID",
                       {{"P", p}})
                     .asInt64();
    auto fremd = in.scalar(
                       "INSERT INTO GAUFUNKTIONAERE (GAUID, GAUFUNKTTYPID, PERSONID, VON, "
                       "UEBERTRAGEN) VALUES (23, 1, :P, '2020-01-01', 0) RETURNING "
                       "GAUFUNKTIONAERID",
                       {{"P", p}})
                     .asInt64();
    auto dm = in.start();
    EXPECT_EQ(fehler([&] { AmtEmailSpeichern(*dm, ltGau, 23, fremd, "x@example.org"); }),
              kKeineBerechtigungGau);
    // The stored address is NULL and the new one is empty. The two must count as equal, or opening
    // and closing the form would mark the row for upload.
    AmtEmailSpeichern(*dm, ltGau, 21, eigen, "");
    EXPECT_EQ(in.count("GAUFUNKTIONAERE", "UEBERTRAGEN = 1"), 0);  // unchanged: no stamp
    AmtEmailSpeichern(*dm, ltGau, 21, eigen, "gau@example.org");
    EXPECT_EQ(in.count("GAUFUNKTIONAERE", "UEBERTRAGEN = 1 AND EMAIL = 'gau@example.org'"), 1);
}

// ---- club editor rows
// -----------------------------------------------------------------------------

TEST(VereinDatenTest, StandDeleteAndBankCopy) {
    OrgInstallation in(ltVerein);
    auto staette = in.scalar(
                         "INSERT INTO SCHIESSSTAETTEN (VEREINID, BEZEICHNUNG, UEBERTRAGEN) VALUES "
                         "(31, 'Halle', 0) RETURNING SCHIESSSTAETTEID")
                       .asInt64();
    in.exec(
        "INSERT INTO STAENDE (SCHIESSSTAETTEID, STANDTYPID, ANZAHL, UEBERTRAGEN) VALUES (:S, 1, "
        "4, 0)",
        {{"S", staette}});
    in.exec(
        "INSERT INTO BANKDATENVEREIN (VEREINID, IBAN, BIC, MANDATSTYP, MANDATNR, MANDATSEQ, "
        "GUELTIGVON, GUELTIGBIS, ERSTELLTAM, GEAENDERTAM, GEAENDERTVON, UEBERTRAGEN) VALUES (31, "
        "'DE02120300000000202051', 'BYLADEM1001', 2, 'M-17', 2, '2020-01-01', '2030-12-31', "
        "'2019-12-01', '2019-12-01 08:00:00', 'Alt', 0)");
    auto dm = in.start();

    VereinStaende st(*dm);
    st.laden(31);
    ASSERT_EQ(st.qrStaende().recordCount(), 1u);
    st.standLoeschen();
    EXPECT_TRUE(st.qrStaende().isEmpty());
    // Deleting a stand sets its number to 0 and marks the row, so the deletion can be uploaded.
    // The list leaves such rows out.
    EXPECT_EQ(in.count("STAENDE", "ANZAHL = 0 AND UEBERTRAGEN = 1"), 1);
    // The range still has its stand row: the database keeps it, we say why.
    EXPECT_EQ(fehler([&] { st.schiessstaetteLoeschen([](const std::string&) { return true; }); }),
              kSchiessstaetteMitStaenden);

    OrgBankdaten bank(*dm, OrgArt::Verein, [&] { return in.heute(); });
    bank.laden(31);
    ASSERT_EQ(bank.qr().recordCount(), 1u);
    auto alt = bank.qr().value("BANKDATENVEREINID").asInt64();
    // Copying returns the new key and moves the cursor to the copy, so the edit further down
    // changes the copy and not the original.
    auto kopie = bank.kopieren();
    EXPECT_EQ(bank.qr().value("BANKDATENVEREINID").asInt64(), kopie);
    EXPECT_EQ(in.count("BANKDATENVEREIN",
                       "BANKDATENVEREINID = :K AND GUELTIGVON = '2020-01-01' AND GUELTIGBIS = "
                       "'2030-12-31' AND MANDATNR = 'M-17' AND MANDATSEQ = 2 AND MANDATSTYP = 2 "
                       "AND ERSTELLTAM = '2019-12-01' AND UEBERTRAGEN = 1 AND GEAENDERTAM = "
                       "'2019-12-01 08:00:00' AND GEAENDERTVON = 'Alt'",
                       {{"K", kopie}}),
              1);
    // The original keeps its mark at 0; copying only reads it.
    EXPECT_EQ(
        in.count("BANKDATENVEREIN", "BANKDATENVEREINID = :K AND UEBERTRAGEN = 0", {{"K", alt}}), 1);
    // An Austrian IBAN empties the BIC.
    TdmSEPA sepa(in.dir.path());
    bank.qr().edit();
    bank.qr().setValue("IBAN", "AT611904300234573201");
    // The row is still in edit state, so the BIC found by the callback goes into the open row and
    // is saved by the post that follows. The copy starts with a BIC, which makes the emptying
    // visible.
    bank.ibanVerlassen([&](const std::string& iban, std::string& bic) {
        std::string name;
        return sepa.GetBICByIBAN(iban, bic, name);
    });
    EXPECT_EQ(bank.qr().value("BIC").asString(), "");
    bank.qr().post();
    // Deleting marks the row and takes it from the list.
    EXPECT_TRUE(bank.loeschen([](const std::string& q) {
        // The callback receives the question for the user; returning true confirms it.
        EXPECT_EQ(q, kKontodatenLoeschenFrage);
        return true;
    }));
    // Original and copy made two rows, and one is left after the deletion.
    EXPECT_EQ(bank.qr().recordCount(), 1u);
    EXPECT_EQ(in.count("BANKDATENVEREIN", "GELOESCHT = 1 AND UEBERTRAGEN = 1"), 1);
}

// "Kopieren" of a club's and (at the federation) a district's bank row: every
// value of the row, its change date and changer included, and the mark for upload.
TEST(VereinDatenTest, BankCopyOfClubAndDistrictKeepsTheRowsValues) {
    // Table, organisation column and key column are kept as text so that one test body serves both
    // bank tables. The level is the one that may write the row: the club itself, and the
    // federation for a district.
    struct Fall {
        OrgArt art;
        TLizenzTyp level;
        int org;
        const char* tabelle;
        const char* orgSpalte;
        const char* schluessel;
    };
    const Fall faelle[] = {
        {OrgArt::Verein, ltVerein, 31, "BANKDATENVEREIN", "VEREINID", "BANKDATENVEREINID"},
        {OrgArt::Gau, ltDORV, 21, "BANKDATENGAU", "GAUID", "BANKDATENGAUID"},
    };
    for (const Fall& f : faelle) {
        // Adds the table name to each failure inside the loop, since both cases run through the
        // same lines.
        SCOPED_TRACE(f.tabelle);
        OrgInstallation in(f.level);
        in.exec(std::string("INSERT INTO ") + f.tabelle + " (" + f.orgSpalte +
                    ", KONTOINHABER, IBAN, BIC, MANDATSTYP, MANDATNR, MANDATSEQ, GUELTIGVON, "
                    "ERSTELLTAM, GEAENDERTAM, GEAENDERTVON, UEBERTRAGEN) VALUES (:O, 'Kasse', "
                    "'DE02120300000000202051', 'BYLADEM1001', 0, 'M-9', 1, '2021-01-01', "
                    "'2020-12-01', '2020-12-02 09:15:00', '380 Lechgau', 0)",
                {{"O", f.org}});
        auto dm = in.start();
        OrgBankdaten bank(*dm, f.art, [&] { return in.heute(); });
        bank.laden(f.org);
        ASSERT_EQ(bank.qr().recordCount(), 1u);
        const auto kopie = bank.kopieren();
        EXPECT_EQ(bank.qr().value(f.schluessel).asInt64(), kopie);
        // The changer "380 Lechgau" belongs to neither of the two installations. A copy signed
        // with the installation's own name or the current time would therefore not be counted.
        EXPECT_EQ(in.count(f.tabelle,
                           std::string(f.schluessel) +
                               " = :K AND KONTOINHABER = 'Kasse' AND MANDATNR = 'M-9' AND "
                               "MANDATSEQ = 1 AND GUELTIGVON = '2021-01-01' AND ERSTELLTAM = "
                               "'2020-12-01' AND GEAENDERTAM = '2020-12-02 09:15:00' AND "
                               "GEAENDERTVON = '380 Lechgau' AND UEBERTRAGEN = 1",
                           {{"K", kopie}}),
                  1);
        EXPECT_EQ(in.count(f.tabelle, "UEBERTRAGEN = 0"), 1);
    }
}

// ---- district editor rows
// ----------------------------------------------------------------------------

TEST(GauDatenTest, PerformanceClubsAndDisciplinePresets) {
    OrgInstallation in(ltGau);
    auto dm = in.start();
    Leistungsvereine lv(*dm);
    lv.laden(21);
    // Number 380003 exists but belongs to club 33 in district 23, so it gets its own message. Text
    // that is no number and a number no club has share the other one.
    EXPECT_EQ(fehler([&] { lv.hinzufuegen("380003"); }), kVereinsNrNichtImGau);
    EXPECT_EQ(fehler([&] { lv.hinzufuegen("abc"); }), kVereinsNrUnbekannt);
    EXPECT_EQ(fehler([&] { lv.hinzufuegen("999999"); }), kVereinsNrUnbekannt);
    lv.hinzufuegen("380001");
    lv.hinzufuegen("380005");
    EXPECT_EQ(in.count("LEISTUNGSVEREINE", "UEBERTRAGEN = 1 AND GEAENDERTVON = :W",
                       {{"W", dm->LizenzLang()}}),
              2);
    // Luftgewehr for club A (31), then for B (35): refused.
    ASSERT_TRUE(lv.qrVereine().locate({{"VEREINID", 31}}));
    // A preset joins the current club with the current discipline, so both datasets must be
    // positioned before it is added.
    ASSERT_TRUE(lv.qrDisziplinen().locate({{"DISZIPLINID", 1}}));
    lv.vorgabeHinzufuegen();
    ASSERT_TRUE(lv.qrVereine().locate({{"VEREINID", 35}}));
    // A discipline may be preset for one performance club of the district at a time, so the second
    // club is refused although its own list has no such entry.
    EXPECT_EQ(fehler([&] { lv.vorgabeHinzufuegen(); }), kDisziplinVorhanden);
    ASSERT_TRUE(lv.qrVorgaben().locate({{"VEREINID", 31}}));
    lv.vorgabeEntfernen();
    ASSERT_TRUE(lv.qrVereine().locate({{"VEREINID", 35}}));
    lv.vorgabeHinzufuegen();
    // Removing a preset marks the row as deleted. Such a row must no longer block the discipline,
    // otherwise club 35 could not have taken it over.
    EXPECT_EQ(in.count("LEISTUNGSVDISZVORGABE", "GELOESCHT = 1 AND VEREINID = 31"), 1);
    EXPECT_EQ(
        in.count("LEISTUNGSVDISZVORGABE", "GELOESCHT = 0 AND VEREINID = 35 AND UEBERTRAGEN = 1"),
        1);
    // Removing a performance club marks it.
    EXPECT_TRUE(lv.entfernen([](const std::string&) { return true; }));
    // The cursor stood on club 35, so club 31 is the one that remains in the list.
    EXPECT_EQ(lv.qrVereine().recordCount(), 1u);
}

TEST(GauDatenTest, DistrictRowIsStampedAndOutsideRefused) {
    OrgInstallation in(ltGau);
    auto dm = in.start();
    OrgStammsatz gau(*dm, OrgArt::Gau);
    gau.laden(21);
    // The title shows the district's number 38, not its key 21.
    EXPECT_EQ(gau.titel(), "38 - Isargau");
    gau.qr().edit();
    gau.qr().post();  // unchanged: no stamp
    EXPECT_EQ(in.count("GAUE", "UEBERTRAGEN = 1"), 0);
    gau.qr().edit();
    gau.qr().setValue("EMAIL", "gs@isargau.example");
    gau.qr().post();
    EXPECT_EQ(in.count("GAUE", "GAUID = 21 AND UEBERTRAGEN = 1"), 1);
    // District 22 lies in the same region but is not the installation's own. It can be loaded and
    // edited on screen, and the refusal comes when the row is posted.
    OrgStammsatz fremd(*dm, OrgArt::Gau);
    fremd.laden(22);
    fremd.qr().edit();
    fremd.qr().setValue("EMAIL", "x");
    EXPECT_EQ(fehler([&] { fremd.qr().post(); }), kKeineBerechtigungGau);
}

// ---- office types
// ----------------------------------------------------------------------------------------

TEST(FunktTypenTest, RenamedIsStampedUsedTypeIsRefused) {
    OrgInstallation in(ltGau);
    in.vereinsamt(31, 1, in.person("A", "Anton"), "2020-01-01");
    auto dm = in.start();
    FunktTypen t(*dm);
    t.oeffnen(ltVerein);
    ASSERT_EQ(t.qr().recordCount(), 3u);
    // The dataset uses the same column names, such as FUNKTTYPID and FUNKTNAME, at each level
    // opened here, while the counts below address the real columns of the level's table.
    ASSERT_TRUE(t.qr().locate({{"FUNKTTYPID", 2}}));
    t.qr().edit();
    t.qr().post();
    EXPECT_EQ(in.count("VEREINFUNKTTYPEN", "UEBERTRAGEN = 1"), 0);
    t.qr().edit();
    t.qr().setValue("FUNKTNAME", "Beisitz");
    t.qr().post();
    EXPECT_EQ(in.count("VEREINFUNKTTYPEN",
                       "VEREINFUNKTTYPID = 2 AND VEREINFUNKTNAME = 'Beisitz' AND UEBERTRAGEN = 1"),
              1);
    ASSERT_TRUE(t.qr().locate({{"FUNKTTYPID", 1}}));
    // Type 1 is held by Anton's term. The test asks for some error text and then checks that the
    // row is still there.
    EXPECT_FALSE(fehler([&] { t.qr().remove(); }).empty());
    EXPECT_EQ(in.count("VEREINFUNKTTYPEN", "VEREINFUNKTTYPID = 1"), 1);
    // A new district office type gets its key from the generator (the server's types
    // lie below the generator's value).
    in.exec("ALTER SEQUENCE GEN_GAUFUNKTTYPEN_ID RESTART WITH 100");
    // The same object is opened again at another level; its rows now come from the district table.
    t.oeffnen(ltGau);
    t.qr().append();
    t.qr().setValue("FUNKTNAME", "Gaujugendleiter");
    t.qr().setValue("FUNKTNAMEW", "Gaujugendleiterin");
    // No key was set by hand, so the post has to draw one. Without the restart at 100 the
    // generator could hand out the key 1 of the seeded type.
    t.qr().post();
    EXPECT_EQ(in.count("GAUFUNKTTYPEN", "GAUFUNKTNAME = 'Gaujugendleiter' AND UEBERTRAGEN = 1"), 1);
}

}  // namespace
}  // namespace ymo::client::orgs::test
