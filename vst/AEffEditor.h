// Editor base driven by the plug-in dispatcher: rectangle query, open on a host window, close, idle, keys,
// knob mode.
#pragma once

#include "vst/VstInterface.h"

namespace vst {

class AudioEffect;

// The host talks to an editor only through the effect's dispatcher (effEditGetRect, effEditOpen,
// effEditClose, effEditIdle, effEditKeyDown/Up, effSetEditKnob). A graphical kit derives its editor base from
// this class; the effect owns the editor (AudioEffect::setEditor) and deletes it with itself.
class AEffEditor {
public:
    explicit AEffEditor(AudioEffect* effect = nullptr) : effect(effect) {}
    virtual ~AEffEditor() = default;

    AEffEditor(const AEffEditor&) = delete;
    AEffEditor& operator=(const AEffEditor&) = delete;

    // Host UI thread; never blocks. Points *rect at the editor's rectangle (owned by the editor).
    virtual bool getRect(ERect** rect) {
        if (rect) *rect = nullptr;
        return false;
    }
    // Host UI thread; may block while the window is built. parent is the host's native window (an X11
    // Window).
    virtual bool open(void* parent) {
        systemWindow = parent;
        return false;
    }
    // Host UI thread; may block while the window is torn down.
    virtual void close() { systemWindow = nullptr; }
    // Host UI thread, repeatedly while open; must not block.
    virtual void idle() {}
    // Host UI thread. character: ASCII code, virtualKey: VST virtual key code, modifiers: VST modifier bits.
    virtual bool onKeyDown(int32 character, int32 virtualKey, int32 modifiers) {
        (void)character;
        (void)virtualKey;
        (void)modifiers;
        return false;
    }
    virtual bool onKeyUp(int32 character, int32 virtualKey, int32 modifiers) {
        (void)character;
        (void)virtualKey;
        (void)modifiers;
        return false;
    }
    // Host UI thread. The editor's own native window (an X11 Window, a child of the parent given to open),
    // or null while none is open or after the parent destroyed it.
    virtual void* nativeWindow() const { return nullptr; }
    // Host UI thread. The file descriptor of the display connection the open window's events arrive on, or
    // -1: a host run loop that watches it calls idle when it is readable.
    virtual int eventFileDescriptor() const { return -1; }
    // Host UI thread: 0 circular, 1 relative circular, 2 linear knob dragging.
    virtual bool setKnobMode(int32 mode) {
        (void)mode;
        return false;
    }

    AudioEffect* getEffect() const { return effect; }
    void* getSystemWindow() const { return systemWindow; }

protected:
    AudioEffect* effect;
    void* systemWindow = nullptr;
};

} // namespace vst
