// The panel's control classes: frame choice from the value, and their drag gestures.
#include "editor/PanelControls.h"

#include "editor/EditReceiver.h"
#include "engine/EngineState.h"
#include "kit/Bitmap.h"
#include "kit/Frame.h"

#include <cmath>

namespace ferrox {

using kit::CPoint;
using kit::CRect;

// ------------------------------------------------------------------------------------------------ VeskSwitch

VeskSwitch::VeskSwitch(const CRect& size, kit::CControlListener* listener, long tag, int subPixmaps,
                       int heightOfOneImage, int positions, kit::CBitmap* bitmap, const CPoint& offset)
    : kit::CHorizontalSwitch(size, listener, tag, subPixmaps, heightOfOneImage, positions, bitmap, offset) {}

int VeskSwitch::frameForValue(float value) const {
    return quantizeStep(value, positions_);
}

float VeskSwitch::valueForStep(int k) const {
    return static_cast<float>(k) / static_cast<float>(positions_);
}

int VeskSwitch::stepFromPoint(const CPoint& where) const {
    int w = background_ ? background_->getWidth() : size_.width();
    if (w <= 0) return 0;
    int k = static_cast<int>(std::floor(static_cast<float>(where.x - size_.left) / w * positions_));
    return k < 0 ? 0 : (k > positions_ - 1 ? positions_ - 1 : k);
}

int VeskSwitchVert::stepFromPoint(const CPoint& where) const {
    int h = heightOfOneImage_;
    if (h <= 0) return 0;
    int k = static_cast<int>(std::floor(static_cast<float>(where.y - size_.top) / h * positions_));
    return k < 0 ? 0 : (k > positions_ - 1 ? positions_ - 1 : k);
}

void VeskSwitch::draw(kit::CDrawContext* context) {
    if (background_) drawFrame(context, frameForValue(value_));
    setDirty(false);
}

void VeskSwitch::mouse(kit::CDrawContext* context, CPoint& where, long buttons) {
    if (!mouseEnabled_) return;
    buttons = buttonsOf(context, buttons);
    if (!(buttons & kit::kLButton)) return;
    beginEdit();
    notify(context);
    CPoint p = where;
    while (context->getMouseButtons() & kit::kLButton) {
        value_ = valueForStep(stepFromPoint(p));
        if (isDirty()) notify(context);
        context->getMouseLocation(p);
        doIdleStuff();
    }
    endEdit();
}

// -------------------------------------------------------------------------------------------- VeskKickButton

VeskKickButton::VeskKickButton(const CRect& size, kit::CControlListener* listener, long tag,
                               int heightOfOneImage, kit::CBitmap* bitmap, const CPoint& offset)
    : kit::CKickButton(size, listener, tag, heightOfOneImage, bitmap, offset) {}

void VeskKickButton::mouse(kit::CDrawContext* context, CPoint& where, long buttons) {
    step = 1.f;
    kit::CKickButton::mouse(context, where, buttons);
}

// ------------------------------------------------------------------------------------------- VeskOnOffButton

VeskOnOffButton::VeskOnOffButton(const CRect& size, kit::CControlListener* listener, long tag,
                                 kit::CBitmap* bitmap)
    : kit::COnOffButton(size, listener, tag, bitmap) {}

void VeskOnOffButton::draw(kit::CDrawContext* context) {
    if (background_) {
        int h = background_->getHeight() / 2;
        context->drawBitmap(background_, size_, CPoint(0, frameForValue(value_) * h), transparent_);
    }
    setDirty(false);
}

void VeskOnOffButton::mouse(kit::CDrawContext* context, CPoint& where, long buttons) {
    (void)where;
    if (!mouseEnabled_) return;
    buttons = buttonsOf(context, buttons);
    if (!(buttons & kit::kLButton)) return;
    beginEdit();
    value_ = value_ < 0.5f ? 0.5f : 0.f;
    notify(context);
    endEdit();
}

// ------------------------------------------------------------------------------------------------ CAnimKnob2

CAnimKnob2::CAnimKnob2(const CRect& size, kit::CControlListener* listener, long tag, int subPixmaps,
                       int heightOfOneImage, kit::CBitmap* bitmap, const CPoint& offset,
                       EditReceiver* receiver)
    : kit::CAnimKnob(size, listener, tag, subPixmaps, heightOfOneImage, bitmap, offset), receiver(receiver) {}

void CAnimKnob2::mouse(kit::CDrawContext* context, CPoint& where, long buttons) {
    if (!mouseEnabled_) return;
    buttons = buttonsOf(context, buttons);
    if (!(buttons & kit::kLButton)) return;
    if (receiver) receiver->setEditTag(tag_);
    kit::CAnimKnob::mouse(context, where, buttons);
    if (receiver) receiver->clearEditTag();
}

// -------------------------------------------------------------------------------------------- CInvisableKnob

CInvisableKnob::CInvisableKnob(const CRect& size, kit::CControlListener* listener, long tag,
                               EditReceiver* receiver)
    : kit::CControl(size, listener, tag), receiver(receiver) {}

void CInvisableKnob::draw(kit::CDrawContext* context) {
    (void)context;
    setDirty(false);
}

void CInvisableKnob::mouse(kit::CDrawContext* context, CPoint& where, long buttons) {
    if (!mouseEnabled_) return;
    buttons = buttonsOf(context, buttons);
    if (!(buttons & kit::kLButton)) return;
    float entry = value_;
    int firstY = where.y;
    beginEdit();
    if (receiver) receiver->setEditTag(tag_);
    CPoint p = where;
    while (context->getMouseButtons() & kit::kLButton) {
        value_ = entry + static_cast<float>(firstY - p.y) * getRange() / kDragPixels;
        bounceValue();
        if (isDirty()) notify(context);
        context->getMouseLocation(p);
        doIdleStuff();
    }
    if (receiver) receiver->clearEditTag();
    endEdit();
}

bool CInvisableKnob::onWheel(kit::CDrawContext* context, const CPoint& where, float distance) {
    (void)where;
    if (!mouseEnabled_) return false;
    float step = distance * wheelInc_;
    if (context && (context->getMouseButtons() & kit::kShift)) step /= 10.f;
    value_ += step;
    bounceValue();
    if (isDirty()) {
        beginEdit();
        notify(context);
        endEdit();
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------- CAbout

CAbout::CAbout(const CRect& size, kit::CControlListener* listener, long tag, kit::CBitmap* bitmap,
               const CRect& toDisplay, const CPoint& offset)
    : kit::CSplashScreen(size, listener, tag, bitmap, toDisplay, offset) {}

kit::CView* CAbout::createSplashView() {
    return new CSplashScreenMyView(toDisplay_, this);
}

void CAbout::draw(kit::CDrawContext* context) {
    (void)context;
    setDirty(false);
}

CSplashScreenMyView::CSplashScreenMyView(const CRect& size, CAbout* about) : kit::CView(size), about(about) {
    if (about && about->getBackground()) setBackground(about->getBackground());
}

void CSplashScreenMyView::draw(kit::CDrawContext* context) {
    if (background_ && about) {
        std::uint8_t alpha = about->getAlphaValue();
        context->drawBitmap(background_, size_, about->getOffset(), about->getTransparency(), alpha);
    }
    setDirty(false);
}

void CSplashScreenMyView::mouse(kit::CDrawContext* context, CPoint& where, long buttons) {
    (void)where;
    buttons = kit::CControl::buttonsOf(context, buttons);
    if (!(buttons & kit::kLButton)) return;
    kit::CFrame* f = frame_;
    if (about) about->unSplash(context);
    if (f) {
        f->setDirty();
        if (f->getModalView() == this)
            f->setModalView(nullptr); // released once this event handler has returned
    }
}

} // namespace ferrox
