/*
 * Computes the pass release answers from plain arguments alone, so the caller supplies today's
 * date and the selected cost.
 */
#include "client/exchange/Passfreigabe.h"

namespace ymo::exchange {

int KostenTypAuswahl(int kostenTyp) {
    return kostenTyp == kKostenOhneBerechnung || kostenTyp == kKostenHalb ? kostenTyp : kKostenVoll;
}

PassFreigabeAntwort PassFreigabeUebernehmen(bool produzieren, int gewaehlteKosten,
                                            bool naechstesSportjahr, db::Date heute) {
    PassFreigabeAntwort a;
    a.passProduzieren = produzieren;
    a.kostenTyp = produzieren ? gewaehlteKosten : kKostenOhneBerechnung;
    a.freigabeDatum = heute;
    // With heute 31.8.2024 the date becomes 1.7.2024, already past; with 1.9.2024 it becomes
    // 1.7.2025.
    if (produzieren && naechstesSportjahr)
        a.freigabeDatum = {heute.month < 9 ? heute.year : heute.year + 1, 7, 1};
    return a;
}

}  // namespace ymo::exchange
