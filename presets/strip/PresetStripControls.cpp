// The preset strip's controls: frames by value and the press gestures.
#include "presets/strip/PresetStripControls.h"

#include "kit/Bitmap.h"
#include "kit/DrawContext.h"
#include "presets/strip/PresetSystemEditor.h"

namespace ferrox {

using kit::CPoint;

namespace {
// Tests the one bit, so modifier keys or other buttons held as well do not matter. The gestures
// also hand it to trackMouse as the condition for going on.
bool leftHeld(long buttons) {
    return (buttons & kit::kLButton) != 0;
}
// The press gestures here only wait for the release; the drag loop still lets the panel idle meanwhile.
void noRound(long, const CPoint&) {}

// Frames lie below one another in the bitmap: frame 2 of a strip with 14-pixel frames starts 28
// pixels below the offset. Without a bitmap nothing is drawn.
void drawBand(kit::CDrawContext* context, kit::CBitmap* bitmap, const kit::CRect& r, const CPoint& offset,
              int frame, int height, bool transparent) {
    if (bitmap) context->drawBitmap(bitmap, r, CPoint(offset.x, offset.y + frame * height), transparent);
}
} // namespace

// ------------------------------------------------------------------------------------------ CPSKickButton

CPSKickButton::CPSKickButton(const kit::CRect& size, kit::CControlListener* listener, long tag,
                             int heightOfOneImage, kit::CBitmap* background, const CPoint& offset)
    : kit::CKickButton(size, listener, tag, heightOfOneImage, background, offset) {}

void CPSKickButton::draw(kit::CDrawContext* context) {
    drawBand(context, background_, size_, offset_, frameForValue(value_), heightOfOneImage_, transparent_);
    setDirty(false);
}

void CPSKickButton::mouse(kit::CDrawContext* context, CPoint& where, long buttons) {
    if (!mouseEnabled_) return;
    buttons = buttonsOf(context, buttons);
    if (!leftHeld(buttons)) return;
    // The pressed value must be in place before notify, because the listener reads it back: the
    // editor's store button acts only on a value other than 0. 0.67 gives (int)(2.01 + 0.5) = 2,
    // the pressed frame.
    value_ = kStripPressedValue;
    notify(context);
    trackMouse(context, where, buttons, leftHeld, noRound);
    // The next hover update redraws it.
    value_ = kStripRestValue;
}

// ---------------------------------------------------------------------------------------- CSaveLoadButton

CSaveLoadButton::CSaveLoadButton(const kit::CRect& size, CPresetSystemListener* listener, long tag,
                                 int heightOfOneImage, kit::CBitmap* background, int action)
    : CPSKickButton(size, listener, tag, heightOfOneImage, background), action_(action), commands_(listener) {
}

// Needs neither a control nor a display; an unknown action does nothing.
void CSaveLoadButton::runAction(CPresetSystemListener& commands, int action, long buttons) {
    switch (action) {
    case kLoadBank:
        commands.loadBank();
        break;
    case kSaveBank:
        commands.saveBank();
        break;
    case kLoadPreset:
        commands.loadPreset();
        break;
    case kSavePreset:
        commands.savePreset();
        break;
    case kLoadMidiSettings:
        commands.loadMidiSettings();
        break;
    case kSaveMidiSettings:
        commands.saveMidiSettings();
        break;
    case kDefaultBank:
        // An equality and not a bit test: left + Ctrl + Shift still opens the choice, so the
        // default bank is cleared only by the exact combination.
        if (buttons == (kit::kLButton | kit::kControl))
            commands.clearDefaultBank();
        else
            commands.selectDefaultBank();
        break;
    default:
        break;
    }
}

void CSaveLoadButton::mouse(kit::CDrawContext* context, CPoint& where, long buttons) {
    if (!mouseEnabled_) return;
    buttons = buttonsOf(context, buttons);
    // All the conditions are checked before the pressed value is set, so a refused click leaves
    // the button as it was.
    if (!leftHeld(buttons) || !listener_ || !context || !commands_) return;
    value_ = kStripPressedValue;
    // The commands own their dialogs, which belong to the editor's window.
    runAction(*commands_, action_, buttons);
    trackMouse(context, where, buttons, leftHeld, noRound);
    value_ = kStripRestValue;
    // value_ was written directly, so the control is marked dirty here to have the rest frame
    // drawn.
    setDirty();
}

// ----------------------------------------------------------------------------------------- CPSOnOffButton

CPSOnOffButton::CPSOnOffButton(const kit::CRect& size, kit::CControlListener* listener, long tag,
                               kit::CBitmap* background)
    : kit::COnOffButton(size, listener, tag, background) {}

void CPSOnOffButton::draw(kit::CDrawContext* context) {
    // The frame height comes from the bitmap itself: a 42-pixel picture gives three frames of 14.
    // Without a picture it is 0, and drawBand then draws nothing.
    const int h = background_ ? background_->getHeight() / 3 : 0;
    drawBand(context, background_, size_, CPoint(0, 0), frameForValue(value_), h, transparent_);
    setDirty(false);
}

void CPSOnOffButton::mouse(kit::CDrawContext* context, CPoint& where, long buttons) {
    (void)where;
    if (!mouseEnabled_) return;
    buttons = buttonsOf(context, buttons);
    if (!leftHeld(buttons)) return;
    // A click normally finds the hover value: 0.34 gives frame 1, counts as off and turns the
    // button on. 2/3 gives frame 2 and turns it off.
    value_ = isOn(value_) ? kStripRestValue : kStripOnValue;
    doIdleStuff();
    // Told after the value has flipped, so the listener reads the new state, and told once per
    // click because no drag follows.
    notify(context);
}

// ---------------------------------------------------------------------------------------- CPSRockerSwitch

CPSRockerSwitch::CPSRockerSwitch(const kit::CRect& size, kit::CControlListener* listener, long tag,
                                 int heightOfOneImage, kit::CBitmap* background, const CPoint& offset,
                                 int style)
    : kit::CRockerSwitch(size, listener, tag, heightOfOneImage, background, offset, style) {}

// Exact comparison works because 1 and 0.5 have exact float forms and are assigned as constants,
// never computed. Any other value shows the rest frame.
int CPSRockerSwitch::frameForValue(float value) {
    if (value == 1.f) return 4;
    if (value == -1.f) return 3;
    if (value == 0.5f) return 2;
    if (value == -0.5f) return 1;
    return 0;
}

void CPSRockerSwitch::draw(kit::CDrawContext* context) {
    drawBand(context, background_, size_, offset_, frameForValue(value_), heightOfOneImage_, transparent_);
    setDirty(false);
}

void CPSRockerSwitch::mouse(kit::CDrawContext* context, CPoint& where, long buttons) {
    if (!mouseEnabled_) return;
    buttons = buttonsOf(context, buttons);
    if (!leftHeld(buttons)) return;
    // Kept for the time the pointer is off both halves; it may be a hover value of -0.5 or 0.5 as
    // well as 0.
    const float atPress = value_;
    // Compared with what this gesture last showed, not with value_: the hover update between two rounds may
    // reset a hover value that the next round shows again, which is no change.
    float shown = atPress;
    trackMouse(context, where, buttons, leftHeld, [&](long, const CPoint& p) {
        const float half = valueFromPoint(p);
        value_ = half != 0.f ? half : atPress;
        // Only a change is reported, so holding the button does not repeat the step: with the
        // right half held, 1 is told once, and sliding to the left half then tells -1.
        if (value_ != shown) {
            shown = value_;
            notify(context);
        }
    });
    // Set without notify, so the release is no further step; the next hover update may show a
    // hover frame again.
    value_ = 0.f;
}

} // namespace ferrox
