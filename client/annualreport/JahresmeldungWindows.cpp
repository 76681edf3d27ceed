/*
 * Opens the club's annual report and the billing preview on request: registration stores two
 * callbacks, and each one creates a Vereinsmeldung for a single run that prints through the shared
 * print service.
 */
#include "client/annualreport/JahresmeldungWindows.h"

#include <QApplication>
#include <exception>

#include "client/core/MainActions.h"
#include "client/core/Tdm1.h"
#include "client/core/TfrMain.h"
#include "client/exchange/ExchangeWindows.h"
#include "client/annualreport/TfrMeldejahr.h"
#include "client/annualreport/Vereinsmeldung.h"
#include "client/print/TdmFRPrint.h"
#include "platform/ui/MessageBoxes.h"

namespace ymo::client::jahresmeldung {

void ZeigeJahresmeldung(Tdm1& dm, TdmFRPrint& druck, QWidget* owner) {
    TfrMeldejahr frage(dm.now().date.year, owner);
    if (frage.exec() != QDialog::Accepted)
        return;
    Vereinsmeldung meldung(dm, druck);
    meldung.Jahresmeldung(frage.Meldejahr());
}

void ZeigeAbrechnungsvorschau(Tdm1& dm, TdmFRPrint& druck, QWidget* owner) {
    try {
        Vereinsmeldung meldung(dm, druck);
        meldung.acAbrechnungsVorschauVereinExecute();
    } catch (const std::exception& e) {
        ui::showError(QString::fromStdString(e.what()), owner);
    }
}

// The callbacks hold main and dm by reference, so both must outlive them. dmFRPrint is read when a
// callback runs, not at registration, so the print service may also be created later.
void RegisterJahresmeldungWindows(TfrMain& main, Tdm1& dm) {
    // Without the print service (a start-up that failed) there is nothing to show.
    main.setOpener(MainAction::acJahresmeldung, [&main, &dm] {
        if (dmFRPrint)
            ZeigeJahresmeldung(dm, *dmFRPrint, &main);
    });
    ymo::exchange::SetAbrechnungsvorschau([&dm](QWidget* dialog) {
        if (dmFRPrint)
            ZeigeAbrechnungsvorschau(dm, *dmFRPrint, dialog);
    });
}

}  // namespace ymo::client::jahresmeldung
