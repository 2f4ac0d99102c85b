// The kit's editor base: an AEffEditor whose window is a kit frame, with the knob mode and the idle plumbing.
#pragma once

#include "vst/AEffEditor.h"
#include "vst/VstInterface.h"

#include <cstdint>

namespace kit {

class CFrame;

class AEffGUIEditor : public vst::AEffEditor {
public:
    explicit AEffGUIEditor(vst::AudioEffect* effect);
    ~AEffGUIEditor() override;

    // Host UI thread; never blocks. The rectangle set by the derived editor (`rect`).
    bool getRect(vst::ERect** rect) override;
    // Host UI thread. Remembers the parent window; the derived editor builds its frame afterwards.
    bool open(void* parent) override;
    // Host UI thread. Deletes the frame and every view in it.
    void close() override;
    // Host UI thread, repeatedly while open; never blocks: redraws what changed and handles window events.
    void idle() override;
    // Host UI thread: keys the host forwards go to the frame's focus view.
    bool onKeyDown(vst::int32 character, vst::int32 virtualKey, vst::int32 modifiers) override;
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
    vst::ERect rect{0, 0, 0, 0};
    CFrame* frame = nullptr;
};

} // namespace kit
