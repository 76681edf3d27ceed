#pragma once
// Connects the import pool window to the main window's action "Importpool".

#include <optional>

#include "client/exchange/TfrPassFreigabe.h"
#include "client/pool/ImportPoolAktionen.h"

class QWidget;

namespace ymo::client {
class Tdm1;
class TfrMain;

namespace importpool {
class TdmImport1;
// "Importpool" opens the one import pool window as an MDI child, or brings it back.
void RegisterImportPoolWindows(TfrMain& main, Tdm1& dm, TdmImport1& imp);

// The pool's release step through the dialog, modal over `owner`: its panels and record
// text as asked; nothing when it was cancelled.
std::optional<PassFreigabeAntwort> PassFreigabeErfragen(ymo::exchange::TfrPassFreigabe& d,
                                                        const PassFreigabeAnfrage& f,
                                                        QWidget* owner);
}  // namespace importpool
}  // namespace ymo::client
