/*
 * Ties two main window actions to modal import dialogs. Each opener builds its dialog anew when
 * triggered and keeps main and dm by reference, so both must outlive the registered openers.
 */
#include "client/legacyimport/ImportWindows.h"

#include "client/core/MainActions.h"
#include "client/core/TfrMain.h"
#include "client/legacyimport/TfrImportDORVVereinDemo.h"
#include "client/legacyimport/TfrImportDORVwin.h"

namespace ymo::client::importdorv {

void RegisterImportWindows(TfrMain& main, Tdm1& dm) {
    main.setOpener(MainAction::acImportDORVwin, [&main, &dm] {
        TfrImportDORVwin form(dm, &main);
        form.exec();
    });
    main.setOpener(MainAction::acImportDORVWinVereinDemo, [&main, &dm] {
        TfrImportDORVVereinDemo form(dm, &main);
        form.exec();
    });
}

}  // namespace ymo::client::importdorv
