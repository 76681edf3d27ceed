// The arithmetic of the billing runs, as tables of cases.

#include "client/documents/AbrechnungsRechnung.h"

#include <gtest/gtest.h>

namespace ymo::client::belege {
namespace {

using db::Date;
using db::Decimal;

TEST(AbrechnungsRechnung, BillingDateActiveUnbilledAndAge) {
    const Date heute{2025, 5, 17};
    EXPECT_EQ(abrechnungsDatum(2025, heute), heute);
    EXPECT_EQ(abrechnungsDatum(2024, heute), (Date{2024, 12, 31}));
    EXPECT_EQ(abrechnungsDatum(2026, heute), (Date{2026, 1, 1}));

    struct Fall {
        std::optional<Date> eintritt, austritt;
        bool aktiv;
    } faelle[] = {
        {Date{2025, 12, 31}, std::nullopt, true},    // joined late in the year
        {Date{2026, 1, 1}, std::nullopt, false},     // joins next year
        {Date{2010, 3, 1}, Date{2025, 1, 1}, true},  // leaves during the year
        {Date{2010, 3, 1}, Date{2024, 12, 31}, false},
        {std::nullopt, std::nullopt, false},  // no joining date
    };
    for (const auto& f : faelle)
        EXPECT_EQ(aktivImJahr(f.eintritt, f.austritt, 2025), f.aktiv)
            << (f.eintritt ? f.eintritt->toIso() : "-") << " "
            << (f.austritt ? f.austritt->toIso() : "-");

    EXPECT_TRUE(unabgerechnetImJahr(false, std::nullopt, 2025));
    EXPECT_TRUE(unabgerechnetImJahr(true, std::nullopt, 2025));
    EXPECT_TRUE(unabgerechnetImJahr(true, Date{2024, 12, 31}, 2025));
    EXPECT_FALSE(unabgerechnetImJahr(true, Date{2025, 1, 1}, 2025));
    EXPECT_FALSE(unabgerechnetImJahr(true, Date{2026, 1, 1}, 2025));

    EXPECT_EQ(alterImJahr(Date{1998, 12, 31}, 2025), 27);
    EXPECT_EQ(alterImJahr(Date{1998, 1, 1}, 2025), 27);
}

TEST(AbrechnungsRechnung, ProRataPriceOfANewMember) {
    struct Fall {
        int anteil;
        Date eintritt;
        const char* preis;  // four decimals
        const char* gespeichert;
        const char* zusatz;
    } faelle[] = {
        // A member joining on 15 August of the run year, 60.00 a year.
        {anVollerSatz, {2025, 8, 15}, "60.0000", "60.00", ""},
        {anHalbjaehrlich, {2025, 8, 15}, "30.0000", "30.00", " (anteilig)"},
        {anVierteljaehrlich, {2025, 8, 15}, "30.0000", "30.00", " (anteilig)"},
        {anMonatsgenau, {2025, 8, 15}, "25.0000", "25.00", " (anteilig)"},
        {anTagesgenau, {2025, 8, 15}, "22.8493", "22.85", " (anteilig)"},
        {anFreiAbJuli, {2025, 8, 15}, "0.0000", "0.00", " (beitragsfrei)"},
        {9, {2025, 8, 15}, "60.0000", "60.00", ""},
        // Full price where the kind starts: first half, first quarter, January, 1 January.
        {anHalbjaehrlich, {2025, 6, 30}, "60.0000", "60.00", ""},
        {anVierteljaehrlich, {2025, 3, 31}, "60.0000", "60.00", ""},
        {anVierteljaehrlich, {2025, 4, 1}, "45.0000", "45.00", " (anteilig)"},
        {anMonatsgenau, {2025, 1, 31}, "60.0000", "60.00", ""},
        {anTagesgenau, {2025, 1, 1}, "60.0000", "60.00", ""},
        {anFreiAbJuli, {2025, 6, 30}, "60.0000", "60.00", ""},
        // 31 December of a leap year: nothing of the year is left.
        {anTagesgenau, {2024, 12, 31}, "0.0000", "0.00", " (anteilig)"},
    };
    for (const auto& f : faelle) {
        AnteiligerPreis p = anteiligerPreis(Decimal::parse("60.00"), f.anteil, f.eintritt, true);
        EXPECT_EQ(p.preis.toString(), f.preis) << f.anteil << " " << f.eintritt.toIso();
        EXPECT_EQ(aufCent(p.preis).toString(), f.gespeichert) << f.anteil;
        EXPECT_EQ(p.zusatz, f.zusatz) << f.anteil << " " << f.eintritt.toIso();
    }
    // A membership that is not new pays in full, whatever the kind; a new one pays its
    // share by the day of joining, whatever the year.
    AnteiligerPreis alt =
        anteiligerPreis(Decimal::parse("60.00"), anMonatsgenau, {2025, 8, 15}, false);
    EXPECT_TRUE(alt.voll);
    EXPECT_EQ(alt.preis.toString(), "60.0000");
    EXPECT_EQ(anteiligerPreis(Decimal::parse("60.00"), anMonatsgenau, {2019, 8, 15}, true)
                  .preis.toString(),
              "25.0000");

    // Exact halves of the fourth decimal go to the even neighbour; the stored cent
    // rounds half away from zero.
    EXPECT_EQ(anteiligerPreis(Decimal::parse("0.0001"), anHalbjaehrlich, {2025, 8, 1}, true)
                  .preis.toString(),
              "0.0000");
    EXPECT_EQ(anteiligerPreis(Decimal::parse("0.0003"), anHalbjaehrlich, {2025, 8, 1}, true)
                  .preis.toString(),
              "0.0002");
    EXPECT_EQ(anteiligerPreis(Decimal::parse("-0.0003"), anHalbjaehrlich, {2025, 8, 1}, true)
                  .preis.toString(),
              "-0.0002");
    EXPECT_EQ(aufCent(Decimal::parse("0.0050")).toString(), "0.01");
    EXPECT_EQ(aufCent(Decimal::parse("-0.0050")).toString(), "-0.01");
}

}  // namespace
}  // namespace ymo::client::belege
