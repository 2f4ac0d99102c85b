// Parent windows, screen grabs and process counters for the hosted editor tests.
#include "tests/editor/HostedEditor.h"

#include "editor/PanelLayout.h"
#include "kit/Bitmap.h"
#include "resources/Resources.h"
#include "tests/editor/PanelExpect.h"
#include "tests/kit/Xvfb.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace ferrox_test {

// The object holds its own X connection for life. If it can't be opened, display_ stays null and
// the other methods test it before touching X.
ParentWindow::ParentWindow(int width, int height) {
    Display* d = XOpenDisplay(nullptr);
    display_ = d;
    if (!d) return;
    window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, width, height, 0, 0, 0x404040);
    XStoreName(d, window_, "Ferrox test host");
    XMapWindow(d, window_);
    // Xlib only queues requests; the round trip makes the window exist on the server before
    // another connection is handed its id.
    XSync(d, False);
}

ParentWindow::~ParentWindow() {
    auto* d = static_cast<Display*>(display_);
    if (!d) return;
    if (window_) XDestroyWindow(d, window_);
    XCloseDisplay(d);
}

// This is the X window id widened to pointer size, not an address, so it must never be
// dereferenced. After destroy() it is null.
void* ParentWindow::handle() const {
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(window_));
}

// Takes the window away while the connection stays open. Zeroing the id keeps the destructor from
// destroying it twice and makes grab() return an empty picture.
void ParentWindow::destroy() {
    auto* d = static_cast<Display*>(display_);
    if (d && window_) {
        XDestroyWindow(d, window_);
        XSync(d, False);
    }
    window_ = 0;
}

void ParentWindow::sync() {
    if (display_) XSync(static_cast<Display*>(display_), False);
}

// Counts direct children only. -1 means there is no window or the query failed, which keeps it
// apart from 0 for a window without children.
int ParentWindow::childCount() {
    auto* d = static_cast<Display*>(display_);
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!d || !window_ || !XQueryTree(d, window_, &root, &parent, &kids, &n)) return -1;
    if (kids) XFree(kids);
    return static_cast<int>(n);
}

std::vector<std::uint32_t> ParentWindow::grab(int width, int height) {
    if (!display_ || !window_) return {};
    XSync(static_cast<Display*>(display_), False);
    return grabWindow(display_, window_, width, height);
}

// Pixels come back row by row, (x, y) at y * width + x, with the top byte masked off so that
// padding or alpha can't upset a comparison. An empty vector means nothing was grabbed.
std::vector<std::uint32_t> grabWindow(void* display, unsigned long window, int width, int height) {
    auto* d = static_cast<Display*>(display);
    std::vector<std::uint32_t> out;
    if (!d || !window) return out;
    XImage* img = XGetImage(d, window, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!img) return out;
    out.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out[static_cast<size_t>(y) * width + x] =
                static_cast<std::uint32_t>(XGetPixel(img, x, y)) & 0xffffffu;
    XDestroyImage(img);
    return out;
}

bool waitForPopup() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    bool found = false;
    for (int i = 0; i < 500 && !found; ++i) {
        Window root = 0, up = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(d, DefaultRootWindow(d), &root, &up, &children, &count)) {
            for (unsigned k = 0; k < count && !found; ++k) {
                XWindowAttributes a;
                found = XGetWindowAttributes(d, children[k], &a) && a.override_redirect &&
                        a.map_state == IsViewable;
            }
            if (children) XFree(children);
        }
        if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    XCloseDisplay(d);
    return found;
}

void useEmbeddedArtwork() {
    kit::setBitmapProvider(ferrox::findImagePng);
}

// Depth-first search that tests the window itself before its children. A match has the exact size,
// is viewable and carries _XEMBED_INFO; 0 means none was found.
unsigned long findEmbeddedPanel(void* display, unsigned long top, int width, int height) {
    auto* d = static_cast<Display*>(display);
    const Atom xembed = XInternAtom(d, "_XEMBED_INFO", False);
    XWindowAttributes wa;
    if (XGetWindowAttributes(d, top, &wa) && wa.width == width && wa.height == height &&
        wa.map_state == IsViewable) {
        Atom type;
        int format;
        unsigned long n = 0, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, top, xembed, 0, 2, False, AnyPropertyType, &type, &format, &n, &after,
                               &data) == Success &&
            data) {
            // Only the item count is tested, so the data can go first. An _XEMBED_INFO property
            // holds two values, version and flags.
            XFree(data);
            if (n == 2) return top;
        }
    }
    Window root, parent, *kids = nullptr;
    unsigned count = 0;
    unsigned long found = 0;
    if (XQueryTree(d, top, &root, &parent, &kids, &count)) {
        for (unsigned i = 0; i < count && !found; ++i)
            found = findEmbeddedPanel(display, kids[i], width, height);
        if (kids) XFree(kids);
    }
    return found;
}

namespace {
// Xlib's default handler ends the process on an error. A host's windows can vanish between being
// listed and being queried, and this handler turns that into a failed call.
int ignoreErrors(Display*, XErrorEvent*) {
    return 0;
}
} // namespace

// Looks every half second, sleeping first, until the panel shows, time runs out or the host exits.
// The error handler it installs is process-wide and stays in place afterwards.
unsigned long waitForEmbeddedPanel(void* display, ChildGroup& host, int seconds) {
    auto* d = static_cast<Display*>(display);
    if (!d) return 0;
    XSetErrorHandler(ignoreErrors);
    unsigned long panel = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!panel && std::chrono::steady_clock::now() < deadline && host.running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        panel = findEmbeddedPanel(d, DefaultRootWindow(d), ferrox::kPanelWidth, ferrox::kPanelHeight);
    }
    return panel;
}

// xdotool moves the pointer in root coordinates, so the control's centre is added to the panel's
// origin: a control spanning 10 to 30 in a panel at x = 100 is clicked at 120. xdotool takes its
// display from the environment, which must name the same server.
bool clickPanelControl(void* display, unsigned long panel, int tag) {
    auto* d = static_cast<Display*>(display);
    int x = 0, y = 0;
    Window child = 0;
    if (!d || !XTranslateCoordinates(d, panel, DefaultRootWindow(d), 0, 0, &x, &y, &child)) return false;
    const ferrox::PanelControl& c = ferrox::kPanelControls[ferrox::panelIndexOfTag(tag)];
    const std::string command = "xdotool mousemove " + std::to_string(x + (c.left + c.right) / 2) + " " +
                                std::to_string(y + (c.top + c.bottom) / 2) +
                                " sleep 0.2 mousedown 1 sleep 0.2 mouseup 1 >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Grabs at least once, even with zero seconds. An empty string means the artwork matched;
// otherwise the faults of the last grab are returned.
std::string waitForPanelArtwork(void* display, unsigned long panel, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        std::string faults;
        panelArtworkFaults(grabWindow(display, panel, ferrox::kPanelWidth, ferrox::kPanelHeight), faults);
        if (faults.empty() || std::chrono::steady_clock::now() >= deadline) return faults;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
}

// Collects faults instead of stopping at the first, except when the click itself fails. The off
// state is checked before the click, so a control already on can't pass as switched.
std::string switchOnInHost(void* display, unsigned long panel, int tag) {
    using ferrox::kPanelHeight;
    using ferrox::kPanelWidth;
    std::string faults;
    panelArtworkFaults(grabWindow(display, panel, kPanelWidth, kPanelHeight), faults);
    if (controlPixelsOff(grabWindow(display, panel, kPanelWidth, kPanelHeight), tag, 0.0f) != 0)
        faults += "tag " + std::to_string(tag) + " does not show off before the click\n";
    if (!clickPanelControl(display, panel, tag)) return faults + "no click could be made\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (controlPixelsOff(grabWindow(display, panel, kPanelWidth, kPanelHeight), tag, 1.0f) != 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            faults += "tag " + std::to_string(tag) + " does not show on after the click\n";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return faults;
}

// argv must not be empty, and its first entry must be a path, since execv does not search PATH.
// True means only that the fork worked.
bool ChildGroup::start(const std::vector<std::string>& argv, const std::string& log) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        setpgid(0, 0);
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        execv(args[0], args.data());
        // _exit skips the exit handlers and stdio buffers copied from the test process.
        _exit(127);
    }
    // Parent and child both set the group, so it exists whichever runs first and a later
    // kill(-pid) can reach it.
    setpgid(pid, pid);
    return true;
}

bool ChildGroup::running() {
    if (pid <= 0) return false;
    if (waitpid(pid, nullptr, WNOHANG) == 0) return true;
    // The leader is gone (and reaped): whatever it left in its group goes too.
    kill(-pid, SIGKILL);
    pid = -1;
    return false;
}

// Asks the whole group to end, waits up to 50 * 100 ms = 5 s for the leader, then kills the group.
// The waitpid calls also reap the leader.
void ChildGroup::stop() {
    if (pid <= 0) return;
    kill(-pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (pid > 0) {
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

long residentKb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    // statm counts pages; the factor fits 4 KiB pages, so 1000 pages give 4000.
    return resident * 4;
}

bool importWindow(unsigned long window, const std::string& path) {
    std::string cmd = "import -display " + Xvfb::shared().display() + " -window " + std::to_string(window) +
                      " PNG24:" + path + " 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
}

bool importScreen(void* display, const std::string& path) {
    return importWindow(DefaultRootWindow(static_cast<Display*>(display)), path);
}

// A file that can't be opened gives an empty vector, just like an empty file.
std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

namespace {

// The process group of a process, or -1 when it is gone.
pid_t groupOf(long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // pid (comm) state ppid pgrp ...: comm may hold spaces and parentheses, so read from the last ')'.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    char state = 0;
    long ppid = 0, pgrp = -1;
    if (std::sscanf(text.c_str() + close + 1, " %c %ld %ld", &state, &ppid, &pgrp) != 3) return -1;
    return static_cast<pid_t>(pgrp);
}

std::string windowTitle(Display* d, Window w) {
    const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &n, &after, &data) ==
            Success &&
        data) {
        title.assign(reinterpret_cast<char*>(data), n);
        XFree(data);
    }
    if (title.empty()) {
        char* name = nullptr;
        if (XFetchName(d, w, &name) && name) {
            title = name;
            XFree(name);
        }
    }
    return title;
}

long windowPid(Display* d, Window w) {
    const Atom netPid = XInternAtom(d, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(d, w, netPid, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
            Success &&
        data) {
        if (n == 1 && format == 32) pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
    }
    return pid;
}

} // namespace

unsigned long hostWindow(void* display, const ChildGroup& host, const std::string& title, std::string* seen) {
    auto* d = static_cast<Display*>(display);
    if (!d || host.pid <= 0) return 0;
    XSetErrorHandler(ignoreErrors);
    const std::regex pattern(title);
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned count = 0;
    unsigned long found = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(d, kids[i], &a) || a.map_state != IsViewable || a.override_redirect)
                continue;
            const long pid = windowPid(d, kids[i]);
            if (pid <= 0 || groupOf(pid) != host.pid) continue;
            const std::string name = windowTitle(d, kids[i]);
            if (seen) *seen += "\"" + name + "\" ";
            if (std::regex_search(name, pattern)) found = kids[i];
        }
        if (kids) XFree(kids);
    }
    return found;
}

bool keysToWindow(unsigned long window, const std::string& keys) {
    const std::string id = std::to_string(window);
    return std::system(
               ("xdotool windowfocus --sync " + id + " key --clearmodifiers " + keys + " >/dev/null 2>&1")
                   .c_str()) == 0;
}

std::vector<unsigned long> popupsShown(void* display) {
    auto* d = static_cast<Display*>(display);
    std::vector<unsigned long> shown;
    if (!d) return shown;
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &up, &children, &count)) {
        for (unsigned k = 0; k < count; ++k) {
            XWindowAttributes a;
            if (XGetWindowAttributes(d, children[k], &a) && a.override_redirect && a.map_state == IsViewable)
                shown.push_back(children[k]);
        }
        if (children) XFree(children);
    }
    return shown;
}

unsigned long waitForNewPopup(void* display, const std::vector<unsigned long>& before, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        for (unsigned long w : popupsShown(display))
            if (std::find(before.begin(), before.end(), w) == before.end()) return w;
        if (std::chrono::steady_clock::now() >= deadline) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

DisplayConnection::DisplayConnection() : display(XOpenDisplay(nullptr)) {}

DisplayConnection::~DisplayConnection() {
    if (display) XCloseDisplay(static_cast<Display*>(display));
}

std::string waitForDrawnPanel(void* display, ChildGroup& host, const std::string& log, unsigned long& panel) {
    panel = waitForEmbeddedPanel(display, host, 60);
    if (!panel)
        return "no panel appeared; the host's log:\n" + [&] {
            const std::vector<unsigned char> text = readFile(log);
            return std::string(text.begin(), text.end());
        }();
    if (const std::string faults = waitForPanelArtwork(display, panel, 60); !faults.empty())
        return "the panel was not drawn within 60 s:\n" + faults;
    return "";
}

std::string HostShowingPanel::start(const std::vector<std::string>& argv, const std::string& log,
                                    const std::string& name) {
    if (!host.start(argv, log)) return name + " did not start";
    if (!connection.display) return "no display connection";
    return waitForDrawnPanel(connection.display, host, log, panel);
}

void idleEditorFor(ferrox::TestHost& host, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        host.editorIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace ferrox_test
