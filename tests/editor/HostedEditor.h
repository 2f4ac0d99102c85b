// Test fixture pieces: Ferrox.so in the test host, a parent window on a private Xvfb, screen reading.
#pragma once

#include "tools/TestHost.h"

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ferrox_test {

// The parent window a host would give the editor, on the test's own display connection.
class ParentWindow {
public:
    ParentWindow(int width, int height);
    ~ParentWindow();
    void* handle() const;
    unsigned long id() const { return window_; }
    // Destroys the window now, as a host may do before it closes the editor.
    void destroy();
    int childCount();
    // The window's pixels as 0xRRGGBB, row by row (width × height); empty on failure.
    std::vector<std::uint32_t> grab(int width, int height);
    void sync();

private:
    void* display_ = nullptr;
    unsigned long window_ = 0;
};

// The panel a host embedded somewhere under window `top` (an X Display* and Window): a viewable child window
// of the panel's size carrying the XEMBED information, or 0. Windows that go while the tree is walked are
// skipped; the caller ignores X errors meanwhile.
unsigned long findEmbeddedPanel(void* display, unsigned long top, int width, int height);

// A host and whatever it starts, run in a process group of their own and stopped as one (SIGTERM, then
// SIGKILL after five seconds).
struct ChildGroup {
    pid_t pid = -1;
    ~ChildGroup() { stop(); }
    // Forks and runs argv in a new process group with its output in log; false when the fork failed.
    bool start(const std::vector<std::string>& argv, const std::string& log);
    // Whether the leader still runs; once it has ended, the rest of its group is killed.
    bool running();
    void stop();
};

// Waits up to `seconds` while `host` runs for the panel it embeds on the screen of `display` (an X Display*),
// looking twice a second; 0 when none appeared. From then on X errors on every connection of the process are
// ignored: the windows of another program come and go while the tree is walked.
unsigned long waitForEmbeddedPanel(void* display, ChildGroup& host, int seconds);
// A click (press, pause, release) with real pointer events (xdotool) at the centre of the panel control with
// `tag`, on the panel window `panel` wherever it lies on the screen; false when it could not be made.
bool clickPanelControl(void* display, unsigned long panel, int tag);

// Looks at the panel window `panel` four times a second until its artwork is drawn as it should be
// (panelArtworkFaults finds nothing) or `seconds` have passed: the faults of the last look, empty once drawn.
// A host draws from its own GUI loop, later on a busy machine.
std::string waitForPanelArtwork(void* display, unsigned long panel, int seconds);

// The panel a host shows, checked and played: its artwork (panelArtworkFaults), the off/on switch with `tag`
// showing off, then clicked (clickPanelControl) and showing on within ten seconds. Answers what went wrong,
// one fault a line; empty when all is as it should be.
std::string switchOnInHost(void* display, unsigned long panel, int tag);

// A window's pixels as 0xRRGGBB, row by row (width x height), read on the connection `display` (an X
// Display*); empty on failure.
std::vector<std::uint32_t> grabWindow(void* display, unsigned long window, int width, int height);

// A viewable top-level window of the host's process group (its _NET_WM_PID is one of the group's processes)
// whose title matches the ECMAScript pattern `title`; 0 when there is none. `seen`, when given, gets every
// title of the group's windows, for a failure's message.
unsigned long hostWindow(void* display, const ChildGroup& host, const std::string& title,
                         std::string* seen = nullptr);
// Gives `window` the keyboard focus and presses `keys` (xdotool key names, e.g. "ctrl+s") there; false when
// it could not be done.
bool keysToWindow(unsigned long window, const std::string& keys);
// The viewable override-redirect windows on the root (pop-ups: menus and their lists).
std::vector<unsigned long> popupsShown(void* display);
// Waits up to `seconds` for a pop-up that is not among `before`; 0 when none appeared.
unsigned long waitForNewPopup(void* display, const std::vector<unsigned long>& before, int seconds);
// Waits up to five seconds for a pop-up on the screen: a viewable override-redirect window on the root, which
// the program menu's list is and the parent window is not. A loaded machine can take longer than any fixed
// pause to map it, and a click sent before lands on the panel instead.
bool waitForPopup();

// A display connection of the test's own (an X Display*, null when the server cannot be reached), closed
// when it goes.
struct DisplayConnection {
    void* display;
    DisplayConnection();
    ~DisplayConnection();
    DisplayConnection(const DisplayConnection&) = delete;
    DisplayConnection& operator=(const DisplayConnection&) = delete;
};

// Waits up to a minute for the panel `host` embeds, and up to a minute more for its artwork (the host draws
// it from its own loop): "" with the window in `panel`, or what the host did not do, with its log file.
std::string waitForDrawnPanel(void* display, ChildGroup& host, const std::string& log, unsigned long& panel);

// A host started for a test, a display connection of the test's own and the panel the host drew.
struct HostShowingPanel {
    ChildGroup host;
    DisplayConnection connection;
    unsigned long panel = 0;
    // Starts argv with its output in log, connects and waits for the drawn panel (waitForDrawnPanel): "" or
    // what went wrong, naming the host as `name`.
    std::string start(const std::vector<std::string>& argv, const std::string& log, const std::string& name);
};

// Lets the host idle the editor for `ms` milliseconds, every 5 ms, as a host's GUI loop would.
void idleEditorFor(ferrox::TestHost& host, int ms);

// Lets the kit load the panel's bitmaps from the artwork built into the test, as the plug-in module does.
void useEmbeddedArtwork();

// Resident set of this process in kilobytes.
long residentKb();

// Runs ImageMagick's import on a window into a PNG file; true on success.
bool importWindow(unsigned long window, const std::string& path);
// importWindow of the root window of `display` (an X Display*): the whole screen.
bool importScreen(void* display, const std::string& path);
// Reads a whole file.
std::vector<unsigned char> readFile(const std::string& path);

} // namespace ferrox_test
