#include "client/documents/AbrechnungsRechnung.h"

namespace ymo::client::belege {

db::Date abrechnungsDatum(int jahr, const db::Date& heute) {
    if (jahr == heute.year)
        return heute;
    if (jahr < heute.year)
        return {jahr, 12, 31};
    return {jahr, 1, 1};
}

bool aktivImJahr(const std::optional<db::Date>& eintritt, const std::optional<db::Date>& austritt,
                 int jahr) {
    return eintritt && eintritt->year <= jahr && (!austritt || austritt->year >= jahr);
}

bool unabgerechnetImJahr(bool hatMarke, const std::optional<db::Date>& abgerechnetAm, int jahr) {
    return !hatMarke || !abgerechnetAm || abgerechnetAm->year < jahr;
}

int alterImJahr(const db::Date& geburtsdatum, int jahr) {
    return jahr - geburtsdatum.year;
}

namespace {

// zaehler / nenner of a price in ten-thousandths, halves to the even neighbour.
std::int64_t geteilt(std::int64_t preis, std::int64_t zaehler, std::int64_t nenner) {
    std::int64_t n = preis * zaehler;
    std::int64_t q = n / nenner, r = n % nenner;
    if (r < 0) {
        r = -r;
        std::int64_t doppelt = 2 * r;
        if (doppelt > nenner || (doppelt == nenner && q % 2 != 0))
            --q;
        return q;
    }
    std::int64_t doppelt = 2 * r;
    if (doppelt > nenner || (doppelt == nenner && q % 2 != 0))
        ++q;
    return q;
}

int tagDesJahres(const db::Date& d) {
    return d.toFirebirdDays() - db::Date{d.year, 1, 1}.toFirebirdDays() + 1;
}

}  // namespace

AnteiligerPreis anteiligerPreis(const db::Decimal& preis, int anteil, const db::Date& eintritt,
                                bool neuanlage) {
    const db::Decimal p = preis.rescaled(4);
    AnteiligerPreis voll{p, "", true};
    if (!neuanlage)
        return voll;
    const int m = eintritt.month;
    const int q = (m + 2) / 3;
    const int d = tagDesJahres(eintritt);
    auto teil = [&](std::int64_t zaehler, std::int64_t nenner, const char* zusatz) {
        return AnteiligerPreis{db::Decimal(geteilt(p.value, zaehler, nenner), 4), zusatz, false};
    };
    switch (anteil) {
        case anHalbjaehrlich:
            return m < 7 ? voll : teil(1, 2, " (anteilig)");
        case anVierteljaehrlich:
            return q == 1 ? voll : teil(5 - q, 4, " (anteilig)");
        case anMonatsgenau:
            return m == 1 ? voll : teil(13 - m, 12, " (anteilig)");
        case anTagesgenau:
            return d == 1 ? voll : teil(366 - d, 365, " (anteilig)");
        case anFreiAbJuli:
            return m < 7 ? voll : AnteiligerPreis{db::Decimal(0, 4), " (beitragsfrei)", false};
        default:
            return voll;
    }
}

db::Decimal aufCent(const db::Decimal& preis) {
    return preis.rescaled(2);
}

}  // namespace ymo::client::belege
