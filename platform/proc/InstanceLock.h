#pragma once
// Single-instance lock. A program takes a lock named after a text (its full path)
// and keeps it for the rest of its life. The lock is an flock() on a file in a
// per-user folder, so the kernel drops it when the process ends in any way: a
// crash never blocks the next start.

#include <string>
#include <string_view>

namespace ymo::proc {

// The lock's name: the text with every "/" and "\" replaced by "_", so the whole
// path becomes one file name. A copy of the program in another folder therefore
// gets another name and may run beside the first.
std::string lockNameFromText(std::string_view text);

enum class LockResult {
    Acquired,       // this process holds the lock now (until it ends)
    HeldElsewhere,  // another holder has it; also a second call in this process
    Failed,         // the lock folder or file could not be used
};

// Takes the lock named from `text` for the life of this process. On Failed,
// `whyFailed` (when given) receives a German description.
LockResult acquireProcessLock(std::string_view text, std::string* whyFailed = nullptr);

// Whether some process holds the lock named after `text` right now; takes nothing.
bool processLockHeld(std::string_view text);

}  // namespace ymo::proc
