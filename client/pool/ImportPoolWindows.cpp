/*
 * Connects the import pool window to the main window's action and supplies the dialogs it opens
 * through callbacks. The opener builds one TfrImportPool, fills its hooks for person search,
 * person display, messages and pass release, and stores it in frImportPool before showing it. The
 * hooks capture main and dm by reference and w by pointer, so these must stay alive while a hook
 * can run. PassFreigabeErfragen takes a release request into the dialog and turns its result back
 * into an answer.
 */
#include "client/pool/ImportPoolWindows.h"

#include "client/core/MainActions.h"
#include "client/core/Tdm1.h"
#include "client/core/TfrMain.h"
#include "client/exchange/NachrichtenWindows.h"
#include "client/members/TfrMitglieder.h"
#include "client/pool/ImportPoolDaten.h"
#include "client/pool/TfrImportPool.h"
#include "platform/ui/MdiArea.h"

namespace ymo::client::importpool {

void RegisterImportPoolWindows(TfrMain& main, Tdm1& dm, TdmImport1& imp) {
    main.setOpener(MainAction::acImportPool, [&main, &dm, &imp] {
        // One window for the whole program, whatever keys are held.
        if (frImportPool) {
            frImportPool->bringToFront();
            return;
        }
        auto* w = new TfrImportPool(dm, imp, &main);
        w->personSuchen = [&dm](TfrImportPool& pool) {
            members::TfrMitglieder liste(dm, &pool, ui::FormStyle::Normal);
            liste.setCallerForm(&pool);
            liste.showModal(&pool);
        };
        w->personAnzeigen = [&main, &dm](const std::string& namen) {
            auto* liste = new members::TfrMitglieder(dm, &main, ui::FormStyle::MdiChild);
            liste->setNamen(QString::fromStdString(namen));
            liste->showInMdi(main.mdiArea());
        };
        // The message windows and the pass release dialog live in the exchange part;
        // the pool reaches them through its hooks.
        w->nachrichtenUebersicht = [&dm, w] { exchange::NachrichtenUebersicht(dm, w); };
        w->aktionen().vorlageWaehlen = [&dm, w](const ImportPoolVorgang& v) {
            // The dataset is owned here and only lent as a raw pointer until the template call
            // returns.
            auto zeile = VorgangDatensatz(dm.FDConnection1(), v);
            return exchange::NachrichtAusVorlage(dm, w, zeile.get(), v.RecordText());
        };
        // Made on first use: a child made now would show inside the pool window.
        auto freigabe = std::make_shared<std::unique_ptr<exchange::TfrPassFreigabe>>();
        // Copies of this lambda share one slot through freigabe, so the dialog is built at the
        // first release and reused for later ones.
        w->aktionen().passFreigabe =
            [&dm, w, freigabe](const PassFreigabeAnfrage& f) -> std::optional<PassFreigabeAntwort> {
            if (!*freigabe)
                *freigabe = exchange::PassFreigabeDialog(dm, w);
            return PassFreigabeErfragen(**freigabe, f, w);
        };
        frImportPool = w;
        w->showInMdi(main.mdiArea());
    });
}

std::optional<PassFreigabeAntwort> PassFreigabeErfragen(exchange::TfrPassFreigabe& d,
                                                        const PassFreigabeAnfrage& f,
                                                        QWidget* owner) {
    // All three values are set on every call because the dialog is reused and would otherwise
    // still show the previous request.
    d.setPasskosten(f.Passkosten);
    d.setNachrichtAnzeigen(f.NachrichtAnzeigen);
    d.setRecordText(f.RecordText);
    if (d.showModal(owner) != ui::ModalResult::Ok)
        return std::nullopt;
    PassFreigabeAntwort a;
    a.PassProduzieren = d.PassProduzieren();
    a.KostenTyp = d.KostenTyp();
    a.FreigabeDatum = d.FreigabeDatum();
    a.Nachricht = d.Nachricht();
    return a;
}

}  // namespace ymo::client::importpool
