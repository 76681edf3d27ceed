#pragma once
// The actions of the main window and the rules that decide which of them a user
// may see and run: by organisation level, installation number, billing method of
// the workstation and the invoice-number settings. The same rules hide a ribbon
// button and refuse its handler, so an action hidden at a level never runs there,
// however it is triggered. Also the closing question's decision and the counters'
// badges. No window here: tests drive these rules directly.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/core/YmoDefs.h"

namespace ymo::client {

enum class MainAction {
    // tab "Programm"
    acBeenden,
    acMitglieder,
    acVereine,
    acGaue,
    acBezirke,
    acDORVFunktionaere,
    acPassProduktion,
    acPassVerwaltung,
    acToDoListe,
    acTransferDownload,
    acImportPool,
    acTransferUpload,
    acNachrichtenVorlagen,
    // tab "Stammdaten"
    acMitgliedsTypen,
    acStammdatenVerein,
    acStammdatenGau,
    acStammdatenBezirk,
    acDORVBeitraege,
    acStammdatenFunktionaere,
    acFamilienVerwalten,
    acZusatzfelder,
    // tab "Abrechnung"
    acJahresmeldung,
    acGauNachmeldung,
    acDORVMitgliederAbrechnung,
    acBeitragsKorrektur,
    acPassAbrechnung,
    acStammdatenAbrechnungen,
    acAbrechnungsErfassung,
    acMwStSaetze,
    acArtikel,
    // the documents of every kind, a new window each time
    acBelege,
    acLieferschein,
    acRechnungBtn,
    acGutschrift,
    // the invoice drop-down
    acRechnung,
    acRechnungMitgl,
    acRechnungPass,
    acRechnungSport,
    acRechnungDORVMitgl,
    // tab "Listen & Auswertungen"
    acAuswertungen,
    // tab "Import / Export"
    acImportDORVwin,
    acImportDORVWinVereinDemo,
    acImportBankdatenCsv,
    // tab "Werkzeuge"
    acProtokolle,
    acArchiv,
    acTeamViewerQS,
    // tab "Einstellungen"
    acDruckerEinrichten,
    acEinstellungen,
};

struct MainActionInfo {
    MainAction id;
    const char* name;     // component name ("acMitglieder")
    const char* caption;  // as the user sees it
};

// Every action in ribbon order (the drop-down entries after "Gutschrift").
const std::vector<MainActionInfo>& MainActions();
const MainActionInfo& InfoOf(MainAction a);
std::optional<MainAction> MainActionByName(const std::string& name);

// The document kind a documents action opens; nothing for other actions.
std::optional<TBelegTyp> BelegTypOf(MainAction a);

// What the visibility of the actions depends on.
struct MainState {
    TLizenzTyp level = ltVerein;
    int lizenzId = 0;
    TAbrechnungsMethode abrechnungsMethode = amNurVorschau;
    // The main window shows "Abrechnung" by the level alone; the billing method
    // decides only once the settings dialog has set it (updateAbrechnungsMethode).
    bool abrechnungsMethodeGilt = true;
    bool anonymisiert = false;
    // Settings row; a negative number means that this kind of invoice is not used.
    int rechnungsNrMitgl = -1;
    int rechnungsNrPass = -1;
    int rechnungsNrSport = -1;
};

// The organisation level alone: whether the action belongs to the level.
bool LevelAllows(MainAction a, TLizenzTyp level);

// Whether the action is shown: its level, and for a few actions the installation
// number, the billing method or the invoice settings as well.
bool IsVisible(MainAction a, const MainState& s);
// Whether a shown action can be used: nothing is fetched into an anonymised database.
bool IsEnabled(MainAction a, const MainState& s);
// The handler's test: an action runs only when it is shown and usable.
inline bool MayRun(MainAction a, const MainState& s) {
    return IsVisible(a, s) && IsEnabled(a, s);
}

// The group "Vereinsabrechnung" shows at club level only, whatever its actions say.
bool VereinsabrechnungGroupVisible(TLizenzTyp level);

// Whether "Rechnung" drops the invoice list down instead of opening an invoice:
// when one of the invoice kinds is used, or at federation level.
bool BelegeDropDown(const MainState& s);

// The badge of a counter: 0 to 10 shown as the number, 11 for "more than ten".
int BadgeSlot(int count);
std::string BadgeText(int slot);

// The alert text for due to-do entries.
std::string ToDoAlertText(int count);
inline constexpr const char* kToDoAlertCaption = "YMO-Verein ToDo Liste";

// Closing: ask about data waiting for upload? Never when start-up was cancelled and
// never at federation level (its upload packages nothing for others); otherwise when
// data waits. `datenZumSenden` is asked only when it matters.
bool AskToSendOnClose(bool terminated, TLizenzTyp level,
                      const std::function<bool()>& datenZumSenden);
inline constexpr const char* kDatenZumSendenFrage =
    "Es gibt noch Daten zum senden. \r\nWollen Sie jetzt senden ?";

// "YMO-Verein", with the warning suffix of an anonymised database.
std::string MainCaption(TLizenzTyp level, bool anonymisiert);
// The first ribbon tab: "YMO-" and the level word.
std::string FirstTabCaption(TLizenzTyp level);

// The notice for an action whose window this program version does not contain yet.
std::string NotYetAvailableText(MainAction a);

}  // namespace ymo::client
