// The per-block process frame: block set-up, then the per-sample chain of stages, run by run.
//
// The chain, in the order each sample meets it: the biases flip and the smoothers step; input gain; meter
// tap; filter design and the filter at "in"; anti-alias low-pass; feedback sum; drive window and drive gain;
// envelope and modulation; input history; the clocked or plain line; read fade; filter at "fb" / "fx" and the
// tap assignment; tap limit; wet level; reverb; output level; output store.
//
// Cost model. The chain runs once per sample, so what matters is what each sample pays beyond the
// arithmetic of the stages that are on: shared words reloaded on every sample (other threads write them, so
// each read is a separate load that also pins every other field in memory), stage state behind a reference
// (loaded and stored again on every sample), and branches on switches that are off. So a block is processed
// in runs: at the start of a run the shared values are read once (RunParams), the signal state lives in a
// local copy (Frame) for the whole block, and each run goes to a version of the chain compiled for its
// combination of the five stage switches. A run goes in chunks of up to kChunk samples: the smoothers,
// input gain, meter, wet level, reverb and output are passes over the chunk, around the one loop whose
// stages feed each other sample by sample (chainPass); with every stage off the whole chunk goes four
// samples at a time (PlainRun.cpp, for the runs plainLinesApply takes). Both kinds of run are walked by one
// driver (runChunks, FrameChunk.h), which looks at changeSerial before every chunk after the first: when it
// has moved (another thread changed a value the chain reads) the run ends there and the next one reads the
// new values, so every change takes effect between two samples, at most one chunk after it was made.
#include "engine/Frame.h"
#include "engine/FrameChunk.h"

#include "engine/DelayLine.h"
#include "engine/Engine.h"
#include "engine/FiniteGuard.h"
#include "engine/InputGain.h"
#include "engine/Power2.h"
#include "engine/TempoSync.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace ferrox::frame {
inline namespace FERROX_TARGET {

namespace {
void readRunParams(const EngineState& s, std::uint32_t serial, RunParams& p) {
    p.serial = serial;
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
    for (int i = 0; i < kSmootherCount; ++i)
        p.pull[i] = c * s.smoothTarget[i];
    for (int k = 0; k < kSides; ++k) {
        p.fbInvSign[k] = s.fbInvSign[k];
        p.dlyInvSign[k] = s.dlyInvSign[k];
    }
    p.lfoIncrement = s.lfoIncrement;
    p.envCoef = s.envCoef;
    const float envInGain = s.envInGain;
    const float sensGain = s.sensGain;
    p.envGain = envInGain * sensGain * static_cast<float>(s.drive.driveWindow);
    p.vcoManual = s.vcoManual;
    p.reverbAmount = s.reverbAmount;
}

// The run parameters for a run starting now: those read before while changeSerial has not moved since, else
// read again. timeChanged is read for every run.
const RunParams& currentRunParams(EngineState& s) {
    // Acquire: the values read after it are at least as new as the changes this serial counts.
    const std::uint32_t serial = s.changeSerial.load(std::memory_order_acquire);
    RunParams& p = s.runParams;
    if (!s.runParamsValid || serial != p.serial) {
        readRunParams(s, serial, p);
        s.runParamsValid = true;
    }
    for (int k = 0; k < kSides; ++k)
        p.timeChanged[k] = s.timeChanged[k];
    return p;
}

// 2 raised to a modulation exponent, through the memo of its call site; exactly 1 below kNegligibleBesideOne
// (all 1.7e9 such arguments were checked against the C library's exp2). Such exponents are the common case: a
// smoothed "Vco Mod" or "Flt Mod" at its centre rests at the size of the denormal bias, not at 0, so the
// exponents vary and a memo alone misses.
inline float ratioOf(Memo<float>& memo, float exponent) {
    if (std::fabs(exponent) < kNegligibleBesideOne) return 1.0f;
    return memo.get(bitsOf(exponent), [exponent] { return power2(exponent); });
}

// The filter design for cutoff fc and resonance res. Where they repeat (the modulation off or not reaching
// the cutoff) the memo spares the sine; where the modulation moved the cutoff ratio on the sample before
// (moving), the inputs are new and the design is made without consulting it.
template <typename F>
FERROX_SAMPLE_STEP FilterDesign designFor(Memo<FilterDesign>& memo, const F& f, float fc, float res,
                                          bool moving) {
    auto design = [&] { return filterDesign(fc, res, f.cutoffCeiling, f.sampleRate); };
    return moving ? design() : memo.get((std::uint64_t{bitsOf(fc)} << 32) | bitsOf(res), design);
}

// The clock of both sides before their limits, in lanes 0 and 1: the manual part 2^((1 - vcoMod) vcoManual),
// through its memo, times the modulation's ratios.
FERROX_SAMPLE_STEP F4 clocksFor(Memo<float>& manualRatios, float vcoMod, float vcoManual,
                                const float (&clockMod)[2]) {
    const float manual = ratioOf(manualRatios, manualClockExponent(vcoMod, vcoManual));
    return F4{manual * clockMod[0], manual * clockMod[1], 1.0f, 1.0f};
}

// The clock ratios of both sides, 2 raised to the mix's exponents: both at once where either is raised at all
// (the power raises a pair in the time of one, and gives exactly 1 at the exponents ratioOf takes as 1).
FERROX_SAMPLE_STEP void clockRatiosFor(const ModulationExponents& e, float (&clockMod)[2]) {
    if (std::fabs(e.clock[0]) < kNegligibleBesideOne && std::fabs(e.clock[1]) < kNegligibleBesideOne) {
        clockMod[0] = 1.0f;
        clockMod[1] = 1.0f;
        return;
    }
    const F4 ratio = power2Pair(F4{e.clock[0], e.clock[1], 0.0f, 0.0f});
    clockMod[0] = ratio[0];
    clockMod[1] = ratio[1];
}

// The read fade of side k, with the jump to the newest delay time at its floor. F is the frame or the
// chain's record of it.
template <typename F> inline float readFade(EngineState& s, F& f, int k, float r) {
    float g = f.lines.readGain[k];
    if (readFadeStep(g, f.fading[k], f.fadeFactor)) {
        f.fading[k] = false;
        f.lines.readPos[k] =
            readPositionFor(f.lines.writePos[k], takeDelayTime(s, k), f.sampleRate, f.delayLen);
    }
    f.lines.readGain[k] = g;
    return r * g;
}

// Wet level, reverb, output level and output store over a chunk, four samples at a time and then one at a
// time. With the reverb on, the wet levels go through it in one run between the two lane passes.
template <bool kDryThrough, bool kDryAfter, bool kBypass, bool kStereo, bool kReverb>
void outputPass(Frame& f, const RunParams& p, const Tracks& tr, ChunkScratch& c, int n, int len) {
    const float* inL = f.inL + n;
    const float* inR = f.inR + n;
    float* outL = f.outL + n;
    float* outR = f.outR ? f.outR + n : nullptr;
    // Where the reverb's outputs go: the gained input is not needed any more.
    float* reverbOut[kSides] = {c.gained[0], c.gained[1]};
    auto wetLanes = [&](auto v, int j, int k) {
        using T = decltype(v);
        T wet, dry, mix, bias;
        load(wet, c.wet[k] + j);
        load(dry, c.dry[k] + j);
        load(mix, tr[kSmoothMix] + j);
        load(bias, tr.outputBias + j);
        return wetLevel<kDryThrough>(wet, dry, mix, bias);
    };
    auto outLanes = [&](auto v, int j) {
        using T = decltype(v);
        T yL, yR, dryL, dryR, mix, outGain, xL, xR;
        if (kReverb) {
            load(yL, reverbOut[0] + j);
            load(yR, reverbOut[1] + j);
        } else {
            yL = wetLanes(v, j, 0);
            yR = wetLanes(v, j, 1);
        }
        load(dryL, c.dry[0] + j);
        load(dryR, c.dry[1] + j);
        load(mix, tr[kSmoothMix] + j);
        load(outGain, tr[kSmoothOutGain] + j);
        load(xL, inL + j);
        load(xR, inR + j);
        storeOutput<kBypass, kStereo>(outL + j, kStereo ? outR + j : nullptr,
                                      outputLevel<kDryAfter>(yL, dryL, mix, outGain),
                                      outputLevel<kDryAfter>(yR, dryR, mix, outGain), xL, xR);
    };
    if (kReverb) {
        overLanes(len, [&](auto v, int j) {
            for (int k = 0; k < kSides; ++k)
                store(c.wet[k] + j, wetLanes(v, j, k));
        });
        reverbRunChunk(f.reverb, p.reverbAmount, c.wet[0], c.wet[1], reverbOut[0], reverbOut[1], len);
    }
    overLanes(len, outLanes);
}

using OutputFunction = void (*)(Frame&, const RunParams&, const Tracks&, ChunkScratch&, int, int);

template <unsigned kV> constexpr OutputFunction outputFunction() {
    return &outputPass<(kV & kVariantDryThrough) != 0, (kV & kVariantDryAfter) != 0,
                       (kV & kVariantBypass) != 0, (kV & kVariantStereo) != 0, (kV & kVariantReverb) != 0>;
}

template <std::size_t... I>
constexpr std::array<OutputFunction, sizeof...(I)> makeOutputs(std::index_sequence<I...>) {
    return {{outputFunction<variantAt(static_cast<unsigned>(I), kOutputBits)>()...}};
}

// Over kOutputBits.
constexpr std::array<OutputFunction, variantCount(kOutputBits)> kOutputs =
    makeOutputs(std::make_index_sequence<variantCount(kOutputBits)>{});

// The chain's fields of the frame as a local record: nothing outside it can alias them, unlike the frame
// behind a reference, which every store into a buffer might overwrite as far as the compiler knows, so it
// can keep them in registers.
struct ChainFrame : ChainFields {
    explicit ChainFrame(const Frame& f) : ChainFields(f) {}
    void storeTo(Frame& f) const { storeSignalTo(f); }
};

// The memos the chain consults sample by sample, as local copies for the same reason.
struct ChainMemoCopies : ChainPassMemos {
    explicit ChainMemoCopies(const ChainMemos& m) : ChainPassMemos(m) {}
    void storeTo(ChainMemos& m) const { static_cast<ChainPassMemos&>(m) = *this; }
};

// How the chain takes the envelope's share of the modulation over a chunk: "Mod Source" leaves the LFO alone
// on none of its samples, or on every one (the modulation is then made ahead of the chain), or the chain
// looks at each sample (a source moving through 0, or the per-sample chain).
enum class SourceShare { kEnvelope, kLfoAloneAhead, kEachSample };

SourceShare sourceShareOver(const float* modSource, int len) {
    // lfoAlone four samples at a time: each lane counts down by one where it holds.
    I4 count{};
    int j = 0;
    for (; j + 4 <= len; j += 4) {
        F4 v;
        load(v, modSource + j);
        count += absOf(v) < splat(v, kNegligibleBesideOne);
    }
    int alone = -(count[0] + count[1] + count[2] + count[3]);
    for (; j < len; ++j)
        alone += modulation_detail::lfoAlone(modSource[j]) ? 1 : 0;
    return alone == 0     ? SourceShare::kEnvelope
           : alone == len ? SourceShare::kLfoAloneAhead
                          : SourceShare::kEachSample;
}

// 2 raised to four exponents, as ratioOf raises each (power2 gives exactly 1 below 2^-26 too); four ones
// without the power where all four lie below that.
inline F4 ratiosOf(F4 exponent) {
    if (allLanes(absOf(exponent) < splat(exponent, kNegligibleBesideOne))) return splat(exponent, 1.0f);
    return power2Quad(exponent);
}

// The modulation step, the clocks before their limits and the filter design of every sample of a chunk,
// where the LFO alone drives the modulation: the envelope then takes no part, so nothing of it depends on
// the chain's recursions, and it is made here rather than on the chain's path, four samples at a time with
// the chain's operations lane by lane (each lane's power is power2 of its exponent, which the chain's pairs,
// quads and memos all give), the filter design sample by sample. Leaves the modulation record as the chain's
// steps would: the last sample's LFO values and ratios, no envelope contribution.
template <bool kFilter, bool kVco>
void modulationAhead(EngineState& s, Frame& f, const RunParams& p, const Tracks& tr, ChunkScratch& c, int len,
                     ModulationExponents& lastExponents) {
    ModulationSignal& m = f.mod;
    m.envMod[0] = m.envMod[1] = 0.0f;
    // Whether the modulation moved the cutoff ratio on the sample before, as in chainPass.
    bool cutoffMoving = false;
    auto designAt = [&](int j, float cutoffMod, bool moving) {
        c.design[j] =
            designFor(s.memos.filterDesigns, f, tr[kSmoothCutoff][j] * cutoffMod, tr[kSmoothRes][j], moving);
    };
    ModulationExponents e{};
    int j = 0;
    if (len >= 4) {
        // lfoMix lane by lane, with its envelope contributions at 0.
        const float perWindow = 1.0f / f.window;
        F4 eL{}, eR{}, eCut{};
        F4 lastFc{}, lastRes{};
        for (; j + 4 <= len; j += 4) {
            F4 vL, vR, source, vcoMod, filterMod;
            load(vL, c.lfo[0] + j);
            load(vR, c.lfo[1] + j);
            load(source, tr[kSmoothModSource] + j);
            load(vcoMod, tr[kSmoothVcoMod] + j);
            load(filterMod, tr[kSmoothFilterMod] + j);
            const F4 none = splat(vL, 0.0f);
            const MixExponents<F4> mix =
                mixExponents(vL, vR, none, none, source, perWindow, vcoMod, filterMod);
            eL = mix.clockL;
            eR = mix.clockR;
            eCut = mix.cutoff;
            if constexpr (kFilter) {
                const F4 cutoff = ratiosOf(eCut);
                const I4 reached = absOf(eCut) >= splat(eCut, kNegligibleBesideOne);
                // The design's inputs: the cutoff by the ratio of the sample before, the resonance. Where
                // they repeat the four before bit for bit (a cutoff the modulation does not reach, its
                // smoother at rest), so do the designs.
                F4 cutoffHz, res;
                load(cutoffHz, tr[kSmoothCutoff] + j);
                load(res, tr[kSmoothRes] + j);
                const F4 fc = cutoffHz * F4{m.cutoffMod, cutoff[0], cutoff[1], cutoff[2]};
                if (j > 0 && allLanes(((I4)fc == (I4)lastFc) & ((I4)res == (I4)lastRes))) {
                    std::memcpy(c.design + j, c.design + j - 4, 4 * sizeof(FilterDesign));
                } else {
                    designAt(j, m.cutoffMod, cutoffMoving);
                    for (int i = 1; i < 4; ++i)
                        designAt(j + i, cutoff[i - 1], reached[i - 1] != 0);
                }
                lastFc = fc;
                lastRes = res;
                m.cutoffMod = cutoff[3];
                cutoffMoving = reached[3] != 0;
            }
            if constexpr (kVco) {
                const F4 clockL = ratiosOf(eL);
                const F4 clockR = ratiosOf(eR);
                const F4 manual = ratiosOf(manualClockExponent(vcoMod, p.vcoManual));
                store(c.clock[0] + j, manual * clockL);
                store(c.clock[1] + j, manual * clockR);
                m.clockMod[0] = clockL[3];
                m.clockMod[1] = clockR[3];
            }
            m.lfoValue[0] = vL[3];
            m.lfoValue[1] = vR[3];
        }
        e = ModulationExponents{{eL[3], eR[3]}, eCut[3]};
    }
    // The rest one sample at a time.
    ModulationInputs in{p.lfoWave, p.lfoIncrement, f.smoothCoef, f.smoothComp, 0.0f,
                        f.window,  0.0f,           0.0f,         f.sineTable};
    for (; j < len; ++j) {
        if constexpr (kFilter) designAt(j, m.cutoffMod, cutoffMoving);
        m.lfoValue[0] = c.lfo[0][j];
        m.lfoValue[1] = c.lfo[1][j];
        in.modSource = tr[kSmoothModSource][j];
        in.vcoMod = tr[kSmoothVcoMod][j];
        in.filterMod = tr[kSmoothFilterMod][j];
        e = lfoMix(m, in);
        const bool cutoffReached = kFilter && std::fabs(e.cutoff) >= kNegligibleBesideOne;
        cutoffMoving = cutoffReached;
        if constexpr (kVco) {
            clockRatiosFor(e, m.clockMod);
            const F4 clock = clocksFor(s.memos.manualRatios, tr[kSmoothVcoMod][j], p.vcoManual, m.clockMod);
            c.clock[0][j] = clock[0];
            c.clock[1][j] = clock[1];
        }
        if constexpr (kFilter) m.cutoffMod = ratioOf(s.memos.cutoffRatios, e.cutoff);
    }
    lastExponents = e;
}

// The chain from the filter design to the tap limit over a chunk, the part with recursions through the
// stages, one sample at a time with the stage switches fixed at compile time. Reads the gained input and the
// smoothers from the chunk's arrays; leaves the dry signal (after the filter at "in") and the wet signal
// (before its level) there.
// With kShare kLfoAloneAhead, the modulation, the clocks and the filter design come from modulationAhead.
template <unsigned kFlags, SourceShare kShare>
void chainPass(EngineState& s, Frame& frame, const RunParams& p, const Tracks& tr, ChunkScratch& c, int len,
               ModulationExponents& lastExponents, bool antiAliasedAhead, bool lfoAhead) {
    constexpr bool kFilter = (kFlags & kVariantFilter) != 0;
    constexpr bool kDrive = (kFlags & kVariantDrive) != 0;
    constexpr bool kMod = (kFlags & kVariantMod) != 0;
    constexpr bool kVco = (kFlags & kVariantVco) != 0;
    constexpr bool kModAhead = kShare == SourceShare::kLfoAloneAhead;

    ChainFrame f(frame);
    ChainMemoCopies memos(s.memos);
    // The anti-alias states in lanes (left, right) for the whole chunk rather than gathered from and
    // scattered back to their arrays on every sample.
    clock_detail::AntiAliasLanes antiAlias{};
    if constexpr (kVco)
        if (!antiAliasedAhead) antiAlias = clock_detail::AntiAliasLanes(frame.clock);
    // The clocked line's positions and histories likewise (with the line off, only its input history moves).
    ClockedLanes clocked(frame.clock);
    const clock_detail::AntiAliasLanes::Coefficients antiAliasCoef(frame.clock.aaCoef);
    // The filter's states, the drive's sums and the envelope levels likewise.
    FilterLanes filter(f.filter);
    DriveLanes drive(f.drive);
    EnvelopeLanes envelope(f.mod);
    // The feedback taps and their signs likewise.
    F4 tap{f.lines.fbTap[0], f.lines.fbTap[1], 0.0f, 0.0f};
    const F4 fbInvSign{p.fbInvSign[0], p.fbInvSign[1], 0.0f, 0.0f};
    const F4 dlyInvSign{p.dlyInvSign[0], p.dlyInvSign[1], 0.0f, 0.0f};
    // Whether the read fade has anything to do; only readFade changes it.
    bool fadeActive = readFadeActive(f);
    // Whether the modulation moved the cutoff ratio on the sample before.
    bool cutoffMoving = false;
    const bool afterLine = kFilter && p.filterMode != kFilterAtInput;
    const bool filteredTap = afterLine && p.filterMode == kFilterInFeedback;
    // The modulation step's inputs (the smoothed ones set on each sample) and its latest exponents.
    ModulationInputs in{p.lfoWave, p.lfoIncrement, f.smoothCoef, f.smoothComp, 0.0f,
                        f.window,  0.0f,           0.0f,         f.sineTable};
    ModulationExponents last = lastExponents;
    for (int j = 0; j < len; ++j) {
        float sL = c.gained[0][j];
        float sR = c.gained[1][j];

        // Filter design (cutoffMod from the previous sample, see designFor), filter at "in".
        if constexpr (kFilter) {
            filter.flushStates();
            if constexpr (kModAhead) {
                filterUseDesign(f.filter, c.design[j]);
            } else {
                filterUseDesign(f.filter,
                                designFor(memos.filterDesigns, f, tr[kSmoothCutoff][j] * f.mod.cutoffMod,
                                          tr[kSmoothRes][j], cutoffMoving));
            }
            if (p.filterMode == kFilterAtInput) {
                const F4 y = filter.process(f.filter, p.filterType, F4{sL, sR, 0.0f, 0.0f});
                sL = y[0];
                sR = y[1];
            }
        }
        c.dry[0][j] = sL;
        c.dry[1][j] = sR;

        // Anti-alias low-pass before the clocked line (or its outputs, where it ran ahead).
        F4 x{sL, sR, 0.0f, 0.0f};
        if constexpr (kVco)
            x = antiAliasedAhead ? F4{c.antiAliased[0][j], c.antiAliased[1][j], 0.0f, 0.0f}
                                 : antiAlias.step(antiAliasCoef, x);

        // Feedback sum, the taps and the gains of both sides in lanes.
        x = feedbackSumOfSides(x, tap, F4{tr[kSmoothFb][j], tr[kSmoothFb + 1][j], 0.0f, 0.0f},
                               tr[kSmoothFbPan][j], tr[kSmoothFbPan + 1][j]);
        float xL = x[0];
        float xR = x[1];

        // Drive window (always; with the drive off, over the chunk after the loop), drive gain.
        const F4 magnitude = absOf(x);
        if constexpr (kDrive) {
            drive.windowStep(f.drive, magnitude, tr[kSmoothDriveGain][j]);
            x = x * drive.gain(f.driveBlock);
            xL = x[0];
            xR = x[1];
        } else {
            c.magnitude[j] = magnitude;
        }

        // Envelope level (always); its contribution, the LFO and the mix while the modulation is on, else
        // the neutral ratios.
        envelope.follow(p.envCoef, p.envGain, magnitude);
        if constexpr (kModAhead) {
            // Made ahead of the chain.
        } else if constexpr (kMod) {
            const float modSource = tr[kSmoothModSource][j];
            envelope.contribution<kShare == SourceShare::kEachSample>(f.mod, modSource);
            in.modSource = modSource;
            in.vcoMod = tr[kSmoothVcoMod][j];
            in.filterMod = tr[kSmoothFilterMod][j];
            // The LFO's values from the run ahead of the chain, else its step here.
            ModulationExponents e;
            if (lfoAhead) {
                f.mod.lfoValue[0] = c.lfo[0][j];
                f.mod.lfoValue[1] = c.lfo[1][j];
                e = lfoMix(f.mod, in);
            } else {
                e = lfoStep(f.mod, in, f.resync);
            }
            // A ratio nothing reads before the run ends (the filter's or the clock's, with that stage
            // off) is raised only once, after the run.
            last = e;
            const bool cutoffReached = kFilter && std::fabs(e.cutoff) >= kNegligibleBesideOne;
            cutoffMoving = cutoffReached;
            if (kVco && cutoffReached) {
                // The modulation reaches the cutoff: its ratio and both clock ratios in one power of four
                // lanes, which gives what ratioOf and the pair below give (the memo holds the same values).
                const F4 ratio = power2Quad(F4{e.clock[0], e.clock[1], e.cutoff, 0.0f});
                f.mod.clockMod[0] = ratio[0];
                f.mod.clockMod[1] = ratio[1];
                f.mod.cutoffMod = ratio[2];
            } else if constexpr (kVco) {
                clockRatiosFor(e, f.mod.clockMod);
            }
            if constexpr (kFilter)
                if (!(kVco && cutoffReached)) f.mod.cutoffMod = ratioOf(memos.cutoffRatios, e.cutoff);
        } else {
            f.mod.clockMod[0] = 1.0f;
            f.mod.clockMod[1] = 1.0f;
            f.mod.cutoffMod = 1.0f;
        }

        // Input history, then the clocked or the plain line.
        F4 r;
        if constexpr (kVco && kModAhead) {
            r = clocked.step(F4{c.clock[0][j], c.clock[1][j], 1.0f, 1.0f}, x, f.line, f.lines.writePos,
                             f.lines.readPos, f.delayLen);
        } else if constexpr (kVco) {
            r = clocked.step(clocksFor(memos.manualRatios, tr[kSmoothVcoMod][j], p.vcoManual, f.mod.clockMod),
                             x, f.line, f.lines.writePos, f.lines.readPos, f.delayLen);
        } else {
            clocked.pushInput(F4{xL, xR, 0.0f, 0.0f});
            r = plainLineStep(f.lines, f.line, f.delayLen, xL, xR);
        }

        // Read fade: at full level and no time change pending on either side it leaves the taps as they are
        // (a gain of exactly 1).
        F4 d = r;
        if (fadeActive) {
            d = F4{readFade(s, f, 0, r[0]), readFade(s, f, 1, r[1]), 0.0f, 0.0f};
            fadeActive = readFadeActive(f);
        }

        // Filter at "fb" / "fx", tap assignment, and the tap limit: without the drive, the loop is bounded by
        // limiting the taps.
        const F4 filtered = afterLine ? filter.process(f.filter, p.filterType, d) : d;
        tap = assignedTap<!kDrive>(filteredTap ? filtered : d, fbInvSign);
        const F4 wet = filtered * dlyInvSign;
        c.wet[0][j] = wet[0];
        c.wet[1][j] = wet[1];
        f.lastX[0] = xL;
        f.lastX[1] = xR;
    }
    lastExponents = last;
    if constexpr (!kDrive) drive.windowRun(f.drive, c.magnitude, tr[kSmoothDriveGain], len);
    if constexpr (kVco)
        if (!antiAliasedAhead) antiAlias.storeTo(frame.clock);
    clocked.storeTo(frame.clock);
    if constexpr (kFilter) filter.storeTo(f.filter);
    drive.storeTo(f.drive);
    envelope.storeTo(f.mod);
    f.lines.fbTap[0] = tap[0];
    f.lines.fbTap[1] = tap[1];
    memos.storeTo(s.memos);
    f.storeTo(frame);
}

// What the general chain's chunks hand on and their scratch: the passes take it by reference, so it is kept
// apart from ChainChunks, whose constants then stay in registers and fold where a variant fixes them.
struct ChainWork {
    AntiAliasWay antiAliasWay = AntiAliasWay::kStaggered;
    ModulationExponents lastExponents{};
    ChunkScratch c;
};

// The general chain's chunk: the stage switches fixed at compile time, the block's walk over chunks in
// runChunks.
template <unsigned kFlags> struct ChainChunks {
    static constexpr bool kFilter = (kFlags & kVariantFilter) != 0;
    static constexpr bool kMod = (kFlags & kVariantMod) != 0;
    static constexpr bool kVco = (kFlags & kVariantVco) != 0;
    static constexpr bool kLineOnly = false;
    static constexpr bool kModulated = kMod;

    ChainChunks(EngineState& state, const Frame& f, const RunParams& params, ChainWork& work)
        : s(state), p(params), w(work),
          // Unless the filter at "in" comes before it, the anti-alias low-pass reads nothing the chain's
          // recursions produce: it then runs over each chunk ahead of the chain, several samples at a time.
          antiAliasAhead(kVco && s.chunkedPasses && !(kFilter && p.filterMode == kFilterAtInput)),
          // The LFO's waveform reads nothing but its phases: it too runs over each chunk ahead of the chain.
          lfoAhead(kMod && s.chunkedPasses),
          output(kOutputs[variantIndex(outputVariant(p, f.outR != nullptr) | (kFlags & kVariantReverb),
                                       kOutputBits)]) {}

    int chunkLength(const Frame&, int n, int end) const { return std::min(kChunk, end - n); }

    void run(Frame& f, const Tracks& tr, int n, int len) {
        ChunkScratch& c = w.c;
        ModulationExponents& lastExponents = w.lastExponents;
        // Input gain, meter tap.
        inputGainRun(f.inL + n, f.inR + n, tr[kSmoothInGain], c.gained[0], c.gained[1], len);
        f.meter.run(c.gained[0], c.gained[1], len);

        if (antiAliasAhead) {
            clock_detail::AntiAliasLanes antiAlias(f.clock);
            antiAliasChunk(antiAlias, w.antiAliasWay, f.clock.aaCoef, c.gained[0], c.gained[1],
                           c.antiAliased[0], c.antiAliased[1], c.antiAliasScratch, len);
            antiAlias.storeTo(f.clock);
        }

        if (lfoAhead) {
            ModulationInputs in{};
            in.lfoWave = p.lfoWave;
            in.lfoIncrement = p.lfoIncrement;
            in.smoothCoef = f.smoothCoef;
            in.smoothComp = f.smoothComp;
            in.sineTable = f.sineTable;
            lfoRun(f.mod, in, f.resync, c.lfo[0], c.lfo[1], len);
        }

        // The recursive part: filter design to tap limit.
        if constexpr (kMod) {
            SourceShare share =
                lfoAhead ? sourceShareOver(tr[kSmoothModSource], len) : SourceShare::kEachSample;
            if (share == SourceShare::kLfoAloneAhead && !(kFilter || kVco)) share = SourceShare::kEachSample;
            if (share == SourceShare::kLfoAloneAhead) {
                if constexpr (kFilter || kVco) {
                    modulationAhead<kFilter, kVco>(s, f, p, tr, c, len, lastExponents);
                    chainPass<kFlags, SourceShare::kLfoAloneAhead>(s, f, p, tr, c, len, lastExponents,
                                                                   antiAliasAhead, lfoAhead);
                }
            } else if (share == SourceShare::kEnvelope) {
                chainPass<kFlags, SourceShare::kEnvelope>(s, f, p, tr, c, len, lastExponents, antiAliasAhead,
                                                          lfoAhead);
            } else {
                chainPass<kFlags, SourceShare::kEachSample>(s, f, p, tr, c, len, lastExponents,
                                                            antiAliasAhead, lfoAhead);
            }
        } else {
            chainPass<kFlags, SourceShare::kEnvelope>(s, f, p, tr, c, len, lastExponents, antiAliasAhead,
                                                      lfoAhead);
        }

        // Wet level to output store.
        output(f, p, tr, c, n, len);
    }

    // The ratios of a modulation exponent the chain does not raise per sample, from the last one.
    void finish(Frame& f, bool ran) {
        if constexpr (kMod && !kVco)
            if (ran)
                for (int k = 0; k < kSides; ++k)
                    f.mod.clockMod[k] = ratioOf(s.memos.clockRatios[k], w.lastExponents.clock[k]);
        if constexpr (kMod && !kFilter)
            if (ran) f.mod.cutoffMod = ratioOf(s.memos.cutoffRatios, w.lastExponents.cutoff);
    }

    EngineState& s;
    const RunParams& p;
    ChainWork& w;
    const bool antiAliasAhead;
    const bool lfoAhead;
    const OutputFunction output;
};

// The chain for samples n .. end - 1 with the stage switches fixed at compile time, in chunks; returns
// where it stopped: at end, or after the first chunk at whose end changeSerial had moved from p.serial.
template <unsigned kFlags> int runSamples(EngineState& s, Frame& f, const RunParams& p, int n, int end) {
    ChainWork work;
    ChainChunks<kFlags> body(s, f, p, work);
    return runChunks(s, f, p, n, end, body);
}

// Samples the general chain runs for the plain lines before the chunked run is tried again.
constexpr int kPlainRetry = 64;

using RunFunction = int (*)(EngineState&, Frame&, const RunParams&, int, int);

template <std::size_t... I>
constexpr std::array<RunFunction, sizeof...(I)> makeRuns(std::index_sequence<I...>) {
    return {{&runSamples<variantAt(static_cast<unsigned>(I), kStageBits)>...}};
}

// One compiled chain per combination of the five stage switches (over kStageBits).
constexpr std::array<RunFunction, variantCount(kStageBits)> kRuns =
    makeRuns(std::make_index_sequence<variantCount(kStageBits)>{});

Frame beginFrame(EngineState& s, float** inputs, float** outputs, bool rightIn, bool rightOut,
                 const RandomResync& resync) {
    Frame f(s);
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
    f.sineTable = s.sineTable.data();
    for (int k = 0; k < kSides; ++k) {
        f.line[k] = s.delayBuf[k].data();
        f.fading[k] = false;
        f.lastX[k] = 0.0f;
    }
    f.meter.loadFrom(s);
    f.resync = resync;
    f.reverbBegun = false;
    return f;
}

// The stages' signal records back into the engine, each whole.
void storeSignalTo(EngineState& s, const Frame& f) {
    s.smoothed = f.sm;
    s.denormBias = f.denormBias;
    s.outputBias = f.outputBias;
    s.lines = f.lines;
    f.meter.storeTo(s);
    static_cast<ModulationSignal&>(s.mod) = f.mod;
    s.filter = f.filter;
    s.clock = f.clock;
    s.drive = f.drive;
    if (f.reverbBegun) reverbEndRun(s.reverb, f.reverb);
}

} // namespace

void processFrame(EngineState& s, EngineHost& host, float** inputs, float** outputs, int sampleFrames) {
    // Block set-up. Channels: a mono source feeds both sides; without a right output the left one gets the
    // average of both sides.
    const bool rightIn = host.isInputConnected(1);
    const bool rightOut = host.isOutputConnected(1);

    // Host tempo and musical position.
    pollBlockTempo(s, host);
    double ppqPos = 0.0;
    const bool ppqValid = host.getPpqPosition(ppqPos);
    // The random waveform's re-alignment to that position is worked out when a run of the block first
    // draws from it (its countdown only moves on such samples), from the values as they are now.
    const float realignQuarters = randomRealignQuarters(kLfoNumerators[s.lfoNumIndex]);
    const float blockTempo = s.tempoBpm;
    bool resyncReady = !ppqValid;

    Frame f = beginFrame(s, inputs, outputs, rightIn, rightOut, RandomResync{});
    // The drive curve's constants, and its running sums re-summed from the rings: on the frame's copy, which
    // the block's end hands back (the copy reads the drive record whole, and right after stores into it
    // would have to wait for them).
    f.driveBlock = driveBeginBlock(f.drive);
    // The smoothed cutoff never above half the current sample rate.
    const float nyquist = s.sampleRate * 0.5f;
    if (f.sm[kSmoothCutoff] > nyquist) f.sm[kSmoothCutoff] = nyquist;
    int n = 0;
    bool staged = false; // a stage ran: its output is looked at for values its state does not show
    while (n < sampleFrames) {
        const RunParams& p = currentRunParams(s);
        for (int k = 0; k < kSides; ++k)
            f.fading[k] = p.timeChanged[k];
        if (s.mod.lfoRequests.load(std::memory_order_relaxed) != 0) takeLfoRequests(s.mod, f.mod);
        if (!resyncReady && p.modOn && p.lfoWave == kLfoRandom) {
            f.resync = randomResyncFromPosition(ppqPos, realignQuarters, blockTempo, s.sampleRateInt);
            resyncReady = true;
        }
        if (p.reverbOn) {
            // The reverb's run is taken from its state the first time the block needs it (which reads the
            // damping values too); later runs re-read only those.
            if (!f.reverbBegun) {
                // Made in place: an assignment would build it aside and copy it over.
                ::new (static_cast<void*>(&f.reverb)) ReverbRun(reverbBeginRun(s.reverb));
                f.reverbBegun = true;
            } else {
                reverbRefreshDamping(f.reverb, s.reverb);
            }
        }
        const unsigned flags = stageVariant(p);
        if (s.chunkedPasses && plainLinesApply(f, p)) {
            // The plain lines, and the clocked ones at a steady clock of 1, go in chunks where they can;
            // where not (a read fade, a very short delay), the general chain takes a stretch and the chunks
            // are tried again after it.
            const int next = runPlainLines(s, f, p, n, sampleFrames);
            if (next > n) {
                n = next;
                continue;
            }
            n = kRuns[variantIndex(flags, kStageBits)](s, f, p, n, std::min(sampleFrames, n + kPlainRetry));
            continue;
        }
        n = kRuns[variantIndex(flags, kStageBits)](s, f, p, n, sampleFrames);
        staged = true;
    }
    storeSignalTo(s, f);

    // End of block: with the clocked line off, park the anti-alias histories on the last line input so the
    // filter starts settled when "Vco On" comes on.
    if (sampleFrames > 0 && !s.vcoOn) primeAntiAlias(s.clock, f.lastX[0], f.lastX[1]);

    repairNonFiniteState(s, staged,
                         !staged || outputFinite(outputs[0], rightOut ? outputs[1] : nullptr, sampleFrames));
}

} // namespace FERROX_TARGET
} // namespace ferrox::frame
