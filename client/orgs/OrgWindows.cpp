/*
 * Hands the main window one opener per organisation action; the windows are built inside the
 * lambdas, not at registration. The three list openers show a single list window and give it a
 * callback that opens the editor for an id. The openers for the own club, district and region use
 * the same editorOeffnen with the id from the licence, so both ways meet in the factory's handling
 * by record. The remaining two show single windows that need no id.
 */
#include "client/orgs/OrgWindows.h"

#include <QMdiSubWindow>
#include <type_traits>

#include "client/core/MainActions.h"
#include "client/core/Tdm1.h"
#include "client/core/TfrMain.h"
#include "client/orgs/TfrDORVFunktionaere.h"
#include "client/orgs/TfrOrgBearbeiten.h"
#include "client/orgs/TfrOrgListe.h"
#include "client/orgs/TfrStammdatenFunktionaere.h"

namespace ymo::client::orgs {

namespace {

// The editor of one organisation: an open one comes to the front unless Ctrl is held.
template <class E, class Set>
QWidget* editorOeffnen(TfrMain& main, Tdm1& dm, int id, Set set) {
    // An id of 0 or less names no organisation: no window opens and the caller gets null.
    if (id <= 0)
        return nullptr;
    return main.factory().showForRecord<E>(id, [&main, &dm, id, set] {
        auto* e = new E(dm, &main);
        (e->*set)(id);
        return e;
    });
}

template <class L, class E, class Set>
void listeRegistrieren(TfrMain& main, Tdm1& dm, MainAction a, Set set) {
    // main and dm are captured by reference and must outlive the opener; the setter pointer is
    // copied, since set ends with this call.
    main.setOpener(a, [&main, &dm, set] {
        main.factory().showSingle<L>([&main, &dm, set] {
            L* liste;
            // if constexpr drops the other branch at compile time, so only TfrVereine needs a
            // constructor with a third argument.
            if constexpr (std::is_same_v<L, TfrVereine>)
                liste = new L(dm, &main, false);
            else
                liste = new L(dm, &main);
            liste->setOeffner(
                [&main, &dm, set](int id) { return editorOeffnen<E>(main, dm, id, set); });
            return liste;
        });
    });
}

}  // namespace

void RegisterOrgWindows(TfrMain& main, Tdm1& dm) {
    listeRegistrieren<TfrVereine, TfrVereinBearbeiten>(main, dm, MainAction::acVereine,
                                                       &TfrVereinBearbeiten::setVereinID);
    listeRegistrieren<TfrGaue, TfrGauBearbeiten>(main, dm, MainAction::acGaue,
                                                 &TfrGauBearbeiten::setGauID);
    listeRegistrieren<TfrBezirke, TfrBezirkBearbeiten>(main, dm, MainAction::acBezirke,
                                                       &TfrBezirkBearbeiten::setBezirkID);
    // The licence id is read when the action runs, not at registration.
    main.setOpener(MainAction::acStammdatenVerein, [&main, &dm] {
        editorOeffnen<TfrVereinBearbeiten>(main, dm, dm.LizenzVereinID(),
                                           &TfrVereinBearbeiten::setVereinID);
    });
    main.setOpener(MainAction::acStammdatenGau, [&main, &dm] {
        editorOeffnen<TfrGauBearbeiten>(main, dm, dm.LizenzGauID(), &TfrGauBearbeiten::setGauID);
    });
    main.setOpener(MainAction::acStammdatenBezirk, [&main, &dm] {
        editorOeffnen<TfrBezirkBearbeiten>(main, dm, dm.LizenzBezirkID(),
                                           &TfrBezirkBearbeiten::setBezirkID);
    });
    main.setOpener(MainAction::acDORVFunktionaere, [&main, &dm] {
        main.factory().showSingle<TfrDORVFunktionaere>(
            [&main, &dm] { return new TfrDORVFunktionaere(dm, &main); });
    });
    main.setOpener(MainAction::acStammdatenFunktionaere, [&main, &dm] {
        main.factory().showSingle<TfrStammdatenFunktionaere>(
            [&main, &dm] { return new TfrStammdatenFunktionaere(dm, &main); });
    });
}

}  // namespace ymo::client::orgs
