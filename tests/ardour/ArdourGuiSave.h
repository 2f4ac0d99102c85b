// Ardour's GUI with the plug-in's panel, played as a user does, for the tests that run it: the session saved
// with Ctrl+S in Ardour's own main window (titled with the session's name, "echo - Ardour", with a star while
// unsaved; the plug-in window is titled with the track's), then read once it is whole; and the filter switch
// clicked on in the panel before that.
#pragma once

#include "engine/Parameters.h"
#include "tests/ardour/ArdourHarness.h"
#include "tests/editor/HostedEditor.h"

#include <gtest/gtest.h>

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

// Ardour's GUI (the program ardourGui) on the session "echo" in dir, which opens the plug-in's window: the
// panel drawn and shot into `shot`, its filter switch clicked on (switchOnInHost, checked through gtest), the
// session saved, and Ardour still running then. "" with the saved session in `saved` (left empty when the
// click failed), or what Ardour or xdotool did not do.
inline std::string switchFilterOnAndSave(const std::string& ardourGui, const ScratchDir& dir,
                                         const std::string& shot, std::string& saved) {
    const std::string sessionDir = dir.file("echo");
    ferrox_test::HostShowingPanel shown;
    if (const std::string fault = shown.start({ardourGui, sessionDir}, dir.file("ardour.log"), "Ardour");
        !fault.empty())
        return fault;
    void* d = shown.connection.display;
    ferrox_test::importScreen(d, shot);
    const std::string clickFaults = ferrox_test::switchOnInHost(d, shown.panel, kFltOn);
    EXPECT_EQ(clickFaults, "");
    if (!clickFaults.empty()) return "";
    if (const std::string fault = saveSessionInArdour(d, shown.host, sessionDir + "/echo.ardour", saved);
        !fault.empty())
        return fault;
    EXPECT_TRUE(shown.host.running()) << "Ardour is still running with the plug-in's window open";
    shown.host.stop();
    return "";
}

} // namespace ferrox::test
