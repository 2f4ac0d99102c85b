// Views and controls of the kit: a rectangle that draws and takes the mouse; a control adds a value.
//
// Value logic (range, default, wheel step, what counts as dirty, which frame a value shows) lives in the
// classes themselves and needs no display; drawing goes through a CDrawContext and events arrive from the
// frame. Everything here runs on the GUI thread.
#pragma once

#include "kit/Geometry.h"
#include "kit/Mouse.h"

#include <cstdint>

namespace kit {

class CBitmap;
class CDrawContext;
class CFrame;
class CControl;

class CView {
public:
    explicit CView(const CRect& size);
    virtual ~CView();
    CView(const CView&) = delete;
    CView& operator=(const CView&) = delete;

    virtual void draw(CDrawContext* context);
    // A press of the mouse inside the view; buttons is the button word of the press, or -1 when the view must
    // read it from the context. Controls with a drag stay inside until the button is released.
    virtual void mouse(CDrawContext* context, CPoint& where, long buttons = -1);
    // The wheel: distance in notches, positive up or right. True when the view took the event.
    virtual bool onWheel(CDrawContext* context, const CPoint& where, float distance);
    virtual bool onWheel(CDrawContext* context, const CPoint& where, CMouseWheelAxis axis, float distance);
    // A key while the view has the focus: 1 taken, -1 not taken.
    virtual long onKeyDown(const KeyCode& key);
    virtual void takeFocus() {}
    virtual void looseFocus() {}

    virtual bool isDirty() const { return dirty_; }
    virtual void setDirty(bool dirty = true) { dirty_ = dirty; }
    virtual bool hitTest(const CPoint& where) const { return size_.pointInside(where); }

    void setMouseEnabled(bool enabled) { mouseEnabled_ = enabled; }
    bool getMouseEnabled() const { return mouseEnabled_; }
    void setTransparency(bool transparent) { transparent_ = transparent; }
    bool getTransparency() const { return transparent_; }

    const CRect& getViewSize() const { return size_; }
    void getViewSize(CRect& r) const { r = size_; }
    virtual void setViewSize(const CRect& r) {
        size_ = r;
        setDirty();
    }
    int getWidth() const { return size_.width(); }
    int getHeight() const { return size_.height(); }

    CFrame* getFrame() const { return frame_; }
    virtual void attached(CFrame* frame) { frame_ = frame; }
    virtual void removed() { frame_ = nullptr; }

    // Background picture drawn under the view's own content, from `backOffset` in the bitmap.
    virtual void setBackground(CBitmap* background);
    CBitmap* getBackground() const { return background_; }
    void setBackOffset(const CPoint& offset) { backOffset_ = offset; }
    const CPoint& getBackOffset() const { return backOffset_; }

    // Lets the frame run its idle work (redraw, events) from inside a drag.
    void doIdleStuff();

    // The drag loop every control uses. `round(buttons, where)` runs at once with the click's own button word
    // and position, so a click whose release is already queued still takes effect once; then again while
    // `holding(buttons)` answers true for the button word read now. Each round ends by sleeping until the
    // pointer moves or a tick of kDragTickMs passes (a button held still costs no processor), reading the
    // pointer again and letting the kit do its idle work, so the panel keeps redrawing during the drag.
    template <class Holding, class Round>
    void trackMouse(CDrawContext* context, CPoint where, long buttons, Holding holding, Round round);
    static constexpr int kDragTickMs = 10;

protected:
    // One pause of a drag: returns when pointer input arrives or after kDragTickMs.
    void waitForPointer();
    // The pointer relative to the frame and the button word of this moment.
    static void readPointer(CDrawContext* context, CPoint& where);
    static long readButtons(CDrawContext* context);

    CRect size_;
    CFrame* frame_ = nullptr;
    CBitmap* background_ = nullptr;
    CPoint backOffset_;
    bool dirty_ = true;
    bool mouseEnabled_ = true;
    bool transparent_ = false;
};

class CControlListener {
public:
    virtual ~CControlListener() = default;
    virtual void valueChanged(CDrawContext* context, CControl* control) = 0;
    // A click with a modifier held; a non-zero answer claims it and the control does nothing else.
    virtual long controlModifierClicked(CDrawContext* context, CControl* control, long button) {
        (void)context;
        (void)control;
        (void)button;
        return 0;
    }
};

class CControl : public CView {
public:
    CControl(const CRect& size, CControlListener* listener = nullptr, long tag = 0,
             CBitmap* background = nullptr);
    ~CControl() override;

    virtual void setValue(float value) { value_ = value; }
    float getValue() const { return value_; }
    void setMin(float v) { vmin_ = v; }
    float getMin() const { return vmin_; }
    void setMax(float v) { vmax_ = v; }
    float getMax() const { return vmax_; }
    float getRange() const { return vmax_ - vmin_; }
    void setDefaultValue(float v) { defaultValue_ = v; }
    float getDefaultValue() const { return defaultValue_; }
    void setWheelInc(float v) { wheelInc_ = v; }
    float getWheelInc() const { return wheelInc_; }
    // The value the control showed when it was last drawn.
    void setOldValue(float v) { oldValue_ = v; }
    float getOldValue() const { return oldValue_; }
    long getTag() const { return tag_; }
    void setTag(long tag) { tag_ = tag; }
    CControlListener* getListener() const { return listener_; }
    void setListener(CControlListener* listener) { listener_ = listener; }

    // Dirty: the value differs from the one last drawn, or a redraw was asked for.
    bool isDirty() const override { return value_ != oldValue_ || CView::isDirty(); }
    // Clearing marks the current value as drawn.
    void setDirty(bool dirty = true) override;

    // Brings the value back into min..max.
    void bounceValue();
    // Tells the host that a gesture on this control's parameter starts or ends (through the frame's editor).
    void beginEdit();
    void endEdit();
    // Calls the listener's valueChanged.
    void notify(CDrawContext* context);
    // The button word the event brought, or the context's when none came.
    static long buttonsOf(CDrawContext* context, long buttons);

    void setAlphaValue(std::uint8_t alpha) { alpha_ = alpha; }
    std::uint8_t getAlphaValue() const { return alpha_; }

protected:
    CControlListener* listener_;
    long tag_;
    float value_ = 0.f;
    float oldValue_ = 1.f;
    float vmin_ = 0.f;
    float vmax_ = 1.f;
    float defaultValue_ = 0.5f;
    float wheelInc_ = 0.1f;
    std::uint8_t alpha_ = 255;
};

template <class Holding, class Round>
void CView::trackMouse(CDrawContext* context, CPoint where, long buttons, Holding holding, Round round) {
    for (;;) {
        round(buttons, where);
        waitForPointer();
        readPointer(context, where);
        doIdleStuff();
        buttons = readButtons(context);
        if (!holding(buttons)) return;
    }
}

} // namespace kit
