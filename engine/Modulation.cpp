// Modulation sources: envelope follower, LFO waveforms, random re-alignment and the mix into clock and
// cutoff.
#include "engine/Modulation.h"

#include <cmath>

namespace ferrox {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
// 999 / (2 pi): maps a phase offset 0 .. 2 pi onto the table entries 0 .. 999.
constexpr float kSineScale = 158.99579f;
constexpr float kRandomScale = 2.0f / static_cast<float>(RandomGenerator::kMax);

constexpr std::uint32_t kRequestRestart = 1u;
constexpr std::uint32_t kRequestRespread = 2u;

// Phases move by at most pi/2 + one increment past the limits, so one correction suffices.
inline float wrapPhase(float x) {
    if (x < -kPi) return x + kTwoPi;
    if (x > kPi) return x - kTwoPi;
    return x;
}

// Adding and removing 1e-18 in single precision turns values far below audibility into an exact 0.
inline float flushTiny(float v) {
    const float biased = v + 1e-18f;
    return biased - 1e-18f;
}

// Table index of a phase; the comparisons also map a NaN phase onto entry 0.
inline int sineIndex(float p) {
    float x = (p + kPi) * kSineScale;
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

void applyRequests(ModulationState& m) {
    if (m.lfoRequests.load(std::memory_order_relaxed) == 0) return;
    const std::uint32_t req = m.lfoRequests.exchange(0, std::memory_order_acquire);
    const float spread = m.requestedSpread.load(std::memory_order_relaxed);
    if (req & kRequestRestart) m.lfoPhase = 0.0f;
    if (req & (kRequestRestart | kRequestRespread)) {
        m.lfoPhaseL = wrapPhase(m.lfoPhase - spread);
        m.lfoPhaseR = wrapPhase(m.lfoPhase + spread);
    }
}

} // namespace

RandomResync randomResyncFromPosition(double ppqPos, float periodQuarters, float tempoBpm,
                                      int sampleRateInt) {
    RandomResync r;
    // A zero period never re-aligns; a non-finite position or tempo from the host is treated as no position.
    if (!(periodQuarters > 0.0f) || !(tempoBpm > 0.0f) || sampleRateInt <= 0 || !std::isfinite(ppqPos))
        return r;
    const double period = periodQuarters;
    // The next multiple of the period at or after the position: a boundary that falls exactly on the block
    // start (or within its first sample) is taken by this block, one that has passed by the next period.
    const double next = period * std::ceil(ppqPos / period);
    const double samples = std::ceil((next - ppqPos) * 60.0 * sampleRateInt / tempoBpm);
    if (!(samples >= 0.0) || samples > 1.0e9) return r;
    r.active = true;
    r.countdown = static_cast<int>(samples);
    return r;
}

void envelopeStep(ModulationState& m, const EnvelopeInputs& in, float absL, float absR) {
    const float gain = in.envInGain * in.sensGain * in.driveWindow;
    const float eL = flushTiny(in.envCoef * m.envState[0] + absL * gain);
    const float eR = flushTiny(in.envCoef * m.envState[1] + absR * gain);
    m.envState[0] = eL;
    m.envState[1] = eR;
    m.envMod[0] = 2.0f * in.modSource * (eL - 0.5f);
    m.envMod[1] = 2.0f * in.modSource * (eR - 0.5f);
}

void modulationStep(ModulationState& m, const ModulationInputs& in, RandomResync& resync) {
    applyRequests(m);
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

    // The left LFO and left envelope drive the filter of both sides; the clock exponent is capped at one
    // octave up before "Vco Mod" scales it.
    const float lfoShare = 1.0f - in.modSource;
    const float a = lfoShare * vL;
    const float c = lfoShare * vR;
    const float g = a + m.envMod[0];
    const float cL = std::fmin(m.envMod[0] / in.driveWindow + a, 1.0f);
    const float cR = std::fmin(m.envMod[1] / in.driveWindow + c, 1.0f);
    m.clockMod[0] = std::exp2(cL * in.vcoMod);
    m.clockMod[1] = std::exp2(cR * in.vcoMod);
    m.cutoffMod = std::exp2(in.filterMod * 3.0f * g);
}

void modulationHold(ModulationState& m) {
    applyRequests(m);
    m.clockMod[0] = 1.0f;
    m.clockMod[1] = 1.0f;
    m.cutoffMod = 1.0f;
}

void lfoRequestRestart(ModulationState& m, float lfoSpread) {
    m.requestedSpread.store(lfoSpread, std::memory_order_relaxed);
    m.lfoRequests.fetch_or(kRequestRestart, std::memory_order_release);
}

void lfoRequestRespread(ModulationState& m, float lfoSpread) {
    m.requestedSpread.store(lfoSpread, std::memory_order_relaxed);
    m.lfoRequests.fetch_or(kRequestRespread, std::memory_order_release);
}

void resetModulation(ModulationState& m, float lfoSpread) {
    m.lfoRequests.store(0, std::memory_order_relaxed);
    m.requestedSpread.store(lfoSpread, std::memory_order_relaxed);
    m.lfoPhase = 0.0f;
    m.lfoPhaseL = wrapPhase(-lfoSpread);
    m.lfoPhaseR = wrapPhase(lfoSpread);
    m.randomPhase = 0.0f;
    for (int k = 0; k < 2; ++k) {
        m.lfoValue[k] = 0.0f;
        m.envState[k] = 0.0f;
        m.envMod[k] = 0.0f;
        m.clockMod[k] = 0.0f;
    }
    m.random.seed(RandomGenerator::kSeed);
}

} // namespace ferrox
