// The person, membership and pass procedures on small fixtures.

#include <gtest/gtest.h>

#include "tests/client/core/procedures/ProcedureTestSupport.h"

namespace ymo::client::test {
namespace {

using ymo::db::Date;
using ymo::db::Value;

Value date(const char* iso) {
    return Value(Date::parseIso(iso));
}

// Rows of DOUBLETTEN_DLG_ERW2 as (PERSONID, DBLTYP), ordered by PERSONID.
std::vector<std::pair<std::int64_t, std::int64_t>> duplicates(ymo::db::Connection& c,
                                                              const char* namen,
                                                              const char* vorname,
                                                              const char* geburt, int geschlecht,
                                                              const char* plz, int verein = 0) {
    const std::string sql =
        verein ? "SELECT PERSONID, DBLTYP FROM DOUBLETTEN_VEREIN(:N, :V, :D, :G, :P, :C) "
                 "ORDER BY PERSONID"
               : "SELECT PERSONID, DBLTYP FROM DOUBLETTEN_DLG_ERW2(:N, :V, :D, :G, :P) "
                 "ORDER BY PERSONID";
    Params p{{"N", namen}, {"V", vorname}, {"D", date(geburt)}, {"G", geschlecht}, {"P", plz}};
    if (verein)
        p.push_back({"C", verein});
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (auto& r : queryRows(c, sql, p))
        out.emplace_back(r[0].asInt64(), r[1].asInt64());
    return out;
}

TEST_F(ProcedureTest, DuplicateSearchRunsItsFourSearchesInOrder) {
    const auto meyer = person("Meyer", "Hans", "1970-02-01", 1, "80331");
    const auto swapped = person("Peter", "Krause", "1965-05-05", 1, "80331");
    const auto married = person("Schmidt", "Anna-Lena", "1980-03-03", 0, "80331");
    const auto mixed = person("Huber", "Josef", "1970-12-01", 1, "82001");
    const auto exact = person("Gruber", "Franz Xaver", "1975-07-07", 1, "80331");
    const auto alike = person("Grueber", "Franz", "1975-07-07", 1, "80331");
    struct Case {
        const char *namen, *vorname, *geburt;
        int geschlecht;
        const char* plz;
        std::vector<std::pair<std::int64_t, std::int64_t>> want;
    };
    const Case cases[] = {
        // sounds alike, short first names equal
        {"Meier", "Hans-Peter", "1970-02-01", 1, "80331", {{meyer, 2}}},
        // surname and first name swapped
        {"Krause", "Peter", "1965-05-05", 1, "80331", {{swapped, 2}}},
        // married: new surname, same short first name, sex and birth date
        {"Müller", "Anna", "1980-03-03", 0, "80331", {{married, 3}}},
        // day and month mixed up: found only with the same postal code
        {"Huber", "Josef", "1970-01-12", 1, "82001", {{mixed, 4}}},
        {"Huber", "Josef", "1970-01-12", 1, "80331", {}},
        // an exact match hides the phonetic one (Grueber, Franz would match search 2)
        {"Gruber", "Franz Xaver", "1975-07-07", 1, "80331", {{exact, 1}}},
        {"Grüber", "Franz", "1975-07-07", 1, "80331", {{alike, 1}}},
        {"Niemand", "Otto", "1990-01-01", 1, "80331", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(duplicates(conn(), c.namen, c.vorname, c.geburt, c.geschlecht, c.plz), c.want)
            << c.namen << ", " << c.vorname;

    // Restricted to the members of one club (any membership, left ones too).
    membership(meyer, 2, false);
    EXPECT_EQ(duplicates(conn(), "Meier", "Hans", "1970-02-01", 1, "80331", 2),
              (std::vector<std::pair<std::int64_t, std::int64_t>>{{meyer, 2}}));
    EXPECT_TRUE(duplicates(conn(), "Meier", "Hans", "1970-02-01", 1, "80331", 3).empty());

    // The older searches: phonetic on the full first names, and again by sex.
    EXPECT_EQ(count("SELECT COUNT(*) FROM DOUBLETTEN_DLG('Meier', 'Hans', '1970-02-01')"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM DOUBLETTEN_DLG_ERW('Meier', 'Hans', '1970-02-01', 1)"),
              2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM DOUBLETTEN_DLG_ERW('Meier', 'Hans', '1970-02-01', 0)"),
              1);
}

TEST_F(ProcedureTest, PassNumberCounterOfADistrict) {
    conn().execute("UPDATE GAUE SET PASSNRZAEHLER = 99998 WHERE GAUID = 1");
    conn().execute("UPDATE GAUE SET PASSNRZAEHLER = 16 WHERE GAUID = 2");
    EXPECT_EQ(count("SELECT NEWPASSNR FROM GETNEWPASSNR(2)"), 20500017);
    EXPECT_EQ(count("SELECT NEWPASSNR FROM GETNEWPASSNR(1)"), 11099999);
    try {
        queryRows(conn(), "SELECT NEWPASSNR FROM GETNEWPASSNR(1)");
        ADD_FAILURE() << "no overflow";
    } catch (const ymo::db::DbError& e) {
        EXPECT_NE(std::string(e.what()).find("Die neue PassNr ueberschreitet die Genzen"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(count("SELECT PASSNRZAEHLER FROM GAUE WHERE GAUID = 1"), 99999);
    // An unknown district fails at once instead of counting up to the limit.
    try {
        queryRows(conn(), "SELECT NEWPASSNR FROM GETNEWPASSNR(99)");
        ADD_FAILURE() << "no error for an unknown district";
    } catch (const ymo::db::DbError& e) {
        EXPECT_NE(std::string(e.what()).find("der Gau mit der ID 99 ist nicht vorhanden"),
                  std::string::npos)
            << e.what();
    }
}

TEST_F(ProcedureTest, PassHistoryComingNumberAndPersonAsOnThePass) {
    const auto p = person("Maier", "Karl", "1960-01-01");
    pass(p, 1, 2, "11000001", "2005-01-01", "2010-01-01");
    pass(p, 2, 2, "11000002", "2010-01-01", "2015-01-01");
    const auto last = pass(p, 1, 1, "11000003", "2015-01-01", "2020-01-01");
    pass(p, 2, 3, "11000004", "2021-01-01", "2022-01-01");  // rejected: left out
    auto rows = queryRows(conn(),
                          "SELECT PASSDATENID, VEREINNR, GUELTIGVON, GUELTIGBIS "
                          "FROM PASSDATEN_HISTORY(:P)",
                          {{"P", p}});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0].asInt64(), last);
    EXPECT_EQ(rows[0][1].asInt64(), 110001);
    EXPECT_EQ(rows[0][2].asString(), "2015-01-01");
    EXPECT_EQ(rows[1][1].asInt64(), 110002);
    EXPECT_EQ(rows[2][1].asInt64(), 110001);
    EXPECT_EQ(rows[2][3].asString(), "2010-01-01");
    // Two passes of one club in a row make one period from the oldest to the newest.
    const auto q = person("Maier", "Eva", "1961-01-01", 0);
    const auto older = pass(q, 1, 2, "1", "2000-01-01", "2004-12-31");
    pass(q, 1, 1, "2", "2005-01-01", "2009-12-31");
    rows =
        queryRows(conn(), "SELECT PASSDATENID, GUELTIGVON, GUELTIGBIS FROM PASSDATEN_HISTORY(:P)",
                  {{"P", q}});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].asInt64(), older);
    EXPECT_EQ(rows[0][1].asString() + "/" + rows[0][2].asString(), "2000-01-01/2009-12-31");

    // Coming number: the accepted pass changed last, else the last application.
    const auto r = person("Kern", "Ida", "1990-01-01", 0);
    pass(r, 1, 0, "A1", "", "", "2021-01-01 10:00:00");
    pass(r, 1, 0, "A2", "", "", "2021-02-01 10:00:00");
    EXPECT_EQ(conn().scalar("SELECT PASSNUMMER FROM ZUKUNFTPASSNUMMER(:P)", {{"P", r}}).asString(),
              "A2");
    pass(r, 1, 4, "B1", "", "", "2020-01-01 10:00:00");
    EXPECT_EQ(conn().scalar("SELECT PASSNUMMER FROM ZUKUNFTPASSNUMMER(:P)", {{"P", r}}).asString(),
              "B1");
    EXPECT_EQ(count("SELECT COUNT(*) FROM ZUKUNFTPASSNUMMER(-1) WHERE PASSNUMMER IS NULL"), 1);

    // The person as the active pass shows it.
    conn().execute("UPDATE PASSDATEN SET NAMEN = 'Mayer' WHERE PASSDATENID = :P", {{"P", last}});
    auto shown = [&](int auspass) {
        return queryRows(conn(),
                         "SELECT NAMEN, VEREINNR, ERSTVEREINID_1, PASSNUMMER "
                         "FROM PERSONAUSPASS(:P, :A)",
                         {{"P", p}, {"A", auspass}});
    };
    ASSERT_EQ(shown(0).size(), 1u);
    EXPECT_EQ(shown(0)[0][0].asString(), "Maier");
    EXPECT_EQ(shown(1)[0][0].asString(), "Mayer");
    EXPECT_EQ(shown(1)[0][3].asString(), "11000003");
    auto activeOne =
        queryRows(conn(), "SELECT NAMEN, ERSTVEREINID_1 FROM PERSONAUSPASS(:P, 1)", {{"P", q}});
    EXPECT_EQ(activeOne.size(), 1u);
}

TEST_F(ProcedureTest, FamiliesAndPersonServices) {
    const auto a = person("Huber", "Sepp", "1950-01-01");
    const auto b = person("Huber", "Resi", "1952-01-01", 0);
    const auto c = person("Moser", "Vroni", "1980-01-01", 0);
    const auto d = person("Gone", "Ghost", "1980-01-01");
    const auto grp = conn()
                         .scalar(
                             "INSERT INTO FAMILIEN (FAMILIENGRP, PERSONID) VALUES (0, :P) "
                             "RETURNING FAMILIENGRP",
                             {{"P", a}})
                         .asInt64();
    for (auto p : {b, c})
        conn().execute("INSERT INTO FAMILIEN (FAMILIENGRP, PERSONID) VALUES (:G, :P)",
                       {{"G", grp}, {"P", p}});
    conn().execute("INSERT INTO FAMILIEN (FAMILIENGRP, PERSONID, GELOESCHT) VALUES (:G, :P, 1)",
                   {{"G", grp}, {"P", d}});
    conn().execute("INSERT INTO FAMILIEN (FAMILIENGRP, PERSONID, GELOESCHT) VALUES (0, :P, 1)",
                   {{"P", d}});
    auto fam = queryRows(conn(), "SELECT OFAMILIENGRP, OFNAME FROM ALLEFAMILIEN ORDER BY OFNAME");
    ASSERT_EQ(fam.size(), 1u);
    EXPECT_EQ(fam[0][0].asInt64(), grp);
    EXPECT_EQ(fam[0][1].asString(), "Huber, Moser");
    EXPECT_EQ(conn().scalar("SELECT OFNAME FROM FAMILIENNAME(:G)", {{"G", grp}}).asString(),
              "Gone, Huber, Moser");

    // The person and all its passes get the new values; the upload mark stays.
    pass(a, 1, 1, "11000009");
    conn().execute("UPDATE PERSONEN SET UEBERTRAGEN = 0");
    conn().execute(
        "EXECUTE PROCEDURE UPDATEPERSONPASS(:P, 'Dr.', 'Jürgen', 'Weiß', '1951-02-02', 1, "
        "'Gasse 2', '80000', 'Dorf')",
        {{"P", a}});
    auto r = queryRows(conn(),
                       "SELECT P.NAMENEX, P.VORNAMEEX2, P.TITEL, P.UEBERTRAGEN, D.NAMEN, "
                       "D.GEBURTSDATUM FROM PERSONEN P JOIN PASSDATEN D ON D.PERSONID = "
                       "P.PERSONID WHERE P.PERSONID = :P",
                       {{"P", a}});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0][0].asString(), "Weiss");
    EXPECT_EQ(r[0][1].asString(), "Juergen");
    EXPECT_EQ(r[0][2].asString(), "Dr.");
    EXPECT_EQ(r[0][3].asInt64(), 0);
    EXPECT_EQ(r[0][4].asString(), "Weiß");
    EXPECT_EQ(r[0][5].asString(), "1951-02-02");

    conn().execute("EXECUTE PROCEDURE DELETEADDRESS(:P)", {{"P", a}});
    EXPECT_EQ(count("SELECT COUNT(*) FROM PERSONEN WHERE PERSONID = :P AND PLZ IS NULL AND "
                    "ORT IS NULL AND STRASSE IS NULL",
                    {{"P", a}}),
              1);

    // Titles move out of the first names.
    const auto t1 = person("Lang", "Prof. Dr. Dr. Max", "1940-01-01");
    const auto t2 = person("Kurz", "Anna Dr. Maria", "1941-01-01", 0);
    conn().execute("EXECUTE PROCEDURE VORNAMETITEL");
    auto titled = [&](std::int64_t id) {
        auto row = queryRows(conn(), "SELECT TITEL, VORNAME FROM PERSONEN WHERE PERSONID = :P",
                             {{"P", id}});
        return row[0][0].asString() + "|" + row[0][1].asString();
    };
    EXPECT_EQ(titled(t1), "Prof. Dr. Dr.|Max");
    EXPECT_EQ(titled(t2), "Dr.|Anna Maria");
}

TEST_F(ProcedureTest, OlderProgramImportInsertsPersonMembershipAndPass) {
    conn().execute(
        "INSERT INTO DISZIPLINEN (DISZIPLINID, DISZIPLINNR, DISZIPLIN) VALUES (4, '1.10', 'LG')");
    const auto id = conn()
                        .scalar(
                            "SELECT PERSONID FROM INSERT_PERS_MIT_PASS(110001, 'Alt', 'Otto', "
                            "'Weg 1', '80000', 'Dorf', '1950-01-01', 1, '1990-01-01', NULL, "
                            "7, 8, '11012345', '2020-01-01', '2025-12-31', '2020-01-02', 0, "
                            "'1990-01-01')")
                        .asInt64();
    EXPECT_EQ(count("SELECT COUNT(*) FROM PERSONEN WHERE PERSONID = :P AND ERSTVEREINID = 1 "
                    "AND UEBERTRAGEN = 1",
                    {{"P", id}}),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM MITGLIEDSCHAFTEN WHERE PERSONID = :P AND VEREINID = 1 "
                    "AND VEREINIDENTNR = 7 AND GAUIDENTNR = 8 AND INTERESSEN = 0",
                    {{"P", id}}),
              1);
    EXPECT_EQ(count("SELECT PASSSTATUS FROM PASSDATEN WHERE PERSONID = :P", {{"P", id}}), 1);

    conn().execute("EXECUTE PROCEDURE INSERT_PASSZV(110002, '1.10', '11012345')");
    EXPECT_EQ(count("SELECT COUNT(*) FROM PASSDATENZV WHERE VEREINID = 2 AND DISZIPLINID = 4"), 1);
    EXPECT_EQ(count("SELECT ZVVORHANDEN FROM PERSONEN WHERE PERSONID = :P", {{"P", id}}), 1);

    // An unknown club fails on the membership.
    EXPECT_THROW(queryRows(conn(),
                           "SELECT PERSONID FROM INSERT_PERS_MIT_PASS(999999, 'X', 'Y', NULL, "
                           "NULL, NULL, '1950-01-01', 1, NULL, '2000-01-01', NULL, NULL, '1', "
                           "NULL, NULL, NULL, 0, NULL)"),
                 ymo::db::DbError);
    EXPECT_THROW(conn().execute("EXECUTE PROCEDURE INSERT_PASSZV(110002, '9.99', '11012345')"),
                 ymo::db::DbError);

    // The pool import of the older program finds the pass holder first.
    const auto again = conn()
                           .scalar(
                               "SELECT PERSONID FROM INSERT_LOESCHPOOL(110002, 'Alt', 'Otto', "
                               "NULL, NULL, NULL, '1950-01-01', 1, NULL, NULL, NULL, NULL, "
                               "'11012345', NULL, NULL, NULL, 1, NULL)")
                           .asInt64();
    EXPECT_EQ(again, id);
    EXPECT_EQ(count("SELECT COUNT(*) FROM PASSDATEN WHERE PERSONID = :P", {{"P", id}}), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM MITGLIEDSCHAFTEN WHERE PERSONID = :P", {{"P", id}}), 2);
}

TEST_F(ProcedureTest, ServiceProceduresOfPersons) {
    // Pass counters from the numbers in use.
    const auto a = person("A", "Anton", "1970-01-01");
    const auto b = person("B", "Berta", "1970-01-01", 0);
    pass(a, 1, 1, "11000042");
    pass(b, 3, 1, "20500007");
    pass(b, 3, 2, "205ABCDE");
    conn().execute("EXECUTE PROCEDURE SERVICE_SETMAXPASSNR");
    EXPECT_EQ(count("SELECT PASSNRZAEHLER FROM GAUE WHERE GAUID = 1"), 42);
    EXPECT_EQ(count("SELECT PASSNRZAEHLER FROM GAUE WHERE GAUID = 2"), 7);

    // Swapped names, equal names, sex that does not fit the first name.
    const auto s1 = person("Krause", "Peter", "1965-05-05");
    const auto s2 = person("Peter", "Krause", "1965-05-05");
    auto swapped = queryRows(conn(), "SELECT PERSONID1, PERSONID2 FROM NAMEVERTAUSCHT");
    ASSERT_EQ(swapped.size(), 1u);
    EXPECT_EQ(swapped[0][0].asInt64(), s1);
    EXPECT_EQ(swapped[0][1].asInt64(), s2);
    person("Krause", "Peter", "1965-05-05");
    EXPECT_EQ(count("SELECT COUNT(*) FROM DOUBLETTEN"), 1);
    EXPECT_GE(count("SELECT COUNT(*) FROM DOUBLETTEN_SOUNDEX"), 3);

    std::vector<std::int64_t> maria;
    for (int i = 0; i < 4; ++i)
        maria.push_back(person("M" + std::to_string(i), "Maria", "1980-01-01", 0));
    const auto odd = person("X", "Maria-Theresia", "1980-01-01", 1);
    for (auto p : maria)
        membership(p, 1);
    membership(odd, 1);
    auto wrong = queryRows(conn(), "SELECT PERSONID, GESCHLECHT FROM VORNAMENGESCHLECHT");
    ASSERT_EQ(wrong.size(), 1u);
    EXPECT_EQ(wrong[0][0].asInt64(), odd);

    // The e-mail of an office: its own address first, else the holders' contacts.
    conn().execute(
        "INSERT INTO VEREINFUNKTTYPEN (VEREINFUNKTTYPID, VEREINFUNKTNAME, "
        "VEREINFUNKTNAMEW) VALUES (1, 'Kassier', 'Kassierin')");
    for (auto p : {a, b})
        conn().execute(
            "INSERT INTO VEREINFUNKTIONAERE (VEREINID, VEREINFUNKTTYPID, PERSONID, "
            "VON) VALUES (1, 1, :P, '2020-01-01')",
            {{"P", p}});
    conn().execute(
        "INSERT INTO KONTAKTE (PERSONID, KONTAKTTYP, KONTAKT) VALUES (:P, 4, "
        "'a@x.de')",
        {{"P", a}});
    conn().execute(
        "INSERT INTO KONTAKTE (PERSONID, KONTAKTTYP, KONTAKT) VALUES (:P, 4, "
        "'A@X.de')",
        {{"P", b}});
    conn().execute(
        "INSERT INTO KONTAKTE (PERSONID, KONTAKTTYP, KONTAKT) VALUES (:P, 4, "
        "'b@x.de')",
        {{"P", b}});
    EXPECT_EQ(conn().scalar("SELECT EMAIL FROM GETVEREINAMTEMAILADRESS(1, 1)").asString(),
              "a@x.de;b@x.de");
    conn().execute("UPDATE VEREINFUNKTIONAERE SET EMAIL = 'kasse@verein.de' WHERE PERSONID = :P",
                   {{"P", b}});
    EXPECT_EQ(conn().scalar("SELECT EMAIL FROM GETVEREINAMTEMAILADRESS(1, 1)").asString(),
              "kasse@verein.de");
}

}  // namespace
}  // namespace ymo::client::test
