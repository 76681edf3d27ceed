#pragma once
// Connects the club's annual report to the main window's "Hauptmeldung Verein" and
// the billing preview to the upload dialog's "Abrechnungsvorschau".

class QWidget;

namespace ymo::client {
class Tdm1;
class TdmFRPrint;
class TfrMain;

namespace jahresmeldung {

// Asks for the report year (the current one offered) and previews the annual
// report; nothing when the user cancels.
void ZeigeJahresmeldung(Tdm1& dm, TdmFRPrint& druck, QWidget* owner);
// Previews the billing preview of the members not yet sent; an error is shown over
// `owner` instead of leaving the dialog.
void ZeigeAbrechnungsvorschau(Tdm1& dm, TdmFRPrint& druck, QWidget* owner);

void RegisterJahresmeldungWindows(TfrMain& main, Tdm1& dm);

}  // namespace jahresmeldung
}  // namespace ymo::client
