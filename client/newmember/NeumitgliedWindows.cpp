/*
 * Builds the callbacks through which the member windows open the new-member wizard and the
 * second-club entries window. Each callback creates its window on the stack, copies the order into
 * it, runs it modally and turns the outcome into a plain result. The callbacks hold dm by
 * reference and owner as a bare pointer, so both must outlive the returned hooks. Printing is
 * plugged into the windows here as well, through functions that use the running program's print
 * module or a temporary one.
 */
#include "client/newmember/NeumitgliedWindows.h"

#include <memory>

#include "client/core/VitLibXE.h"
#include "client/newmember/TdmValVer1.h"
#include "client/newmember/TfrMitgliedNeuWiz.h"
#include "client/newmember/TfraZveEdit.h"
#include "client/print/QtPrintUi.h"
#include "client/print/TdmFRPrint.h"

namespace ymo::client::neumitglied {

namespace {

// Without a global print module a temporary one serves this single call. Its preview is declared
// first, so it is destroyed only after the module that was given it.
void druckeAntrag(Tdm1& dm, std::int64_t passdatenID) {
    if (dmFRPrint != nullptr) {
        dmFRPrint->printPassdatenantrag(passdatenID);
        return;
    }
    QtPrintUi vorschau;
    TdmFRPrint druck(dm, vorschau, GetClientName());
    druck.printPassdatenantrag(passdatenID);
}

void druckeProtokoll(Tdm1& dm, const QStringList& zeilen) {
    std::vector<std::string> text;
    for (const QString& z : zeilen)
        text.push_back(z.toStdString());
    if (dmFRPrint != nullptr) {
        dmFRPrint->printRTFText(text, "Zusammenfassung Neuanlage");
        return;
    }
    QtPrintUi vorschau;
    TdmFRPrint druck(dm, vorschau, GetClientName());
    druck.printRTFText(text, "Zusammenfassung Neuanlage");
}

}  // namespace

members::TMemberHooks MemberHooks(Tdm1& dm, QWidget* owner) {
    members::TMemberHooks h;
    h.assistent =
        [&dm,
         owner](const members::TAssistentAuftrag& a) -> std::optional<members::TAssistentErgebnis> {
        // The module of the running program; a window opened without it brings its own.
        std::unique_ptr<TdmValVer1> eigenes;
        TdmValVer1* val = dmValVer1;
        if (val == nullptr) {
            // The owner is declared outside this block and before the wizard, so a module made
            // here lives until the wizard using it is gone.
            eigenes = std::make_unique<TdmValVer1>(dm.FDConnection1());
            val = eigenes.get();
        }
        TfrMitgliedNeuWiz wiz(dm, *val, owner);
        wiz.druckeAntrag = [&dm](std::int64_t id) { druckeAntrag(dm, id); };
        wiz.druckeProtokoll = [&dm](const QStringList& z) { druckeProtokoll(dm, z); };
        wiz.setVereinID(a.VereinID);
        if (a.PersonID > 0)
            wiz.setPersonID(a.PersonID);
        if (a.SchwarzesMitglied)
            wiz.setSchwarzesMitglied(true);
        wiz.setObjectName(QStringLiteral("TfrMitgliedNeuWiz"));
        // Both conditions count: a wizard that was accepted but reports no created record gives
        // the caller the same empty result as a cancelled one.
        if (wiz.exec() != QDialog::Accepted || !wiz.DatensatzAngelegt())
            return std::nullopt;
        return members::TAssistentErgebnis{wiz.PersonID(), wiz.MitgliedsTypID()};
    };
    h.zveFenster = [&dm](QWidget* parent, const members::TZveAuftrag& a) {
        TfrZveEditFenster fenster(dm, parent);
        fenster.setObjectName(QStringLiteral("TfrZveEditFenster"));
        auto* f = fenster.frame();
        f->druckeAntrag = [&dm](std::int64_t id) { druckeAntrag(dm, id); };
        f->setPassdaten(QString::fromStdString(a.Vorname), QString::fromStdString(a.Nachname),
                        a.Geburtsdatum, QString::fromStdString(a.Passnummer), a.PersonID,
                        a.VereinID);
        switch (a.art) {
            case members::TZveAuftrag::Bearbeiten:
                f->fillmtblZVEeditMode(a.PassdatenID);
                break;
            case members::TZveAuftrag::Aenderung:
                f->fillmtblZVE(atAenderung, a.PassdatenID);
                break;
            case members::TZveAuftrag::Erstvereinswechsel:
                f->fillmtblZVE(atErstvereinswechsel, a.PassdatenID);
                break;
        }
        fenster.exec();
        // The result of exec() is not looked at; a positive PassdatenID in the frame decides what
        // the caller is told.
        return f->PassdatenID() > 0;
    };
    return h;
}

}  // namespace ymo::client::neumitglied
