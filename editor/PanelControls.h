// The panel's own control classes, derived from the kit's: how each reads the mouse, quantises its value,
// what it draws and whom it tells. The drag arithmetic is a plain value type so it can be checked without a
// display.
#pragma once

#include "kit/Controls.h"

namespace ferrox {

class EditReceiver;

// The linear drag of the panel's knobs and drag strips, one round per pointer reading.
//
// 1000 units span the whole range (4000 with Shift held at the click); upward movement counts twice as much
// as sideways movement, and each round's movement v is accelerated to sign(v)·|v|^1.4 before it joins a
// whole-number accumulator, so a fast move counts more than the sum of slow ones. Pressing or releasing Shift
// during the drag switches to 1/5000 or back to 1/1000 of the range per unit without moving the value.
class KnobDrag {
public:
    // `click` is the position that came with the press, `start` the pointer read just after the first
    // notification, `clickButtons` the press's button word.
    KnobDrag(float value, float min, float max, const kit::CPoint& click, const kit::CPoint& start,
             long clickButtons);
    // The value after a round at pointer `p` with button word `buttons`, clamped to min..max.
    float round(long buttons, const kit::CPoint& p);

private:
    float entry;
    float min;
    float max;
    float range;
    float coefficient;
    kit::CPoint first;       // F: the click
    kit::CPoint previous;    // P: the pointer at the last round
    kit::CPoint accumulator; // A: x gathers the accelerated movement, y stays at the start
    long lastButtons;
};

// A slide switch with n positions; position k is stored as k / n and any value reads back as quantizeStep(v,
// n). A drag follows the pointer along the switch and holds the end positions beyond it; Ctrl-click restores
// the default.
class VeskSwitch : public kit::CHorizontalSwitch {
public:
    VeskSwitch(const kit::CRect& size, kit::CControlListener* listener, long tag, int subPixmaps,
               int heightOfOneImage, int positions, kit::CBitmap* bitmap, const kit::CPoint& offset);
    // The frame (and position) the value shows.
    int frameForValue(float value) const;
    // The stored value of position k.
    float valueForStep(int k) const;
    // The position under a point (frame coordinates), held at the ends: along the bitmap's width.
    virtual int stepFromPoint(const kit::CPoint& where) const;
    void draw(kit::CDrawContext* context) override;
    void mouse(kit::CDrawContext* context, kit::CPoint& where, long buttons = -1) override;
};

// The same with the positions stacked top to bottom, read along one frame height.
class VeskSwitchVert : public VeskSwitch {
public:
    using VeskSwitch::VeskSwitch;
    int stepFromPoint(const kit::CPoint& where) const override;
};

// A momentary step button; getStep tells the listener how far the press steps: 1, 10 with Shift, 100 with
// Ctrl (Ctrl wins).
class VeskKickButton : public kit::CKickButton {
public:
    VeskKickButton(const kit::CRect& size, kit::CControlListener* listener, long tag, int heightOfOneImage,
                   kit::CBitmap* bitmap, const kit::CPoint& offset);
    float getStep() const { return step; }
    static float stepForButtons(long buttons);
    void mouse(kit::CDrawContext* context, kit::CPoint& where, long buttons = -1) override;

protected:
    float step = 1.f;
};

// On/off button storing off as 0 and on as 0.5; any value of 0.5 or more shows on. A click notifies twice:
// first with the old value, then with the new one.
class VeskOnOffButton : public kit::COnOffButton {
public:
    VeskOnOffButton(const kit::CRect& size, kit::CControlListener* listener, long tag, kit::CBitmap* bitmap);
    int frameForValue(float value) const { return value >= 0.5f ? 1 : 0; }
    void draw(kit::CDrawContext* context) override;
    void mouse(kit::CDrawContext* context, kit::CPoint& where, long buttons = -1) override;
};

// The panel's knob: the kit's animated knob with the accelerated linear drag (or the kit's circular one, as
// the knob mode and Alt decide), a Ctrl-click default, and its drag reported to the editor's EditReceiver.
class CAnimKnob2 : public kit::CAnimKnob {
public:
    CAnimKnob2(const kit::CRect& size, kit::CControlListener* listener, long tag, int subPixmaps,
               int heightOfOneImage, kit::CBitmap* bitmap, const kit::CPoint& offset, EditReceiver* receiver);
    void mouse(kit::CDrawContext* context, kit::CPoint& where, long buttons = -1) override;

protected:
    EditReceiver* receiver;
};

// A drag area over the background picture: draws nothing, always drags linearly as CAnimKnob2 does, and takes
// the wheel.
class CInvisableKnob : public kit::CControl {
public:
    CInvisableKnob(const kit::CRect& size, kit::CControlListener* listener, long tag, EditReceiver* receiver);
    void draw(kit::CDrawContext* context) override;
    void mouse(kit::CDrawContext* context, kit::CPoint& where, long buttons = -1) override;
    bool onWheel(kit::CDrawContext* context, const kit::CPoint& where, float distance) override;

protected:
    EditReceiver* receiver;
};

// The about hot spot: draws nothing; a click shows the rear-panel picture over the whole panel.
class CAbout : public kit::CSplashScreen {
public:
    CAbout(const kit::CRect& size, kit::CControlListener* listener, long tag, kit::CBitmap* bitmap,
           const kit::CRect& toDisplay, const kit::CPoint& offset);
    kit::CView* createSplashView() override;
    void draw(kit::CDrawContext* context) override;
    void mouse(kit::CDrawContext* context, kit::CPoint& where, long buttons = -1) override;
};

// The rear-panel picture while it is shown; a click closes it.
class CSplashScreenMyView : public kit::CView {
public:
    CSplashScreenMyView(const kit::CRect& size, CAbout* about);
    void draw(kit::CDrawContext* context) override;
    void mouse(kit::CDrawContext* context, kit::CPoint& where, long buttons = -1) override;

protected:
    CAbout* about;
};

// Both knob classes' linear drag: the first notification, the rounds and the receiver's tag, between
// beginEdit and endEdit.
void runLinearDrag(kit::CControl& control, kit::CDrawContext* context, const kit::CPoint& click,
                   long clickButtons, EditReceiver* receiver);

} // namespace ferrox
