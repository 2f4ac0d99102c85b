// The LV2 plug-in object behind the handle: the effect of the VST module, created through its entry point,
// with a host callback of its own that answers from the LV2 side.
#pragma once

#include "lv2/Instance.h"
#include "presets/EditorServices.h"
#include "vst/VstInterface.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <cstdint>

namespace ferrox {
namespace lv2 {

// Keys of the saved state.
constexpr const char* kStateBankUri = "urn:vesk-sonics:ferrox#bank";
constexpr const char* kStateControllersUri = "urn:vesk-sonics:ferrox#controllers";
constexpr const char* kStateProgramUri = "urn:vesk-sonics:ferrox#program";

// Threading follows the LV2 classes: create, restore and the destructor belong to the instantiation class,
// activate and deactivate too; run to the audio class. The host never runs an instantiation-class call at the
// same time as any other call on the same instance, so restore loads the bank directly, without the worker.
// save may run beside run(): it reads each program value whole (the records keep them as atomic words), so a
// control change arriving meanwhile is saved either before or after, never torn.
class Plugin final : public Instance {
public:
    struct Uris {
        LV2_URID atomBlank, atomObject, atomFloat, atomDouble, atomInt, atomLong, atomChunk;
        LV2_URID midiEvent;
        LV2_URID timePosition, timeBar, timeBarBeat, timeBeat, timeBeatsPerBar, timeBeatUnit,
            timeBeatsPerMinute, timeSpeed;
        LV2_URID stateBank, stateControllers, stateProgram;
    };

    // Null for a rate that is not positive, without the urid:map feature, or when the effect cannot be made.
    // makeEditor gives the effect its editor (null: none), as the module's entry point chooses.
    static Plugin* create(double sampleRate, const LV2_Feature* const* features, EditorFactory makeEditor);
    ~Plugin() override;

    Vesk& effect() override;
    void setAutomateListener(AutomateListener listener, void* context,
                             GestureListener gestures = nullptr) override;
    void clearAutomateListener() override;

    void connectPort(std::uint32_t port, void* data);
    void activate();
    void deactivate();
    void run(std::uint32_t frames);
    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    static vst::intptr hostCallback(vst::AEffect* effect, vst::int32 opcode, vst::int32 index,
                                    vst::intptr value, void* ptr, float opt);

private:
    // The transport as time:Position last told it, moved on by every block while it plays.
    struct Transport {
        bool tempoKnown = false;
        bool ppqKnown = false;
        double bpm = 120.0;
        double speed = 0.0;
        double beatsPerBar = 4.0;
        double beatUnit = 4.0;
        double ppq = 0.0;
    };

    static constexpr std::uint32_t kScratchFrames = 1024;

    Plugin(double sampleRate, const LV2_URID_Map& map, const LV2_Options_Option* options);

    vst::intptr dispatch(vst::int32 opcode, vst::int32 index = 0, vst::intptr value = 0, void* ptr = nullptr,
                         float opt = 0.0f);
    vst::intptr answer(vst::int32 opcode, vst::int32 index, vst::intptr value, void* ptr, float opt);
    void notifyAutomate(int index, float value);
    void notifyGesture(int index, bool begins);
    // The port values that match the effect's parameters now: ports still showing them are not applied.
    void takePortsFromEffect();
    // Applies the ports the host moved since the last block; true when there was one.
    bool applyControlPorts();
    // Takes the ports as they stand as the host's view of the effect, applying none.
    void adoptControlPorts();
    void readPosition(const LV2_Atom_Object* object);
    void advanceTransport(std::uint32_t frames);
    void processAudio(std::uint32_t from, std::uint32_t to);
    void sendMidi(const std::uint8_t* bytes, std::uint32_t size);

    Uris uris{};
    double sampleRate;
    // Told to the effect when the host names no maximum block length.
    vst::int32 blockSize = 4096;
    vst::AEffect* effectRecord = nullptr;
    Vesk* hosted = nullptr;

    const float* audioIn[2] = {};
    float* audioOut[2] = {};
    const LV2_Atom_Sequence* events = nullptr;
    const LV2_Atom_Sequence* timeEvents = nullptr;
    const float* controls[kNumOwnParameters] = {};
    float lastPortValue[kNumOwnParameters] = {};
    // Set by activate until the first block; set by a restore that loaded something until the next block.
    bool freshlyActivated = false;
    bool portsFollowState = false;

    Transport transport;
    vst::VstTimeInfo timeInfo{};
    float scratch[2][kScratchFrames] = {};

    std::atomic<AutomateListener> listener{nullptr};
    std::atomic<GestureListener> gestureListener{nullptr};
    std::atomic<void*> listenerContext{nullptr};
    std::atomic<int> listenerCalls{0};
};

// The plug-in's descriptor (index 0; null for others), its instances made with makeEditor.
const LV2_Descriptor* descriptor(std::uint32_t index, EditorFactory makeEditor);

} // namespace lv2
} // namespace ferrox
