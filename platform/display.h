// Whether the process can show windows.
#pragma once

namespace corvanta::platform {

// True when DISPLAY or WAYLAND_DISPLAY is set and a connection to the X
// server can be opened. The window toolkit ends the process when it cannot
// open its display, so ask this before showing any window.
//
// The first connection that opens stays open for the life of the process: an
// X server without other clients resets itself when its last client leaves,
// and a connection attempted during that reset fails, so closing the probe
// right before the toolkit connects could make the toolkit fail after a yes.
// Later calls answer from that connection. Any thread.
bool DisplayAvailable();

}  // namespace corvanta::platform
