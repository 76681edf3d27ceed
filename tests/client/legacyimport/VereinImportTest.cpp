// The complete one-club import on the main fixture.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "tests/client/legacyimport/ImportHarness.h"

using namespace ymo;
using namespace ymo::client;
using namespace ymo::client::importdorv;
using namespace ymo::client::importdorv::test;

namespace {

TEST(VereinImport, WholeRunTwice) {
    Installation inst(ltVerein);
    auto logFile = inst.dir / "YmoClient.log";
    ImportDORVVerein v(*inst.dm, inst.opener());
    int repaints = 0;
    v.ProcessMessages = [&] { ++repaints; };
    v.steps().SchwarzMitgliedsTyp = 3;
    v.run(fixture("Daten/dorvvd.mdb"), logFile);
    const auto& l = v.steps().Lines;

    // The second-club row after its first-club row: one person, two memberships, one pass.
    // (The date step then sets the second club's entry to the row's entry date.)
    EXPECT_EQ(inst.count("PERSONEN", "NAMEN = 'Albrecht'"), 1);
    EXPECT_EQ(inst.rows("SELECT M.VEREINID, M.EINTRITTVEREIN FROM MITGLIEDSCHAFTEN M JOIN "
                        "PERSONEN P ON P.PERSONID = M.PERSONID WHERE P.NAMEN = 'Albrecht' ORDER "
                        "BY 1"),
              (std::vector<std::string>{"31|2016-03-01", "32|2000-01-01"}));
    EXPECT_EQ(inst.count("PASSDATEN", "PASSNUMMER = '41201101'"), 1);
    // Pass number 0: a person with the district as placeholder pass, first club 412023.
    EXPECT_EQ(inst.rows("SELECT PD.PASSNUMMER, PD.ERSTVEREINID FROM PASSDATEN PD JOIN PERSONEN "
                        "P ON P.PERSONID = PD.PERSONID WHERE P.NAMEN = 'Kaiser'"),
              (std::vector<std::string>{"412|32"}));
    EXPECT_EQ(inst.count("MITGLIEDSCHAFTEN M JOIN PERSONEN P ON P.PERSONID = M.PERSONID",
                         "P.NAMEN = 'Kaiser'"),
              2);
    // The second club left: its membership ends, the first club's stays open.
    EXPECT_EQ(inst.rows("SELECT M.VEREINID, M.AUSTRITTVEREIN FROM MITGLIEDSCHAFTEN M JOIN "
                        "PERSONEN P ON P.PERSONID = M.PERSONID WHERE P.NAMEN = 'Bauknecht' "
                        "ORDER BY 1"),
              (std::vector<std::string>{"31|2022-12-31", "33|null"}));
    // Sex: 1 male, 2 and null female.
    EXPECT_EQ(inst.rows("SELECT NAMEN, GESCHLECHT FROM PERSONEN WHERE NAMEN IN ('Kowalski', "
                        "'Rehbein', 'Dreher') ORDER BY 1"),
              (std::vector<std::string>{"Dreher|1", "Kowalski|0", "Rehbein|0"}));
    // The pass of another district: its lines, and the run goes on.
    auto p5 = std::find(l.begin(), l.end(), "   GauNr: 415");
    ASSERT_NE(p5, l.end());
    EXPECT_EQ((p5 - 1)->rfind("Passdaten: ", 0), 0u);
    EXPECT_EQ(*(p5 + 1), "   Passnummer: 41504711   Verein: 412017  Disziplin: 110");
    EXPECT_TRUE(hasLine(l, "  VereinNr: = NULL"));
    EXPECT_EQ(inst.count("PASSDATENZV"), 4);
    // Officials without their detail lines.
    EXPECT_FALSE(hasLine(l, "  Fehler: 1"));
    EXPECT_TRUE(hasLine(l, "Import Funktionäre abgeschlossen."));
    EXPECT_GT(repaints, 8);

    // Every member of the file is accounted for: a person of that name is here (taken
    // over, or matched to one who was), or the member step's line names the member by
    // his pass number. Those named are as many as the closing message counts.
    int nichtUebernommen = 0;
    for (const auto& r :
         access::MdbDatabase::open(fixture("Daten/dorvvd.mdb"))->readTable("tblMitglieder")) {
        const auto name = r.textOr("MName") + ", " + r.textOr("Vorname");
        const std::string zeile = "Mitglied: " + numberText(r.valueOr("Passnummer")) + " ";
        const bool genannt = std::any_of(
            l.begin(), l.end(), [&](const std::string& z) { return z.rfind(zeile, 0) == 0; });
        const bool da = inst.count("PERSONEN", "NAMEN = :N AND VORNAME = :V",
                                   {{"N", r["MName"]}, {"V", r["Vorname"]}}) > 0;
        EXPECT_TRUE(da != genannt) << name << (da ? " is here and named" : " is missing");
        nichtUebernommen += genannt ? 1 : 0;
    }
    // Maja Lindqvist has no birth date: named, counted, and the run says it failed.
    EXPECT_TRUE(hasLine(l, "Mitglied: 41201008 Das Geburtsdatum fehlt."));
    EXPECT_EQ(nichtUebernommen, 1);
    EXPECT_EQ(v.steps().Fehler.Mitglieder, nichtUebernommen);
    EXPECT_EQ(v.abschlussMeldung(),
              "Kompletter Importvorgang mit Fehlern abgeschlossen.\r\n" + v.steps().fehlerText() +
                  "\r\nDie Einzelheiten stehen im Log und in der Protokolldatei des Programms.");
    EXPECT_EQ(v.steps().fehlerText().rfind("Nicht übernommen: 1 Mitglied, ", 0), 0u);
    // Klaus Brenneisen of another branch has two candidates: a new person with his
    // membership of that branch and its extra field.
    EXPECT_EQ(inst.count("PERSONEN", "NAMEN = 'Brenneisen' AND VORNAME = 'Klaus'"), 3);
    EXPECT_EQ(inst.rows("SELECT Z.ZUSATZFELD FROM ZUSATZFELDER Z JOIN MITGLIEDSCHAFTEN M ON "
                        "M.MITGLIEDSCHAFTID = Z.MITGLIEDSCHAFTID JOIN PERSONEN P ON P.PERSONID = "
                        "M.PERSONID WHERE P.NAMEN = 'Brenneisen' AND M.MITGLIEDSTYPID = 3 AND "
                        "Z.ZUSATZFELDTYPID = 1"),
              (std::vector<std::string>{"Abteilung Tennis"}));

    // The log file holds every line.
    std::ifstream in(logFile, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string expected;
    for (const auto& line : l)
        expected += line + "\r\n";
    EXPECT_EQ(text.str(), expected);

    // A second run creates nobody twice.
    const char* tables[] = {"PERSONEN", "PASSDATEN", "MITGLIEDSCHAFTEN", "KONTAKTE"};
    std::vector<std::int64_t> before;
    for (auto t : tables)
        before.push_back(inst.count(t));
    ImportDORVVerein again(*inst.dm, inst.opener());
    again.steps().SchwarzMitgliedsTyp = 3;
    again.run(fixture("Daten/dorvvd.mdb"), logFile);
    std::vector<std::int64_t> after;
    for (auto t : tables)
        after.push_back(inst.count(t));
    EXPECT_EQ(after, before);
}

// The member step and the pass step each leave fresh index statistics behind: the
// selectivity of the persons' and the discipline entries' keys is no longer that of
// the empty tables.
TEST(VereinImport, EachOwnStepRecalculatesTheIndexStatistics) {
    Installation inst(ltVerein);
    auto selektivitaet = [&](const char* index) {
        return inst
            .scalar("SELECT RDB$STATISTICS FROM RDB$INDICES WHERE RDB$INDEX_NAME = :I",
                    {{"I", index}})
            .asDouble();
    };
    EXPECT_EQ(selektivitaet("PK_PERSONEN"), 0.0);
    EXPECT_EQ(selektivitaet("PK_PASSDATENZV"), 0.0);
    ImportDORVVerein v(*inst.dm, inst.opener());
    v.steps().AccDbFilename = fixture("Daten/dorvvd.mdb");
    v.importMitglieder();
    EXPECT_GT(selektivitaet("PK_PERSONEN"), 0.0);
    EXPECT_EQ(selektivitaet("PK_PASSDATENZV"), 0.0);
    v.importPassdaten();
    EXPECT_GT(selektivitaet("PK_PASSDATENZV"), 0.0);
}

}  // namespace
