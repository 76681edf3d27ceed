#include "client/members/MemberWindows.h"

#include <QMdiSubWindow>

#include "client/core/MainActions.h"
#include "client/core/Tdm1.h"
#include "client/core/TfrMain.h"
#include "client/members/TfrFamilie.h"
#include "client/members/TfrMitgliedBearbeiten.h"
#include "client/members/TfrMitglieder.h"

namespace ymo::client::members {

void RegisterMemberWindows(TfrMain& main, Tdm1& dm, TMemberHooks hooks) {
    main.setMitgliedEditor<TfrMitgliedBearbeiten>([&main, &dm, zve = hooks.zveFenster] {
        auto* f = new TfrMitgliedBearbeiten(dm, &main);
        f->setZveFenster(zve);
        return f;
    });
    // "Familien verwalten": every family, modal.
    main.setOpener(MainAction::acFamilienVerwalten, [&main, &dm] {
        TfrFamilie dlg(dm, &main);
        dlg.exec();
    });
    main.setOpener(MainAction::acMitglieder, [&main, &dm, assistent = hooks.assistent] {
        main.factory().showSingle<TfrMitglieder>([&main, &dm, assistent] {
            auto* list = new TfrMitglieder(dm, &main, ui::FormStyle::MdiChild);
            if (assistent)
                list->setAssistent(assistent);
            // The list asks the main window, so one editor per membership stays open.
            QObject::connect(
                list, &TfrMitglieder::mitgliedBearbeiten, &main,
                [&main](qint64 p, qint64 m, int v) { main.MitgliedBearbeiten(p, m, v); });
            return list;
        });
    });
}

}  // namespace ymo::client::members
