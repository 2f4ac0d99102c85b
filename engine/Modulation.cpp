// Modulation sources: random re-alignment, the restart / offset requests and the reset; the per-sample steps
// are inline in the header.
#include "engine/Modulation.h"

#include <cmath>

namespace ferrox {

namespace {

constexpr std::uint32_t kRequestRestart = 1u;
constexpr std::uint32_t kRequestRespread = 2u;

// Phases move by at most pi/2 + one increment past the limits, so one correction suffices.
inline float wrapPhase(float x) {
    if (x < -kPi) return x + kTwoPi;
    if (x > kPi) return x - kTwoPi;
    return x;
}

} // namespace

void takeLfoRequests(ModulationState& shared, ModulationSignal& local) {
    if (shared.lfoRequests.load(std::memory_order_relaxed) == 0) return;
    const std::uint32_t req = shared.lfoRequests.exchange(0, std::memory_order_acquire);
    const float spread = shared.requestedSpread.load(std::memory_order_relaxed);
    if (req & kRequestRestart) local.lfoPhase = 0.0f;
    if (req & (kRequestRestart | kRequestRespread)) {
        local.lfoPhaseL = wrapPhase(local.lfoPhase - spread);
        local.lfoPhaseR = wrapPhase(local.lfoPhase + spread);
    }
}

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

void lfoRun(ModulationSignal& m, const ModulationInputs& in, RandomResync& resync, float* vL, float* vR,
            int len) {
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
