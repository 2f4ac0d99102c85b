// The Ferrox component: the VST3 faces of one object around the adapter core.
#include "vst3/Component.h"

#include "adapter/PluginCore.h"
#include "effect/Vesk.h"
#include "vst3/Faces.h"
#include "vst3/View.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace ferrox {
namespace vst3 {
namespace {

constexpr uint32_t kInfiniteTail = 0xFFFFFFFFu;
constexpr v3_speaker_arrangement kStereo = V3_SPEAKER_L | V3_SPEAKER_R;
constexpr int32_t kMidiParameters = kMidiChannels * kMidiControllers;
constexpr int32_t kOwnIds = adapter::kParameterCount;
constexpr int32_t kLastProgram = adapter::kProgramCount - 1;

// The changes of one block in the order they act: parameter points and MIDI, each at its sample.
struct Change {
    int32_t offset;
    enum Kind : uint8_t { Value, Midi } kind;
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
    v3_result setArrangements(const v3_speaker_arrangement* in, int32_t nIn,
                              const v3_speaker_arrangement* out, int32_t nOut);
    v3_result arrangement(int32_t direction, int32_t index, v3_speaker_arrangement* out);
    v3_result setupProcessing(const v3_process_setup* setup);
    v3_result process(v3_process_data* data);

    // IEditController
    int32_t parameterCount() const { return kOwnIds + 1 + kMidiParameters; }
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
    void addChange(const Change& change);
    // The host hears of an edit only on its UI thread. A program load reports its values as in the VST
    // build, whoever asked for it (the panel's strip, the host's program parameter, a state load): a host
    // that keeps values of its own (Ardour 7 does, and reads them back into the plug-in after a state load)
    // holds the loaded ones then, not those of a program it picked before the state came.
    bool reportsToHost() const { return handler && std::this_thread::get_id() == uiThread; }
    // After the component loaded what the host asked for: the host reads every value and the program again.
    void valuesChangedForHost();
    static void automated(void* context, int id, float value);
    static void gesture(void* context, int id, bool begins);
    static void displayChanged(void* context);

    std::atomic<uint32_t> refs{1};
    int initialized = 0;
    std::unique_ptr<adapter::PluginCore> core;
    // The host's UI thread, on which it initialises the component and makes every controller call: edits
    // are reported to the host from there alone.
    std::thread::id uiThread = std::this_thread::get_id();
    v3_component_handler** handler = nullptr;
    View* view = nullptr;
    bool active = false;
    double sampleRate = 44100.0;
    int32_t maxBlock = 4096;

    // The program the host last heard of through the program-change parameter (UI thread).
    int reportedProgram = 0;

    // Audio thread only.
    Change changes[kMaxChanges];
    size_t changeCount = 0;
};

// ---------------------------------------------------------------------------------------------------------------
// The faces' tables: each function finds the component through the face it is called with.

namespace {

Component& self(void* face) {
    return ownerOf<Component>(face);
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
v3_result V3_API midiAssignment(void* face, int32_t bus, int16_t channel, int16_t controller,
                                v3_param_id* id) {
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

const v3_component_cpp kComponentTable = {unknownOf<Component>,
                                          {initialize, terminate},
                                          {controllerClassId, setIoMode, busCount, busInfo, routingInfo,
                                           activateBus, setActive, setState, getState}};
const v3_audio_processor_cpp kProcessorTable = {unknownOf<Component>,
                                                {setArrangements, arrangement, canProcessSampleSize, latency,
                                                 setupProcessing, setProcessing, process, tail}};
const v3_edit_controller_cpp kControllerTable = {unknownOf<Component>,
                                                 {initialize, terminate},
                                                 {setComponentState, setControllerState, getControllerState,
                                                  parameterCount, parameterInfo, stringForValue,
                                                  valueForString, normalizedToPlain, plainToNormalized,
                                                  normalized, setNormalized, setHandler, createView}};
const v3_midi_mapping_cpp kMidiMappingTable = {unknownOf<Component>, {midiAssignment}};
const v3_unit_information_cpp kUnitInfoTable = {unknownOf<Component>,
                                                {unitCount, unitInfo, programListCount, programListInfo,
                                                 programName, programInfo, hasPitchNames, pitchName,
                                                 selectedUnit, selectUnit, unitByBus, setUnitProgramData}};
const v3_process_context_requirements_cpp kContextTable = {unknownOf<Component>, {contextRequirements}};

} // namespace

// ---------------------------------------------------------------------------------------------------------------

Component::Component(EditorFactory makeEditor) {
    componentFace.table = &kComponentTable;
    processorFace.table = &kProcessorTable;
    controllerFace.table = &kControllerTable;
    midiMappingFace.table = &kMidiMappingTable;
    unitInfoFace.table = &kUnitInfoTable;
    contextFace.table = &kContextTable;
    adapter::Setup setup;
    setup.sampleRate = sampleRate;
    setup.maxBlockFrames = maxBlock;
    setup.makeEditor = makeEditor;
    setup.hostProduct = "Ferrox VST3";
    setup.listener = {this, &Component::automated, &Component::gesture, &Component::displayChanged};
    core = adapter::PluginCore::create(setup);
    if (!core) return;
    reportedProgram = core->currentProgram();
}

Component::~Component() {
    if (core) {
        core->clearListener();
        if (active) core->deactivate();
    }
    core.reset();
    releaseObject(handler);
}

// ---------------------------------------------------------------------------------------------------------------
// What the effect reports: the host hears it through its component handler.

void Component::automated(void* context, int id, float value) {
    auto* c = static_cast<Component*>(context);
    if (c->reportsToHost()) calls<v3_component_handler>(c->handler).perform_edit(c->handler, id, value);
}

void Component::gesture(void* context, int id, bool begins) {
    auto* c = static_cast<Component*>(context);
    if (!c->reportsToHost()) return;
    auto& h = calls<v3_component_handler>(c->handler);
    if (begins)
        h.begin_edit(c->handler, id);
    else
        h.end_edit(c->handler, id);
}

void Component::displayChanged(void* context) {
    auto* c = static_cast<Component*>(context);
    if (!c->reportsToHost()) return;
    // A program selected on the panel's strip moves the program-change parameter too.
    const int program = c->core->currentProgram();
    if (program != c->reportedProgram) {
        c->reportedProgram = program;
        auto& h = calls<v3_component_handler>(c->handler);
        h.begin_edit(c->handler, kProgramParameterId);
        h.perform_edit(c->handler, kProgramParameterId, static_cast<double>(program) / kLastProgram);
        h.end_edit(c->handler, kProgramParameterId);
    }
}

void Component::valuesChangedForHost() {
    reportedProgram = core->currentProgram();
    if (handler && std::this_thread::get_id() == uiThread)
        calls<v3_component_handler>(handler).restart_component(handler, V3_RESTART_PARAM_VALUES_CHANGED);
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
    return handOut(*this, face, obj);
}

v3_result Component::initialize(v3_funknown** context) {
    // The host initialises the one object through both of its IPluginBase faces, on its UI thread.
    (void)context;
    if (initialized++ == 0) uiThread = std::this_thread::get_id();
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

v3_result Component::setupProcessing(const v3_process_setup* setup) {
    if (!setup || !(setup->sample_rate > 0.0) || !std::isfinite(setup->sample_rate) ||
        setup->max_block_size <= 0)
        return V3_INVALID_ARG;
    if (setup->symbolic_sample_size != V3_SAMPLE_32) return V3_NOT_IMPLEMENTED;
    sampleRate = setup->sample_rate;
    maxBlock = setup->max_block_size;
    core->setSampleRate(sampleRate);
    core->setMaxBlockFrames(maxBlock);
    return V3_OK;
}

v3_result Component::setActive(bool state) {
    if (state == active) return V3_OK;
    active = state;
    if (state)
        core->activate();
    else
        core->deactivate();
    return V3_OK;
}

// ---------------------------------------------------------------------------------------------------------------
// State: the core's blob, as every format saves it.

v3_result Component::getState(v3_bstream** stream) {
    if (!stream) return V3_INVALID_ARG;
    std::vector<unsigned char> blob = core->saveState();
    auto& s = calls<v3_bstream>(stream);
    size_t done = 0;
    while (done < blob.size()) {
        int32_t written = 0;
        const auto want = static_cast<int32_t>(std::min<size_t>(blob.size() - done, 1 << 20));
        if (s.write(stream, blob.data() + done, want, &written) != V3_OK || written <= 0) return V3_FALSE;
        done += static_cast<size_t>(written);
    }
    return V3_OK;
}

v3_result Component::setState(v3_bstream** stream) {
    if (!stream) return V3_INVALID_ARG;
    // The whole state, read in the pieces the host's stream gives; a state larger than any Ferrox writes is
    // not one of its states and is not read on.
    constexpr size_t kLargest = 64 * 1024;
    std::vector<unsigned char> blob;
    auto& s = calls<v3_bstream>(stream);
    unsigned char piece[4096];
    for (;;) {
        int32_t got = 0;
        if (s.read(stream, piece, sizeof piece, &got) != V3_OK || got <= 0) break;
        blob.insert(blob.end(), piece, piece + got);
        if (blob.size() > kLargest) return V3_FALSE;
    }
    const adapter::Restored restored = core->restoreState(blob.data(), blob.size());
    if (restored == adapter::Restored::Damaged) return V3_FALSE;
    if (restored == adapter::Restored::Loaded) valuesChangedForHost();
    return V3_OK;
}

// ---------------------------------------------------------------------------------------------------------------
// Process: the block's parameter points and MIDI, in the order of their frames, between runs of audio.

void Component::addChange(const Change& change) {
    // A host that sends more changes in one block than there is room for loses the last ones: the list is
    // made before the block and never grows on the audio thread.
    if (changeCount == kMaxChanges) return;
    // Stable insertion by frame: changes at one frame keep the order the host gave them.
    size_t at = changeCount;
    while (at > 0 && changes[at - 1].offset > change.offset) {
        changes[at] = changes[at - 1];
        --at;
    }
    changes[at] = change;
    ++changeCount;
}

void Component::collectChanges(v3_process_data* data, int32_t frames) {
    changeCount = 0;
    auto clampOffset = [frames](int32_t offset) { return std::max(0, std::min(offset, frames)); };
    if (v3_param_changes** params = data->input_params) {
        auto& p = calls<v3_param_changes>(params);
        const int32_t queues = p.get_param_count(params);
        for (int32_t q = 0; q < queues; ++q) {
            v3_param_value_queue** queue = p.get_param_data(params, q);
            if (!queue) continue;
            auto& qt = calls<v3_param_value_queue>(queue);
            const v3_param_id id = qt.get_param_id(queue);
            const int32_t points = qt.get_point_count(queue);
            for (int32_t i = 0; i < points; ++i) {
                int32_t offset = 0;
                double value = 0.0;
                if (qt.get_point(queue, i, &offset, &value) != V3_OK || !std::isfinite(value)) continue;
                value = std::min(1.0, std::max(0.0, value));
                Change c{clampOffset(offset), Change::Value, {0, 0, 0}, 0, value};
                if (id < static_cast<v3_param_id>(kOwnIds)) {
                    c.index = static_cast<int32_t>(id);
                } else if (id >= kFirstMidiParameterId &&
                           id < kFirstMidiParameterId + static_cast<v3_param_id>(kMidiParameters)) {
                    const int32_t n = static_cast<int32_t>(id - kFirstMidiParameterId);
                    c.kind = Change::Midi;
                    c.midi[0] = static_cast<uint8_t>(0xB0 | (n / kMidiControllers));
                    c.midi[1] = static_cast<uint8_t>(n % kMidiControllers);
                    c.midi[2] = static_cast<uint8_t>(std::lround(value * 127.0));
                } else {
                    // The program-change parameter acts through the controller, where the host sets it on
                    // its UI thread (a program load is no work for the audio thread); its points here are
                    // the same change.
                    continue;
                }
                addChange(c);
            }
        }
    }
    if (v3_event_list** events = data->input_events) {
        auto& e = calls<v3_event_list>(events);
        const uint32_t count = e.get_event_count(events);
        for (uint32_t i = 0; i < count; ++i) {
            v3_event ev;
            if (e.get_event(events, static_cast<int32_t>(i), &ev) != V3_OK || ev.bus_index != 0) continue;
            Change c{clampOffset(ev.sample_offset), Change::Midi, {0, 0, 0}, 0, 0.0};
            if (ev.type == V3_EVENT_NOTE_ON) {
                c.midi[0] = static_cast<uint8_t>(0x90 | (ev.note_on.channel & 15));
                c.midi[1] = static_cast<uint8_t>(ev.note_on.pitch & 127);
                const float v = std::isfinite(ev.note_on.velocity) ? ev.note_on.velocity : 0.0f;
                c.midi[2] = static_cast<uint8_t>(std::max(1L, std::min(127L, std::lround(v * 127.0f))));
            } else if (ev.type == V3_EVENT_NOTE_OFF) {
                c.midi[0] = static_cast<uint8_t>(0x80 | (ev.note_off.channel & 15));
                c.midi[1] = static_cast<uint8_t>(ev.note_off.pitch & 127);
                c.midi[2] = 64;
            } else {
                continue;
            }
            addChange(c);
        }
    }
}

void Component::applyChange(const Change& change) {
    if (change.kind == Change::Value)
        core->setParameter(change.index, static_cast<float>(change.value));
    else if (change.kind == Change::Midi)
        core->midiIn(change.midi, 3);
}

void Component::readTransport(const v3_process_context* context) {
    if (!context) return;
    adapter::Transport& t = core->transport();
    if ((context->state & V3_PROCESS_CTX_TEMPO_VALID) && context->bpm > 0.0 && std::isfinite(context->bpm)) {
        t.bpm = context->bpm;
        t.tempoKnown = true;
    }
    if ((context->state & V3_PROCESS_CTX_TIME_SIG_VALID) && context->time_sig_numerator > 0 &&
        context->time_sig_denom > 0) {
        t.beatsPerBar = context->time_sig_numerator;
        t.beatUnit = context->time_sig_denom;
    }
    if ((context->state & V3_PROCESS_CTX_PROJECT_TIME_VALID) &&
        std::isfinite(context->project_time_quarters)) {
        t.ppq = context->project_time_quarters;
        t.positionKnown = true;
    }
    t.speed = (context->state & V3_PROCESS_CTX_PLAYING) ? 1.0 : 0.0;
}

v3_result Component::process(v3_process_data* data) {
    if (!data) return V3_INVALID_ARG;
    if (data->symbolic_sample_size != V3_SAMPLE_32) return V3_NOT_IMPLEMENTED;
    const adapter::AudioThreadScope flushDenormals;
    const int32_t frames = std::max(0, data->nframes);
    readTransport(data->ctx);
    collectChanges(data, frames);

    const float* in[2] = {nullptr, nullptr};
    float* out[2] = {nullptr, nullptr};
    if (data->num_input_buses > 0 && data->inputs && data->inputs[0].channel_buffers_32)
        for (int c = 0; c < std::min(2, data->inputs[0].num_channels); ++c)
            in[c] = data->inputs[0].channel_buffers_32[c];
    if (data->num_output_buses > 0 && data->outputs && data->outputs[0].channel_buffers_32) {
        for (int c = 0; c < std::min(2, data->outputs[0].num_channels); ++c)
            out[c] = data->outputs[0].channel_buffers_32[c];
        data->outputs[0].channel_silence_bitset = 0;
    }
    // A host that only hands over parameter changes (no frames) gets them applied, and no audio.
    uint32_t done = 0;
    for (size_t i = 0; i < changeCount; ++i) {
        const auto at = static_cast<uint32_t>(changes[i].offset);
        if (at > done) {
            core->process(in, out, done, at);
            done = at;
        }
        applyChange(changes[i]);
    }
    if (static_cast<uint32_t>(frames) > done) core->process(in, out, done, static_cast<uint32_t>(frames));
    return V3_OK;
}

// ---------------------------------------------------------------------------------------------------------------
// The controller: the core's parameter list, the program-change parameter and the hidden MIDI parameters.

v3_result Component::parameterInfo(int32_t index, v3_param_info* info) {
    if (!info || index < 0 || index >= parameterCount()) return V3_INVALID_ARG;
    std::memset(info, 0, sizeof *info);
    info->unit_id = kRootUnitId;
    if (index < kOwnIds) {
        adapter::ParameterInfo p;
        if (!adapter::parameterInfo(index, p)) return V3_INVALID_ARG;
        info->param_id = static_cast<v3_param_id>(p.id);
        toUtf16(p.name, info->title, 128);
        toUtf16(p.name, info->short_title, 128);
        toUtf16(p.label, info->units, 128);
        info->step_count = p.kind == adapter::ParameterKind::Continuous ? 0 : std::max(1, p.steps - 1);
        info->default_normalised_value = p.defaultValue;
        info->flags = (p.automatable ? V3_PARAM_CAN_AUTOMATE : 0) |
                      (p.kind == adapter::ParameterKind::Stepped ? V3_PARAM_IS_LIST : 0);
        return V3_OK;
    }
    if (index == kOwnIds) {
        info->param_id = kProgramParameterId;
        toUtf16("Program", info->title, 128);
        toUtf16("Program", info->short_title, 128);
        info->step_count = kLastProgram;
        info->default_normalised_value = 0.0;
        info->flags = V3_PARAM_CAN_AUTOMATE | V3_PARAM_IS_LIST | V3_PARAM_PROGRAM_CHANGE;
        return V3_OK;
    }
    const int32_t n = index - kOwnIds - 1;
    info->param_id = kFirstMidiParameterId + static_cast<v3_param_id>(n);
    char title[32];
    std::snprintf(title, sizeof title, "MIDI CC %d|%d", n / kMidiControllers + 1, n % kMidiControllers);
    toUtf16(title, info->title, 128);
    toUtf16(title, info->short_title, 128);
    info->step_count = 127;
    info->flags = V3_PARAM_IS_HIDDEN;
    return V3_OK;
}

namespace {
bool isMidiParameter(v3_param_id id) {
    return id >= kFirstMidiParameterId &&
           id < kFirstMidiParameterId + static_cast<v3_param_id>(kMidiParameters);
}
int programOfValue(double value) {
    return static_cast<int>(std::lround(std::min(1.0, std::max(0.0, value)) * kLastProgram));
}
} // namespace

v3_result Component::stringForValue(v3_param_id id, double value, v3_str_128 out) {
    if (!out || !std::isfinite(value)) return V3_INVALID_ARG;
    char text[adapter::kParameterTextBytes];
    if (id < static_cast<v3_param_id>(kOwnIds)) {
        core->valueToText(static_cast<int>(id), static_cast<float>(value), text, sizeof text);
    } else if (id == kProgramParameterId) {
        core->programName(programOfValue(value), text, sizeof text);
    } else if (isMidiParameter(id)) {
        std::snprintf(text, sizeof text, "%ld", std::lround(std::min(1.0, std::max(0.0, value)) * 127.0));
    } else {
        return V3_INVALID_ARG;
    }
    toUtf16(text, out, 128);
    return V3_OK;
}

v3_result Component::valueForString(v3_param_id id, const int16_t* input, double* value) {
    if (!input || !value) return V3_INVALID_ARG;
    const std::string text = fromUtf16(input);
    if (id < static_cast<v3_param_id>(kOwnIds)) {
        float v = 0.0f;
        if (!core->textToValue(static_cast<int>(id), text.c_str(), v)) return V3_FALSE;
        *value = v;
        return V3_OK;
    }
    if (id == kProgramParameterId) {
        // A program's name, or its number in the list.
        char name[adapter::kProgramNameBytes];
        for (int p = 0; p <= kLastProgram; ++p)
            if (core->programName(p, name, sizeof name) && text == name) {
                *value = static_cast<double>(p) / kLastProgram;
                return V3_OK;
            }
        char* end = nullptr;
        const long p = std::strtol(text.c_str(), &end, 10);
        if (end == text.c_str() || *end || p < 0 || p > kLastProgram) return V3_FALSE;
        *value = static_cast<double>(p) / kLastProgram;
        return V3_OK;
    }
    if (isMidiParameter(id)) {
        char* end = nullptr;
        const long v = std::strtol(text.c_str(), &end, 10);
        if (end == text.c_str() || *end || v < 0 || v > 127) return V3_FALSE;
        *value = v / 127.0;
        return V3_OK;
    }
    return V3_INVALID_ARG;
}

double Component::normalizedToPlain(v3_param_id id, double value) {
    // A parameter with steps counts them (0 .. steps - 1); a continuous one is its normalised value.
    if (!std::isfinite(value)) return 0.0;
    value = std::min(1.0, std::max(0.0, value));
    if (id < static_cast<v3_param_id>(kOwnIds)) {
        adapter::ParameterInfo p;
        if (adapter::parameterInfo(static_cast<int>(id), p) && p.kind != adapter::ParameterKind::Continuous)
            return adapter::stepOfValue(p.id, static_cast<float>(value));
        return value;
    }
    if (id == kProgramParameterId) return programOfValue(value);
    if (isMidiParameter(id)) return std::lround(value * 127.0);
    return value;
}

double Component::plainToNormalized(v3_param_id id, double plain) {
    if (!std::isfinite(plain)) return 0.0;
    if (id < static_cast<v3_param_id>(kOwnIds)) {
        adapter::ParameterInfo p;
        if (adapter::parameterInfo(static_cast<int>(id), p) && p.kind != adapter::ParameterKind::Continuous &&
            p.steps > 1)
            return std::min(1.0, std::max(0.0, std::round(plain) / (p.steps - 1)));
        return std::min(1.0, std::max(0.0, plain));
    }
    if (id == kProgramParameterId) return std::min(1.0, std::max(0.0, std::round(plain) / kLastProgram));
    if (isMidiParameter(id)) return std::min(1.0, std::max(0.0, std::round(plain) / 127.0));
    return std::min(1.0, std::max(0.0, plain));
}

double Component::normalized(v3_param_id id) {
    if (id < static_cast<v3_param_id>(kOwnIds)) return core->parameter(static_cast<int>(id));
    if (id == kProgramParameterId) return static_cast<double>(core->currentProgram()) / kLastProgram;
    return 0.0;
}

v3_result Component::setNormalized(v3_param_id id, double value) {
    if (!std::isfinite(value)) return V3_INVALID_ARG;
    if (id < static_cast<v3_param_id>(kOwnIds)) {
        // The processor and the controller are one object: a value the host tells the controller is the
        // effect's value (the same one the host hands the processor).
        core->setParameter(static_cast<int>(id), static_cast<float>(value));
        return V3_OK;
    }
    if (id == kProgramParameterId) {
        // The program's values reach the host as edits, each between a begin and an end, as when the panel's
        // strip picks it: a host need not read them again, and a restart asked for from inside this call
        // would wait for the host's own lock (Ardour 7 holds it across the call).
        const int program = programOfValue(value);
        if (program == core->currentProgram() && program == reportedProgram) return V3_OK;
        reportedProgram = program;
        core->selectProgram(program);
        reportedProgram = core->currentProgram();
        return V3_OK;
    }
    return isMidiParameter(id) ? V3_OK : V3_INVALID_ARG;
}

v3_result Component::setHandler(v3_component_handler** newHandler) {
    if (newHandler == handler) return V3_OK;
    retain(newHandler);
    releaseObject(handler);
    handler = newHandler;
    return V3_OK;
}

v3_plugin_view** Component::createView(const char* name) {
    if (!name || std::strcmp(name, "editor") != 0 || !core->hasEditor() || view) return nullptr;
    auto* made = new (std::nothrow) View(&componentFace, *core, &view);
    if (!made) return nullptr;
    view = made;
    return made->face();
}

v3_result Component::programName(int32_t list, int32_t program, v3_str_128 name) {
    if (list != kProgramListId || !name) return V3_INVALID_ARG;
    char text[adapter::kProgramNameBytes];
    if (!core->programName(program, text, sizeof text)) return V3_INVALID_ARG;
    toUtf16(text, name, 128);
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
