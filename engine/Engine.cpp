// The engine: construction, parameter mapping, suspend/resume and state clear (the process frame is
// Frame.cpp).
#include "engine/Engine.h"

#include "engine/Constants.h"
#include "engine/DelayLine.h"
#include "engine/DelayModeRule.h"
#include "engine/ParameterDescriptions.h"
#include "engine/TempoSync.h"

#include <algorithm>
#include <cmath>

namespace ferrox {

namespace {

// Envelope follower pole for a corner of 1000 / envSpeedMs Hz, and its input gain per window sample. Runs
// on whatever thread sets "Mod EnvSpeed": the window length comes from the shared sample rate by the rule
// that sizes the drive's window, not from the drive record, which the audio thread writes back every block.
void updateEnvelopeCoefficients(EngineState& s) {
    const float rate = s.sampleRate;
    const float coef = std::exp(-kTwoPi * 1000.0f / (s.envSpeedMs * rate));
    s.envCoef = coef;
    s.envInGain = (1.0f - coef) / static_cast<float>(driveWindowFor(static_cast<int>(rate)));
}

// The host's rate and output latency as the engine takes them: out of range, the defaults.
float adoptedSampleRate(float hostSampleRate) {
    return (hostSampleRate >= kMinSampleRate && hostSampleRate <= kMaxSampleRate) ? hostSampleRate
                                                                                  : kDefaultSampleRate;
}
int adoptedLatency(int hostOutputLatency) {
    return (hostOutputLatency >= 1 && hostOutputLatency <= 44100) ? hostOutputLatency : kDefaultMeterDelay;
}

// Five seconds plus one sample. At a rate with a fraction, trunc(5000 ms * fs / 1000) can exceed 5 *
// trunc(fs) by up to four samples, so the line takes whichever is longer.
int delayLengthFor(float rate) {
    return std::max(5 * static_cast<int>(rate), delaySamplesFor(5000.0f, rate)) + 1;
}

// Everything that follows the sample rate except the buffers.
void setSampleRateValues(EngineState& s, float rate) {
    s.sampleRate = rate;
    s.sampleRateInt = static_cast<int>(rate);
    s.fadeFactor = static_cast<float>(std::pow(kReadFadeFloorExact, 10.0 / rate));
    s.cutoffCeiling = filterCutoffCeiling(rate);
    s.smoothCoef = static_cast<float>(std::exp(-kTwoPiDouble * 30.0 / rate));
    s.smoothComp = 1.0f - s.smoothCoef;
    s.delayLen = delayLengthFor(rate);
    s.memos = ChainMemos{}; // the filter designs follow the rate
}

// The reverb set up for the stored "Rvb Type" (taps, band-pass, damping for the stored "Rvb Damp"), without
// storing either: a value another thread stores meanwhile is set up by its own hand-over.
void applyReverbType(EngineState& s) {
    s.reverbType = quantizeStep(limitedValue(s.paramValue[kRvbType]), kParameterDescriptions[kRvbType].steps);
    reverbSetType(s.reverb, s.reverbType, s.sampleRate, limitedValue(s.paramValue[kRvbDamp]));
    publishChange(s);
}

void snapSmoothers(EngineState& s) {
    for (int i = 0; i < kSmootherCount; ++i)
        s.smoothed[i] = s.smoothTarget[i];
}

// Leaving "note" mode keeps the synchronised time as the manual time and rewrites Range and Time to describe
// it (engine/DelayModeRule.h).
void adoptSyncedTimeAsManual(EngineState& s, int k) {
    const DelayRangeTime r = delayLeavingNote(s.delayTimeMs[k]);
    s.delayRange[k] = r.range;
    s.delayRangeMs[k] = r.rangeMs;
    s.paramValue[kDelayLineParams[k].range] = r.rangeValue;
    s.paramValue[kDelayLineParams[k].time] = r.timeValue;
}

// A new range rewrites Time by the same rule.
void setDelayRange(EngineState& s, EngineHost* host, int k, float v) {
    const DelayRangeTime r =
        delayRangeChanged(s.delayRangeMs[k], limitedValue(s.paramValue[kDelayLineParams[k].time]), v);
    s.delayRange[k] = r.range;
    s.delayRangeMs[k] = r.rangeMs;
    s.paramValue[kDelayLineParams[k].time] = r.timeValue;
    requestDelayTime(s, k, r.timeValue * r.rangeMs);
    updateTempoSync(s, host, k == 0 ? kSyncLeftDelay : kSyncRightDelay);
}

} // namespace

void engineSetParameter(EngineState& s, EngineHost* host, int index, float value) {
    if (index < 0 || index >= kNumParams) return;
    const float v = limitedValue(value);
    const int side = (index == kDlyRFb || index == kDlyRFbPan || index == kDlyRFbInv ||
                      index == kDlyRDlyInv || index == kDlyRMode || index == kDlyRNum || index == kDlyRDen ||
                      index == kDlyRRange || index == kDlyRTime)
                         ? 1
                         : 0;
    const int sideMask = side == 0 ? kSyncLeftDelay : kSyncRightDelay;

    if (index == kDlyLTime || index == kDlyRTime) {
        if (s.delaySync[side]) return; // the synchronised time rules; the stored Time stays
        s.paramValue[index] = value;
        requestDelayTime(s, side, s.delayRangeMs[side] * v);
        return;
    }
    s.paramValue[index] = value;
    // The row's mapping and limits give the engine's unit; a stepped parameter's step is its position among
    // its steps.
    const ParameterDescription& row = kParameterDescriptions[index];
    const int step = row.steps > 0 ? quantizeStep(v, row.steps) : 0;

    if (const int smoother = smootherOf(index); smoother >= 0) {
        float target = engineValueOf(row, v);
        if (smoother == kSmoothCutoff) {
            const float nyquist = s.sampleRate * 0.5f;
            if (target > nyquist) target = nyquist;
        }
        s.smoothTarget[smoother] = target;
        publishChange(s);
        return;
    }

    switch (index) {
    case kDlyLFbInv:
    case kDlyRFbInv:
        s.fbInvSign[side] = (step == 1) ? -1.0f : 1.0f;
        break;
    case kModLfoWave:
        s.lfoWave = step;
        lfoRequestRestart(s.mod, s.lfoSpread); // base 0, sides -/+ spread at the audio thread's next sample
        break;
    case kModLfoRate: {
        const float rate = engineValueOf(row, v);
        s.lfoRateHz = rate;
        s.lfoIncrement = rate * kTwoPi / s.sampleRate;
        break;
    }
    case kModLfoOffset:
        s.lfoSpread = engineValueOf(row, v);
        lfoRequestRespread(s.mod, s.lfoSpread); // sides base -/+ spread at the audio thread's next sample
        break;
    case kFltType:
        s.filterType = step;
        break;
    case kVcoManual:
        s.vcoManual = engineValueOf(row, v);
        break;
    case kDlyLDlyInv:
    case kDlyRDlyInv:
        s.dlyInvSign[side] = (step == 1) ? -1.0f : 1.0f;
        break;
    case kModEnvSpeed:
        s.envSpeedMs = engineValueOf(row, v);
        updateEnvelopeCoefficients(s);
        break;
    case kFltMode:
        s.filterMode = step;
        break;
    case kDlyLMode:
    case kDlyRMode:
        s.delaySync[side] = (step == 1);
        if (s.delaySync[side])
            updateTempoSync(s, host, sideMask);
        else
            adoptSyncedTimeAsManual(s, side);
        break;
    case kDlyLNum:
    case kDlyRNum:
        s.delayNumIndex[side] = step;
        updateTempoSync(s, host, sideMask);
        break;
    case kDlyLDen:
    case kDlyRDen:
        s.delayDenIndex[side] = step;
        updateTempoSync(s, host, sideMask);
        break;
    case kDlyLRange:
    case kDlyRRange:
        setDelayRange(s, host, side, v);
        break;
    case kModLfoMode:
        s.lfoSync = (step == 1);
        if (s.lfoSync) updateTempoSync(s, host, kSyncLfo);
        break;
    case kModLfoNum:
        s.lfoNumIndex = step;
        updateTempoSync(s, host, kSyncLfo);
        break;
    case kModLfoDen:
        s.lfoDenIndex = step;
        updateTempoSync(s, host, kSyncLfo);
        break;
    case kRvbMode:
        s.reverbMode = step;
        break;
    case kRvbType:
        s.reverbType = step;
        reverbSetType(s.reverb, s.reverbType, s.sampleRate, limitedValue(s.paramValue[kRvbDamp]));
        break;
    case kRvbDamp:
        reverbSetDamping(s.reverb, v);
        break;
    case kRvbAmt:
        s.reverbAmount = v;
        break;
    case kMainBypass:
        s.bypass = (step == 1);
        break;
    case kFltOn:
        s.filterOn = (step == 1);
        break;
    case kDrvOn:
        s.driveOn = (step == 1);
        break;
    case kModOn:
        s.modOn = (step == 1);
        break;
    case kVcoOn:
        s.vcoOn = (step == 1);
        break;
    case kRvbOn:
        s.reverbOn = (step == 1);
        break;
    case kModSens:
        s.sensGain = engineValueOf(row, v);
        break;
    default:
        break;
    }
    publishChange(s);
}

void engineHandOverParameter(EngineState& s, EngineHost* host, int index, float value) {
    if (index == kRvbType) {
        s.paramValue[index] = value;
        s.requests.fetch_or(kRequestReverbType, std::memory_order_release);
        return;
    }
    engineSetParameter(s, host, index, value);
    if (index == kRvbDamp) s.requests.fetch_or(kRequestReverbDamping, std::memory_order_release);
}

void engineRequestRestart(EngineState& s) {
    s.requests.fetch_or(kRequestRestart, std::memory_order_release);
}

void engineTakeRequests(EngineState& s) {
    // A plain load first: the common block has nothing waiting and pays no read-modify-write.
    if (s.requests.load(std::memory_order_relaxed) == 0) return;
    const std::uint32_t taken = s.requests.exchange(0, std::memory_order_acquire);
    if (taken & kRequestReverbType) {
        applyReverbType(s);
    } else if (taken & kRequestReverbDamping) {
        reverbSetDamping(s.reverb, limitedValue(s.paramValue[kRvbDamp]));
    }
    if (taken & kRequestRestart) engineSuspend(s);
}

void engineConstruct(EngineState& s) {
    for (int i = 0; i < kSineTableSize; ++i)
        s.sineTable[i] = static_cast<float>(std::sin(static_cast<double>(i) / kSineTableScale));

    setSampleRateValues(s, kDefaultSampleRate);
    designAntiAliasFilter(s.clock, kAntiAliasHz, s.sampleRate);
    s.meterDelay = kDefaultMeterDelay;
    s.meterPos = 0;
    s.denormBias = kDenormBiasStart;
    s.outputBias = kOutputBiasStart;
    driveSetSampleRate(s.drive, s.sampleRateInt);
    for (int k = 0; k < kSides; ++k) {
        s.lines.readGain[k] = 1.0f;
        s.lines.writePos[k] = s.lines.readPos[k] = 0;
    }
    s.startTempoAndLines(); // the mode rows' intake keeps the lines' times as the manual times

    // Every row with its construction value; the reverb type waits for the lines.
    for (int i = 0; i < kNumParams; ++i)
        if (i != kRvbType) engineSetParameter(s, nullptr, i, kParameterDescriptions[i].start);

    for (int k = 0; k < kSides; ++k) {
        s.delayBuf[k].assign(static_cast<size_t>(s.delayLen), 0.0f);
        s.meterRing[k].assign(static_cast<size_t>(s.meterDelay), 0.0f);
    }
    reverbAllocate(s.reverb, s.sampleRate);
    engineSetParameter(s, nullptr, kRvbType, kParameterDescriptions[kRvbType].start);

    for (int k = 0; k < kSides; ++k)
        placeReadPosition(s, k);
    engineUsePath(s, enginePathForThisMachine());
    engineSuspend(s);
}

void engineSuspend(EngineState& s) {
    snapSmoothers(s);
    for (int k = 0; k < kSides; ++k) {
        s.timeChanged[k] = false;
        s.lines.readGain[k] = 1.0f;
        placeReadPosition(s, k);
    }
    resetEngineState(s);
}

void engineBuildBuffers(const EngineState& s, float hostSampleRate, EngineBuffers& b) {
    const float rate = adoptedSampleRate(hostSampleRate);
    b.made = rate != s.sampleRate;
    b.rate = rate;
    if (!b.made) return;
    const auto length = static_cast<size_t>(delayLengthFor(rate));
    for (auto& line : b.delayBuf)
        line.assign(length, 0.0f);
    b.reverbMask = reverbMaskFor(rate);
    for (auto& line : b.reverbLines)
        line.assign(static_cast<size_t>(b.reverbMask) + 1, 0.0f);
}

void engineResume(EngineState& s, EngineHost* host, float hostSampleRate, int hostOutputLatency,
                  EngineBuffers* prebuilt) {
    if (host) pollResumeTempo(s, *host);

    const float rate = adoptedSampleRate(hostSampleRate);
    if (rate != s.sampleRate) {
        const bool swap = prebuilt && prebuilt->made && prebuilt->rate == rate;
        setSampleRateValues(s, rate);
        designAntiAliasFilter(s.clock, kAntiAliasHz, s.sampleRate);
        if (swap) {
            // reverbAllocate's work with lines made beforehand: the lines, their mask, and the run hints it
            // forgets.
            ReverbState& r = s.reverb;
            for (int i = 0; i < 6; ++i) {
                r.lineA[i].swap(prebuilt->reverbLines[i]);
                r.lineB[i].swap(prebuilt->reverbLines[6 + i]);
            }
            for (int i = 0; i < 4; ++i)
                r.lineC[i].swap(prebuilt->reverbLines[12 + i]);
            r.reverbMask = prebuilt->reverbMask;
            r.runChunkLimit = 0;
            r.runWrapLeft = 0;
        } else {
            reverbAllocate(s.reverb, rate);
        }
        applyReverbType(s);
        for (int k = 0; k < kSides; ++k) {
            if (swap)
                s.delayBuf[k].swap(prebuilt->delayBuf[k]);
            else
                s.delayBuf[k].assign(static_cast<size_t>(s.delayLen), 0.0f);
            s.lines.writePos[k] = 0;
            placeReadPosition(s, k);
            s.timeChanged[k] = false;
        }
        driveSetSampleRate(s.drive, s.sampleRateInt);
        updateEnvelopeCoefficients(s);
        s.lfoIncrement = s.lfoRateHz * kTwoPi / s.sampleRate;
    }

    const int latency = adoptedLatency(hostOutputLatency);
    if (latency != s.meterDelay) {
        s.meterDelay = latency;
        for (auto& ring : s.meterRing)
            ring.assign(static_cast<size_t>(latency), 0.0f);
        s.meterPos = 0;
    }
    engineUsePath(s, enginePathForThisMachine());
    resetEngineState(s);
}

void resetEngineState(EngineState& s) {
    s.runParamsValid = false; // suspend and resume change values the frame reads without moving the serial
    reverbClear(s.reverb);
    filterReset(s.filter);
    for (int k = 0; k < kSides; ++k) {
        std::fill(s.meterRing[k].begin(), s.meterRing[k].end(), 0.0f);
        s.peakMax[k] = 0.0f;
        s.peakMin[k] = 0.0f;
        std::fill(s.delayBuf[k].begin(), s.delayBuf[k].end(), 0.0f);
        s.lines.fbTap[k] = 0.0f;
    }
    driveReset(s.drive);
    resetModulation(s.mod, s.lfoSpread);
    resetClockedDelay(s.clock);
}

} // namespace ferrox
