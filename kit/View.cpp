// Base behaviour of views and controls.
#include "kit/View.h"

#include "kit/Bitmap.h"
#include "kit/DrawContext.h"
#include "kit/Frame.h"
#include "kit/GUIEditor.h"
#include "kit/Platform.h"

namespace kit {

// Supplies the default behaviour that views and controls build on: drawing a background, declining
// wheel and keys, and the small steps trackMouse() repeats during a drag. Each drag round waits
// through the backend, reads pointer and buttons through the draw context, then lets the frame
// idle. A control adds a value and compares it with the one last drawn to know when it is dirty.
CView::CView(const CRect& size) : size_(size) {}

CView::~CView() {
    if (background_) background_->forget();
}

void CView::draw(CDrawContext* context) {
    if (background_) context->drawBitmap(background_, size_, backOffset_, transparent_);
    setDirty(false);
}

void CView::mouse(CDrawContext* context, CPoint& where, long buttons) {
    (void)context;
    (void)where;
    (void)buttons;
}

bool CView::onWheel(CDrawContext* context, const CPoint& where, float distance) {
    (void)context;
    (void)where;
    (void)distance;
    return false;
}

bool CView::onWheel(CDrawContext* context, const CPoint& where, CMouseWheelAxis axis, float distance) {
    if (axis == kMouseWheelAxisY) return onWheel(context, where, distance);
    return false;
}

long CView::onKeyDown(const KeyCode& key) {
    (void)key;
    return -1;
}

// Remembers the new bitmap before forgetting the old, so setting the same one again never gives it
// up in between. Null removes the background.
void CView::setBackground(CBitmap* background) {
    if (background) background->remember();
    if (background_) background_->forget();
    background_ = background;
    setDirty();
}

void CView::doIdleStuff() {
    if (frame_) frame_->doIdleStuff();
}

void CView::waitForPointer() {
    backend().waitForEvents(kDragTickMs);
}

// Without a context the position stays as it was.
void CView::readPointer(CDrawContext* context, CPoint& where) {
    if (context) context->getMouseLocation(where);
}

long CView::readButtons(CDrawContext* context) {
    return context ? context->getMouseButtons() : 0;
}

CControl::CControl(const CRect& size, CControlListener* listener, long tag, CBitmap* background)
    : CView(size), listener_(listener), tag_(tag) {
    if (background) setBackground(background);
}

CControl::~CControl() = default;

void CControl::setDirty(bool dirty) {
    CView::setDirty(dirty);
    // Drawn at 0.3 and then set to 0.5, the control is dirty until draw() ends in setDirty(false),
    // which copies 0.5 here.
    if (!dirty) oldValue_ = value_;
}

// With a range of 0..1, 1.2 becomes 1 and -0.1 becomes 0.
void CControl::bounceValue() {
    if (value_ > vmax_)
        value_ = vmax_;
    else if (value_ < vmin_)
        value_ = vmin_;
}

void CControl::beginEdit() {
    if (frame_ && frame_->getEditor()) frame_->getEditor()->beginEdit(tag_);
}

void CControl::endEdit() {
    if (frame_ && frame_->getEditor()) frame_->getEditor()->endEdit(tag_);
}

void CControl::notify(CDrawContext* context) {
    if (listener_) listener_->valueChanged(context, this);
}

long CControl::buttonsOf(CDrawContext* context, long buttons) {
    if (buttons == -1) return context ? context->getMouseButtons() : 0;
    return buttons;
}

} // namespace kit
