#pragma once
// Connects the billing windows to the main window's actions.

namespace ymo::client {
class Tdm1;
class TfrMain;

namespace belege {
// "Abrechnung" opens the club billing run as an MDI child (re-shown unless Ctrl).
void RegisterBelegeWindows(TfrMain& main, Tdm1& dm);
}  // namespace belege
}  // namespace ymo::client
