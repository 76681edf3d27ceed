#pragma once
// The answers of the pass release dialog, without a window: whether a received pass
// is produced, what it costs and from which day it may be produced.

#include "platform/db/Value.h"

namespace ymo::exchange {

// PASSDATEN.KOSTENTYP
inline constexpr int kKostenOhneBerechnung = 0;
inline constexpr int kKostenVoll = 1;
inline constexpr int kKostenHalb = 2;

// The cost item a stored cost type selects: 0 and 2 stand for themselves, anything
// else is the full price.
int KostenTypAuswahl(int kostenTyp);

struct PassFreigabeAntwort {
    bool passProduzieren = true;
    int kostenTyp = kKostenVoll;
    ymo::db::Date freigabeDatum;
};

// "Übernehmen": a pass that is not produced costs nothing and is released today,
// whatever the radio groups show. "nächstem Sportjahr (1.7.)" is 1 July of this year
// until the end of August, then 1 July of the next year.
PassFreigabeAntwort PassFreigabeUebernehmen(bool produzieren, int gewaehlteKosten,
                                            bool naechstesSportjahr, ymo::db::Date heute);

}  // namespace ymo::exchange
