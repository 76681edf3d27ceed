#pragma once

namespace ymo::client {
class TfrMain;
class Tdm1;
}  // namespace ymo::client

namespace ymo::client::importdorv {

// The main window's actions "Import aus DORV-Win DB" and "Vereinsimport aus
// DORV-Win DB" open the two import windows modally.
void RegisterImportWindows(TfrMain& main, Tdm1& dm);

}  // namespace ymo::client::importdorv
