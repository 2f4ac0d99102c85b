// The first instance of Ferrox.so in a fresh host process, on a machine where the settings store cannot be
// created: its "Error..." notice is a window on the display (once), and construction goes on when it is
// dismissed. One process per run: the module keeps the store it found first.
#include <gtest/gtest.h>

#include "tests/kit/Xvfb.h"
#include "tools/TestHost.h"

// Xlib after gtest: its None and Bool macros would break gtest's own names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The top-level windows with this title.
std::vector<Window> titled(Display* d, const char* title) {
    std::vector<Window> found;
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) return found;
    for (unsigned i = 0; i < n; ++i) {
        char* name = nullptr;
        if (XFetchName(d, kids[i], &name) && name) {
            if (std::string(name) == title) found.push_back(kids[i]);
            XFree(name);
        }
    }
    if (kids) XFree(kids);
    return found;
}

void pressReturn(Display* d, Window w) {
    XEvent e{};
    e.xkey.type = KeyPress;
    e.xkey.display = d;
    e.xkey.window = w;
    e.xkey.root = DefaultRootWindow(d);
    e.xkey.same_screen = True;
    e.xkey.keycode = XKeysymToKeycode(d, XK_Return);
    XSendEvent(d, w, False, KeyPressMask, &e);
    XSync(d, False);
}

TEST(FirstStartNotice, UncreatableStoreIsReportedOnceInAWindowDuringConstruction) {
    ASSERT_TRUE(ferrox_test::Xvfb::shared().ok()) << "Xvfb did not start";
    const fs::path dir = fs::temp_directory_path() / ("ferrox-notice-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "plain-file") << "a file where the configuration folder would go";
    ::setenv("XDG_CONFIG_HOME", (dir / "plain-file" / "config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (dir / "no-defaults").c_str(), 1);

    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    ferrox::TestHost host;
    host.setKeepLibraryLoaded(true);
    auto loaded = std::async(std::launch::async, [&] { return host.load(FERROX_PLUGIN_PATH); });

    std::vector<Window> boxes;
    for (int i = 0; i < 500 && boxes.empty(); ++i) {
        if (loaded.wait_for(std::chrono::milliseconds(20)) == std::future_status::ready) break;
        boxes = titled(d, "Error...");
    }
    ASSERT_EQ(boxes.size(), 1u) << "no notice window while the effect was being built";
    EXPECT_NE(loaded.wait_for(std::chrono::milliseconds(200)), std::future_status::ready)
        << "construction waits for the notice to be dismissed";
    pressReturn(d, boxes[0]);
    ASSERT_EQ(loaded.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(loaded.get()) << host.lastError();
    EXPECT_TRUE(titled(d, "Error...").empty()) << "shown once";
    host.unload();
    XCloseDisplay(d);
    fs::remove_all(dir);
}

} // namespace
