#pragma once
// Connects the organisation windows to the main window's actions: the lists of clubs,
// districts and regions, the editors of the own club, district and region, the
// federation officials and the office types.

namespace ymo::client {
class Tdm1;
class TfrMain;

namespace orgs {
void RegisterOrgWindows(TfrMain& main, Tdm1& dm);
}  // namespace orgs
}  // namespace ymo::client
