// The panel's control classes: frame choice from the value, their gestures and the knobs' drag arithmetic.
#include "editor/PanelControls.h"

#include "editor/EditReceiver.h"
#include "engine/Steps.h"
#include "kit/Bitmap.h"
#include "kit/DrawContext.h"
#include "kit/Frame.h"
#include "kit/GUIEditor.h"

#include <cmath>

namespace ferrox {

using kit::CPoint;
using kit::CRect;

namespace {

bool leftHeld(long buttons) {
    return (buttons & kit::kLButton) != 0;
}

// Holds a step in 0..n-1, so with n = 3 a computed -1 becomes 0 and a computed 3 becomes 2.
int clampStep(int k, int n) {
    return k < 0 ? 0 : (k > n - 1 ? n - 1 : k);
}

// The frame of a knob drag around its rounds: notify once with the current value, read the start point,
// idle, report the tag, run the rounds while the left button is held, clear the tag; between beginEdit and
// endEdit. `makeRound` receives the start point and returns the round.
template <class MakeRound>
void runKnobDrag(kit::CControl& control, kit::CDrawContext* context, EditReceiver* receiver,
                 MakeRound makeRound) {
    control.beginEdit();
    control.notify(context);
    // Without a context the start stays at (-1, -1), but then the buttons below read as 0 and no
    // round is run with it.
    CPoint start(-1, -1);
    if (context) context->getMouseLocation(start);
    control.doIdleStuff();
    if (receiver) receiver->setEditTag(control.getTag());
    auto round = makeRound(start);
    // The buttons are read afresh because the notification and the idle call take time. If the
    // left button was released meanwhile, the rounds are skipped, yet the tag is still cleared and
    // the edit still ended.
    const long buttons = context ? context->getMouseButtons() : 0;
    if (leftHeld(buttons))
        control.trackMouse(context, start, buttons, leftHeld, [&](long b, const CPoint& p) {
            // One closure serves the whole drag, so what a round remembers (accumulator, last
            // angle) carries over to the next.
            control.setValue(round(b, p));
            if (control.isDirty()) control.notify(context);
        });
    if (receiver) receiver->clearEditTag();
    control.endEdit();
}

} // namespace

// -------------------------------------------------------------------------------------------------- KnobDrag

KnobDrag::KnobDrag(float value, float min, float max, const CPoint& click, const CPoint& start,
                   long clickButtons)
    : entry(value), min(min), max(max), range(max - min), first(click), previous(start), accumulator(start),
      lastButtons(clickButtons) {
    // Value change per unit of movement. For a range of 1 that is 0.001, or 0.00025 when Shift was
    // down at the click.
    coefficient = range / ((clickButtons & kit::kShift) ? 4000.f : 1000.f);
}

// Turns the movement since the last round into a value measured from the click, not from the last
// returned value. Example with range 1, entry 0.5 and click and start at the same point: 5 pixels
// up give v = 10 and w = 25.1, the accumulator gains 25, e is 12.5 and the result is 0.5125.
float KnobDrag::round(long buttons, const CPoint& p) {
    const float v = static_cast<float>(2 * (previous.y - p.y) + (p.x - previous.x));
    previous = p;
    // The sign is taken out first because pow of a negative base with a fractional exponent is not
    // a number.
    const float w = v < 0.f ? -std::pow(-v, 1.4f) : std::pow(v, 1.4f);
    accumulator.x = static_cast<int>(static_cast<float>(accumulator.x) + w); // truncated toward zero
    // Half the gathered movement, plus the vertical distance between the click and the start
    // point, which stays constant through the drag.
    const float e =
        0.5f * static_cast<float>(accumulator.x - first.x) + static_cast<float>(first.y - accumulator.y);
    if (buttons != lastButtons) {
        // A new scale from here on; the entry absorbs the difference so that the value stays where it is.
        const float c = range / ((buttons & kit::kShift) ? 5000.f : 1000.f);
        // Example with range 1, entry 0.5 and e = 100: pressing Shift changes the coefficient from
        // 0.001 to 0.0002, so the entry becomes 0.58 and the value is 0.6 both before and after.
        entry += e * (coefficient - c);
        coefficient = c;
        lastButtons = buttons;
    }
    // Just the result is clamped. The accumulator runs on past an end, so the pointer has to undo
    // that overshoot before the value moves again.
    float value = entry + e * coefficient;
    return value < min ? min : (value > max ? max : value);
}

void runLinearDrag(kit::CControl& control, kit::CDrawContext* context, const CPoint& click, long clickButtons,
                   EditReceiver* receiver) {
    // The drag is built inside this callback because runKnobDrag calls it after the first
    // notification, so getValue picks up whatever value the control holds by then.
    runKnobDrag(control, context, receiver, [&](const CPoint& start) {
        KnobDrag drag(control.getValue(), control.getMin(), control.getMax(), click, start, clickButtons);
        // The drag is captured by copy, since the local one is gone once this callback returns,
        // and the lambda is mutable because each round updates the accumulator and the last
        // buttons.
        return [drag](long b, const CPoint& p) mutable { return drag.round(b, p); };
    });
}
// ------------------------------------------------------------------------------------------------ VeskSwitch

VeskSwitch::VeskSwitch(const CRect& size, kit::CControlListener* listener, long tag, int subPixmaps,
                       int heightOfOneImage, int positions, kit::CBitmap* bitmap, const CPoint& offset)
    : kit::CHorizontalSwitch(size, listener, tag, subPixmaps, heightOfOneImage, positions, bitmap, offset) {}

int VeskSwitch::frameForValue(float value) const {
    return quantizeStep(value, positions_);
}

// Divides by the number of positions, not by one less, so the last position stays below 1: three
// positions store 0, 0.333 and 0.667.
float VeskSwitch::valueForStep(int k) const {
    return static_cast<float>(k) / static_cast<float>(positions_);
}

// Example with a width of 90 and three positions: 50 pixels from the left gives 1.67 and so
// position 1, while 95 gives 3 and is held at 2. The control's own width stands in when there is
// no bitmap, and a width of zero gives position 0 instead of a division by zero.
int VeskSwitch::stepFromPoint(const CPoint& where) const {
    const int w = background_ ? background_->getWidth() : size_.width();
    if (w <= 0) return 0;
    const float r = static_cast<float>(where.x - size_.left) / static_cast<float>(w);
    return clampStep(static_cast<int>(std::floor(r * static_cast<float>(positions_))), positions_);
}

// Measures from the top edge over the height of one frame, so with a height of 100 and five
// positions a point 45 pixels down is position 2.
int VeskSwitchVert::stepFromPoint(const CPoint& where) const {
    const int h = heightOfOneImage_;
    if (h <= 0) return 0;
    const float r = static_cast<float>(where.y - size_.top) / static_cast<float>(h);
    return clampStep(static_cast<int>(std::floor(r * static_cast<float>(positions_))), positions_);
}

void VeskSwitch::draw(kit::CDrawContext* context) {
    if (background_) drawFrame(context, frameForValue(value_));
    setDirty(false);
}

void VeskSwitch::mouse(kit::CDrawContext* context, CPoint& where, long buttons) {
    if (!mouseEnabled_) return;
    // The default argument is -1, in which every bit is set, so the word goes through buttonsOf
    // before a single bit is tested.
    buttons = buttonsOf(context, buttons);
    if (!leftHeld(buttons)) return;
    // An exact match: Ctrl together with Shift or Alt goes on to the drag instead of restoring the
    // default.
    if (buttons == (kit::kLButton | kit::kControl)) {
        value_ = defaultValue_;
        if (isDirty()) notify(context);
        return;
    }
    beginEdit();
    notify(context);
    const long click = buttons;
    // The drag lasts only while the button word is the same as at the click, so pressing or
    // releasing a modifier ends it. The knobs differ here: their drag goes on as long as the left
    // button is held.
    trackMouse(
        context, where, buttons, [click](long b) { return b == click; },
        [&](long, const CPoint& p) {
            value_ = valueForStep(stepFromPoint(p));
            if (isDirty()) notify(context);
        });
    endEdit();
}

// -------------------------------------------------------------------------------------------- VeskKickButton

VeskKickButton::VeskKickButton(const CRect& size, kit::CControlListener* listener, long tag,
                               int heightOfOneImage, kit::CBitmap* bitmap, const CPoint& offset)
    : kit::CKickButton(size, listener, tag, heightOfOneImage, bitmap, offset) {}

float VeskKickButton::stepForButtons(long buttons) {
    if (buttons & kit::kControl) return 100.f;
    if (buttons & kit::kShift) return 10.f;
    return 1.f;
}

// Sends the listener a press and then a return to 0. The step is stored before the first
// notification, because the listener reads it through getStep while handling the press.
void VeskKickButton::mouse(kit::CDrawContext* context, CPoint& where, long buttons) {
    if (!mouseEnabled_) return;
    buttons = buttonsOf(context, buttons);
    step = stepForButtons(buttons);
    if (!leftHeld(buttons)) return;
    const float entry = value_;
    // The button rests at 0, so a press normally gives 1.
    const float pressed = entry == 0.f ? 1.f : 0.f;
    const long now = context ? context->getMouseButtons() : 0;
    if (now & (kit::kLButton | kit::kMButton | kit::kRButton)) {
        beginEdit();
        trackMouse(context, where, now, leftHeld, [&](long, const CPoint& p) {
            // Sliding off the button takes the press back and sliding on again renews it, each
            // change with its own notification.
            value_ = size_.pointInsideClosed(p) ? pressed : entry;
            if (isDirty()) notify(context);
        });
        endEdit();
    } else {
        // Pressed and released before the button saw the press: it still counts once.
        value_ = pressed;
        notify(context);
    }
    // Back to rest whatever happened above; otherwise the next press would start from 1 and give
    // 0.
    value_ = 0.f;
    notify(context);
}

// ------------------------------------------------------------------------------------------- VeskOnOffButton

VeskOnOffButton::VeskOnOffButton(const CRect& size, kit::CControlListener* listener, long tag,
                                 kit::CBitmap* bitmap)
    : kit::COnOffButton(size, listener, tag, bitmap) {}

void VeskOnOffButton::draw(kit::CDrawContext* context) {
    if (background_) {
        // The bitmap holds the off picture above the on picture. With a height of 40, off is drawn
        // from row 0 and on from row 20.
        const int h = background_->getHeight() / 2;
        context->drawBitmap(background_, size_, CPoint(0, frameForValue(value_) * h), transparent_);
    }
    setDirty(false);
}

void VeskOnOffButton::mouse(kit::CDrawContext* context, CPoint& where, long buttons) {
    (void)where;
    if (!mouseEnabled_) return;
    buttons = buttonsOf(context, buttons);
    if (!leftHeld(buttons)) return;
    beginEdit();
    notify(context);
    // Flips by what is shown, not by the exact number: a stored 0.7 shows on and goes to 0, while
    // 0.3 shows off and goes to 0.5.
    value_ = value_ < 0.5f ? 0.5f : 0.f;
    doIdleStuff();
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
    if (!leftHeld(buttons)) return;
    if (buttons == (kit::kLButton | kit::kControl)) {
        value_ = defaultValue_;
        if (isDirty()) notify(context);
        return;
    }
    const bool alt = (buttons & kit::kAlt) != 0;
    // Alt reverses the knob mode for this one drag: linear mode turns circular and the other modes
    // turn linear.
    const bool linear = kit::AEffGUIEditor::getKnobMode() == kit::kLinearMode ? !alt : alt;
    if (linear) {
        runLinearDrag(*this, context, where, buttons, receiver);
        return;
    }
    // Circular: the angle of the pointer sets the value; a jump across the gap at the bottom holds the end
    // the drag came from.
    const float half = getRange() / 2.f;
    // Starts from the angle at the click, not from the knob's value, so the first round moves the
    // knob to the pointer.
    float old = valueFromPoint(CPoint(where.x - size_.left, where.y - size_.top));
    runKnobDrag(*this, context, receiver, [&](const CPoint&) {
        return [this, half, &old](long, const CPoint& p) {
            float v = valueFromPoint(CPoint(p.x - size_.left, p.y - size_.top));
            // Example with the range 0..1: old is 0.95 and the pointer crosses the gap to 0.03.
            // The jump of 0.92 exceeds 0.5, so the knob holds 1 and old stays 0.95. It follows the
            // pointer again once the angle is within 0.5 of old.
            if (old - v > half)
                v = vmax_;
            else if (v - old > half)
                v = vmin_;
            else
                old = v;
            return v;
        };
    });
}

// -------------------------------------------------------------------------------------------- CInvisableKnob

CInvisableKnob::CInvisableKnob(const CRect& size, kit::CControlListener* listener, long tag,
                               EditReceiver* receiver)
    : kit::CControl(size, listener, tag), receiver(receiver) {}

void CInvisableKnob::draw(kit::CDrawContext* context) {
    (void)context;
    // There is nothing to paint, but the flag must still be cleared or the control would go on
    // counting as due for a redraw.
    setDirty(false);
}

void CInvisableKnob::mouse(kit::CDrawContext* context, CPoint& where, long buttons) {
    if (!mouseEnabled_) return;
    buttons = buttonsOf(context, buttons);
    if (!leftHeld(buttons)) return;
    runLinearDrag(*this, context, where, buttons, receiver);
}

// With an increment of 1/128, a distance of 1 moves the value by about 0.0078, or 0.00078 with
// Shift held. Once the control is enabled the wheel counts as taken even if the value did not
// change.
bool CInvisableKnob::onWheel(kit::CDrawContext* context, const CPoint& where, float distance) {
    (void)where;
    if (!mouseEnabled_) return false;
    float step = distance * wheelInc_;
    if (context && (context->getMouseButtons() & kit::kShift)) step /= 10.f;
    value_ += step;
    // Must come before the dirty test, as a notch near an end can carry the value out of range.
    bounceValue();
    // The begin and end pair is sent only for a real change, so turning the wheel against an end
    // reports no empty gesture.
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

void CAbout::mouse(kit::CDrawContext* context, CPoint& where, long buttons) {
    (void)where;
    if (!mouseEnabled_) return;
    buttons = buttonsOf(context, buttons);
    // A click with a modifier is offered to the listener first, and a nonzero answer means it was
    // dealt with and the picture stays closed.
    if ((buttons & (kit::kShift | kit::kControl | kit::kAlt | kit::kApple)) && listener_ &&
        listener_->controlModifierClicked(context, this, buttons) != 0)
        return;
    if (!leftHeld(buttons)) return;
    value_ = value_ == 0.f ? 1.f : 0.f;
    // Going from 1 back to 0 opens nothing; closing the picture is the splash view's job.
    if (value_ == 0.f) return;
    if (frame_ && frame_->setModalView(createSplashView())) notify(context);
    kit::CView::setDirty(true);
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
    // The frame is kept in a local because unSplash may change this view's ties to it. The modal
    // view is then cleared only if it is still this one.
    kit::CFrame* f = frame_;
    if (about) about->unSplash(context);
    if (f) {
        // The picture covered the panel, so the whole frame has to be repainted.
        f->setDirty();
        if (f->getModalView() == this)
            f->setModalView(nullptr); // released once this event handler has returned
    }
}

} // namespace ferrox
