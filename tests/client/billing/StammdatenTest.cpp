// The billing master data against a real database: seed rows stay, referenced rows
// are refused with our sentence, assignments are all or nothing, the hidden filter,
// the article quick search and the address search.

#include "client/billing/AbrechnungStammdaten.h"

#include <gtest/gtest.h>

#include "tests/client/billing/BillingHarness.h"

namespace ymo::client::billing::test {
namespace {

class Stammdaten : public ::testing::Test {
  protected:
    Installation inst;
    std::unique_ptr<Tdm1> dm = inst.start();
};

TEST_F(Stammdaten, DeletingKeepsSeedAndReferencedRowsAndSaysWhy) {
    const auto p = inst.person("Huber", "Anna", 1);
    inst.mitgliedschaft(p, 1, "2010-01-01", "", 1);  // type 1 is in use
    inst.exec("INSERT INTO MITGLIEDSTYPEN (MITGLIEDSTYPID, MITGLIEDSTYP) VALUES (5, 'Gast')");
    inst.exec("INSERT INTO MWSTSAETZE (MWSTSATZID, SATZ) VALUES (9, 16)");
    struct Fall {
        StammTabelle tabelle;
        const char* schluessel;
        int id;
        bool geschuetzt;  // refused silently
        bool verwendet;   // refused by the database
        const char* tabellenname;
    } faelle[] = {
        {StammTabelle::MitgliedsTypen, "MITGLIEDSTYPID", 0, true, false, "MITGLIEDSTYPEN"},
        {StammTabelle::MitgliedsTypen, "MITGLIEDSTYPID", 1, false, true, "MITGLIEDSTYPEN"},
        {StammTabelle::MitgliedsTypen, "MITGLIEDSTYPID", 5, false, false, "MITGLIEDSTYPEN"},
        {StammTabelle::MwStSaetze, "MWSTSATZID", 2, false, true, "MWSTSAETZE"},  // articles
        {StammTabelle::MwStSaetze, "MWSTSATZID", 9, false, false, "MWSTSAETZE"},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(std::string(f.tabellenname) + " " + std::to_string(f.id));
        TStammListe liste(*dm, f.tabelle);
        liste.oeffnen();
        ASSERT_TRUE(liste.qrListe().locate({{f.schluessel, f.id}}));
        EXPECT_EQ(liste.darfBearbeiten(), !f.geschuetzt);
        if (f.geschuetzt) {
            EXPECT_FALSE(liste.loeschen());
        } else if (f.verwendet) {
            try {
                liste.loeschen();
                ADD_FAILURE() << "deleted a row still in use";
            } catch (const TAblehnung& e) {
                EXPECT_STREQ(e.what(), kNochVerwendet);
            }
        } else {
            EXPECT_TRUE(liste.loeschen());
        }
        const bool bleibt = f.geschuetzt || f.verwendet;
        EXPECT_EQ(inst.count(f.tabellenname, std::string(f.schluessel) + " = :K", {{"K", f.id}}),
                  bleibt ? 1 : 0);
    }
}

TEST_F(Stammdaten, MemberTypeZeroKeepsItsName) {
    // The harness wrote types 0 and 1 with their keys; the generator goes on after them.
    inst.exec("ALTER SEQUENCE GEN_MITGLIEDSTYPEN_ID RESTART WITH 10");
    TStammListe liste(*dm, StammTabelle::MitgliedsTypen);
    liste.oeffnen();
    ASSERT_TRUE(liste.qrListe().locate({{"MITGLIEDSTYPID", 0}}));
    liste.qrListe().edit();
    liste.qrListe().setValue("MITGLIEDSTYP", std::string("Anders"));
    EXPECT_THROW(liste.qrListe().post(), TAblehnung);
    liste.qrListe().cancel();
    EXPECT_EQ(
        inst.scalar("SELECT MITGLIEDSTYP FROM MITGLIEDSTYPEN WHERE MITGLIEDSTYPID = 0").asString(),
        "Erstmitglied");
    // Another type can be renamed; a new one gets its key from the database.
    ASSERT_TRUE(liste.qrListe().locate({{"MITGLIEDSTYPID", 1}}));
    liste.qrListe().edit();
    liste.qrListe().setValue("MITGLIEDSTYP", std::string("Zweitverein"));
    liste.qrListe().post();
    liste.qrListe().append();
    liste.qrListe().setValue("MITGLIEDSTYP", std::string("Ehrenmitglied"));
    liste.qrListe().post();
    EXPECT_FALSE(liste.qrListe().value("MITGLIEDSTYPID").isNull());
    EXPECT_EQ(inst.count("MITGLIEDSTYPEN", "MITGLIEDSTYP IN ('Zweitverein', 'Ehrenmitglied')"), 2);
}

TEST_F(Stammdaten, AdditionalFieldTypesAreStampedForUpload) {
    TStammListe liste(*dm, StammTabelle::Zusatzfelder);
    liste.oeffnen();
    liste.qrListe().append();
    liste.qrListe().setValue("ZUSATZFELDNAME", std::string("Schrankschlüssel"));
    liste.qrListe().post();
    EXPECT_EQ(inst.count("ZUSATZFELDTYPEN",
                         "ZUSATZFELDNAME = 'Schrankschlüssel' AND UEBERTRAGEN = 1 AND GEAENDERTAM "
                         "IS NOT NULL"),
              1);
}

class Preislisten : public Stammdaten {
  protected:
    std::int64_t anna, bert, carl, dora;
    void SetUp() override {
        anna = inst.mitgliedschaft(inst.person("Huber", "Anna", 1), 1, "2010-01-01");
        bert = inst.mitgliedschaft(inst.person("Adler", "Bert", 1), 1, "2011-01-01");
        carl = inst.mitgliedschaft(inst.person("Zeller", "Carl", 1), 1, "2012-01-01",
                                   "2020-12-31");                                      // exited
        dora = inst.mitgliedschaft(inst.person("Moser", "Dora", 2), 2, "2012-01-01");  // other club
        inst.exec(
            "INSERT INTO MABRECHNUNGSGRP (MABRECHNUNGSGRPID, MITGLIEDSTYPID, BEZEICHNUNG) VALUES "
            "(1, 0, 'Grundbeitrag')");
        inst.exec(
            "INSERT INTO MABRECHNUNGSGRP (MABRECHNUNGSGRPID, MITGLIEDSTYPID, BEZEICHNUNG, "
            "AUSBLENDEN) VALUES (2, 0, 'Alt', 1)");
        inst.exec(
            "INSERT INTO MABRECHNUNGSPOS (MABRECHNUNGSPOSID, MABRECHNUNGSGRPID, MWSTSATZID, "
            "BEZEICHNUNG, MENGE, PREIS) VALUES (1, 1, 3, 'Beitrag', 1, 60)");
        inst.exec(
            "INSERT INTO MABRECHNUNGSPOS (MABRECHNUNGSPOSID, MABRECHNUNGSGRPID, MWSTSATZID, "
            "BEZEICHNUNG, MENGE, PREIS, AUSBLENDEN) VALUES (2, 1, 3, 'Umlage', 1, 5, 1)");
        inst.exec(
            "INSERT INTO MABRECHNUNGSGRPZUORDNUNG (MABRECHNUNGSGRPID, MITGLIEDSCHAFTID) VALUES "
            "(1, :M)",
            {{"M", carl}});
    }
    static std::vector<std::int64_t> ids(db::Dataset& ds) {
        std::vector<std::int64_t> r;
        for (const auto& row : ds.rows())
            r.push_back(row[0].asInt64());
        return r;
    }
};

TEST_F(Preislisten, HiddenListsAndPositionsShowOnlyWhenAsked) {
    TStammdatenAbrechnungenDaten d(*dm);
    d.oeffnen();
    EXPECT_EQ(d.qrGruppen().recordCount(), 1u);
    EXPECT_EQ(ids(d.qrPositionen()), std::vector<std::int64_t>({1}));
    d.setAusgeblendeteAnzeigen(true);
    EXPECT_EQ(d.qrGruppen().recordCount(), 2u);
    ASSERT_TRUE(d.qrGruppen().locate({{"MABRECHNUNGSGRPID", 1}}));
    EXPECT_EQ(ids(d.qrPositionen()), std::vector<std::int64_t>({1, 2}));
    // A list with positions and assignments stays.
    EXPECT_THROW(LoescheZeile(d.qrGruppen()), TAblehnung);
    EXPECT_EQ(inst.count("MABRECHNUNGSGRP", "MABRECHNUNGSGRPID = 1"), 1);
}

TEST_F(Preislisten, AssignmentOffersOwnActiveMembersAndIsAllOrNothing) {
    TStammdatenAbrechnungenDaten d(*dm);
    d.oeffnen();
    ASSERT_TRUE(d.qrGruppen().locate({{"MABRECHNUNGSGRPID", 1}}));
    d.ladeZuordnung();
    // The exited member stays in the assigned list until removed.
    EXPECT_EQ(ids(d.qrZuordnung()), std::vector<std::int64_t>({carl}));
    d.setZuordnungMit(false);
    // Ordered by surname; neither the exited member nor another club's.
    EXPECT_EQ(ids(d.qrZuordnung()), std::vector<std::int64_t>({bert, anna}));

    // A membership that vanished meanwhile makes the whole run fail: no row of it stays.
    EXPECT_THROW(d.zuordnen({bert, 999999, anna}), std::exception);
    EXPECT_EQ(inst.count("MABRECHNUNGSGRPZUORDNUNG", "MABRECHNUNGSGRPID = 1"), 1);

    d.zuordnen({bert, anna});
    EXPECT_TRUE(d.qrZuordnung().isEmpty());
    d.setZuordnungMit(true);
    EXPECT_EQ(ids(d.qrZuordnung()), std::vector<std::int64_t>({bert, anna, carl}));
    d.zuordnen({carl});
    EXPECT_EQ(ids(d.qrZuordnung()), std::vector<std::int64_t>({bert, anna}));
    (void)dora;
}

TEST_F(Preislisten, AtDistrictLevelEveryClubsMembersAreOffered) {
    Installation gau(ltGau);
    const auto m1 = gau.mitgliedschaft(gau.person("Huber", "Anna", 1), 1, "2010-01-01");
    const auto m2 = gau.mitgliedschaft(gau.person("Moser", "Dora", 2), 2, "2010-01-01");
    gau.exec(
        "INSERT INTO MABRECHNUNGSGRP (MABRECHNUNGSGRPID, MITGLIEDSTYPID, BEZEICHNUNG) VALUES "
        "(1, 0, 'Grundbeitrag')");
    auto dmGau = gau.start();
    TStammdatenAbrechnungenDaten d(*dmGau);
    d.oeffnen();
    d.setZuordnungMit(false);
    EXPECT_EQ(ids(d.qrZuordnung()), std::vector<std::int64_t>({m1, m2}));
}

TEST_F(Stammdaten, QuickSearchInAGroupAndSeedArticlesStay) {
    TArtikelDaten a(*dm);
    a.oeffnen();
    ASSERT_TRUE(a.qrGruppen().locate({{"BEZEICHNUNG", std::string("Porto")}}));
    a.schnellsuche("Porto");
    EXPECT_EQ(a.qrArtikel().recordCount(), 3u);
    a.schnellsuche("PASS");  // only articles of another group match
    EXPECT_EQ(a.qrArtikel().recordCount(), 0u);
    a.schnellsuche("");
    EXPECT_EQ(a.qrArtikel().recordCount(), 3u);

    ASSERT_TRUE(a.qrGruppen().locate({{"BEZEICHNUNG", std::string("Pässe")}}));
    ASSERT_TRUE(a.qrArtikel().locate({{"ARTIKELNR", std::string("PASS_VOLL")}}));
    EXPECT_FALSE(a.darfArtikelLoeschen());
    EXPECT_FALSE(a.loescheArtikel());
    EXPECT_FALSE(a.loescheGruppe());
    EXPECT_EQ(inst.count("ARTIKEL", "ARTIKELNR = 'PASS_VOLL'"), 1);

    // A new article goes into the selected group with its key from the generator.
    a.neuerArtikel();
    a.qrArtikel().setValue("MWSTSATZID", 1);
    a.qrArtikel().setValue("ARTIKELNR", std::string("PASS_NEU"));
    a.qrArtikel().setValue("BEZEICHNUNG", std::string("Ersatzausweis"));
    a.qrArtikel().setValue("VK", 3.5);
    a.qrArtikel().post();
    EXPECT_EQ(inst.count("ARTIKEL",
                         "ARTIKELNR = 'PASS_NEU' AND ARTIKELGRUPPEID = -1 AND "
                         "ARTIKELID > 0"),
              1);
    EXPECT_TRUE(a.loescheArtikel());
    EXPECT_EQ(inst.count("ARTIKEL", "ARTIKELNR = 'PASS_NEU'"), 0);
}

TEST_F(Stammdaten, AddressSearchIgnoresCaseAndAccents) {
    const char* adressen[][2] = {
        {"Sportverein Nord", ""}, {"Druckerei Weiß", "z. Hd. Frau Müller"}, {"Getränke Maier", ""}};
    for (auto& a : adressen)
        inst.exec(
            "INSERT INTO ADRESSEN (EMPFAENGER, ZUSATZ, STRASSE, PLZ, ORT) VALUES (:E, :Z, 'Weg "
            "1', '80331', 'München')",
            {{"E", a[0]}, {"Z", a[1]}});
    TAdressenDaten d(*dm);
    d.oeffnen();
    EXPECT_EQ(d.qrAdressen().recordCount(), 3u);
    struct Fall {
        const char* text;
        std::vector<std::string> empfaenger;
    } faelle[] = {
        {"verein", {"Sportverein Nord"}},
        {"VEREIN", {"Sportverein Nord"}},
        {"mueller", {}},
        {"muller", {"Druckerei Weiß"}},  // accent-blind: ü = u
        {"getranke", {"Getränke Maier"}},
        {"", {"Druckerei Weiß", "Getränke Maier", "Sportverein Nord"}},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.text);
        d.suche(f.text);
        std::vector<std::string> got;
        for (const auto& row : d.qrAdressen().rows())
            got.push_back(row[1].asString());
        EXPECT_EQ(got, f.empfaenger);
    }
    EXPECT_FALSE(d.suche(""));  // unchanged: no reload
}

}  // namespace
}  // namespace ymo::client::billing::test
