/*
 * Installs the handler that builds the printer assignment dialog anew on each request and runs it
 * modally, giving it the database connection, the client name and the CUPS queues.
 */
#include "client/print/PrintWindows.h"

#include "client/core/MainActions.h"
#include "client/core/Tdm1.h"
#include "client/core/TfrMain.h"
#include "client/core/VitLibXE.h"
#include "client/print/TfrDrucker.h"
#include "platform/report/CupsPrint.h"
#include "platform/ui/MessageBoxes.h"

namespace ymo::client {

void RegisterPrintWindows(TfrMain& main, Tdm1& dm) {
    // The handler keeps references, so main and dm must still exist whenever the action fires.
    main.setOpener(MainAction::acDruckerEinrichten, [&main, &dm] {
        TfrDrucker w(
            dm.FDConnection1(), GetClientName(), [] { return report::cupsQueues(); },
            [&](const std::string& q) {
                return ui::confirm(QString::fromStdString(q), ui::Answer::No, &main);
            },
            [&](const std::string& m) { ui::showError(QString::fromStdString(m), &main); }, &main);
        w.exec();
    });
}

}  // namespace ymo::client
