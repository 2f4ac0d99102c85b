// The panel's own control classes, derived from the kit's: how each reads its value for drawing, and its
// drag.
#pragma once

#include "kit/Controls.h"

namespace ferrox {

class EditReceiver;

// A slide switch with n positions; position k is stored as k / n and any value reads back as quantizeStep(v,
// n).
class VeskSwitch : public kit::CHorizontalSwitch {
public:
    VeskSwitch(const kit::CRect& size, kit::CControlListener* listener, long tag, int subPixmaps,
               int heightOfOneImage, int positions, kit::CBitmap* bitmap, const kit::CPoint& offset);
    // The frame (and position) the value shows.
    int frameForValue(float value) const;
    // The stored value of position k.
    float valueForStep(int k) const;
    // The position under a point (frame coordinates), held at the ends.
    virtual int stepFromPoint(const kit::CPoint& where) const;
    void draw(kit::CDrawContext* context) override;
    void mouse(kit::CDrawContext* context, kit::CPoint& where, long buttons = -1) override;
};

// The same with the positions stacked top to bottom (one frame height each).
class VeskSwitchVert : public VeskSwitch {
public:
    using VeskSwitch::VeskSwitch;
    int stepFromPoint(const kit::CPoint& where) const override;
};

// A momentary step button; getStep tells the listener how far the press steps.
class VeskKickButton : public kit::CKickButton {
public:
    VeskKickButton(const kit::CRect& size, kit::CControlListener* listener, long tag, int heightOfOneImage,
                   kit::CBitmap* bitmap, const kit::CPoint& offset);
    float getStep() const { return step; }
    void mouse(kit::CDrawContext* context, kit::CPoint& where, long buttons = -1) override;

protected:
    float step = 1.f;
};

// On/off button storing off as 0 and on as 0.5; any value of 0.5 or more shows on.
class VeskOnOffButton : public kit::COnOffButton {
public:
    VeskOnOffButton(const kit::CRect& size, kit::CControlListener* listener, long tag, kit::CBitmap* bitmap);
    int frameForValue(float value) const { return value >= 0.5f ? 1 : 0; }
    void draw(kit::CDrawContext* context) override;
    void mouse(kit::CDrawContext* context, kit::CPoint& where, long buttons = -1) override;
};

// The panel's knob: the kit's animated knob that reports its drag to the editor's EditReceiver.
class CAnimKnob2 : public kit::CAnimKnob {
public:
    CAnimKnob2(const kit::CRect& size, kit::CControlListener* listener, long tag, int subPixmaps,
               int heightOfOneImage, kit::CBitmap* bitmap, const kit::CPoint& offset, EditReceiver* receiver);
    void mouse(kit::CDrawContext* context, kit::CPoint& where, long buttons = -1) override;

protected:
    EditReceiver* receiver;
};

// A drag area over the background picture: draws nothing, takes a vertical drag and the wheel.
class CInvisableKnob : public kit::CControl {
public:
    CInvisableKnob(const kit::CRect& size, kit::CControlListener* listener, long tag, EditReceiver* receiver);
    void draw(kit::CDrawContext* context) override;
    void mouse(kit::CDrawContext* context, kit::CPoint& where, long buttons = -1) override;
    bool onWheel(kit::CDrawContext* context, const kit::CPoint& where, float distance) override;

    // Pixels of vertical drag over the whole range.
    static constexpr int kDragPixels = 200;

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

} // namespace ferrox
