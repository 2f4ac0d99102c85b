// Saving the session in Ardour's GUI as a user does, for the tests that run Ardour with the plug-in's panel:
// Ctrl+S in Ardour's own main window (titled with the session's name, "echo - Ardour", with a star while
// unsaved; the plug-in window is titled with the track's), then the saved file read once it is whole.
#pragma once

#include "tests/ardour/ArdourHarness.h"
#include "tests/editor/HostedEditor.h"

#include <filesystem>
#include <string>

namespace ferrox::test {

// "" with the saved session in `saved`, or what Ardour or xdotool did not do. `display` is an X Display*.
inline std::string saveSessionInArdour(void* display, const ferrox_test::ChildGroup& ardour,
                                       const std::string& sessionFile, std::string& saved) {
    std::string seen;
    const unsigned long main = ferrox_test::hostWindow(display, ardour, "^\\*?echo - Ardour", &seen);
    if (!main) return "no main window of Ardour among its windows " + seen;
    const auto savedBefore = std::filesystem::last_write_time(sessionFile);
    if (!ferrox_test::keysToWindow(main, "ctrl+s")) return "xdotool did not press Ctrl+S";
    saved = waitForSavedSession(sessionFile, savedBefore);
    if (saved.empty()) return "Ardour did not save the session";
    return "";
}

} // namespace ferrox::test
