// The kit's X11 backend under a private Xvfb: embedding, presenting, a parent destroyed first, error
// handlers, open/close cycles, and the message window.
#include <gtest/gtest.h>

#include "kit/Controls.h"
#include "kit/Frame.h"
#include "kit/MessageBox.h"
#include "kit/x11/X11Backend.h"
#include "tests/common/TestHelpers.h"
#include "tests/kit/KitTestUtil.h"
#include "tests/kit/Xvfb.h"

// Xlib after gtest: its None and Bool macros would break gtest's own names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace kit;

namespace {

// A global, because an Xlib error handler is a plain function without a user pointer.
int gHostErrors = 0;
int hostHandler(Display*, XErrorEvent*) {
    ++gHostErrors;
    return 0;
}

class X11Test : public ::testing::Test {
protected:
    // The server is shared by the whole program and started here on first use; if it fails, the
    // tests have nothing to connect to.
    static void SetUpTestSuite() { ASSERT_TRUE(ferrox_test::Xvfb::shared().ok()) << "Xvfb did not start"; }
    void SetUp() override {
        dpy = XOpenDisplay(nullptr);
        ASSERT_NE(dpy, nullptr);
    }
    void TearDown() override {
        if (dpy) XCloseDisplay(dpy);
    }
    Window makeParent(int w, int h) {
        Window p = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, w, h, 0, 0, 0x808080);
        XMapWindow(dpy, p);
        // The kit uses another connection, so the server must have created the parent before its
        // id is handed on.
        XSync(dpy, False);
        return p;
    }
    std::vector<Window> children(Window w) {
        // XQueryTree leaves the list null when there are no children; otherwise the caller has to
        // free it with XFree.
        Window root, parent, *kids = nullptr;
        unsigned n = 0;
        std::vector<Window> out;
        if (XQueryTree(dpy, w, &root, &parent, &kids, &n)) {
            out.assign(kids, kids + n);
            if (kids) XFree(kids);
        }
        return out;
    }
    std::uint32_t screenPixel(Window w, int x, int y) {
        XImage* img = XGetImage(dpy, w, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!img) return 0;
        // Drops the top byte, which carries no colour on a 24-bit window, so expected colours are
        // compared without their alpha.
        std::uint32_t p = static_cast<std::uint32_t>(XGetPixel(img, 0, 0)) & 0xffffffu;
        XDestroyImage(img);
        return p;
    }
    // The window draws through its own connection, whose requests the server may take after this one's, so a
    // pixel is read until it shows the expected colour (at most two seconds); the answer is the last read.
    std::uint32_t screenPixelOnceDrawn(Window w, int x, int y, std::uint32_t expected) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        std::uint32_t p = screenPixel(w, x, y);
        while (p != expected && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            p = screenPixel(w, x, y);
        }
        return p;
    }
    Display* dpy = nullptr;
    ferrox_test::RecordingListener listener;
};

TEST_F(X11Test, ChildWindowIsEmbeddedMappedAndShowsTheFrame) {
    Window parent = makeParent(120, 80);
    auto* frame = new CFrame(CRect(0, 0, 120, 80), reinterpret_cast<void*>(parent), nullptr);
    ASSERT_TRUE(frame->isWindowValid());
    CBitmap* back = ferrox_test::solid(120, 80, 0xff203040u);
    frame->setBackground(back);
    back->forget();
    CBitmap* strip = ferrox_test::codedStrip(10, 101, 10, 9);
    auto* knob = new CAnimKnob(CRect(30, 20, 40, 30), &listener, 1, 101, 10, strip);
    strip->forget();
    knob->setValue(0.42f);
    frame->addView(knob);
    frame->idle();
    XSync(dpy, False);

    auto kids = children(parent);
    ASSERT_EQ(kids.size(), 1u);
    Window child = kids[0];
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(frame->getPlatformWindow()->nativeHandle()), child);
    XWindowAttributes wa;
    ASSERT_TRUE(XGetWindowAttributes(dpy, child, &wa));
    EXPECT_EQ(wa.width, 120);
    EXPECT_EQ(wa.height, 80);
    // IsViewable requires every ancestor to be mapped as well, which is why makeParent() maps the
    // parent.
    EXPECT_EQ(wa.map_state, IsViewable);

    Atom xembed = XInternAtom(dpy, "_XEMBED_INFO", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    ASSERT_EQ(
        XGetWindowProperty(dpy, child, xembed, 0, 2, False, xembed, &type, &format, &count, &after, &data),
        Success);
    ASSERT_EQ(count, 2u);
    // Xlib hands back properties of format 32 as an array of long, even where long has 64 bits, so
    // the data must not be read as 32-bit integers.
    const long* info = reinterpret_cast<const long*>(data);
    EXPECT_EQ(info[0], 0);     // protocol version
    EXPECT_EQ(info[1] & 1, 1); // XEMBED_MAPPED
    XFree(data);

    EXPECT_EQ(screenPixelOnceDrawn(child, 5, 5, 0x203040u), 0x203040u);
    // Frame 42 with code 9 has the colour 0x2a0940 once the alpha is masked off.
    const std::uint32_t knobAt42 = ferrox_test::frameColour(42, 9) & 0xffffffu;
    EXPECT_EQ(screenPixelOnceDrawn(child, 35, 25, knobAt42), knobAt42);
    knob->setValue(0.9f);
    frame->idle();
    XSync(dpy, False);
    const std::uint32_t knobAt90 = ferrox_test::frameColour(90, 9) & 0xffffffu;
    EXPECT_EQ(screenPixelOnceDrawn(child, 35, 25, knobAt90), knobAt90);
    delete frame;
    XSync(dpy, False);
    // Deleting the frame must take its window out of the host's parent, which itself stays alive.
    EXPECT_TRUE(children(parent).empty());
    XDestroyWindow(dpy, parent);
}

TEST_F(X11Test, ParentDestroyedBeforeCloseDoesNotEndTheProcess) {
    // The host destroys the parent, and with it the embedded child, while the frame is open.
    // Variant 0 lets the frame learn of it from its events first; variant 1 makes it use the dead
    // window before it has read them.
    for (int variant = 0; variant < 2; ++variant) {
        Window parent = makeParent(60, 40);
        auto* frame = new CFrame(CRect(0, 0, 60, 40), reinterpret_cast<void*>(parent), nullptr);
        ASSERT_TRUE(frame->isWindowValid());
        auto* knob = new CAnimKnob(CRect(0, 0, 10, 10), &listener, 1, 101, 10, nullptr);
        frame->addView(knob);
        frame->idle();
        const int swallowed = x11Stats().swallowedErrors;
        XDestroyWindow(dpy, parent);
        // Makes sure that the windows are gone on the server before the frame sends its next
        // request.
        XSync(dpy, False);
        knob->setValue(0.7f);
        if (variant == 0) {
            frame->idle(); // sees the destruction first
            EXPECT_FALSE(frame->isWindowValid());
        } else {
            frame->setDirty();
            frame->updateDirtyViews(); // draws into the dead window before hearing of it
            CPoint p;
            frame->getCurrentLocation(p);
            // Xlib's default error handler ends the process. The higher count shows that an error
            // did occur and that the kit absorbed it.
            EXPECT_GT(x11Stats().swallowedErrors, swallowed);
            frame->idle();
        }
        delete frame;
    }
    EXPECT_EQ(x11Stats().openConnections, 0);
    EXPECT_EQ(x11Stats().liveWindows, 0);
}

TEST_F(X11Test, HostErrorHandlerKeepsGettingTheHostsErrors) {
    // Xlib has one error handler for the whole process, shared by the host's connection and the
    // kit's. Setting it returns the previous one.
    XErrorHandler before = XSetErrorHandler(hostHandler);
    Window parent = makeParent(40, 40);
    {
        CFrame frame(CRect(0, 0, 40, 40), reinterpret_cast<void*>(parent), nullptr);
        ASSERT_TRUE(frame.isWindowValid());
        // Reset after the frame is open, so that only the error provoked below is counted.
        gHostErrors = 0;
        XMapWindow(dpy, 0x1fffffff); // no such window on the host's own connection
        XSync(dpy, False);
        EXPECT_EQ(gHostErrors, 1);
    }
    // The inner block has closed the frame by now. This call restores the earlier handler and at
    // the same time shows which one was installed.
    EXPECT_EQ(XSetErrorHandler(before), hostHandler) << "the host's handler is back after the last window";
    XDestroyWindow(dpy, parent);
    XSync(dpy, False);
}

TEST_F(X11Test, BadParentFailsCleanly) {
    // An id that belongs to no window: the constructor must survive the server's refusal and leave
    // a frame that can still be idled and destroyed.
    CFrame frame(CRect(0, 0, 40, 40), reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x1ffffffe)),
                 nullptr);
    EXPECT_FALSE(frame.isWindowValid());
    frame.idle();
}

TEST_F(X11Test, HundredOpenCloseCyclesLeaveNothingBehind) {
    Window parent = makeParent(875, 171);
    auto cycle = [&] {
        auto* frame = new CFrame(CRect(0, 0, 875, 171), reinterpret_cast<void*>(parent), nullptr);
        CBitmap* strip = ferrox_test::codedStrip(37, 101, 36, 3);
        for (int i = 0; i < 20; ++i)
            frame->addView(new CAnimKnob(CRect(i * 40, 0, i * 40 + 37, 36), &listener, i, 101, 36, strip));
        strip->forget();
        frame->idle();
        frame->idle();
        delete frame;
    };
    cycle(); // first use loads fonts and caches
    const int fds = ferrox_test::openFileCount();
    const int bitmaps = CBitmap::liveCount();
    for (int i = 0; i < 100; ++i)
        cycle();
    XSync(dpy, False);
    EXPECT_EQ(ferrox_test::openFileCount(), fds);
    EXPECT_EQ(CBitmap::liveCount(), bitmaps);
    EXPECT_EQ(CFrame::liveCount(), 0);
    EXPECT_EQ(x11Stats().openConnections, 0);
    EXPECT_EQ(x11Stats().liveWindows, 0);
    EXPECT_TRUE(children(parent).empty());
    XDestroyWindow(dpy, parent);
}

// Compares the titles of the root window's direct children and returns the first match, or 0 if
// there is none. That finds every top-level window as long as no window manager puts them inside
// frames of its own.
Window findTopLevel(Display* d, const char* name) {
    Window root = DefaultRootWindow(d), r, p, *kids = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(d, root, &r, &p, &kids, &n)) {
        for (unsigned i = 0; i < n && !found; ++i) {
            char* wmName = nullptr;
            if (XFetchName(d, kids[i], &wmName) && wmName) {
                if (std::string(wmName) == name) found = kids[i];
                XFree(wmName);
            }
        }
        if (kids) XFree(kids);
    }
    return found;
}

TEST_F(X11Test, MessageWindowShowsTextAndClosesOnReturn) {
    // messageBox() blocks until it is answered, so it runs on a second thread while this one looks
    // for the window and sends the key.
    auto shown = std::async(std::launch::async, [] {
        return messageBox("Error...", "The bank file could not be loaded: it is not a bank of this plug-in.");
    });
    Window box = 0;
    // Polls for up to 200 * 20 ms = 4 seconds.
    for (int i = 0; i < 200 && !box; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        box = findTopLevel(dpy, "Error...");
    }
    ASSERT_NE(box, 0u);
    // The window can be found before its contents are painted, so it gets a moment to draw.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    XWindowAttributes wa;
    ASSERT_TRUE(XGetWindowAttributes(dpy, box, &wa));
    EXPECT_EQ(wa.width, MessageBoxLayout::kWidth);
    // Text and button leave dark pixels on the light ground, in the text band and in the button.
    auto darkIn = [&](int x0, int y0, int x1, int y1) {
        XImage* img = XGetImage(dpy, box, x0, y0, x1 - x0, y1 - y0, AllPlanes, ZPixmap);
        int dark = 0;
        for (int y = 0; img && y < y1 - y0; ++y)
            for (int x = 0; x < x1 - x0; ++x)
                if ((XGetPixel(img, x, y) & 0xff) < 100) ++dark;
        if (img) XDestroyImage(img);
        return dark;
    };
    EXPECT_GT(darkIn(16, 16, 344, 32), 20);
    // The button is placed from the bottom edge, since the window's height is not fixed in this
    // test as its width is.
    int by = wa.height - MessageBoxLayout::kMargin - MessageBoxLayout::kButtonHeight;
    EXPECT_GT(darkIn(140, by + 4, 220, by + 20), 10);
    std::string shot = std::string(FERROX_TEST_ARTIFACTS) + "/message_box.png";
    std::string cmd = "import -display " + ferrox_test::Xvfb::shared().display() + " -window " +
                      std::to_string(box) + " " + shot + " 2>/dev/null";
    // Saves a picture of the box with ImageMagick's import; the test fails if that tool is missing
    // or cannot write the file.
    EXPECT_EQ(std::system(cmd.c_str()), 0);

    XEvent e{};
    e.xkey.type = KeyPress;
    e.xkey.display = dpy;
    e.xkey.window = box;
    e.xkey.root = DefaultRootWindow(dpy);
    e.xkey.same_screen = True;
    // Keycodes depend on the server's keymap, so the code for Return is looked up instead of being
    // fixed.
    e.xkey.keycode = XKeysymToKeycode(dpy, XK_Return);
    XSendEvent(dpy, box, False, KeyPressMask, &e);
    XSync(dpy, False);
    // Waits with a limit before get(), which would otherwise block for as long as the box stays
    // open.
    ASSERT_EQ(shown.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(shown.get());
    XSync(dpy, False);
    EXPECT_EQ(findTopLevel(dpy, "Error..."), 0u);
}

// The top-level windows with this title.
std::vector<Window> allTopLevel(Display* d, const char* name) {
    // Same search as findTopLevel(), but it collects every match, so that two boxes with the same
    // title can be counted.
    std::vector<Window> found;
    Window r, p, *kids = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &r, &p, &kids, &n)) {
        for (unsigned i = 0; i < n; ++i) {
            char* wmName = nullptr;
            if (XFetchName(d, kids[i], &wmName) && wmName) {
                if (std::string(wmName) == name) found.push_back(kids[i]);
                XFree(wmName);
            }
        }
        if (kids) XFree(kids);
    }
    return found;
}

// Passed as the callback for a message that could not get a window; the test fails if it is ever
// called.
void noWindow(const char*, const char*) {
    ADD_FAILURE() << "a posted message found no window";
}

// Posting returns before anyone answers; each distinct message gets one window however often it is posted
// while open, and the windows close on Return. Without a display nothing is posted.
TEST_F(X11Test, PostedMessageWindowsOpenWithoutWaitingOneForEachMessage) {
    // The third text repeats the first while that box is still open, so three posts must give two
    // windows.
    const char* texts[] = {"The first message.", "The second message.", "The first message."};
    for (const char* text : texts)
        EXPECT_TRUE(postMessageBox("Posted...", text, &noWindow));
    std::vector<Window> boxes;
    // Stops as soon as exactly two windows are up, or after 10 seconds.
    for (int i = 0; i < 500 && boxes.size() != 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        boxes = allTopLevel(dpy, "Posted...");
    }
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(postedMessageBoxes(), 2);
    for (Window box : boxes) {
        XEvent e{};
        e.xkey.type = KeyPress;
        e.xkey.display = dpy;
        e.xkey.window = box;
        e.xkey.root = DefaultRootWindow(dpy);
        e.xkey.same_screen = True;
        e.xkey.keycode = XKeysymToKeycode(dpy, XK_Return);
        XSendEvent(dpy, box, False, KeyPressMask, &e);
    }
    XSync(dpy, False);
    // Each box closes in its own time after its Return key, so the count is polled down to zero.
    for (int i = 0; i < 500 && postedMessageBoxes() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(postedMessageBoxes(), 0);
    XSync(dpy, False);
    EXPECT_TRUE(allTopLevel(dpy, "Posted...").empty());

    const std::string display = ferrox_test::Xvfb::shared().display();
    ::unsetenv("DISPLAY");
    // With no display the post is refused through the return value alone; a call to noWindow would
    // fail the test here too. DISPLAY is put back afterwards because later tests open their
    // connection through it.
    EXPECT_FALSE(postMessageBox("Posted...", "Nowhere to show this.", &noWindow));
    ::setenv("DISPLAY", display.c_str(), 1);
    EXPECT_EQ(postedMessageBoxes(), 0);
}

} // namespace
