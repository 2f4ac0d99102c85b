// Modulation sources: the stereo envelope follower, the five-waveform stereo LFO and their mix into the
// delay-clock ratios and the filter-cutoff ratio.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>

#include "engine/Constants.h"
#include "engine/Denormal.h"
#include "engine/Lanes.h"
#include "engine/Power2.h"
#include "engine/Target.h"

namespace ferrox {

// Portable 15-bit linear congruential generator (the recurrence of the classic portable rand()), range
// 0..32767. Each engine owns one, so two plug-in instances never share a sequence and a reset replays the
// same draws.
struct RandomGenerator {
    static constexpr std::uint32_t kSeed = 1;
    static constexpr int kMax = 32767;
    std::uint32_t state = kSeed;

    void seed(std::uint32_t s) { state = s; }
    int next() {
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state >> 16) & 0x7fffu);
    }
};

// Waveform selected by "Mod LfoWave".
enum LfoWave : int { kLfoSine = 0, kLfoSquare = 1, kLfoTriangle = 2, kLfoSaw = 3, kLfoRandom = 4 };

// Signal state of the modulation section. Phases are radians within (-pi, pi]. A plain record, so the frame
// can carry a copy in registers through a block.
struct ModulationSignal {
    float lfoPhase = 0.0f;  // base phase
    float lfoPhaseL = 0.0f; // base - lfoSpread at the last restart or offset change, advancing with the base
    float lfoPhaseR = 0.0f; // base + lfoSpread likewise
    float randomPhase = 0.0f;         // sample-and-hold clock of the random waveform: a new value every pi/2
    float lfoValue[2] = {0.0f, 0.0f}; // LFO output per side, -1 .. 1
    float envState[2] = {0.0f, 0.0f}; // envelope follower level per side
    float envMod[2] = {0.0f, 0.0f};   // envelope contribution per side, 2 modSource (level - 0.5)
    float clockMod[2] = {0.0f, 0.0f}; // delay-clock ratio per side (a power of two)
    float cutoffMod = 1.0f;           // filter cutoff ratio (a power of two)
    RandomGenerator random;
};

// The signal state plus the restart / offset requests posted by parameter changes from other threads,
// applied by the audio thread at its next sample so that a change is never overwritten by the audio
// thread's phase advance. The spread travels with the request: stored before the flag (release), read after
// it (acquire).
struct ModulationState : ModulationSignal {
    std::atomic<std::uint32_t> lfoRequests{0};
    std::atomic<float> requestedSpread{0.0f};
};

// Values the envelope step reads from the engine's parameter fields.
struct EnvelopeInputs {
    float envCoef;     // one-pole coefficient exp(-2 pi 1000 / (envSpeedMs sampleRate))
    float envInGain;   // (1 - envCoef) / driveWindow
    float sensGain;    // 1 .. 16
    float driveWindow; // 2, 4, 8 or 16
    float modSource;   // smoothed, 0 (LFO) .. 1 (envelope)
};

// Values the modulation step reads from the engine's parameter fields and tables.
struct ModulationInputs {
    int lfoWave;            // LfoWave
    float lfoIncrement;     // radians per sample
    float smoothCoef;       // 30 Hz one-pole used on the square and saw edges
    float smoothComp;       // 1 - smoothCoef
    float modSource;        // smoothed, 0 .. 1
    float driveWindow;      // the envelope enters the clock divided by it
    float vcoMod;           // smoothed, -1 .. 1
    float filterMod;        // smoothed, -1 .. 1
    const float* sineTable; // 1000 entries, entry i = sin(i / kSineTableScale)
};

// Re-alignment of the random waveform to the song position, prepared once per block from the host's ppqPos.
// When active, the sample whose index within the block equals countdown restarts the sample-and-hold clock.
struct RandomResync {
    bool active = false;
    int countdown = 0;
};

inline namespace FERROX_TARGET {

// Re-alignment period of the random waveform in quarter notes for the LFO numerator value (1, 2, 3, 4 or 8):
// one re-alignment every numerator whole notes. A tempo-synchronised cycle lasts numerator/denominator whole
// notes, so this is always a whole number of cycles and the re-alignment falls where a new value is due
// anyway.
inline float randomRealignQuarters(int lfoNumerator) {
    return 4.0f * static_cast<float>(lfoNumerator);
}

} // namespace FERROX_TARGET

// Block set-up: the countdown to the next multiple of periodQuarters after ppqPos (inactive when the
// position, tempo or period is unusable). Audio thread, never blocks.
RandomResync randomResyncFromPosition(double ppqPos, float periodQuarters, float tempoBpm, int sampleRateInt);

inline namespace FERROX_TARGET {

namespace modulation_detail {
constexpr float kRandomScale = 2.0f / static_cast<float>(RandomGenerator::kMax);

// Table index of a phase; the comparisons also map a NaN phase onto entry 0.
inline int sineIndex(float p) {
    float x = (p + kPi) * kSineTableScale;
    x = x > 0.0f ? x : 0.0f;
    x = x < 999.0f ? x : 999.0f;
    return static_cast<int>(x);
}

inline float triangle(float p) {
    float t = p / kHalfPi;
    if (p < -kHalfPi)
        t = -t - 2.0f;
    else if (p > kHalfPi)
        t = 2.0f - t;
    return t;
}
// Whether "Mod Source" leaves the LFO alone: a smoothed source resting at 0 sits at the size of the
// denormal bias (+-5e-11), not at 0, and its share of the envelope is then no contribution at all. The
// LFO's share, 1 - modSource, is then exactly 1.
inline bool lfoAlone(float modSource) {
    return std::fabs(modSource) < kNegligibleBesideOne;
}
} // namespace modulation_detail

// The envelope follower's level after one step, before its flush: the level at coef plus the step's input,
// for the levels of both sides in lanes or in pairs.
template <typename T> FERROX_SAMPLE_STEP T envelopeLevelStep(T level, T coef, T in) {
    return coef * level + in;
}

// The envelope levels of both sides in the lanes 0 (left) and 1 (right) of four (lanes 2 and 3 carry zeros),
// for a run of samples: the envelope's one arithmetic, which envelopeFollow and envelopeContribution also run
// for a single sample.
struct EnvelopeLanes {
    lanes::F4 level;

    EnvelopeLanes() = default;
    explicit EnvelopeLanes(const ModulationSignal& m) : level{m.envState[0], m.envState[1], 0.0f, 0.0f} {}
    void storeTo(ModulationSignal& m) const {
        m.envState[0] = level[0];
        m.envState[1] = level[1];
    }

    // The follower level, every sample: |xL|, |xR| of the delay input before the drive gain in the lanes 0
    // and 1 of magnitude; gain is envInGain sensGain driveWindow.
    void follow(float envCoef, float gain, lanes::F4 magnitude) {
        level = lanes::flushLanes(envelopeLevelStep(level, lanes::splat(level, envCoef), magnitude * gain));
    }
    // The contribution from the current level into m; without kCheckSource for a source known not to leave
    // the LFO alone. The frame runs it only where the modulation step reads it, and once after a run without
    // modulation, since it depends on nothing but the latest level.
    template <bool kCheckSource = true> void contribution(ModulationSignal& m, float modSource) const {
        if (kCheckSource && modulation_detail::lfoAlone(modSource)) {
            m.envMod[0] = m.envMod[1] = 0.0f;
            return;
        }
        const lanes::F4 e = 2.0f * modSource * (level - 0.5f);
        m.envMod[0] = e[0];
        m.envMod[1] = e[1];
    }
};

// One sample of EnvelopeLanes: the follower level and the contribution. Audio thread.
inline void envelopeFollow(ModulationSignal& m, float envCoef, float gain, float absL, float absR) {
    EnvelopeLanes lanes(m);
    lanes.follow(envCoef, gain, lanes::F4{absL, absR, 0.0f, 0.0f});
    lanes.storeTo(m);
}
inline void envelopeContribution(ModulationSignal& m, float modSource) {
    EnvelopeLanes(m).contribution(m, modSource);
}

// Envelope follower, every sample: level and contribution. Audio thread.
inline void envelopeStep(ModulationState& m, const EnvelopeInputs& in, float absL, float absR) {
    envelopeFollow(m, in.envCoef, in.envInGain * in.sensGain * in.driveWindow, absL, absR);
    envelopeContribution(m, in.modSource);
}

// The mix's exponents: the delay-clock and filter-cutoff ratios are 2 raised to them.
struct ModulationExponents {
    float clock[2];
    float cutoff;
};

// The LFO's waveform step: the values of both sides from the current phases into lfoValue, then the phases
// advanced. Reads lfoWave, lfoIncrement, smoothCoef, smoothComp and sineTable of in. Audio thread.
FERROX_SAMPLE_STEP void lfoWaveStep(ModulationSignal& m, const ModulationInputs& in, RandomResync& resync) {
    using namespace modulation_detail;
    const float pL = m.lfoPhaseL;
    const float pR = m.lfoPhaseR;
    float vL = m.lfoValue[0];
    float vR = m.lfoValue[1];
    switch (in.lfoWave) {
    case kLfoSine:
        vL = in.sineTable[sineIndex(pL)];
        vR = in.sineTable[sineIndex(pR)];
        break;
    case kLfoSquare:
        vL = in.smoothCoef * vL + in.smoothComp * (pL > 0.0f ? 1.0f : -1.0f);
        vR = in.smoothCoef * vR + in.smoothComp * (pR > 0.0f ? 1.0f : -1.0f);
        break;
    case kLfoTriangle:
        vL = triangle(pL);
        vR = triangle(pR);
        break;
    case kLfoSaw:
        vL = in.smoothCoef * vL + in.smoothComp * (pL / kPi);
        vR = in.smoothCoef * vR + in.smoothComp * (pR / kPi);
        break;
    case kLfoRandom: {
        float rp = m.randomPhase;
        if (resync.active && resync.countdown-- == 0) {
            rp = kHalfPi;
            resync.active = false;
        }
        if (rp >= kHalfPi) {
            rp -= kHalfPi;
            vL = static_cast<float>(m.random.next()) * kRandomScale - 1.0f;
            vR = pL == pR ? vL : static_cast<float>(m.random.next()) * kRandomScale - 1.0f;
        }
        m.randomPhase = rp + in.lfoIncrement;
        break;
    }
    default:
        break;
    }
    m.lfoValue[0] = vL;
    m.lfoValue[1] = vR;

    const float inc = in.lfoIncrement;
    float b = m.lfoPhase + inc;
    float l = pL + inc;
    float r = pR + inc;
    if (b > kPi) b -= kTwoPi;
    if (l > kPi) l -= kTwoPi;
    if (r > kPi) r -= kTwoPi;
    m.lfoPhase = b;
    m.lfoPhaseL = l;
    m.lfoPhaseR = r;
}

// The mix's arithmetic, for one sample (float) or four (lanes::F4) with the same operations lane by lane:
// the LFO values vL, vR and the envelope contributions envL, envR into the exponents of both clocks and the
// cutoff. The left LFO and left envelope drive the filter of both sides; the clock exponent is capped at one
// octave up before "Vco Mod" scales it. The window is a power of two, so multiplying by its reciprocal
// perWindow gives exactly the quotient; the cap is written as a comparison, which like fmin turns NaN into 1.
template <typename T> struct MixExponents { T clockL, clockR, cutoff; };
template <typename T>
FERROX_SAMPLE_STEP MixExponents<T> mixExponents(T vL, T vR, T envL, T envR, T modSource, float perWindow,
                                                T vcoMod, T filterMod) {
    const T lfoShare = 1.0f - modSource;
    const T a = lfoShare * vL;
    const T c = lfoShare * vR;
    const T g = a + envL;
    const T eL = envL * perWindow + a;
    const T eR = envR * perWindow + c;
    const T cL = lanes::minLanes(eL, lanes::splat(eL, 1.0f));
    const T cR = lanes::minLanes(eR, lanes::splat(eR, 1.0f));
    return MixExponents<T>{cL * vcoMod, cR * vcoMod, filterMod * 3.0f * g};
}

// The mix of the LFO values (lfoValue) and the envelope contributions (envMod) into the exponents of
// clockMod and cutoffMod. Reads modSource, driveWindow, vcoMod and filterMod of in. Audio thread.
FERROX_SAMPLE_STEP ModulationExponents lfoMix(const ModulationSignal& m, const ModulationInputs& in) {
    const MixExponents<float> e = mixExponents(m.lfoValue[0], m.lfoValue[1], m.envMod[0], m.envMod[1],
                                               in.modSource, 1.0f / in.driveWindow, in.vcoMod, in.filterMod);
    return ModulationExponents{{e.clockL, e.clockR}, e.cutoff};
}

// LFO step and mix while "Mod On", without the request hand-over: advances the phases, writes lfoValue and
// returns the exponents of clockMod and cutoffMod. Audio thread, never blocks.
FERROX_SAMPLE_STEP ModulationExponents lfoStep(ModulationSignal& m, const ModulationInputs& in,
                                               RandomResync& resync) {
    lfoWaveStep(m, in, resync);
    return lfoMix(m, in);
}

// lfoWaveStep for len samples, the values of sample j into vL[j] and vR[j], with the same results sample by
// sample; the sine runs its three phases in lanes. Audio thread, never blocks.
FERROX_CHUNK_RUN void lfoRun(ModulationSignal& m, const ModulationInputs& in, RandomResync& resync, float* vL,
                             float* vR, int len) {
    if (len <= 0) return;
    ModulationSignal local = m; // in registers for the run
    if (in.lfoWave == kLfoSine) {
        using namespace lanes;
        // Lanes: the base phase, the left and the right one; each lane runs sineIndex and the advance with
        // its wrap, the same operations in the same order (a lane that does not wrap takes away +0, which
        // leaves it as it is).
        F4 phase{local.lfoPhase, local.lfoPhaseL, local.lfoPhaseR, 0.0f};
        const F4 inc = splat(phase, in.lfoIncrement);
        const F4 pi = splat(phase, kPi);
        const I4 twoPi = (I4)splat(phase, kTwoPi);
        const F4 zero{};
        const F4 last = splat(phase, 999.0f);
        const F4 scale = splat(phase, kSineTableScale);
        auto values = [&](F4 p, int j) {
            const I4 index = __builtin_convertvector(minLanes(maxLanes((p + pi) * scale, zero), last), I4);
            vL[j] = in.sineTable[index[1]];
            vR[j] = in.sineTable[index[2]];
        };
        // Between two wraps the phases only grow (the increment is positive and each sum rounds to nearest),
        // so where none of the three lies beyond pi after the run, no step wrapped: the run goes without the
        // wrap's compare and subtract on its path from sample to sample. Where one does (once a period), it
        // goes again with them.
        F4 unwrapped = phase;
        for (int j = 0; j < len; ++j) {
            values(unwrapped, j);
            unwrapped = unwrapped + inc;
        }
        const I4 beyond = unwrapped > pi;
        if ((beyond[0] | beyond[1] | beyond[2]) == 0) {
            phase = unwrapped;
        } else {
            for (int j = 0; j < len; ++j) {
                values(phase, j);
                phase = phase + inc;
                phase = phase - (F4)(twoPi & (phase > pi));
            }
        }
        local.lfoPhase = phase[0];
        local.lfoPhaseL = phase[1];
        local.lfoPhaseR = phase[2];
        local.lfoValue[0] = vL[len - 1];
        local.lfoValue[1] = vR[len - 1];
    } else {
        for (int j = 0; j < len; ++j) {
            lfoWaveStep(local, in, resync);
            vL[j] = local.lfoValue[0];
            vR[j] = local.lfoValue[1];
        }
    }
    m = local;
}

} // namespace FERROX_TARGET

// Applies the restart / offset requests posted to shared since the last call to the phases in local (which
// may be shared itself). Audio thread, never blocks.
void takeLfoRequests(ModulationState& shared, ModulationSignal& local);

// "Mod LfoWave" changed: base phase 0, side phases -/+ lfoSpread at the next sample. Any thread, lock-free.
void lfoRequestRestart(ModulationState& m, float lfoSpread);
// "Mod LfoOffset" changed: side phases base -/+ lfoSpread at the next sample. Any thread, lock-free.
void lfoRequestRespread(ModulationState& m, float lfoSpread);

// Clears the signal state (phases, values, envelope, clockMod) and reseeds the generator; side phases -/+
// lfoSpread. cutoffMod is left as it is. Called with the engine lock held.
void resetModulation(ModulationState& m, float lfoSpread);

} // namespace ferrox
