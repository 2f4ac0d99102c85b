// The object behind the LV2 plug-in's handle, as the UI reaches it through the instance-access feature: the
// hosted effect, the port layout, the conversion between normalised values and port units, and the listener
// that hears every automated change the effect reports.
#pragma once

#include "presets/Program.h"

#include <cstdint>

namespace ferrox {

class Vesk;

namespace lv2 {

constexpr const char* kPluginUri = "urn:vesk-sonics:ferrox";
constexpr const char* kUiUri = "urn:vesk-sonics:ferrox#ui";

// Port layout, the one place it is defined: the stereo audio input, the stereo audio output, the event input
// (atom:Sequence of MIDI and time:Position), then one control input per own parameter in parameter order, so
// parameter i is port kFirstParameterPort + i. The 48 MIDI-assignment parameters have no ports.
enum Port : std::uint32_t {
    kAudioInLeft = 0,
    kAudioInRight = 1,
    kAudioOutLeft = 2,
    kAudioOutRight = 3,
    kEventsIn = 4,
    kFirstParameterPort = 5,
};
constexpr std::uint32_t kNumPorts = kFirstParameterPort + kNumOwnParameters;

constexpr std::uint32_t parameterPort(int index) {
    return kFirstParameterPort + static_cast<std::uint32_t>(index);
}
// The parameter a port carries, or -1 for the audio and event ports and indices beyond the last port.
constexpr int portParameter(std::uint32_t port) {
    return port >= kFirstParameterPort && port < kNumPorts ? static_cast<int>(port - kFirstParameterPort) : -1;
}

// Any thread, never block. A port shows parameter i in the unit its description names (dB, ms, Hz, %, a step
// number for stepped parameters, 0/1 for switches, or the normalised value itself). Indices outside 0..47
// answer the value unchanged. portValue(i, normalizedValue(i, p)) is p within float rounding, and a port value
// outside the port's range, or not a number, gives a normalised value inside 0..1.
float portValue(int index, float normalized);
float normalizedValue(int index, float portValue);

// Receives (parameter index, normalised value) for each change the effect reports as automated: the editor's
// own edits (on the thread that made them), MIDI controller and learn changes inside run() (on the audio
// thread), and program loads (on the thread that selects the program). It must not block and must not call
// back into the instance's listener functions.
using AutomateListener = void (*)(void* context, int index, float normalized);

class Instance {
public:
    virtual ~Instance() = default;

    // The effect the plug-in hosts, alive as long as the instance. Its calls keep their own threading rules.
    virtual Vesk& effect() = 0;

    // Any thread but the audio thread. One listener at a time: setting replaces the one before. After
    // clearAutomateListener returns, the listener that was set is not running and is not called again.
    virtual void setAutomateListener(AutomateListener listener, void* context) = 0;
    virtual void clearAutomateListener() = 0;
};

} // namespace lv2
} // namespace ferrox
