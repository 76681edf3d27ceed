#pragma once
// Firebird's own messages are English; the ones a user meets in daily work (a record
// that refers to nothing, a key that exists already, a text too long for its field, a
// record locked by someone else) are told in German instead.

#include <ibase.h>

#include <optional>
#include <string>

namespace ymo::db {

// The German sentence for the error in a status vector, or nothing when the error is
// not one of those.
std::optional<std::string> germanEngineText(const ISC_STATUS* status);

}  // namespace ymo::db
