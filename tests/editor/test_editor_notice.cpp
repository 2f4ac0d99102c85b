// Instances of Ferrox.so in a host process on a machine where the settings store cannot be created: the
// "Error..." notice is a window on the display that construction does not wait for, or a line on standard
// error without a display. Each test in a process of its own: the module keeps the store and display it
// found.
#include <gtest/gtest.h>

#include "tests/kit/Xvfb.h"
#include "tools/TestHost.h"

// Xlib after gtest: its None and Bool macros would break gtest's own names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

int ignoreErrors(Display*, XErrorEvent*) {
    return 0;
}

// The top-level windows with this title. Windows come and go while the list is read: the errors of those
// that went are ignored.
std::vector<Window> titled(Display* d, const char* title) {
    std::vector<Window> found;
    XSync(d, False);
    XErrorHandler previous = XSetErrorHandler(ignoreErrors);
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
    XSync(d, False);
    XSetErrorHandler(previous);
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

// A machine where the settings store cannot be created: the folder it would go in is a plain file.
class UncreatableStore {
public:
    UncreatableStore() : dir_(fs::temp_directory_path() / ("ferrox-notice-" + std::to_string(::getpid()))) {
        fs::create_directories(dir_);
        std::ofstream(dir_ / "plain-file") << "a file where the configuration folder would go";
        ::setenv("XDG_CONFIG_HOME", (dir_ / "plain-file" / "config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (dir_ / "no-defaults").c_str(), 1);
    }
    ~UncreatableStore() { fs::remove_all(dir_); }

private:
    fs::path dir_;
};

constexpr const char* kStoreNotice = "Could not create registry key for storing MIDI settings!";

// Polls the display until `want` windows carry the title (or 10 s pass); the windows found last.
std::vector<Window> awaitTitled(Display* d, const char* title, size_t want) {
    std::vector<Window> found = titled(d, title);
    for (int i = 0; i < 500 && found.size() != want; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        found = titled(d, title);
    }
    return found;
}

// Builds an instance on a thread of its own. When construction is still running after 10 s it waits for a
// notice: every "Error..." window gets Return until construction ends, so that the failing test ends too.
// True when construction finished by itself.
bool constructsUnaided(Display* d, ferrox::TestHost& host) {
    auto loaded = std::async(std::launch::async, [&] { return host.load(FERROX_PLUGIN_PATH); });
    if (loaded.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return loaded.get();
    while (loaded.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        for (Window w : titled(d, "Error..."))
            pressReturn(d, w);
    loaded.get();
    return false;
}

// Construction never waits for the notice: the window appears while the instance goes on, one window for a
// message however many instances repeat it, until the user dismisses it; and it goes with the module.
TEST(FirstStartNotice, UncreatableStoreIsReportedInAWindowThatConstructionDoesNotWaitFor) {
    ASSERT_TRUE(ferrox_test::Xvfb::shared().ok()) << "Xvfb did not start";
    UncreatableStore store;
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);

    ferrox::TestHost first, second, third;
    ASSERT_TRUE(constructsUnaided(d, first)) << "construction waited for the notice. " << first.lastError();
    std::vector<Window> boxes = awaitTitled(d, "Error...", 1);
    ASSERT_EQ(boxes.size(), 1u) << "the notice is a window";

    ASSERT_TRUE(constructsUnaided(d, second)) << second.lastError();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(titled(d, "Error...").size(), 1u) << "the same message again while it is open: one window";

    pressReturn(d, boxes[0]);
    EXPECT_TRUE(awaitTitled(d, "Error...", 0).empty()) << "the user dismisses it";

    // Once dismissed, the next instance that meets the fault says so again.
    ASSERT_TRUE(constructsUnaided(d, third)) << third.lastError();
    EXPECT_EQ(awaitTitled(d, "Error...", 1).size(), 1u);

    first.unload();
    second.unload();
    third.unload();
    if (void* still = dlopen(FERROX_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(still); // the module stays mapped; its message thread ends with the process
    } else {
        EXPECT_TRUE(awaitTitled(d, "Error...", 0).empty()) << "a notice outlived its module";
    }
    XCloseDisplay(d);
}

// Without a display the notice goes to standard error, said by the time construction returns.
TEST(HeadlessNotice, UncreatableStoreIsReportedOnStandardErrorWithoutADisplay) {
    ::unsetenv("DISPLAY");
    UncreatableStore store;
    ferrox::TestHost host;
    testing::internal::CaptureStderr();
    const bool loaded = host.load(FERROX_PLUGIN_PATH);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(loaded) << host.lastError();
    EXPECT_NE(err.find(std::string("Error...: ") + kStoreNotice), std::string::npos) << err;
    host.unload();
}

} // namespace
