// The per-block process frame: block set-up, then the per-sample chain of stages, run by run.
//
// Cost model. The chain runs once per sample, so what matters is what each sample pays beyond the
// arithmetic of the stages that are on. Three things used to dominate: every switch, selector and target
// being reloaded from shared words on every sample (other threads write them, so each read is a separate
// load that also pins every other field in memory), every stage's state living in EngineState behind a
// reference (each sample loaded and stored it again), and the branches on switches that are off. Here a block
// is processed in runs: at the start of a run the shared values are read once (RunParams), the signal state
// lives in a local copy (Frame) for the whole block, and each run goes to a version of the chain compiled for
// its combination of the five stage switches. A run ends when changeSerial moves (another thread changed a
// value the chain reads), so every change still takes effect between two samples.
#include "engine/Frame.h"

#include "engine/DelayLine.h"
#include "engine/Engine.h"
#include "engine/TempoSync.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace ferrox {

using namespace frame;

namespace {
RunParams readRunParams(const EngineState& s) {
    RunParams p;
    // Acquire: the values read below are at least as new as the changes this serial counts.
    p.serial = s.changeSerial.load(std::memory_order_acquire);
    p.bypass = s.bypass;
    p.filterOn = s.filterOn;
    p.driveOn = s.driveOn;
    p.modOn = s.modOn;
    p.vcoOn = s.vcoOn;
    p.reverbOn = s.reverbOn && s.reverb.reverbMask != 0;
    p.filterMode = s.filterMode;
    p.filterType = s.filterType;
    p.reverbMode = s.reverbMode;
    p.lfoWave = s.lfoWave;
    const float c = s.smoothComp;
    p.pull = Smoothed{c * s.inGainTarget,
                      c * s.outGainTarget,
                      c * s.mixTarget,
                      {c * s.fbTarget[0], c * s.fbTarget[1]},
                      {c * s.fbPanTarget[0], c * s.fbPanTarget[1]},
                      c * s.modSourceTarget,
                      c * s.filterModTarget,
                      c * s.cutoffTarget,
                      c * s.resTarget,
                      c * s.vcoModTarget,
                      c * s.driveGainTarget};
    for (int k = 0; k < kSides; ++k) {
        p.fbInvSign[k] = s.fbInvSign[k];
        p.dlyInvSign[k] = s.dlyInvSign[k];
        p.timeChanged[k] = s.timeChanged[k];
    }
    p.lfoIncrement = s.lfoIncrement;
    p.envCoef = s.envCoef;
    const float envInGain = s.envInGain;
    const float sensGain = s.sensGain;
    p.envGain = envInGain * sensGain * static_cast<float>(s.drive.driveWindow);
    p.vcoManual = s.vcoManual;
    p.reverbAmount = s.reverbAmount;
    return p;
}

// Frame step 4: the meter ring delays the gained input by meterDelay samples (the host's output latency) so
// the meters move with what is heard. The slot read before the write holds the sample of meterDelay samples
// ago.
inline void meterTap(Frame& f, float sL, float sR) {
    const int pos = f.meterPos;
    const float in[kSides] = {sL, sR};
    for (int k = 0; k < kSides; ++k) {
        const float old = f.meter[k][pos];
        f.meter[k][pos] = in[k];
        if (old > f.peakMax[k])
            f.peakMax[k] = old;
        else if (old < f.peakMin[k])
            f.peakMin[k] = old;
    }
    f.meterPos = pos + 1 < f.meterDelay ? pos + 1 : 0;
}

// Frame step 14 for side k: the read fade, with the jump to the newest delay time at its floor.
inline float readFade(EngineState& s, Frame& f, int k, float r) {
    float g = f.readGain[k];
    if (readFadeStep(g, f.fading[k], f.fadeFactor)) {
        f.fading[k] = false;
        f.readPos[k] = readPositionFor(f.writePos[k], takeDelayTime(s, k), f.sampleRate, f.delayLen);
    }
    f.readGain[k] = g;
    return r * g;
}

constexpr unsigned kRunFilter = 1u;
constexpr unsigned kRunDrive = 2u;
constexpr unsigned kRunMod = 4u;
constexpr unsigned kRunVco = 8u;
constexpr unsigned kRunReverb = 16u;

unsigned runFlags(const RunParams& p) {
    return (p.filterOn ? kRunFilter : 0u) | (p.driveOn ? kRunDrive : 0u) | (p.modOn ? kRunMod : 0u) |
           (p.vcoOn ? kRunVco : 0u) | (p.reverbOn ? kRunReverb : 0u);
}

// The per-sample chain for samples n .. end - 1 with the stage switches fixed at compile time; returns where
// it stopped: at end, or after the first sample at which changeSerial had moved from p.serial.
template <unsigned kFlags>
int runSamples(EngineState& s, Frame& frame, const RunParams& params, int n, int end) {
    constexpr bool kFilter = (kFlags & kRunFilter) != 0;
    constexpr bool kDrive = (kFlags & kRunDrive) != 0;
    constexpr bool kMod = (kFlags & kRunMod) != 0;
    constexpr bool kVco = (kFlags & kRunVco) != 0;
    constexpr bool kReverb = (kFlags & kRunReverb) != 0;

    Frame f = frame;
    const RunParams p = params;
    const int start = n;
    const bool afterLine = kFilter && p.filterMode != kFilterAtInput;
    const bool filteredTap = afterLine && p.filterMode == kFilterInFeedback;
    while (n < end) {
        // 1, 2: biases and smoothers.
        f.denormBias = -f.denormBias;
        f.outputBias = -f.outputBias;
        advanceSmoothers(f.sm, p.pull, f.smoothCoef, f.denormBias);

        // 3: input gain.
        const float inSampleL = f.inL[n];
        const float inSampleR = f.inR[n];
        float sL = inSampleL * f.sm.inGain;
        float sR = inSampleR * f.sm.inGain;

        // 4: meter tap.
        meterTap(f, sL, sR);

        // 5: filter coefficients (cutoffMod from the previous sample), filter at "in". Without the
        // modulation the design's inputs repeat, so the memo spares the sine.
        if constexpr (kFilter) {
            filterFlushStates(f.filter);
            const float fc = f.sm.cutoffHz * f.mod.cutoffMod;
            const float res = f.sm.res;
            auto design = [&] { return filterDesign(fc, res, f.cutoffCeiling, f.sampleRate); };
            if constexpr (kMod)
                filterUseDesign(f.filter, design());
            else
                filterUseDesign(f.filter,
                                f.filterDesigns.get((std::uint64_t{bitsOf(fc)} << 32) | bitsOf(res), design));
            if (p.filterMode == kFilterAtInput) filterProcess(f.filter, p.filterType, sL, sR);
        }

        // 6: anti-alias low-pass before the clocked line.
        float xL = sL;
        float xR = sR;
        if constexpr (kVco) antiAliasStep(f.clock, xL, xR);

        // 7: feedback sum.
        feedbackSum(f.fbTap, f.sm.fb, f.sm.fbPan, xL, xR);

        // 8, 9: drive window (always), drive gain.
        const float absL = std::fabs(xL);
        const float absR = std::fabs(xR);
        driveWindowStep(f.drive, absL, absR, f.sm.driveGain);
        if constexpr (kDrive) driveGainStep(f.drive, f.driveBlock, xL, xR);

        // 10, 11: envelope level (always); its contribution, the LFO and the mix while the modulation is on,
        // else the neutral ratios.
        envelopeFollow(f.mod, p.envCoef, p.envGain, absL, absR);
        if constexpr (kMod) {
            envelopeContribution(f.mod, f.sm.modSource);
            const ModulationInputs in{p.lfoWave, p.lfoIncrement, f.smoothCoef,   f.smoothComp, f.sm.modSource,
                                      f.window,  f.sm.vcoMod,    f.sm.filterMod, f.sineTable};
            lfoAndMix(f.mod, in, f.resync);
        } else {
            f.mod.clockMod[0] = 1.0f;
            f.mod.clockMod[1] = 1.0f;
            f.mod.cutoffMod = 1.0f;
        }

        // 12, 13: input history, then the clocked or the plain line.
        pushInputHistory(f.clock, xL, xR);
        float rL;
        float rR;
        if constexpr (kVco) {
            const float exponent = (1.0f - f.sm.vcoMod) * p.vcoManual;
            const float manual =
                f.manualRatios.get(bitsOf(exponent), [exponent] { return std::exp2(exponent); });
            rL = clockedDelaySide(f.clock, 0, manual * f.mod.clockMod[0], f.line[0], f.writePos[0],
                                  f.readPos[0], f.delayLen);
            rR = clockedDelaySide(f.clock, 1, manual * f.mod.clockMod[1], f.line[1], f.writePos[1],
                                  f.readPos[1], f.delayLen);
        } else {
            // Write, then read (a delay of 0 returns the sample just written), then advance.
            f.line[0][f.writePos[0]] = xL;
            f.line[1][f.writePos[1]] = xR;
            rL = f.line[0][f.readPos[0]];
            rR = f.line[1][f.readPos[1]];
            for (int k = 0; k < kSides; ++k) {
                if (++f.writePos[k] == f.delayLen) f.writePos[k] = 0;
                if (++f.readPos[k] == f.delayLen) f.readPos[k] = 0;
            }
        }

        // 14: read fade.
        const float dL = readFade(s, f, 0, rL);
        const float dR = readFade(s, f, 1, rR);

        // 15: filter at "fb" / "fx", tap assignment.
        float fL = dL;
        float fR = dR;
        if (afterLine) filterProcess(f.filter, p.filterType, fL, fR);
        f.fbTap[0] = (filteredTap ? fL : dL) * p.fbInvSign[0];
        f.fbTap[1] = (filteredTap ? fR : dR) * p.fbInvSign[1];
        float wetL = (afterLine ? fL : dL) * p.dlyInvSign[0];
        float wetR = (afterLine ? fR : dR) * p.dlyInvSign[1];

        // 16: without the drive, the loop is bounded by limiting the taps.
        if constexpr (!kDrive) {
            f.fbTap[0] = limitTap(f.fbTap[0]);
            f.fbTap[1] = limitTap(f.fbTap[1]);
        }

        // 17 .. 19: wet level, dry through the reverb in mode 1, output bias.
        const float mix = f.sm.mix;
        const float dryGain = 1.0f - mix;
        wetL *= mix;
        wetR *= mix;
        if (p.reverbMode == 1) {
            wetL += sL * dryGain;
            wetR += sR * dryGain;
        }
        wetL += f.outputBias;
        wetR += f.outputBias;

        // 20: reverb.
        float yL = wetL;
        float yR = wetR;
        if constexpr (kReverb) reverbRunStep(f.reverb, p.reverbAmount, wetL, wetR, yL, yR);

        // 21, 22: dry after the reverb in mode 0, output gain.
        if (p.reverbMode == 0) {
            yL += sL * dryGain;
            yR += sR * dryGain;
        }
        yL *= f.sm.outGain;
        yR *= f.sm.outGain;

        // 23: bypass hands the input through; everything above has run all the same.
        if (p.bypass) {
            yL = inSampleL;
            yR = inSampleR;
        }

        // 24: output.
        if (f.outR) {
            f.outL[n] = yL;
            f.outR[n] = yR;
        } else {
            f.outL[n] = (yL + yR) * 0.5f;
        }
        f.lastX[0] = xL;
        f.lastX[1] = xR;

        ++n;
        if (s.changeSerial.load(std::memory_order_relaxed) != p.serial) break;
    }
    // Without the modulation step nothing reads the envelope contribution, which depends on the latest
    // level alone: it is brought up to date once.
    if constexpr (!kMod)
        if (n > start) envelopeContribution(f.mod, f.sm.modSource);
    frame = f;
    return n;
}

// Samples the general chain runs for the plain lines before the chunked run is tried again.
constexpr int kPlainRetry = 64;

using RunFunction = int (*)(EngineState&, Frame&, const RunParams&, int, int);

template <std::size_t... I>
constexpr std::array<RunFunction, sizeof...(I)> makeRuns(std::index_sequence<I...>) {
    return {{&runSamples<static_cast<unsigned>(I)>...}};
}

// One compiled chain per combination of the five stage switches.
constexpr std::array<RunFunction, 32> kRuns = makeRuns(std::make_index_sequence<32>{});

Frame beginFrame(EngineState& s, float** inputs, float** outputs, bool rightIn, bool rightOut,
                 const DriveBlock& driveBlock, const RandomResync& resync) {
    Frame f;
    f.inL = inputs[0];
    f.inR = rightIn ? inputs[1] : inputs[0];
    f.outL = outputs[0];
    f.outR = rightOut ? outputs[1] : nullptr;
    f.smoothCoef = s.smoothCoef;
    f.smoothComp = s.smoothComp;
    f.sampleRate = s.sampleRate;
    f.cutoffCeiling = s.cutoffCeiling;
    f.fadeFactor = s.fadeFactor;
    f.window = static_cast<float>(s.drive.driveWindow);
    f.delayLen = s.delayLen;
    f.meterDelay = s.meterDelay;
    f.sineTable = s.sineTable.data();
    f.driveBlock = driveBlock;

    f.sm = Smoothed{s.inGain,
                    s.outGain,
                    s.mix,
                    {s.fb[0], s.fb[1]},
                    {s.fbPan[0], s.fbPan[1]},
                    s.modSource,
                    s.filterMod,
                    s.cutoffHz,
                    s.res,
                    s.vcoMod,
                    s.driveGain};
    f.denormBias = s.denormBias;
    f.outputBias = s.outputBias;
    for (int k = 0; k < kSides; ++k) {
        f.line[k] = s.delayBuf[k].data();
        f.meter[k] = s.meterRing[k].data();
        f.writePos[k] = s.writePos[k];
        f.readPos[k] = s.readPos[k];
        f.readGain[k] = s.readGain[k];
        f.fbTap[k] = s.fbTap[k];
        f.fading[k] = false;
        f.peakMax[k] = 0.0f;
        f.peakMin[k] = 0.0f;
        f.lastX[k] = 0.0f;
    }
    f.meterPos = s.meterPos;
    f.mod = s.mod;
    f.resync = resync;
    f.filter = s.filter;
    f.clock = s.clock;
    f.drive = s.drive;
    f.reverb = reverbBeginRun(s.reverb);
    return f;
}

void endFrame(EngineState& s, const Frame& f) {
    const Smoothed& v = f.sm;
    s.inGain = v.inGain;
    s.outGain = v.outGain;
    s.mix = v.mix;
    for (int k = 0; k < kSides; ++k) {
        s.fb[k] = v.fb[k];
        s.fbPan[k] = v.fbPan[k];
    }
    s.modSource = v.modSource;
    s.filterMod = v.filterMod;
    s.cutoffHz = v.cutoffHz;
    s.res = v.res;
    s.vcoMod = v.vcoMod;
    s.driveGain = v.driveGain;
    s.denormBias = f.denormBias;
    s.outputBias = f.outputBias;
    for (int k = 0; k < kSides; ++k) {
        s.writePos[k] = f.writePos[k];
        s.readPos[k] = f.readPos[k];
        s.readGain[k] = f.readGain[k];
        s.fbTap[k] = f.fbTap[k];
        // The peaks start at 0 after a reset and only ever grow away from it, so merging the block's peaks
        // gives what comparing every sample against the shared values would have given. The editor sees them
        // when the block's output is handed over.
        if (f.peakMax[k] > s.peakMax[k]) s.peakMax[k] = f.peakMax[k];
        if (f.peakMin[k] < s.peakMin[k]) s.peakMin[k] = f.peakMin[k];
    }
    s.meterPos = f.meterPos;
    static_cast<ModulationSignal&>(s.mod) = f.mod;
    s.filter = f.filter;
    s.clock = f.clock;
    s.drive = f.drive;
    if (s.reverb.reverbMask != 0) reverbEndRun(s.reverb, f.reverb);
}

} // namespace

void processBlock(EngineState& s, EngineHost& host, float** inputs, float** outputs, int sampleFrames) {
    // Block set-up 1: channels. A mono source feeds both sides; without a right output the left one gets the
    // average of both sides.
    const bool rightIn = host.isInputConnected(1);
    const bool rightOut = host.isOutputConnected(1);

    // 2, 3: drive curve constants and the running sums re-summed from the rings.
    const DriveBlock driveBlock = driveBeginBlock(s.drive);

    // 4, 5: host tempo and musical position.
    pollBlockTempo(s, host);
    double ppqPos = 0.0;
    const bool ppqValid = host.getPpqPosition(ppqPos);
    const RandomResync resync =
        ppqValid ? randomResyncFromPosition(ppqPos, randomRealignQuarters(s.lfoNumTable[s.lfoNumIndex]),
                                            s.tempoBpm, s.sampleRateInt)
                 : RandomResync{};

    // 6: the smoothed cutoff never above half the current sample rate.
    const float nyquist = s.sampleRate * 0.5f;
    if (s.cutoffHz > nyquist) s.cutoffHz = nyquist;

    Frame f = beginFrame(s, inputs, outputs, rightIn, rightOut, driveBlock, resync);
    int n = 0;
    while (n < sampleFrames) {
        const RunParams p = readRunParams(s);
        for (int k = 0; k < kSides; ++k)
            f.fading[k] = p.timeChanged[k];
        takeLfoRequests(s.mod, f.mod);
        reverbRefreshDamping(f.reverb, s.reverb);
        const unsigned flags = runFlags(p);
        if (flags == 0) {
            // The plain lines go in chunks where they can; where not (a read fade, a very short delay), the
            // general chain takes a stretch and the chunks are tried again after it.
            const int next = runPlainLines(s, f, p, n, sampleFrames);
            if (next > n) {
                n = next;
                continue;
            }
            n = kRuns[0](s, f, p, n, std::min(sampleFrames, n + kPlainRetry));
            continue;
        }
        n = kRuns[flags](s, f, p, n, sampleFrames);
    }
    endFrame(s, f);

    // End of block: with the clocked line off, park the anti-alias histories on the last line input so the
    // filter starts settled when "Vco On" comes on.
    if (sampleFrames > 0 && !s.vcoOn) primeAntiAlias(s.clock, f.lastX[0], f.lastX[1]);
}

} // namespace ferrox
