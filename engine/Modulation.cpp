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
