#pragma once
// What the end-to-end tests read of the running client: when YMO_TESTPROBE names a
// file, the client writes into it, several times a second, the windows it shows
// (titles, message texts), the buttons of the active window with their places on
// the screen, the windows inside the main window and the row counts of its tables.
// The tests drive the real program through the X server (xdotool) and read back
// here what it shows. Without the variable nothing of this runs.

class QObject;

namespace ymo::client {

// Starts the probe when YMO_TESTPROBE is set; the probe belongs to `parent`.
void StartTestProbeIfAsked(QObject* parent);

}  // namespace ymo::client
