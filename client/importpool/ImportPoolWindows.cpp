/*
 * Registers the opener for the import pool window. The global frImportPool decides between raising
 * the window that is already there and creating a new one. A new window gets two callbacks: a
 * modal member list bound to the pool, and a separate MDI member list preset to a name.
 */
#include "client/importpool/ImportPoolWindows.h"

#include "client/core/MainActions.h"
#include "client/core/Tdm1.h"
#include "client/core/TfrMain.h"
#include "client/importpool/TfrImportPool.h"
#include "client/members/TfrMitglieder.h"
#include "platform/ui/MdiArea.h"

namespace ymo::client::importpool {

void RegisterImportPoolWindows(TfrMain& main, Tdm1& dm, TdmImport1& imp) {
    main.setOpener(MainAction::acImportPool, [&main, &dm, &imp] {
        // One window for the whole program, whatever keys are held.
        if (frImportPool) {
            frImportPool->bringToFront();
            return;
        }
        auto* w = new TfrImportPool(dm, imp, &main);
        w->personSuchen = [&dm](TfrImportPool& pool) {
            members::TfrMitglieder liste(dm, &pool, ui::FormStyle::Normal);
            liste.setCallerForm(&pool);
            liste.showModal(&pool);
        };
        w->personAnzeigen = [&main, &dm](const std::string& namen) {
            auto* liste = new members::TfrMitglieder(dm, &main, ui::FormStyle::MdiChild);
            liste->setNamen(QString::fromStdString(namen));
            liste->showInMdi(main.mdiArea());
        };
        // Stored before the window is shown, so a further call already finds it.
        frImportPool = w;
        w->showInMdi(main.mdiArea());
    });
}

}  // namespace ymo::client::importpool
