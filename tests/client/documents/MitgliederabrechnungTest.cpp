// The club's billing run on a real database at club level: runs per year, the
// entries' rebuild, the preview, marking billed and the invoices, also when it
// fails midway and when two workstations start it at once.

#include "client/documents/Mitgliederabrechnung.h"

#include <gtest/gtest.h>

#include <thread>

#include "client/documents/AbrechnungsRechnung.h"
#include "client/documents/BelegModell.h"
#include "tests/client/members/MembersHarness.h"

namespace ymo::client::belege {
namespace {

using members::test::Installation;

// Club 1 bills 2024 (the installation's clock stands on 17.05.2024): price list 1
// for ordinary members with the fee (60.00, 0 %), a youth supplement for ages up to
// 17 and a one-off admission fee.
struct Verein {
    Installation inst{ltVerein};
    std::unique_ptr<Tdm1> dm = inst.start();
    Mitgliederabrechnung abr{*dm};

    Verein() {
        inst.exec(
            "INSERT INTO MABRECHNUNGSGRP (MABRECHNUNGSGRPID, MITGLIEDSTYPID, BEZEICHNUNG) "
            "VALUES (1, 0, 'Standard')");
        inst.exec(
            "INSERT INTO MABRECHNUNGSKLASSEN (MABRECHNUNGSKLASSEID, MITGLIEDSTYPID, "
            "BEZEICHNUNG, BEZEICHNUNGKURZ, ALTERVON, ALTERBIS) VALUES (1, 0, 'Jugend', 'J', 0, "
            "17)");
        position(1, "Beitrag", "60.00", 0);
        inst.exec(
            "INSERT INTO MABRECHNUNGSPOS (MABRECHNUNGSPOSID, MABRECHNUNGSGRPID, MWSTSATZID, "
            "MABRECHNUNGSKLASSEID, BEZEICHNUNG, MENGE, PREIS) VALUES (2, 1, 3, 1, "
            "'Jugendzuschlag', 1, 5.00)");
        inst.exec(
            "INSERT INTO MABRECHNUNGSPOS (MABRECHNUNGSPOSID, MABRECHNUNGSGRPID, MWSTSATZID, "
            "BEZEICHNUNG, MENGE, PREIS, EINMALIGNEUAUFNAHME) VALUES (3, 1, 3, 'Aufnahme', 1, "
            "20.00, 1)");
    }
    void position(int id, const char* text, const char* preis, int anteil) {
        inst.exec(
            "INSERT INTO MABRECHNUNGSPOS (MABRECHNUNGSPOSID, MABRECHNUNGSGRPID, MWSTSATZID, "
            "BEZEICHNUNG, MENGE, PREIS, ANTEILNEUAUFNAHME) VALUES (:ID, 1, 3, :T, 1, :P, :A)",
            {{"ID", id}, {"T", text}, {"P", db::Decimal::parse(preis)}, {"A", anteil}});
    }
    // A member of club 1 on price list 1; payment kind 1 (invoice) unless given.
    std::int64_t mitglied(const char* namen, const char* geburt, const char* eintritt,
                          int zahlungsart = zaRechnung, std::int64_t person = 0) {
        if (person == 0)
            person = inst.person(namen, "Anna", 1, geburt);
        std::int64_t m = inst.mitgliedschaft(person, 1, eintritt);
        inst.exec("UPDATE MITGLIEDSCHAFTEN SET ZAHLUNGSART = :Z WHERE MITGLIEDSCHAFTID = :M",
                  {{"Z", zahlungsart}, {"M", m}});
        inst.exec(
            "INSERT INTO MABRECHNUNGSGRPZUORDNUNG (MABRECHNUNGSGRPID, MITGLIEDSCHAFTID) VALUES "
            "(1, :M)",
            {{"M", m}});
        return m;
    }
    std::int64_t count(const std::string& table, const std::string& where = "1 = 1",
                       const members::test::Params& p = {}) {
        return inst.count(table, where, p);
    }
    // Entered in this client and not yet sent: NEUANLAGE.
    void neu(std::int64_t m) {
        inst.exec("UPDATE MITGLIEDSCHAFTEN SET NEUANLAGE = 1 WHERE MITGLIEDSCHAFTID = :M",
                  {{"M", m}});
    }
    std::string marke(std::int64_t m) {
        db::Value v = inst.scalar(
            "SELECT ABGERECHNETAM FROM MITABRECHNUNG WHERE MITGLIEDSCHAFTID = :M", {{"M", m}});
        return v.isNull() ? "" : v.asDate().toIso();
    }
};

TEST(Mitgliederabrechnung, RunPerYearAndTheRebuildOfItsEntries) {
    Verein v;
    std::int64_t alt = v.mitglied("Alt", "1970-02-01", "2010-01-01");
    std::int64_t jung = v.mitglied("Jung", "2008-03-01", "2010-01-01");  // 16 in 2024
    std::int64_t neu = v.mitglied("Neu", "1980-01-01", "2024-03-01");
    v.neu(neu);
    std::int64_t fremd = v.inst.mitgliedschaft(v.inst.person("Fremd", "F", 2), 2, "2010-01-01");
    (void)fremd;
    int lauf = v.abr.neuerLauf(2024, {0}, "Mitgliedsbeitrag");
    EXPECT_EQ(v.count("MABRECHNUNGSERFASSUNG", "MITGLIEDSCHAFTID = :M", {{"M", alt}}), 1);
    EXPECT_EQ(v.count("MABRECHNUNGSERFASSUNG", "MITGLIEDSCHAFTID = :M", {{"M", jung}}), 2);
    EXPECT_EQ(v.count("MABRECHNUNGSERFASSUNG", "MITGLIEDSCHAFTID = :M", {{"M", neu}}), 2);

    // A second run for the year is refused, whatever its member types.
    try {
        v.abr.neuerLauf(2024, {1}, "Zweitmitglieder");
        ADD_FAILURE() << "second run accepted";
    } catch (const AbrechnungsFehler& e) {
        EXPECT_STREQ(e.what(), kJahrVorhanden);
    }
    EXPECT_EQ(v.count("MABRECHNUNGSERFGRP"), 1);

    // A changed quantity survives the rebuild; a position that no longer applies goes.
    auto eintraege = v.abr.eintraege(lauf, alt);
    ASSERT_EQ(eintraege.size(), 1u);
    v.abr.mengeAendern(eintraege[0].eintragId, 2);
    v.inst.exec(
        "UPDATE PERSONEN SET GEBURTSDATUM = '2000-03-01' WHERE PERSONID = (SELECT "
        "PERSONID FROM MITGLIEDSCHAFTEN WHERE MITGLIEDSCHAFTID = :M)",
        {{"M", jung}});
    v.abr.erfassungAktualisieren(lauf);
    EXPECT_EQ(v.abr.eintraege(lauf, alt)[0].menge, 2);
    EXPECT_EQ(v.count("MABRECHNUNGSERFASSUNG", "MITGLIEDSCHAFTID = :M", {{"M", jung}}), 1);

    // The member list: own club, surname search as a bound prefix.
    EXPECT_EQ(v.abr.mitglieder(lauf).size(), 3u);
    auto gefunden = v.abr.mitglieder(lauf, "Ju");
    ASSERT_EQ(gefunden.size(), 1u);
    EXPECT_EQ(gefunden[0].mitgliedschaftId, jung);
    EXPECT_TRUE(v.abr.mitglieder(lauf, "x' OR 1=1 --").empty());
    // An empty member-type list shows nobody.
    v.inst.exec("UPDATE MABRECHNUNGSERFGRP SET MITGLIEDSTYPEN = ''");
    EXPECT_TRUE(v.abr.mitglieder(lauf).empty());
    EXPECT_EQ(Mitgliederabrechnung::mitgliedstypen(" 0, 3,x,,-1"), (std::vector<int>{0, 3}));
}

TEST(Mitgliederabrechnung, InvoicesByPersonAndPaymentKindAndNothingTwice) {
    Verein v;
    v.position(4, "Anteilig", "60.00", anFreiAbJuli);
    std::int64_t a1 = v.mitglied("Eins", "1970-02-01", "2010-01-01");
    std::int64_t personA = v.inst
                               .scalar(
                                   "SELECT PERSONID FROM MITGLIEDSCHAFTEN WHERE "
                                   "MITGLIEDSCHAFTID = :M",
                                   {{"M", a1}})
                               .asInt64();
    std::int64_t a2 = v.mitglied("", "", "2011-01-01", zaRechnung, personA);  // same kind
    std::int64_t b1 = v.mitglied("Zwei", "1970-02-01", "2010-01-01", zaRechnung);
    std::int64_t personB = v.inst
                               .scalar(
                                   "SELECT PERSONID FROM MITGLIEDSCHAFTEN WHERE "
                                   "MITGLIEDSCHAFTID = :M",
                                   {{"M", b1}})
                               .asInt64();
    std::int64_t b2 = v.mitglied("", "", "2011-01-01", zaUeberweisung, personB);
    std::int64_t sommer = v.mitglied("Sommer", "1970-02-01", "2024-08-15");
    v.neu(sommer);
    int lauf = v.abr.neuerLauf(2024, {0}, "Beitrag");

    auto paket = v.abr.rechnungenErstellen(lauf);
    ASSERT_TRUE(paket);
    // Person A: one invoice for both memberships; person B: one per payment kind.
    EXPECT_EQ(v.count("BELEGE", "REFERENZID = :P", {{"P", personA}}), 1);
    EXPECT_EQ(v.count("BELEGE", "REFERENZID = :P", {{"P", personB}}), 2);
    EXPECT_EQ(v.count("BELEGGRP", "GRUPPE = '2024: Beitrag'"), v.count("BELEGE"));
    EXPECT_EQ(v.count("BELEGE", "BELEGTYP = 1 AND BELEGSTATUS = 0 AND BELEGDATUM = '2024-05-17'"),
              v.count("BELEGE"));
    // The member who joined in August pays nothing of the free-from-July position:
    // marked billed, no position.
    EXPECT_EQ(v.count("BELEGPOS", "MITGLIEDSCHAFTID = :M AND BEZEICHNUNG LIKE 'Anteilig%'",
                      {{"M", sommer}}),
              0);
    EXPECT_EQ(
        v.count("BELEGPOS", "MITGLIEDSCHAFTID = :M AND BEZEICHNUNG = 'Aufnahme'", {{"M", sommer}}),
        1);
    for (std::int64_t m : {a1, a2, b1, b2, sommer}) {
        EXPECT_EQ(v.marke(m), "2024-05-17") << m;
        EXPECT_EQ(v.inst
                      .scalar("SELECT BELEGPAKETNR FROM MITABRECHNUNG WHERE MITGLIEDSCHAFTID "
                              "= :M",
                              {{"M", m}})
                      .asInt64(),
                  *paket);
    }
    EXPECT_EQ(
        v.inst.scalar("SELECT GESAMTBETRAG FROM BELEGE WHERE REFERENZID = :P", {{"P", personA}})
            .asDecimal()
            .toString(),
        "240.00");  // two memberships, fee and free-from-July position each
    // Every head is written with the total of what it holds.
    EXPECT_EQ(v.count("BELEGE", "GESAMTBETRAG <> (SELECT BETRAG FROM BELEGSEPABETRAG(BELEGID))"),
              0);
    // A second press writes nothing.
    const auto koepfe = v.count("BELEGE"), positionen = v.count("BELEGPOS");
    EXPECT_FALSE(v.abr.rechnungenErstellen(lauf));
    EXPECT_EQ(v.count("BELEGE"), koepfe);
    EXPECT_EQ(v.count("BELEGPOS"), positionen);
    EXPECT_EQ(v.inst.scalar("SELECT BELEGPAKETNR FROM MABRECHNUNGSERFGRP").asInt64(), *paket);
}

// Pro-rata prices and the one-off admission fee belong to new memberships (NEUANLAGE),
// whatever the year of joining; the invoices take every entry of the run, also one of
// another club's membership that the preview of the own club does not list.
TEST(Mitgliederabrechnung, NewMembershipsPayTheirShareAndTheAdmissionFee) {
    Verein v;
    v.position(4, "Anteilig", "60.00", anMonatsgenau);
    const struct {
        const char* namen;
        const char* eintritt;
        bool neu;
        const char* anteilig;  // ABEZEICHNUNG and APREIS of the monthly position
        const char* apreis;
        bool aufnahme;
    } faelle[] = {
        {"August neu", "2024-08-15", true, "Anteilig (anteilig)", "25.0000", true},
        {"August gesendet", "2024-08-15", false, "Anteilig", "60.0000", false},
        {"Vor Jahren neu", "2019-08-15", true, "Anteilig (anteilig)", "25.0000", true},
        {"Januar neu", "2024-01-20", true, "Anteilig", "60.0000", true},
        {"Alt", "2010-03-01", false, "Anteilig", "60.0000", false},
    };
    std::vector<std::int64_t> m;
    for (const auto& f : faelle) {
        m.push_back(v.mitglied(f.namen, "1970-02-01", f.eintritt));
        if (f.neu)
            v.neu(m.back());
    }
    // Club 2's membership on the club's price list.
    const std::int64_t fremd =
        v.inst.mitgliedschaft(v.inst.person("Fremd", "Franz", 2, "1970-02-01"), 2, "2010-01-01");
    v.inst.exec(
        "INSERT INTO MABRECHNUNGSGRPZUORDNUNG (MABRECHNUNGSGRPID, MITGLIEDSCHAFTID) VALUES (1, :M)",
        {{"M", fremd}});
    int lauf = v.abr.neuerLauf(2024, {0}, "Beitrag");
    for (size_t i = 0; i < std::size(faelle); ++i) {
        const auto& f = faelle[i];
        SCOPED_TRACE(f.namen);
        bool aufnahme = false, anteilig = false;
        for (const auto& e : v.abr.eintraege(lauf, m[i])) {
            aufnahme |= e.abezeichnung == "Aufnahme";
            if (e.posId == 4) {
                anteilig = true;
                EXPECT_EQ(e.abezeichnung, f.anteilig);
                EXPECT_EQ(e.apreis.toString(), f.apreis);
            }
        }
        EXPECT_TRUE(anteilig);
        EXPECT_EQ(aufnahme, f.aufnahme);
    }
    for (const auto& z : v.abr.vorschau(lauf))
        EXPECT_NE(z.mitgliedschaftId, fremd) << z.namen;
    ASSERT_TRUE(v.abr.rechnungenErstellen(lauf));
    for (size_t i = 0; i < std::size(faelle); ++i)
        EXPECT_EQ(v.count("BELEGPOS", "MITGLIEDSCHAFTID = :M AND BEZEICHNUNG = :B AND PREIS = :P",
                          {{"M", m[i]},
                           {"B", faelle[i].anteilig},
                           {"P", aufCent(db::Decimal::parse(faelle[i].apreis))}}),
                  1)
            << faelle[i].namen;
    EXPECT_EQ(v.count("BELEGPOS", "MITGLIEDSCHAFTID = :M", {{"M", fremd}}), 2);
    EXPECT_EQ(v.marke(fremd), "2024-05-17");
}

TEST(Mitgliederabrechnung, OpenInvoiceIsReusedWhenTheSettingsSaySo) {
    Verein v;
    std::int64_t m = v.mitglied("Offen", "1970-02-01", "2010-01-01");
    std::int64_t person =
        v.inst
            .scalar("SELECT PERSONID FROM MITGLIEDSCHAFTEN WHERE MITGLIEDSCHAFTID = :M", {{"M", m}})
            .asInt64();
    v.inst.exec(
        "INSERT INTO BELEGE (BELEGTYP, BELEGDATUM, VORNAME, NAMEN, STRASSE, PLZ, ORT, "
        "ZAHLUNGSART, REFERENZTYP, REFERENZID) VALUES (1, '2024-01-02', 'A', 'B', 'C', 'D', 'E', "
        "1, 1, :P)",
        {{"P", person}});
    v.dm->refreshEinstellungen();
    int lauf = v.abr.neuerLauf(2024, {0}, "Beitrag");
    ASSERT_TRUE(v.abr.rechnungenErstellen(lauf));
    EXPECT_EQ(v.count("BELEGE", "REFERENZID = :P", {{"P", person}}), 1);
    EXPECT_EQ(v.count("BELEGGRP", "GRUPPE = '2024: Beitrag'"), 1);
}

TEST(Mitgliederabrechnung, AFailureMidwayLeavesNoHeadPositionOrMark) {
    Verein v;
    std::int64_t m1 = v.mitglied("Aaa", "1970-02-01", "2010-01-01");
    std::int64_t m2 = v.mitglied("Zzz", "1970-02-01", "2010-01-01");
    int lauf = v.abr.neuerLauf(2024, {0}, "Beitrag");
    // The database refuses the second person's position.
    v.inst.exec("CREATE EXCEPTION TEST_ABBRUCH 'Abbruch im Test'");
    v.inst.exec(
        "CREATE TRIGGER TEST_ABBRUCH_BI FOR BELEGPOS BEFORE INSERT AS BEGIN IF "
        "(NEW.MITGLIEDSCHAFTID "
        "= " +
        std::to_string(m2) + ") THEN EXCEPTION TEST_ABBRUCH; END");
    EXPECT_THROW(v.abr.rechnungenErstellen(lauf), db::DbError);
    EXPECT_EQ(v.count("BELEGE"), 0);
    EXPECT_EQ(v.count("BELEGPOS"), 0);
    EXPECT_EQ(v.marke(m1), "");
    EXPECT_EQ(v.marke(m2), "");
    EXPECT_TRUE(v.inst.scalar("SELECT BELEGPAKETNR FROM MABRECHNUNGSERFGRP").isNull());
}

TEST(Mitgliederabrechnung, MarkingBilledAndTheRealRun) {
    Verein v;
    std::int64_t m1 = v.mitglied("Aaa", "1970-02-01", "2010-01-01");
    std::int64_t m2 = v.mitglied("Bbb", "1970-02-01", "2010-01-01", zaLastschrift);
    int lauf = v.abr.neuerLauf(2024, {0}, "Beitrag");
    auto vorschau = v.abr.vorschau(lauf);
    ASSERT_EQ(vorschau.size(), 2u);
    EXPECT_EQ(vorschau[0].namen, "Aaa");
    int paket = v.abr.alleAbgerechnetMarkieren(lauf);
    EXPECT_GT(paket, 0);
    EXPECT_EQ(v.marke(m1), "2024-05-17");
    EXPECT_EQ(v.marke(m2), "2024-05-17");
    // Rebuilt: billed members have no entries left, so nothing shows or is billed.
    EXPECT_EQ(v.count("MABRECHNUNGSERFASSUNG"), 0);
    EXPECT_TRUE(v.abr.vorschau(lauf).empty());
    EXPECT_FALSE(v.abr.rechnungenErstellen(lauf));

    // The real run of the year after marks without a package number.
    v.inst.exec("DELETE FROM MABRECHNUNGSERFGRP");
    int lauf2 = v.abr.neuerLauf(2025, {0}, "Beitrag");
    v.abr.echtlaufMarkieren(lauf2);
    EXPECT_EQ(v.marke(m1), "2025-01-01");
    EXPECT_TRUE(v.inst
                    .scalar("SELECT BELEGPAKETNR FROM MITABRECHNUNG WHERE MITGLIEDSCHAFTID = :M",
                            {{"M", m1}})
                    .isNull());
}

TEST(Mitgliederabrechnung, TwoWorkstationsStartingTheRunAtOnceBillEachMembershipOnce) {
    Verein v;
    for (int i = 0; i < 30; ++i)
        v.mitglied(("Name" + std::to_string(i)).c_str(), "1970-02-01", "2010-01-01");
    int lauf = v.abr.neuerLauf(2024, {0}, "Beitrag");
    // The second workstation: its own session on the same database.
    Installation& inst = v.inst;
    auto zweiter = std::make_unique<Tdm1>(inst.app, inst.services);
    zweiter->DataModuleCreate();
    Mitgliederabrechnung abr2(*zweiter);
    std::string fehler[2];
    auto lauf1 = [&](Mitgliederabrechnung& a, int i) {
        try {
            a.rechnungenErstellen(lauf);
        } catch (const std::exception& e) {
            fehler[i] = e.what();
        }
    };
    std::thread t1(lauf1, std::ref(v.abr), 0), t2(lauf1, std::ref(abr2), 1);
    t1.join();
    t2.join();
    for (const auto& f : fehler) {
        if (!f.empty())
            EXPECT_STREQ(f.c_str(), kLaufBelegt);
    }
    EXPECT_EQ(v.count("BELEGPOS"), 30);
    EXPECT_EQ(v.count("BELEGE"), 30);
}

}  // namespace
}  // namespace ymo::client::belege
