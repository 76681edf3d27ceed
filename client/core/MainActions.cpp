#include "client/core/MainActions.h"

#include <algorithm>
#include <stdexcept>

namespace ymo::client {

const std::vector<MainActionInfo>& MainActions() {
    using A = MainAction;
    static const std::vector<MainActionInfo> all = {
        {A::acBeenden, "acBeenden", "Beenden"},
        {A::acMitglieder, "acMitglieder", "Mitglieder"},
        {A::acVereine, "acVereine", "Vereine"},
        {A::acGaue, "acGaue", "Gaue"},
        {A::acBezirke, "acBezirke", "Bezirke"},
        {A::acDORVFunktionaere, "acDORVFunktionaere", "DORV Funktionäre"},
        {A::acPassProduktion, "acPassProduktion", "Passproduktion"},
        {A::acPassVerwaltung, "acPassVerwaltung", "Passverwaltung"},
        {A::acToDoListe, "acToDoListe", "ToDo"},
        {A::acTransferDownload, "acTransferDownload", "Daten abholen"},
        {A::acImportPool, "acImportPool", "Importpool"},
        {A::acTransferUpload, "acTransferUpload", "Daten senden"},
        {A::acNachrichtenVorlagen, "acNachrichtenVorlagen", "Nachrichtenvorlagen"},
        {A::acMitgliedsTypen, "acMitgliedsTypen", "Mitgliedstypen bearbeiten"},
        {A::acStammdatenVerein, "acStammdatenVerein", "Eigener Verein"},
        {A::acStammdatenGau, "acStammdatenGau", "Eigener Gau"},
        {A::acStammdatenBezirk, "acStammdatenBezirk", "Eigener Bezirk"},
        {A::acDORVBeitraege, "acDORVBeitraege", "DORVBeitragsklassen"},
        {A::acStammdatenFunktionaere, "acStammdatenFunktionaere", "Funktionärsämter"},
        {A::acFamilienVerwalten, "acFamilienVerwalten", "Familien verwalten"},
        {A::acZusatzfelder, "acZusatzfelder", "Zusatzfelder verwalten"},
        {A::acJahresmeldung, "acJahresmeldung", "Hauptmeldung Verein"},
        {A::acGauNachmeldung, "acGauNachmeldung", "Mitgliederabrechnung Gau"},
        {A::acDORVMitgliederAbrechnung, "acDORVMitgliederAbrechnung",
         "DORVMitglAbrechnung durchf."},
        {A::acBeitragsKorrektur, "acBeitragsKorrektur", "Beitragskorrektur"},
        {A::acPassAbrechnung, "acPassAbrechnung", "Passabrechnung"},
        {A::acStammdatenAbrechnungen, "acStammdatenAbrechnungen", "Preislisten"},
        {A::acAbrechnungsErfassung, "acAbrechnungsErfassung", "Abrechnung"},
        {A::acMwStSaetze, "acMwStSaetze", "MwSt Sätze"},
        {A::acArtikel, "acArtikel", "Artikel"},
        {A::acBelege, "acBelege", "Belege"},
        {A::acLieferschein, "acLieferschein", "Lieferschein"},
        {A::acRechnungBtn, "acRechnungBtn", "Rechnung"},
        {A::acGutschrift, "acGutschrift", "Gutschrift"},
        {A::acRechnung, "acRechnung", "Rechnung"},
        {A::acRechnungMitgl, "acRechnungMitgl", "Rechnung Mitgliedschaften"},
        {A::acRechnungPass, "acRechnungPass", "Rechnung Pass"},
        {A::acRechnungSport, "acRechnungSport", "Rechnung Sport"},
        {A::acRechnungDORVMitgl, "acRechnungDORVMitgl", "DORV Mitgliederrechnung"},
        {A::acAuswertungen, "acAuswertungen", "Auswertungen"},
        {A::acImportDORVwin, "acImportDORVwin", "Import aus DORV-Win DB"},
        {A::acImportDORVWinVereinDemo, "acImportDORVWinVereinDemo",
         "Vereinsimport aus DORV-Win DB"},
        {A::acImportBankdatenCsv, "acImportBankdatenCsv", "Import Bankdaten aus csv"},
        {A::acProtokolle, "acProtokolle", "Protokolle öffnen"},
        {A::acArchiv, "acArchiv", "Archiv öffnen"},
        {A::acTeamViewerQS, "acTeamViewerQS", "TeamViewer starten"},
        {A::acDruckerEinrichten, "acDruckerEinrichten", "Einrichten"},
        {A::acEinstellungen, "acEinstellungen", "Einstellungen"},
    };
    return all;
}

const MainActionInfo& InfoOf(MainAction a) {
    for (const MainActionInfo& i : MainActions())
        if (i.id == a)
            return i;
    throw std::logic_error("Unbekannte Aktion des Hauptfensters");
}

std::optional<MainAction> MainActionByName(const std::string& name) {
    for (const MainActionInfo& i : MainActions())
        if (name == i.name)
            return i.id;
    return std::nullopt;
}

std::optional<TBelegTyp> BelegTypOf(MainAction a) {
    switch (a) {
        case MainAction::acLieferschein:
            return btLieferschein;
        case MainAction::acRechnung:
            return btRechnung;
        case MainAction::acGutschrift:
            return btGutschrift;
        case MainAction::acRechnungMitgl:
            return btRechnungMitgl;
        case MainAction::acRechnungPass:
            return btRechnungPass;
        case MainAction::acRechnungSport:
            return btRechnungSport;
        case MainAction::acRechnungDORVMitgl:
            return btDORVRechnungMitgl;
        default:
            return std::nullopt;
    }
}

bool LevelAllows(MainAction a, TLizenzTyp level) {
    using A = MainAction;
    switch (a) {
        case A::acPassAbrechnung:
        case A::acPassVerwaltung:
        case A::acImportPool:
            return level != ltVerein;
        case A::acPassProduktion:
        case A::acStammdatenFunktionaere:
        case A::acDORVMitgliederAbrechnung:
        case A::acBeitragsKorrektur:
        case A::acRechnungDORVMitgl:
            return level == ltDORV;
        case A::acMitgliedsTypen:
        case A::acStammdatenVerein:
        case A::acFamilienVerwalten:
        case A::acJahresmeldung:
        case A::acImportBankdatenCsv:
        case A::acStammdatenAbrechnungen:
        case A::acAbrechnungsErfassung:
            return level == ltVerein;
        case A::acStammdatenGau:
        case A::acGauNachmeldung:
            return level == ltGau;
        case A::acStammdatenBezirk:
            return level == ltBezirk;
        default:
            return true;
    }
}

bool IsVisible(MainAction a, const MainState& s) {
    if (!LevelAllows(a, s.level))
        return false;
    switch (a) {
        // The older program's data can only be taken over by a provisioned
        // installation: its rows need the installation's key range.
        case MainAction::acImportDORVwin:
        case MainAction::acImportDORVWinVereinDemo:
            return s.lizenzId > 0;
        // A workstation set to "no billing entry" does not offer it once the method
        // has been set.
        case MainAction::acAbrechnungsErfassung:
            return !s.abrechnungsMethodeGilt || s.abrechnungsMethode != amOhne;
        case MainAction::acRechnungMitgl:
            return s.rechnungsNrMitgl >= 0;
        case MainAction::acRechnungPass:
            return s.rechnungsNrPass >= 0;
        case MainAction::acRechnungSport:
            return s.rechnungsNrSport >= 0;
        default:
            return true;
    }
}

bool IsEnabled(MainAction a, const MainState& s) {
    return !(a == MainAction::acTransferDownload && s.anonymisiert);
}

bool VereinsabrechnungGroupVisible(TLizenzTyp level) {
    return level == ltVerein;
}

bool BelegeDropDown(const MainState& s) {
    return s.rechnungsNrMitgl >= 0 || s.rechnungsNrPass >= 0 || s.rechnungsNrSport >= 0 ||
           s.level == ltDORV;
}

int BadgeSlot(int count) {
    return std::clamp(count, 0, 11);
}

std::string BadgeText(int slot) {
    return slot > 10 ? "10+" : std::to_string(std::max(slot, 0));
}

std::string ToDoAlertText(int count) {
    return "Es sind " + std::to_string(count) + " Einträge in der ToDo Liste vorhanden.";
}

bool AskToSendOnClose(bool terminated, TLizenzTyp level,
                      const std::function<bool()>& datenZumSenden) {
    if (terminated || level == ltDORV)
        return false;
    return datenZumSenden && datenZumSenden();
}

std::string MainCaption(TLizenzTyp level, bool anonymisiert) {
    std::string caption = FirstTabCaption(level);
    if (anonymisiert)
        caption += "  ! Anonymisierte DB !  ";
    return caption;
}

std::string FirstTabCaption(TLizenzTyp level) {
    return "YMO-" + LizenzTypName(level);
}

std::string NotYetAvailableText(MainAction a) {
    return std::string("„") + InfoOf(a).caption +
           "“ ist in dieser Programmversion noch nicht enthalten.";
}

}  // namespace ymo::client
