#pragma once
// Connects the member windows to the main window's actions and services.

#include "client/members/MemberHooks.h"

namespace ymo::client {
class Tdm1;
class TfrMain;

namespace members {
// "Mitglieder" opens the member list as an MDI child (brought to the front when open);
// `MitgliedBearbeiten` of the main window opens the member editor.
void RegisterMemberWindows(TfrMain& main, Tdm1& dm, TMemberHooks hooks = {});
}  // namespace members
}  // namespace ymo::client
