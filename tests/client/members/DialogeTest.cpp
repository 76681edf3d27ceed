// The reason dialog's rules, the exit checks and the pass card texts.

#include <gtest/gtest.h>

#include <QLabel>

#include "client/members/Austritt.h"
#include "client/members/KritAenderung.h"
#include "client/members/SchuetzenausweisText.h"
#include "client/members/TfraSchuetzenausweis.h"
#include "platform/db/Dataset.h"
#include "tests/client/members/MembersHarness.h"

namespace ymo::client::members::test {
namespace {

TEST(KritAenderungTest, WhatTheDialogShows) {
    struct Fall {
        TKritAenderungsAnfrage a;
        TLizenzTyp level;
        bool vn, nn, geb, passantrag, benachrichtigen;
    };
    const Fall faelle[] = {
        // Only the birth date changed: only its group.
        {{"Hans", "Hans", "Huber", "Huber", "01.02.1970", "02.01.1970", true},
         ltVerein,
         false,
         false,
         true,
         true,
         false},
        // A district, and the first club is another club: notice ticked, no application.
        {{"Hans", "Johann", "Huber", "Huber", "x", "x", false},
         ltGau,
         true,
         false,
         false,
         false,
         true},
        // At club level never a notice; case counts as a change.
        {{"Hans", "Hans", "huber", "Huber", "x", "x", false},
         ltVerein,
         false,
         true,
         false,
         false,
         false},
    };
    for (const auto& f : faelle) {
        const auto v = KritAenderungsAnsicht(f.a, f.level);
        EXPECT_EQ(v.VornameSichtbar, f.vn);
        EXPECT_EQ(v.NachnameSichtbar, f.nn);
        EXPECT_EQ(v.GebDatumSichtbar, f.geb);
        EXPECT_EQ(v.PassantragSichtbar && v.PassantragAngehakt, f.passantrag);
        EXPECT_EQ(v.BenachrichtigenSichtbar && v.BenachrichtigenAngehakt, f.benachrichtigen);
    }
}

TEST(KritAenderungTest, ReasonsAreRequiredAndStoredAsPositionPlusOne) {
    TKritAenderungsAnsicht v;
    v.NachnameSichtbar = v.GebDatumSichtbar = true;
    TKritAenderungsWahl w;
    w.Nachname = 2;  // "Heirat/Scheidung/Adoption/etc."
    EXPECT_FALSE(KritAenderungUebernehmen(v, w));
    w.GebDatum = 0;
    w.Passantrag = true;  // hidden box: no application
    w.Benachrichtigen = true;
    auto a = KritAenderungUebernehmen(v, w);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->VornameAenderung, 0);
    EXPECT_EQ(a->NachnameAenderung, nnatHeirat);
    EXPECT_EQ(a->GebDatumAenderung, aatTippfehler);
    EXPECT_FALSE(a->Passantrag);
    EXPECT_FALSE(a->benachrichtigen);
    EXPECT_EQ(NachnameGruende()[2], "Heirat/Scheidung/Adoption/etc.");
}

TEST(AustrittTest, DatesAYearBackAreConfirmedAndExitBeforeEntryIsRefused) {
    Installation in;
    auto p = in.person("Huber", "Hans", 1);
    auto m = in.mitgliedschaft(p, 1, "2023-05-16");
    const db::Date heute{2024, 5, 16};
    std::vector<std::string> fragen;
    bool antwort = true;
    auto frage = [&](const std::string& q) {
        fragen.push_back(q);
        return antwort;
    };
    auto pruefe = [&](std::optional<db::Date> aus, std::optional<db::Date> tot) {
        return PruefeAustritt(in.side(), m, {aus, tot, ""}, heute, frage).Ergebnis;
    };
    EXPECT_EQ(pruefe(db::Date{2023, 5, 17}, std::nullopt), TAustrittsPruefung::Ok);  // 365 days
    EXPECT_TRUE(fragen.empty());
    EXPECT_EQ(pruefe(db::Date{2023, 5, 16}, std::nullopt), TAustrittsPruefung::Ok);  // entry day
    EXPECT_EQ(fragen, std::vector<std::string>{kAustrittAlt});                       // 366 days
    antwort = false;
    EXPECT_EQ(pruefe(std::nullopt, db::Date{2023, 1, 1}), TAustrittsPruefung::NichtBestaetigt);
    EXPECT_EQ(fragen.back(), kVerstorbenAlt);
    antwort = true;
    auto r = PruefeAustritt(in.side(), m, {db::Date{2023, 5, 15}, std::nullopt, ""}, heute, frage);
    EXPECT_EQ(r.Ergebnis, TAustrittsPruefung::Abgelehnt);
    EXPECT_EQ(r.Meldung, kAustrittVorEintritt);
    EXPECT_EQ(pruefe(std::nullopt, db::Date{2024, 5, 1}), TAustrittsPruefung::Ok);
}

TEST(SchuetzenausweisTest, EntryBlocksAndProductionMonth) {
    std::vector<TZveEintrag> e;
    for (int i = 1; i <= 9; ++i)
        e.push_back({"1." + std::to_string(i), std::to_string(100 + i)});
    auto [b1, b2] = ZveBloecke(e);
    EXPECT_EQ(b1, "1.1 101\n1.2 102\n1.3 103\n1.4 104");
    EXPECT_EQ(b2, "1.5 105\n1.6 106\n1.7 107\n1.8 108");  // the ninth is not on the card
    auto [c1, c2] = ZveBloecke({{"1.10", "110001"}});
    EXPECT_EQ(c1, "1.10 110001");
    EXPECT_EQ(c2, "");
    EXPECT_EQ(ProduktionsMonat({2024, 5, 31}), "(05 24)");
}

TEST(SchuetzenausweisTest, FrameTakesEntriesFromADataSet) {
    app();
    TfraSchuetzenausweis card;
    db::Dataset zve;
    zve.load({{"disziplinnr", "", "", db::FieldType::VarChar},
              {"VereinNr", "", "", db::FieldType::Integer}},
             {{db::Value("1.10"), db::Value(110001)}, {db::Value("2.10"), db::Value(205003)}});
    zve.last();
    card.setData("Hans Huber", "110001 SG Isartal", "110001-0001", db::Date{1970, 2, 1},
                 db::Date{2024, 5, 3}, &zve);
    EXPECT_EQ(card.lbZVE1()->text(), "1.10 110001\n2.10 205003");
    EXPECT_EQ(card.lbGeburtsdatum()->text(), "01.02.1970");
    EXPECT_EQ(card.lbProduktion()->text(), "(05 24)");
    EXPECT_EQ(zve.recNo(), 0);
    db::Dataset zu;  // closed: the card keeps its entries
    card.setZVE(&zu);
    EXPECT_EQ(card.lbZVE1()->text(), "1.10 110001\n2.10 205003");
    card.setZVE(nullptr);
    EXPECT_EQ(card.lbZVE1()->text(), "");
}

}  // namespace
}  // namespace ymo::client::members::test
