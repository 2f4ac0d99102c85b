// The X11 backend of the kit: Xlib windows on a connection of their own, drawn through cairo's Xlib surface.
#pragma once

#include "kit/Platform.h"

namespace kit {

Backend& x11Backend();

// The display scale (Geometry.h) a GDK_SCALE value asks for, or one from the Xft.dpi line of the X
// resources text (96 dpi is 1x, the nearest supported scale); 0 when the text says nothing usable.
int scaleFromGdkScale(const char* value);
int scaleFromXResources(const char* resources);

// Counters for leak and robustness checks. GUI thread.
struct X11Stats {
    int openConnections = 0; // display connections the kit holds now
    int liveWindows = 0;     // windows the kit created and has not destroyed
    int swallowedErrors = 0; // X protocol errors on the kit's connections, since process start
};
X11Stats x11Stats();

} // namespace kit
