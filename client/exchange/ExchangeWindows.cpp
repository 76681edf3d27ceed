/*
 * Wires the transfer dialogs to the main window: each opener builds a fresh TransferUmgebung from
 * the data module, puts the dialog on the stack and runs it modally. The environment is a bundle
 * of values read at opening time and callbacks that keep references to dm and the owner, so both
 * must outlive the dialog. The billing preview sits in one shared slot that is read when the
 * upload dialog opens, so it can be set before or after registration.
 */
#include "client/exchange/ExchangeWindows.h"

#include <QApplication>

#include "client/core/Tdm1.h"
#include "client/core/TdmTestPrgUpdate.h"
#include "client/core/TfrMain.h"
#include "client/core/VitLibXE.h"
#include "client/exchange/NachrichtenWindows.h"
#include "client/exchange/TfrTransferDownload.h"
#include "client/exchange/TfrTransferUpload.h"
#include "platform/report/Report.h"
#include "platform/report/ui/ReportWorkbench.h"
#include "platform/ui/MessageBoxes.h"

namespace ymo::exchange {

using ymo::client::MainAction;

namespace {
// Built on first use, so a module can fill the slot even during static initialisation. Until then
// it holds an empty function, which the upload opener tests for.
std::function<void(QWidget*)>& abrechnungsvorschau() {
    static std::function<void(QWidget*)> f;
    return f;
}
}  // namespace

// The keys are read at the moment of the call, and without both of them no question appears. After
// a Yes the result is true however the workbench was closed.
bool ProtokollImEntwurf(ymo::report::Report& report, const std::filesystem::path& variante) {
    if (!(ymo::client::IsCtrlKeyDown() && ymo::client::IsAltKeyDown()))
        return false;
    if (!ui::confirm(QStringLiteral("DesignMode"), ui::Answer::No, QApplication::activeWindow()))
        return false;
    ymo::report::ReportWorkbench wb(report, variante, QApplication::activeWindow());
    wb.exec();
    return true;
}

void SetAbrechnungsvorschau(std::function<void(QWidget* dialog)> vorschau) {
    abrechnungsvorschau() = std::move(vorschau);
}

TransferUmgebung ClientTransferUmgebung(ymo::client::Tdm1& dm, QWidget* owner) {
    TransferUmgebung u;
    u.conn = &dm.FDConnection1();
    u.level = dm.LizenzTyp();
    u.gauId = dm.LizenzGauID();
    u.anonymisiert = dm.AnonymisierteDB();
    // Each call makes a new TdmComm, and the paths and licence number are read from dm then, not
    // when the environment was built.
    u.makeComm = [&dm] {
        TdmComm::Services s;
        s.exePath = dm.ExePath();
        s.decrypt = [&dm](const std::string& v) { return dm.DecryptString(v); };
        s.notice = [](const std::string& m) { ymo::client::BeepMessage(m); };
        s.protokollEntwurf = [&dm](ymo::report::Report& report, const std::string& formular) {
            return ProtokollImEntwurf(report, dm.ExePath().parent_path() / "frReports" /
                                                  (formular + dm.LizenzNr() + ".xml"));
        };
        return std::make_unique<TdmComm>(s);
    };
    // Without the update object both callbacks stay unset. They read the global pointer again when
    // called, so it must still be valid at that time.
    if (ymo::client::dmTestPrgUpdate) {
        u.existUpdate = [] { return ymo::client::dmTestPrgUpdate->ExistUpdate(true); };
        u.startUpdate = [&dm] {
            // The client ends only if the update program really started. quit() merely asks the
            // event loop to stop, so the calling code still runs on and unwinds.
            if (ymo::client::dmTestPrgUpdate->StartUpdateProgramm()) {
                dm.App().Terminate();
                QApplication::quit();
            }
        };
    }
    u.askYesNo = [owner](const std::string& q) {
        return ui::confirm(QString::fromStdString(q), ui::Answer::No, owner);
    };
    u.message = [owner](const std::string& m) {
        ui::showInformation(QString::fromStdString(m), owner);
    };
    return u;
}

void RegisterExchangeWindows(ymo::client::TfrMain& main, ymo::client::Tdm1& dm,
                             std::function<void()> autoImport) {
    main.setOpener(MainAction::acTransferUpload, [&main, &dm] {
        TfrTransferUpload dlg(ClientTransferUmgebung(dm, &main), &main);
        // Works on a copy of the slot, so replacing the preview later does not affect a dialog
        // already open.
        if (auto vorschau = abrechnungsvorschau())
            dlg.abrechnungsvorschau = [&dlg, vorschau] { vorschau(&dlg); };
        dlg.exec();
    });
    // autoImport is captured by value because the parameter is gone once registration returns,
    // while the opener runs later.
    main.setOpener(MainAction::acTransferDownload, [&main, &dm, autoImport] {
        DownloadDienste d;
        d.ctrlGehalten = [] { return ymo::client::IsCtrlKeyDown(); };
        d.toDoAktualisieren = [&main] {
            main.UpdateToDoCount(false);
            main.UpdateImportpoolPaketeCount();
        };
        d.autoImport = autoImport;
        TfrTransferDownload dlg(ClientTransferUmgebung(dm, &main), d, &main);
        dlg.exec();
    });
    RegisterNachrichtenWindows(main, dm);
}

}  // namespace ymo::exchange
