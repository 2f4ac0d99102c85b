// The kit's stock controls: value rules, drawing from bitmap strips and the plain mouse gestures.
#include "kit/Controls.h"

#include "kit/Bitmap.h"
#include "kit/Frame.h"
#include "kit/GUIEditor.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace kit {

namespace {
// The kit sits below the engine and takes pi from the C library (M_PI, POSIX <cmath>).
constexpr float kPi = static_cast<float>(M_PI);

// Draws frame k (band k · h) of a strip into r.
void drawStripFrame(CDrawContext* context, CBitmap* bitmap, const CRect& r, const CPoint& offset, int k,
                    int h, bool transparent) {
    // Controls without a picture may call this as they are; nothing is drawn then.
    if (!bitmap) return;
    // The offset selects the top left corner inside the strip: with h = 40 and k = 3 the frame
    // starts 120 rows below offset.y.
    context->drawBitmap(bitmap, r, CPoint(offset.x, offset.y + k * h), transparent);
}

int clampInt(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}
} // namespace

// ---------------------------------------------------------------------------------------------- CAnimKnob

CAnimKnob::CAnimKnob(const CRect& size, CControlListener* listener, long tag, int subPixmaps,
                     int heightOfOneImage, CBitmap* background, const CPoint& offset)
    : CControl(size, listener, tag, background), subPixmaps_(subPixmaps < 1 ? 1 : subPixmaps),
      heightOfOneImage_(heightOfOneImage), offset_(offset) {}

// Truncates instead of rounding, so the last frame appears only at the top of the range: with 31
// frames, 0.5 of the range gives 15, 0.99 gives 29 (from 29.7) and 1.0 gives 30.
int CAnimKnob::frameForValue(float value) const {
    float range = vmax_ - vmin_;
    float norm = range != 0.f ? (value - vmin_) / range : 0.f;
    // Written as a negation so that NaN also ends up at frame 0 and never reaches the integer
    // cast.
    if (!(norm > 0.f)) return 0;
    return clampInt(static_cast<int>(norm * static_cast<float>(subPixmaps_ - 1)), 0, subPixmaps_ - 1);
}

float CAnimKnob::valueFromPoint(const CPoint& relative) const {
    // Angle measured clockwise from straight down; the usable arc runs from 45° (lower left) to 315° (lower
    // right), the 90° gap at the bottom is split between the two ends.
    float cx = size_.width() / 2.f;
    float cy = size_.height() / 2.f;
    float dx = relative.x - cx;
    float dy = relative.y - cy;
    float angle = std::atan2(-dx, dy); // 0 straight down, growing clockwise (towards the left first)
    // atan2 is negative on the right half; adding a full turn makes the angle run from 0 to 2 pi.
    // Straight left is then 90°, norm (90 - 45) / 270 = 0.17; straight up is 180°, norm 0.5;
    // straight right is 270°, norm 0.83.
    if (angle < 0.f) angle += 2.f * kPi;
    const float start = kPi / 4.f;
    const float sweep = 1.5f * kPi;
    float norm = (angle - start) / sweep;
    // Points in the bottom gap fall outside 0..1 and stick to the nearer end: left of centre gives
    // the minimum, right of centre the maximum.
    if (norm < 0.f) norm = 0.f;
    if (norm > 1.f) norm = 1.f;
    return vmin_ + norm * (vmax_ - vmin_);
}

void CAnimKnob::draw(CDrawContext* context) {
    if (background_)
        drawStripFrame(context, background_, size_, offset_, frameForValue(value_), heightOfOneImage_,
                       transparent_);
    setDirty(false);
}

void CAnimKnob::mouse(CDrawContext* context, CPoint& where, long buttons) {
    if (!mouseEnabled_) return;
    buttons = buttonsOf(context, buttons);
    if (!(buttons & kLButton)) return;
    // An exact match: the reset needs the left button and Control alone. With a further modifier
    // or button held, the press starts a drag.
    if (buttons == (kLButton | kControl)) {
        value_ = defaultValue_;
        if (isDirty()) notify(context);
        return;
    }
    int mode = AEffGUIEditor::getKnobMode();
    // Alt swaps the behaviour for this drag: a linear knob turns circular and a circular one turns
    // linear. A linear knob swapped this way follows the absolute circular branch, since mode
    // itself is not changed.
    bool linear = (mode == kLinearMode) != ((buttons & kAlt) != 0);
    // The linear drag is always computed from this starting value and the first point, not from
    // the previous move, so rounding does not add up during a long drag.
    float entry = value_;
    const CPoint first = where;
    float old = valueFromPoint(CPoint(where.x - size_.left, where.y - size_.top));
    // A step of more than half the range between two moves is taken as a jump across the gap at
    // the bottom, not as a turn.
    const float half = (vmax_ - vmin_) / 2.f;
    beginEdit();
    trackMouse(
        context, where, buttons, [](long b) { return (b & kLButton) != 0; },
        [&](long b, const CPoint& p) {
            if (linear) {
                float perPixel = (vmax_ - vmin_) / kLinearDragPixels;
                // Shift is read at each move and scales the whole distance since the press, not
                // just the part dragged while it is held.
                if (b & kShift) perPixel /= 10.f;
                // Up and right both raise the value. Since y grows downwards, the vertical part is
                // first.y - p.y: 10 pixels up and 5 right give 15.
                int delta = (first.y - p.y) + (p.x - first.x);
                value_ = entry + delta * perPixel;
            } else {
                float v = valueFromPoint(CPoint(p.x - size_.left, p.y - size_.top));
                if (mode == kRelativCircularMode) {
                    // Adds just the change in angle since the last move, so the knob does not leap
                    // to the pointer when pressed away from its present position.
                    value_ += v - old;
                    old = v;
                } else {
                    // Crossing the gap pins the value to the end it came from. In a 0..1 range,
                    // going from old = 0.95 to v = 0.05 gives 1. old is left at 0.95, so the pin
                    // holds until the pointer is back within half a range of it.
                    if (old - v > half)
                        v = vmax_;
                    else if (v - old > half)
                        v = vmin_;
                    else
                        old = v;
                    value_ = v;
                }
            }
            bounceValue();
            if (isDirty()) notify(context);
        });
    endEdit();
}

bool CAnimKnob::onWheel(CDrawContext* context, const CPoint& where, float distance) {
    (void)where;
    if (!mouseEnabled_) return false;
    // Without a context there are no modifiers to read, so the full step applies.
    int buttons = context ? context->getMouseButtons() : 0;
    float step = distance * wheelInc_;
    if (buttons & kShift) step /= 10.f;
    value_ += step;
    bounceValue();
    // The edit bracket is opened only for a real change; a wheel turn at the end of the range
    // sends no empty gesture.
    if (isDirty()) {
        beginEdit();
        notify(context);
        endEdit();
    }
    // The wheel counts as handled even when the value did not move.
    return true;
}

long CAnimKnob::onKeyDown(const KeyCode& key) {
    float step = 0.f;
    if (key.virt == VKEY_UP || key.virt == VKEY_RIGHT)
        step = wheelInc_;
    else if (key.virt == VKEY_DOWN || key.virt == VKEY_LEFT)
        step = -wheelInc_;
    else
        return -1;
    // Shift gives a tenth of the step, as it does for the wheel and the linear drag.
    if (key.modifiers & kShift) step /= 10.f;
    value_ += step;
    bounceValue();
    if (isDirty()) {
        beginEdit();
        // Key events carry no drawing context, so notify() gets null here.
        notify(nullptr);
        endEdit();
    }
    // 1 means the key was taken, even when the value stayed the same; the -1 above hands other
    // keys back to the caller.
    return 1;
}

// --------------------------------------------------------------------------------------- CHorizontalSwitch

CHorizontalSwitch::CHorizontalSwitch(const CRect& size, CControlListener* listener, long tag, int subPixmaps,
                                     int heightOfOneImage, int iMaxPositions, CBitmap* background,
                                     const CPoint& offset)
    : CControl(size, listener, tag, background), subPixmaps_(subPixmaps), heightOfOneImage_(heightOfOneImage),
      positions_(iMaxPositions < 1 ? 1 : iMaxPositions), offset_(offset) {}

// Rounds to the nearest position, the reverse of valueForPosition(). With 4 positions over 0..1,
// 0.33 gives 0.99 + 0.5 and so position 1, while 0.5 gives 1.5 + 0.5 and so position 2.
int CHorizontalSwitch::positionForValue(float value) const {
    if (positions_ < 2) return 0;
    float range = vmax_ - vmin_;
    float norm = range != 0.f ? (value - vmin_) / range : 0.f;
    if (!(norm > 0.f)) return 0;
    return clampInt(static_cast<int>(norm * (positions_ - 1) + 0.5f), 0, positions_ - 1);
}

float CHorizontalSwitch::valueForPosition(int k) const {
    // With a single position the divisor below would be 0.
    if (positions_ < 2) return vmin_;
    return vmin_ + (vmax_ - vmin_) * static_cast<float>(k) / static_cast<float>(positions_ - 1);
}

int CHorizontalSwitch::positionFromPoint(const CPoint& where) const {
    int w = size_.width();
    if (w <= 0) return 0;
    // Splits the width into equal zones: 90 pixels and 3 positions put x = 45 at 1.5, so position
    // 1. Points beyond the edges are clamped, so a drag that leaves the control keeps the end
    // position.
    int k = static_cast<int>(std::floor(static_cast<float>(where.x - size_.left) * positions_ / w));
    return clampInt(k, 0, positions_ - 1);
}

// The same split along the height, with position 0 at the top; the value mapping is shared with
// the horizontal switch.
int CVerticalSwitch::positionFromPoint(const CPoint& where) const {
    int h = size_.height();
    if (h <= 0) return 0;
    int k = static_cast<int>(std::floor(static_cast<float>(where.y - size_.top) * positions_ / h));
    return clampInt(k, 0, positions_ - 1);
}

void CHorizontalSwitch::drawFrame(CDrawContext* context, int k) {
    drawStripFrame(context, background_, size_, offset_, k, heightOfOneImage_, transparent_);
}

void CHorizontalSwitch::draw(CDrawContext* context) {
    drawFrame(context, positionForValue(value_));
    setDirty(false);
}

void CHorizontalSwitch::mouse(CDrawContext* context, CPoint& where, long buttons) {
    if (!mouseEnabled_) return;
    buttons = buttonsOf(context, buttons);
    if (!(buttons & kLButton)) return;
    beginEdit();
    trackMouse(
        context, where, buttons, [](long b) { return (b & kLButton) != 0; },
        [&](long, const CPoint& p) {
            // The value goes through the position and so always lands on one of the steps,
            // wherever in a zone the pointer is.
            value_ = valueForPosition(positionFromPoint(p));
            if (isDirty()) notify(context);
        });
    endEdit();
}

// -------------------------------------------------------------------------------------------- CKickButton

CKickButton::CKickButton(const CRect& size, CControlListener* listener, long tag, int heightOfOneImage,
                         CBitmap* background, const CPoint& offset)
    : CControl(size, listener, tag, background), heightOfOneImage_(heightOfOneImage), offset_(offset) {}

void CKickButton::draw(CDrawContext* context) {
    drawStripFrame(context, background_, size_, offset_, frameForValue(value_), heightOfOneImage_,
                   transparent_);
    setDirty(false);
}

void CKickButton::mouse(CDrawContext* context, CPoint& where, long buttons) {
    if (!mouseEnabled_) return;
    buttons = buttonsOf(context, buttons);
    if (!(buttons & kLButton)) return;
    beginEdit();
    trackMouse(
        context, where, buttons, [](long b) { return (b & kLButton) != 0; },
        [&](long, const CPoint& p) {
            // While the button is held the value follows the pointer: dragging off the button lets
            // it go, dragging back presses it again.
            value_ = size_.pointInsideClosed(p) ? vmax_ : vmin_;
            if (isDirty()) notify(context);
        });
    // On release the value returns to the minimum and the listener is told. If the pointer had
    // already left the button, the minimum was set during the drag and is not sent again.
    if (value_ != vmin_) {
        value_ = vmin_;
        notify(context);
    }
    endEdit();
}

// There is no bitmap, so the full height is passed as the frame height and draw() paints the
// button itself. A null title becomes an empty one.
CTextButton::CTextButton(const CRect& size, CControlListener* listener, long tag, const char* title)
    : CKickButton(size, listener, tag, size.height(), nullptr), title_(title ? title : "") {}

void CTextButton::draw(CDrawContext* context) {
    bool pressed = value_ != 0.f;
    context->setFillColor(pressed ? CColor(170, 170, 165) : CColor(225, 225, 220));
    context->fillRect(size_);
    context->setFrameColor(CColor(60, 60, 60));
    context->drawRect(size_);
    context->setFont(kNormalFont);
    context->setFontColor(kBlackCColor);
    context->drawString(title_.c_str(), size_, kCenterText);
    setDirty(false);
}

// ------------------------------------------------------------------------------------------- COnOffButton

COnOffButton::COnOffButton(const CRect& size, CControlListener* listener, long tag, CBitmap* background)
    : CControl(size, listener, tag, background) {}

void COnOffButton::draw(CDrawContext* context) {
    // The picture holds two frames of equal height, off above on. Without a picture h is 0 and
    // drawStripFrame() returns at once.
    int h = background_ ? background_->getHeight() / 2 : 0;
    drawStripFrame(context, background_, size_, CPoint(0, 0), frameForValue(value_), h, transparent_);
    setDirty(false);
}

void COnOffButton::mouse(CDrawContext* context, CPoint& where, long buttons) {
    (void)where;
    if (!mouseEnabled_) return;
    buttons = buttonsOf(context, buttons);
    if (!(buttons & kLButton)) return;
    beginEdit();
    // Switches at the press, without following the drag. A value above the minimum counts as on,
    // so 0.3 in a 0..1 range goes to 0, not to 1.
    value_ = value_ > vmin_ ? vmin_ : vmax_;
    notify(context);
    endEdit();
}

// ------------------------------------------------------------------------------------------ CRockerSwitch

CRockerSwitch::CRockerSwitch(const CRect& size, CControlListener* listener, long tag, int heightOfOneImage,
                             CBitmap* background, const CPoint& offset, int style)
    : CControl(size, listener, tag, background), heightOfOneImage_(heightOfOneImage), offset_(offset),
      style_(style) {
    // The rocker replaces the range set by the base class: -1 and 1 are its two sides and 0 is the
    // rest position, to which mouse() returns it.
    vmin_ = -1.f;
    vmax_ = 1.f;
    value_ = 0.f;
    defaultValue_ = 0.f;
}

// The strip order differs from the value order: rest is frame 0, the negative side frame 1 and the
// positive side frame 2.
int CRockerSwitch::frameForValue(float value) const {
    if (value < 0.f) return 1;
    if (value > 0.f) return 2;
    return 0;
}

float CRockerSwitch::valueFromPoint(const CPoint& where) const {
    // Dragging off the control gives the rest value while the button is still down.
    if (!size_.pointInside(where)) return 0.f;
    // Top or left half is -1, the other half 1. With an odd height of 41 the upper part has 20
    // rows and the lower 21.
    if (style_ == kVertical) return where.y < size_.top + size_.height() / 2 ? -1.f : 1.f;
    return where.x < size_.left + size_.width() / 2 ? -1.f : 1.f;
}

void CRockerSwitch::draw(CDrawContext* context) {
    drawStripFrame(context, background_, size_, offset_, frameForValue(value_), heightOfOneImage_,
                   transparent_);
    setDirty(false);
}

void CRockerSwitch::mouse(CDrawContext* context, CPoint& where, long buttons) {
    if (!mouseEnabled_) return;
    buttons = buttonsOf(context, buttons);
    if (!(buttons & kLButton)) return;
    beginEdit();
    trackMouse(
        context, where, buttons, [](long b) { return (b & kLButton) != 0; },
        [&](long, const CPoint& p) {
            value_ = valueFromPoint(p);
            if (isDirty()) notify(context);
        });
    // Springs back after the release. This stays inside the edit bracket, so the return to 0
    // belongs to the same gesture.
    value_ = 0.f;
    if (isDirty()) notify(context);
    endEdit();
}

// ------------------------------------------------------------------------------------------- CMovieBitmap

CMovieBitmap::CMovieBitmap(const CRect& size, CControlListener* listener, long tag, int subPixmaps,
                           int heightOfOneImage, CBitmap* background, const CPoint& offset)
    : CControl(size, listener, tag, background), subPixmaps_(subPixmaps < 1 ? 1 : subPixmaps),
      heightOfOneImage_(heightOfOneImage), offset_(offset) {}

// Takes the value as 0..1 and ignores vmin_ and vmax_. It rounds to the nearest frame, unlike the
// knob: with 5 frames, 0.4 gives 1.6 and so frame 2.
int CMovieBitmap::frameForValue(float value) const {
    // The negated test sends NaN to frame 0 as well.
    if (!(value > 0.f)) return 0;
    if (value > 1.f) value = 1.f;
    return clampInt(static_cast<int>(std::lround(value * static_cast<float>(subPixmaps_ - 1))), 0,
                    subPixmaps_ - 1);
}

void CMovieBitmap::draw(CDrawContext* context) {
    drawStripFrame(context, background_, size_, offset_, frameForValue(value_), heightOfOneImage_,
                   transparent_);
    setDirty(false);
}

// ------------------------------------------------------------------------------------------ CSplashScreen

CSplashScreenView::CSplashScreenView(const CRect& size, CSplashScreen* owner) : CView(size), owner_(owner) {
    if (owner_ && owner_->getBackground()) setBackground(owner_->getBackground());
}

void CSplashScreenView::draw(CDrawContext* context) {
    if (background_ && owner_) {
        // Alpha, offset and transparency are read from the owner at each draw, so the owner has to
        // outlive this view.
        std::uint8_t alpha = owner_->getAlphaValue();
        context->drawBitmap(background_, size_, owner_->getOffset(), owner_->getTransparency(), alpha);
    }
    setDirty(false);
}

void CSplashScreenView::mouse(CDrawContext* context, CPoint& where, long buttons) {
    (void)where;
    buttons = CControl::buttonsOf(context, buttons);
    if (!(buttons & kLButton)) return;
    // The frame is kept in a local before unSplash() runs the listener, which is foreign code.
    CFrame* frame = frame_;
    if (owner_) owner_->unSplash(context);
    if (frame) {
        frame->setDirty();
        // Closes the modal view only if it is still this one; the listener may have put up another
        // in the meantime.
        if (frame->getModalView() == this)
            frame->setModalView(nullptr); // deletes this view once the event handler has returned
    }
}

CSplashScreen::CSplashScreen(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
                             const CRect& toDisplay, const CPoint& offset)
    : CControl(size, listener, tag, background), toDisplay_(toDisplay), offset_(offset) {}

void CSplashScreen::draw(CDrawContext* context) {
    // The hot spot itself is part of the picture under it; only the opened view draws.
    setDirty(false);
    (void)context;
}

CView* CSplashScreen::createSplashView() {
    // Created on the heap because the frame deletes its modal view when it is closed.
    return new CSplashScreenView(toDisplay_, this);
}

void CSplashScreen::mouse(CDrawContext* context, CPoint& where, long buttons) {
    (void)where;
    if (!mouseEnabled_) return;
    buttons = buttonsOf(context, buttons);
    if (!(buttons & kLButton)) return;
    value_ = value_ == 0.f ? 1.f : 0.f;
    // A press while the value is already set just clears it: no view is opened and the listener is
    // not called.
    if (value_ == 0.f) return;
    if (frame_ && frame_->setModalView(createSplashView())) notify(context);
    CView::setDirty(true);
}

// The value is cleared before the listener is called, so the listener sees 0. A second call finds
// 0 and does nothing.
void CSplashScreen::unSplash(CDrawContext* context) {
    float was = value_;
    value_ = 0.f;
    if (was != 0.f) notify(context);
}

// ------------------------------------------------------------------------------------------ CParamDisplay

CParamDisplay::CParamDisplay(const CRect& size, CBitmap* background, int style)
    : CControl(size, nullptr, 0, background), style_(style) {}

std::string CParamDisplay::valueText() const {
    // A converter gets this 256-byte buffer without its size, so it has to stay within it. The
    // buffer starts zeroed, so a converter that writes nothing yields an empty text.
    char text[256] = {0};
    if (convert_)
        convert_(value_, text, convertData_);
    else
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value_));
    // Ends the text even when a converter filled the whole buffer.
    text[255] = 0;
    return text;
}

void CParamDisplay::drawBackAndFrame(CDrawContext* context) {
    // A bitmap takes precedence over the fill colour, and transparent_ suppresses the fill. The
    // frame is decided separately, by the style alone.
    if (background_)
        context->drawBitmap(background_, size_, backOffset_, transparent_);
    else if (!transparent_) {
        context->setFillColor(backColor_);
        context->fillRect(size_);
    }
    if (!(style_ & kNoFrame)) {
        context->setFrameColor(frameColor_);
        context->drawRect(size_);
    }
}

void CParamDisplay::drawText(CDrawContext* context, const char* text) {
    if (style_ & kNoTextStyle) return;
    context->setFont(font_);
    context->setFontColor(fontColor_);
    // One pixel less on each side keeps the text off the frame line.
    CRect inner(size_.left + 1, size_.top, size_.right - 1, size_.bottom);
    context->drawString(text, inner, align_);
}

void CParamDisplay::draw(CDrawContext* context) {
    // With kNoDrawStyle nothing is painted, but the dirty mark is still cleared, so the control
    // does not keep asking for a redraw.
    if (!(style_ & kNoDrawStyle)) {
        drawBackAndFrame(context);
        drawText(context, valueText().c_str());
    }
    setDirty(false);
}

// --------------------------------------------------------------------------------------------- CTextEdit

CTextEdit::CTextEdit(const CRect& size, CControlListener* listener, long tag, const char* text,
                     CBitmap* background, int style)
    : CParamDisplay(size, background, style) {
    // The CParamDisplay constructor passes no listener and tag 0 to CControl, so both are set
    // here.
    listener_ = listener;
    tag_ = tag;
    setText(text);
}

void CTextEdit::setText(const char* text) {
    text_ = text ? text : "";
    // Keeps text_ within kMaxText bytes; getText() callers size their buffers by this limit.
    if (text_.size() > kMaxText) text_.resize(kMaxText);
    CView::setDirty(true);
}

void CTextEdit::getText(char* text) const {
    if (!text) return;
    // Copies the terminator too, so the buffer needs room for up to kMaxText + 1 bytes.
    std::memcpy(text, text_.c_str(), text_.size() + 1);
}

void CTextEdit::draw(CDrawContext* context) {
    if (!(style_ & kNoDrawStyle)) {
        drawBackAndFrame(context);
        if (allSelected_ && !text_.empty() && !(style_ & kNoTextStyle)) {
            // The selection: the text in the back colour on a band of the font colour, placed as drawString
            // places the text.
            context->setFont(font_);
            const int w = context->getStringWidth(text_.c_str());
            const CRect inner(size_.left + 1, size_.top, size_.right - 1, size_.bottom);
            int x = inner.left + 1;
            if (align_ == kCenterText)
                x = inner.left + (inner.width() - w) / 2;
            else if (align_ == kRightText)
                x = inner.right - 1 - w;
            CRect band(x - 1, size_.top + 2, x + w + 1, size_.bottom - 2);
            band.left = band.left < inner.left ? inner.left : band.left;
            band.right = band.right > inner.right ? inner.right : band.right;
            context->setFillColor(fontColor_);
            context->fillRect(band);
            context->setFontColor(backColor_);
            context->drawString(text_.c_str(), inner, align_);
        } else {
            std::string shown = editing_ ? text_ + "|" : text_;
            drawText(context, shown.c_str());
        }
    }
    setDirty(false);
}

void CTextEdit::mouse(CDrawContext* context, CPoint& where, long buttons) {
    (void)where;
    if (!mouseEnabled_) return;
    buttons = buttonsOf(context, buttons);
    if (!(buttons & kLButton)) return;
    // The click only asks for the focus; editing starts in takeFocus().
    if (frame_) frame_->setFocusView(this);
}

void CTextEdit::takeFocus() {
    saved_ = text_;
    editing_ = true;
    cancelled_ = false;
    allSelected_ = false;
    CView::setDirty(true);
}

void CTextEdit::looseFocus() {
    if (!editing_) return;
    editing_ = false;
    allSelected_ = false;
    CView::setDirty(true);
    if (cancelled_) {
        text_ = saved_;
        return;
    }
    notify(nullptr);
}

long CTextEdit::onKeyDown(const KeyCode& key) {
    if (!editing_) return -1;
    // Ctrl+A: through a host the key comes as the letter, from X11 as the control character 1.
    const bool selectAll =
        (key.modifiers & kControl) && (key.character == 'a' || key.character == 'A' || key.character == 1);
    if (selectAll) {
        allSelected_ = true;
        CView::setDirty(true);
        return 1;
    }
    const bool wasAllSelected = allSelected_;
    allSelected_ = false;
    if (wasAllSelected) CView::setDirty(true);
    if (key.virt == VKEY_RETURN || key.virt == VKEY_ENTER) {
        if (frame_)
            frame_->setFocusView(nullptr);
        else
            looseFocus();
        return 1;
    }
    if (key.virt == VKEY_ESCAPE) {
        cancelled_ = true;
        if (frame_)
            frame_->setFocusView(nullptr);
        else
            looseFocus();
        return 1;
    }
    if (key.virt == VKEY_BACK || (key.virt == VKEY_DELETE && wasAllSelected)) {
        if (wasAllSelected)
            text_.clear();
        else if (!text_.empty())
            text_.pop_back();
        CView::setDirty(true);
        return 1;
    }
    if (key.character >= 32 && key.character < 256 && key.character != 127 && !(key.modifiers & kControl)) {
        if (wasAllSelected) text_.clear();
        if (text_.size() < kMaxText) text_.push_back(static_cast<char>(key.character));
        CView::setDirty(true);
        return 1;
    }
    return -1;
}

// ------------------------------------------------------------------------------------------- COptionMenu

COptionMenu::COptionMenu(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
                         CBitmap* bgWhenClick, int style)
    : CParamDisplay(size, background, style), bgWhenClick_(bgWhenClick) {
    listener_ = listener;
    tag_ = tag;
    // The menu holds its own reference to this second bitmap, given back in the destructor; null
    // is allowed.
    if (bgWhenClick_) bgWhenClick_->remember();
    // -1 stands for no entry chosen, the same value setCurrent(-1) stores.
    value_ = -1.f;
}

COptionMenu::~COptionMenu() {
    if (bgWhenClick_) bgWhenClick_->forget();
}

bool COptionMenu::addEntry(const char* text, int index) {
    std::string t = text ? text : "";
    // An index outside the list, such as -1, appends instead of failing.
    if (index < 0 || index >= static_cast<int>(entries_.size()))
        entries_.push_back(t);
    else
        entries_.insert(entries_.begin() + index, t);
    return true;
}

bool COptionMenu::setEntry(int index, const char* text) {
    if (index < 0 || index >= static_cast<int>(entries_.size())) return false;
    entries_[static_cast<size_t>(index)] = text ? text : "";
    CView::setDirty(true);
    return true;
}

bool COptionMenu::removeEntry(int index) {
    if (index < 0 || index >= static_cast<int>(entries_.size())) return false;
    entries_.erase(entries_.begin() + index);
    if (current_ >= static_cast<int>(entries_.size())) current_ = -1;
    return true;
}

void COptionMenu::removeAllEntry() {
    entries_.clear();
    current_ = -1;
}

bool COptionMenu::getEntry(int index, char* text) const {
    if (!text) return false;
    if (index < 0 || index >= static_cast<int>(entries_.size())) {
        // A bad index still leaves a valid empty string in the buffer, which has to hold 256
        // bytes.
        text[0] = 0;
        return false;
    }
    std::snprintf(text, 256, "%s", entries_[static_cast<size_t>(index)].c_str());
    return true;
}

std::string COptionMenu::entry(int index) const {
    if (index < 0 || index >= static_cast<int>(entries_.size())) return std::string();
    return entries_[static_cast<size_t>(index)];
}

bool COptionMenu::setCurrent(int index) {
    // -1 is allowed and means no selection. The size is cast to int because an unsigned comparison
    // would turn -1 into a huge number. The listener is not told; mouse() does that itself.
    if (index < -1 || index >= static_cast<int>(entries_.size())) return false;
    current_ = index;
    value_ = static_cast<float>(index);
    return true;
}

// Entries run down a column, then on to the next: with 10 per column, index 23 is column 2, row 3.
CRect COptionMenu::entryRect(int index) const {
    int column = index / itemsPerColumn_;
    int row = index % itemsPerColumn_;
    return CRect(column * kColumnWidth, row * kEntryHeight, (column + 1) * kColumnWidth,
                 (row + 1) * kEntryHeight);
}

CRect COptionMenu::listSize() const {
    int n = static_cast<int>(entries_.size());
    // An empty menu still gets the size of one entry, so the pop-up window never has a zero size.
    if (n == 0) return CRect(0, 0, kColumnWidth, kEntryHeight);
    int rows = n < itemsPerColumn_ ? n : itemsPerColumn_;
    // Rounds up: 23 entries at 10 per column give (23 + 9) / 10 = 3 columns.
    int columns = (n + itemsPerColumn_ - 1) / itemsPerColumn_;
    return CRect(0, 0, columns * kColumnWidth, rows * kEntryHeight);
}

int COptionMenu::entryAt(const CPoint& p) const {
    if (p.x < 0 || p.y < 0) return -1;
    int column = p.x / kColumnWidth;
    int row = p.y / kEntryHeight;
    // Without this test a point below a column would count as the next column's entry: at 10 per
    // column, column 0, row 10 would become index 10.
    if (row >= itemsPerColumn_) return -1;
    int index = column * itemsPerColumn_ + row;
    if (index >= static_cast<int>(entries_.size()) || !listSize().pointInside(p)) return -1;
    return index;
}

void COptionMenu::choose(int index) {
    // Only records the choice; the loop in runPopup() sees it and ends.
    pendingChoice_ = index;
}

void COptionMenu::draw(CDrawContext* context) {
    if (!(style_ & kNoDrawStyle)) {
        drawBackAndFrame(context);
        drawText(context, entry(current_).c_str());
    }
    setDirty(false);
}

namespace {
// The list of a pop-up menu, drawn into the pop-up window's frame. It has the keyboard: Escape cancels,
// Return takes the entry under the highlight, the arrow keys move the highlight.
class MenuListView : public CView {
public:
    MenuListView(const CRect& size, COptionMenu* menu)
        : CView(size), menu_(menu), hover_(menu->getCurrent()) {}
    void setHover(int index) {
        if (index != hover_) {
            hover_ = index;
            setDirty();
        }
    }
    int hover() const { return hover_; }
    // Every press while the list is open comes here (it is the pop-up's modal view, and the pop-up holds the
    // pointer): on an entry it chooses it, anywhere else it closes the list. A quick click whose release came
    // before the next look at the buttons still counts this way.
    void mouse(CDrawContext* context, CPoint& where, long buttons) override {
        (void)context;
        if (!(buttons & (kLButton | kRButton | kMButton))) return;
        menu_->choose(size_.pointInside(where) ? menu_->entryAt(where) : -1);
    }
    long onKeyDown(const KeyCode& key) override {
        const int n = menu_->getNbEntries();
        const int rows = menu_->getNbItemsPerColumn();
        int next = hover_;
        switch (key.virt) {
        case VKEY_ESCAPE:
            menu_->choose(-1);
            return 1;
        case VKEY_RETURN:
        case VKEY_ENTER:
            // With nothing highlighted this passes -1, which closes the list like Escape.
            menu_->choose(hover_);
            return 1;
        case VKEY_UP:
            // Up and Down stop at the ends instead of wrapping; with no highlight both go to the
            // first entry.
            next = hover_ <= 0 ? 0 : hover_ - 1;
            break;
        case VKEY_DOWN:
            next = hover_ < 0 ? 0 : (hover_ + 1 < n ? hover_ + 1 : hover_);
            break;
        case VKEY_LEFT:
            // Left and Right move by a whole column and stay put if there is no entry there: with
            // 23 entries and 10 rows, Right from 15 would be 25, so it stays at 15.
            next = hover_ - rows >= 0 ? hover_ - rows : hover_;
            break;
        case VKEY_RIGHT:
            next = hover_ + rows < n ? hover_ + rows : hover_;
            break;
        default:
            return -1;
        }
        setHover(next);
        return 1;
    }
    void draw(CDrawContext* context) override {
        context->setFillColor(CColor(240, 240, 236));
        context->fillRect(size_);
        context->setFont(kNormalFontSmall);
        for (int i = 0; i < menu_->getNbEntries(); ++i) {
            CRect r = menu_->entryRect(i);
            if (i == hover_) {
                context->setFillColor(CColor(60, 90, 150));
                context->fillRect(r);
                context->setFontColor(kWhiteCColor);
            } else {
                context->setFontColor(kBlackCColor);
            }
            std::string label =
                (i == menu_->getCurrent() && (menu_->getStyle() & kCheckStyle) ? "* " : "  ") +
                menu_->entry(i);
            context->drawString(label.c_str(), CRect(r.left + 4, r.top, r.right - 2, r.bottom), kLeftText);
        }
        context->setFrameColor(CColor(80, 80, 80));
        context->drawRect(size_);
        setDirty(false);
    }

private:
    COptionMenu* menu_;
    int hover_;
};

// Holds a pop-up's input for as long as the pop-up runs and lets it go on every way out.
class InputHold {
public:
    explicit InputHold(PlatformWindow* window) : window_(window) {
        if (window_) window_->takeKeyboardFocus();
    }
    // Releases the pointer whether or not tryHold() ever got it.
    ~InputHold() {
        if (!window_) return;
        window_->releaseInput();
        window_->releaseKeyboardFocus();
    }
    // Tries again until the pointer is held (the press that opened the pop-up belongs to another window
    // until it is released).
    void tryHold() {
        // Once the pointer is held, further calls do nothing, so the loop may call this each
        // round.
        if (window_ && !pointerHeld_) pointerHeld_ = window_->grabInput();
    }

private:
    PlatformWindow* window_;
    bool pointerHeld_ = false;
};
} // namespace

int COptionMenu::runPopup(CDrawContext* context) {
    (void)context;
    pendingChoice_ = -2;
    CRect list = listSize();
    CPoint origin(size_.left, size_.bottom);
    // Screen position of the control: the pointer's screen position minus its position in the frame.
    CPoint screen, local;
    // At a scale the window's offsets are device pixels: the list opens at the frame's scale below the
    // control.
    const int halves = frame_ ? frame_->getScale() : kScale1x;
    if (frame_ && frame_->getPlatformWindow() &&
        frame_->getPlatformWindow()->getScreenMousePosition(screen) &&
        frame_->getPlatformWindow()->getMousePosition(local))
        origin = CPoint(screen.x - local.x + toDevice(size_.left, halves),
                        screen.y - local.y + toDevice(size_.bottom, halves));
    TopLevelOptions options;
    options.title = "";
    options.popup = true;
    options.position = origin;
    options.halves = halves;
    CFrame popup(list, options);
    auto* view = new MenuListView(list, this);
    popup.setModalView(view);
    if (!popup.isWindowValid()) return -1;
    InputHold hold(popup.getPlatformWindow());
    hold.tryHold();
    bool wasDown = (popup.getCurrentMouseButtons() & kLButton) != 0;
    // The list stays until a press (after the opening press was released) picks an entry or lands outside,
    // or a key decides.
    for (int rounds = 0; pendingChoice_ == -2 && popup.isWindowValid(); ++rounds) {
        backend().waitForEvents(15);
        popup.idle();
        if (pendingChoice_ != -2) break;
        hold.tryHold();
        CPoint p;
        bool inside = popup.getCurrentLocation(p) && list.pointInside(p);
        if (inside) view->setHover(entryAt(p));
        bool down = (popup.getCurrentMouseButtons() & kLButton) != 0;
        if (!down && wasDown && rounds > 0 && inside)
            pendingChoice_ = entryAt(p); // released over an entry after dragging into the list
        else if (down && !wasDown)
            pendingChoice_ = inside ? entryAt(p) : -1;
        wasDown = down;
        if (frame_ && frame_->getEditor() && rounds % 4 == 0) frame_->doIdleStuff();
    }
    int choice = pendingChoice_ == -2 ? -1 : pendingChoice_;
    pendingChoice_ = -2;
    return choice;
}

void COptionMenu::mouse(CDrawContext* context, CPoint& where, long buttons) {
    (void)where;
    if (!mouseEnabled_) return;
    buttons = buttonsOf(context, buttons);
    if (!(buttons & kLButton)) return;
    lastResult_ = runPopup(context);
    // A cancel leaves the selection as it was and calls no listener. On a choice the new entry is
    // set first, so the listener already reads it.
    if (lastResult_ >= 0) {
        setCurrent(lastResult_);
        CView::setDirty(true);
        notify(context);
    }
}

} // namespace kit
