/*
 * Installs one opener per menu action on the main window, each a lambda that builds its window
 * when the action fires. The lambdas hold `main` and `dm` by reference, so both must outlive the
 * registered openers. Three lifetimes occur: a heap window that deletes itself on close, modal
 * windows on the stack, and windows built through the main window's factory.
 */
#include "client/annualbilling/HauptmeldungWindows.h"

#include <QGuiApplication>
#include <QScreen>

#include "client/core/MainActions.h"
#include "client/core/Tdm1.h"
#include "client/core/TfrMain.h"
#include "client/annualbilling/TfrBeitragsListen.h"
#include "client/annualbilling/TfrHauptmeldung.h"
#include "client/print/TdmFRPrint.h"

namespace ymo::client::hauptmeldung {

void RegisterHauptmeldungWindows(TfrMain& main, Tdm1& dm) {
    // A new window on every use, not modal, centred; it frees itself when closed.
    main.setOpener(MainAction::acGauNachmeldung, [&main, &dm] {
        auto* w = new TfrGauMeldung(dm, dmFRPrint, &main);
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->setWindowFlag(Qt::Window);
        if (QScreen* s = QGuiApplication::primaryScreen())
            w->move(s->availableGeometry().center() - w->rect().center());
        w->show();
    });
    main.setOpener(MainAction::acDORVMitgliederAbrechnung, [&main, &dm] {
        // A local object is enough here: the window is destroyed when the lambda returns, so
        // `showModal` must not leave it in use afterwards.
        TfrDORVBeitragsAbrechnung w(dm, dmFRPrint, &main);
        w.showModal(&main);
    });
    main.setOpener(MainAction::acPassAbrechnung, [&main, &dm] {
        TfrPassAbrechnung w(dm, &main);
        w.showModal(&main);
    });
    main.setOpener(MainAction::acDORVBeitraege, [&main, &dm] {
        main.factory().showSingle<TfrDORVBeitragsKlassen>(
            [&main, &dm] { return new TfrDORVBeitragsKlassen(dm, &main); });
    });
    main.setOpener(MainAction::acBeitragsKorrektur, [&main, &dm] {
        main.factory().showSingle<TfrBeitragsKorrektur>(
            [&main, &dm] { return new TfrBeitragsKorrektur(dm, &main); });
    });
}

}  // namespace ymo::client::hauptmeldung
