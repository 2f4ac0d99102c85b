// A backend without a display: windows keep what was presented in memory and the pointer follows a script.
//
// Lets controls, frames and editors run their real drawing and mouse code in tests and on machines without a
// display. processEvents() delivers the queued events; every wait for input (the pause between two rounds of
// a drag or a pop-up) moves the pointer one step along its script, so a drag walks through the script one
// round at a time however often a round reads the pointer.
#pragma once

#include "kit/Platform.h"

#include <deque>
#include <string>
#include <vector>

namespace kit {

class OffscreenWindow;

class OffscreenBackend : public Backend {
public:
    struct PointerState {
        CPoint where;
        int buttons = 0;
    };

    std::unique_ptr<PlatformWindow> createChildWindow(void* parent, int width, int height,
                                                      PlatformWindowListener& listener) override;
    std::unique_ptr<PlatformWindow> createTopLevelWindow(const TopLevelOptions& options, int width,
                                                         int height,
                                                         PlatformWindowListener& listener) override;
    void waitForEvents(int ms) override {
        (void)ms;
        ++waits_;
        advance();
    }
    // How often a loop waited for input (a drag round, a pop-up round).
    int waitCount() const { return waits_; }
    // The desktop scale the backend reports (0: none), as GDK_SCALE or Xft.dpi would give it.
    void setDesktopScaleHint(int halves) { desktopScale_ = halves; }
    int desktopScaleHint() override { return desktopScale_; }

    // The pointer as every window reads it now (window coordinates are the same as screen coordinates).
    void setPointer(const CPoint& where, int buttons = 0);
    PointerState pointer() const { return pointer_; }
    // States the pointer takes, one per wait for input.
    void scriptPointer(const std::vector<PointerState>& steps);
    bool scriptDone() const { return script_.empty(); }
    // Events delivered to the most recently created window at its next processEvents call.
    void queueMouseDown(const CPoint& where, int buttons);
    void queueWheel(const CPoint& where, CMouseWheelAxis axis, float distance);
    void queueKey(const KeyCode& key);
    // Makes every window report that it was destroyed from outside.
    void destroyAllFromOutside();

    OffscreenWindow* lastWindow() const { return windows_.empty() ? nullptr : windows_.back(); }
    const std::vector<OffscreenWindow*>& windows() const { return windows_; }
    int liveWindows() const { return static_cast<int>(windows_.size()); }
    int presentCount() const { return presents_; }
    // Titles of every top-level window made so far, in order.
    const std::vector<std::string>& topLevelTitles() const { return titles_; }
    // Their sizes in device pixels, in the same order.
    const std::vector<CPoint>& topLevelSizes() const { return sizes_; }

private:
    friend class OffscreenWindow;
    struct Event {
        enum Kind { Down, Wheel, Key } kind;
        CPoint where;
        int buttons;
        CMouseWheelAxis axis;
        float distance;
        KeyCode key;
    };
    void advance();
    PointerState pointer_;
    std::deque<PointerState> script_;
    std::deque<Event> events_;
    std::vector<OffscreenWindow*> windows_;
    int presents_ = 0;
    int desktopScale_ = 0;
    int waits_ = 0;
    std::vector<std::string> titles_;
    std::vector<CPoint> sizes_;
};

class OffscreenWindow : public PlatformWindow {
public:
    OffscreenWindow(OffscreenBackend& owner, PlatformWindowListener& listener, int width, int height,
                    bool topLevel, const char* title);
    ~OffscreenWindow() override;
    bool isValid() const override { return !gone_; }
    void present(const PixelBuffer& pixels, const CRect& area) override;
    void processEvents() override;
    bool getMousePosition(CPoint& where) override;
    bool getScreenMousePosition(CPoint& where) override;
    int getMouseButtons() override;
    void* nativeHandle() const override { return const_cast<OffscreenWindow*>(this); }

    // What the screen shows: the presented pixels.
    std::uint32_t screenPixel(int x, int y) const;
    const std::vector<std::uint32_t>& screen() const { return screen_; }
    int width() const { return width_; }
    int height() const { return height_; }
    bool isTopLevel() const { return topLevel_; }
    const std::string& title() const { return title_; }
    void destroyFromOutside();

private:
    OffscreenBackend& owner_;
    PlatformWindowListener& listener_;
    int width_;
    int height_;
    bool topLevel_;
    std::string title_;
    bool gone_ = false;
    bool goneReported_ = false;
    std::vector<std::uint32_t> screen_;
};

} // namespace kit
