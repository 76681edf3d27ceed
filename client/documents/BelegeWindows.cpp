/*
 * Installs the openers through which the main window's actions create or re-show the documents
 * windows and the club billing window. Each documents window is built in one helper that equips it
 * with callbacks for choosing a person, article, address or club and for the direct debit dialog.
 * These callbacks run modally on top of the window, and an empty result means that nothing was
 * chosen. The main window and the data module are captured by reference, so both must outlive the
 * openers.
 */
#include "client/documents/BelegeWindows.h"

#include "client/billing/TfrAdressen.h"
#include "client/billing/TfrArtikel.h"
#include "client/billing/TfrSepaAusfuehren.h"
#include "client/core/MainActions.h"
#include "client/core/Tdm1.h"
#include "client/core/TfrMain.h"
#include "client/documents/TfrAbrechnungsErfassung.h"
#include "client/documents/TfrBeleg.h"
#include "client/members/TfrMitglieder.h"
#include "client/orgs/TfrOrgListe.h"

namespace ymo::client::belege {

namespace {

// A documents window with the pickers and dialogs of the other windows.
TfrBeleg* neuesFenster(TfrMain& main, Tdm1& dm) {
    // The callbacks below capture this raw pointer and are stored in the window itself, so they
    // are reached through the window they point to.
    auto* w = new TfrBeleg(dm, &main);
    TfrBeleg::Auswahlen a;
    // The member list as picker hands the person to the window itself.
    a.person = [&dm, w]() -> std::optional<std::int64_t> {
        // The list is told its caller and delivers the choice to it directly; the empty return
        // value therefore does not mean that the user cancelled.
        members::TfrMitglieder liste(dm, w, ui::FormStyle::Normal);
        liste.setCallerForm(w);
        liste.showModal(w);
        return std::nullopt;
    };
    a.artikel = [&dm, w]() -> std::optional<int> {
        billing::TfrArtikel liste(dm, true, w);
        // Id 0 stands for no article, even when the dialog was closed with Ok.
        if (liste.showModal(w) != ui::ModalResult::Ok || liste.ArtikelID() == 0)
            return std::nullopt;
        return liste.ArtikelID();
    };
    a.adresse = [&dm, w]() -> std::optional<int> {
        billing::TfrAdressen liste(dm, true, w);
        // Only negative ids are refused here: address id 0 is a valid choice, unlike 0 for an
        // article or a club.
        if (liste.showModal(w) != ui::ModalResult::Ok || liste.AdresseID() < 0)
            return std::nullopt;
        return liste.AdresseID();
    };
    a.verein = [&dm, w]() -> std::optional<int> {
        orgs::TfrVereine liste(dm, w, true);
        // Both zero and negative ids count as no club.
        if (liste.showModal(w) != ui::ModalResult::Ok || liste.VereinID() <= 0)
            return std::nullopt;
        return liste.VereinID();
    };
    a.sepa = [&dm, w](int belegTyp) {
        billing::ShowSepaAusfuehren(dm, static_cast<TBelegTyp>(belegTyp), w);
    };
    w->setAuswahlen(std::move(a));
    return w;
}

}  // namespace

void RegisterBelegeWindows(TfrMain& main, Tdm1& dm) {
    // One documents window per kind, brought to the front again unless Ctrl is held.
    for (MainAction a :
         {MainAction::acLieferschein, MainAction::acRechnung, MainAction::acGutschrift,
          MainAction::acRechnungMitgl, MainAction::acRechnungPass, MainAction::acRechnungSport,
          MainAction::acRechnungDORVMitgl}) {
        // The result is dereferenced unchecked, so an action added to this list must have a kind
        // in BelegTypOf().
        const int typ = static_cast<int>(*BelegTypOf(a));
        main.setOpener(a, [&main, &dm, typ] {
            // The kind serves as the record key by which the factory finds an open window.
            // setBelegTyp() has to run inside the creating function, since a window that is found
            // again already has its kind.
            main.factory().showForRecord<TfrBeleg>(typ, [&main, &dm, typ] {
                TfrBeleg* w = neuesFenster(main, dm);
                w->setBelegTyp(typ);
                return w;
            });
        });
    }
    // "Belege": the documents of every kind, in a new window each time.
    main.setOpener(MainAction::acBelege, [&main, &dm] {
        // No setBelegTyp() here: the window keeps its initial state, which covers every kind.
        main.factory().showNew<TfrBeleg>([&main, &dm] { return neuesFenster(main, dm); });
    });
    // This window has no key, so a single one is shared by all calls.
    main.setOpener(MainAction::acAbrechnungsErfassung, [&main, &dm] {
        main.factory().showSingle<TfrAbrechnungsErfassung>(
            [&main, &dm] { return new TfrAbrechnungsErfassung(dm, &main); });
    });
}

}  // namespace ymo::client::belege
