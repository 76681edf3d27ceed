#pragma once
// The new-member wizard and the second-club entries window as the member windows
// open them.

#include "client/members/MemberHooks.h"

namespace ymo::client {
class Tdm1;
namespace neumitglied {
members::TMemberHooks MemberHooks(Tdm1& dm, QWidget* owner);
}  // namespace neumitglied
}  // namespace ymo::client
