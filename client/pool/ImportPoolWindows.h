#pragma once
// Connects the import pool window to the main window's action "Importpool".

namespace ymo::client {
class Tdm1;
class TfrMain;

namespace importpool {
class TdmImport1;
// "Importpool" opens the one import pool window as an MDI child, or brings it back.
void RegisterImportPoolWindows(TfrMain& main, Tdm1& dm, TdmImport1& imp);
}  // namespace importpool
}  // namespace ymo::client
