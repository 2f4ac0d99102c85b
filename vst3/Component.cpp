// The Ferrox component: the VST3 faces of one object around the adapter core.
#include "vst3/Component.h"

#include "vst3/Faces.h"
#include "vst3/View.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace ferrox {
namespace vst3 {
namespace {

constexpr uint32_t kInfiniteTail = 0xFFFFFFFFu;
constexpr v3_speaker_arrangement kStereo = V3_SPEAKER_L | V3_SPEAKER_R;
constexpr int32_t kMidiParameters = kMidiChannels * kMidiControllers;

// The changes of one block in the order they act: parameter points and MIDI, each at its sample.
struct Change {
    int32_t offset;
    enum Kind : uint8_t { Value, Program, Midi } kind;
    uint8_t midi[3];
    int32_t index;
    double value;
};
constexpr size_t kMaxChanges = 1024;

} // namespace

class Component {
public:
    explicit Component(EditorFactory makeEditor);
    ~Component();
    bool ok() const { return core != nullptr; }

    v3_result query(const v3_tuid iid, void** obj);
    uint32_t ref() { return ++refs; }
    uint32_t unref() {
        const uint32_t left = --refs;
        if (left == 0) delete this;
        return left;
    }

    // IPluginBase (both faces share one initialisation).
    v3_result initialize(v3_funknown** context);
    v3_result terminate();

    // IComponent
    int32_t busCount(int32_t type, int32_t direction);
    v3_result busInfo(int32_t type, int32_t direction, int32_t index, v3_bus_info* info);
    v3_result setActive(bool state);
    v3_result setState(v3_bstream** stream);
    v3_result getState(v3_bstream** stream);

    // IAudioProcessor
    v3_result setArrangements(const v3_speaker_arrangement* in, int32_t nIn, const v3_speaker_arrangement* out,
                              int32_t nOut);
    v3_result arrangement(int32_t direction, int32_t index, v3_speaker_arrangement* out);
    v3_result setupProcessing(const v3_process_setup* setup);
    v3_result process(v3_process_data* data);

    // IEditController
    int32_t parameterCount() const { return kNumParameters + 1 + kMidiParameters; }
    v3_result parameterInfo(int32_t index, v3_param_info* info);
    v3_result stringForValue(v3_param_id id, double value, v3_str_128 out);
    v3_result valueForString(v3_param_id id, const int16_t* text, double* value);
    double normalizedToPlain(v3_param_id id, double value);
    double plainToNormalized(v3_param_id id, double plain);
    double normalized(v3_param_id id);
    v3_result setNormalized(v3_param_id id, double value);
    v3_result setHandler(v3_component_handler** handler);
    v3_plugin_view** createView(const char* name);

    // IMidiMapping
    v3_result midiAssignment(int32_t bus, int16_t channel, int16_t controller, v3_param_id* id);

    // IUnitInfo
    v3_result unitInfo(int32_t index, v3_unit_info* info);
    v3_result programListInfo(int32_t index, v3_program_list_info* info);
    v3_result programName(int32_t list, int32_t program, v3_str_128 name);

    Face<Component> componentFace{nullptr, this};
    Face<Component> processorFace{nullptr, this};
    Face<Component> controllerFace{nullptr, this};
    Face<Component> midiMappingFace{nullptr, this};
    Face<Component> unitInfoFace{nullptr, this};
    Face<Component> contextFace{nullptr, this};

private:
    void applyChange(const Change& change);
    void readTransport(const v3_process_context* context);
    void collectChanges(v3_process_data* data, int32_t frames);
    void reportEdit(int index, float value);
    void reportGesture(int index, bool begins);
    static void automated(void* context, int index, float value);
    static void gesture(void* context, int index, bool begins);

    std::atomic<uint32_t> refs{1};
    int initialized = 0;
    adapter::Core* core = nullptr;
    v3_component_handler** handler = nullptr;
    View* view = nullptr;
    bool active = false;
    double sampleRate = 44100.0;
    int32_t maxBlock = 4096;

    // Audio thread only.
    Change changes[kMaxChanges];
    size_t changeCount = 0;
    // A program picked by a change that reached process() alone: the host hears of it through a restart
    // from the next controller call.
    std::atomic<bool> valuesChangedOnAudioThread{false};
    // Set while the component itself loads a state or a program on the host's behalf: the values it reports
    // as automated then are the host's own (a restart tells it), not an edit.
    bool loadingForHost = false;
};

// ---------------------------------------------------------------------------------------------------------------
// The faces' tables: each function finds the component through the face it is called with.

namespace {

Component& self(void* face) {
    return ownerOf<Component>(face);
}

v3_result V3_API queryInterface(void* face, const v3_tuid iid, void** obj) {
    return self(face).query(iid, obj);
}
uint32_t V3_API addRef(void* face) {
    return self(face).ref();
}
uint32_t V3_API release(void* face) {
    return self(face).unref();
}
v3_result V3_API initialize(void* face, v3_funknown** context) {
    return self(face).initialize(context);
}
v3_result V3_API terminate(void* face) {
    return self(face).terminate();
}

// IComponent
v3_result V3_API controllerClassId(void*, v3_tuid) {
    return V3_NOT_IMPLEMENTED; // the controller is this object: the host finds it by queryInterface
}
v3_result V3_API setIoMode(void*, int32_t) {
    return V3_OK;
}
int32_t V3_API busCount(void* face, int32_t type, int32_t direction) {
    return self(face).busCount(type, direction);
}
v3_result V3_API busInfo(void* face, int32_t type, int32_t direction, int32_t index, v3_bus_info* info) {
    return self(face).busInfo(type, direction, index, info);
}
v3_result V3_API routingInfo(void*, v3_routing_info*, v3_routing_info*) {
    return V3_NOT_IMPLEMENTED;
}
v3_result V3_API activateBus(void* face, int32_t type, int32_t direction, int32_t index, v3_bool) {
    return index >= 0 && index < self(face).busCount(type, direction) ? V3_OK : V3_INVALID_ARG;
}
v3_result V3_API setActive(void* face, v3_bool state) {
    return self(face).setActive(state != 0);
}
v3_result V3_API setState(void* face, v3_bstream** stream) {
    return self(face).setState(stream);
}
v3_result V3_API getState(void* face, v3_bstream** stream) {
    return self(face).getState(stream);
}

// IAudioProcessor
v3_result V3_API setArrangements(void* face, v3_speaker_arrangement* in, int32_t nIn,
                                 v3_speaker_arrangement* out, int32_t nOut) {
    return self(face).setArrangements(in, nIn, out, nOut);
}
v3_result V3_API arrangement(void* face, int32_t direction, int32_t index, v3_speaker_arrangement* out) {
    return self(face).arrangement(direction, index, out);
}
v3_result V3_API canProcessSampleSize(void*, int32_t size) {
    return size == V3_SAMPLE_32 ? V3_OK : V3_NOT_IMPLEMENTED;
}
uint32_t V3_API latency(void*) {
    return 0;
}
v3_result V3_API setupProcessing(void* face, v3_process_setup* setup) {
    return self(face).setupProcessing(setup);
}
v3_result V3_API setProcessing(void*, v3_bool) {
    return V3_OK;
}
v3_result V3_API process(void* face, v3_process_data* data) {
    return self(face).process(data);
}
uint32_t V3_API tail(void*) {
    return kInfiniteTail; // echoes with feedback ring on for as long as the feedback lets them
}

// IEditController
v3_result V3_API setComponentState(void*, v3_bstream**) {
    return V3_OK; // the component's state is this object's: setState has applied it already
}
v3_result V3_API setControllerState(void*, v3_bstream**) {
    return V3_OK; // the controller keeps nothing of its own
}
v3_result V3_API getControllerState(void*, v3_bstream**) {
    return V3_OK;
}
int32_t V3_API parameterCount(void* face) {
    return self(face).parameterCount();
}
v3_result V3_API parameterInfo(void* face, int32_t index, v3_param_info* info) {
    return self(face).parameterInfo(index, info);
}
v3_result V3_API stringForValue(void* face, v3_param_id id, double value, v3_str_128 out) {
    return self(face).stringForValue(id, value, out);
}
v3_result V3_API valueForString(void* face, v3_param_id id, int16_t* text, double* value) {
    return self(face).valueForString(id, text, value);
}
double V3_API normalizedToPlain(void* face, v3_param_id id, double value) {
    return self(face).normalizedToPlain(id, value);
}
double V3_API plainToNormalized(void* face, v3_param_id id, double plain) {
    return self(face).plainToNormalized(id, plain);
}
double V3_API normalized(void* face, v3_param_id id) {
    return self(face).normalized(id);
}
v3_result V3_API setNormalized(void* face, v3_param_id id, double value) {
    return self(face).setNormalized(id, value);
}
v3_result V3_API setHandler(void* face, v3_component_handler** handler) {
    return self(face).setHandler(handler);
}
v3_plugin_view** V3_API createView(void* face, const char* name) {
    return self(face).createView(name);
}

// IMidiMapping
v3_result V3_API midiAssignment(void* face, int32_t bus, int16_t channel, int16_t controller, v3_param_id* id) {
    return self(face).midiAssignment(bus, channel, controller, id);
}

// IUnitInfo
int32_t V3_API unitCount(void*) {
    return 1;
}
v3_result V3_API unitInfo(void* face, int32_t index, v3_unit_info* info) {
    return self(face).unitInfo(index, info);
}
int32_t V3_API programListCount(void*) {
    return 1;
}
v3_result V3_API programListInfo(void* face, int32_t index, v3_program_list_info* info) {
    return self(face).programListInfo(index, info);
}
v3_result V3_API programName(void* face, int32_t list, int32_t program, v3_str_128 name) {
    return self(face).programName(list, program, name);
}
v3_result V3_API programInfo(void*, int32_t, int32_t, const char*, v3_str_128) {
    return V3_FALSE;
}
v3_result V3_API hasPitchNames(void*, int32_t, int32_t) {
    return V3_FALSE;
}
v3_result V3_API pitchName(void*, int32_t, int32_t, int16_t, v3_str_128) {
    return V3_FALSE;
}
int32_t V3_API selectedUnit(void*) {
    return kRootUnitId;
}
v3_result V3_API selectUnit(void*, int32_t unit) {
    return unit == kRootUnitId ? V3_OK : V3_INVALID_ARG;
}
v3_result V3_API unitByBus(void*, int32_t, int32_t, int32_t, int32_t, int32_t* unit) {
    if (!unit) return V3_INVALID_ARG;
    *unit = kRootUnitId;
    return V3_OK;
}
v3_result V3_API setUnitProgramData(void*, int32_t, int32_t, v3_bstream**) {
    return V3_NOT_IMPLEMENTED;
}

// IProcessContextRequirements
uint32_t V3_API contextRequirements(void*) {
    return V3_PROCESS_CTX_NEED_TEMPO | V3_PROCESS_CTX_NEED_PROJECT_TIME | V3_PROCESS_CTX_NEED_TIME_SIG |
           V3_PROCESS_CTX_NEED_TRANSPORT_STATE;
}

const v3_component_cpp kComponentTable = {
    {queryInterface, addRef, release},
    {initialize, terminate},
    {controllerClassId, setIoMode, busCount, busInfo, routingInfo, activateBus, setActive, setState, getState}};
const v3_audio_processor_cpp kProcessorTable = {
    {queryInterface, addRef, release},
    {setArrangements, arrangement, canProcessSampleSize, latency, setupProcessing, setProcessing, process,
     tail}};
const v3_edit_controller_cpp kControllerTable = {
    {queryInterface, addRef, release},
    {initialize, terminate},
    {setComponentState, setControllerState, getControllerState, parameterCount, parameterInfo, stringForValue,
     valueForString, normalizedToPlain, plainToNormalized, normalized, setNormalized, setHandler, createView}};
const v3_midi_mapping_cpp kMidiMappingTable = {{queryInterface, addRef, release}, {midiAssignment}};
const v3_unit_information_cpp kUnitInfoTable = {
    {queryInterface, addRef, release},
    {unitCount, unitInfo, programListCount, programListInfo, programName, programInfo, hasPitchNames, pitchName,
     selectedUnit, selectUnit, unitByBus, setUnitProgramData}};
const v3_process_context_requirements_cpp kContextTable = {{queryInterface, addRef, release},
                                                           {contextRequirements}};

} // namespace

// ---------------------------------------------------------------------------------------------------------------

Component::Component(EditorFactory makeEditor) {
    componentFace.table = &kComponentTable;
    processorFace.table = &kProcessorTable;
    controllerFace.table = &kControllerTable;
    midiMappingFace.table = &kMidiMappingTable;
    unitInfoFace.table = &kUnitInfoTable;
    contextFace.table = &kContextTable;
    (void)makeEditor;
}

Component::~Component() {
    releaseObject(handler);
}

v3_result Component::query(const v3_tuid iid, void** obj) {
    if (!obj) return V3_INVALID_ARG;
    Face<Component>* face = nullptr;
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_plugin_base_iid) ||
        v3_tuid_match(iid, v3_component_iid))
        face = &componentFace;
    else if (v3_tuid_match(iid, v3_audio_processor_iid))
        face = &processorFace;
    else if (v3_tuid_match(iid, v3_edit_controller_iid))
        face = &controllerFace;
    else if (v3_tuid_match(iid, v3_midi_mapping_iid))
        face = &midiMappingFace;
    else if (v3_tuid_match(iid, v3_unit_information_iid))
        face = &unitInfoFace;
    else if (v3_tuid_match(iid, v3_process_context_requirements_iid))
        face = &contextFace;
    if (!face) {
        *obj = nullptr;
        return V3_NO_INTERFACE;
    }
    ref();
    *obj = face;
    return V3_OK;
}

v3_result Component::initialize(v3_funknown** context) {
    // The host initialises the one object through both of its IPluginBase faces; the first call counts.
    (void)context;
    ++initialized;
    return V3_OK;
}

v3_result Component::terminate() {
    if (initialized > 0) --initialized;
    return V3_OK;
}

int32_t Component::busCount(int32_t type, int32_t direction) {
    if (type == V3_AUDIO) return 1;
    if (type == V3_EVENT) return direction == V3_INPUT ? 1 : 0;
    return 0;
}

v3_result Component::busInfo(int32_t type, int32_t direction, int32_t index, v3_bus_info* info) {
    if (!info || index < 0 || index >= busCount(type, direction)) return V3_INVALID_ARG;
    std::memset(info, 0, sizeof *info);
    info->media_type = type;
    info->direction = direction;
    info->bus_type = V3_MAIN;
    info->flags = V3_DEFAULT_ACTIVE;
    if (type == V3_AUDIO) {
        info->channel_count = 2;
        toUtf16(direction == V3_INPUT ? "Input" : "Output", info->bus_name);
    } else {
        info->channel_count = kMidiChannels;
        toUtf16("MIDI In", info->bus_name);
    }
    return V3_OK;
}

v3_result Component::setArrangements(const v3_speaker_arrangement* in, int32_t nIn,
                                     const v3_speaker_arrangement* out, int32_t nOut) {
    // One stereo bus each way; the host keeps that when it offers anything else.
    if (nIn != 1 || nOut != 1 || !in || !out || in[0] != kStereo || out[0] != kStereo) return V3_FALSE;
    return V3_OK;
}

v3_result Component::arrangement(int32_t direction, int32_t index, v3_speaker_arrangement* out) {
    if (!out || index != 0 || (direction != V3_INPUT && direction != V3_OUTPUT)) return V3_INVALID_ARG;
    *out = kStereo;
    return V3_OK;
}

v3_result Component::midiAssignment(int32_t bus, int16_t channel, int16_t controller, v3_param_id* id) {
    if (!id || bus != 0 || channel < 0 || channel >= kMidiChannels || controller < 0 ||
        controller >= kMidiControllers)
        return V3_FALSE;
    *id = midiParameterId(channel, controller);
    return V3_OK;
}

v3_result Component::unitInfo(int32_t index, v3_unit_info* info) {
    if (index != 0 || !info) return V3_INVALID_ARG;
    std::memset(info, 0, sizeof *info);
    info->id = kRootUnitId;
    info->parent_unit_id = -1;
    toUtf16(kEffectName, info->name, 128);
    info->program_list_id = kProgramListId;
    return V3_OK;
}

v3_result Component::programListInfo(int32_t index, v3_program_list_info* info) {
    if (index != 0 || !info) return V3_INVALID_ARG;
    std::memset(info, 0, sizeof *info);
    info->id = kProgramListId;
    toUtf16("Programs", info->name, 128);
    info->programCount = kNumPrograms;
    return V3_OK;
}

v3_result createComponent(EditorFactory makeEditor, const v3_tuid iid, void** instance) {
    auto* component = new (std::nothrow) Component(makeEditor);
    if (!component) return V3_NOMEM;
    if (!component->ok()) {
        component->unref();
        return V3_INTERNAL_ERR;
    }
    const v3_result result = component->query(iid, instance);
    component->unref();
    return result;
}

} // namespace vst3
} // namespace ferrox
