// The district and federation member billing on real databases, billing year 2025:
// the counting rules as a table, the KVQ months, the district invoices with their
// extra articles and bank data, the federation lines with their sums and the fee
// corrections, a failure midway, and two workstations at once.

#include "client/annualbilling/Hauptmeldung.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <thread>

#include "client/documents/BelegModell.h"
#include "tests/client/members/MembersHarness.h"

namespace ymo::client::hauptmeldung {
namespace {

using members::test::Installation;
using members::test::Params;

db::Date d(const char* iso) {
    return db::Date::parseIso(iso);
}
std::optional<db::Date> od(const char* iso) {
    if (!iso || !*iso)
        return std::nullopt;
    return d(iso);
}

TEST(HauptmeldungRegeln, KvqMonths) {
    struct Fall {
        const char* aufnahme;
        const char* austritt;
        const char* marke;
        int monate;
    } faelle[] = {
        {"2019-05-01", "", "", 12},          {"2025-03-01", "", "", 10},
        {"2025-12-01", "", "", 1},           {"2026-01-01", "", "", 0},
        {"2010-01-01", "2024-12-31", "", 0}, {"2010-01-01", "2025-01-15", "", 12},
        {"2010-01-01", "", "2025-02-01", 0}, {"2010-01-01", "", "2024-12-31", 12},
        {"2025-01-01", "", "", 12},
    };
    for (const auto& f : faelle)
        EXPECT_EQ(kvqMonate(d(f.aufnahme), od(f.austritt), od(f.marke), 2025), f.monate)
            << f.aufnahme << " " << f.austritt << " " << f.marke;
}

TEST(HauptmeldungRegeln, HalfRateAgeAndClass) {
    EXPECT_TRUE(halberSatz(d("2025-07-01"), 2025));
    EXPECT_FALSE(halberSatz(d("2025-06-30"), 2025));
    EXPECT_FALSE(halberSatz(d("2024-07-15"), 2025));
    EXPECT_EQ(alterImJahr(d("1998-12-31"), 2025), 27);
    EXPECT_EQ(alterImJahr(std::nullopt, 2025), 126);

    std::vector<Beitragsklasse> k = {
        {1, 2020, "Schüler", "Sch", 0, 14, {}, {}, {}, {}},
        {2, 2024, "Schüler neu", "Sch", 0, 14, {}, {}, {}, {}},
        {3, 2024, "Senioren", "S", 15, 120, {}, {}, {}, {}},
        {0, 2025, "Platzhalter", "S", 0, 120, {}, {}, {}, {}},
    };
    ASSERT_NE(klasseFuerAlter(k, 10), nullptr);
    EXPECT_EQ(klasseFuerAlter(k, 10)->id, 2);  // the newest year first
    EXPECT_EQ(klasseFuerAlter(k, 40)->id, 3);  // id 0 never applies
    EXPECT_EQ(klasseFuerAlter(k, 121), nullptr);
}

TEST(HauptmeldungRegeln, CountLineSums) {
    // S=10, S_h=2 at 30.00/15.00 with shares 5.00/2.50, 12 KVQ months at 2.00.
    TGauAbrechnungRec e;
    e.S = 10;
    e.S_h = 2;
    TBeitragsKlassenRec bk;
    bk.P_S = db::Decimal::parse("30.00");
    bk.P_S_h = db::Decimal::parse("15.00");
    bk.GAT_S = db::Decimal::parse("5.00");
    bk.GAT_S_h = db::Decimal::parse("2.50");
    bk.P_KVQ = db::Decimal::parse("2.00");
    ZeilenSummen s = zeilenSummen(e, bk, 12);
    EXPECT_EQ(s.beitraege.toString(), "330.00");
    EXPECT_EQ(s.gauanteil.toString(), "55.00");
    EXPECT_EQ(s.positionGesamt.toString(), "299.00");
    // A correction with negative counts gives negative sums and no KVQ.
    TGauAbrechnungRec k;
    k.S = -1;
    s = zeilenSummen(k, bk, 0);
    EXPECT_EQ(s.beitraege.toString(), "-30.00");
    EXPECT_EQ(s.positionGesamt.toString(), "-25.00");
}

TEST(HauptmeldungRegeln, IdListsAreWholeNumbersOnly) {
    EXPECT_EQ(idListe("1, 2,3"), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(idListe("").empty());
    EXPECT_THROW(idListe("1) OR (1=1"), AbrechnungsFehler);
}

// A district installation (Loisachgau, id 2, club 2 "205003 SV Tell") or the
// federation office, with the fee classes and the KVQ price of 2025.
struct Billing {
    Installation inst;
    std::unique_ptr<Tdm1> dm;

    explicit Billing(TLizenzTyp level) : inst(level) {
        inst.clock = {{2025, 5, 17}, {10, 0, 0, 0}};
        klasse(1, "Schützen", "S", 15, 120, "30.00", "15.00", "5.00", "2.50");
        klasse(2, "Schüler", "Sch", 0, 14, "10.00", "5.00", "1.00", "0.50");
        inst.exec("INSERT INTO KVQ (KVQID, MWSTSATZID, PREIS, JAHR) VALUES (1, 1, 2.50, 2024)");
        inst.exec(
            "INSERT INTO DORV (DORVID, NAMEN, STRASSE, PLZ, ORT) VALUES (1, 'DORV', "
            "'Hauptstr. 1', '80000', 'München')");
        dm = inst.start();
    }
    void klasse(int id, const char* name, const char* kurz, int von, int bis, const char* voll,
                const char* halb, const char* gv, const char* gh, int jahr = 2020) {
        inst.exec(
            "INSERT INTO BEITRAGSKLASSEN (BEITRAGSKLASSEID, BEITRAGSJAHR, BEITRAGSKLASSE, "
            "BEITRAGSKLASSEKURZ, ALTERVON, ALTERBIS, BEITRAGSSATZVOLL, BEITRAGSSATZHALB, "
            "GAUANTEILVOLL, GAUANTEILHALB, BEZIRKANTEILVOLL, BEZIRKANTEILHALB, DSBANTEILVOLL, "
            "DSBANTEILHALB) VALUES (:ID, :J, :N, :K, :V, :B, :PV, :PH, :GV, :GH, 0, 0, 0, 0)",
            {{"ID", id},
             {"J", jahr},
             {"N", name},
             {"K", kurz},
             {"V", von},
             {"B", bis},
             {"PV", db::Decimal::parse(voll)},
             {"PH", db::Decimal::parse(halb)},
             {"GV", db::Decimal::parse(gv)},
             {"GH", db::Decimal::parse(gh)}});
    }
    // A registered membership; the person's first club is `erstverein` (0: this one).
    std::int64_t mitglied(int verein, const char* geburt, const char* eintritt,
                          const char* austritt = "", int erstverein = 0, int geschlecht = 1) {
        std::int64_t p =
            inst.person("N", "V", erstverein ? erstverein : verein, geburt, geschlecht);
        std::int64_t m = inst.mitgliedschaft(p, verein, eintritt, austritt);
        inst.exec(
            "UPDATE MITGLIEDSCHAFTEN SET ERFASSUNGDORV = '2000-01-01' WHERE "
            "MITGLIEDSCHAFTID = :M",
            {{"M", m}});
        return m;
    }
    void verein(int id, int gau, int nr, const char* aufnahme = "1950-01-01") {
        inst.exec(
            "INSERT INTO VEREINE (VEREINID, GAUID, VEREINNR, VEREINNAME, GRUENDUNGSJAHR, "
            "AUFNAHMEJAHR, AUFNAHMEDORV, UEBERTRAGEN) VALUES (:ID, :G, :NR, :N, 1900, 1950, :A, "
            "0)",
            {{"ID", id},
             {"G", gau},
             {"NR", nr},
             {"N", "Verein " + std::to_string(nr)},
             {"A", d(aufnahme)}});
    }
    std::int64_t count(const std::string& t, const std::string& w = "1 = 1", const Params& p = {}) {
        return inst.count(t, w, p);
    }
    std::string str(const std::string& sql, const Params& p = {}) {
        db::Value v = inst.scalar(sql, p);
        return v.isNull() ? "" : v.asString();
    }
};

TEST(Hauptmeldung, CountingTable) {
    Billing b(ltGau);
    // Club 2 counts; everything is at the full rate of class S unless said.
    struct Fall {
        const char* was;
        const char* geburt;
        const char* eintritt;
        const char* austritt;
        int erstverein;
        const char* marke;  // MITABRECHNUNG.ABGERECHNETAM
        int geschlecht;
    } faelle[] = {
        {"half", "1970-01-01", "2025-07-01", "", 0, "", 1},
        {"full 30.06.", "1970-01-01", "2025-06-30", "", 0, "", 1},
        {"full 2024", "1970-01-01", "2024-07-15", "", 0, "", 1},
        {"young 1998", "1998-03-01", "2010-01-01", "", 0, "", 1},
        {"not young 1997", "1997-12-31", "2010-01-01", "", 0, "", 0},
        {"second", "1970-01-01", "2010-01-01", "", 1, "", 0},
        {"marked 2024", "1970-01-01", "2010-01-01", "", 0, "2024-12-31", 1},
        {"marked 2025", "1970-01-01", "2010-01-01", "", 0, "2025-01-02", 1},
        {"left 2025", "1970-01-01", "2010-01-01", "2025-03-01", 0, "", 1},
        {"left 2024", "1970-01-01", "2010-01-01", "2024-12-31", 0, "", 1},
        {"joins 2026", "1970-01-01", "2026-01-01", "", 0, "", 1},
    };
    for (const auto& f : faelle) {
        std::int64_t m =
            b.mitglied(2, f.geburt, f.eintritt, f.austritt, f.erstverein, f.geschlecht);
        if (*f.marke)
            b.inst.exec(
                "INSERT INTO MITABRECHNUNG (MITGLIEDSCHAFTID, ABGERECHNETAM) VALUES (:M, :A)",
                {{"M", m}, {"A", d(f.marke)}});
    }
    // Not registered by the federation: not counted.
    std::int64_t ohne = b.inst.mitgliedschaft(b.inst.person("X", "Y", 2), 2, "2010-01-01");
    (void)ohne;
    TdmHauptmeldung1 hm(*b.dm);
    hm.HauptmeldungGau(d("2025-12-31"), "", false);
    ASSERT_EQ(hm.gauArray().size(), 1u);
    const auto& e = hm.gauArray()[0];
    EXPECT_EQ(e.VereinNr, 205003);
    EXPECT_EQ(e.S_h, 1);  // half
    EXPECT_EQ(e.S, 6);    // 30.06., 2024, 1998, 1997, marked 2024, left 2025
    EXPECT_EQ(e.EM, 7);
    EXPECT_EQ(e.ZM, 1);                                 // the second membership: no class, no fee
    EXPECT_EQ(e.SchJ, 1);                               // born 1998 only
    EXPECT_EQ(e.D, 2);                                  // 1997 and the second membership
    EXPECT_EQ(e.Beitraege, db::Decimal::parse("195"));  // 6 x 30.00 + 15.00
    // Preview: KVQ months become the amount, nothing is written.
    EXPECT_EQ(e.KVQ.toString(), "30.00");
    EXPECT_EQ(b.count("MITABRECHNUNG"), 2);
    EXPECT_EQ(b.count("BELEGE"), 0);
    EXPECT_THROW(hm.HauptmeldungGau(db::Date{0, 12, 31}, "", true), AbrechnungsFehler);
}

TEST(Hauptmeldung, DistrictRunWritesInvoicesMarksAndExtras) {
    Billing b(ltGau);
    b.verein(20, 2, 205010, "2025-10-01");  // 3 KVQ months in 2025
    b.verein(21, 2, 205011);                // only second members
    b.verein(22, 2, 205012);                // has an open invoice
    b.verein(23, 2, 205013);                // expired bank row
    b.verein(24, 2, 205014);                // deleted bank row
    std::int64_t m20 = b.mitglied(20, "1970-01-01", "2010-01-01");
    b.mitglied(20, "2015-01-01", "2025-08-01");  // Schüler, half
    b.mitglied(21, "1970-01-01", "2010-01-01", "", 2);
    b.mitglied(21, "1971-01-01", "2010-01-01", "", 2);
    b.mitglied(22, "1970-01-01", "2010-01-01");
    b.mitglied(23, "1970-01-01", "2010-01-01");
    b.mitglied(24, "1970-01-01", "2010-01-01");
    auto bank = [&](int verein, const char* bis, int geloescht) {
        b.inst.exec(
            "INSERT INTO BANKDATENVEREIN (VEREINID, BANKNAME, IBAN, BIC, MANDATNR, GUELTIGVON, "
            "GUELTIGBIS, GELOESCHT, ERSTELLTAM) VALUES (:V, 'Bank', 'DE02120300000000202051', "
            "'BYLADEM1001', 'M1', '2020-01-01', :B, :G, '2020-01-01')",
            {{"V", verein}, {"B", *bis ? db::Value(d(bis)) : db::Value()}, {"G", geloescht}});
    };
    bank(20, "", 0);
    bank(23, "2024-12-31", 0);
    bank(24, "", 1);
    b.inst.exec(
        "INSERT INTO BELEGE (BELEGID, BELEGTYP, BELEGDATUM, VORNAME, NAMEN, STRASSE, PLZ, ORT, "
        "ZAHLUNGSART, REFERENZTYP, REFERENZID) VALUES (900, 1, '2025-01-02', 'A', 'B', 'C', 'D', "
        "'E', 1, 7, 22)");
    b.inst.exec("UPDATE EINSTELLUNGEN SET OFFENERECHNUNGENVERWENDEN = 1, RECHNUNGSNRMITGL = -1");
    b.inst.exec(
        "INSERT INTO ABRECHNUNGSZUSATZPOS (ABRECHNUNGSTYP, ARTIKELID, PROVEREIN, PROEM, PROZM) "
        "VALUES (0, -1, 1, 1, 1)");
    b.inst.exec(
        "INSERT INTO ABRECHNUNGSZUSATZPOS (ABRECHNUNGSTYP, ARTIKELID, PROVEREIN) VALUES (1, -2, "
        "1)");  // pass billing's: not here
    b.dm->refreshEinstellungen();

    TdmHauptmeldung1 hm(*b.dm);
    hm.HauptmeldungGau(d("2025-12-31"), "20, 21,22,23,24", true);
    const int paket = hm.belegPaketNr();
    EXPECT_EQ(hm.meldung(), "Rechnungen mit PakteNr " + std::to_string(paket) + " erzeugt.");
    auto beleg = [&](int verein) {
        return b.inst
            .scalar("SELECT BELEGID FROM BELEGE WHERE REFERENZTYP = 7 AND REFERENZID = :V",
                    {{"V", verein}})
            .asInt64();
    };
    auto pos = [&](int verein, const char* nr) {
        return b.str(
            "SELECT CAST(P.ANZAHL AS INTEGER) || ' x ' || P.PREIS FROM BELEGPOS P JOIN BELEGGRP G "
            "ON G.BELEGGRPID "
            "= P.BELEGGRPID WHERE G.BELEGID = :B AND P.ARTIKELNR = :NR AND G.GRUPPE = "
            "'Mitgliedermeldung 2025'",
            {{"B", beleg(verein)}, {"NR", nr}});
    };
    EXPECT_EQ(pos(20, "KVQ"), "3 x 2.50");
    EXPECT_EQ(pos(20, "S"), "1 x 30.00");
    EXPECT_EQ(pos(20, "Sch"), "1 x 5.00");
    EXPECT_EQ(b.str("SELECT BEZEICHNUNG FROM BELEGPOS WHERE ARTIKELNR = 'Sch'"),
              "Schüler (halbjährlich)");
    EXPECT_EQ(b.str("SELECT ABGERECHNETAM FROM KVQABRECHNUNG WHERE VEREINID = 20"), "2025-12-31");
    EXPECT_EQ(b.count("KVQABRECHNUNG", "BELEGPAKETNR = :P", {{"P", paket}}), 5);
    EXPECT_EQ(
        b.str("SELECT ABGERECHNETAM FROM MITABRECHNUNG WHERE MITGLIEDSCHAFTID = :M", {{"M", m20}}),
        "2025-12-31");
    EXPECT_EQ(b.count("BELEGMITGL", "BELEGID = :B", {{"B", beleg(20)}}), 2);
    // Only second members: ZM at 0, KVQ and the extras, no class position.
    EXPECT_EQ(pos(21, "ZM"), "2 x 0.00");
    EXPECT_EQ(pos(21, "S"), "");
    EXPECT_EQ(pos(21, "KVQ"), "12 x 2.50");
    EXPECT_EQ(b.count("BELEGPOS P JOIN BELEGGRP G ON G.BELEGGRPID = P.BELEGGRPID",
                      "G.BELEGID = :B AND P.ARTIKELID = -1", {{"B", beleg(21)}}),
              2);  // per club and per second member (no first member)
    EXPECT_EQ(b.count("BELEGPOS", "ARTIKELID = -2"), 0);
    // The open invoice is reused.
    EXPECT_EQ(beleg(22), 900);
    EXPECT_EQ(pos(22, "S"), "1 x 30.00");
    // Payment kind: valid bank row -> direct debit with its data; expired or deleted ->
    // invoice without bank data.
    auto zahlung = [&](int verein) {
        return b.str(
            "SELECT ZAHLUNGSART || '/' || COALESCE(IBAN, '') FROM BELEGE WHERE "
            "BELEGID = :B",
            {{"B", beleg(verein)}});
    };
    EXPECT_EQ(zahlung(20), "0/DE02120300000000202051");
    EXPECT_EQ(zahlung(23), "1/");
    EXPECT_EQ(zahlung(24), "1/");
    EXPECT_EQ(b.str("SELECT GESAMTBETRAG FROM BELEGE WHERE BELEGID = :B", {{"B", beleg(20)}}),
              // 30 + 5 + 3 x 2.50 + extras (1 per club + 2 first members) x price of -1
              b.str("SELECT 42.50 + 3 * VK FROM ARTIKEL WHERE ARTIKELID = -1"));

    // A second run bills nothing and charges no KVQ again.
    TdmHauptmeldung1 hm2(*b.dm);
    const auto positionen = b.count("BELEGPOS");
    hm2.HauptmeldungGau(d("2025-12-31"), "20", true);
    EXPECT_EQ(b.count("BELEGPOS"), positionen);
}

TEST(Hauptmeldung, FederationRunLinesCorrectionsAndDistricts) {
    Billing b(ltDORV);
    // Interleaving club numbers: 110001 (district 1), 205003 (2), 110500 (1) -> order
    // 110001, 110500, 205003; plus 150000 of district 2 between them.
    b.verein(30, 2, 110400);
    b.verein(31, 1, 110500);
    for (int i = 0; i < 10; ++i)
        b.mitglied(1, "1970-01-01", "2010-01-01");
    b.mitglied(1, "1970-01-01", "2025-09-01");
    b.mitglied(1, "1970-01-01", "2025-10-01");
    b.mitglied(30, "1970-01-01", "2010-01-01");
    b.mitglied(31, "1970-01-01", "2010-01-01");
    std::int64_t tell = b.mitglied(2, "1970-01-01", "2010-01-01");
    std::int64_t rott = b.mitglied(3, "1970-01-01", "2010-01-01");
    b.inst.exec(
        "INSERT INTO BEITRAGSKORREKTUR (MITGLIEDSCHAFTID, DATUM, A_S) VALUES (:M, "
        "'2025-02-01', -1)",
        {{"M", tell}});
    b.inst.exec(
        "INSERT INTO BEITRAGSKORREKTUR (MITGLIEDSCHAFTID, DATUM, A_S) VALUES (:M, "
        "'2025-02-01', 2)",
        {{"M", rott}});
    b.inst.exec("UPDATE KVQ SET PREIS = 2.00");
    // Rott's member holds an active pass (and an old one); Tell's none.
    const std::int64_t rottPerson =
        b.inst
            .scalar("SELECT PERSONID FROM MITGLIEDSCHAFTEN WHERE MITGLIEDSCHAFTID = :M",
                    {{"M", rott}})
            .asInt64();
    b.inst.exec("UPDATE PERSONEN SET VORNAME = 'Rosa', NAMEN = 'Rott' WHERE PERSONID = :P",
                {{"P", rottPerson}});
    b.inst.pass(rottPerson, 3, "31000777", "Rott", "Rosa", 2);
    b.inst.pass(rottPerson, 3, "31000999", "Rott", "Rosa");

    // The preview writes nothing and leaves the corrections pending.
    TdmHauptmeldung1 vorschau(*b.dm);
    vorschau.HauptmeldungDORV(d("2025-12-31"), "1,2", false);
    const auto gezeigt = vorschau.gauArray();
    ASSERT_EQ(gezeigt.size(), 6u);  // 4 clubs and every open correction
    EXPECT_EQ(gezeigt[0].VereinNr, 110001);
    EXPECT_EQ(gezeigt[0].KVQ.toString(), "12");  // months in the federation preview
    // A correction is named by a blank, the active pass number, two blanks, first name,
    // a blank and surname; an empty pass number leaves its blanks.
    std::vector<std::string> korrekturen;
    for (const auto& e : gezeigt)
        if (e.Datum)
            korrekturen.push_back(e.Vereinname);
    EXPECT_EQ(korrekturen, (std::vector<std::string>{"   V N", " 31000999  Rosa Rott"}));
    EXPECT_EQ(b.count("MITABRECHNUNG") + b.count("BELEGE") + b.count("KVQABRECHNUNG"), 0);
    EXPECT_EQ(b.count("BEITRAGSKORREKTUR", "RECHNUNGSPAKETNR IS NULL"), 2);

    TdmHauptmeldung1 hm(*b.dm);
    hm.HauptmeldungDORV(d("2025-12-31"), "1,2", true);
    const int paket = hm.belegPaketNr();
    ASSERT_EQ(hm.gauArray().size(), gezeigt.size());
    for (size_t i = 0; i < gezeigt.size(); ++i)
        EXPECT_EQ(hm.gauArray()[i].EM, gezeigt[i].EM);
    // A head at every change of district: 110001 (1), 110400 (2), 110500 (1),
    // 205003 and its correction (2), the correction of 310007 (3).
    EXPECT_EQ(b.count("BELEGE", "BELEGTYP = 3 AND REFERENZTYP = 8"), 5);
    EXPECT_EQ(b.count("BELEGE", "REFERENZID = 1"), 2);
    EXPECT_EQ(b.count("BELEGPOSMITGL", "BELEGPAKETNR = :P", {{"P", paket}}), 6);
    EXPECT_EQ(b.str("SELECT A_S || '/' || A_S_HALB || '/' || BEITRAEGE || '/' || GAUANTEIL || "
                    "'/' || POSITIONGESAMT || '/' || A_KVQ || '/' || KORREKTUR FROM BELEGPOSMITGL "
                    "WHERE VEREINID = 1"),
              "10/2/330.00/55.00/299.00/12/0");
    EXPECT_EQ(b.str("SELECT A_S || '/' || A_KVQ || '/' || KORREKTUR || '/' || BEITRAEGE FROM "
                    "BELEGPOSMITGL WHERE KORREKTUR = 1 AND VEREINID = 2"),
              "-1/0/1/-30.00");
    EXPECT_EQ(b.str("SELECT BEZEICHNUNG FROM BELEGPOSMITGL WHERE KORREKTUR = 1 AND VEREINID = 3"),
              "310007  31000999  Rosa Rott");
    // District 3 was not selected: its member stays unbilled, while every open
    // correction is billed.
    EXPECT_EQ(b.count("BEITRAGSKORREKTUR", "RECHNUNGSPAKETNR IS NULL"), 0);
    EXPECT_EQ(b.count("BEITRAGSKORREKTUR", "RECHNUNGSPAKETNR = :P", {{"P", paket}}), 2);
    EXPECT_EQ(b.count("MITABRECHNUNG", "MITGLIEDSCHAFTID = :M", {{"M", rott}}), 0);
    EXPECT_EQ(b.count("BELEGMITGL", "BELEGPAKETNR = :P", {{"P", paket}}), 15);
    // The federation writes no KVQ marks; its heads carry no bank data and payment
    // kind 0.
    EXPECT_EQ(b.count("KVQABRECHNUNG"), 0);
    EXPECT_EQ(b.count("BELEGE", "ZAHLUNGSART = 0 AND IBAN = '' AND BIC = '' AND BANKNAME = ''"), 5);
    // One figure: the head's total is the sum of its line totals.
    EXPECT_EQ(b.count("BELEGE",
                      "GESAMTBETRAG <> (SELECT SUM(POSITIONGESAMT) FROM BELEGPOSMITGL "
                      "L WHERE L.BELEGID = BELEGE.BELEGID)"),
              0);

    // A second run in the year finds nothing.
    TdmHauptmeldung1 nochmal(*b.dm);
    nochmal.HauptmeldungDORV(d("2025-12-31"), "1,2", true);
    EXPECT_EQ(nochmal.meldung(), kKeineMitglieder);

    // Undoing the run returns its corrections to the pending list.
    db::inTransaction(b.dm->FDConnection1(),
                      [&] { belege::belegPaketZuruecknehmen(b.dm->FDConnection1(), paket); });
    EXPECT_EQ(b.count("BEITRAGSKORREKTUR", "RECHNUNGSPAKETNR IS NULL"), 2);
    EXPECT_EQ(b.count("MITABRECHNUNG", "ABGERECHNETAM IS NOT NULL"), 0);
}

// A run overwrites each membership's one billing mark. Taking a later run back (undo
// or deleting its new documents) must bring back the mark it overwrote, so an earlier
// year that was invoiced and debited is not billed a second time.
TEST(Hauptmeldung, TakingALaterRunBackKeepsTheEarlierYearBilled) {
    struct Fall {
        const char* schritte;  // B<year> bill, C<year> close and debit, U<year> undo, D delete new
        const char* marke;     // the membership's mark afterwards
        int offen2026, offen2027;  // members a run of the year would still bill
    } faelle[] = {
        {"B2026 C2026 B2027 U2027", "2026-12-31", 0, 1},
        {"B2026 C2026 B2027 D", "2026-12-31", 0, 1},
        {"B2026 C2026 B2027 U2027 B2027 U2027", "2026-12-31", 0, 1},
        {"B2026 C2026 B2027 U2027 B2027", "2027-12-31", 0, 0},
        {"B2026 B2027 U2027 U2026", "", 1, 1},
        {"B2026 B2027 D", "", 1, 1},
        // The earlier package first: the later mark stays, and its history now
        // points past the undone package.
        {"B2026 B2027 U2026", "2027-12-31", 0, 0},
        {"B2026 B2027 U2026 U2027", "", 1, 1},
        {"B2026 C2026 B2027 C2027 U2027", "2026-12-31", 0, 1},
        {"B2025 C2025 B2026 C2026 B2027 U2027 U2026", "2025-12-31", 1, 1},
    };
    for (const Fall& f : faelle) {
        Billing b(ltGau);
        const std::int64_t m = b.mitglied(2, "1970-01-01", "2010-01-01");
        std::map<int, int> paket;
        auto ende = [](int jahr) { return db::Date{jahr, 12, 31}; };
        auto& c = b.dm->FDConnection1();
        std::istringstream in(f.schritte);
        std::string s;
        while (in >> s) {
            const int jahr = s.size() > 1 ? std::stoi(s.substr(1)) : 0;
            if (s[0] == 'B') {
                TdmHauptmeldung1 hm(*b.dm);
                hm.HauptmeldungGau(ende(jahr), "", true);
                paket[jahr] = hm.belegPaketNr();
            } else if (s[0] == 'C') {
                b.inst.exec(
                    "UPDATE BELEGE SET BELEGSTATUS = 2, BELEGNR = BELEGID, SEPAEXPORTDATUM = "
                    "'2027-01-05' WHERE BELEGPAKETNR = :P",
                    {{"P", paket.at(jahr)}});
            } else if (s[0] == 'U') {
                db::inTransaction(c, [&] { belege::belegPaketZuruecknehmen(c, paket.at(jahr)); });
            } else {
                db::inTransaction(c, [&] { belege::neueBelegeLoeschen(c, btRechnung); });
            }
        }
        EXPECT_EQ(b.str("SELECT ABGERECHNETAM FROM MITABRECHNUNG WHERE MITGLIEDSCHAFTID = :M",
                        {{"M", m}}),
                  f.marke)
            << f.schritte;
        for (auto [jahr, offen] : {std::pair{2026, f.offen2026}, std::pair{2027, f.offen2027}}) {
            TdmHauptmeldung1 vorschau(*b.dm);
            vorschau.HauptmeldungGau(ende(jahr), "", false);
            int em = 0;
            for (const auto& e : vorschau.gauArray())
                em += e.EM;
            EXPECT_EQ(em, offen) << f.schritte << " " << jahr;
        }
    }
}

// The federation opens a new head at every change of district in the entries' order
// (club number, then date); a district whose clubs interleave with another's gets a
// head per stretch.
TEST(Hauptmeldung, FederationHeadsForInterleavedDistricts) {
    struct Fall {
        const char* vereine;  // club number:district, in any order
        const char* koepfe;   // per head in order: district and its club numbers
    } faelle[] = {
        {"110001:1", "1:110001"},
        {"110001:1 110400:1", "1:110001,110400"},
        {"110001:1 110400:2", "1:110001|2:110400"},
        {"110001:1 110400:2 110500:1", "1:110001|2:110400|1:110500"},
        {"110500:1 110400:2 110001:1 205003:2", "1:110001|2:110400|1:110500|2:205003"},
        {"205003:2 110001:1 310007:3 110400:1", "1:110001,110400|2:205003|3:310007"},
    };
    for (const Fall& f : faelle) {
        Billing b(ltDORV);
        // Clubs 1 to 3 of the harness are moved out of the way; the case's clubs get
        // one member each.
        b.inst.exec("UPDATE VEREINE SET VEREINNR = VEREINNR + 900000");
        std::istringstream in(f.vereine);
        std::string v;
        int id = 40;
        while (in >> v) {
            const int nr = std::stoi(v.substr(0, v.find(':')));
            const int gau = std::stoi(v.substr(v.find(':') + 1));
            b.verein(id, gau, nr);
            b.mitglied(id, "1970-01-01", "2010-01-01");
            ++id;
        }
        TdmHauptmeldung1 hm(*b.dm);
        hm.HauptmeldungDORV(d("2025-12-31"), "", true);
        std::string koepfe;
        db::Statement q(b.inst.side(),
                        "SELECT B.REFERENZID, (SELECT LIST(SUBSTRING(L.BEZEICHNUNG FROM 1 FOR 6), "
                        "',') FROM (SELECT BEZEICHNUNG FROM BELEGPOSMITGL WHERE BELEGID = "
                        "B.BELEGID ORDER BY BELEGPOSMITGLID) L) FROM BELEGE B WHERE B.BELEGTYP = 3 "
                        "ORDER BY B.BELEGID");
        q.execute();
        while (q.fetch())
            koepfe +=
                (koepfe.empty() ? "" : "|") + q.value(0).asString() + ":" + q.value(1).asString();
        EXPECT_EQ(koepfe, f.koepfe) << f.vereine;
        EXPECT_EQ(b.count("KVQABRECHNUNG"), 0) << f.vereine;
    }
}

TEST(Hauptmeldung, MembershipLinksStopAt5000) {
    for (int anzahl : {4999, 5000}) {
        Billing b(ltDORV);
        b.inst.exec(
            "EXECUTE BLOCK (N INTEGER = :N) AS DECLARE I INTEGER = 0; DECLARE P BIGINT; BEGIN "
            "WHILE (I < N) DO BEGIN INSERT INTO PERSONEN (NAMEN, VORNAME, GESCHLECHT, "
            "GEBURTSDATUM, ERSTVEREINID, UEBERTRAGEN) VALUES ('N', 'V', 1, '1970-01-01', 1, 0) "
            "RETURNING PERSONID INTO P; INSERT INTO MITGLIEDSCHAFTEN (VEREINID, PERSONID, "
            "MITGLIEDSTYPID, EINTRITTVEREIN, ERFASSUNGDORV, INTERESSEN, ZAHLUNGSART, UEBERTRAGEN) "
            "VALUES (1, :P, 0, '2010-01-01', '2010-01-01', 3, 1, 0); I = I + 1; END END",
            {{"N", anzahl}});
        TdmHauptmeldung1 hm(*b.dm);
        hm.HauptmeldungDORV(d("2025-12-31"), "", true);
        EXPECT_EQ(b.count("BELEGMITGL"), anzahl < 5000 ? anzahl : 0) << anzahl;
        EXPECT_EQ(b.count("MITABRECHNUNG"), anzahl);
    }
}

TEST(Hauptmeldung, AFailureInEachStepLeavesEverythingAsBefore) {
    for (const char* wo : {"Korrekturen", "Rechnungen", "Ende"}) {
        Billing b(ltDORV);
        std::int64_t m = b.mitglied(1, "1970-01-01", "2010-01-01");
        b.inst.exec(
            "INSERT INTO BEITRAGSKORREKTUR (MITGLIEDSCHAFTID, DATUM, A_S) VALUES (:M, "
            "'2025-02-01', 1)",
            {{"M", m}});
        TdmHauptmeldung1 hm(*b.dm);
        hm.vorSchritt = [&](const char* s) {
            if (std::string(s) == wo)
                throw std::runtime_error("Abbruch");
        };
        EXPECT_THROW(hm.HauptmeldungDORV(d("2025-12-31"), "", true), std::runtime_error) << wo;
        EXPECT_EQ(b.count("MITABRECHNUNG") + b.count("BELEGE") + b.count("BELEGPOSMITGL") +
                      b.count("KVQABRECHNUNG") +
                      b.count("BEITRAGSKORREKTUR", "RECHNUNGSPAKETNR IS NOT NULL"),
                  0)
            << wo;
    }
    for (const char* wo : {"Rechnungen", "KVQ", "Ende"}) {
        Billing b(ltGau);
        b.mitglied(2, "1970-01-01", "2010-01-01");
        TdmHauptmeldung1 hm(*b.dm);
        hm.vorSchritt = [&](const char* s) {
            if (std::string(s) == wo)
                throw std::runtime_error("Abbruch");
        };
        EXPECT_THROW(hm.HauptmeldungGau(d("2025-12-31"), "", true), std::runtime_error) << wo;
        EXPECT_EQ(b.count("MITABRECHNUNG") + b.count("BELEGE") + b.count("BELEGPOS") +
                      b.count("KVQABRECHNUNG"),
                  0)
            << wo;
    }
}

TEST(Hauptmeldung, TwoWorkstationsAtOnceBillEachMembershipOnce) {
    Billing b(ltDORV);
    for (int i = 0; i < 200; ++i)
        b.mitglied(1 + i % 3, "1970-01-01", "2010-01-01");
    auto zweiter = std::make_unique<Tdm1>(b.inst.app, b.inst.services);
    zweiter->DataModuleCreate();
    std::string fehler[2];
    auto lauf = [&](Tdm1& dm, int i) {
        try {
            TdmHauptmeldung1 hm(dm);
            hm.HauptmeldungDORV(d("2025-12-31"), "", true);
        } catch (const std::exception& e) {
            fehler[i] = e.what();
        }
    };
    std::thread t1(lauf, std::ref(*b.dm), 0), t2(lauf, std::ref(*zweiter), 1);
    t1.join();
    t2.join();
    for (const auto& f : fehler) {
        if (!f.empty()) {
            EXPECT_EQ(f, belege::kLaufBelegt);
        }
    }
    EXPECT_EQ(b.count("BELEGMITGL"), 200);
    EXPECT_EQ(b.count("BELEGE"), 3);
    EXPECT_EQ(b.count("BELEGPOSMITGL"), 3);
}

}  // namespace
}  // namespace ymo::client::hauptmeldung
