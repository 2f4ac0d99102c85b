// The object behind the LV2 plug-in's handle, as the UI reaches it through the instance-access feature: the
// hosted effect, the port layout, the conversion between normalised values and port units, and the listener
// that hears every automated change the effect reports.
#pragma once

#include "adapter/PluginCore.h"
#include "presets/Program.h"

#include <cstdint>

namespace ferrox {

class Vesk;

namespace lv2 {

constexpr const char* kPluginUri = "urn:vesk-sonics:ferrox";
constexpr const char* kUiUri = "urn:vesk-sonics:ferrox#ui";

// Port layout, the one place it is defined: the stereo audio input, the stereo audio output, the event input
// (atom:Sequence of MIDI and time:Position), one control input per own parameter in parameter order, so
// parameter i is port kFirstParameterPort + i, and last the time input (atom:Sequence of time:Position
// alone). The 48 MIDI-assignment parameters have no ports.
//
// The time input exists beside the event input because a host may feed a port that takes MIDI only from a
// MIDI stream: Ardour on an audio track connects no MIDI to it and so sends it no position either, while it
// always sends the transport to a port that supports time:Position and not MIDI. It comes last so every
// earlier port keeps the index saved sessions and automation refer to.
enum Port : std::uint32_t {
    kAudioInLeft = 0,
    kAudioInRight = 1,
    kAudioOutLeft = 2,
    kAudioOutRight = 3,
    kEventsIn = 4,
    kFirstParameterPort = 5,
    kTimeIn = kFirstParameterPort + kNumOwnParameters,
};
constexpr std::uint32_t kNumPorts = kTimeIn + 1;

constexpr std::uint32_t parameterPort(int index) {
    return kFirstParameterPort + static_cast<std::uint32_t>(index);
}
// The parameter a port carries, or -1 for the audio, event and time ports and indices beyond the last port.
constexpr int portParameter(std::uint32_t port) {
    return port >= kFirstParameterPort && port < kTimeIn ? static_cast<int>(port - kFirstParameterPort) : -1;
}

// The plug-in applies a control port to the effect at the start of run() only when the port's value differs
// from what it was at the previous run (the first run after a restore applies none: the restored state wins
// over the port values the host kept), so the effect keeps values that MIDI, the editor or a program load
// gave it until the host moves that port. Writing a port the value the effect already has is therefore
// harmless; a UI that writes the port for every change the listener below reports keeps the host's ports,
// automation and the effect in step.

// Any thread, never block. A port shows parameter i in the unit its description names (dB, ms, Hz, %, a step
// number for stepped parameters, 0/1 for switches, or the normalised value itself). Indices outside 0..47
// answer the value unchanged. portValue(i, normalizedValue(i, p)) is p within float rounding, and a port
// value outside the port's range, or not a number, gives a normalised value inside 0..1.
float portValue(int index, float normalized);
float normalizedValue(int index, float portValue);

// Receives (parameter index, normalised value) for each change the effect reports as automated
// (audioMasterAutomate): the editor's own edits (on the thread that made them), program loads, state restore
// included (on the thread that selects the program). Indices 0..47 have ports; 48..95 are the controller
// assignments, which have none. The effect applies MIDI control changes inside run() without reporting them,
// as in the VST build. The listener must not block and must not call the instance's listener functions.
using AutomateListener = void (*)(void* context, int index, float normalized);
// Receives (parameter index, true) when the effect begins an edit of a parameter (audioMasterBeginEdit: a
// panel gesture starts, or a program load is about to report the value) and (index, false) when it ends it
// (audioMasterEndEdit), on the threads the automate listener hears the values on, under the same rules. The
// values of the edit are reported between the two.
using GestureListener = void (*)(void* context, int index, bool begins);

// The LV2_Handle of the plug-in is a pointer to this class (static_cast<Instance*>(handle) is exact), which
// is what the host hands the UI with the instance-access feature.
class Instance {
public:
    virtual ~Instance() = default;

    // The effect the plug-in hosts, alive as long as the instance. Its calls keep their own threading rules.
    // It was made by pluginMain as in the VST module, given the editor library's factory by the LV2 module's
    // entry point when that library is built, so it carries the same editor:
    // effect().getAeffect()->dispatcher with effEditGetRect / effEditOpen (the parent X11 window) /
    // effEditIdle / effEditClose drives it.
    virtual Vesk& effect() = 0;
    // The effect's editor embedded in a host window, through the adapter core: the UI opens, idles and closes
    // the panel with it as every format does.
    virtual adapter::EditorEmbedding& editorEmbedding() = 0;

    // Any thread but the audio thread. One listener at a time: setting replaces the one before. After
    // clearAutomateListener returns, the listener that was set is not running and is not called again.
    virtual void setAutomateListener(AutomateListener listener, void* context,
                                     GestureListener gestures = nullptr) = 0;
    virtual void clearAutomateListener() = 0;
};

} // namespace lv2
} // namespace ferrox
