// The X11 backend of the kit: Xlib windows on a connection of their own, drawn through cairo's Xlib surface.
#pragma once

#include "kit/Platform.h"

namespace kit {

Backend& x11Backend();

// Counters for leak and robustness checks. GUI thread.
struct X11Stats {
    int openConnections = 0; // display connections the kit holds now
    int liveWindows = 0;     // windows the kit created and has not destroyed
    int swallowedErrors = 0; // X protocol errors on the kit's connections, since process start
};
X11Stats x11Stats();

} // namespace kit
