/*
 * Connects the message windows to the running client by handing them its database connection and
 * message boxes, and the message window also its licence. The main window's action opens the
 * template window as a single MDI child, while the other entry points build their window over a
 * given owner and, for the overview and the template picker, run it modally until it is closed.
 */
#include "client/exchange/NachrichtenWindows.h"

#include "client/core/Tdm1.h"
#include "client/core/TfrMain.h"
#include "client/exchange/ExchangeWindows.h"
#include "client/exchange/TfrNachrichtenVorlagen.h"
#include "platform/ui/MessageBoxes.h"

namespace ymo::exchange {

namespace {
std::function<bool(const std::string&)> frage(QWidget* owner) {
    // Keeps the bare owner pointer, so the function must not be called once that widget is gone.
    return [owner](const std::string& q) {
        return ui::confirm(QString::fromStdString(q), ui::Answer::No, owner);
    };
}
}  // namespace

NachrichtenUmgebung ClientNachrichtenUmgebung(ymo::client::Tdm1& dm, QWidget* owner) {
    NachrichtenUmgebung u;
    u.conn = &dm.FDConnection1();
    u.lizenz = dm.LizenzRec();
    // Only makeComm is taken from the transfer environment; the rest of it is dropped.
    u.makeComm = ClientTransferUmgebung(dm, owner).makeComm;
    u.askYesNo = frage(owner);
    u.message = [owner](const std::string& m) {
        ui::showInformation(QString::fromStdString(m), owner);
    };
    return u;
}

void RegisterNachrichtenWindows(ymo::client::TfrMain& main, ymo::client::Tdm1& dm) {
    main.setOpener(ymo::client::MainAction::acNachrichtenVorlagen, [&main, &dm] {
        main.factory().showSingle<TfrNachrichtenVorlagen>([&main, &dm] {
            return new TfrNachrichtenVorlagen(dm.FDConnection1(), {frage(&main)},
                                              ui::FormStyle::MdiChild, &main);
        });
    });
}

void NachrichtenUebersicht(ymo::client::Tdm1& dm, QWidget* owner) {
    TfrNachrichten w(ClientNachrichtenUmgebung(dm, owner), owner);
    w.showModal(owner);
}

std::optional<std::string> NachrichtAusVorlage(ymo::client::Tdm1& dm, QWidget* owner,
                                               const db::Dataset* query,
                                               const std::string& recordText) {
    TfrNachrichtenVorlagen w(dm.FDConnection1(), {frage(owner)}, ui::FormStyle::Normal, owner);
    w.setQuery(query);
    w.setRecordText(recordText);
    // nullopt marks a cancelled pick and so differs from an empty message that was confirmed.
    if (w.showModal(owner) != ui::ModalResult::Ok)
        return std::nullopt;
    return w.Nachricht();
}

std::unique_ptr<TfrPassFreigabe> PassFreigabeDialog(ymo::client::Tdm1& dm, QWidget* owner) {
    return std::make_unique<TfrPassFreigabe>(dm.FDConnection1(),
                                             TfrPassFreigabe::Services{frage(owner), {}}, owner);
}

}  // namespace ymo::exchange
