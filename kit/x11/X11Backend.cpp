// Xlib + cairo backend: one display connection per window, every call on the host's GUI thread.
//
// A plug-in window lives inside someone else's process, so it must never end that process: X protocol errors
// on the kit's own connections are swallowed (a host may destroy the parent window before it closes the
// editor, and every later request on the child then fails with BadWindow), a lost connection marks the window
// dead instead of exiting, and errors on the host's connections go on to whatever handler the host installed.
#include "kit/x11/X11Backend.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <cairo.h>
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace kit {

namespace {

// Puts each kit window on an X connection of its own, copies pixel buffers to it through cairo and
// turns X events into listener calls. Xlib hands its error handlers only a Display, so create()
// enters the window in gWindows early and windowOf() finds the owner from there. For a kit window
// the handlers just leave an error code or a dead mark, which the window's methods check
// afterwards. gMutex guards the registry, the counters and the installing of handlers.
// processEvents() delivers input, while waitForEvents() only sleeps until a connection has
// something to read.
class X11Window;

// ---- Process-wide error handling, shared by every connection of the kit ----

std::mutex gMutex;
std::vector<X11Window*> gWindows; // windows whose connection is open
// Windows that need the handlers: the first one installs them, the last one takes them off.
int gInstalls = 0;
XErrorHandler gPrevError = nullptr;
// Xlib's own handler, kept only so onXError() can recognise it in gPrevError and not call it.
XErrorHandler gDefaultError = nullptr;
XIOErrorHandler gPrevIOError = nullptr;
int gSwallowed = 0;
// Counts opened connections, gLiveWindows created windows; a create() that fails in between raises
// only this one, and the destructor lowers each accordingly.
int gConnections = 0;
int gLiveWindows = 0;

X11Window* windowOf(Display* d);
void markError(X11Window* w, int code);
void markDead(X11Window* w);

// Xlib reports an error for an earlier request only when it next reads from the connection. A
// method that must know the outcome therefore makes a round trip first and looks at errorCode_
// after it, as create() does with XSync.
int onXError(Display* d, XErrorEvent* e) {
    X11Window* w = nullptr;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        w = windowOf(d);
        if (w) ++gSwallowed;
    }
    if (w) {
        markError(w, e->error_code);
        return 0;
    }
    if (gPrevError && gPrevError != gDefaultError) return gPrevError(d, e);
    // Xlib's own handler would end the process here; report the error the way it does and carry on.
    char text[128] = {0};
    XGetErrorText(d, e->error_code, text, sizeof text);
    std::fprintf(stderr, "X error: %s (request %d.%d)\n", text, e->request_code, e->minor_code);
    return 0;
}

// Returning is enough for a kit window because create() also registered onXIOExit; with Xlib's
// default exit step the process would end after this handler returned.
int onXIOError(Display* d) {
    X11Window* w = nullptr;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        w = windowOf(d);
    }
    if (w) {
        markDead(w);
        return 0;
    }
    if (gPrevIOError) return gPrevIOError(d);
    return 0;
}

// Called by Xlib after the I/O error handler; Xlib's default exits, this one only stops the window.
void onXIOExit(Display* d, void* user) {
    (void)d;
    markDead(static_cast<X11Window*>(user));
}

void installHandlers() {
    std::lock_guard<std::mutex> lock(gMutex);
    // The first caller sees 0 and installs; later ones only raise the count. Installing twice
    // would record onXError as the previous handler and make it call itself.
    if (gInstalls++ > 0) return;
    // Setting null installs Xlib's default and answers the handler before it; setting ours then answers the
    // default, so that ours can tell the host's own handler from Xlib's exiting one.
    gPrevError = XSetErrorHandler(nullptr);
    gDefaultError = XSetErrorHandler(onXError);
    gPrevIOError = XSetIOErrorHandler(onXIOError);
}

void removeHandlers() {
    std::lock_guard<std::mutex> lock(gMutex);
    if (--gInstalls > 0) return;
    // Put back what was there before, unless someone installed a handler after ours: that one stays.
    XErrorHandler cur = XSetErrorHandler(gPrevError);
    if (cur != onXError) XSetErrorHandler(cur);
    XIOErrorHandler curIO = XSetIOErrorHandler(gPrevIOError);
    if (curIO != onXIOError) XSetIOErrorHandler(curIO);
}

// Translates an X state mask into the kit's button word. Button1 with Shift and Control held
// (0x105) becomes kLButton | kShift | kControl; bits without a counterpart here, such as Caps
// Lock, are dropped.
int buttonWord(unsigned state) {
    int b = 0;
    if (state & Button1Mask) b |= kLButton;
    if (state & Button2Mask) b |= kMButton;
    if (state & Button3Mask) b |= kRButton;
    if (state & ShiftMask) b |= kShift;
    if (state & ControlMask) b |= kControl;
    if (state & Mod1Mask) b |= kAlt;
    if (state & Mod4Mask) b |= kApple;
    return b;
}

// Named keys set virt and leave the character alone, even where Xlib also supplies a byte for
// them, as for BackSpace. Other keys set the character if they yield exactly one byte; a function
// key yields none and leaves both fields at their defaults.
KeyCode keyFromEvent(XKeyEvent& e) {
    KeyCode k;
    char buf[8] = {0};
    KeySym sym = 0;
    int n = XLookupString(&e, buf, sizeof buf, &sym, nullptr);
    switch (sym) {
    case XK_BackSpace:
        k.virt = VKEY_BACK;
        break;
    case XK_Tab:
        k.virt = VKEY_TAB;
        break;
    case XK_Return:
        k.virt = VKEY_RETURN;
        break;
    case XK_KP_Enter:
        k.virt = VKEY_ENTER;
        break;
    case XK_Escape:
        k.virt = VKEY_ESCAPE;
        break;
    case XK_Left:
        k.virt = VKEY_LEFT;
        break;
    case XK_Right:
        k.virt = VKEY_RIGHT;
        break;
    case XK_Up:
        k.virt = VKEY_UP;
        break;
    case XK_Down:
        k.virt = VKEY_DOWN;
        break;
    case XK_Delete:
        k.virt = VKEY_DELETE;
        break;
    case XK_Home:
        k.virt = VKEY_HOME;
        break;
    case XK_End:
        k.virt = VKEY_END;
        break;
    default:
        // The cast keeps Latin-1 letters positive: byte 0xE9 becomes 233, not -23.
        if (n == 1) k.character = static_cast<unsigned char>(buf[0]);
        break;
    }
    k.modifiers = buttonWord(e.state) & (kShift | kControl | kAlt);
    return k;
}

class X11Window : public PlatformWindow {
public:
    X11Window(PlatformWindowListener& listener) : listener_(listener) {}

    // Opens the connection and the window; false (and everything released) on failure.
    bool create(Window parent, bool topLevel, const TopLevelOptions* options, int width, int height) {
        width_ = width;
        height_ = height;
        dpy_ = XOpenDisplay(nullptr);
        if (!dpy_) return false;
        // Comes after the open has succeeded, because the destructor calls removeHandlers() only
        // when dpy_ is set; this keeps the install count paired.
        installHandlers();
        {
            std::lock_guard<std::mutex> lock(gMutex);
            gWindows.push_back(this);
            ++gConnections;
        }
        // This exit step belongs to one connection, so each window registers its own and receives
        // itself back as the user pointer.
        XSetIOErrorExitHandler(dpy_, onXIOExit, this);

        if (topLevel) parent = DefaultRootWindow(dpy_);
        XWindowAttributes pa;
        // The first round trip on the parent: a stale window id makes the call fail with a
        // swallowed error instead of surfacing later.
        if (!parent || !XGetWindowAttributes(dpy_, parent, &pa) || errorCode_) return false;

        XSetWindowAttributes a{};
        // StructureNotifyMask is what brings DestroyNotify, from which dispatch() learns that the
        // window was destroyed from outside.
        a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                       StructureNotifyMask | KeyPressMask | EnterWindowMask | LeaveWindowMask;
        a.background_pixel = BlackPixel(dpy_, DefaultScreen(dpy_));
        unsigned long mask = CWEventMask;
        int x = 0, y = 0;
        if (topLevel) {
            // Only top-level windows get the black background. A child has none, so the server
            // does not paint over it before the next present().
            mask |= CWBackPixel;
            if (options && options->popup) {
                // Keeps the window manager from placing or decorating the pop-up, so the requested
                // position holds.
                a.override_redirect = True;
                a.save_under = True;
                mask |= CWOverrideRedirect | CWSaveUnder;
                x = options->position.x;
                y = options->position.y;
            }
        }
        // Depth and visual come from the parent, so any parent (also a 32-bit one) accepts the child.
        win_ = XCreateWindow(dpy_, parent, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                             0, CopyFromParent, InputOutput, CopyFromParent, mask, &a);
        if (!win_) return false;
        {
            std::lock_guard<std::mutex> lock(gMutex);
            ++gLiveWindows;
        }
        // XEMBED: protocol version 0, flag XEMBED_MAPPED; toolkit hosts map an embedded client only with it.
        Atom xembed = XInternAtom(dpy_, "_XEMBED_INFO", False);
        // Xlib takes format 32 property data as an array of long, even where long has 64 bits.
        long info[2] = {0, 1};
        XChangeProperty(dpy_, win_, xembed, xembed, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(info), 2);
        // Has to precede the mapping, since window managers read title, size hints and type when a
        // window is mapped.
        if (topLevel) setUpTopLevel(options, width, height);
        XMapRaised(dpy_, win_);
        // XCreateWindow returns an id without waiting for the server. After this round trip a
        // refused request has set errorCode_, so the next line can trust it.
        XSync(dpy_, False);
        if (errorCode_ || dead_) return false;
        XWindowAttributes wa;
        if (!XGetWindowAttributes(dpy_, win_, &wa)) return false;
        // The surface must use the window's real visual, which was inherited from the parent and
        // need not be the screen's default.
        surface_ = cairo_xlib_surface_create(dpy_, win_, wa.visual, width, height);
        if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) return false;
        return true;
    }

    void setUpTopLevel(const TopLevelOptions* options, int width, int height) {
        const char* title = options && options->title ? options->title : "";
        XStoreName(dpy_, win_, title);
        Atom utf8 = XInternAtom(dpy_, "UTF8_STRING", False);
        Atom netName = XInternAtom(dpy_, "_NET_WM_NAME", False);
        XChangeProperty(dpy_, win_, netName, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title), static_cast<int>(std::strlen(title)));
        wmDelete_ = XInternAtom(dpy_, "WM_DELETE_WINDOW", False);
        // Makes the window manager send a ClientMessage on close, which dispatch() handles,
        // instead of cutting the connection.
        XSetWMProtocols(dpy_, win_, &wmDelete_, 1);
        XSizeHints* hints = XAllocSizeHints();
        if (hints) {
            hints->flags = PMinSize | PMaxSize;
            // Equal minimum and maximum fix the size: a 300 by 200 window cannot be resized by the
            // user.
            hints->min_width = hints->max_width = width;
            hints->min_height = hints->max_height = height;
            XSetWMNormalHints(dpy_, win_, hints);
            XFree(hints);
        }
        if (!(options && options->popup)) {
            Atom type = XInternAtom(dpy_, "_NET_WM_WINDOW_TYPE", False);
            Atom dialog = XInternAtom(dpy_, "_NET_WM_WINDOW_TYPE_DIALOG", False);
            XChangeProperty(dpy_, win_, type, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&dialog), 1);
        }
    }

    ~X11Window() override {
        // The grabs go first, while the connection is still open.
        releaseInput();
        if (surface_) {
            // cairo draws through the window and the connection, so its surface has to end before
            // either of them.
            cairo_surface_finish(surface_);
            cairo_surface_destroy(surface_);
        }
        if (dpy_) {
            // A window that is already gone, or whose connection is dead, gets no further destroy
            // request.
            if (win_ && !gone_ && !dead_) {
                XDestroyWindow(dpy_, win_);
                XSync(dpy_, False);
            }
            if (win_) {
                std::lock_guard<std::mutex> lock(gMutex);
                --gLiveWindows;
            }
            // Closes before leaving gWindows: XCloseDisplay may still sync and raise errors, and
            // onXError() needs the entry to recognise them as the kit's. The handlers come off
            // last for the same reason.
            XCloseDisplay(dpy_);
            {
                std::lock_guard<std::mutex> lock(gMutex);
                gWindows.erase(std::remove(gWindows.begin(), gWindows.end(), this), gWindows.end());
                --gConnections;
            }
            removeHandlers();
        }
    }

    // Neither gone_ nor dead_ is ever cleared, so an invalid window stays invalid. errorCode_ is
    // left out on purpose: one refused request, such as a focus change, does not end the window.
    bool isValid() const override { return dpy_ && win_ && surface_ && !gone_ && !dead_; }

    void present(const PixelBuffer& pixels, const CRect& area) override {
        if (!isValid() || !pixels.data || area.isEmpty()) return;
        // Wraps the caller's pixels without copying them, so the image must be destroyed before
        // this method returns. The pixels are only read, which is why the const can be cast away.
        cairo_surface_t* image = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(pixels.data)), CAIRO_FORMAT_ARGB32,
            pixels.width, pixels.height, pixels.strideBytes);
        cairo_t* cr = cairo_create(surface_);
        // The clip limits the copy to the area while the source stays at 0,0, so buffer pixel (10,
        // 20) lands on window pixel (10, 20).
        cairo_rectangle(cr, area.left, area.top, area.width(), area.height());
        cairo_clip(cr);
        // Replaces the window's pixels, alpha included, instead of blending over what was there.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, image, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(image);
        // Two stages: cairo hands its pending drawing to Xlib, then XFlush sends it to the server.
        // Without them the picture could wait for a later call.
        cairo_surface_flush(surface_);
        XFlush(dpy_);
    }

    void processEvents() override {
        // Validity is tested again for each event because dispatch() may have marked the window
        // gone. XPending guards XNextEvent, which would block on an empty queue.
        while (isValid() && XPending(dpy_) > 0) {
            XEvent e;
            XNextEvent(dpy_, &e);
            dispatch(e);
        }
    }

    void dispatch(XEvent& e) {
        switch (e.type) {
        case Expose:
            // Right and bottom are origin plus size: x 5 with width 10 gives 5..15.
            listener_.platformExposed(CRect(e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width,
                                            e.xexpose.y + e.xexpose.height));
            break;
        case ButtonPress: {
            CPoint p(e.xbutton.x, e.xbutton.y);
            // X reports the wheel as presses of buttons 4 to 7, one per notch; only the modifiers
            // go along with it.
            int mods = buttonWord(e.xbutton.state) & (kShift | kControl | kAlt | kApple);
            switch (e.xbutton.button) {
            case 4:
                listener_.platformWheel(p, kMouseWheelAxisY, 1.f, mods);
                break;
            case 5:
                listener_.platformWheel(p, kMouseWheelAxisY, -1.f, mods);
                break;
            case 6:
                listener_.platformWheel(p, kMouseWheelAxisX, -1.f, mods);
                break;
            case 7:
                listener_.platformWheel(p, kMouseWheelAxisX, 1.f, mods);
                break;
            default: {
                // The state in a press event is from just before it, so the pressed button has to
                // be added. A left click with Shift arrives as Shift alone and leaves as kShift |
                // kLButton.
                int b = buttonWord(e.xbutton.state);
                if (e.xbutton.button == Button1)
                    b |= kLButton;
                else if (e.xbutton.button == Button2)
                    b |= kMButton;
                else if (e.xbutton.button == Button3)
                    b |= kRButton;
                listener_.platformMouseDown(p, b);
            }
            }
            break;
        }
        case ButtonRelease:
            // Here too the state is from before the event, so the word still contains the button
            // being released.
            listener_.platformMouseUp(CPoint(e.xbutton.x, e.xbutton.y), buttonWord(e.xbutton.state));
            break;
        case MotionNotify:
            listener_.platformMouseMoved(CPoint(e.xmotion.x, e.xmotion.y), buttonWord(e.xmotion.state));
            break;
        case KeyPress:
            listener_.platformKeyDown(keyFromEvent(e.xkey));
            break;
        case DestroyNotify:
            if (e.xdestroywindow.window == win_) {
                // Set before the call, so isValid() already answers false inside the listener.
                gone_ = true;
                listener_.platformWindowGone();
            }
            break;
        case ClientMessage:
            if (wmDelete_ && static_cast<Atom>(e.xclient.data.l[0]) == wmDelete_) {
                XDestroyWindow(dpy_, win_);
                XSync(dpy_, False);
                // Ends the loop in processEvents() before the DestroyNotify for this same window
                // is read, so the listener hears of the end once.
                gone_ = true;
                listener_.platformWindowGone();
            }
            break;
        default:
            break;
        }
    }

    bool query(int& wx, int& wy, int& rx, int& ry, unsigned& mask) {
        if (!isValid()) return false;
        Window root = 0, child = 0;
        // Clears what an earlier request left behind, so that only an error from this query makes
        // it fail. XQueryPointer waits for its reply and answers False when the pointer is on
        // another screen.
        errorCode_ = 0;
        Bool same = XQueryPointer(dpy_, win_, &root, &child, &rx, &ry, &wx, &wy, &mask);
        return same && !errorCode_ && !dead_;
    }

    bool getMousePosition(CPoint& where) override {
        int wx, wy, rx, ry;
        unsigned mask;
        if (!query(wx, wy, rx, ry, mask)) return false;
        where = CPoint(wx, wy);
        return true;
    }

    bool getScreenMousePosition(CPoint& where) override {
        int wx, wy, rx, ry;
        unsigned mask;
        if (!query(wx, wy, rx, ry, mask)) return false;
        where = CPoint(rx, ry);
        return true;
    }

    int getMouseButtons() override {
        int wx, wy, rx, ry;
        unsigned mask = 0;
        if (!query(wx, wy, rx, ry, mask)) return 0;
        return buttonWord(mask);
    }

    void* nativeHandle() const override { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(win_)); }
    int eventFileDescriptor() const override { return fd(); }

    void takeKeyboardFocus() override {
        if (!isValid()) return;
        int revert = 0;
        Window previous = 0;
        XGetInputFocus(dpy_, &previous, &revert);
        // A second call while this window has the focus keeps the window remembered by the first.
        if (previous != win_) previousFocus_ = previous;
        XSetInputFocus(dpy_, win_, RevertToParent, CurrentTime);
        XFlush(dpy_);
    }

    void releaseKeyboardFocus() override {
        if (!isValid()) return;
        int revert = 0;
        Window now = 0;
        XGetInputFocus(dpy_, &now, &revert);
        // Gives the focus back only if it is still here, so a window the user has since chosen
        // keeps it. Values up to PointerRoot are None and PointerRoot, not windows.
        if (now == win_ && previousFocus_ > PointerRoot) {
            errorCode_ = 0;
            XSetInputFocus(dpy_, previousFocus_, RevertToParent, CurrentTime);
            XSync(dpy_, False); // the window that had it may be gone: the error is swallowed
        }
        previousFocus_ = 0;
    }

    bool grabInput() override {
        if (!isValid()) return false;
        // The two grabs are tracked separately, so a repeated call retries only the one that
        // failed. The result speaks for the pointer alone.
        if (!keyboardGrabbed_)
            keyboardGrabbed_ =
                XGrabKeyboard(dpy_, win_, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
        if (!pointerGrabbed_)
            pointerGrabbed_ =
                XGrabPointer(dpy_, win_, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                             GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
        XFlush(dpy_);
        return pointerGrabbed_;
    }

    void releaseInput() override {
        // Does not ask for isValid(): grabs belong to the connection and can be released after the
        // window is gone.
        if (!dpy_ || dead_) return;
        if (pointerGrabbed_) XUngrabPointer(dpy_, CurrentTime);
        if (keyboardGrabbed_) XUngrabKeyboard(dpy_, CurrentTime);
        pointerGrabbed_ = keyboardGrabbed_ = false;
        XFlush(dpy_);
    }

    int fd() const { return dpy_ && !dead_ ? ConnectionNumber(dpy_) : -1; }
    Display* display() const { return dpy_; }
    void setError(int code) { errorCode_ = code; }
    void setDead() { dead_ = true; }

private:
    PlatformWindowListener& listener_;
    Display* dpy_ = nullptr;
    Window win_ = 0;
    cairo_surface_t* surface_ = nullptr;
    Atom wmDelete_ = 0;
    int width_ = 0;
    int height_ = 0;
    int errorCode_ = 0;
    bool gone_ = false;
    bool dead_ = false;
    Window previousFocus_ = 0;
    bool pointerGrabbed_ = false;
    bool keyboardGrabbed_ = false;
};

// The caller must hold gMutex. Null means the connection belongs to someone else in the process,
// usually the host.
X11Window* windowOf(Display* d) {
    for (X11Window* w : gWindows)
        if (w->display() == d) return w;
    return nullptr;
}

void markError(X11Window* w, int code) {
    // BadWindow or BadDrawable on the kit's own window means a parent took it down before close.
    w->setError(code);
}

void markDead(X11Window* w) {
    if (w) w->setDead();
}

class X11BackendImpl : public Backend {
public:
    std::unique_ptr<PlatformWindow> createChildWindow(void* parent, int width, int height,
                                                      PlatformWindowListener& listener) override {
        auto w = std::make_unique<X11Window>(listener);
        // The native parent is an X window id carried in the pointer's value, the reverse of
        // nativeHandle(); it is never dereferenced.
        if (!w->create(static_cast<Window>(reinterpret_cast<std::uintptr_t>(parent)), false, nullptr, width,
                       height))
            return nullptr;
        return w;
    }

    std::unique_ptr<PlatformWindow> createTopLevelWindow(const TopLevelOptions& options, int width,
                                                         int height,
                                                         PlatformWindowListener& listener) override {
        auto w = std::make_unique<X11Window>(listener);
        if (!w->create(0, true, &options, width, height)) return nullptr;
        return w;
    }

    // An empty DISPLAY counts as none.
    bool hasDisplay() const override {
        const char* name = std::getenv("DISPLAY");
        return name && name[0];
    }

    int desktopScaleHint() override {
        if (int halves = scaleFromGdkScale(std::getenv("GDK_SCALE"))) return halves;
        if (!hasDisplay()) return 0;
        // A connection of its own for one round trip: the resources the desktop set on the root window.
        Display* d = XOpenDisplay(nullptr);
        if (!d) return 0;
        const int halves = scaleFromXResources(XResourceManagerString(d));
        XCloseDisplay(d);
        return halves;
    }

    void waitForEvents(int ms) override {
        // Descriptors are collected under the lock, but poll() sleeps without it.
        std::vector<pollfd> fds;
        {
            std::lock_guard<std::mutex> lock(gMutex);
            for (X11Window* w : gWindows) {
                // A dead connection would make poll() return at once each time and turn the wait
                // into spinning.
                if (w->fd() < 0) continue;
                // Events already read into the client's queue (by a pointer query, say) never show on the
                // socket again: they are there to handle now.
                if (XEventsQueued(w->display(), QueuedAfterFlush) > 0) return;
                fds.push_back(pollfd{w->fd(), POLLIN, 0});
            }
        }
        // Wakes for input on any kit window or after ms. With no windows it just sleeps, and the
        // result is ignored because callers look at their state again anyway.
        poll(fds.data(), fds.size(), ms);
    }
};

} // namespace

int scaleFromGdkScale(const char* value) {
    if (!value || !*value) return 0;
    char* end = nullptr;
    const double factor = std::strtod(value, &end);
    if (end == value || *end != 0 || !(factor > 0)) return 0;
    return nearestScale(factor);
}

int scaleFromXResources(const char* resources) {
    if (!resources) return 0;
    const char* line = resources;
    static const char kName[] = "Xft.dpi:";
    while (*line) {
        if (std::strncmp(line, kName, sizeof kName - 1) == 0) {
            char* end = nullptr;
            const double dpi = std::strtod(line + sizeof kName - 1, &end);
            if (end != line + sizeof kName - 1 && dpi > 0) return nearestScale(dpi / 96.0);
            return 0;
        }
        const char* next = std::strchr(line, '\n');
        if (!next) break;
        line = next + 1;
    }
    return 0;
}

Backend& x11Backend() {
    // Built on the first call and shared from then on.
    static X11BackendImpl instance;
    return instance;
}

// Reads all three counters under one lock, so they fit together. Connections and windows fall back
// to 0 once every window is destroyed; swallowed errors only add up.
X11Stats x11Stats() {
    std::lock_guard<std::mutex> lock(gMutex);
    X11Stats s;
    s.openConnections = gConnections;
    s.liveWindows = gLiveWindows;
    s.swallowedErrors = gSwallowed;
    return s;
}

} // namespace kit
