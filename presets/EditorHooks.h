// The calls the effect and the preset system make on their editor, so neither depends on the widget kit.
#pragma once

namespace ferrox {

class EditorHooks {
public:
    virtual ~EditorHooks() = default;
    // Any thread (host, audio, editor); never blocks, never touches the display: stores the value, idle
    // redraws.
    virtual void setParameter(int index, float value) = 0;
    // Thread that selects a program; before the program's values are pushed.
    virtual void programWillLoad() = 0;
    // Any thread, the audio thread included (tempo sync from the block set-up); stores only.
    virtual void tempoChanged(float tempoNorm) = 0;
    // Thread that renames or selects the current program; stores only: the name field shows it at idle.
    virtual void programNameChanged(int program, const char* name) = 0;
    // Thread that ends MIDI learn or unlearn (host, audio or editor); stores only: the button shows off.
    virtual void learnStopped() {}
    virtual void unlearnStopped() {}
};

} // namespace ferrox
