// The birthday list against a real database on a pinned day: which ages, which
// memberships by status, who is never listed; the CSV file as bytes; the ages text.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <random>
#include <thread>

#include "client/evaluations/GeburtstagsListe.h"
#include "tests/client/members/MembersHarness.h"
#include "tests/support/ChildProcess.h"

using namespace ymo::client;
using namespace ymo::client::auswertung;
using ymo::client::members::test::Installation;
using ymo::db::Date;
namespace fs = std::filesystem;

namespace {

// A database with the list on top of it. The order of the members matters: dm is started from in,
// and liste takes its connection from dm, so each has to be declared after the one it needs.
struct Liste {
    Installation in;
    std::unique_ptr<Tdm1> dm = in.start();
    Date heute{2024, 5, 17};
    // The day is asked for through the lambda, not copied at construction, so a test can still set
    // heute before it calls namen().
    GeburtstagsListe liste{dm->FDConnection1(), [this] { return heute; }};

    // "NAMEN VORNAME" of every row, in the list's order.
    std::vector<std::string> namen(const std::string& verein, MitgliederStatus s,
                                   const std::string& alter) {
        // Each call builds the list anew; afterwards liste.verein() and liste.zeilen() show the
        // result of the last call.
        liste.erstellen(verein, s, LeseGeburtstage(alter));
        std::vector<std::string> out;
        auto& z = liste.zeilen();
        // The loop leaves the rows at their end, so a test that reads them again has to position
        // with first() or last().
        for (z.first(); !z.eof(); z.next())
            out.push_back(z.value("NAMEN").asString() + " " + z.value("VORNAME").asString());
        return out;
    }
};

TEST(GeburtstagsListe, DefaultAgesOnNewYearsDayListTheWholeYear) {
    Liste l;
    // Set after construction but before the first list is made, which is when the day is needed.
    l.heute = {2024, 1, 1};
    auto mitglied = [&](const char* name, const char* geboren) {
        l.in.mitgliedschaft(l.in.person(name, "X", 1, geboren), 1, "2000-01-01");
    };
    mitglied("Dezember", "2014-12-31");  // turns 10 on the year's last day
    mitglied("Januar", "2014-01-01");    // 10
    mitglied("Elf", "2013-01-01");       // 11: not a round age
    // 2024 - 1914 = 110, still one of the default ages, while Neun with 2024 - 2015 = 9 falls out.
    mitglied("Hundertzehn", "1914-06-01");
    mitglied("Neun", "2015-01-01");
    mitglied("Fuenfzig", "1974-07-15");
    // Dezember and Januar are both 10, so the surname decides between them, not the birthday.
    EXPECT_EQ(l.namen("110001", MitgliederStatus::alleMitglieder, kStandardGeburtstage),
              (std::vector<std::string>{"Dezember X", "Januar X", "Fuenfzig X", "Hundertzehn X"}));
    // Ordered by age, then surname and first name; the age is this year's.
    auto& z = l.liste.zeilen();
    z.first();
    // This row is Dezember, who on 1 January is still nine: ALTER is year minus year of birth,
    // 2024 - 2014 = 10.
    EXPECT_EQ(z.value("ALTER").asInt64(), 10);
    z.last();
    EXPECT_EQ(z.value("ALTER").asInt64(), 110);
}

// Each membership is in "nur aktive" or in "nur ausgetretene"; one who entered
// today is in both.
TEST(GeburtstagsListe, StatusFilterSplitsTheMembershipsAndTodaysEntryIsInBoth) {
    Liste l;  // today 17.05.2024
    // An empty austritt stands for a membership without an end; the two flags are the lists in
    // which the name is expected.
    struct Fall {
        const char* name;
        const char* eintritt;
        const char* austritt;
        bool aktiv;
        bool ausgetreten;
    };
    // An exit counts by its year: one on 2024-01-01 is already past on the pinned day but still
    // active, one on 2023-12-31 is not. An entry that lies ahead, as with EintrittMorgen, puts the
    // membership among the former ones.
    const Fall faelle[] = {
        {"EintrittHeute", "2024-05-17", "", true, true},
        {"EintrittMorgen", "2024-05-18", "", false, true},
        {"EintrittGestern", "2024-05-16", "", true, false},
        {"AustrittDiesesJahr", "2000-01-01", "2024-01-01", true, false},
        {"AustrittVorjahr", "2000-01-01", "2023-12-31", false, true},
        {"OhneAustritt", "2000-01-01", "", true, false},
    };
    // Everyone is born in 1984 and so turns 40, which leaves the status as the only thing that can
    // drop a row.
    for (const Fall& f : faelle)
        l.in.mitgliedschaft(l.in.person(f.name, "X", 1, "1984-03-03"), 1, f.eintritt, f.austritt);
    const auto aktive = l.namen("110001", MitgliederStatus::nurAktive, "40");
    const auto weg = l.namen("110001", MitgliederStatus::nurAusgetretene, "40");
    // Six rows, although the two filtered lists have four and three: EintrittHeute is counted in
    // both.
    EXPECT_EQ(l.namen("110001", MitgliederStatus::alleMitglieder, "40").size(), 6u);
    for (const Fall& f : faelle) {
        const std::string n = std::string(f.name) + " X";
        // Found by name, so the names in the table have to stay distinct.
        const bool inAktive = std::find(aktive.begin(), aktive.end(), n) != aktive.end();
        const bool inWeg = std::find(weg.begin(), weg.end(), n) != weg.end();
        EXPECT_EQ(inAktive, f.aktiv) << f.name;
        EXPECT_EQ(inWeg, f.ausgetreten) << f.name;
    }
}

TEST(GeburtstagsListe, OnlyLivingMembersOfTheClubTwiceForTwoMemberships) {
    Liste l;
    const auto zwei = l.in.person("Doppelt", "X", 1, "1984-03-03");
    l.in.mitgliedschaft(zwei, 1, "2000-01-01");
    // The list has one row per membership, not per person, so Doppelt is expected twice.
    l.in.mitgliedschaft(zwei, 1, "2010-01-01", "", 1);
    const auto tot = l.in.person("Verstorben", "X", 1, "1984-03-03");
    l.in.mitgliedschaft(tot, 1, "2000-01-01");
    // The membership itself has no exit and the age fits, so only the date of death can keep this
    // person out.
    l.in.exec("UPDATE PERSONEN SET VERSTORBENAM = '2024-01-05' WHERE PERSONID = :P", {{"P", tot}});
    // Same age and an open membership, but in club 2: this row tests the restriction to the club
    // asked for.
    l.in.mitgliedschaft(l.in.person("Anderer", "Verein", 2, "1984-03-03"), 2, "2000-01-01");
    for (auto s : {MitgliederStatus::alleMitglieder, MitgliederStatus::nurAktive})
        EXPECT_EQ(l.namen("110001", s, "40"), (std::vector<std::string>{"Doppelt X", "Doppelt X"}));
    // The district level's number, letters, an unknown number: no club, no rows.
    for (const char* nr : {"110", "abc", "999999", "", "1 10001"}) {
        EXPECT_TRUE(l.namen(nr, MitgliederStatus::alleMitglieder, "40").empty()) << nr;
        EXPECT_TRUE(l.liste.verein().isEmpty()) << nr;
    }
    // Called for its effect on verein(): blanks around the number are ignored, whereas the one
    // inside "1 10001" above leads to no club.
    l.namen(" 110001 ", MitgliederStatus::alleMitglieder, "40");
    EXPECT_EQ(l.liste.verein().value("VEREINNAME").asString(), "SG Isartal");
}

TEST(GeburtstagsListe, CsvBytes) {
    Liste l;
    // The semicolon in the surname would split the field, so the file is expected to carry a blank
    // in its place: "A B".
    const auto p = l.in.person("A;B", "Jürgen", 1, "1984-02-01");
    // The street holds both kinds of line break, CR LF and a lone LF; each becomes one blank,
    // giving "Weg 1 Hinterhaus Oben" and keeping the record on one line.
    l.in.exec(
        "UPDATE PERSONEN SET STRASSE = :S, TITEL = 'Dr.', LANDESKENNZEICHEN = 'D' WHERE "
        "PERSONID = :P",
        {{"S", std::string("Weg 1\r\nHinterhaus\nOben")}, {"P", p}});
    l.in.mitgliedschaft(p, 1, "2000-01-01", "2024-12-31");
    auto kontakt = [&](std::int64_t person, int typ, const char* text, int geloescht) {
        l.in.exec(
            "INSERT INTO KONTAKTE (PERSONID, KONTAKTTYP, KONTAKT, GELOESCHT) VALUES (:P, :T, :K, "
            ":G)",
            {{"P", person}, {"T", typ}, {"K", std::string(text)}, {"G", geloescht}});
    };
    // The deleted number is entered first, so it would show up if the mark were ignored. Of the
    // two valid ones the first, 089 1234, is expected and 089 9999 is left out; type 1 fills
    // TELEFON and type 2 MOBIL.
    kontakt(p, 1, "089 gelöscht", 1);
    kontakt(p, 1, "089 1234", 0);
    kontakt(p, 1, "089 9999", 0);
    kontakt(p, 2, "0171 55", 0);
    // The dotless i has no place in the file's single-byte encoding and comes out as "?", while
    // the capital umlaut becomes the byte D6. Without an exit or contacts those fields stay empty.
    const auto y = l.in.person("Yılmaz", "Ömer", 1, "1984-06-30", 0);
    l.in.mitgliedschaft(y, 1, "2024-05-17");

    l.liste.erstellen("110001", MitgliederStatus::alleMitglieder, LeseGeburtstage("40"));
    const fs::path datei = l.in.dir / "GeburtstagsListe.csv";
    // A former file is put there first, so the comparison also shows that it is replaced and not
    // appended to.
    ymo::text::writeFileBytes(datei, "alter Inhalt");
    SchreibeGeburtstagsListeCsv(l.liste.zeilen(), datei);
    // Each record, the header included, ends with a semicolon before CR LF. In the literals a \x
    // escape runs on over hex digits that follow it; here r, n and m end it, but a name with a to
    // f after the umlaut would need a split literal.
    const std::string erwartet =
        "PERSONID;NAMEN;VORNAME;GEBURTSDATUM;TITEL;GESCHLECHT;STRASSE;PLZ;ORT;LANDESKENNZEICHEN;"
        "EINTRITTVEREIN;AUSTRITTVEREIN;ALTER;TELEFON;MOBIL;\r\n" +
        std::to_string(p) +
        ";A B;J\xFCrgen;01.02.1984;Dr.;M;Weg 1 Hinterhaus Oben;80331;M\xFCnchen;D;01.01.2000;"
        "31.12.2024;40;089 1234;0171 55;\r\n" +
        std::to_string(y) +
        ";Y?lmaz;\xD6mer;30.06.1984;;W;Weg 1;80331;M\xFCnchen;;17.05.2024;;40;;;\r\n";
    EXPECT_EQ(ymo::text::readFileBytes(datei), erwartet);

    // No club: the header alone.
    l.liste.erstellen("4711", MitgliederStatus::alleMitglieder, LeseGeburtstage("40"));
    SchreibeGeburtstagsListeCsv(l.liste.zeilen(), datei);
    EXPECT_EQ(ymo::text::readFileBytes(datei),
              "PERSONID;NAMEN;VORNAME;GEBURTSDATUM;TITEL;GESCHLECHT;STRASSE;PLZ;ORT;"
              "LANDESKENNZEICHEN;EINTRITTVEREIN;AUSTRITTVEREIN;ALTER;TELEFON;MOBIL;\r\n");
    // Only the file itself is left: no temporary file beside it.
    for (const auto& e : fs::directory_iterator(l.in.dir.path()))
        EXPECT_EQ(e.path().filename().string().find("GeburtstagsListe.csv."), std::string::npos)
            << e.path();
}

TEST(GeburtstagsListe, AgesText) {
    // Blanks are allowed next to a comma, leading zeros vanish, repeated ages are kept, and a
    // number too large to be an age ends at 100000 instead of overflowing.
    const std::map<std::string, std::vector<std::int64_t>> gut = {
        {"10, 20 ,30", {10, 20, 30}},
        {"40", {40}},
        {"007,10", {7, 10}},
        {"10,10", {10, 10}},
        {"99999999999999999999999", {100000}},
    };
    for (const auto& [text, alter] : gut)
        EXPECT_EQ(LeseGeburtstage(text), alter) << text;
    for (const char* schlecht : {"10,,20", "10,", " 10", "10 ", "", ",10", "a", "10;20", "-10"}) {
        // The mask and the parser have to reject the same texts, so each one goes through both.
        EXPECT_FALSE(PasstGeburtstageMaske(schlecht)) << schlecht;
        try {
            LeseGeburtstage(schlecht);
            // Reached only if nothing was thrown; it records the failure and lets the loop go on
            // to the next text.
            ADD_FAILURE() << schlecht;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), kGeburtstageUngueltig);
        }
    }
}

TEST(GeburtstagsListe, ChoicesAreKeptInTheProgramFolder) {
    ymo::test::TempDir dir;
    // Nothing has been stored in the new folder yet, so the default ages come back.
    EXPECT_EQ(LadeAuswertungenEinstellungen(dir.path()).geburtstage, kStandardGeburtstage);
    SpeichereAuswertungenEinstellungen(dir.path(), {MitgliederStatus::nurAusgetretene, "18, 50"});
    const auto e = LadeAuswertungenEinstellungen(dir.path());
    EXPECT_EQ(e.status, MitgliederStatus::nurAusgetretene);
    // The ages are kept as typed, blank included, not as parsed numbers.
    EXPECT_EQ(e.geburtstage, "18, 50");
    const std::string ini = ymo::text::readFileBytes(dir.path() / "Auswertungen.ini");
    EXPECT_NE(ini.find("[frAuswertungen]"), std::string::npos) << ini;
}

// A large list in memory, every row carrying `name`: big enough that a kill lands
// inside a write.
void grosseListe(ymo::db::Dataset& ds, const std::string& name) {
    std::vector<ymo::db::FieldDef> defs;
    // The columns come from the list's own definition, so the made-up rows have the fields the CSV
    // writer expects.
    for (const std::string& s : GeburtstagsListeSpalten()) {
        ymo::db::FieldDef f;
        f.name = s;
        defs.push_back(f);
    }
    std::vector<ymo::db::Value> row(defs.size(), ymo::db::Value(name));
    // Index 5 is the sixth column of the header; this number has to follow if the order of the
    // columns changes. The field needs a number, not the text the others carry.
    row[5] = ymo::db::Value(1);  // GESCHLECHT
    std::vector<std::vector<ymo::db::Value>> rows(40000, row);
    ds.load(std::move(defs), std::move(rows));
}

// The child of the kill test: writes the two lists in turn until it is killed.
TEST(GeburtstagsListeKind, SchreibtBisZumKill) {
    // The test is compiled into the same program, so a normal run meets it too; without the
    // variable it has to skip, or its endless loop would hang the run.
    const char* datei = std::getenv("YMO_CSV_KIND_DATEI");
    if (!datei)
        GTEST_SKIP() << "only as the kill test's child";
    ymo::db::Dataset a, b;
    grosseListe(a, "Alpha");
    grosseListe(b, "Beta");
    // Even passes write Alpha and odd ones Beta, so successive writes replace the file with
    // different content of a different length.
    for (int i = 0;; ++i)
        SchreibeGeburtstagsListeCsv(i % 2 ? b : a, datei);
}

// A kill at any moment leaves the former file or the complete new one, never a mix.
TEST(GeburtstagsListe, KillDuringTheCsvLeavesAWholeFile) {
    ymo::test::TempDir dir;
    ymo::db::Dataset a, b;
    grosseListe(a, "Alpha");
    grosseListe(b, "Beta");
    // The two permitted contents are computed here in memory, independent of what the child
    // writes.
    const std::string alpha = GeburtstagsListeCsv(a), beta = GeburtstagsListeCsv(b);
    const fs::path datei = dir / "GeburtstagsListe.csv";
    // Written before the first child starts, so a kill that comes before its first write still
    // finds a whole file.
    ymo::text::writeFileBytes(datei, alpha);
    std::mt19937 zufall(std::random_device{}());
    for (int runde = 0; runde < 6; ++runde) {
        // /proc/self/exe is this very program; the filter limits the child to the writing test and
        // the variable tells it where to write.
        ymo::test::ChildProcess kind(fs::read_symlink("/proc/self/exe"),
                                     {"--gtest_filter=GeburtstagsListeKind.SchreibtBisZumKill"},
                                     dir.path(), dir.path(),
                                     {"YMO_CSV_KIND_DATEI=" + datei.string()});
        // Waits 300 to 999 ms, as the remainder runs from 0 to 699: the child first has to build
        // its lists, and the varying time spreads the kills over different moments of a write.
        std::this_thread::sleep_for(std::chrono::milliseconds(300 + zufall() % 700));
        // A child that skipped or failed would have ended by now, and the round would prove
        // nothing.
        ASSERT_TRUE(kind.running()) << kind.stderrText();
        kind.kill();
        const std::string jetzt = ymo::text::readFileBytes(datei);
        // Either content is right, since the kill may come before or after the replacement; the
        // next round goes on with the file as this one left it.
        EXPECT_TRUE(jetzt == alpha || jetzt == beta)
            << "runde " << runde << ", " << jetzt.size() << " Bytes";
    }
}

}  // namespace
