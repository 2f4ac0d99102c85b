// Display-free backend: presented pixels kept in memory, pointer and events from a script.
#include "kit/OffscreenBackend.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kit {

// Stands in for a real display by keeping window contents in memory and taking input from queues.
// Windows register themselves with the backend, which holds the pointer state, the pointer script
// and the event queue they share. Queued input reaches a listener only when processEvents() runs
// on the newest window, while present() copies a frame's pixels into that window's own screen
// buffer, where screenPixel() reads them back.
std::unique_ptr<PlatformWindow> OffscreenBackend::createChildWindow(void* parent, int width, int height,
                                                                    PlatformWindowListener& listener) {
    if (!parent) return nullptr;
    return std::make_unique<OffscreenWindow>(*this, listener, width, height, false, "");
}

std::unique_ptr<PlatformWindow> OffscreenBackend::createTopLevelWindow(const TopLevelOptions& options,
                                                                       int width, int height,
                                                                       PlatformWindowListener& listener) {
    titles_.push_back(options.title ? options.title : "");
    sizes_.push_back(CPoint(width, height));
    return std::make_unique<OffscreenWindow>(*this, listener, width, height, true, options.title);
}

void OffscreenBackend::setPointer(const CPoint& where, int buttons) {
    pointer_.where = where;
    pointer_.buttons = buttons;
}

void OffscreenBackend::scriptPointer(const std::vector<PointerState>& steps) {
    // Replaces any steps left from an earlier script; the current pointer stays as it is until
    // advance() takes the first step.
    script_.assign(steps.begin(), steps.end());
}

void OffscreenBackend::queueMouseDown(const CPoint& where, int buttons) {
    Event e{Event::Down, where, buttons, kMouseWheelAxisY, 0.f, KeyCode()};
    events_.push_back(e);
}

void OffscreenBackend::queueWheel(const CPoint& where, CMouseWheelAxis axis, float distance) {
    Event e{Event::Wheel, where, 0, axis, distance, KeyCode()};
    events_.push_back(e);
}

void OffscreenBackend::queueKey(const KeyCode& key) {
    Event e{Event::Key, CPoint(), 0, kMouseWheelAxisY, 0.f, key};
    events_.push_back(e);
}

void OffscreenBackend::destroyAllFromOutside() {
    for (OffscreenWindow* w : windows_)
        w->destroyFromOutside();
}

void OffscreenBackend::advance() {
    // Each call consumes one step. When the script has run out, the pointer keeps its last state.
    if (!script_.empty()) {
        pointer_ = script_.front();
        script_.pop_front();
    }
}

OffscreenWindow::OffscreenWindow(OffscreenBackend& owner, PlatformWindowListener& listener, int width,
                                 int height, bool topLevel, const char* title)
    : owner_(owner), listener_(listener), width_(width), height_(height), topLevel_(topLevel),
      title_(title ? title : ""), screen_(static_cast<size_t>(width) * static_cast<size_t>(height), 0u) {
    // The backend holds a plain pointer, so the destructor must take it out again; the order of
    // this list decides which window gets queued input.
    owner_.windows_.push_back(this);
}

OffscreenWindow::~OffscreenWindow() {
    auto& w = owner_.windows_;
    w.erase(std::remove(w.begin(), w.end(), this), w.end());
}

void OffscreenWindow::present(const PixelBuffer& pixels, const CRect& area) {
    if (gone_ || !pixels.data) return;
    // Counted before clipping, so a present whose area lies wholly outside the window still adds
    // one.
    ++owner_.presents_;
    // Clipped to both window and buffer so the copy stays within each. With a 100x50 window, an
    // 80x60 buffer and area (70, 40, 120, 70), the result is (70, 40, 80, 50): ten rows of 10
    // pixels, 40 bytes each.
    CRect r =
        area.intersection(CRect(0, 0, std::min(width_, pixels.width), std::min(height_, pixels.height)));
    for (int y = r.top; y < r.bottom; ++y) {
        // The stride is in bytes and may exceed the row's width, so the row is found through a
        // byte pointer before it is read as pixels.
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const unsigned char*>(pixels.data) +
                                                   static_cast<size_t>(y) * pixels.strideBytes);
        std::memcpy(&screen_[static_cast<size_t>(y) * width_ + r.left], row + r.left,
                    static_cast<size_t>(r.width()) * 4);
    }
}

void OffscreenWindow::processEvents() {
    if (gone_) {
        if (!goneReported_) {
            // Set before the call, so the listener hears of the loss only once, even if its
            // handler gets back here.
            goneReported_ = true;
            listener_.platformWindowGone();
        }
        return;
    }
    // Only the newest window takes queued input, as only the top window has the pointer.
    if (owner_.lastWindow() == this) {
        while (!owner_.events_.empty()) {
            // Copied and removed before dispatch, so a handler that queues more input or processes
            // events itself does not meet this one again.
            OffscreenBackend::Event e = owner_.events_.front();
            owner_.events_.pop_front();
            switch (e.kind) {
            case OffscreenBackend::Event::Down:
                listener_.platformMouseDown(e.where, e.buttons);
                break;
            case OffscreenBackend::Event::Wheel:
                listener_.platformWheel(e.where, e.axis, e.distance, e.buttons);
                break;
            case OffscreenBackend::Event::Key:
                listener_.platformKeyDown(e.key);
                break;
            }
            // A handler may have marked the window as destroyed. The remaining events stay queued,
            // and the next call reports the loss.
            if (gone_) return;
        }
    }
}

bool OffscreenWindow::getMousePosition(CPoint& where) {
    if (gone_) return false;
    where = owner_.pointer_.where;
    return true;
}

// Windows have no position here, so screen and window coordinates are the same.
bool OffscreenWindow::getScreenMousePosition(CPoint& where) {
    if (gone_) return false;
    where = owner_.pointer_.where;
    return true;
}

int OffscreenWindow::getMouseButtons() {
    return gone_ ? 0 : owner_.pointer_.buttons;
}

std::uint32_t OffscreenWindow::screenPixel(int x, int y) const {
    // Outside the window the answer is 0, the same as for a pixel never presented. Pixels stay
    // readable after the window is gone.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return screen_[static_cast<size_t>(y) * width_ + x];
}

void OffscreenWindow::destroyFromOutside() {
    // Only marks the window; the listener learns of it at the next processEvents(), and the object
    // stays registered until its owner deletes it.
    gone_ = true;
}

} // namespace kit
