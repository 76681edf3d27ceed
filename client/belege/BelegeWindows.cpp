/*
 * Gives the main window an opener for each document action and one for the billing entry window.
 * An opener runs only when its action is triggered; it asks the window factory for a window and
 * passes a function that builds one if needed. The openers keep references to the main window and
 * the data module, so both must outlive them.
 */
#include "client/belege/BelegeWindows.h"

#include "client/belege/TfrAbrechnungsErfassung.h"
#include "client/belege/TfrBeleg.h"
#include "client/core/MainActions.h"
#include "client/core/Tdm1.h"
#include "client/core/TfrMain.h"
#include "client/members/TfrMitglieder.h"

namespace ymo::client::belege {

void RegisterBelegeWindows(TfrMain& main, Tdm1& dm) {
    // One documents window per kind, brought to the front again unless Ctrl is held.
    for (MainAction a :
         {MainAction::acLieferschein, MainAction::acRechnung, MainAction::acGutschrift,
          MainAction::acRechnungMitgl, MainAction::acRechnungPass, MainAction::acRechnungSport,
          MainAction::acRechnungDORVMitgl}) {
        // The result of BelegTypOf is used unchecked: an action added to this list needs a
        // document type there first. The number then serves as the key under which the factory
        // looks for an open window.
        const int typ = static_cast<int>(*BelegTypOf(a));
        main.setOpener(a, [&main, &dm, typ] {
            main.factory().showForRecord<TfrBeleg>(typ, [&main, &dm, typ] {
                auto* w = new TfrBeleg(dm, &main);
                w->setBelegTyp(typ);
                TfrBeleg::Auswahlen a;
                // The member list as picker hands the person to the window itself.
                a.person = [&dm, w]() -> std::optional<std::int64_t> {
                    members::TfrMitglieder liste(dm, w, ui::FormStyle::Normal);
                    liste.setCallerForm(w);
                    liste.showModal(w);
                    return std::nullopt;
                };
                w->setAuswahlen(std::move(a));
                return w;
            });
        });
    }
    main.setOpener(MainAction::acAbrechnungsErfassung, [&main, &dm] {
        main.factory().showSingle<TfrAbrechnungsErfassung>(
            [&main, &dm] { return new TfrAbrechnungsErfassung(dm, &main); });
    });
}

}  // namespace ymo::client::belege
