// The preset strip's own controls: push buttons with a hover frame, the file-command buttons, the learn
// toggles and the program rocker.
//
// Frame rules are small static functions that need no display; mouse() runs the gesture through the kit's
// drag loop. GUI thread only.
#pragma once

#include "kit/Controls.h"

namespace ferrox {

class CPresetSystemListener;

// Values the strip's buttons take to pick a frame of their three-frame strips.
inline constexpr float kStripRestValue = 0.f;
inline constexpr float kStripHoverValue = 0.34f;
inline constexpr float kStripPressedValue = 0.67f;
inline constexpr float kStripOnValue = 2.f / 3.f;

// A push button whose strip holds rest, hover and pressed frames. A press shows the pressed frame and tells
// the listener once; the value falls back to 0 at the release.
class CPSKickButton : public kit::CKickButton {
public:
    CPSKickButton(const kit::CRect& size, kit::CControlListener* listener, long tag, int heightOfOneImage,
                  kit::CBitmap* background, const kit::CPoint& offset = kit::CPoint(0, 0));
    // Frame (int)(3 v + 0.5): 0 rest, 1 hover, 2 pressed.
    static int frameForValue(float value) { return static_cast<int>(3.f * value + 0.5f); }

    void draw(kit::CDrawContext* context) override;
    void mouse(kit::CDrawContext* context, kit::CPoint& where, long buttons = -1) override;
};

// A button that carries out one of the file commands itself; its listener is never told.
class CSaveLoadButton : public CPSKickButton {
public:
    enum Action {
        kLoadBank = 0,
        kSaveBank = 1,
        kLoadPreset = 2,
        kSavePreset = 3,
        kLoadMidiSettings = 4,
        kSaveMidiSettings = 5,
        kDefaultBank = 6, // choose one; with exactly left + Ctrl, clear it
    };
    CSaveLoadButton(const kit::CRect& size, CPresetSystemListener* listener, long tag, int heightOfOneImage,
                    kit::CBitmap* background, int action);
    int getAction() const { return action_; }
    // The command of `action` for a click with the button word `buttons`.
    static void runAction(CPresetSystemListener& commands, int action, long buttons);

    void mouse(kit::CDrawContext* context, kit::CPoint& where, long buttons = -1) override;

protected:
    int action_;
    CPresetSystemListener* commands_;
};

// A two-state button whose strip holds off, hover and on frames (a third of the bitmap each). A click turns
// it off when it shows the on frame, else on.
class CPSOnOffButton : public kit::COnOffButton {
public:
    CPSOnOffButton(const kit::CRect& size, kit::CControlListener* listener, long tag,
                   kit::CBitmap* background);
    static int frameForValue(float value) { return static_cast<int>(3.f * value + 0.5f); }
    // The value shows the on frame (or would show one past it); the hover value counts as off.
    static bool isOn(float value) { return frameForValue(value) >= 2; }

    void draw(kit::CDrawContext* context) override;
    void mouse(kit::CDrawContext* context, kit::CPoint& where, long buttons = -1) override;
};

// Steps through programs: -1 while the left half is held, +1 for the right half; ±0.5 shows the hover frame
// of a half. Frames: 0 rest, 1 over left, 2 over right, 3 left pressed, 4 right pressed.
class CPSRockerSwitch : public kit::CRockerSwitch {
public:
    CPSRockerSwitch(const kit::CRect& size, kit::CControlListener* listener, long tag, int heightOfOneImage,
                    kit::CBitmap* background, const kit::CPoint& offset = kit::CPoint(0, 0),
                    int style = kHorizontal);
    static int frameForValue(float value);

    void draw(kit::CDrawContext* context) override;
    // While held the value follows the half under the pointer, and the value at the press elsewhere; each
    // change tells the listener. The release sets 0 without telling.
    void mouse(kit::CDrawContext* context, kit::CPoint& where, long buttons = -1) override;
};

} // namespace ferrox
