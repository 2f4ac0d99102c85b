// The plug-in object: construction, the engine's hand-over between threads, process frame, suspend/resume,
// parameter routing, tempo, editor services.
#include "effect/Vesk.h"

#include "effect/DenormalMode.h"
#include "effect/ParameterTable.h"
#include "engine/Constants.h"
#include "engine/FiniteGuard.h"
#include "engine/TempoSync.h"
#include "presets/EditorHooks.h"
#include "vst/AEffEditor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>

namespace ferrox {

static_assert(kNumParams == kNumOwnParameters,
              "the engine and the preset system disagree on the parameter count");

// The engine to the calling thread: construction waits for other holders; take() then waits out a block under
// way (it lasts what one block's processing lasts), and blocks that start from then until the hold ends give
// silence. What was handed over to the engine's owner is carried out first.
class Vesk::EngineHold {
public:
    explicit EngineHold(Vesk& effect) : effect_(effect), setters_(effect.setters) {}
    ~EngineHold() {
        if (taken_) effect_.engineHeld.store(false, std::memory_order_release);
    }
    void take() {
        effect_.engineHeld.store(true, std::memory_order_seq_cst);
        taken_ = true;
        while (effect_.audioInBlock.load(std::memory_order_seq_cst))
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        engineTakeRequests(effect_.engine);
    }
    EngineHold(const EngineHold&) = delete;
    EngineHold& operator=(const EngineHold&) = delete;

private:
    Vesk& effect_;
    std::lock_guard<std::mutex> setters_;
    bool taken_ = false;
};

Vesk::Vesk(vst::HostCallback audioMaster, EditorFactory makeEditor) : CPresetSystemEffect(audioMaster) {
    // No other thread can reach the effect before construction returns: the engine is this thread's.
    // Exactly "VSTAUAdapter" and its terminator: a longer or differently cased name is another host.
    char product[vst::kVstMaxProductStrLen] = {};
    getHostProductString(product);
    product[sizeof(product) - 1] = 0;
    hostIsAUAdapter = std::memcmp(product, kAUAdapterHostName, std::strlen(kAUAdapterHostName) + 1) == 0;

    // Constants, tables, buffers at 44100 Hz, every construction value, tempo 120 BPM, read positions.
    engineConstruct(engine);

    editor = nullptr;
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(kUniqueId);
    canProcessReplacing(true);
    cEffect.version = kEffectVersion;

    // Spring reverb with its taps (set up by the suspend below); no editor yet, the current program takes
    // the value.
    setParameter(kRvbType, 0.0f);
    curProgram = 0;

    vst::AEffEditor* made = nullptr;
    EditorHooks* hooks = makeEditor ? makeEditor(*this, *this, &made) : nullptr;
    if (made) {
        setEditor(made);
        setEditorHooks(hooks);
    }

    suspend();
}

Vesk::~Vesk() {
    // The editor goes first, while the effect it may still call is whole.
    setEditorHooks(nullptr);
    vst::AEffEditor* gone = editor;
    setEditor(nullptr);
    delete gone;
}

void Vesk::suspend() {
    EngineHold hold(*this);
    hold.take();
    suspendHeld();
}

void Vesk::suspendHeld() {
    engineSuspend(engine);
    running = false;
}

void Vesk::resume() {
    EngineBuffers lines; // after the hold: freed once the engine is let go
    EngineHold hold(*this);
    engineBuildBuffers(engine, getSampleRate(), lines);
    hold.take();
    resumeHeld(lines);
}

void Vesk::resumeHeld(EngineBuffers& lines) {
    CPresetSystemEffect::resume();
    if (!hostIsAUAdapter) pollResumeTempo(engine, *this);
    resumedSampleRate = getSampleRate();
    engineResume(engine, nullptr, resumedSampleRate, getOutputLatency(), &lines);
    running = true;
}

void Vesk::setSampleRate(float newRate) {
    EngineBuffers lines; // after the hold: freed once the engine is let go
    EngineHold hold(*this);
    CPresetSystemEffect::setSampleRate(newRate);
    // Hosts that set the rate of the material after turning processing on (an editor that resumes at its
    // project rate, then processes a track of another rate) would otherwise get every time and frequency
    // scaled by the ratio of the two rates. The same rate again leaves the running signal alone. The new
    // lines are made before the engine is taken, so the blocks meanwhile keep running.
    if (running && newRate != resumedSampleRate) {
        engineBuildBuffers(engine, newRate, lines);
        hold.take();
        suspendHeld();
        resumeHeld(lines);
    }
}

void Vesk::processReplacing(float** inputs, float** outputs, vst::int32 sampleFrames) {
    const DenormalsOff flushDenormals;
    audioInBlock.store(true, std::memory_order_seq_cst);
    if (engineHeld.load(std::memory_order_seq_cst)) {
        // A suspend, resume or rate change has the engine: silence rather than a wait.
        audioInBlock.store(false, std::memory_order_release);
        for (int k = 0; outputs && k < 2; ++k)
            if (outputs[k] && sampleFrames > 0)
                std::memset(outputs[k], 0, static_cast<size_t>(sampleFrames) * sizeof(float));
        return;
    }
    engineTakeRequests(engine);
    processChannels(inputs, outputs, sampleFrames);
    audioInBlock.store(false, std::memory_order_release);
}

void Vesk::processChannels(float** inputs, float** outputs, int sampleFrames) {
    float* const in[2] = {inputs ? inputs[0] : nullptr, inputs ? inputs[1] : nullptr};
    float* const out[2] = {outputs ? outputs[0] : nullptr, outputs ? outputs[1] : nullptr};
    if (in[0] && in[1] && out[0] && out[1] && inputWithinBound(in[0], sampleFrames) &&
        inputWithinBound(in[1], sampleFrames)) {
        processBlock(engine, *this, inputs, outputs, sampleFrames);
        return;
    }
    // A host's fault (a missing buffer, a runaway sample): silence for a missing input, a scratch line for
    // a missing output, a copy with the runaway samples silenced; pieces of the staging size, so a block
    // longer than it runs its set-up once a piece.
    int done = 0;
    do {
        const int n = std::min(sampleFrames - done, kStageFrames);
        float* pieceIn[2];
        float* pieceOut[2];
        for (int k = 0; k < 2; ++k) {
            if (!in[k]) {
                pieceIn[k] = silentInput;
            } else if (inputWithinBound(in[k] + done, n)) {
                pieceIn[k] = in[k] + done;
            } else {
                boundInput(in[k] + done, boundedInput[k], n);
                pieceIn[k] = boundedInput[k];
            }
            pieceOut[k] = out[k] ? out[k] + done : discardedOutput[k];
        }
        processBlock(engine, *this, pieceIn, pieceOut, n);
        done += n;
    } while (done < sampleFrames);
}

void Vesk::restartSignal() {
    engineRequestRestart(engine);
}

void Vesk::setParameter(vst::int32 index, float value) {
    if (index >= 0 && index < kNumOwnParameters) engineHandOverParameter(engine, this, index, value);
    if (editorHooks) editorHooks->setParameter(index, value);
    if (!isLoadingProgram()) CPresetSystemEffect::setParameter(index, value);
}

float Vesk::getParameter(vst::int32 index) {
    if (index >= 0 && index < kNumOwnParameters) return engine.paramValue[index];
    return CPresetSystemEffect::getParameter(index);
}

void Vesk::getParameterLabel(vst::int32 index, char* label) {
    parameterLabel(index, label);
}

void Vesk::getParameterDisplay(vst::int32 index, char* text) {
    const float v =
        (index >= 0 && index < kNumOwnParameters) ? static_cast<float>(engine.paramValue[index]) : 0.0f;
    parameterDisplay(index, v, engine, text);
}

void Vesk::getParameterName(vst::int32 index, char* text) {
    parameterName(index, text);
}

bool Vesk::getParameterProperties(vst::int32 index, vst::VstParameterProperties* properties) {
    return parameterProperties(index, properties);
}

bool Vesk::getEffectName(char* name) {
    copyText(name, kEffectName, vst::kVstMaxEffectNameLen);
    return true;
}

bool Vesk::getVendorString(char* text) {
    copyText(text, kVendorString, vst::kVstMaxVendorStrLen);
    return true;
}

bool Vesk::getProductString(char* text) {
    copyText(text, kProductString, vst::kVstMaxProductStrLen);
    return true;
}

void Vesk::selectProgram(int index) {
    if (index < 0 || index >= kNumPrograms) return;
    if (editorHooks) editorHooks->programWillLoad();
    CPresetSystemEffect::selectProgram(index);
    updateTempoSync(engine, this, kSyncAll);
}

bool Vesk::isAUAdapterHost() {
    return hostIsAUAdapter;
}

void Vesk::setTempoNormalized(float t) {
    if (!std::isfinite(t)) return;
    engine.tempoNorm = t;
    engine.tempoBpm = mapping::kTempoBpm.toUnit(t);
    updateTempoSync(engine, this, kSyncAll);
}

float Vesk::getTempoNormalized() {
    return engine.tempoNorm;
}

void Vesk::getDisplayInfo(int& value, int& pointPos, int index, bool& showSign, int& mode, int& numerator,
                          int& denominator) {
    if (index == kTagTempo) {
        numberReadout(engine.tempoBpm, value, pointPos);
        showSign = false;
        mode = 0;
        return;
    }
    if (index < 0 || index >= kNumOwnParameters) return;
    parameterReadout(index, engine.paramValue[index], engine, value, pointPos, showSign, mode, numerator,
                     denominator);
}

bool Vesk::isSyncTimeOutOfRange(int which) {
    const EngineState& e = engine;
    switch (which) {
    case kSyncLeftDelay:
    case kSyncRightDelay: {
        const int k = which == kSyncLeftDelay ? 0 : 1;
        return syncedDelayMs(e.delayNumIndex[k], e.delayDenIndex[k], e.tempoBpm) > kMaxSyncDelayMs;
    }
    case kSyncLfo: {
        const float rate = syncedLfoRateHz(e.lfoNumIndex, e.lfoDenIndex, e.tempoBpm);
        return rate > kMaxLfoRateHz || rate < kMinLfoRateHz;
    }
    default:
        return false;
    }
}

void Vesk::readAndResetPeaks(float& left, float& right) {
    float* out[kSides] = {&left, &right};
    for (int k = 0; k < kSides; ++k) {
        // Read and clear in one step each: a peak the audio thread stores between a separate read and clear
        // would be wiped unseen. One stored after the exchange waits for the next call.
        const float high = engine.peakMax[k].exchange(0.0f, std::memory_order_relaxed);
        const float low = engine.peakMin[k].exchange(0.0f, std::memory_order_relaxed);
        *out[k] = high > -low ? high : -low;
    }
}

bool Vesk::isInputConnected(int input) {
    return AudioEffectX::isInputConnected(input);
}

bool Vesk::isOutputConnected(int output) {
    return AudioEffectX::isOutputConnected(output);
}

bool Vesk::getTempo(double& bpm) {
    const vst::VstTimeInfo* info = getTimeInfo(vst::kVstTempoValid);
    if (!info) return false;
    bpm = info->tempo;
    return true;
}

bool Vesk::getPpqPosition(double& ppq) {
    const vst::VstTimeInfo* info = getTimeInfo(vst::kVstPpqPosValid);
    if (!info) return false;
    ppq = info->ppqPos;
    return true;
}

void Vesk::tempoSynced(float tempoNorm) {
    if (editorHooks) editorHooks->tempoChanged(tempoNorm);
}

vst::AudioEffect* createEffectInstance(vst::HostCallback audioMaster, EditorFactory makeEditor) {
    if (!audioMaster || audioMaster(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    return new (std::nothrow) Vesk(audioMaster, makeEditor);
}

vst::AEffect* pluginMain(vst::HostCallback audioMaster, EditorFactory makeEditor) {
    if (!audioMaster || audioMaster(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    vst::AudioEffect* effect = createEffectInstance(audioMaster, makeEditor);
    if (!effect) return nullptr;
    return effect->getAeffect();
}

} // namespace ferrox
