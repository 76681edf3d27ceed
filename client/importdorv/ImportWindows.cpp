/*
 * Connects two menu actions to openers that each build an import dialog on the stack and run it
 * with exec, so the dialog lives only until that call returns.
 */
#include "client/importdorv/ImportWindows.h"

#include "client/core/MainActions.h"
#include "client/core/TfrMain.h"
#include "client/importdorv/TfrImportDORVVereinDemo.h"
#include "client/importdorv/TfrImportDORVwin.h"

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
