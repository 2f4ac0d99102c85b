// The LV2 plug-in: the adapter core (the effect the VST module makes) driven from the LV2 ports, events and
// features, with the bank and controller map kept as LV2 state.
#include "lv2/Plugin.h"

#include "effect/Vesk.h"
#include "engine/DelayModeRule.h"
#include "engine/Parameters.h"
#include "lv2/PortUnits.h"

#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/time/time.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

namespace ferrox {
namespace lv2 {

namespace {

constexpr const char* kHostProduct = "Ferrox LV2";
constexpr const char* kHostVendor = "Vesk-sonics Labs";

// A number from an atom of any of the numeric types, or false.
bool atomNumber(const Plugin::Uris& u, const LV2_Atom* atom, double& out) {
    if (!atom) return false;
    if (atom->type == u.atomFloat && atom->size >= sizeof(float)) {
        out = reinterpret_cast<const LV2_Atom_Float*>(atom)->body;
    } else if (atom->type == u.atomDouble && atom->size >= sizeof(double)) {
        out = reinterpret_cast<const LV2_Atom_Double*>(atom)->body;
    } else if (atom->type == u.atomInt && atom->size >= sizeof(int32_t)) {
        out = reinterpret_cast<const LV2_Atom_Int*>(atom)->body;
    } else if (atom->type == u.atomLong && atom->size >= sizeof(int64_t)) {
        out = static_cast<double>(reinterpret_cast<const LV2_Atom_Long*>(atom)->body);
    } else {
        return false;
    }
    return std::isfinite(out);
}

// Walks one atom:Sequence event by event; an absent sequence, or one whose body is too small to be one, has
// no events.
class SequenceReader {
public:
    explicit SequenceReader(const LV2_Atom_Sequence* sequence) : sequence(sequence) {
        if (sequence && sequence->atom.size >= sizeof(LV2_Atom_Sequence_Body)) {
            current = lv2_atom_sequence_begin(&sequence->body);
            skipBroken();
        } else {
            this->sequence = nullptr;
        }
    }
    const LV2_Atom_Event* event() const { return current; }
    void advance() {
        current = lv2_atom_sequence_next(current);
        skipBroken();
    }

private:
    // Ends the walk at the sequence's end, or at an event that would reach past it.
    void skipBroken() {
        if (!sequence || !current) return;
        const auto* end = reinterpret_cast<const char*>(&sequence->body) + sequence->atom.size;
        const auto* at = reinterpret_cast<const char*>(current);
        if (at + sizeof(LV2_Atom_Event) > end || at + sizeof(LV2_Atom_Event) + current->body.size > end)
            current = nullptr;
    }
    const LV2_Atom_Sequence* sequence;
    const LV2_Atom_Event* current = nullptr;
};

} // namespace

Plugin::Plugin(const LV2_URID_Map& urids, std::unique_ptr<adapter::PluginCore> core)
    : plugin(std::move(core)) {
    const LV2_URID_Map* map = &urids;
    uris.atomBlank = map->map(map->handle, LV2_ATOM__Blank);
    uris.atomObject = map->map(map->handle, LV2_ATOM__Object);
    uris.atomFloat = map->map(map->handle, LV2_ATOM__Float);
    uris.atomDouble = map->map(map->handle, LV2_ATOM__Double);
    uris.atomInt = map->map(map->handle, LV2_ATOM__Int);
    uris.atomLong = map->map(map->handle, LV2_ATOM__Long);
    uris.atomChunk = map->map(map->handle, LV2_ATOM__Chunk);
    uris.midiEvent = map->map(map->handle, LV2_MIDI__MidiEvent);
    uris.timePosition = map->map(map->handle, LV2_TIME__Position);
    uris.timeBar = map->map(map->handle, LV2_TIME__bar);
    uris.timeBarBeat = map->map(map->handle, LV2_TIME__barBeat);
    uris.timeBeat = map->map(map->handle, LV2_TIME__beat);
    uris.timeBeatsPerBar = map->map(map->handle, LV2_TIME__beatsPerBar);
    uris.timeBeatUnit = map->map(map->handle, LV2_TIME__beatUnit);
    uris.timeBeatsPerMinute = map->map(map->handle, LV2_TIME__beatsPerMinute);
    uris.timeSpeed = map->map(map->handle, LV2_TIME__speed);
    uris.stateBank = map->map(map->handle, kStateBankUri);
    uris.stateControllers = map->map(map->handle, kStateControllersUri);
    uris.stateProgram = map->map(map->handle, kStateProgramUri);
    hosted = &plugin->effect();
}

Plugin::~Plugin() = default;

Plugin* Plugin::create(double rate, const LV2_Feature* const* features, EditorFactory makeEditor) {
    const LV2_URID_Map* map = nullptr;
    const LV2_Options_Option* options = nullptr;
    for (int i = 0; features && features[i]; ++i) {
        if (std::strcmp(features[i]->URI, LV2_URID__map) == 0)
            map = static_cast<const LV2_URID_Map*>(features[i]->data);
        else if (std::strcmp(features[i]->URI, LV2_OPTIONS__options) == 0)
            options = static_cast<const LV2_Options_Option*>(features[i]->data);
    }
    if (!(rate > 0.0) || !std::isfinite(rate)) return nullptr;
    // The map is a required feature (the description says so): MIDI, the transport and the state all name
    // their types by URID. A host that offers none gets no instance rather than one that drops its events.
    if (!map || !map->map) return nullptr;

    adapter::Setup setup;
    setup.sampleRate = rate;
    setup.makeEditor = makeEditor;
    setup.hostProduct = kHostProduct;
    setup.hostVendor = kHostVendor;
    // The effect is told the host's maximum block length, or the core's default when the host names none.
    const LV2_URID maxBlock = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
    const LV2_URID atomInt = map->map(map->handle, LV2_ATOM__Int);
    for (const LV2_Options_Option* o = options; o && o->key; ++o) {
        if (o->key == maxBlock && o->type == atomInt && o->size == sizeof(int32_t) && o->value) {
            const int32_t n = *static_cast<const int32_t*>(o->value);
            if (n > 0) setup.maxBlockFrames = n;
        }
    }
    std::unique_ptr<adapter::PluginCore> core = adapter::PluginCore::create(setup);
    if (!core) return nullptr;
    Plugin* plugin = new (std::nothrow) Plugin(*map, std::move(core));
    if (!plugin) return nullptr;
    plugin->takePortsFromEffect();
    return plugin;
}

Vesk& Plugin::effect() {
    return *hosted;
}

void Plugin::setAutomateListener(AutomateListener listener, void* context, GestureListener gestures) {
    adapter::Listener l;
    l.context = context;
    l.automated = listener;
    l.gesture = gestures;
    plugin->setListener(l);
}

void Plugin::clearAutomateListener() {
    plugin->clearListener();
}

void Plugin::connectPort(uint32_t port, void* data) {
    switch (port) {
    case kAudioInLeft:
    case kAudioInRight:
        audioIn[port - kAudioInLeft] = static_cast<const float*>(data);
        break;
    case kAudioOutLeft:
    case kAudioOutRight:
        audioOut[port - kAudioOutLeft] = static_cast<float*>(data);
        break;
    case kEventsIn:
        events = static_cast<const LV2_Atom_Sequence*>(data);
        break;
    case kTimeIn:
        timeEvents = static_cast<const LV2_Atom_Sequence*>(data);
        break;
    default: {
        const int index = portParameter(port);
        if (index >= 0) controls[index] = static_cast<const float*>(data);
        break;
    }
    }
}

void Plugin::activate() {
    plugin->activate();
    freshlyActivated = true;
}

void Plugin::deactivate() {
    plugin->deactivate();
}

void Plugin::takePortsFromEffect() {
    for (int i = 0; i < kNumOwnParameters; ++i)
        lastPortValue[i] = portValue(i, hosted->getParameter(i));
}

bool Plugin::applyControlPorts() {
    // Only a port the host moved: the effect keeps what MIDI, the editor or a program gave it until then.
    bool moved[kNumOwnParameters];
    bool any = false;
    for (int i = 0; i < kNumOwnParameters; ++i) {
        const float p = controls[i] ? *controls[i] : lastPortValue[i];
        moved[i] = !(p == lastPortValue[i] || (p != p && lastPortValue[i] != lastPortValue[i]));
        any = any || moved[i];
    }
    if (!any) return false;
    // A delay's mode rewrites its range and time, its range rewrites its time: after either, the ports of the
    // rewritten ones apply again, so the delay ends where the ports say. Each rewrites only later parameters,
    // so one pass in parameter order carries a mode through its range to its time.
    for (int i = 0; i < kNumOwnParameters; ++i) {
        if (!moved[i]) continue;
        const DelayRewrites rewrites = delayRewritesOf(i);
        for (int r = 0; r < rewrites.count; ++r)
            moved[rewrites.index[r]] = true;
    }
    // In parameter order, as programs load: a delay's mode, then its range, then its time.
    for (int i = 0; i < kNumOwnParameters; ++i) {
        if (!moved[i] || !controls[i]) continue;
        lastPortValue[i] = *controls[i];
        plugin->setParameter(i, normalizedValue(i, lastPortValue[i]));
    }
    return true;
}

void Plugin::adoptControlPorts() {
    for (int i = 0; i < kNumOwnParameters; ++i)
        if (controls[i]) lastPortValue[i] = *controls[i];
}

void Plugin::readPosition(const LV2_Atom_Object* object) {
    const LV2_Atom* bar = nullptr;
    const LV2_Atom* barBeat = nullptr;
    const LV2_Atom* beat = nullptr;
    const LV2_Atom* beatsPerBar = nullptr;
    const LV2_Atom* beatUnit = nullptr;
    const LV2_Atom* bpm = nullptr;
    const LV2_Atom* speed = nullptr;
    lv2_atom_object_get(object, uris.timeBar, &bar, uris.timeBarBeat, &barBeat, uris.timeBeat, &beat,
                        uris.timeBeatsPerBar, &beatsPerBar, uris.timeBeatUnit, &beatUnit,
                        uris.timeBeatsPerMinute, &bpm, uris.timeSpeed, &speed, 0);
    adapter::Transport& transport = plugin->transport();
    double x = 0.0;
    if (atomNumber(uris, bpm, x) && x > 0.0) {
        transport.bpm = x;
        transport.tempoKnown = true;
    }
    if (atomNumber(uris, speed, x)) transport.speed = x;
    if (atomNumber(uris, beatsPerBar, x) && x > 0.0) transport.beatsPerBar = x;
    if (atomNumber(uris, beatUnit, x) && x >= 1.0) transport.beatUnit = x;
    double beats = 0.0;
    double b = 0.0;
    if (atomNumber(uris, bar, b) && atomNumber(uris, barBeat, x)) {
        beats = b * transport.beatsPerBar + x;
    } else if (atomNumber(uris, beat, x)) {
        beats = x;
    } else {
        return;
    }
    // Quarter notes from the start, as the effect counts its position.
    transport.ppq = beats * 4.0 / transport.beatUnit;
    transport.positionKnown = true;
}

void Plugin::processAudio(uint32_t from, uint32_t to) {
    const float* in[2] = {audioIn[0], audioIn[1]};
    float* out[2] = {audioOut[0], audioOut[1]};
    plugin->process(in, out, from, to);
}

void Plugin::run(uint32_t frames) {
    // Never waits: nothing here takes a lock a thread other than the audio thread may hold (the effect hands
    // its set-up work to its next block).
    const adapter::AudioThreadScope flushDenormals;
    if (portsFollowState) {
        // Restored state wins over the port values the host kept beside it; later moves of a port apply.
        adoptControlPorts();
        portsFollowState = false;
    } else if (applyControlPorts() && freshlyActivated) {
        // The values the host set before the first block are where the effect starts, as a VST host sets its
        // parameters before turning processing on: the delays start at their times instead of fading there.
        // What a suspend and a resume at the unchanged rate would do, left to the block below, without their
        // wait for the engine.
        hosted->restartSignal();
    }
    freshlyActivated = false;
    // The event port's and the time port's events in the order of their frames (the event port's first
    // at the same frame); a host may send the transport to either or both.
    SequenceReader readers[2] = {SequenceReader(events), SequenceReader(timeEvents)};
    uint32_t done = 0;
    for (;;) {
        SequenceReader* next = nullptr;
        for (SequenceReader& r : readers)
            if (r.event() && (!next || r.event()->time.frames < next->event()->time.frames)) next = &r;
        if (!next) break;
        const LV2_Atom_Event* ev = next->event();
        next->advance();
        uint32_t at = ev->time.frames < 0 ? 0 : static_cast<uint32_t>(ev->time.frames);
        if (at > frames) at = frames;
        if (at < done) at = done;
        // Events act at their frame: the audio before them runs with the values before them.
        processAudio(done, at);
        done = at;
        if (ev->body.type == uris.midiEvent && next == &readers[0]) {
            plugin->midiIn(reinterpret_cast<const uint8_t*>(ev + 1), ev->body.size);
        } else if ((ev->body.type == uris.atomObject || ev->body.type == uris.atomBlank) &&
                   ev->body.size >= sizeof(LV2_Atom_Object_Body)) {
            const LV2_Atom_Object* object = reinterpret_cast<const LV2_Atom_Object*>(&ev->body);
            if (object->body.otype == uris.timePosition) readPosition(object);
        }
    }
    processAudio(done, frames);
}

// ---------------------------------------------------------------------------------------------------------------
// State: the bank in the bank file's bytes, the controller map in the MIDI-settings file's bytes, the current
// program as a number.

LV2_State_Status Plugin::save(LV2_State_Store_Function store, LV2_State_Handle handle) {
    std::array<unsigned char, kBankFileSize> bankBytes;
    std::array<unsigned char, kMidiFileSize> midiBytes;
    const adapter::StatePieces pieces = plugin->savedPieces(bankBytes, midiBytes);
    const int32_t program = pieces.program;
    const uint32_t flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    LV2_State_Status status =
        store(handle, uris.stateBank, bankBytes.data(), bankBytes.size(), uris.atomChunk, flags);
    if (status == LV2_STATE_SUCCESS)
        status =
            store(handle, uris.stateControllers, midiBytes.data(), midiBytes.size(), uris.atomChunk, flags);
    if (status == LV2_STATE_SUCCESS)
        status = store(handle, uris.stateProgram, &program, sizeof(program), uris.atomInt, flags);
    return status;
}

LV2_State_Status Plugin::restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) {
    // Everything is read and checked before anything changes: a damaged state leaves the instance as it was.
    size_t size = 0;
    uint32_t type = 0;
    uint32_t flags = 0;
    adapter::StatePieces pieces;
    if (const void* data = retrieve(handle, uris.stateBank, &size, &type, &flags)) {
        if (type != uris.atomChunk) return LV2_STATE_ERR_BAD_TYPE;
        pieces.bank = static_cast<const unsigned char*>(data);
        pieces.bankSize = size;
    }
    if (const void* data = retrieve(handle, uris.stateControllers, &size, &type, &flags)) {
        if (type != uris.atomChunk) return LV2_STATE_ERR_BAD_TYPE;
        pieces.controllers = static_cast<const unsigned char*>(data);
        pieces.controllersSize = size;
    }
    if (const void* data = retrieve(handle, uris.stateProgram, &size, &type, &flags)) {
        if (type != uris.atomInt || size != sizeof(int32_t)) return LV2_STATE_ERR_BAD_TYPE;
        int32_t program = -1;
        std::memcpy(&program, data, sizeof(program));
        if (program < 0 || program >= kNumPrograms) return LV2_STATE_ERR_UNKNOWN;
        pieces.program = program;
    }
    const adapter::Restored restored = plugin->restoreState(pieces);
    if (restored == adapter::Restored::Damaged) return LV2_STATE_ERR_UNKNOWN;
    takePortsFromEffect();
    portsFollowState = restored == adapter::Restored::Loaded;
    return LV2_STATE_SUCCESS;
}

// ---------------------------------------------------------------------------------------------------------------
// The descriptor.

namespace {

// The descriptor with the editor factory of the module that hands it out: instantiate finds the factory
// through the descriptor it is called with.
struct ModuleDescriptor {
    LV2_Descriptor descriptor;
    EditorFactory makeEditor;
};

LV2_Handle instantiate(const LV2_Descriptor* d, double rate, const char*,
                       const LV2_Feature* const* features) {
    const auto* module = reinterpret_cast<const ModuleDescriptor*>(d);
    return static_cast<Instance*>(Plugin::create(rate, features, module->makeEditor));
}

Plugin* self(LV2_Handle handle) {
    return static_cast<Plugin*>(static_cast<Instance*>(handle));
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
    self(handle)->connectPort(port, data);
}

void activate(LV2_Handle handle) {
    self(handle)->activate();
}

void run(LV2_Handle handle, uint32_t frames) {
    self(handle)->run(frames);
}

void deactivate(LV2_Handle handle) {
    self(handle)->deactivate();
}

void cleanup(LV2_Handle handle) {
    delete self(handle);
}

LV2_State_Status saveState(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state,
                           uint32_t, const LV2_Feature* const*) {
    return self(handle)->save(store, state);
}

LV2_State_Status restoreState(LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state,
                              uint32_t, const LV2_Feature* const*) {
    return self(handle)->restore(retrieve, state);
}

const LV2_State_Interface kStateInterface = {saveState, restoreState};

const void* extensionData(const char* uri) {
    if (uri && std::strcmp(uri, LV2_STATE__interface) == 0) return &kStateInterface;
    return nullptr;
}

} // namespace

const LV2_Descriptor* descriptor(uint32_t index, EditorFactory makeEditor) {
    // One module passes one factory: the first call's stays.
    static const ModuleDescriptor module = {
        {kPluginUri, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData},
        makeEditor};
    static_assert(offsetof(ModuleDescriptor, descriptor) == 0, "the descriptor opens the module's record");
    return index == 0 ? &module.descriptor : nullptr;
}

} // namespace lv2
} // namespace ferrox
