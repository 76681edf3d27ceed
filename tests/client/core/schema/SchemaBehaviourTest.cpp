// A new database at work: its seed rows, the key and family triggers, the phonetic
// search over the computed indices, and the rules the schema enforces by itself.

#include <gtest/gtest.h>

#include "client/core/Phonetics.h"
#include "platform/db/DbError.h"
#include "tests/client/core/schema/SchemaTestSupport.h"

namespace ymo::client::test {
namespace {

using ymo::db::Decimal;
using ymo::db::Value;

class SchemaBehaviourTest : public SchemaDatabaseTest {
  protected:
    std::int64_t generator(const std::string& name) { return conn().genId(name, 0); }
    Value scalar(const std::string& sql, const Params& params = {}) {
        return conn().scalar(sql, params);
    }
    void expectRejected(const std::string& sql, const Params& params = {}) {
        EXPECT_THROW(conn().execute(sql, params), ymo::db::DbError) << sql;
    }
};

TEST_F(SchemaBehaviourTest, SeedRowsOfANewDatabase) {
    auto s = queryRows(conn(),
                       "SELECT EINSTELLUNGID, DBVERSION, LIZENZ, LIEFERSCHEINNR, RECHNUNGSNR, "
                       "GUTSCHRIFTNR, DORVRECHNUNGSNR, RECHNUNGSNRMITGL, RECHNUNGSNRPASS, "
                       "RECHNUNGSNRSPORT, OFFENERECHNUNGENVERWENDEN, ANONYMISIERTEDB, "
                       "LASTTRANSFERID FROM EINSTELLUNGEN");
    ASSERT_EQ(s.size(), 1u);
    const std::vector<Value> settings{1,  74, "?", 100000, 400000, 900000, nullptr,
                                      -1, -1, -1,  1,      0,      nullptr};
    EXPECT_EQ(s[0], settings);
    EXPECT_EQ(generator("GEN_EINSTELLUNGEN_ID"), 1);

    auto rates = queryRows(conn(),
                           "SELECT MWSTSATZID, SATZ, UEBERTRAGEN, TRANSFERID FROM MWSTSAETZE "
                           "ORDER BY MWSTSATZID");
    const std::vector<std::vector<Value>> wantRates{
        {1, 19.0, 0, 1001}, {2, 7.0, 0, 1001}, {3, 0.0, 0, 1001}};
    EXPECT_EQ(rates, wantRates);

    auto groups = queryRows(conn(),
                            "SELECT ARTIKELGRUPPEID, BEZEICHNUNG, UEBERTRAGEN, TRANSFERID "
                            "FROM ARTIKELGRUPPEN ORDER BY ARTIKELGRUPPEID DESC");
    const std::vector<std::vector<Value>> wantGroups{{-1, "Pässe", 0, 178},
                                                     {-2, "Porto", 0, nullptr}};
    EXPECT_EQ(groups, wantGroups);

    auto articles = queryRows(conn(),
                              "SELECT ARTIKELID, ARTIKELGRUPPEID, MWSTSATZID, ARTIKELNR, "
                              "BEZEICHNUNG, EK, VK, UEBERTRAGEN, TRANSFERID FROM ARTIKEL "
                              "ORDER BY ARTIKELID DESC");
    auto money = [](const char* s) { return Value(Decimal::parse(s)); };
    const std::vector<std::vector<Value>> wantArticles{
        {-1, -1, 2, "PASS_VOLL", "Schützenausweis voller Satz", money("8"), money("8"), 0, 178},
        {-2, -1, 2, "PASS_HALB", "Schützenausweis halber Satz", money("4"), money("4"), 0, 178},
        {-3, -1, 2, "PASS_INDIVIDUELL", "Schützenausweis individueller Satz", money("5"),
         money("6"), 0, 178},
        {-4, -2, 3, "Porto1", "Porto", money("0.70"), money("0.70"), 1, nullptr},
        {-5, -2, 3, "Porto2", "Porto", money("0.85"), money("0.85"), 1, nullptr},
        {-6, -2, 3, "Porto3", "Porto", money("1.54"), money("1.54"), 1, nullptr},
    };
    EXPECT_EQ(articles, wantArticles);

    // Nothing else in the new database.
    for (const char* t : {"PERSONEN", "VEREINE", "GAUE", "BEZIRKE", "BELEGE", "POOLPAKETE",
                          "ABRECHNUNGSZUSATZPOS", "BEITRAGSKLASSEN", "TODO", "DRUCKER"})
        EXPECT_EQ(scalar(std::string("SELECT COUNT(*) FROM ") + t).asInt64(), 0) << t;
}

TEST_F(SchemaBehaviourTest, KeyTriggersDrawOnlyForMissingKeys) {
    insertOrganisation();
    const std::int64_t first = insertPerson("Meier", "Hans");
    const std::int64_t second = insertPerson("Huber", "Sepp");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(generator("GEN_PERSONEN_ID"), 2);

    // A key of the installation's range stays as written; the generator stays put.
    conn().execute(
        "INSERT INTO PERSONEN (PERSONID, NAMEN, VORNAME, GESCHLECHT, GEBURTSDATUM) "
        "VALUES (7000000001, 'Bauer', 'Eva', 0, '1980-05-05')");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM PERSONEN WHERE PERSONID = 7000000001").asInt64(), 1);
    EXPECT_EQ(generator("GEN_PERSONEN_ID"), 2);

    // A pass gets its key and is pending for upload through the default alone.
    conn().execute(
        "INSERT INTO PASSDATEN (PERSONID, ERSTVEREINID, NAMEN, VORNAME, GEBURTSDATUM, "
        "PASSSTATUS) VALUES (1, 1, 'Meier', 'Hans', '1970-02-01', 0)");
    auto pass = queryRows(conn(), "SELECT PASSDATENID, UEBERTRAGEN, IPCACHE FROM PASSDATEN");
    ASSERT_EQ(pass.size(), 1u);
    EXPECT_EQ(pass[0], (std::vector<Value>{1, 1, 0}));

    // The federation's office types draw from their own generator.
    conn().execute(
        "INSERT INTO DORVFUNKTTYPEN (DORVFUNKTNAME, DORVFUNKTNAMEW) "
        "VALUES ('Präsident', 'Präsidentin')");
    EXPECT_EQ(generator("GEN_DORVFUNKTTYPEN_ID"), 1);
    EXPECT_EQ(generator("GEN_BANKDATEN_ID"), 0);
}

TEST_F(SchemaBehaviourTest, FamiliesAndInterestBits) {
    insertOrganisation();
    const auto a = insertPerson("Meier", "Hans");
    const auto b = insertPerson("Meier", "Anna", 0);
    const auto c = insertPerson("Huber", "Sepp");
    conn().execute("INSERT INTO FAMILIEN (FAMILIENGRP, PERSONID) VALUES (0, :P)", {{"P", a}});
    const auto group = scalar("SELECT FAMILIENGRP FROM FAMILIEN WHERE PERSONID = :P", {{"P", a}});
    conn().execute("INSERT INTO FAMILIEN (FAMILIENGRP, PERSONID) VALUES (:G, :P)",
                   {{"G", group}, {"P", b}});
    conn().execute("INSERT INTO FAMILIEN (PERSONID) VALUES (:P)", {{"P", c}});
    auto rows = queryRows(conn(), "SELECT PERSONID, FAMILIENGRP FROM FAMILIEN ORDER BY PERSONID");
    const std::vector<std::vector<Value>> want{{a, 1}, {b, 1}, {c, 2}};
    EXPECT_EQ(rows, want);

    conn().execute(
        "INSERT INTO INTERESSENTYPEN (INTERESSENTYPID, BEZEICHNUNG) VALUES (5, 'Bogen')");
    conn().execute(
        "INSERT INTO INTERESSENTYPEN (INTERESSENTYPID, BEZEICHNUNG) VALUES (1, 'Gewehr')");
    conn().execute(
        "INSERT INTO INTERESSENTYPEN (INTERESSENTYPID, BITMASKE, BEZEICHNUNG) "
        "VALUES (3, 64, 'Pistole')");
    auto bits = queryRows(conn(),
                          "SELECT INTERESSENTYPID, BITMASKE FROM INTERESSENTYPEN "
                          "ORDER BY INTERESSENTYPID");
    const std::vector<std::vector<Value>> wantBits{{1, 1}, {3, 64}, {5, 16}};
    EXPECT_EQ(bits, wantBits);
}

// The member search compares F_SOUNDEX of the folded column with F_SOUNDEX of the
// folded search text; the computed index serves it.
TEST_F(SchemaBehaviourTest, PhoneticSearchFindsNamesThatSoundAlike) {
    insertOrganisation();
    for (const char* n : {"Meier", "Meyer", "Maier", "Schmidt", "Schmitt", "Müller", "Łukasz"})
        insertPerson(n, "Hans");
    auto find = [&](const std::string& text) {
        std::vector<std::string> names;
        for (auto& r : queryRows(conn(),
                                 "SELECT NAMEN FROM PERSONEN "
                                 "WHERE F_SOUNDEX(NAMENEX) = F_SOUNDEX(:T) ORDER BY NAMEN",
                                 {{"T", text}}))
            names.push_back(r[0].asString());
        return names;
    };
    EXPECT_EQ(find("Mayer"), (std::vector<std::string>{"Maier", "Meier", "Meyer"}));
    EXPECT_EQ(find("Schmitt"), (std::vector<std::string>{"Schmidt", "Schmitt"}));
    EXPECT_EQ(find("Mueller"), (std::vector<std::string>{"Müller"}));
    EXPECT_EQ(find("Łukas"), (std::vector<std::string>{"Łukasz"}));

    // The same code as the twin computes for the client's own search.
    EXPECT_EQ(scalar("SELECT F_SOUNDEX(NAMENEX) FROM PERSONEN WHERE NAMEN = 'Meyer'").asString(),
              fSoundex("Maier"));
}

// Names beyond Latin-1 can be saved in persons and passes and are found again.
TEST_F(SchemaBehaviourTest, NamesBeyondLatin1AreStoredAndFound) {
    insertOrganisation();
    const auto id = insertPerson("Yılmaz", "Łukasz Şahin");
    conn().execute(
        "INSERT INTO PASSDATEN (PERSONID, ERSTVEREINID, NAMEN, VORNAME, GEBURTSDATUM, "
        "PASSSTATUS) VALUES (:P, 1, 'Yılmaz', 'Łukasz Şahin', '1970-02-01', 1)",
        {{"P", id}});
    EXPECT_EQ(scalar("SELECT VORNAMEEX2 FROM PERSONEN WHERE PERSONID = :P", {{"P", id}}).asString(),
              "Łukasz");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM PERSONEN WHERE F_SOUNDEX(VORNAMEEX2) = F_SOUNDEX(:T)",
                     {{"T", "Łukasz"}})
                  .asInt64(),
              1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM PASSDATEN WHERE F_SOUNDEX(NAMENEX) = F_SOUNDEX(:T)",
                     {{"T", "Yilmaz"}})
                  .asInt64(),
              1);  // the dotless ı counts as nothing, like the i
}

TEST_F(SchemaBehaviourTest, RulesTheSchemaEnforces) {
    insertOrganisation();
    // Defaults of regions, districts and clubs.
    auto defaults = queryRows(conn(),
                              "SELECT (SELECT HVTURNUS FROM VEREINE), (SELECT HVTURNUS FROM GAUE), "
                              "(SELECT HVTURNUS FROM BEZIRKE), (SELECT HVJAHR FROM VEREINE), "
                              "(SELECT HVMONAT FROM GAUE), (SELECT UEBERTRAGEN FROM VEREINE) "
                              "FROM RDB$DATABASE");
    EXPECT_EQ(defaults[0], (std::vector<Value>{3, 4, 4, 2015, 1, 1}));

    // Flags are 0 or 1; a club needs its admission date; packages need their time.
    expectRejected("UPDATE VEREINE SET AUSBLENDEN = 2");
    expectRejected(
        "INSERT INTO VEREINE (GAUID, VEREINNR, VEREINNAME, GRUENDUNGSJAHR, "
        "AUFNAHMEJAHR) VALUES (1, 110002, 'SV', 1900, 1950)");
    expectRejected(
        "INSERT INTO POOLPAKETE (POSTFACHPAKETID, ABSENDERTYP, ABSENDERNR, "
        "ABSENDERNAME) VALUES (1, 1, 110, 'Isargau')");
    // Numbers of organisations are unique.
    expectRejected(
        "INSERT INTO GAUE (BEZIRKID, GAUNR, GAUNAME, GRUENDUNGSJAHR, AUFNAHMEJAHR) "
        "VALUES (1, 110, 'Doppelt', 1900, 1950)");

    // A changed club key follows into its persons and passes; a district with clubs
    // cannot be deleted.
    const auto id = insertPerson("Meier", "Hans");
    conn().execute("UPDATE PERSONEN SET ERSTVEREINID = 1 WHERE PERSONID = :P", {{"P", id}});
    conn().execute(
        "INSERT INTO PASSDATEN (PERSONID, ERSTVEREINID, NAMEN, VORNAME, GEBURTSDATUM, "
        "PASSSTATUS) VALUES (:P, 1, 'Meier', 'Hans', '1970-02-01', 1)",
        {{"P", id}});
    conn().execute("UPDATE VEREINE SET VEREINID = 42 WHERE VEREINID = 1");
    EXPECT_EQ(scalar("SELECT ERSTVEREINID FROM PERSONEN").asInt64(), 42);
    EXPECT_EQ(scalar("SELECT ERSTVEREINID FROM PASSDATEN").asInt64(), 42);
    expectRejected("DELETE FROM GAUE WHERE GAUID = 1");

    // Deleting a pool package takes its pool rows with it.
    conn().execute(
        "INSERT INTO POOLPAKETE (POOLPAKETID, POSTFACHPAKETID, ZEITPUNKT, ABSENDERTYP, "
        "ABSENDERNR, ABSENDERNAME) VALUES (9, 1, '2024-01-01 10:00', 1, 110, 'Isargau')");
    conn().execute(
        "INSERT INTO IPPERSONEN (POOLPAKETID, PERSONID, NAMEN, VORNAME, GESCHLECHT, "
        "GEBURTSDATUM) VALUES (9, :P, 'Meier', 'Hans', 1, '1970-02-01')",
        {{"P", id}});
    conn().execute(
        "INSERT INTO IPKONTAKTE (POOLPAKETID, KONTAKTID, PERSONID, KONTAKTTYP, KONTAKT) "
        "VALUES (9, 5, :P, 4, 'hans@example.org')",
        {{"P", id}});
    conn().execute("DELETE FROM POOLPAKETE WHERE POOLPAKETID = 9");
    EXPECT_EQ(scalar("SELECT (SELECT COUNT(*) FROM IPPERSONEN) + (SELECT COUNT(*) FROM IPKONTAKTE) "
                     "FROM RDB$DATABASE")
                  .asInt64(),
              0);

    // Short-dial codes: unique, but any number of templates may have none.
    conn().execute("INSERT INTO NACHRICHTENVORLAGEN (KURZWAHL) VALUES (NULL)");
    conn().execute("INSERT INTO NACHRICHTENVORLAGEN (KURZWAHL) VALUES (NULL)");
    conn().execute("INSERT INTO NACHRICHTENVORLAGEN (KURZWAHL) VALUES (1)");
    expectRejected("INSERT INTO NACHRICHTENVORLAGEN (KURZWAHL) VALUES (1)");
}

}  // namespace
}  // namespace ymo::client::test
