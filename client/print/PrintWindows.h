#pragma once
// Connects the printing windows to the main window's actions.

namespace ymo::client {

class TfrMain;
class Tdm1;

// "Einrichten": the printer assignment of this workstation, modal.
void RegisterPrintWindows(TfrMain& main, Tdm1& dm);

}  // namespace ymo::client
