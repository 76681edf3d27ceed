/*
 * Tells the main window how to open pass production and pass administration, and supplies the
 * services those windows need as callbacks. Message boxes, upload and printing are wired up here,
 * so the production window receives them ready-made.
 */
#include "client/passes/PassProdWindows.h"

#include "client/core/MainActions.h"
#include "client/core/Tdm1.h"
#include "client/core/TfrMain.h"
#include "client/core/VitLibXE.h"
#include "client/exchange/ExchangeWindows.h"
#include "client/exchange/TfrTransferUpload.h"
#include "client/passes/TfrPassProduktion.h"
#include "client/passes/TfrPassVerwaltung.h"
#include "platform/ui/MessageBoxes.h"

namespace ymo::client::passprod {

// The stored callbacks hold main and dm by reference, so both must live as long as an action can
// still fire.
void RegisterPassProdWindows(TfrMain& main, Tdm1& dm) {
    main.setOpener(MainAction::acPassProduktion, [&main, &dm] {
        main.factory().showSingle<TfrPassProduktion>([&main, &dm] {
            TfrPassProduktion::Services s;
            // No is the preset answer.
            s.askYesNo = [&main](const std::string& q) {
                return ui::confirm(QString::fromStdString(q), ui::Answer::No, &main);
            };
            s.showMessage = [](const std::string& m) { BeepMessage(m); };
            s.showError = [&main](const std::string& m) {
                ui::showError(QString::fromStdString(m), &main);
            };
            // The upload dialog does the packaging, hidden, and is released after.
            s.paketieren = [&main, &dm] {
                exchange::TfrTransferUpload dlg(exchange::ClientTransferUmgebung(dm, &main), &main);
                dlg.DORVpaketieren();
            };
            // The dialog lives only inside this call, so its result has to be read after the
            // upload has run and before the return destroys it.
            s.uploadAusfuehren = [&main, &dm] {
                exchange::TfrTransferUpload dlg(exchange::ClientTransferUmgebung(dm, &main), &main);
                dlg.acUploadExecute();
                return dlg.ergebnis().paketiert;
            };
            s.print = dmFRPrint;
            return new TfrPassProduktion(dm, std::move(s), &main);
        });
    });
    main.setOpener(MainAction::acPassVerwaltung, [&main, &dm] {
        main.factory().showSingle<TfrPassVerwaltung>([&main, &dm] {
            // This window gets just the connection and an error callback, not the whole of dm.
            return new TfrPassVerwaltung(
                dm.FDConnection1(),
                [&main](const std::string& m) { ui::showError(QString::fromStdString(m), &main); },
                &main);
        });
    });
}

}  // namespace ymo::client::passprod
