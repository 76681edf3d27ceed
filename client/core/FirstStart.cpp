#include "client/core/FirstStart.h"

#include <QApplication>
#include <cstdlib>

#include "client/core/Tdm1.h"
#include "client/core/TfrService.h"
#include "client/core/TfrWillkommen.h"
#include "client/core/VitLibXE.h"

namespace ymo::client {

namespace {
void closeShared(Tdm1& dm) {
    if (dm.FDConnection1().isOpen())
        dm.FDConnection1().close();
}
}  // namespace

void OpenServiceDialog(Tdm1& dm, QWidget* owner, const ServiceDialogWiring& wiring) {
    TfrService::Services s;
    s.dm = &dm;
    s.provision = wiring.provision;
    s.schemaUpdate = wiring.schemaUpdate;
    TfrService frService(s, owner);
    frService.exec();
}

ModalResult FirstStartDialog(Tdm1& dm, const ServiceDialogWiring& wiring) {
    int result = QDialog::Rejected;
    {
        TfrWillkommen::Services s;
        s.provision = wiring.provision;
        s.closeSharedConnection = [&dm] { closeShared(dm); };
        s.openShortcuts = [&dm, &wiring](QWidget* owner) {
            TfrService::Services ss;
            ss.dm = &dm;
            ss.provision = wiring.provision;
            ss.schemaUpdate = wiring.schemaUpdate;
            TfrService frService(ss, owner);
            frService.showShortcutOnly();
            frService.exec();
        };
        TfrWillkommen frWillkommen(s);
        result = frWillkommen.exec();
    }
    QCoreApplication::processEvents();
    return result == QDialog::Accepted ? ModalResult::Ok : ModalResult::Cancel;
}

ModalResult UnattendedFirstStart(Tdm1& dm, const Provisioner& provision,
                                 const std::function<void(const std::string&)>& out) {
    const char* v = std::getenv(kInstallationsnummerVariable);
    const std::string text = v ? v : "";
    int lizenzId = 0;
    if (!ParseInstallationsnummer(text, lizenzId)) {
        out(text.empty()
                ? std::string("Die Installation hat noch keine Datenbank. Für die "
                              "Ersteinrichtung ohne Bildschirm bitte die "
                              "Installationsnummer in ") +
                      kInstallationsnummerVariable + " angeben."
                : std::string("Die Installationsnummer in ") + kInstallationsnummerVariable +
                      " (\"" + text + "\") ist keine positive ganze Zahl.");
        return ModalResult::Cancel;
    }
    closeShared(dm);
    ErstausstattungsLauf lauf({provision, out, out, {}});
    return lauf.Run(lizenzId, "", 0, &TfrWillkommen::DBStructurUpdate) ? ModalResult::Ok
                                                                       : ModalResult::Cancel;
}

}  // namespace ymo::client
