// The steps of the import on the synthetic older-program databases against a real
// local database. The local persons, memberships and passes come from the one-club
// import's member step, as a club that used the older program would have them.

#include <gtest/gtest.h>

#include "tests/client/legacyimport/ImportHarness.h"

using namespace ymo;
using namespace ymo::client;
using namespace ymo::client::importdorv;
using namespace ymo::client::importdorv::test;

namespace {

const char* const kTables[] = {
    "PERSONEN",        "MITGLIEDSCHAFTEN",         "PASSDATEN",       "KONTAKTE",
    "BANKDATEN",       "BANKDATENVEREIN",          "ZUSATZFELDER",    "PERSONENHISTORY",
    "EHRUNGENIMPORT",  "VEREINFUNKTIONAERE",       "GAUFUNKTIONAERE", "BEZIRKFUNKTIONAERE",
    "MABRECHNUNGSGRP", "MABRECHNUNGSGRPZUORDNUNG", "PASSDATENZV"};

std::map<std::string, std::int64_t> counts(Installation& inst) {
    std::map<std::string, std::int64_t> out;
    for (const char* t : kTables)
        out[t] = inst.count(t);
    return out;
}

std::int64_t mitglied(Installation& inst, const std::string& pass, int vereinId = 31) {
    return inst
        .scalar(
            "SELECT FIRST 1 M.MITGLIEDSCHAFTID FROM MITGLIEDSCHAFTEN M JOIN PASSDATEN P ON "
            "P.PERSONID = M.PERSONID WHERE P.PASSNUMMER = :P AND M.VEREINID = :V AND "
            "M.MITGLIEDSTYPID = 0",
            {{"P", pass}, {"V", vereinId}})
        .asInt64Or(0);
}

std::vector<std::string> historie(Installation& inst, const std::string& pass) {
    return inst.rows(
        "SELECT H.NAMENALT, H.NAMENNEU, H.NAMENAENDTYP, H.VORNAMEALT, H.VORNAMENEU, "
        "H.VORNAMEAENDTYP, H.GEBURTSDATUMALT, H.GEBURTSDATUMNEU, H.GEBURTSDATUMAENDTYP, "
        "H.GEAENDERTAM FROM PERSONENHISTORY H JOIN PASSDATEN P ON P.PERSONID = H.PERSONID "
        "WHERE P.PASSNUMMER = :P ORDER BY H.PERSONHISTORYID",
        {{"P", pass}});
}

TEST(ImportSteps, WholeRunAtClubLevelAndAgainWithoutNewRows) {
    Installation inst(ltVerein);
    seedMembers(inst);
    ImportDORVwin w(*inst.dm, inst.opener());
    w.AccDbFilename = fixture("Daten/dorvvd.mdb");
    w.SchwarzMitgliedsTyp = 3;
    w.run({});
    const auto& l = w.Lines;

    // Bank data: placeholders find no membership, nor do the members of other
    // branches, whose bank data come with their own step. The 35-character mandate
    // reference is logged by its error message alone and skipped, the rows after it
    // written.
    for (const char* line : {"Mitglied mit PassNr 0 konnte nicht gefunden werden.",
                             "Mitglied mit PassNr 999 konnte nicht gefunden werden.",
                             "Mitglied mit PassNr  konnte nicht gefunden werden.",
                             "keine Mitgliedschaft für Passnummer: 412", "kein Match für:"})
        EXPECT_TRUE(hasLine(l, line)) << line;
    EXPECT_TRUE(std::any_of(l.begin(), l.end(), [](const std::string& z) {
        return z.find("erlaubt sind 30 Zeichen, angegeben waren 35") != std::string::npos &&
               z.find("Kuhnert") == std::string::npos;
    })) << "the truncated mandate reference: the error message alone";
    // A run that left rows behind says so, with the count of each kind.
    ASSERT_GE(l.size(), 2u);
    EXPECT_EQ(l[l.size() - 2], "Importvorgang mit Fehlern abgeschlossen.");
    EXPECT_EQ(l.back(), w.fehlerText());
    EXPECT_EQ(w.Fehler.Mitglieder, 0);
    EXPECT_EQ(l.back(),
              "Nicht übernommen: 0 Mitglieder, 4 Bankdatensätze, 2 sonstige "
              "Datensätze (jeder ist im Log genannt).");
    EXPECT_EQ(std::count_if(l.begin(), l.end(),
                            [](const std::string& s) {
                                return s.find("erlaubt sind 30 Zeichen, angegeben waren 35") !=
                                       std::string::npos;
                            }),
              1);
    EXPECT_FALSE(hasLine(l, "starte Import Bankdaten Vereine..."));  // hidden at club level
    EXPECT_EQ(inst.scalar("SELECT MANDATNR FROM BANKDATEN WHERE MITGLIEDSCHAFTID = :M",
                          {{"M", mitglied(inst, "41201025")}})
                  .asString(),
              "SGM-41201025");
    EXPECT_EQ(inst.count("BANKDATEN", "MITGLIEDSCHAFTID = :M", {{"M", mitglied(inst, "41201024")}}),
              0);
    // The member IBAN keeps its blanks; a BIC the bank table lacks gives no bank name.
    EXPECT_EQ(inst.rows("SELECT IBAN, BANKNAME, GUELTIGVON FROM BANKDATEN WHERE "
                        "MITGLIEDSCHAFTID = :M",
                        {{"M", mitglied(inst, "41201002")}}),
              (std::vector<std::string>{
                  "DE30200000000098765432  |Deutsche Bundesbank Hamburg|2013-11-20"}));
    EXPECT_EQ(inst.rows("SELECT BANKNAME FROM BANKDATEN WHERE MITGLIEDSCHAFTID = :M",
                        {{"M", mitglied(inst, "41201022")}}),
              (std::vector<std::string>{""}));

    // Interests: masks per row, both pass forms, the newest pass decides.
    const std::pair<const char*, int> masken[] = {
        {"41201001", 0x466}, {"41201002", 0x86},  {"41201016", 0x86},
        {"41201003", 0x206}, {"41201005", 0x7E6}, {"41201007", 0x66},
        {"41201010", 6},     {"41201011", 6},     {"41200013", 0x406}};
    for (auto [pass, maske] : masken)
        EXPECT_EQ(inst.scalar("SELECT INTERESSEN FROM MITGLIEDSCHAFTEN WHERE MITGLIEDSCHAFTID "
                              "= :M",
                              {{"M", mitglied(inst, pass)}})
                      .asInt64(),
                  maske)
            << pass;
    // Simon's pass belongs to his first club 412023.
    EXPECT_EQ(inst.scalar("SELECT INTERESSEN FROM MITGLIEDSCHAFTEN WHERE MITGLIEDSCHAFTID = :M",
                          {{"M", mitglied(inst, "41201101", 32)}})
                  .asInt64(),
              0x406);

    // History rows.
    EXPECT_EQ(historie(inst, "41201002"),
              (std::vector<std::string>{
                  "Grösser |Größer|4|null|null|0|null|null|0|2007-07-07T00:00:00"}));
    EXPECT_EQ(
        historie(inst, "41201003"),
        (std::vector<std::string>{"Maier|Meier|4|null|null|0|null|null|0|2010-03-12T00:00:00"}));
    EXPECT_EQ(historie(inst, "41201004").size(), 0u);
    EXPECT_EQ(historie(inst, "41201027"),
              (std::vector<std::string>{
                  "null|null|0|Olivier|Oliver|3|null|null|0|2012-04-03T00:00:00",
                  "null|null|0|null|null|0|1990-10-01|1990-10-10|2|2012-04-03T00:00:00"}));
    // An empty or invalid old birth date is today; an invalid entry date is now.
    EXPECT_EQ(historie(inst, "41201028"),
              (std::vector<std::string>{
                  "null|null|0|null|null|0|2024-05-17|2008-12-01|2|2014-09-15T00:00:00"}));
    EXPECT_EQ(historie(inst, "41201031"),
              (std::vector<std::string>{
                  "null|null|0|null|null|0|null|null|0|2024-05-17T10:30:15",
                  "null|null|0|null|null|0|2024-05-17|1971-06-06|2|2016-06-10T00:00:00",
                  "null|null|0|null|null|0|null|null|0|2016-06-11T00:00:00"}));
    auto h35 = historie(inst, "41201035");
    ASSERT_EQ(h35.size(), 3u);
    EXPECT_EQ(h35[0], "Voßberg|Vossberg|4|null|null|0|null|null|0|2012-04-03T00:00:00");
    EXPECT_EQ(inst.scalar("SELECT MAX(CHAR_LENGTH(BEMERKUNG)) FROM PERSONENHISTORY").asInt64(),
              255);
    // The lost second entry of 17/29 and the entry with ":" of 17/30 show in the log.
    EXPECT_TRUE(hasLine(l, ": Feld Vorname -alt: Diter  neu: Dieter"));
    EXPECT_TRUE(hasLine(l, "20.05.2015: Feld Bemerkung -alt: Kader: nein  neu: Kader: ja"));

    // Additional fields: "0" of ZF2 is a value, of SELE_3 none; the long memo whole.
    auto m1 = mitglied(inst, "41201001");
    EXPECT_EQ(inst.rows("SELECT ZUSATZFELDTYPID, ZUSATZFELD FROM ZUSATZFELDER WHERE "
                        "MITGLIEDSCHAFTID = :M AND ZUSATZFELDTYPID IN (3, 4, 13, 14, 15) ORDER "
                        "BY 1",
                        {{"M", m1}}),
              (std::vector<std::string>{"3|0", "4| ", "15|00"}));
    EXPECT_EQ(inst.scalar("SELECT CHAR_LENGTH(ZUSATZFELD) FROM ZUSATZFELDER WHERE "
                          "MITGLIEDSCHAFTID = :M AND ZUSATZFELDTYPID = 0",
                          {{"M", mitglied(inst, "41201018")}})
                  .asInt64(),
              8052);
    // A null BTK_DORV is no other-branch member: her fields are imported.
    EXPECT_EQ(inst.count("ZUSATZFELDER", "MITGLIEDSCHAFTID = :M AND ZUSATZFELDTYPID = 1",
                         {{"M", mitglied(inst, "41201036")}}),
              1);

    // Honours: the duplicate is one row, the pass-412 member gets none.
    EXPECT_EQ(inst.count("EHRUNGENIMPORT E JOIN PASSDATEN P ON P.PERSONID = E.PERSONID",
                         "P.PASSNUMMER = '41201001'"),
              2);
    EXPECT_EQ(inst.count("EHRUNGENIMPORT E JOIN PASSDATEN P ON P.PERSONID = E.PERSONID",
                         "P.PASSNUMMER = '412'"),
              0);

    // Other branches: one new person each for 17/41 and 17/45, the one candidate of
    // 17/42 gets only the membership, 17/43 with two candidates becomes a third
    // Klaus Brenneisen with his extra field.
    EXPECT_EQ(inst.count("MITGLIEDSCHAFTEN", "MITGLIEDSTYPID = 3"), 4);
    EXPECT_EQ(inst.count("PERSONEN", "NAMEN = 'Brenneisen' AND VORNAME = 'Klaus'"), 3);
    EXPECT_EQ(inst.rows("SELECT Z.ZUSATZFELDTYPID, Z.ZUSATZFELD, M.VEREINIDENTNR FROM "
                        "ZUSATZFELDER Z JOIN MITGLIEDSCHAFTEN M ON M.MITGLIEDSCHAFTID = "
                        "Z.MITGLIEDSCHAFTID JOIN PERSONEN P ON P.PERSONID = M.PERSONID WHERE "
                        "P.NAMEN = 'Brenneisen' AND M.MITGLIEDSTYPID = 3"),
              (std::vector<std::string>{"1|Abteilung Tennis|43"}));
    EXPECT_EQ(inst.rows("SELECT K.KONTAKTTYP FROM KONTAKTE K JOIN PERSONEN P ON P.PERSONID = "
                        "K.PERSONID WHERE P.NAMEN = 'Brandl' ORDER BY 1"),
              (std::vector<std::string>{"1", "2", "3", "4", "7"}));
    EXPECT_EQ(inst.count("KONTAKTE", "KONTAKT = '030 23125 999'"), 0);
    EXPECT_EQ(inst.rows("SELECT M.EINTRITTVEREIN, M.ERFASSUNGVEREIN FROM MITGLIEDSCHAFTEN M "
                        "JOIN PERSONEN P ON P.PERSONID = M.PERSONID WHERE P.NAMEN = 'Lehmkuhl'"),
              (std::vector<std::string>{"2024-05-17|2024-05-17"}));

    // Officials of the club: office 9 ends with the later holder; 99 is counted.
    EXPECT_TRUE(hasLine(l, "  Fehler: 1"));
    EXPECT_EQ(inst.rows("SELECT P.NAMEN FROM VEREINFUNKTIONAERE F JOIN PERSONEN P ON "
                        "P.PERSONID = F.PERSONID WHERE F.VEREINID = 31 AND F.VEREINFUNKTTYPID = 9"),
              (std::vector<std::string>{"Thalmann"}));
    // The region's key is looked up by its number 4 (key 7).
    EXPECT_EQ(inst.rows("SELECT BEZIRKID, BEZIRKFUNKTTYPID FROM BEZIRKFUNKTIONAERE"),
              (std::vector<std::string>{"7|4"}));

    // Fee classes: five groups; class 3 ends in group 1; no other club's memberships.
    EXPECT_EQ(inst.rows("SELECT BEZEICHNUNG FROM MABRECHNUNGSGRP ORDER BY MABRECHNUNGSGRPID"),
              (std::vector<std::string>{"Standard", "Ohne Beitrag", "Familie", "BeitrKl. 6",
                                        "BeitrKl. 7", "BeitrKl. 8"}));
    EXPECT_EQ(inst.scalar("SELECT MABRECHNUNGSGRPID FROM MABRECHNUNGSGRPZUORDNUNG WHERE "
                          "MITGLIEDSCHAFTID = :M",
                          {{"M", mitglied(inst, "41201031")}})
                  .asInt64(),
              1);
    // Every ordinary membership without a group ends in group 1, also one of a club
    // that has no member row in the file (Bauknecht's first club 412031).
    EXPECT_EQ(inst.rows("SELECT Z.MABRECHNUNGSGRPID FROM MABRECHNUNGSGRPZUORDNUNG Z JOIN "
                        "MITGLIEDSCHAFTEN M ON M.MITGLIEDSCHAFTID = Z.MITGLIEDSCHAFTID JOIN "
                        "PERSONEN P ON P.PERSONID = M.PERSONID WHERE P.NAMEN = 'Bauknecht' AND "
                        "M.VEREINID = 33"),
              (std::vector<std::string>{"1"}));
    EXPECT_EQ(inst.count("MITGLIEDSCHAFTEN M",
                         "M.MITGLIEDSTYPID = 0 AND NOT EXISTS (SELECT 1 FROM "
                         "MABRECHNUNGSGRPZUORDNUNG Z WHERE "
                         "Z.MITGLIEDSCHAFTID = M.MITGLIEDSCHAFTID)"),
              0);

    // A second run adds no row anywhere.
    auto before = counts(inst);
    ImportDORVwin again(*inst.dm, inst.opener());
    again.AccDbFilename = fixture("Daten/dorvvd.mdb");
    again.SchwarzMitgliedsTyp = 3;
    again.run({});
    EXPECT_EQ(counts(inst), before);
}

std::vector<std::string> startLines(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.rfind("starte", 0) == 0)
            out.push_back(l);
    return out;
}

TEST(ImportSteps, LevelsAndTheDistrictDataSetLimitTheSteps) {
    {
        Installation inst(ltDORV);
        seedMembers(inst);
        ImportDORVwin w(*inst.dm, inst.opener());
        w.AccDbFilename = fixture("Daten/dorvvd.mdb");
        w.SchwarzMitgliedsTyp = 3;
        w.run({});
        auto starts = startLines(w.Lines);
        EXPECT_FALSE(hasLine(starts, "starte Import Interessen..."));
        EXPECT_FALSE(hasLine(starts, "starte Import spartenfremder Mitglieder..."));
        EXPECT_TRUE(hasLine(starts, "starte Import Bankdaten Vereine..."));
        // Club bank data: trimmed, the mandate date as last use but no start of
        // validity (only a member's mandate date gives one); empty and null IBANs and
        // clubs that are not local are left out.
        EXPECT_EQ(inst.rows("SELECT VEREINID, IBAN, BIC, MANDATNR, BANKNAME, LETZTENUTZUNG, "
                            "GUELTIGVON FROM BANKDATENVEREIN ORDER BY VEREINID"),
                  (std::vector<std::string>{
                      "31|DE33500000000000412017|MARKDEF1500|GAU412-V412017||2014-01-15|null",
                      "32|DE39200000000000412023|MARKDEF1200|GAU412-V412023|Deutsche Bundesbank "
                      "Hamburg|2014-01-15|null"}));
    }
    {
        // The district's data set has no additional-field table: only interests,
        // dates and officials.
        Installation inst(ltVerein);
        seedMembers(inst, fixture("tragvd.mdb"));
        ImportDORVwin w(*inst.dm, inst.opener());
        w.AccDbFilename = fixture("tragvd.mdb");
        w.SchwarzMitgliedsTyp = 3;
        EXPECT_FALSE(w.probe());
        w.run({});
        EXPECT_EQ(startLines(w.Lines),
                  (std::vector<std::string>{"starte Import Interessen...",
                                            "starte Aktualisierung Eintritts-/Austrittsdatum ...",
                                            "starte Import Funktionäre ..."}));
        // An official of an office that is not here is named and counted.
        EXPECT_EQ(w.Lines[w.Lines.size() - 2], "Importvorgang mit Fehlern abgeschlossen.");
        EXPECT_EQ(w.Fehler.Sonstige, 1);
        EXPECT_EQ(std::count_if(w.Lines.begin(), w.Lines.end(),
                                [](const std::string& z) {
                                    return z.rfind(
                                               "Funktionär: Wendt, Oliver 412017 "
                                               "FunktionärsNr:99 ",
                                               0) == 0;
                                }),
                  1);
    }
}

TEST(ImportSteps, OfficialsAtDistrictLevel) {
    Installation inst(ltGau);
    seedMembers(inst);
    // An ended term of office 1 and a current holder of office 2 who is replaced.
    auto andere = inst.scalar("SELECT PERSONID FROM PASSDATEN WHERE PASSNUMMER = '41201020'");
    inst.exec(
        "INSERT INTO VEREINFUNKTIONAERE (VEREINID, VEREINFUNKTTYPID, PERSONID, VON, BIS, "
        "UEBERTRAGEN) VALUES (31, 1, :P, '2001-01-01', '2013-12-31', 0)",
        {{"P", andere}});
    inst.exec(
        "INSERT INTO VEREINFUNKTIONAERE (VEREINID, VEREINFUNKTTYPID, PERSONID, VON, "
        "UEBERTRAGEN) VALUES (31, 2, :P, '2001-01-01', 0)",
        {{"P", andere}});
    ImportDORVwin w(*inst.dm, inst.opener());
    w.AccDbFilename = fixture("Daten/dorvvd.mdb");
    w.importFunktionaere();
    EXPECT_EQ(inst.count("BEZIRKFUNKTIONAERE"), 0);
    // District officials: "412" is no pass (the name search finds Pfefferkorn, not
    // the other holder of the placeholder); "filler" and the name search.
    EXPECT_EQ(inst.rows("SELECT F.GAUID, F.GAUFUNKTTYPID, P.NAMEN FROM GAUFUNKTIONAERE F JOIN "
                        "PERSONEN P ON P.PERSONID = F.PERSONID ORDER BY 2"),
              (std::vector<std::string>{"21|1|Pfefferkorn", "21|4|Engelhardt", "21|17|Meier"}));
    // Club officials of another district are skipped; 412023's official is written.
    EXPECT_EQ(inst.count("VEREINFUNKTIONAERE", "VEREINID NOT IN (31, 32)"), 0);
    EXPECT_EQ(inst.count("VEREINFUNKTIONAERE", "VEREINID = 32"), 1);
    EXPECT_TRUE(hasLine(
        w.Lines, "  VereinsFunkt. nicht eindeutig(starte weitere Suche): Brenneisen, Klaus"));
    EXPECT_TRUE(hasLine(w.Lines, "  Fehler: 1"));
    EXPECT_EQ(inst.count("VEREINFUNKTIONAERE", "VEREINFUNKTTYPID = 17"), 0);
    // The ended term stays, the current one of office 2 now has the imported holder.
    EXPECT_EQ(inst.rows("SELECT F.VON, F.BIS, P.NAMEN, F.UEBERTRAGEN FROM VEREINFUNKTIONAERE F "
                        "JOIN PERSONEN P ON P.PERSONID = F.PERSONID WHERE F.VEREINID = 31 AND "
                        "F.VEREINFUNKTTYPID IN (1, 2) ORDER BY F.VEREINFUNKTTYPID, F.VON"),
              (std::vector<std::string>{"2001-01-01|2013-12-31|Vogelsang|0",
                                        "2014-01-01|null|Sonnleitner|1",
                                        "2014-01-01|null|Brückner-Hofstätter|1"}));
    auto before = inst.rows("SELECT * FROM VEREINFUNKTIONAERE ORDER BY 1");
    ImportDORVwin again(*inst.dm, inst.opener());
    again.AccDbFilename = fixture("Daten/dorvvd.mdb");
    again.importFunktionaere();
    EXPECT_EQ(inst.rows("SELECT * FROM VEREINFUNKTIONAERE ORDER BY 1"), before);
}

// The member bank step logs a failing row and goes on; the steps of the clubs' bank
// data and of the members of other branches have no row handler: a failing row
// rolls their whole step back and ends the run with the error, the steps before
// stay written.
TEST(ImportSteps, AFailingRowEndsTheStepsWithoutRowHandler) {
    const auto abbruch = fixture("abbruch/dorvvd.mdb");
    auto isTruncation = [](const std::string& s) {
        return s.find("erlaubt sind 30 Zeichen, angegeben waren 35") != std::string::npos;
    };
    {
        Installation inst(ltVerein);
        seedMembers(inst, abbruch);
        ImportDORVwin w(*inst.dm, inst.opener());
        w.AccDbFilename = abbruch;
        w.SchwarzMitgliedsTyp = 3;
        try {
            w.run({});
            ADD_FAILURE() << "Zeller's bank data end the run";
        } catch (const std::exception& e) {
            EXPECT_TRUE(isTruncation(e.what())) << e.what();
        }
        EXPECT_TRUE(hasLine(w.Lines, "Import Zusatzfelder abgeschlossen."));
        EXPECT_TRUE(hasLine(w.Lines, "starte Import spartenfremder Mitglieder..."));
        EXPECT_FALSE(hasLine(w.Lines, "Import spartenfremder Mitglieder abgeschlossen."));
        EXPECT_FALSE(hasLine(w.Lines, "starte Import Interessen..."));
        EXPECT_FALSE(hasLine(w.Lines, "Importvorgang abgeschlossen."));
        // Nobody of the other branches came in, the ones before Zeller neither.
        EXPECT_EQ(inst.count("PERSONEN", "NAMEN IN ('Zeller', 'Brandl', 'Ackermann')"), 0);
        EXPECT_EQ(inst.count("MITGLIEDSCHAFTEN", "MITGLIEDSTYPID = 3"), 0);
    }
    {
        Installation inst(ltGau);
        ImportDORVwin w(*inst.dm, inst.opener());
        w.AccDbFilename = abbruch;
        EXPECT_ANY_THROW(w.importBankdatenVereine());
        EXPECT_FALSE(hasLine(w.Lines, "Import Bankdaten Vereine abgeschlossen."));
        EXPECT_EQ(inst.count("BANKDATENVEREIN"), 0);
    }
}

// A second run of the step for members of other branches that brings other entry
// and exit dates marks the membership for upload again, with the change stamp.
TEST(ImportSteps, OtherBranchMembershipChangedByARerunIsMarkedForUpload) {
    Installation inst(ltVerein);
    auto datei = [](db::Date eintritt, db::Value austritt) {
        access::AccessRow r;
        for (const auto& [k, v] : std::vector<std::pair<const char*, db::Value>>{
                 {"Gau", db::Value(412)},
                 {"Verein", db::Value(17)},
                 {"Mitglied", db::Value(77)},
                 {"Mitglied_GAU", db::Value()},
                 {"BTK_DORV", db::Value(9)},
                 {"MName", db::Value("Falk")},
                 {"Vorname", db::Value("Frieda")},
                 {"Geburtsdatum", db::Value(db::Date{1970, 3, 4})},
                 {"Geschlecht", db::Value(2)},
                 {"Strasse", db::Value("Weg 1")},
                 {"PLZ", db::Value("82362")},
                 {"Ort", db::Value("Weilheim")},
                 {"IBAN", db::Value()}})
            r.set(k, v);
        r.set("Eintritt", db::Value(eintritt));
        r.set("Austritt", austritt);
        return access::AccessOpener([r](const std::string&) {
            auto m = std::make_unique<access::MemoryAccessDatabase>();
            m->addTable("tblMitglieder", {r});
            m->addTable("tblZusatztexte", {});
            m->addTable("tblBanken", {});
            return std::unique_ptr<access::AccessDatabase>(std::move(m));
        });
    };
    const char* mitgliedschaft =
        "SELECT M.EINTRITTVEREIN, M.AUSTRITTVEREIN, M.GEAENDERTAM, M.UEBERTRAGEN FROM "
        "MITGLIEDSCHAFTEN M JOIN PERSONEN P ON P.PERSONID = M.PERSONID WHERE P.NAMEN = 'Falk' "
        "AND M.MITGLIEDSTYPID = 3";
    {
        ImportDORVwin w(*inst.dm, datei({2010, 2, 1}, db::Value()));
        w.AccDbFilename = "speicher.mdb";
        w.SchwarzMitgliedsTyp = 3;
        w.importSchwarzeMitglieder();
    }
    EXPECT_EQ(inst.rows(mitgliedschaft),
              (std::vector<std::string>{"2010-02-01|null|2024-05-17T10:30:15|1"}));
    // Sent up meanwhile.
    inst.exec("UPDATE MITGLIEDSCHAFTEN SET UEBERTRAGEN = 0");
    inst.clock.time.minute = 45;
    {
        ImportDORVwin w(*inst.dm, datei({2012, 3, 15}, db::Value(db::Date{2023, 12, 31})));
        w.AccDbFilename = "speicher.mdb";
        w.SchwarzMitgliedsTyp = 3;
        w.importSchwarzeMitglieder();
    }
    EXPECT_EQ(inst.rows(mitgliedschaft),
              (std::vector<std::string>{"2012-03-15|2023-12-31|2024-05-17T10:45:15|1"}));
    EXPECT_EQ(inst.count("PERSONEN", "NAMEN = 'Falk'"), 1);
}

TEST(ImportSteps, BankDataUpdatesTheActiveRowAndKeepsTheOthers) {
    Installation inst(ltVerein);
    seedMembers(inst);
    auto m = mitglied(inst, "41201001");
    const char* insert =
        "INSERT INTO BANKDATEN (MITGLIEDSCHAFTID, IBAN, BIC, GUELTIGVON, GUELTIGBIS, GELOESCHT, "
        "ERSTELLTAM, UEBERTRAGEN) VALUES (:M, :IBAN, 'X', :VON, :BIS, :DEL, '2000-01-01', 0)";
    inst.exec(insert,
              {{"M", m}, {"IBAN", "GELOESCHT"}, {"VON", nullptr}, {"BIS", nullptr}, {"DEL", 1}});
    inst.exec(insert, {{"M", m},
                       {"IBAN", "BEENDET"},
                       {"VON", nullptr},
                       {"BIS", db::Date{2020, 1, 1}},
                       {"DEL", 0}});
    inst.exec(
        insert,
        {{"M", m}, {"IBAN", "AKTIV"}, {"VON", db::Date{2010, 1, 1}}, {"BIS", nullptr}, {"DEL", 0}});
    ImportDORVwin w(*inst.dm, inst.opener());
    w.AccDbFilename = fixture("Daten/dorvvd.mdb");
    w.importBankdatenMitglieder();
    w.importBankdatenMitglieder();
    EXPECT_EQ(inst.rows("SELECT IBAN, GELOESCHT, ERSTELLTAM, UEBERTRAGEN FROM BANKDATEN WHERE "
                        "MITGLIEDSCHAFTID = :M ORDER BY BANKDATENID",
                        {{"M", m}}),
              (std::vector<std::string>{"GELOESCHT|1|2000-01-01|0", "BEENDET|0|2000-01-01|0",
                                        "DE10100000000001234561|0|2000-01-01|1"}));
}
}  // namespace

namespace {

// An older database held in memory with only the officials table.
access::AccessOpener nurFunktionaere(access::AccessRows rows) {
    return [rows](const std::string&) {
        auto m = std::make_unique<access::MemoryAccessDatabase>();
        m->addTable("tblFunktionaere", rows);
        return std::unique_ptr<access::AccessDatabase>(std::move(m));
    };
}

access::AccessRow vereinsFunktionaer(int amt, const std::string& ausweis, const std::string& name) {
    access::AccessRow r;
    r.set("Gau", db::Value(412));
    r.set("Verein", db::Value(17));
    r.set("VereinsNr", db::Value(412017));
    r.set("FunktionaersNr", db::Value(amt));
    r.set("AusweisNr", db::Value(std::stoll(ausweis)));
    r.set("filler", db::Value());
    r.set("Name", db::Value(name));
    r.set("Vorname", db::Value("X"));
    r.set("Geburtsdatum", db::Value());
    r.set("Geschlecht", db::Value(1));
    return r;
}

// Office 6 may have several holders: an imported holder gets a term of his own
// beside the current one, stamped; the holder imported again changes nothing.
// Office 2 has one holder: the current term is taken over.
TEST(ImportSteps, AnOfficeOfSeveralHoldersGetsOneMoreTerm) {
    Installation inst(ltVerein);
    seedMembers(inst);
    auto person = [&](const char* pass) {
        return inst.scalar("SELECT PERSONID FROM PASSDATEN WHERE PASSNUMMER = :P", {{"P", pass}});
    };
    for (int amt : {2, 6})
        inst.exec(
            "INSERT INTO VEREINFUNKTIONAERE (VEREINID, VEREINFUNKTTYPID, PERSONID, VON, "
            "UEBERTRAGEN) VALUES (31, :T, :P, '2010-03-01', 0)",
            {{"T", amt}, {"P", person("41201020")}});
    const auto zeilen = [&] {
        return inst.rows(
            "SELECT F.VEREINFUNKTTYPID, P.PASSNUMMER, F.VON, F.BIS, F.GEAENDERTAM, "
            "F.GEAENDERTVON, F.UEBERTRAGEN FROM VEREINFUNKTIONAERE F JOIN PASSDATEN P ON "
            "P.PERSONID = F.PERSONID AND P.PASSNUMMER STARTING WITH '412' ORDER BY 1, 3, 2");
    };
    const std::vector<std::string> erwartet = {
        "2|41201001|2014-01-01|null|2024-05-17T10:30:15|412017 Verein 412017|1",
        "6|41201020|2010-03-01|null|null|null|0",
        "6|41201001|2014-01-01|null|2024-05-17T10:30:15|412017 Verein 412017|1"};
    for (int lauf = 0; lauf < 2; ++lauf) {
        ImportDORVwin w(*inst.dm, nurFunktionaere({vereinsFunktionaer(2, "41201001", "Neu"),
                                                   vereinsFunktionaer(6, "41201001", "Neu"),
                                                   vereinsFunktionaer(6, "41201020", "Alt")}));
        w.AccDbFilename = "speicher.mdb";
        w.importFunktionaere();
        EXPECT_FALSE(hasLine(w.Lines, "  Fehler: 1"));
        EXPECT_EQ(zeilen(), erwartet) << "run " << lauf + 1;
    }
}

// The fee-class step is all or nothing: when its last statement fails (no billing
// group 1 for the memberships left without a group), the groups it created and
// every assignment it made are gone; assignments made before stay; the run stops.
TEST(ImportSteps, TheFeeClassStepRollsBackWhole) {
    Installation inst(ltVerein);
    seedMembers(inst);
    inst.exec(
        "INSERT INTO MABRECHNUNGSGRP (MABRECHNUNGSGRPID, MITGLIEDSTYPID, BEZEICHNUNG, "
        "UEBERTRAGEN) VALUES (2, 0, 'Jugend', 0)");
    inst.exec(
        "INSERT INTO MABRECHNUNGSGRPZUORDNUNG (MABRECHNUNGSGRPID, MITGLIEDSCHAFTID) VALUES (2, "
        ":M)",
        {{"M", mitglied(inst, "41201001")}});
    inst.exec("DELETE FROM MABRECHNUNGSGRP WHERE MABRECHNUNGSGRPID = 1");
    const auto gruppen = inst.rows("SELECT * FROM MABRECHNUNGSGRP ORDER BY 1");
    const auto zuordnungen = inst.rows("SELECT * FROM MABRECHNUNGSGRPZUORDNUNG ORDER BY 1");
    ImportDORVwin w(*inst.dm, inst.opener());
    w.AccDbFilename = fixture("Daten/dorvvd.mdb");
    ImportDORVwin::Optionen nurPreislisten;
    for (bool* o :
         {&nurPreislisten.BankdatenMitglieder, &nurPreislisten.BankdatenVereine,
          &nurPreislisten.Zusatzfelder, &nurPreislisten.SpartenfremdeMitglieder,
          &nurPreislisten.Interessen, &nurPreislisten.Ehrungen, &nurPreislisten.EintrittsDatum,
          &nurPreislisten.Historie, &nurPreislisten.Funktionaere})
        *o = false;
    EXPECT_ANY_THROW(w.run(nurPreislisten));
    EXPECT_TRUE(hasLine(w.Lines, "starte Import Beitragsklassen / setze Preislisten ..."));
    EXPECT_FALSE(hasLine(w.Lines, "Import Beitragsklassen abgeschlossen."));
    EXPECT_FALSE(hasLine(w.Lines, "Importvorgang abgeschlossen."));
    EXPECT_EQ(inst.rows("SELECT * FROM MABRECHNUNGSGRP ORDER BY 1"), gruppen);
    EXPECT_EQ(inst.rows("SELECT * FROM MABRECHNUNGSGRPZUORDNUNG ORDER BY 1"), zuordnungen);
    // With group 1 back the same step runs through and creates the class groups.
    inst.exec(
        "INSERT INTO MABRECHNUNGSGRP (MABRECHNUNGSGRPID, MITGLIEDSTYPID, BEZEICHNUNG, "
        "UEBERTRAGEN) VALUES (1, 0, 'Standard', 0)");
    ImportDORVwin again(*inst.dm, inst.opener());
    again.AccDbFilename = fixture("Daten/dorvvd.mdb");
    again.importPreislisten();
    EXPECT_EQ(inst.count("MABRECHNUNGSGRP", "BEZEICHNUNG = 'Familie'"), 1);
    EXPECT_EQ(inst.count("MABRECHNUNGSGRPZUORDNUNG", "MABRECHNUNGSGRPID = 2"), 1);
}

}  // namespace
