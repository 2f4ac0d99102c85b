// The LV2 plug-in object behind the handle: the adapter core (the effect of the VST module, created through
// its entry point, with a host callback of its own) driven from the LV2 ports, events and features.
#pragma once

#include "adapter/PluginCore.h"
#include "lv2/Instance.h"
#include "presets/EditorServices.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <memory>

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
    adapter::EditorEmbedding& editorEmbedding() override { return *plugin; }
    void setAutomateListener(AutomateListener listener, void* context,
                             GestureListener gestures = nullptr) override;
    void clearAutomateListener() override;

    adapter::PluginCore& core() { return *plugin; }

    void connectPort(std::uint32_t port, void* data);
    void activate();
    void deactivate();
    void run(std::uint32_t frames);
    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

private:
    Plugin(const LV2_URID_Map& map, std::unique_ptr<adapter::PluginCore> core);

    // The port values that match the effect's parameters now: ports still showing them are not applied.
    void takePortsFromEffect();
    // Applies the ports the host moved since the last block; true when there was one.
    bool applyControlPorts();
    // Takes the ports as they stand as the host's view of the effect, applying none.
    void adoptControlPorts();
    // time:Position into the core's transport (which moves it on by every block while it plays).
    void readPosition(const LV2_Atom_Object* object);
    void processAudio(std::uint32_t from, std::uint32_t to);

    Uris uris{};
    std::unique_ptr<adapter::PluginCore> plugin;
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
};

// The plug-in's descriptor (index 0; null for others), its instances made with makeEditor.
const LV2_Descriptor* descriptor(std::uint32_t index, EditorFactory makeEditor);

} // namespace lv2
} // namespace ferrox
