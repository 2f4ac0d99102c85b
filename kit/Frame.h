// The frame: the view that owns a window, the off-screen pixels behind it and every view drawn into it.
#pragma once

#include "kit/Platform.h"
#include "kit/View.h"

#include <memory>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace kit {

class AEffGUIEditor;

// GUI thread only. The frame owns its views (added with addView) and its modal view; it deletes them when
// they are removed or when it goes.
class CFrame : public CView, private PlatformWindowListener {
public:
    // A frame inside the native window `systemWindow` (a host's editor window), driven by `editor`. `size` is
    // in panel pixels; the window is that size at the scale `halves` (Geometry.h).
    CFrame(const CRect& size, void* systemWindow, AEffGUIEditor* editor, int halves = kScale1x);
    // A frame in a window of its own on the desktop, at the options' scale.
    CFrame(const CRect& size, const TopLevelOptions& options);

    // The display scale the frame draws at; every position it hands out or takes is in panel pixels.
    int getScale() const { return halves_; }
    // The window's size in device pixels.
    int getDeviceWidth() const { return toDeviceEnd(size_.width(), halves_); }
    int getDeviceHeight() const { return toDeviceEnd(size_.height(), halves_); }
    ~CFrame() override;

    // True while the window exists (false when it could not be made or was destroyed from outside).
    bool isWindowValid() const { return window_ && window_->isValid(); }
    PlatformWindow* getPlatformWindow() const { return window_.get(); }
    AEffGUIEditor* getEditor() const { return editor_; }

    bool addView(CView* view); // takes ownership; false (and the view deleted) when view is null or present
    bool removeView(CView* view, bool deleteIt = true);
    void removeAll(bool deleteThem = true);
    bool isChild(const CView* view) const;
    int getNbViews() const { return static_cast<int>(views_.size()); }
    CView* getView(int index) const;
    // The topmost view whose rectangle holds the point (the last one added); with mouseOnly, only views that
    // take the mouse.
    CView* getViewAt(const CPoint& where, bool mouseOnly = false) const;

    // The modal view takes every mouse, wheel and key event until it is cleared. A new one is refused while
    // one is open. The frame owns it; clearing deletes it once no event handler is running any more.
    bool setModalView(CView* view);
    CView* getModalView() const { return modal_; }
    void setFocusView(CView* view);
    CView* getFocusView() const { return focus_; }

    void setBackground(CBitmap* background) override;
    void draw(CDrawContext* context) override;
    void mouse(CDrawContext* context, CPoint& where, long buttons = -1) override;
    bool onWheel(CDrawContext* context, const CPoint& where, CMouseWheelAxis axis, float distance) override;
    bool onWheel(CDrawContext* context, const CPoint& where, float distance) override;
    long onKeyDown(const KeyCode& key) override;

    // Handles pending window events, then redraws every dirty view and copies the changed pixels to the
    // window.
    void idle();
    // The idle work a drag loop asks for: the editor's idle when there is an editor, else the frame's own.
    void doIdleStuff();
    // Redraws everything at the next idle.
    void setDirty(bool dirty = true) override;
    // Redraws now whatever is dirty (used by idle and by tests).
    void updateDirtyViews();

    // Pointer relative to the frame in panel pixels, read now; false without a window.
    bool getCurrentLocation(CPoint& where);
    int getCurrentMouseButtons();

    // A context drawing into the frame's pixels; the caller deletes it.
    CDrawContext* createDrawContext();
    // The off-screen pixels (the window's device size, premultiplied ARGB).
    PixelBuffer getPixels() const;

    // Number of frames alive in the process (leak checks in tests).
    static int liveCount();

private:
    void initPixels();
    void present(const CRect& area); // panel pixels
    void presentDevice(const CRect& area);
    void deleteZombies();
    void platformMouseDown(const CPoint& where, int buttons) override;
    void platformMouseUp(const CPoint& where, int buttons) override;
    void platformMouseMoved(const CPoint& where, int buttons) override;
    void platformWheel(const CPoint& where, CMouseWheelAxis axis, float distance, int buttons) override;
    void platformKeyDown(const KeyCode& key) override;
    void platformExposed(const CRect& area) override;
    void platformWindowGone() override;

    AEffGUIEditor* editor_ = nullptr;
    int halves_ = kScale1x;
    std::unique_ptr<PlatformWindow> window_;
    cairo_surface_t* pixels_ = nullptr;
    std::vector<CView*> views_;
    std::vector<CView*> zombies_; // removed while an event handler may still be running in them
    CView* modal_ = nullptr;
    CView* focus_ = nullptr;
    int handlerDepth_ = 0; // >0 while a mouse, wheel or key handler runs
};

} // namespace kit
