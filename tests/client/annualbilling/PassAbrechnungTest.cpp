// Pass billing on real databases: positions per cost type and fee, the extra
// articles of every club invoice, the federation's invoice per district, the
// refusals that write nothing, and a failure midway.

#include "client/annualbilling/PassAbrechnung.h"

#include <gtest/gtest.h>

#include "tests/client/members/MembersHarness.h"

namespace ymo::client::hauptmeldung {
namespace {

using belege::AbrechnungsFehler;
using members::test::Installation;
using members::test::Params;

// Runs pass billing against a real database and checks the rows it leaves behind. Each case builds
// a fresh installation at club-billing or federation level, seeds passes with a cost type and fee,
// and then calls the billing object on the started data module. Checks read the invoice, position
// and billing tables and the passes' own fee column. The data module and the query helpers share
// one installation, so seeding, billing and checking see the same data.
struct Paesse {
    Installation inst;
    // Declared after inst, so it is destroyed first, while the installation that started it still
    // exists.
    std::unique_ptr<Tdm1> dm;
    explicit Paesse(TLizenzTyp level) : inst(level) {
        // A second club in district 2 and one in district 1 for the federation.
        inst.exec(
            "INSERT INTO VEREINE (VEREINID, GAUID, VEREINNR, VEREINNAME, GRUENDUNGSJAHR, "
            "AUFNAHMEJAHR, AUFNAHMEDORV, UEBERTRAGEN) VALUES (4, 2, 205009, 'SG Loisach', 1900, "
            "1950, '1950-01-01', 0)");
        dm = inst.start();
    }
    // Creates a person of the club with one pass, then sets cost type and fee by a direct update.
    // The person's key doubles as pass number, which keeps the numbers distinct. Without kosten
    // the fee is stored as NULL, not 0. Returns the pass key, not the person's.
    std::int64_t pass(int verein, int typ, const char* kosten = nullptr) {
        std::int64_t p = inst.person("N", "V", verein);
        std::int64_t id = inst.pass(p, verein, std::to_string(p), "N", "V");
        inst.exec("UPDATE PASSDATEN SET KOSTENTYP = :T, KOSTEN = :K WHERE PASSDATENID = :ID",
                  {{"T", typ},
                   {"K", kosten ? db::Value(db::Decimal::parse(kosten)) : db::Value()},
                   {"ID", id}});
        return id;
    }
    std::int64_t count(const std::string& t, const std::string& w = "1 = 1", const Params& p = {}) {
        return inst.count(t, w, p);
    }
    // A NULL result comes back as an empty string, so an unset fee would fail a comparison with
    // "1.00" and not throw.
    std::string str(const std::string& sql, const Params& p = {}) {
        db::Value v = inst.scalar(sql, p);
        return v.isNull() ? "" : v.asString();
    }
    // Flattens one club's invoice lines into text such as "PASS_VOLL 2x8.00;", in the order of
    // their keys, so one comparison covers article, quantity, price, order and the absence of
    // further lines. Reference type 7 restricts it to invoices addressed to a club; the
    // federation's district invoices carry 8.
    std::string positionen(int verein) {
        std::string r;
        db::Statement s(inst.side(),
                        "SELECT P.ARTIKELNR, CAST(P.ANZAHL AS INTEGER), P.PREIS FROM BELEGPOS P "
                        "JOIN BELEGGRP G ON "
                        "G.BELEGGRPID = P.BELEGGRPID JOIN BELEGE B ON B.BELEGID = G.BELEGID WHERE "
                        "B.REFERENZTYP = 7 AND B.REFERENZID = :V ORDER BY P.BELEGPOSID");
        s.set("V", verein);
        s.execute();
        while (s.fetch())
            r += s.value(0).asString() + " " + s.value(1).asString() + "x" + s.value(2).asString() +
                 ";";
        return r;
    }
};

TEST(PassAbrechnung, DistrictInvoicesPerClubWithCostTypesAndExtras) {
    Paesse p(ltGau);
    std::int64_t v1 = p.pass(2, 1, "1.00"), v2 = p.pass(2, 1), h = p.pass(2, 2);
    std::int64_t i5 = p.pass(2, 3, "5.00"), i7 = p.pass(2, 3, "7.00");
    p.pass(2, 0);                                            // free of charge: not billed
    p.pass(4, 1), p.pass(4, 1), p.pass(4, 2), p.pass(4, 2);  // the last club: four passes
    p.inst.exec(
        "INSERT INTO ABRECHNUNGSZUSATZPOS (ABRECHNUNGSTYP, ARTIKELID, PROVEREIN, PROEM) VALUES "
        "(1, -4, 1, 1)");
    PassAbrechnung abr(*p.dm);
    // Club 2 has six passes but offers five, since the one with cost type 0 doesn't count.
    auto liste = abr.auswahl();
    ASSERT_EQ(liste.size(), 2u);
    EXPECT_EQ(liste[0].nr, 205003);
    EXPECT_EQ(liste[0].anzahl, 5);

    const int paket = abr.abrechnen({2, 4});
    EXPECT_EQ(p.count("BELEGE", "BELEGPAKETNR = :P AND VERWENDUNGSZWECK = 'Passabrechnung'",
                      {{"P", paket}}),
              2);
    // The fees 5.00 and 7.00 give two individual lines, each at the article's 6.00. The extra
    // article appears twice because both flags are set: once per club, and once per billed pass,
    // here 5.
    EXPECT_EQ(p.positionen(2),
              "PASS_VOLL 2x8.00;PASS_HALB 1x4.00;PASS_INDIVIDUELL 1x6.00;PASS_INDIVIDUELL "
              "1x6.00;Porto1 1x0.70;Porto1 5x0.70;");
    EXPECT_EQ(p.positionen(4), "PASS_VOLL 2x8.00;PASS_HALB 2x4.00;Porto1 1x0.70;Porto1 4x0.70;");
    auto kosten = [&](std::int64_t id) {
        return p.str("SELECT KOSTEN FROM PASSDATEN WHERE PASSDATENID = :ID", {{"ID", id}});
    };
    // Types 1 and 2 take over the article price, whether the fee was 1.00 or NULL before; type 3
    // keeps its own fee.
    EXPECT_EQ(kosten(v1), "8.00");
    EXPECT_EQ(kosten(v2), "8.00");
    EXPECT_EQ(kosten(h), "4.00");
    EXPECT_EQ(kosten(i5), "5.00");
    EXPECT_EQ(kosten(i7), "7.00");
    // Five passes of club 2 plus four of club 4, each tied to an invoice.
    EXPECT_EQ(
        p.count("PASSABRECHNUNG", "BELEGPAKETNR = :P AND BELEGID IS NOT NULL", {{"P", paket}}), 9);
    // Nothing left: the next run refuses and writes nothing.
    EXPECT_TRUE(abr.auswahl().empty());
    const auto belege = p.count("BELEGE");
    try {
        abr.abrechnen({2, 4});
        ADD_FAILURE() << "billed twice";
    } catch (const AbrechnungsFehler& e) {
        EXPECT_STREQ(e.what(), kKeineNeuenPaesse);
    }
    EXPECT_EQ(p.count("BELEGE"), belege);
    EXPECT_THROW(abr.abrechnen({}), AbrechnungsFehler);
}

TEST(PassAbrechnung, FederationOneInvoicePerDistrictAGroupPerClubNoExtras) {
    Paesse p(ltDORV);
    p.pass(2, 1), p.pass(4, 2), p.pass(1, 1);
    p.inst.exec(
        "INSERT INTO ABRECHNUNGSZUSATZPOS (ABRECHNUNGSTYP, ARTIKELID, PROVEREIN) VALUES (1, -4, "
        "1)");
    PassAbrechnung abr(*p.dm);
    auto liste = abr.auswahl();
    ASSERT_EQ(liste.size(), 2u);
    EXPECT_EQ(liste[1].nr, 205);
    // At this level the keys and counts are those of districts: clubs 2 and 4 contribute one pass
    // each to district 2.
    EXPECT_EQ(liste[1].anzahl, 2);
    // An unselected district is left alone.
    abr.abrechnen({2});
    EXPECT_EQ(p.count("BELEGE", "REFERENZTYP = 8 AND REFERENZID = 2"), 1);
    EXPECT_EQ(p.count("BELEGE"), 1);
    // The inner query fixes the order of the groups before LIST joins them.
    EXPECT_EQ(p.str("SELECT LIST(GRUPPE, '|') FROM (SELECT GRUPPE FROM BELEGGRP ORDER BY "
                    "BELEGGRPID)"),
              "205003 SV Tell|205009 SG Loisach");
    EXPECT_EQ(p.count("BELEGPOS", "ARTIKELID = -4"), 0);
    EXPECT_EQ(p.count("PASSABRECHNUNG"), 2);
    // Nothing left to bill: the federation run ends normally with a package number
    // and writes nothing.
    const auto belege = p.count("BELEGE");
    // Unlike the club run above, which throws when no new pass is left.
    EXPECT_GT(abr.abrechnen({2}), 0);
    EXPECT_EQ(p.count("BELEGE"), belege);
    EXPECT_EQ(p.count("PASSABRECHNUNG"), 2);
}

TEST(PassAbrechnung, MissingCostArticleIsToldAndTheRunGoesOn) {
    // District and federation alike: every pass type, the half-rate article missing.
    for (TLizenzTyp level : {ltGau, ltDORV}) {
        Paesse p(level);
        std::int64_t halb = p.pass(2, 2, "1.00");
        p.pass(2, 1), p.pass(2, 3, "5.00"), p.pass(4, 3, "9.00"), p.pass(4, 0);
        p.inst.exec("DELETE FROM ARTIKEL WHERE ARTIKELID = -2");
        PassAbrechnung abr(*p.dm);
        std::vector<std::string> meldungen;
        // Collects every message, so the comparison below also proves that it is told exactly
        // once.
        abr.meldung = [&](const std::string& m) { meldungen.push_back(m); };
        // District 2 holds clubs 2 and 4, so both selections cover the same four billable passes
        // and the expected counts fit both levels.
        const int paket =
            abr.abrechnen(level == ltDORV ? std::vector<int>{2} : std::vector<int>{2, 4});
        EXPECT_EQ(meldungen, std::vector<std::string>{kPasskostenFehlen}) << level;
        EXPECT_EQ(p.count("PASSABRECHNUNG", "BELEGPAKETNR = :P", {{"P", paket}}), 4) << level;
        // Billed at 0 under the article's key; the pass keeps its fee.
        EXPECT_EQ(p.count("BELEGPOS", "ARTIKELID = -2 AND PREIS = 0"), 1) << level;
        EXPECT_EQ(p.count("BELEGPOS", "ARTIKELID = -3 AND PREIS = 6"), 2) << level;
        EXPECT_EQ(p.count("BELEGPOS", "ARTIKELID = -1 AND PREIS = 8"), 1) << level;
        EXPECT_EQ(p.str("SELECT KOSTEN FROM PASSDATEN WHERE PASSDATENID = :ID", {{"ID", halb}}),
                  "1.00");
    }
    for (const char* wo : {"Rechnungen", "Ende"}) {
        Paesse p(ltGau);
        std::int64_t id = p.pass(2, 1, "1.00");
        PassAbrechnung abr(*p.dm);
        // The hook throws when billing announces the named step. A step name that no longer occurs
        // would let the run finish and fail the EXPECT_THROW.
        abr.vorSchritt = [&](const char* s) {
            if (std::string(s) == wo)
                throw std::runtime_error("Abbruch");
        };
        EXPECT_THROW(abr.abrechnen({2}), std::runtime_error);
        // Counts can't be negative, so a sum of 0 means that all three tables are empty. The fee
        // still being 1.00, not the 8.00 of a completed run, shows that the pass update was undone
        // or never made.
        EXPECT_EQ(p.count("BELEGE") + p.count("BELEGPOS") + p.count("PASSABRECHNUNG"), 0) << wo;
        EXPECT_EQ(p.str("SELECT KOSTEN FROM PASSDATEN WHERE PASSDATENID = :ID", {{"ID", id}}),
                  "1.00");
    }
}

}  // namespace
}  // namespace ymo::client::hauptmeldung
