// Frame: view ownership, hit testing, event dispatch and the dirty-region redraw into off-screen pixels.
#include "kit/Frame.h"

#include "kit/Bitmap.h"
#include "kit/DrawContext.h"
#include "kit/GUIEditor.h"

#include <cairo.h>

#include <algorithm>
#include <atomic>

namespace kit {

namespace {
// Both constructors raise this and the destructor lowers it, so it counts frames over the whole
// process; being atomic, it can be read from another thread.
std::atomic<int> gLiveFrames{0};

// Counts a running event handler so that views removed inside it are deleted only after it returned.
struct HandlerScope {
    // A depth is kept rather than a flag because handlers nest: a key arriving while a drag loop
    // calls idle makes the depth 2, and its return must not make the drag look finished.
    explicit HandlerScope(int& depth) : depth_(depth) { ++depth_; }
    ~HandlerScope() { --depth_; }
    int& depth_;
};
} // namespace

namespace {
int validScale(int halves) {
    return halves < kScaleMin || halves > kScaleMax ? kScale1x : halves;
}
} // namespace

CFrame::CFrame(const CRect& size, void* systemWindow, AEffGUIEditor* editor, int halves)
    : CView(size), editor_(editor), halves_(validScale(halves)) {
    ++gLiveFrames;
    frame_ = this;
    initPixels();
    window_ = backend().createChildWindow(systemWindow, getDeviceWidth(), getDeviceHeight(), *this);
}

CFrame::CFrame(const CRect& size, const TopLevelOptions& options)
    : CView(size), halves_(validScale(options.halves ? options.halves : desktopScale())) {
    ++gLiveFrames;
    frame_ = this;
    initPixels();
    window_ = backend().createTopLevelWindow(options, getDeviceWidth(), getDeviceHeight(), *this);
}

CFrame::~CFrame() {
    if (modal_) delete modal_;
    modal_ = nullptr;
    focus_ = nullptr;
    // Views go while the window and the pixels still exist, and the window goes before the pixels
    // it presents.
    removeAll(true);
    for (CView* z : zombies_)
        delete z;
    zombies_.clear();
    window_.reset();
    if (pixels_) cairo_surface_destroy(pixels_);
    frame_ = nullptr;
    --gLiveFrames;
}

int CFrame::liveCount() {
    return gLiveFrames.load();
}

void CFrame::initPixels() {
    pixels_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, getDeviceWidth()),
                                         std::max(1, getDeviceHeight()));
}

bool CFrame::addView(CView* view) {
    if (!view) return false;
    // A second entry for the same view would be drawn twice and deleted twice. On a false return
    // the frame has not taken the view.
    if (isChild(view)) return false;
    views_.push_back(view);
    view->attached(this);
    view->setDirty();
    return true;
}

bool CFrame::removeView(CView* view, bool deleteIt) {
    auto it = std::find(views_.begin(), views_.end(), view);
    if (it == views_.end()) return false;
    // The view leaves the list before removed() runs, so that call already finds it is no longer a
    // child.
    views_.erase(it);
    if (focus_ == view) focus_ = nullptr;
    view->removed();
    setDirty();
    if (deleteIt) {
        // Inside a handler the view may be the very one whose method is still running, so it is
        // parked until deleteZombies runs at depth 0.
        if (handlerDepth_ > 0)
            zombies_.push_back(view);
        else
            delete view;
    }
    return true;
}

void CFrame::removeAll(bool deleteThem) {
    focus_ = nullptr;
    std::vector<CView*> all;
    // Swapping the list into a local one lets removed() or a destructor look at or change views_
    // without disturbing this loop.
    all.swap(views_);
    for (CView* v : all) {
        v->removed();
        if (deleteThem) delete v;
    }
    CView::setDirty(true);
}

bool CFrame::isChild(const CView* view) const {
    return std::find(views_.begin(), views_.end(), view) != views_.end();
}

CView* CFrame::getView(int index) const {
    if (index < 0 || index >= static_cast<int>(views_.size())) return nullptr;
    return views_[static_cast<size_t>(index)];
}

CView* CFrame::getViewAt(const CPoint& where, bool mouseOnly) const {
    // Later views are drawn over earlier ones, so the search runs from the back and the topmost
    // hit wins. With mouseOnly, a view that ignores the mouse lets the click through to what lies
    // below.
    for (auto it = views_.rbegin(); it != views_.rend(); ++it) {
        CView* v = *it;
        if (mouseOnly && !v->getMouseEnabled()) continue;
        if (v->hitTest(where)) return v;
    }
    return nullptr;
}

bool CFrame::setModalView(CView* view) {
    // Only one modal view can be open; a second is refused and stays with the caller. Null closes
    // the current one.
    if (view && modal_) return false;
    if (modal_) {
        CView* old = modal_;
        modal_ = nullptr;
        old->removed();
        if (handlerDepth_ > 0)
            zombies_.push_back(old);
        else
            delete old;
    }
    modal_ = view;
    if (modal_) {
        modal_->attached(this);
        modal_->setDirty();
    }
    // The whole frame is drawn again because closing a modal view uncovers whatever lay beneath
    // it.
    setDirty();
    return true;
}

void CFrame::setFocusView(CView* view) {
    if (view == focus_) return;
    CView* old = focus_;
    // The new focus is stored before the old view is told, so a looseFocus that itself asks for
    // the same focus returns at the check above instead of recursing.
    focus_ = view;
    if (old) old->looseFocus();
    if (focus_) {
        // The window takes the keyboard before the view hears of its focus, so keys can already
        // arrive when takeFocus runs.
        if (window_) window_->takeKeyboardFocus();
        focus_->takeFocus();
    } else if (window_) {
        window_->releaseKeyboardFocus();
    }
}

void CFrame::setBackground(CBitmap* background) {
    CView::setBackground(background);
    setDirty();
}

void CFrame::setDirty(bool dirty) {
    CView::setDirty(dirty);
}

void CFrame::draw(CDrawContext* context) {
    if (background_)
        context->drawBitmap(background_, size_, backOffset_, false);
    else {
        context->setFillColor(kBlackCColor);
        context->fillRect(size_);
    }
    for (CView* v : views_)
        v->draw(context);
    if (modal_) modal_->draw(context);
    CView::setDirty(false);
}

void CFrame::updateDirtyViews() {
    CRect area;
    if (CView::isDirty())
        area = size_;
    else {
        // Dirty views are joined into one bounding rectangle: changes at (0, 0, 20, 20) and (80,
        // 80, 100, 100) redraw everything in (0, 0, 100, 100), including clean views between them.
        for (CView* v : views_)
            if (v->isDirty()) area = area.unite(v->getViewSize());
        if (modal_ && modal_->isDirty()) area = area.unite(modal_->getViewSize());
    }
    area = area.intersection(size_);
    if (area.isEmpty()) return;
    {
        // The inner block ends the context before present, so its destructor has flushed the
        // drawing by the time the pixels are copied.
        CDrawContext context(this, pixels_);
        context.setClipRect(area);
        // Everything under the changed area is drawn again in order: the background, then each view that
        // touches it, so that overlapping views keep their stacking.
        if (background_)
            context.drawBitmap(background_, size_, backOffset_, false);
        else {
            context.setFillColor(kBlackCColor);
            context.fillRect(area);
        }
        for (CView* v : views_)
            if (v->getViewSize().intersects(area) || v->isDirty()) v->draw(&context);
        // The modal view is drawn last, whatever the area, to stay above all the other views.
        if (modal_) modal_->draw(&context);
    }
    CView::setDirty(false);
    present(area);
}

void CFrame::present(const CRect& area) {
    presentDevice(toDevice(area, halves_));
}

void CFrame::presentDevice(const CRect& area) {
    if (!isWindowValid()) return;
    const CRect clipped = area.intersection(CRect(0, 0, getDeviceWidth(), getDeviceHeight()));
    if (!clipped.isEmpty()) window_->present(getPixels(), clipped);
}

PixelBuffer CFrame::getPixels() const {
    PixelBuffer p;
    // Cairo must finish its pending drawing before the memory is read directly. The returned
    // pointer is borrowed and lasts only as long as pixels_.
    cairo_surface_flush(pixels_);
    p.data = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(pixels_));
    p.width = cairo_image_surface_get_width(pixels_);
    p.height = cairo_image_surface_get_height(pixels_);
    p.strideBytes = cairo_image_surface_get_stride(pixels_);
    return p;
}

void CFrame::deleteZombies() {
    if (handlerDepth_ > 0 || zombies_.empty()) return;
    std::vector<CView*> z;
    // The list is emptied before any destructor runs, so a destructor that reaches the frame
    // cannot alter the list being walked.
    z.swap(zombies_);
    for (CView* v : z)
        delete v;
}

void CFrame::idle() {
    // A drag loop calls idle from inside an event handler; presses and wheel notches that arrive then are not
    // dispatched again (see platformMouseDown), the drag reads the pointer itself.
    if (isWindowValid()) window_->processEvents();
    // During a drag this does nothing, since the depth is above 0, but the redraw after it still
    // runs and lets the control follow the pointer.
    deleteZombies();
    updateDirtyViews();
}

void CFrame::doIdleStuff() {
    // With an editor the idle round is left to it; otherwise the frame runs its own.
    if (editor_)
        editor_->doIdleStuff();
    else
        idle();
}

bool CFrame::getCurrentLocation(CPoint& where) {
    if (!isWindowValid()) return false;
    CPoint device;
    if (!window_->getMousePosition(device)) return false;
    where = toPanel(device, halves_);
    return true;
}

int CFrame::getCurrentMouseButtons() {
    return isWindowValid() ? window_->getMouseButtons() : 0;
}

CDrawContext* CFrame::createDrawContext() {
    // The caller owns the context and must delete it.
    return new CDrawContext(this, pixels_);
}

void CFrame::mouse(CDrawContext* context, CPoint& where, long buttons) {
    HandlerScope scope(handlerDepth_);
    // An open modal view gets every click, even one outside its rectangle, and the views below get
    // none.
    CView* target = modal_ ? modal_ : getViewAt(where, true);
    // A click elsewhere takes the focus away before the target sees it, so a text field being
    // edited keeps its text and tells its listener first.
    if (focus_ && target != focus_) setFocusView(nullptr);
    if (target && target->getMouseEnabled()) target->mouse(context, where, buttons);
}

bool CFrame::onWheel(CDrawContext* context, const CPoint& where, CMouseWheelAxis axis, float distance) {
    HandlerScope scope(handlerDepth_);
    CView* target = modal_ ? modal_ : getViewAt(where, true);
    if (!target) return false;
    return target->onWheel(context, where, axis, distance);
}

bool CFrame::onWheel(CDrawContext* context, const CPoint& where, float distance) {
    return onWheel(context, where, kMouseWheelAxisY, distance);
}

long CFrame::onKeyDown(const KeyCode& key) {
    HandlerScope scope(handlerDepth_);
    if (modal_) return modal_->onKeyDown(key);
    if (focus_) return focus_->onKeyDown(key);
    // -1 reports that no view was there to take the key.
    return -1;
}

void CFrame::platformMouseDown(const CPoint& where, int buttons) {
    if (handlerDepth_ > 0) return; // a drag is running; it reads the pointer itself
    CDrawContext* context = createDrawContext();
    CPoint p = toPanel(where, halves_);
    mouse(context, p, buttons);
    delete context;
}

void CFrame::platformMouseUp(const CPoint& where, int buttons) {
    (void)where;
    (void)buttons;
}

void CFrame::platformMouseMoved(const CPoint& where, int buttons) {
    (void)where;
    (void)buttons;
}

void CFrame::platformWheel(const CPoint& where, CMouseWheelAxis axis, float distance, int buttons) {
    (void)buttons;
    if (handlerDepth_ > 0) return;
    CDrawContext* context = createDrawContext();
    onWheel(context, toPanel(where, halves_), axis, distance);
    delete context;
}

void CFrame::platformKeyDown(const KeyCode& key) {
    // Unlike presses and wheel notches, keys are not held back by a running handler, so they still
    // reach the modal or focused view during a drag.
    onKeyDown(key);
}

void CFrame::platformExposed(const CRect& area) {
    // The off-screen pixels are always complete, so an exposed area (device pixels) is only copied again.
    presentDevice(area);
}

void CFrame::platformWindowGone() {
    // Nothing more is drawn or read; views stay until the owner deletes the frame.
}

} // namespace kit
