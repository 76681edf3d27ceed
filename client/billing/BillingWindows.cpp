/*
 * Hands the main window one opener per billing action. An opener is a lambda that runs later and
 * builds its window only then. The master-data windows go through the window factory, while the
 * settings and bank import windows are local objects that end with their modal run. The lambdas
 * hold main and dm by reference, so both must outlive the registered openers.
 */
#include "client/billing/BillingWindows.h"

#include "client/billing/TfrArtikel.h"
#include "client/billing/TfrEinstellungen.h"
#include "client/billing/TfrImportBankdatenCsv.h"
#include "client/billing/TfrStammListe.h"
#include "client/billing/TfrStammdatenAbrechnungen.h"
#include "client/core/MainActions.h"
#include "client/core/Tdm1.h"
#include "client/core/TfrMain.h"

namespace ymo::client::billing {

namespace {
// Fits forms whose constructor takes just the data module and the owner. The price-list and
// article windows need a further argument and therefore register their own lambdas below.
template <class F>
void mdi(TfrMain& main, Tdm1& dm, MainAction a) {
    main.setOpener(a, [&main, &dm] {
        main.factory().showSingle<F>([&main, &dm] { return new F(dm, &main); });
    });
}
}  // namespace

void RegisterBillingWindows(TfrMain& main, Tdm1& dm) {
    mdi<TfrMitgliedsTypen>(main, dm, MainAction::acMitgliedsTypen);
    mdi<TfrMwStSaetze>(main, dm, MainAction::acMwStSaetze);
    mdi<TfrZusatzfelder>(main, dm, MainAction::acZusatzfelder);
    main.setOpener(MainAction::acStammdatenAbrechnungen, [&main, &dm] {
        main.factory().showSingle<TfrStammdatenAbrechnungen>([&main, &dm] {
            return new TfrStammdatenAbrechnungen(dm, ui::FormStyle::MdiChild, &main);
        });
    });
    main.setOpener(MainAction::acArtikel, [&main, &dm] {
        main.factory().showSingle<TfrArtikel>(
            [&main, &dm] { return new TfrArtikel(dm, false, &main); });
    });
    // Modal; the main window refreshes its invoice drop-down afterwards.
    main.setOpener(MainAction::acEinstellungen, [&main, &dm] {
        TfrEinstellungen w(
            dm, [&main] { main.updateAbrechnungsMethode(); }, &main);
        w.showModal(&main);
    });
    main.setOpener(MainAction::acImportBankdatenCsv, [&main, &dm] {
        TfrImportBankdatenCsv w(dm, &main);
        w.showModal(&main);
    });
}

}  // namespace ymo::client::billing
