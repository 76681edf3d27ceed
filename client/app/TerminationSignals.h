#pragma once
// SIGTERM and SIGINT (the desktop's logout or shutdown, Ctrl+C on a terminal) end the
// client in order, like "Beenden" without questions.
//
// The signal handler only writes the signal's number into a pipe. A watcher thread
// reads it and hands the shutdown to the GUI thread; should that not have ended the
// process after a few seconds (the GUI thread busy in a long call), the watcher ends
// it itself. A second signal ends the process at once.
//
// The embedded Firebird engine installs handlers for the same signals the first time
// it is called; they would shut the engine down under the running program and leave
// every later action on a dead connection. reassert() puts ours back; the client
// calls it once the engine is in use and on a short timer, so the engine's handler is
// never the one in place for long.

#include <chrono>
#include <functional>

namespace ymo::client {

class TerminationSignals {
  public:
    // Installs the handlers. `shutdown` runs on the GUI thread (through Qt's event
    // queue) when the first signal arrives; it gets the signal's number.
    static void install(std::function<void(int)> shutdown,
                        std::chrono::milliseconds deadline = std::chrono::milliseconds(4500));
    // Puts the handlers back when another one replaced them; true when it had to.
    static bool reassert();
    // The signal that started the shutdown, 0 while none arrived.
    static int received();
};

}  // namespace ymo::client
