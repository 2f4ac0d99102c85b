// The display backend behind the kit: windows, their events, presenting pixels, the pointer and the clock.
//
// The kit draws everything into off-screen pixel buffers; a backend only has to create windows, copy a region
// of such a buffer to a window, report input events and answer where the pointer is. X11 is the backend here;
// another platform adds one more implementation of these two interfaces and touches nothing else.
#pragma once

#include "kit/Geometry.h"
#include "kit/Mouse.h"

#include <cstdint>
#include <memory>

namespace kit {

// Events a window reports, delivered from inside PlatformWindow::processEvents on the GUI thread.
class PlatformWindowListener {
public:
    virtual ~PlatformWindowListener() = default;
    virtual void platformMouseDown(const CPoint& where, int buttons) = 0;
    virtual void platformMouseUp(const CPoint& where, int buttons) = 0;
    virtual void platformMouseMoved(const CPoint& where, int buttons) = 0;
    virtual void platformWheel(const CPoint& where, CMouseWheelAxis axis, float distance, int buttons) = 0;
    virtual void platformKeyDown(const KeyCode& key) = 0;
    virtual void platformExposed(const CRect& area) = 0;
    virtual void platformWindowGone() = 0; // destroyed from outside (a parent went first) or connection lost
};

// Pixels handed to present(): 32-bit premultiplied ARGB, native byte order.
struct PixelBuffer {
    const std::uint32_t* data = nullptr;
    int width = 0;
    int height = 0;
    int strideBytes = 0;
};

// One window. Every call on the GUI thread that created it; none blocks beyond a display round trip.
class PlatformWindow {
public:
    virtual ~PlatformWindow() = default;
    // False once the window was destroyed from outside or its display connection failed; the window then
    // ignores every further call.
    virtual bool isValid() const = 0;
    // Copies the area of the buffer (window coordinates, same size as the window) to the screen.
    virtual void present(const PixelBuffer& pixels, const CRect& area) = 0;
    // Delivers every pending event to the listener, then returns.
    virtual void processEvents() = 0;
    // Pointer position relative to the window's top-left corner; false when it cannot be read.
    virtual bool getMousePosition(CPoint& where) = 0;
    // The same on the whole screen (for placing pop-ups next to the pointer).
    virtual bool getScreenMousePosition(CPoint& where) = 0;
    // The button word of this moment (buttons and modifiers), 0 when it cannot be read.
    virtual int getMouseButtons() = 0;
    virtual void* nativeHandle() const = 0;
    // The file descriptor this window's events arrive on, or -1 where there is none to watch.
    virtual int eventFileDescriptor() const { return -1; }
    // Asks for the keyboard (a text field is being edited); a no-op where keys always arrive.
    virtual void takeKeyboardFocus() {}
    // Gives the keyboard back to the window that had it before takeKeyboardFocus, if this one still has it.
    virtual void releaseKeyboardFocus() {}
    // A pop-up's hold on input: every key, and every pointer event on the whole screen, come to this window
    // until releaseInput (or the window's end). The pointer part fails while another window still holds the
    // press that opened the pop-up; call again. True once the pointer is held.
    virtual bool grabInput() { return false; }
    virtual void releaseInput() {}
};

struct TopLevelOptions {
    const char* title = "";
    int halves = 0;     // display scale (Geometry.h); 0 takes desktopScale()
    bool popup = false; // a menu: no decoration, placed at `position` in screen coordinates
    CPoint position;    // screen coordinates of a popup; top-level windows are placed by the window manager
};

class Backend {
public:
    virtual ~Backend() = default;
    // A child window of the native window `parent` (a host's editor window), shown at once. Null on failure.
    virtual std::unique_ptr<PlatformWindow> createChildWindow(void* parent, int width, int height,
                                                              PlatformWindowListener& listener) = 0;
    // A window of its own on the desktop (notice boxes, pop-up menus). Null on failure.
    virtual std::unique_ptr<PlatformWindow> createTopLevelWindow(const TopLevelOptions& options, int width,
                                                                 int height,
                                                                 PlatformWindowListener& listener) = 0;
    // Lets a modal loop wait for input instead of spinning; returns after at most `ms` milliseconds.
    virtual void waitForEvents(int ms) = 0;
    // Whether the process names a display to put top-level windows on at all; answered without contacting
    // it. Any thread; never blocks.
    virtual bool hasDisplay() const { return true; }
    // The desktop's own display scale (Geometry.h), from the GDK_SCALE environment value and then the X
    // resources' Xft.dpi (96 dpi is 1x); 0 when neither says. GUI thread; may open a display connection.
    virtual int desktopScaleHint() { return 0; }
};

// The backend in use: the platform's own unless a test installed another. GUI thread.
Backend& backend();
void setBackend(Backend* replacement); // null restores the platform's own

// The scale the kit gives windows that have no owner to take it from (notices, menus made without a frame):
// the scale of the panel opened last, 1x before that. Set on the GUI thread, read on any.
int desktopScale();
void setDesktopScale(int halves);

// Millisecond tick counter, wrapping at 2^32, as used for meter and blink timing. Tests may replace its
// source.
using TickSource = std::uint32_t (*)();
std::uint32_t getTicks();
void setTickSource(TickSource source); // null restores the steady clock

} // namespace kit
