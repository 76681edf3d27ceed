#pragma once
// Connects the to-do list and the evaluations to the main window's actions.

namespace ymo::client {
class Tdm1;
class TfrMain;

namespace auswertung {
// "ToDo" (and a click on the to-do alert) opens the to-do list as an MDI child,
// brought to the front when open; "Auswertungen" the evaluations, modal.
void RegisterAuswertungWindows(TfrMain& main, Tdm1& dm);
}  // namespace auswertung
}  // namespace ymo::client
