#pragma once
// Connects pass production and pass administration to the main window's actions.

namespace ymo::client {
class Tdm1;
class TfrMain;

namespace passprod {
// "Passproduktion" and "Passverwaltung" open their windows as MDI children, brought
// to the front when open (a new one with Ctrl held).
void RegisterPassProdWindows(TfrMain& main, Tdm1& dm);
}  // namespace passprod
}  // namespace ymo::client
