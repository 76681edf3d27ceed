#pragma once
// The arithmetic every billing run shares: billing date, whether a membership is
// billed in a year, age in a year and the pro-rata price of a new member. Money is
// exact: prices are whole ten-thousandths of a euro, never floating point.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/db/Decimal.h"
#include "platform/db/Value.h"

namespace ymo::client::belege {

// Today for the current year, 31 December of a past year, 1 January of a future one.
db::Date abrechnungsDatum(int jahr, const db::Date& heute);

// Active in the year: joined in it or before and not left before it. Without a
// joining date a membership is never active.
bool aktivImJahr(const std::optional<db::Date>& eintritt, const std::optional<db::Date>& austritt,
                 int jahr);

// Unbilled for the year: no billing mark, a mark without date, or one from an
// earlier year.
bool unabgerechnetImJahr(bool hatMarke, const std::optional<db::Date>& abgerechnetAm, int jahr);

// The age a person reaches in the year (the year minus the birth year).
int alterImJahr(const db::Date& geburtsdatum, int jahr);

// The pro-rata kinds of a price-list position (`ANTEILNEUAUFNAHME`).
enum TAnteilNeuaufnahme {
    anVollerSatz = 0,
    anHalbjaehrlich = 1,
    anVierteljaehrlich = 2,
    anMonatsgenau = 3,
    anTagesgenau = 4,
    anFreiAbJuli = 5,
};

struct AnteiligerPreis {
    db::Decimal preis;   // four decimals, halves to the even neighbour
    std::string zusatz;  // "", " (anteilig)" or " (beitragsfrei)"
    bool voll = true;    // the full price of the position
};

// The price of a position for a membership. A new membership (NEUANLAGE) pays the
// share of the year that its joining day leaves, by the kind; the year of joining
// is not looked at. Everybody else pays the full price.
AnteiligerPreis anteiligerPreis(const db::Decimal& preis, int anteil, const db::Date& eintritt,
                                bool neuanlage);

// A price of four decimals as the invoice position stores it: two decimals, halves
// away from zero.
db::Decimal aufCent(const db::Decimal& preis);

}  // namespace ymo::client::belege
