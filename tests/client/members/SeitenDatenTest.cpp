// The member editor's further pages without windows, against a real database:
// contacts, remark and additional fields, bank rows and billing groups, the direct
// pass applications, and families.

#include <gtest/gtest.h>

#include "client/members/FamilieDaten.h"
#include "client/members/MitgliedAbrechnungsDaten.h"
#include "client/members/MitgliedBearbeitenDaten.h"
#include "client/members/MitgliedKontaktDaten.h"
#include "client/members/MitgliedPassDaten.h"
#include "tests/client/members/MembersHarness.h"

namespace ymo::client::members::test {
namespace {

using ymo::db::Date;
using ymo::db::Value;

TFrage ja() {
    return [](const std::string&) { return true; };
}

class SeitenDatenTest : public ::testing::Test {
  protected:
    void start(TLizenzTyp level = ltVerein) {
        in = std::make_unique<Installation>(level);
        person = in->person("Müller", "Hans", 1);
        mitglied = in->mitgliedschaft(person, 1, "2000-01-01");
        dm = in->start();
    }
    Value feld(const std::string& sql, const Params& p = {}) { return in->scalar(sql, p); }

    void TearDown() override {
        dm.reset();
        in.reset();
    }

    std::unique_ptr<Installation> in;
    std::unique_ptr<Tdm1> dm;
    std::int64_t person = 0, mitglied = 0;
};

// ---- contacts, remark, additional fields -------------------------------------------

TEST_F(SeitenDatenTest, ContactsAreStampedSoftDeletedAndCarryTheirTypeAlong) {
    start();
    // Another person's mobile number and one of this person of another type.
    const auto andere = in->person("Maier", "Eva", 1);
    for (auto [p, typ, k] : {std::tuple{person, 2, "0171 1"}, std::tuple{person, 2, "0171 2"},
                             std::tuple{person, 1, "089 1"}, std::tuple{andere, 2, "0171 9"}})
        in->exec(
            "INSERT INTO KONTAKTE (PERSONID, KONTAKTTYP, KONTAKT, UEBERTRAGEN) VALUES (:P, :T, "
            ":K, 0)",
            {{"P", p}, {"T", typ}, {"K", std::string(k)}});
    TMitgliedKontaktDaten k(*dm);
    k.setIDs(person, mitglied);
    ASSERT_EQ(k.qrKontakte().recordCount(), 3u);

    // A new contact starts as type 1; without text it is refused and stays in edit.
    k.kontaktEinfuegen();
    EXPECT_EQ(k.qrKontakte().value("KONTAKTTYP"), Value(1));
    EXPECT_THROW(k.postKontakt(), TAblehnung);
    EXPECT_EQ(k.qrKontakte().state(), db::DatasetState::Insert);
    EXPECT_EQ(k.OffeneAenderung(), "Kontakte");
    k.qrKontakte().setValue("KONTAKTTYP", 2);
    k.qrKontakte().setValue("KONTAKT", "0171 3");
    k.postKontakt();
    EXPECT_EQ(in->count("KONTAKTE",
                        "PERSONID = :P AND KONTAKT = '0171 3' AND UEBERTRAGEN = 1 AND "
                        "GEAENDERTAM = '2024-05-17 10:30:15' AND GEAENDERTVON = "
                        "'110001 SG Isartal'",
                        {{"P", person}}),
              1);
    // Only the person's other type-2 contacts follow.
    EXPECT_EQ(in->count("KONTAKTE", "UEBERTRAGEN = 1"), 3);
    EXPECT_EQ(in->count("KONTAKTE", "UEBERTRAGEN = 0 AND KONTAKTTYP = 2"), 1);  // Maier's

    // "&Löschen": the row is marked and kept; a "No" changes nothing.
    ASSERT_TRUE(k.qrKontakte().locate({{"KONTAKT", Value("089 1")}}));
    EXPECT_FALSE(k.kontaktLoeschen([](const std::string&) { return false; }));
    EXPECT_TRUE(k.kontaktLoeschen(ja()));
    EXPECT_EQ(in->count("KONTAKTE", "KONTAKT = '089 1' AND GELOESCHT = 1 AND UEBERTRAGEN = 1"), 1);
    EXPECT_EQ(k.qrKontakte().recordCount(), 3u);
    EXPECT_FALSE(k.qrKontakte().locate({{"KONTAKT", Value("089 1")}}));
}

TEST_F(SeitenDatenTest, RemarkIsInsertedAsTypeMinusOneAndFieldsNeedText) {
    start();
    in->exec("INSERT INTO ZUSATZFELDTYPEN (ZUSATZFELDTYPID, ZUSATZFELDNAME) VALUES (-1, 'Bem')");
    in->exec("INSERT INTO ZUSATZFELDTYPEN (ZUSATZFELDTYPID, ZUSATZFELDNAME) VALUES (4, 'Schuh')");
    TMitgliedKontaktDaten k(*dm);
    k.setIDs(person, mitglied);
    EXPECT_TRUE(k.qrZusatzFeldBemerkung().isEmpty());
    k.bemerkungBearbeiten();
    EXPECT_THROW(k.postBemerkung(), TAblehnung);
    k.qrZusatzFeldBemerkung().setValue("ZUSATZFELD", "zahlt bar");
    k.postBemerkung();
    EXPECT_EQ(in->count("ZUSATZFELDER",
                        "MITGLIEDSCHAFTID = :M AND ZUSATZFELDTYPID = -1 AND "
                        "ZUSATZFELD = 'zahlt bar' AND UEBERTRAGEN = 1",
                        {{"M", mitglied}}),
              1);
    // The remark is no additional field; a second edit changes the same row.
    EXPECT_TRUE(k.qrZusatzFelder().isEmpty());
    k.bemerkungBearbeiten();
    k.qrZusatzFeldBemerkung().setValue("ZUSATZFELD", "zahlt jährlich");
    k.postBemerkung();
    EXPECT_EQ(in->count("ZUSATZFELDER", "ZUSATZFELDTYPID = -1"), 1);

    k.zusatzfeldEinfuegen();
    k.qrZusatzFelder().setValue("ZUSATZFELDTYPID", 4);
    try {
        k.postZusatzfeld();
        FAIL();
    } catch (const TAblehnung& e) {
        EXPECT_NE(std::string(e.what()).find("„Zusatzfeld“"), std::string::npos);
    }
    EXPECT_EQ(in->count("ZUSATZFELDER", "ZUSATZFELDTYPID = 4"), 0);
    k.qrZusatzFelder().setValue("ZUSATZFELD", "44");
    k.postZusatzfeld();
    EXPECT_EQ(k.qrZusatzFelder().value("ZUSATZFELDNAME"), Value("Schuh"));
    EXPECT_TRUE(k.zusatzfeldLoeschen(ja()));
    EXPECT_EQ(in->count("ZUSATZFELDER", "ZUSATZFELDTYPID = 4"), 0);
}

TEST_F(SeitenDatenTest, FamilyPageTogglesPostRecipientAndRemovesMembers) {
    start();
    const auto frau = in->person("Müller", "Eva", 1);
    in->exec(
        "INSERT INTO FAMILIEN (FAMILIENGRP, PERSONID, POSTEMPFAENGER, UEBERTRAGEN) VALUES (77, "
        ":P, 1, 0)",
        {{"P", person}});
    in->exec(
        "INSERT INTO FAMILIEN (FAMILIENGRP, PERSONID, POSTEMPFAENGER, UEBERTRAGEN) VALUES (77, "
        ":P, 0, 0)",
        {{"P", frau}});
    TMitgliedKontaktDaten k(*dm);
    k.setIDs(person, mitglied);
    ASSERT_EQ(k.qrFamilie().recordCount(), 2u);
    EXPECT_EQ(k.FamilienGrp(), 77);
    ASSERT_TRUE(k.qrFamilie().locate({{"PERSONID", Value(person)}}));
    const char* sql = "SELECT POSTEMPFAENGER FROM FAMILIEN WHERE PERSONID = :P";
    const char* am = "SELECT GEAENDERTAM FROM FAMILIEN WHERE PERSONID = :P";
    k.postempfaengerUmschalten();
    EXPECT_EQ(feld(sql, {{"P", person}}), Value(0));
    EXPECT_EQ(feld(am, {{"P", person}}), Value(in->clock));
    in->clock.time.second = 40;
    k.postempfaengerUmschalten();
    EXPECT_EQ(feld(sql, {{"P", person}}), Value(1));
    EXPECT_EQ(feld(am, {{"P", person}}), Value(in->clock));  // stamped again

    ASSERT_TRUE(k.qrFamilie().locate({{"PERSONID", Value(frau)}}));
    EXPECT_TRUE(k.familienmitgliedEntfernen(ja()));
    EXPECT_EQ(k.qrFamilie().recordCount(), 1u);
    EXPECT_EQ(
        in->count("FAMILIEN", "PERSONID = :P AND GELOESCHT = 1 AND UEBERTRAGEN = 1", {{"P", frau}}),
        1);
}

// ---- bank data and billing -----------------------------------------------------------

TEST_F(SeitenDatenTest, AccountIsActiveWithinItsValidity) {
    const Date heute{2024, 5, 17};
    struct Fall {
        const char* name;
        Value von, bis;
        bool aktiv;
    } faelle[] = {
        {"start tomorrow", Date{2024, 5, 18}, Value(), false},
        {"start today, no end", Date{2024, 5, 17}, Value(), true},
        {"no start", Value(), Value(), false},
        {"no start, end later", Value(), Date{2030, 1, 1}, false},
        {"end yesterday", Date{2020, 1, 1}, Date{2024, 5, 16}, false},
        {"end today", Date{2020, 1, 1}, Date{2024, 5, 17}, true},
    };
    for (const Fall& f : faelle)
        EXPECT_EQ(BankdatenAktiv(f.von, f.bis, heute), f.aktiv) << f.name;
}

TEST_F(SeitenDatenTest, BankRowsAreRefusedWithoutIbanOrBicCopiedAndSoftDeleted) {
    start();
    TMitgliedAbrechnungsDaten a(*dm, [this] { return in->clock; });
    a.setIDs(mitglied, 0);
    a.bankEinfuegen();
    EXPECT_EQ(a.qrBankdaten().value("ERSTELLTAM"), Value(Date{2024, 5, 17}));
    a.qrBankdaten().setValue("BIC", "COBADEFFXXX");
    EXPECT_THROW(a.postBank(), TAblehnung);
    a.qrBankdaten().setValue("BIC", Value());
    a.qrBankdaten().setValue("IBAN", "DE89370400440532013000");
    try {
        a.postBank();
        FAIL();
    } catch (const TAblehnung& e) {
        EXPECT_STREQ(e.what(), kBicFehlt);
    }
    EXPECT_EQ(a.qrBankdaten().state(), db::DatasetState::Insert);
    EXPECT_EQ(in->count("BANKDATEN"), 0);

    // Leaving the IBAN field: an answer "true" takes the BIC, also an empty one;
    // "false" keeps what is there.
    a.ibanVerlassen([](const std::string& iban, std::string& bic) {
        EXPECT_EQ(iban, "DE89370400440532013000");
        bic = "COBADEFFXXX";
        return true;
    });
    EXPECT_EQ(a.qrBankdaten().value("BIC"), Value("COBADEFFXXX"));
    a.ibanVerlassen([](const std::string&, std::string& bic) {
        bic = "FALSCH";
        return false;
    });
    EXPECT_EQ(a.qrBankdaten().value("BIC"), Value("COBADEFFXXX"));
    a.qrBankdaten().setValue("MANDATSTYP", 2);
    a.qrBankdaten().setValue("MANDATNR", "M-1");
    a.qrBankdaten().setValue("GUELTIGVON", Date{2024, 1, 1});
    a.postBank();
    EXPECT_TRUE(a.Aktiv());
    const auto alt = a.qrBankdaten().value("BANKDATENID");
    in->exec(
        "UPDATE BANKDATEN SET GEAENDERTAM = '2020-01-01 00:00:00', GEAENDERTVON = 'früher', "
        "UEBERTRAGEN = 0");
    a.qrBankdaten().refresh();

    in->clock.time.minute = 45;
    const auto kopie = a.kopieren();
    ASSERT_GT(kopie, 0);
    EXPECT_EQ(a.qrBankdaten().value("BANKDATENID"), Value(kopie));
    EXPECT_EQ(in->count("BANKDATEN",
                        "BANKDATENID = :K AND IBAN = 'DE89370400440532013000' AND BIC = "
                        "'COBADEFFXXX' AND MANDATSTYP = 2 AND MANDATNR = 'M-1' AND UEBERTRAGEN = 1 "
                        "AND GEAENDERTAM = '2020-01-01 00:00:00' AND GEAENDERTVON = 'früher' AND "
                        "ERSTELLTAM = '2024-05-17'",
                        {{"K", kopie}}),
              1);

    ASSERT_TRUE(a.qrBankdaten().locate({{"BANKDATENID", alt}}));
    EXPECT_TRUE(a.bankLoeschen(ja()));
    EXPECT_EQ(a.qrBankdaten().recordCount(), 1u);
    EXPECT_EQ(in->count("BANKDATEN", "BANKDATENID = :A AND GELOESCHT = 1 AND UEBERTRAGEN = 1",
                        {{"A", alt}}),
              1);
}

TEST_F(SeitenDatenTest, BillingGroupsPositionsAndReset) {
    start();
    in->exec("INSERT INTO MWSTSAETZE (MWSTSATZID, SATZ) VALUES (91, 19)");
    const char* gruppen[][4] = {{"1", "0", "Erwachsene", "0"},
                                {"2", "0", "Jugend", "0"},
                                {"3", "0", "Alt (versteckt)", "1"},
                                {"4", "1", "Zweitmitglieder", "0"}};
    for (auto& g : gruppen)
        in->exec(
            "INSERT INTO MABRECHNUNGSGRP (MABRECHNUNGSGRPID, MITGLIEDSTYPID, BEZEICHNUNG, "
            "AUSBLENDEN) VALUES (:I, :T, :B, :A)",
            {{"I", std::stoi(g[0])}, {"T", std::stoi(g[1])}, {"B", g[2]}, {"A", std::stoi(g[3])}});
    in->exec(
        "INSERT INTO MABRECHNUNGSPOS (MABRECHNUNGSPOSID, MABRECHNUNGSGRPID, MWSTSATZID, "
        "BEZEICHNUNG, MENGE, PREIS) VALUES (9, 1, 91, 'Schlüssel', 2, 7.5)");
    TMitgliedAbrechnungsDaten a(*dm, [this] { return in->clock; });
    a.setIDs(mitglied, 0);
    auto namen = [](db::Dataset& ds) {
        std::vector<std::string> n;
        for (ds.first(); !ds.eof(); ds.next())
            n.push_back(ds.value("BEZEICHNUNG").asString());
        return n;
    };
    // Another type's group and the hidden one are never offered.
    EXPECT_EQ(namen(a.qrVerfuegbar()), (std::vector<std::string>{"Erwachsene", "Jugend"}));
    ASSERT_TRUE(a.qrVerfuegbar().locate({{"MABRECHNUNGSGRPID", Value(2)}}));
    EXPECT_TRUE(a.gruppeHinzufuegen());
    EXPECT_EQ(namen(a.qrZugewiesen()), std::vector<std::string>{"Jugend"});
    EXPECT_EQ(namen(a.qrVerfuegbar()), std::vector<std::string>{"Erwachsene"});  // assigned: gone
    EXPECT_TRUE(a.gruppeEntfernen());
    EXPECT_EQ(in->count("MABRECHNUNGSGRPZUORDNUNG"), 0);
    EXPECT_EQ(namen(a.qrVerfuegbar()), (std::vector<std::string>{"Erwachsene", "Jugend"}));

    EXPECT_TRUE(a.positionHinzufuegen(9));
    EXPECT_EQ(in->count("MABRECHINDIZUORDNUNG",
                        "MITGLIEDSCHAFTID = :M AND MENGE = 2 AND PREIS = "
                        "7.5 AND MABRECHNUNGSPOSID = 9",
                        {{"M", mitglied}}),
              1);
    EXPECT_EQ(a.qrPositionen().value("BEZEICHNUNG"), Value("Schlüssel"));
    EXPECT_FALSE(a.positionHinzufuegen(12345));
    EXPECT_TRUE(a.positionLoeschen(ja()));
    EXPECT_EQ(in->count("MABRECHINDIZUORDNUNG"), 0);

    // Never billed: nothing asked, nothing changed.
    in->exec("INSERT INTO MITABRECHNUNG (MITGLIEDSCHAFTID) VALUES (:M)", {{"M", mitglied}});
    int gefragt = 0;
    auto frage = [&](const std::string& f) {
        EXPECT_EQ(f, kAbrechnungZuruecksetzen);
        ++gefragt;
        return true;
    };
    EXPECT_FALSE(a.abrechnungZuruecksetzen(frage));
    EXPECT_EQ(gefragt, 0);
    in->exec("UPDATE MITABRECHNUNG SET ABGERECHNETAM = '2024-01-31', BELEGPAKETNR = 5");
    EXPECT_TRUE(a.abrechnungZuruecksetzen(frage));
    EXPECT_EQ(gefragt, 1);
    EXPECT_EQ(in->count("MITABRECHNUNG", "ABGERECHNETAM IS NULL AND BELEGPAKETNR IS NULL"), 1);
}

// ---- pass applications ----------------------------------------------------------------

TEST_F(SeitenDatenTest, LossApplicationAtClubAndFederationLevel) {
    for (TLizenzTyp level : {ltVerein, ltDORV}) {
        SCOPED_TRACE(level);
        start(level);
        const auto aktiv = in->pass(person, 1, "110001-0001", "Müller", "Hans");
        in->exec("INSERT INTO PASSDATENZV (PASSDATENID, VEREINID, DISZIPLINID) VALUES (:P, 2, 1)",
                 {{"P", aktiv}});
        // The name was corrected since the pass was made.
        in->exec("UPDATE PERSONEN SET NAMEN = 'Müller-Lang' WHERE PERSONID = :P", {{"P", person}});
        TMitgliedPassDaten p(*dm, [] { return Date{2024, 5, 17}; });
        p.setIDs(person, 1);
        const auto neu = p.direktAntrag(atVerlust, "Hans", "Müller-Lang", Value(Date{1970, 2, 1}));
        const int status = level == ltDORV ? 4 : 0;
        EXPECT_EQ(in->count("PASSDATEN",
                            "PASSDATENID = :N AND ANTRAGSTYP = 5 AND PASSSTATUS = :S AND NAMEN = "
                            "'Müller' AND VORNAME = 'Hans' AND GUELTIGVON IS NULL AND GUELTIGBIS "
                            "IS NULL AND PASSNUMMER = '110001-0001'",
                            {{"N", neu}, {"S", status}}),
                  1);
        EXPECT_EQ(in->count("PASSDATENZV", "PASSDATENID = :N AND VEREINID = 2 AND DISZIPLINID = 1",
                            {{"N", neu}}),
                  1);
        EXPECT_EQ(in->count("TODO",
                            "TODOTYP = 0 AND REFERENZTYP = 2 AND REFERENZID = :N AND TODOTEXT = "
                            "'Hans Müller-Lang: Passantrag und Verlusterklärung nicht vergessen'",
                            {{"N", neu}}),
                  1);
        EXPECT_EQ(p.qrPassdaten().value("PASSDATENID"), Value(neu));
        EXPECT_EQ(p.qrPassdatenZV().recordCount(), 1u);
        // Accepted at federation level: neither edited nor deleted here.
        EXPECT_EQ(p.AntragLoeschenErlaubt(), level == ltVerein);
        EXPECT_EQ(p.AntragDruckenErlaubt(), level == ltVerein);
        p.qrPassdaten().first();
        EXPECT_EQ(p.qrPassdaten().value("PASSSTATUS"), Value(1));  // the active pass first
        dm.reset();
        in.reset();
    }
}

TEST_F(SeitenDatenTest, ApplicationsNeedAnActiveMembershipAndAnActivePass) {
    start();
    TMitgliedPassDaten p(*dm, [] { return Date{2024, 5, 17}; });
    // Without an active pass: no application, the reminder without reference, and
    // the user is told.
    p.setIDs(person, 1);
    try {
        p.direktAntrag(atErsatzUnlesBesch, "Hans", "Müller", Value(Date{1970, 2, 1}));
        FAIL();
    } catch (const TAblehnung& e) {
        EXPECT_STREQ(e.what(), kKeinAktiverPass);
    }
    EXPECT_EQ(in->count("PASSDATEN"), 0);
    EXPECT_EQ(in->count("TODO",
                        "REFERENZTYP = 0 AND REFERENZID IS NULL AND TODOTEXT = 'Hans "
                        "Müller: Passantrag und Pass nicht vergessen'"),
              1);

    // Left the club (and an active membership elsewhere does not count).
    in->pass(person, 1, "110001-0001", "Müller", "Hans");
    in->exec("UPDATE MITGLIEDSCHAFTEN SET AUSTRITTVEREIN = '2023-12-31'");
    in->mitgliedschaft(person, 2, "2001-01-01");
    in->mitgliedschaft(person, 1, "2001-01-01", "", 1);
    for (TAntragsTyp typ : {atVerlust, atAenderungKritFelder, atErsatzUnlesBesch}) {
        try {
            p.direktAntrag(typ, "Hans", "Müller", Value(Date{1970, 2, 1}));
            FAIL();
        } catch (const TAblehnung& e) {
            EXPECT_STREQ(e.what(), kKeineAktiveMitgliedschaft);
        }
    }
    EXPECT_EQ(in->count("PASSDATEN"), 1);
    EXPECT_EQ(in->count("TODO"), 1);
}

TEST_F(SeitenDatenTest, ApplicationEntriesAndReminderAreOneUnit) {
    start();
    const auto aktiv = in->pass(person, 1, "110001-0001", "Müller", "Hans");
    in->exec("INSERT INTO PASSDATENZV (PASSDATENID, VEREINID, DISZIPLINID) VALUES (:P, 2, 1)",
             {{"P", aktiv}});
    in->exec("CREATE EXCEPTION E_YMO 'Testfehler'");
    in->exec(
        "CREATE TRIGGER T_FEHLER FOR TODO ACTIVE BEFORE INSERT POSITION 9 AS BEGIN EXCEPTION "
        "E_YMO 'Test: Aufgabe'; END");
    TMitgliedPassDaten p(*dm, [] { return Date{2024, 5, 17}; });
    p.setIDs(person, 1);
    EXPECT_ANY_THROW(p.direktAntrag(atVerlust, "Hans", "Müller", Value(Date{1970, 2, 1})));
    EXPECT_EQ(in->count("PASSDATEN"), 1);
    EXPECT_EQ(in->count("PASSDATENZV"), 1);
    EXPECT_EQ(in->count("TODO"), 0);
}

TEST_F(SeitenDatenTest, DeletingAnApplicationTakesEntriesAndRemindersButNeverASentOne) {
    start();
    in->pass(person, 1, "110001-0001", "Müller", "Hans");
    TMitgliedPassDaten p(*dm, [] { return Date{2024, 5, 17}; });
    p.setIDs(person, 1);
    const auto a = p.direktAntrag(atErsatzUnlesBesch, "Hans", "Müller", Value(Date{1970, 2, 1}));
    in->exec("INSERT INTO PASSDATENZV (PASSDATENID, VEREINID, DISZIPLINID) VALUES (:P, 3, 1)",
             {{"P", a}});
    p.qrPassdaten().refresh();
    ASSERT_TRUE(p.qrPassdaten().locate({{"PASSDATENID", Value(a)}}));
    EXPECT_FALSE(p.AntragBearbeitenErlaubt());  // kind 6 is not edited in the frame
    EXPECT_TRUE(p.antragLoeschen(ja()));
    EXPECT_EQ(in->count("PASSDATEN", "PASSDATENID = :A", {{"A", a}}), 0);
    EXPECT_EQ(in->count("PASSDATENZV", "PASSDATENID = :A", {{"A", a}}), 0);
    EXPECT_EQ(in->count("TODO"), 0);

    // Uploaded (kinds 0 and 1 never get a transfer id) or carrying a transfer id:
    // sent, so kept.
    const auto hochgeladen = in->pass(person, 1, "", "Müller", "Hans", 0, 1, 0);
    const auto mitTransfer = in->pass(person, 1, "", "Müller", "Hans", 0, 2, 1);
    in->exec("UPDATE PASSDATEN SET TRANSFERID = 4 WHERE PASSDATENID = :P", {{"P", mitTransfer}});
    const auto offen = in->pass(person, 1, "", "Müller", "Hans", 0, 3, 1);
    p.qrPassdaten().refresh();
    for (auto [id, erlaubt] :
         {std::pair{hochgeladen, false}, std::pair{mitTransfer, false}, std::pair{offen, true}}) {
        ASSERT_TRUE(p.qrPassdaten().locate({{"PASSDATENID", Value(id)}}));
        EXPECT_EQ(p.AntragLoeschenErlaubt(), erlaubt) << id;
        EXPECT_EQ(p.AntragBearbeitenErlaubt(), erlaubt) << id;
        EXPECT_TRUE(p.AntragDruckenErlaubt());
        EXPECT_EQ(p.antragLoeschen(ja()), erlaubt);
    }
    EXPECT_EQ(
        in->count("PASSDATEN", "PASSDATENID IN (:A, :B)", {{"A", hochgeladen}, {"B", mitTransfer}}),
        2);
}

// ---- families ------------------------------------------------------------------------

TEST_F(SeitenDatenTest, FamiliesAreFoundedJoinedAndEmptied) {
    start();
    const auto eva = in->person("Müller-Lüdenscheidt", "Eva", 1);
    const auto tom = in->person("Müller", "Tom", 1);
    const auto fremd = in->person("Maier", "Max", 1);
    const auto ohne = in->person("Müllerin", "Ohne", 1);  // no membership: not found
    for (auto p : {eva, tom, fremd})
        in->mitgliedschaft(p, 1, "2010-01-01");
    in->exec("INSERT INTO FAMILIEN (FAMILIENGRP, PERSONID, POSTEMPFAENGER) VALUES (500, :P, 1)",
             {{"P", fremd}});
    (void)ohne;

    EXPECT_EQ(FamilienSuchtext("Müller-Lüdenscheidt"), "Müller");
    EXPECT_EQ(FamilienSuchtext("van Dyk"), "van");
    EXPECT_EQ(FamilienSuchtext("Huber"), "Huber");

    TFamilieDaten f(*dm);
    f.oeffnen();
    EXPECT_EQ(f.qrAlleFamilien().recordCount(), 1u);
    f.neueFamilie();
    f.setSuchtext("Müller");
    EXPECT_EQ(f.qrSuche().recordCount(), 3u);
    ASSERT_TRUE(f.qrSuche().locate({{"PERSONID", Value(person)}}));
    f.hinzufuegen();
    const auto grp = f.FamilienGrp();
    ASSERT_GT(grp, 0);
    ASSERT_TRUE(f.qrSuche().locate({{"PERSONID", Value(eva)}}));
    f.hinzufuegen();
    f.hinzufuegen();  // already listed: nothing
    EXPECT_EQ(f.qrFamilie().recordCount(), 2u);
    EXPECT_EQ(in->count("FAMILIEN",
                        "FAMILIENGRP = :G AND PERSONID = :P AND POSTEMPFAENGER = 1 AND "
                        "UEBERTRAGEN = 1 AND GEAENDERTAM IS NOT NULL",
                        {{"G", grp}, {"P", person}}),
              1);
    EXPECT_EQ(in->count("FAMILIEN", "FAMILIENGRP = :G AND PERSONID = :P AND POSTEMPFAENGER = 0",
                        {{"G", grp}, {"P", eva}}),
              1);
    EXPECT_EQ(f.qrAlleFamilien().recordCount(), 2u);
    EXPECT_EQ(f.qrAlleFamilien().value("OFAMILIENGRP"), Value(grp));

    // All-families mode: a person of another family switches to that family.
    f.setSuchtext("Maier");
    f.hinzufuegen();
    EXPECT_EQ(f.FamilienGrp(), 500);
    EXPECT_EQ(in->count("FAMILIEN", "PERSONID = :P", {{"P", fremd}}), 1);

    // Single-family mode: refused.
    TFamilieDaten einzeln(*dm);
    einzeln.setEinFamilienAnzeige(true);
    einzeln.setFamilienGrp(grp);
    EXPECT_EQ(einzeln.Namen(), "Müller");  // from the first member
    einzeln.oeffnen();
    einzeln.setSuchtext("Maier");
    try {
        einzeln.hinzufuegen();
        FAIL();
    } catch (const TAblehnung& e) {
        EXPECT_STREQ(e.what(), kAndereFamilie);
    }
    EXPECT_EQ(einzeln.qrFamilie().recordCount(), 2u);

    // Emptied: kept in the table, gone from the family list.
    einzeln.entfernen();
    einzeln.entfernen();
    EXPECT_TRUE(einzeln.qrFamilie().isEmpty());
    EXPECT_EQ(in->count("FAMILIEN", "FAMILIENGRP = :G AND GELOESCHT = 1", {{"G", grp}}), 2);
    f.oeffnen();
    EXPECT_FALSE(f.qrAlleFamilien().locate({{"OFAMILIENGRP", Value(grp)}}));
    EXPECT_EQ(f.qrAlleFamilien().recordCount(), 1u);
}

}  // namespace
}  // namespace ymo::client::members::test
