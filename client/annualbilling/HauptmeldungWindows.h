#pragma once
// Connects the district, federation and pass billing windows, the fee classes and
// the fee corrections to the main window's actions.

namespace ymo::client {
class Tdm1;
class TfrMain;

namespace hauptmeldung {
void RegisterHauptmeldungWindows(TfrMain& main, Tdm1& dm);
}  // namespace hauptmeldung
}  // namespace ymo::client
