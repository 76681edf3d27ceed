// The second-club entries: the rule of the list, a new application with its reminder,
// an unsent one edited in place, and the presets of a district.

#include <gtest/gtest.h>

#include "client/newmember/ZveListe.h"
#include "tests/client/newmember/NeuHarness.h"

namespace ymo::client::neumitglied::test {
namespace {

// Drives the second-club list against a real test database, from filling it through adding and
// removing entries to saving. Each test prepares an installation, starts the data module and hands
// the list its pass data with setPassdaten before a fill that needs it. Results are then checked
// twice, in the list's own rows and by SQL on what was written. The fixed date is passed to
// speichern, so the reminder's due date can be compared exactly.
const db::Date kHeute{2024, 5, 17};

// The search may return several disciplines, so the exact number is picked from its result. A
// missing one throws instead of handing an empty record to the test.
TZveDisziplin disziplin(TZveListe& l, const std::string& nr) {
    for (const auto& d : l.Disziplinen(nr))
        if (d.DisziplinNr == nr)
            return d;
    throw std::runtime_error("keine Disziplin " + nr);
}
// Takes the first hit, so pass the complete club number: a shorter one such as 205 matches two
// clubs.
TZveVerein verein(TZveListe& l, int nr) {
    const auto v = l.Vereine(std::to_string(nr));
    if (v.empty())
        throw std::runtime_error("kein Verein");
    return v.front();
}

TEST(ZveListeTest, RuleOfTheListAndSaveOfAChangeApplication) {
    Installation inst;
    ergaenze(inst);
    const auto person = inst.person("Maier", "Sepp", 2);
    const auto aktiv = inst.pass(person, 2, "20500042", "Maier", "Sepp");
    auto dm = inst.start();
    TZveListe l(*dm);
    l.setPassdaten("Sepp", "Maier", db::Date{1970, 2, 1}, "20500042", person, 2);
    EXPECT_EQ(l.Verein(), "205003 SV Tell");
    l.fillmtblZVE(atAenderung, aktiv);
    EXPECT_TRUE(l.zeilen().empty());

    // uebernehmen returns the reason for a refusal and something that tests false on success. Here
    // the club is the person's own first club.
    EXPECT_EQ(l.uebernehmen(verein(l, 205003), disziplin(l, "1.10")), kZveErstverein);
    EXPECT_FALSE(l.uebernehmen(verein(l, 310007), disziplin(l, "1.35")));
    // Discipline 1.35 already belongs to 310007, so another club cannot take it as well.
    EXPECT_EQ(l.uebernehmen(verein(l, 120001), disziplin(l, "1.35")), kZveDoppelt);
    EXPECT_FALSE(l.uebernehmen(verein(l, 120001), disziplin(l, "1.10")));
    EXPECT_FALSE(l.uebernehmen(verein(l, 205010), disziplin(l, "1.20")));
    // Index 1 is 120001 with 1.10. Removing it frees 1.10, which the next line gives to 121003.
    l.entfernen(1);
    EXPECT_FALSE(l.uebernehmen(verein(l, 121003), disziplin(l, "1.10")));
    ASSERT_EQ(l.zeilen().size(), 3u);

    const auto pass = l.speichern(kHeute);
    EXPECT_EQ(inst.count("PASSDATEN",
                         "PASSDATENID = :P AND ANTRAGSTYP = 3 AND PASSSTATUS = 0 AND "
                         "PASSNUMMER = '20500042' AND ERSTVEREINID = 2",
                         {{"P", pass}}),
              1);
    // The inner ORDER BY keeps the order of insertion: 310007, 205010 and 121003 have the ids 3, 7
    // and 5.
    EXPECT_EQ(inst.scalar("SELECT LIST(VEREINID, ',') FROM (SELECT VEREINID FROM PASSDATENZV "
                          "WHERE PASSDATENID = :P ORDER BY PASSDATENZVID)",
                          {{"P", pass}})
                  .asString(),
              "3,7,5");
    // The reminder falls due 14 days after the save, from 17 to 31 May.
    EXPECT_EQ(inst.count("TODO",
                         "TODOTYP = 3 AND REFERENZTYP = 2 AND REFERENZID = :P AND "
                         "ERSTELLTAM = '2024-05-17' AND WIEDERVORLAGEAM = '2024-05-31' "
                         "AND TODOTEXT = 'Sepp Maier: Passantrag nicht vergessen'",
                         {{"P", pass}}),
              1);
    // Saved: the list is closed, a second save is impossible.
    EXPECT_FALSE(l.aenderbar());
    EXPECT_ANY_THROW(l.speichern(kHeute));
    // The active pass and the one new application: the refused second save added no row.
    EXPECT_EQ(inst.count("PASSDATEN"), 2);

    // Edit mode: entries replaced, names from the frame, no reminder.
    TZveListe e(*dm);
    e.setPassdaten("Josef", "Maier", db::Date{1970, 2, 1}, "", person, 2);
    e.fillmtblZVEeditMode(pass);
    ASSERT_EQ(e.zeilen().size(), 3u);
    e.entfernen(0);
    // The same id comes back, so the application was updated in place, and unlike a new one it
    // stays editable.
    EXPECT_EQ(e.speichern(kHeute), pass);
    EXPECT_TRUE(e.aenderbar());
    EXPECT_EQ(inst.count("PASSDATENZV", "PASSDATENID = :P", {{"P", pass}}), 2);
    EXPECT_EQ(inst.count("PASSDATEN", "PASSDATENID = :P AND VORNAME = 'Josef'", {{"P", pass}}), 1);
    EXPECT_EQ(inst.count("TODO"), 1);
}

TEST(ZveListeTest, FirstClubChangeDropsTheNewFirstClubAndFailureWritesNothing) {
    Installation inst;
    ergaenze(inst);
    const auto person = inst.person("Maier", "Sepp", 3);
    const auto aktiv = inst.pass(person, 3, "31000042", "Maier", "Sepp");
    // Club 2 is about to become the first club, so this entry must not be carried over, while the
    // one for club 4 must.
    inst.exec("INSERT INTO PASSDATENZV (PASSDATENID, VEREINID, DISZIPLINID) VALUES (:P, 2, 1)",
              {{"P", aktiv}});
    inst.exec("INSERT INTO PASSDATENZV (PASSDATENID, VEREINID, DISZIPLINID) VALUES (:P, 4, 2)",
              {{"P", aktiv}});
    auto dm = inst.start();
    TZveListe l(*dm);
    l.setPassdaten("Sepp", "Maier", db::Date{1970, 2, 1}, "205", person, 2);
    l.fillmtblZVE(atErstvereinswechsel, aktiv);
    ASSERT_EQ(l.zeilen().size(), 1u);
    EXPECT_EQ(l.zeilen()[0].VereinID, 4);

    // A discipline that vanished meanwhile: the save fails as a whole.
    TZveListe kaputt(*dm);
    kaputt.setPassdaten("Sepp", "Maier", db::Date{1970, 2, 1}, "205", person, 2);
    kaputt.fillmtblZVE(atErstvereinswechsel, aktiv);
    // Adding does not look the discipline up in the database, so the unknown id 99 only shows when
    // saving.
    EXPECT_FALSE(kaputt.uebernehmen({5, 121003, "x"}, {99, "9.99", "weg"}));
    EXPECT_ANY_THROW(kaputt.speichern(kHeute));
    EXPECT_EQ(inst.count("PASSDATEN"), 1);
    EXPECT_EQ(inst.count("TODO"), 0);
    EXPECT_TRUE(dm->FDConnection1().isOpen());
    // After a failed save the list stays editable, unlike after a successful one.
    EXPECT_TRUE(kaputt.aenderbar());
}

TEST(ZveListeTest, DistrictPresetsAndFilters) {
    Installation inst;
    ergaenze(inst);
    // Of the three presets only this one may appear; the one marked GELOESCHT and the one of club
    // 1 must stay out.
    inst.exec("INSERT INTO LEISTUNGSVDISZVORGABE (VEREINID, DISZIPLINID) VALUES (7, 2)");
    inst.exec(
        "INSERT INTO LEISTUNGSVDISZVORGABE (VEREINID, DISZIPLINID, GELOESCHT) VALUES (7, "
        "3, 1)");
    inst.exec("INSERT INTO LEISTUNGSVDISZVORGABE (VEREINID, DISZIPLINID) VALUES (1, 1)");
    auto dm = inst.start();
    TZveListe l(*dm);
    l.loadmtblZVE_LV(2);
    ASSERT_EQ(l.zeilen().size(), 1u);
    EXPECT_EQ(l.zeilen()[0].VereinNr, 205010);
    EXPECT_EQ(l.zeilen()[0].DisziplinNr, "1.20");
    EXPECT_EQ(l.AntragsTyp(), atErstausstellung);
    EXPECT_EQ(l.Vereine("205").size(), 2u);
    // Lower case finds "SV Tell", so the name search ignores case.
    EXPECT_EQ(l.Vereine("tell").size(), 1u);
    EXPECT_EQ(l.Disziplinen("pistole").size(), 1u);
    EXPECT_EQ(l.Disziplinen("1.").size(), 3u);
}

}  // namespace
}  // namespace ymo::client::neumitglied::test
