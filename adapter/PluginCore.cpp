// The adapter core: hosts the effect the VST module makes, answers what the effect asks its host from what
// the format told the core, and serves the parameter list, the texts, the programs, the state and the editor
// to every format alike.
#include "adapter/PluginCore.h"

#include "effect/ParameterTable.h"
#include "effect/Vesk.h"
#include "engine/Steps.h"
#include "presets/ControllerMap.h"
#include "presets/ControllerNames.h"
#include "vst/AEffEditor.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

namespace ferrox {
namespace adapter {

static_assert(kOwnParameterCount == kNumOwnParameters && kParameterCount == kNumParameters &&
                  kProgramCount == kNumPrograms && kProgramNameBytes == ferrox::kProgramNameBytes &&
                  kParameterNameBytes >= kNameTextBytes && kParameterLabelBytes >= kLabelTextBytes &&
                  kParameterTextBytes > kDisplayTextBytes && kAssignmentSteps == kNumControllers + 1,
              "the core's bounds disagree with the effect's");

namespace {

// The instance whose effect is being built on this thread: the effect calls its host from inside its
// construction, before the core knows the effect's record.
thread_local PluginCore* t_constructing = nullptr;

constexpr vst::int32 kHostVersion = 2400;
constexpr const char* kNotAssignedText = "not assigned";

void copyOut(char* text, std::size_t bytes, const char* source) {
    if (!text || bytes == 0) return;
    std::size_t n = source ? std::strlen(source) : 0;
    if (n > bytes - 1) n = bytes - 1;
    if (n) std::memcpy(text, source, n);
    text[n] = 0;
}

float limited(float v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// -- Reading texts.

const char* skipSpaces(const char* s) {
    while (*s && std::isspace(static_cast<unsigned char>(*s)))
        ++s;
    return s;
}

// The text without leading and trailing spaces equals word, ignoring case.
bool sameWord(const char* text, const char* word) {
    text = skipSpaces(text);
    std::size_t n = std::strlen(word);
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(word[i])))
            return false;
    return *skipSpaces(text + n) == 0;
}

// A finite number at the start of text (after spaces); the rest may be a unit.
bool leadingNumber(const char* text, double& x, const char** end = nullptr) {
    text = skipSpaces(text);
    char* stop = nullptr;
    x = std::strtod(text, &stop);
    if (stop == text || !std::isfinite(x)) return false;
    if (end) *end = stop;
    return true;
}

// The number a display text shows, or NaN.
double shownNumber(const char* text) {
    double x = 0;
    return leadingNumber(text, x) ? x : NAN;
}

std::int32_t readInt32(const unsigned char* p) {
    const std::uint32_t u = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                            static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    std::int32_t v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

void appendInt32(std::vector<unsigned char>& out, std::int32_t v) {
    std::uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(u >> (8 * i)));
}

constexpr unsigned char kStateMagic[8] = {'x', 'f', 'k', 'V', 's', 't', 'a', 't'};
constexpr std::int32_t kStateVersion = 1;

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// The parameter list.

bool parameterInfo(int id, ParameterInfo& info) {
    if (id < 0 || id >= kParameterCount) return false;
    ParameterInfo out{};
    out.id = id;
    char name[kNameTextBytes];
    parameterName(id, name);
    copyOut(out.name, sizeof out.name, name);
    char label[kLabelTextBytes];
    parameterLabel(id, label);
    copyOut(out.label, sizeof out.label, label);
    if (id < kOwnParameterCount) {
        const ParameterDescription& p = kParameterDescriptions[id];
        out.kind = p.kind == ParamKind::Switch    ? ParameterKind::Switch
                   : p.kind == ParamKind::Stepped ? ParameterKind::Stepped
                                                  : ParameterKind::Continuous;
        out.steps = p.steps;
        out.defaultValue = p.start;
        out.automatable = true;
    } else {
        out.kind = ParameterKind::Assignment;
        out.steps = kAssignmentSteps;
        const int controller = kDefaultControllerOfParameter[id - kOwnParameterCount];
        out.defaultValue = stepCenter(
            controller >= 0 && controller < kNumControllers ? controller : kNumControllers, kAssignmentSteps);
        out.automatable = false;
    }
    info = out;
    return true;
}

namespace {
int stepsOf(int id) {
    if (id < 0 || id >= kParameterCount) return 0;
    return id < kOwnParameterCount ? kParameterDescriptions[id].steps : kAssignmentSteps;
}
} // namespace

int stepOfValue(int id, float normalized) {
    const int n = stepsOf(id);
    return n > 0 ? quantizeStep(normalized, n) : 0;
}

float valueOfStep(int id, int step) {
    const int n = stepsOf(id);
    if (n <= 0) return 0.0f;
    return stepCenter(step < 0 ? 0 : (step >= n ? n - 1 : step), n);
}

// ---------------------------------------------------------------------------------------------------------------
// The state blob.

std::vector<unsigned char> joinState(const StatePieces& pieces) {
    std::vector<unsigned char> out(std::begin(kStateMagic), std::end(kStateMagic));
    appendInt32(out, kStateVersion);
    const std::size_t bankSize = pieces.bank ? pieces.bankSize : 0;
    appendInt32(out, static_cast<std::int32_t>(bankSize));
    out.insert(out.end(), pieces.bank, pieces.bank + bankSize);
    const std::size_t mapSize = pieces.controllers ? pieces.controllersSize : 0;
    appendInt32(out, static_cast<std::int32_t>(mapSize));
    out.insert(out.end(), pieces.controllers, pieces.controllers + mapSize);
    if (pieces.program >= 0) {
        appendInt32(out, 4);
        appendInt32(out, pieces.program);
    } else {
        appendInt32(out, 0);
    }
    return out;
}

bool splitState(const unsigned char* blob, std::size_t size, StatePieces& pieces) {
    if (!blob || size < sizeof kStateMagic + 4 || std::memcmp(blob, kStateMagic, sizeof kStateMagic) != 0)
        return false;
    std::size_t at = sizeof kStateMagic;
    if (readInt32(blob + at) != kStateVersion) return false;
    at += 4;
    // One piece: its size, then its bytes; false when either reaches past the end.
    auto piece = [&](const unsigned char*& data, std::size_t& length) {
        if (size - at < 4) return false;
        const std::int32_t n = readInt32(blob + at);
        at += 4;
        if (n < 0 || static_cast<std::size_t>(n) > size - at) return false;
        data = n > 0 ? blob + at : nullptr;
        length = static_cast<std::size_t>(n);
        at += length;
        return true;
    };
    StatePieces out;
    const unsigned char* program = nullptr;
    std::size_t programSize = 0;
    if (!piece(out.bank, out.bankSize) || !piece(out.controllers, out.controllersSize) ||
        !piece(program, programSize) || at != size)
        return false;
    if (program) {
        if (programSize != 4) return false;
        out.program = readInt32(program);
        if (out.program < 0) return false;
    }
    pieces = out;
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Life.

PluginCore::PluginCore(const Setup& s) : setup(s), rate(s.sampleRate), blockFrames(s.maxBlockFrames) {
    if (blockFrames <= 0) blockFrames = 4096;
}

std::unique_ptr<PluginCore> PluginCore::create(const Setup& setup) {
    if (!(setup.sampleRate > 0.0) || !std::isfinite(setup.sampleRate)) return nullptr;
    std::unique_ptr<PluginCore> core(new (std::nothrow) PluginCore(setup));
    if (!core) return nullptr;
    t_constructing = core.get();
    vst::AEffect* record = pluginMain(&PluginCore::hostCallback, setup.makeEditor);
    t_constructing = nullptr;
    if (!record || record->magic != vst::kEffectMagic || !record->object) return nullptr;
    record->user = core.get();
    core->record = record;
    core->hosted = static_cast<Vesk*>(static_cast<vst::AudioEffect*>(record->object));
    core->dispatch(vst::effOpen);
    core->dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(core->rate));
    core->dispatch(vst::effSetBlockSize, 0, core->blockFrames);
    core->setListener(setup.listener);
    return core;
}

PluginCore::~PluginCore() {
    if (editorOpen) closeEditor();
    if (record) record->dispatcher(record, vst::effClose, 0, 0, nullptr, 0.0f);
}

Vesk& PluginCore::effect() {
    return *hosted;
}

const Vesk& PluginCore::effect() const {
    return *hosted;
}

vst::intptr PluginCore::dispatch(vst::int32 opcode, vst::int32 index, vst::intptr value, void* ptr,
                                 float opt) {
    return record->dispatcher(record, opcode, index, value, ptr, opt);
}

void PluginCore::activate() {
    dispatch(vst::effMainsChanged, 0, 1);
}

void PluginCore::deactivate() {
    dispatch(vst::effMainsChanged, 0, 0);
}

void PluginCore::setSampleRate(double newRate) {
    if (!(newRate > 0.0) || !std::isfinite(newRate)) return;
    rate = newRate;
    dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
}

void PluginCore::setMaxBlockFrames(std::int32_t frames) {
    if (frames <= 0) return;
    blockFrames = frames;
    dispatch(vst::effSetBlockSize, 0, blockFrames);
}

void PluginCore::restartSignal() {
    hosted->restartSignal();
}

// ---------------------------------------------------------------------------------------------------------------
// The listener.

void PluginCore::setListener(const Listener& listener) {
    clearListener();
    listenContext.store(listener.context);
    listenGesture.store(listener.gesture);
    listenDisplay.store(listener.displayChanged);
    listenAutomated.store(listener.automated);
}

void PluginCore::clearListener() {
    listenAutomated.store(nullptr);
    listenGesture.store(nullptr);
    listenDisplay.store(nullptr);
    // A call that read the listener before the stores above ends before this returns.
    while (listenerCalls.load() != 0) {
    }
    listenContext.store(nullptr);
}

void PluginCore::notifyAutomate(int id, float value) {
    listenerCalls.fetch_add(1);
    if (auto call = listenAutomated.load()) call(listenContext.load(), id, value);
    listenerCalls.fetch_sub(1);
}

void PluginCore::notifyGesture(int id, bool begins) {
    listenerCalls.fetch_add(1);
    if (listenAutomated.load())
        if (auto call = listenGesture.load()) call(listenContext.load(), id, begins);
    listenerCalls.fetch_sub(1);
}

void PluginCore::notifyDisplay() {
    listenerCalls.fetch_add(1);
    if (listenAutomated.load())
        if (auto call = listenDisplay.load()) call(listenContext.load());
    listenerCalls.fetch_sub(1);
}

// ---------------------------------------------------------------------------------------------------------------
// The host callback: what the effect asks its host.

vst::intptr PluginCore::answer(vst::int32 opcode, vst::int32 index, vst::intptr value, void* ptr, float opt) {
    switch (opcode) {
    case vst::audioMasterVersion:
        return kHostVersion;
    case vst::audioMasterAutomate:
        notifyAutomate(index, opt);
        return 0;
    case vst::audioMasterBeginEdit:
    case vst::audioMasterEndEdit:
        notifyGesture(index, opcode == vst::audioMasterBeginEdit);
        return 1;
    case vst::audioMasterGetTime: {
        // No record without the tempo, and none for a position the host has not told: the effect then keeps
        // the tempo it has, as with a VST host that shows no transport.
        const vst::intptr filter = value;
        if (!time.tempoKnown) return 0;
        if ((filter & vst::kVstPpqPosValid) && !time.positionKnown) return 0;
        timeInfo = vst::VstTimeInfo{};
        timeInfo.sampleRate = rate;
        timeInfo.tempo = time.bpm;
        timeInfo.ppqPos = time.ppq;
        timeInfo.timeSigNumerator = static_cast<vst::int32>(time.beatsPerBar);
        timeInfo.timeSigDenominator = static_cast<vst::int32>(time.beatUnit);
        timeInfo.flags = vst::kVstTempoValid | vst::kVstTimeSigValid |
                         (time.positionKnown ? vst::kVstPpqPosValid : 0) |
                         (time.speed != 0.0 ? vst::kVstTransportPlaying : 0);
        return reinterpret_cast<vst::intptr>(&timeInfo);
    }
    case vst::audioMasterGetSampleRate:
        return static_cast<vst::intptr>(rate);
    case vst::audioMasterGetBlockSize:
        return blockFrames;
    case vst::audioMasterPinConnected:
        return 0; // every pin is connected
    case vst::audioMasterWantMidi:
        return 1;
    case vst::audioMasterGetCurrentProcessLevel:
        return 0;
    case vst::audioMasterGetAutomationState:
        return 1; // off: the host records what it is told
    case vst::audioMasterGetVendorString:
        copyOut(static_cast<char*>(ptr), vst::kVstMaxVendorStrLen, setup.hostVendor);
        return ptr ? 1 : 0;
    case vst::audioMasterGetProductString:
        copyOut(static_cast<char*>(ptr), vst::kVstMaxProductStrLen, setup.hostProduct);
        return ptr ? 1 : 0;
    case vst::audioMasterGetVendorVersion:
        return 1;
    case vst::audioMasterCanDo: {
        const char* text = static_cast<const char*>(ptr);
        if (!text) return 0;
        return std::strcmp(text, "sendVstMidiEvent") == 0 || std::strcmp(text, "sendVstTimeInfo") == 0 ? 1
                                                                                                       : 0;
    }
    case vst::audioMasterUpdateDisplay:
        notifyDisplay();
        return 1;
    default:
        (void)index;
        return 0;
    }
}

vst::intptr PluginCore::hostCallback(vst::AEffect* effect, vst::int32 opcode, vst::int32 index,
                                     vst::intptr value, void* ptr, float opt) {
    PluginCore* core = effect && effect->user ? static_cast<PluginCore*>(effect->user) : t_constructing;
    if (!core) {
        // Asked before any instance exists (the entry point's version check).
        return opcode == vst::audioMasterVersion ? kHostVersion : 0;
    }
    return core->answer(opcode, index, value, ptr, opt);
}

// ---------------------------------------------------------------------------------------------------------------
// Parameters and their texts.

float PluginCore::parameter(int id) const {
    if (id < 0 || id >= kParameterCount) return 0.0f;
    return hosted->getParameter(id);
}

void PluginCore::setParameter(int id, float normalized) {
    if (id < 0 || id >= kParameterCount || !std::isfinite(normalized)) return;
    record->setParameter(record, id, limited(normalized));
}

void PluginCore::valueToText(int id, float normalized, char* text, std::size_t bytes) const {
    if (!text || bytes == 0) return;
    if (id < 0 || id >= kParameterCount || !std::isfinite(normalized)) {
        copyOut(text, bytes, "");
        return;
    }
    const float v = limited(normalized);
    char local[kParameterTextBytes] = {};
    if (id >= kOwnParameterCount) {
        const int controller = quantizeStep(v, kAssignmentSteps);
        if (controller >= kNumControllers)
            copyOut(local, sizeof local, kNotAssignedText);
        else
            std::snprintf(local, sizeof local, "%d (%s)", controller,
                          controllerNameForDisplay(controllerDisplayValue(controller)));
        copyOut(text, bytes, local);
        return;
    }
    const EngineState& e = hosted->engineState();
    const ParameterDescription& p = kParameterDescriptions[id];
    const bool inForce = v == hosted->getParameter(id);
    // The readouts that show what is in force: for a value other than the one held, what it would give now.
    if (!inForce && p.display == DisplayRule::LfoRate && !e.lfoSync) {
        float2string(engineValueOf(p, v), local, kDisplayTextBytes);
    } else if (!inForce && p.display == DisplayRule::Cutoff) {
        float hz = engineValueOf(p, v);
        const float nyquist = static_cast<float>(e.sampleRate) * 0.5f;
        if (hz > nyquist) hz = nyquist;
        int2string(hz, local, kDisplayTextBytes);
    } else if (!inForce &&
               (p.display == DisplayRule::DelayTimeLeft || p.display == DisplayRule::DelayTimeRight)) {
        const int side = p.display == DisplayRule::DelayTimeLeft ? 0 : 1;
        const float ms = e.delaySync[side] ? static_cast<float>(e.delayTimeMs[side])
                                           : static_cast<float>(e.delayRangeMs[side]) * v;
        std::snprintf(local, kDisplayTextBytes, "%f", static_cast<double>(ms));
    } else {
        parameterDisplay(id, v, e, local);
    }
    copyOut(text, bytes, local);
}

bool PluginCore::textToValue(int id, const char* given, float& normalized) const {
    if (!given || id < 0 || id >= kParameterCount) return false;
    // The text without spaces around it and without the unit label a host may show after the value.
    char trimmed[4 * kParameterTextBytes];
    copyOut(trimmed, sizeof trimmed, skipSpaces(given));
    std::size_t n = std::strlen(trimmed);
    while (n > 0 && std::isspace(static_cast<unsigned char>(trimmed[n - 1])))
        trimmed[--n] = 0;
    if (id < kOwnParameterCount) {
        const char* label = kParameterDescriptions[id].label;
        const std::size_t l = std::strlen(label);
        if (l > 0 && n > l && strcasecmp(trimmed + n - l, label) == 0 &&
            std::isspace(static_cast<unsigned char>(trimmed[n - l - 1]))) {
            n -= l;
            trimmed[n] = 0;
            while (n > 0 && std::isspace(static_cast<unsigned char>(trimmed[n - 1])))
                trimmed[--n] = 0;
        }
    }
    const char* text = trimmed;
    double x = 0;
    if (id >= kOwnParameterCount) {
        if (sameWord(text, kNotAssignedText) || sameWord(text, "none") || sameWord(text, "-")) {
            normalized = valueOfStep(id, kNumControllers);
            return true;
        }
        const char* rest = nullptr;
        if (leadingNumber(text, x, &rest) && x == std::floor(x) && x >= 0 && x < kNumControllers) {
            normalized = valueOfStep(id, static_cast<int>(x));
            return true;
        }
        for (int c = 0; c < kNumControllers; ++c)
            if (sameWord(text, controllerNameForDisplay(controllerDisplayValue(c)))) {
                normalized = valueOfStep(id, c);
                return true;
            }
        return false;
    }
    const ParameterDescription& p = kParameterDescriptions[id];
    const EngineState& e = hosted->engineState();
    // A step's text, then a step's number from its table, then a step's index.
    auto stepped = [&](auto entry) {
        for (int s = 0; s < p.steps; ++s)
            if (entry(s)) {
                normalized = valueOfStep(id, s);
                return true;
            }
        return false;
    };
    switch (p.display) {
    case DisplayRule::Stepped:
        if (stepped([&](int s) { return sameWord(text, p.texts[s]); })) return true;
        return leadingNumber(text, x) && stepped([&](int s) { return x == s; });
    case DisplayRule::DelayNumerator:
        return leadingNumber(text, x) && stepped([&](int s) { return x == kDelayNumerators[s]; });
    case DisplayRule::LfoNumerator:
        return leadingNumber(text, x) && stepped([&](int s) { return x == kLfoNumerators[s]; });
    case DisplayRule::Denominator:
        return leadingNumber(text, x) && stepped([&](int s) { return x == kDenominators[s]; });
    case DisplayRule::DelayRange:
        return leadingNumber(text, x) &&
               stepped([&](int s) { return x == static_cast<int>(kDelayRangeMs[s]); });
    case DisplayRule::Balance: {
        // "L:30<>70:R" names the second share; a plain number is that share.
        const char* at = std::strstr(text, "<>");
        if (!leadingNumber(at ? at + 2 : text, x)) return false;
        const double b = x < 0 ? 0 : (x > 100 ? 100 : std::floor(x));
        normalized = static_cast<float>((b + 0.5) / 101.0);
        return true;
    }
    case DisplayRule::PhaseOffset: {
        // "L:-45<>45+:R" is +45 degrees, "L:+45<>45-:R" -45; a plain number is the signed offset.
        const char* at = std::strstr(text, "<>");
        if (at) {
            const char* rest = nullptr;
            if (!leadingNumber(at + 2, x, &rest)) return false;
            if (*rest == '-') x = -x;
        } else if (!leadingNumber(text, x)) {
            return false;
        }
        normalized = limited(mapping::kOffsetDegrees.fromUnit(static_cast<float>(x)));
        return true;
    }
    default:
        break;
    }
    // A number in the unit the text shows.
    if (sameWord(text, "-oo") || sameWord(text, "-inf")) {
        if (p.display != DisplayRule::GainDb && p.display != DisplayRule::ValueDb) return false;
        normalized = 0.0f;
        return true;
    }
    if (!leadingNumber(text, x)) return false;
    const float u = static_cast<float>(x);
    float v = 0.0f;
    switch (p.display) {
    case DisplayRule::GainDb:
    case DisplayRule::ValueDb:
    case DisplayRule::DriveDb:
    case DisplayRule::VcoManual:
    case DisplayRule::Times100:
    case DisplayRule::EnvSpeed:
    case DisplayRule::SignedBipolar:
        v = p.shown.fromUnit(u);
        break;
    case DisplayRule::LfoRate:
        v = mapping::kLfoHz.fromUnit(u < 0.0f ? 0.0f : u);
        break;
    case DisplayRule::Cutoff:
        v = mapping::kCutoffHz.fromUnit(u < 50.0f ? 50.0f : u);
        break;
    case DisplayRule::SignedUnipolar:
        v = u / 100.0f;
        break;
    case DisplayRule::Times10:
        v = u / 10.0f;
        break;
    case DisplayRule::DelayTimeLeft:
    case DisplayRule::DelayTimeRight: {
        const float range = e.delayRangeMs[p.display == DisplayRule::DelayTimeLeft ? 0 : 1];
        if (!(range > 0.0f)) return false;
        v = u / range;
        break;
    }
    default:
        return false;
    }
    if (!std::isfinite(v)) v = u > 0 ? 1.0f : 0.0f;
    v = limited(v);
    // The texts cut digits off rather than round: among the values next to the one found, take one that shows
    // the number asked for, so that the text of the answer is the text given.
    char shown[kParameterTextBytes];
    valueToText(id, v, shown, sizeof shown);
    if (shownNumber(shown) != x) {
        float down = v;
        float up = v;
        for (int i = 0; i < 256; ++i) {
            up = std::nextafter(up, 2.0f);
            down = std::nextafter(down, -1.0f);
            const float candidates[2] = {limited(up), limited(down)};
            bool found = false;
            for (float c : candidates) {
                valueToText(id, c, shown, sizeof shown);
                if (shownNumber(shown) == x) {
                    v = c;
                    found = true;
                    break;
                }
            }
            if (found) break;
        }
    }
    normalized = v;
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Programs.

int PluginCore::currentProgram() const {
    return const_cast<Vesk*>(hosted)->getCurrentProgram();
}

bool PluginCore::programName(int index, char* text, std::size_t bytes) const {
    const CProgram* program = const_cast<Vesk*>(hosted)->getProgramRecord(index);
    copyOut(text, bytes, program ? program->name() : "");
    return program != nullptr;
}

void PluginCore::selectProgram(int index) {
    if (index < 0 || index >= kProgramCount) return;
    hosted->selectProgram(index);
}

// ---------------------------------------------------------------------------------------------------------------
// State: the bank in the bank file's bytes, the controller map in the MIDI-settings file's bytes, the current
// program as a number.

StatePieces PluginCore::savedPieces(std::array<unsigned char, kBankFileSize>& bankBytes,
                                    std::array<unsigned char, kMidiFileSize>& mapBytes) const {
    Vesk& effect = *hosted;
    BankData bank;
    for (int p = 0; p < kBankPrograms; ++p)
        bank.programs[p] = programData(*effect.getProgramRecord(p));
    bankBytes = writeBankFile(bank);
    MidiSettingsData midi;
    for (int p = 0; p < kNumOwnParameters; ++p)
        midi.controllers[p] = effect.getControllerOfParameter(p);
    mapBytes = writeMidiSettingsFile(midi);
    StatePieces pieces;
    pieces.bank = bankBytes.data();
    pieces.bankSize = bankBytes.size();
    pieces.controllers = mapBytes.data();
    pieces.controllersSize = mapBytes.size();
    pieces.program = effect.getCurrentProgram();
    return pieces;
}

std::vector<unsigned char> PluginCore::saveState() const {
    std::array<unsigned char, kBankFileSize> bank;
    std::array<unsigned char, kMidiFileSize> map;
    return joinState(savedPieces(bank, map));
}

Restored PluginCore::restoreState(const StatePieces& pieces) {
    // Everything is read and checked before anything changes: a damaged state leaves the instance as it was.
    BankData bank;
    const bool haveBank = pieces.bank != nullptr;
    if (haveBank && parseBankFile(pieces.bank, pieces.bankSize, bank) != FileCheck::Ok)
        return Restored::Damaged;
    MidiSettingsData midi;
    const bool haveMidi = pieces.controllers != nullptr;
    if (haveMidi && parseMidiSettingsFile(pieces.controllers, pieces.controllersSize, midi) != FileCheck::Ok)
        return Restored::Damaged;
    const int program = pieces.program;
    if (program >= kProgramCount) return Restored::Damaged;
    if (!haveBank && !haveMidi && program < 0) return Restored::Nothing;

    Vesk& effect = *hosted;
    if (haveBank)
        for (int p = 0; p < kBankPrograms; ++p)
            storeProgramData(bank.programs[p], *effect.getProgramRecord(p));
    if (haveMidi)
        for (int p = 0; p < kNumOwnParameters; ++p)
            effect.assignController(p, midi.controllers[p]);
    // The current program's values go to the effect as a program load does (the listener hears each of
    // them). A factory preset's state holds the program alone: its load selects that program of the bank, as
    // the strip does, and writes into no program.
    if (program >= 0 || haveBank) effect.selectProgram(program >= 0 ? program : effect.getCurrentProgram());
    return Restored::Loaded;
}

Restored PluginCore::restoreState(const unsigned char* blob, std::size_t size) {
    StatePieces pieces;
    if (!splitState(blob, size, pieces)) return Restored::Damaged;
    return restoreState(pieces);
}

// ---------------------------------------------------------------------------------------------------------------
// Audio.

void PluginCore::midiIn(const std::uint8_t* bytes, std::uint32_t size) {
    if (!bytes || size < 1 || size > 3) return;
    vst::VstMidiEvent midi{};
    midi.type = vst::kVstMidiType;
    midi.byteSize = sizeof(midi);
    midi.deltaFrames = 0;
    std::memcpy(midi.midiData, bytes, size);
    struct {
        vst::int32 numEvents;
        vst::intptr reserved;
        vst::VstEvent* events[2];
    } list{1, 0, {reinterpret_cast<vst::VstEvent*>(&midi), nullptr}};
    static_assert(sizeof(list) == sizeof(vst::VstEvents), "the event list keeps the interface's layout");
    dispatch(vst::effProcessEvents, 0, 0, &list);
}

void PluginCore::advanceTransport(std::uint32_t frames) {
    if (!time.positionKnown || !time.tempoKnown) return;
    const double quarters = time.bpm / 60.0 * 4.0 / time.beatUnit;
    time.ppq += time.speed * quarters * frames / rate;
}

void PluginCore::process(const float* const in[2], float* const out[2], std::uint32_t from,
                         std::uint32_t to) {
    while (from < to) {
        const std::uint32_t n = to - from > kScratchFrames ? kScratchFrames : to - from;
        float* inputs[2];
        // An unconnected channel is handed over as null: the effect reads silence for it, or writes nowhere.
        float* outputs[2] = {out && out[0] ? out[0] + from : nullptr,
                             out && out[1] ? out[1] + from : nullptr};
        for (int c = 0; c < 2; ++c) {
            const float* channel = in ? in[c] : nullptr;
            // The effect's process is given inputs and outputs as separate buffers: an input the host shares
            // with an output (processing in place) is handed over as a copy.
            if (!channel) {
                inputs[c] = nullptr;
            } else if (out && (channel == out[0] || channel == out[1])) {
                std::memcpy(scratch[c], channel + from, n * sizeof(float));
                inputs[c] = scratch[c];
            } else {
                inputs[c] = const_cast<float*>(channel + from);
            }
        }
        record->processReplacing(record, inputs, outputs, static_cast<vst::int32>(n));
        advanceTransport(n);
        from += n;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// The editor.

vst::AEffEditor* PluginCore::editor() const {
    return hosted->getEditor();
}

bool PluginCore::hasEditor() const {
    return editor() != nullptr;
}

bool PluginCore::editorSize(int& width, int& height) {
    vst::AEffEditor* e = editor();
    vst::ERect* r = nullptr;
    if (!e || !e->getRect(&r) || !r) return false;
    width = r->right - r->left;
    height = r->bottom - r->top;
    return true;
}

bool PluginCore::openEditor(std::uintptr_t parent) {
    vst::AEffEditor* e = editor();
    if (!e || editorOpen || parent == 0) return false;
    vst::ERect* r = nullptr;
    if (!e->getRect(&r) || !r) return false;
    editorOpen = e->open(reinterpret_cast<void*>(parent));
    if (editorOpen && !e->nativeWindow()) {
        e->close();
        editorOpen = false;
    }
    return editorOpen;
}

void PluginCore::closeEditor() {
    if (!editorOpen) return;
    editorOpen = false;
    if (vst::AEffEditor* e = editor()) e->close();
}

void PluginCore::editorIdle() {
    if (!editorOpen) return;
    if (vst::AEffEditor* e = editor()) e->idle();
}

std::uintptr_t PluginCore::editorWindow() const {
    vst::AEffEditor* e = editorOpen ? editor() : nullptr;
    return e ? reinterpret_cast<std::uintptr_t>(e->nativeWindow()) : 0;
}

int PluginCore::editorFileDescriptor() const {
    vst::AEffEditor* e = editorOpen ? editor() : nullptr;
    return e ? e->eventFileDescriptor() : -1;
}

} // namespace adapter
} // namespace ferrox
