/*
 * Hooks two actions of the main window to their windows and fills the Services bundles through
 * which those windows reach message boxes, printing, member editing and the club picker. Nothing
 * is opened at registration: each handler builds its services when the action is triggered and
 * hands them to the new window. The handlers keep references to the main window and the data
 * module, so both must outlive the registered openers.
 */
#include "client/evaluations/AuswertungWindows.h"

#include <QDesktopServices>
#include <QUrl>

#include "client/evaluations/TfrAuswertungen.h"
#include "client/evaluations/TfrToDoListe.h"
#include "client/core/MainActions.h"
#include "client/core/Tdm1.h"
#include "client/core/TfrMain.h"
#include "client/core/VitLibXE.h"
#include "client/orgs/TfrOrgListe.h"
#include "client/print/TdmFRPrint.h"
#include "platform/ui/MessageBoxes.h"

namespace ymo::client::auswertung {

void RegisterAuswertungWindows(TfrMain& main, Tdm1& dm) {
    main.setOpener(MainAction::acToDoListe, [&main, &dm] {
        // The inner function runs only when the factory needs a new window, so the services are
        // built along with it.
        main.factory().showSingle<TfrToDoListe>([&main, &dm] {
            TfrToDoListe::Services s;
            s.askYesNo = [&main](const std::string& q) {
                // No is the default answer, so a hasty Enter does not confirm the question.
                return ui::confirm(QString::fromStdString(q), ui::Answer::No, &main);
            };
            s.showError = [&main](const std::string& m) {
                ui::showError(QString::fromStdString(m), &main);
            };
            s.mitgliedBearbeiten = [&main](const MitgliedZiel& z) {
                main.MitgliedBearbeiten(z.PersonID, z.MitgliedschaftID, z.VereinID);
            };
            return new TfrToDoListe(dm, std::move(s), &main);
        });
    });
    main.setOpener(MainAction::acAuswertungen, [&main, &dm] {
        TfrAuswertungen::Services s;
        s.showMessage = [&dm](const std::string& m) { dm.App().showMessage(m); };
        s.openFolder = [](const std::filesystem::path& dir) {
            // fromLocalFile escapes the path; parsed as a plain URL, a folder name containing "#"
            // would be cut off there.
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(dir.string())));
        };
        s.print = dmFRPrint;
        s.clientName = GetClientName();
        // The club list as picker; the dialog wants the club's number.
        s.vereinAuswahl = [&dm](QWidget* owner) -> std::optional<int> {
            orgs::TfrVereine liste(dm, owner, true);
            // Cancelling and confirming without a selected club both end as "no choice".
            if (liste.showModal(owner) != ui::ModalResult::Ok || liste.VereinID() <= 0)
                return std::nullopt;
            // The -1 never reaches the dialog, because a failed lookup returns before nr is used.
            int nr = -1;
            std::string name;
            if (!dm.getVereinInfoByID(liste.VereinID(), nr, name))
                return std::nullopt;
            return nr;
        };
        TfrAuswertungen dlg(dm, std::move(s), &main);
        dlg.exec();
    });
}

}  // namespace ymo::client::auswertung
