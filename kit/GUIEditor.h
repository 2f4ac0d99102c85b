// The kit's editor base: an AEffEditor whose window is a kit frame, with the knob mode and the idle plumbing.
#pragma once

#include "kit/Geometry.h"
#include "vst/AEffEditor.h"
#include "vst/VstInterface.h"

#include <cstdint>

namespace kit {

class CFrame;

class AEffGUIEditor : public vst::AEffEditor {
public:
    explicit AEffGUIEditor(vst::AudioEffect* effect);
    ~AEffGUIEditor() override;

    // Host UI thread. The rectangle set by the derived editor (`rect`, panel pixels) at the scale the window
    // opens at: chosen afresh (chooseScale) while no window is open, which may read the settings and the
    // desktop's resources, else the open window's.
    bool getRect(vst::ERect** rect) override;

    // Host UI thread, before open: the scale factor the host asks for (LV2 ui:scaleFactor), which comes
    // before every other source; 0 or less withdraws it. Inline: the LV2 UI module calls it on the editor
    // that the effect's module made.
    void setHostScale(double factor) { hostScale = factor > 0 ? nearestScale(factor) : 0; }
    int getHostScale() const { return hostScale; }
    // The display scale (kit/Geometry.h) the window opens at or is open at.
    int getScale() const { return scale; }
    // Host UI thread. Remembers the parent window; the derived editor builds its frame afterwards.
    bool open(void* parent) override;
    // Host UI thread. Deletes the frame and every view in it.
    void close() override;
    // Host UI thread, repeatedly while open; never blocks: redraws what changed and handles window events.
    void idle() override;
    // Host UI thread: keys the host forwards go to the frame's focus view.
    bool onKeyDown(vst::int32 character, vst::int32 virtualKey, vst::int32 modifiers) override;
    // Host UI thread: the frame's window while it is valid, else null.
    void* nativeWindow() const override;
    // Host UI thread: the frame's window's display connection, -1 without a valid window.
    int eventFileDescriptor() const override;
    // Host UI thread: 0 circular, 1 relative circular, 2 linear.
    bool setKnobMode(vst::int32 mode) override;

    // The idle work a drag asks for (CView::doIdleStuff): this editor's whole idle cycle.
    virtual void doIdleStuff();
    // A gesture on a parameter starts or ends; told to the host through the effect. GUI thread.
    virtual void beginEdit(long index);
    virtual void endEdit(long index);

    CFrame* getFrame() const { return frame; }

    // The knob mode every knob reads (process-wide, as hosts set it for all editors at once). Any thread.
    static void setGlobalKnobMode(int mode);
    static int getKnobMode();

protected:
    // Where the scale comes from, in order: the host's, then `desktopScaleHint` of the backend, then 1x. A
    // derived editor may put its own sources after the host's. Host UI thread.
    virtual int chooseScale();
    // Fixes the scale the window opens at (open calls it); the answer is the scale.
    int settleScale();

    vst::ERect rect{0, 0, 0, 0};
    CFrame* frame = nullptr;

private:
    vst::ERect scaledRect{0, 0, 0, 0};
    int hostScale = 0;
    int scale = kScale1x;
};

} // namespace kit
