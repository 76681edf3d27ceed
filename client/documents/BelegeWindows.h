#pragma once
// Connects the billing windows to the main window's actions.

namespace ymo::client {
class Tdm1;
class TfrMain;

namespace belege {
// "Abrechnung" opens the club billing run, each document kind its documents window,
// as MDI children (re-shown unless Ctrl); "Belege" a new window of every kind.
void RegisterBelegeWindows(TfrMain& main, Tdm1& dm);
}  // namespace belege
}  // namespace ymo::client
