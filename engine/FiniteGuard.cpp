// The block-end guard against signal state that has turned NaN or infinite.
#include "engine/FiniteGuard.h"

#include "engine/Lanes.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ferrox {

namespace {

// Nonzero when v is NaN or infinite (all exponent bits set). Integer operations of one cycle each, with no
// chain through the floating-point adder, so a few dozen values cost a few dozen cycles.
inline std::uint32_t nonFinite(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return static_cast<std::uint32_t>((bits & 0x7f800000u) == 0x7f800000u);
}
template <typename T, std::size_t N> std::uint32_t nonFinite(const T (&values)[N]) {
    std::uint32_t any = 0;
    for (const T& v : values)
        any |= nonFinite(v);
    return any;
}
template <typename... T> bool allFinite(const T&... values) {
    return (nonFinite(values) | ...) == 0;
}

inline void zeroNonFinite(float& v) {
    if (!std::isfinite(v)) v = 0.0f;
}
template <typename T, std::size_t N> void zeroNonFinite(T (&values)[N]) {
    for (T& v : values)
        zeroNonFinite(v);
}
void zeroNonFinite(std::vector<float>& line) {
    for (float& v : line)
        zeroNonFinite(v);
}

// Whether every value the repair below looks at is finite. They are gathered into one array first and tested
// four at a time with one branch at the end: the common case, where nothing is to be repaired, pays for
// little more than the copies.
bool statesFinite(const EngineState& s) {
    constexpr int kCapacity = 256; // room for the values below (105 of them)
    alignas(16) float values[kCapacity];
    int count = 0;
    auto gather = [&](const auto& from) {
        constexpr int n = static_cast<int>(sizeof from / sizeof(float));
        std::memcpy(values + count, &from, sizeof from);
        count += n;
    };
    const FilterState& f = s.filter;
    const ClockedDelayState& c = s.clock;
    const ModulationState& m = s.mod;
    const ReverbState& r = s.reverb;
    gather(f.svfLow);
    gather(f.svfBand);
    gather(f.svfHigh);
    gather(c.aaState);
    gather(c.inHist);
    gather(c.outHist);
    gather(c.clockPos);
    gather(c.clockRate);
    gather(s.drive.driveRing);
    gather(s.drive.driveSum);
    gather(m.envState);
    gather(m.envMod);
    gather(m.lfoPhase);
    gather(m.lfoPhaseL);
    gather(m.lfoPhaseR);
    gather(m.randomPhase);
    gather(m.lfoValue);
    gather(m.clockMod);
    gather(m.cutoffMod);
    gather(s.fbTap);
    gather(r.dampState);
    gather(r.bpState);
    while (count % 4 != 0)
        values[count++] = 0.0f;
    using namespace lanes;
    const I4 exponent = {0x7f800000, 0x7f800000, 0x7f800000, 0x7f800000};
    I4 any = {0, 0, 0, 0};
    for (int i = 0; i < count; i += 4) {
        I4 bits;
        std::memcpy(&bits, values + i, sizeof bits);
        any |= (bits & exponent) == exponent;
    }
    return (any[0] | any[1] | any[2] | any[3]) == 0;
}

} // namespace

bool outputFinite(const float* left, const float* right, int frames) {
    // x * 0 is 0 for a finite x and NaN otherwise, and a NaN stays in a sum: four lanes times four
    // independent sums keep the scan at the speed of the loads (a fraction of a cycle per sample).
    using namespace lanes;
    F4 sum[4] = {};
    float tail = 0.0f;
    for (const float* x : {left, right}) {
        if (!x) continue;
        int n = 0;
        for (; n + 16 <= frames; n += 16)
            for (int q = 0; q < 4; ++q) {
                F4 v;
                load(v, x + n + 4 * q);
                sum[q] += v * splat(v, 0.0f);
            }
        for (; n < frames; ++n)
            tail += x[n] * 0.0f;
    }
    const F4 all = (sum[0] + sum[1]) + (sum[2] + sum[3]);
    return ((all[0] + all[1]) + (all[2] + all[3])) + tail == 0.0f;
}

void repairNonFiniteState(EngineState& s, bool staged, bool outputFinite) {
    // Every line input passes through the feedback taps, the drive sums and the envelope, which hold a NaN
    // to the end of the block once one has gone by (an infinity becomes NaN when it leaves the drive
    // window). Without a stage in the block they are all that can have changed.
    if (outputFinite && (staged ? statesFinite(s) : allFinite(s.fbTap, s.drive.driveSum, s.mod.envState)))
        return;
    bool repaired = !outputFinite;
    FilterState& filter = s.filter;
    if (!allFinite(filter.svfLow, filter.svfBand, filter.svfHigh)) {
        filterReset(filter);
        repaired = true;
    }
    ClockedDelayState& clock = s.clock;
    if (!allFinite(clock.aaState, clock.inHist, clock.outHist, clock.clockPos, clock.clockRate)) {
        resetClockedDelay(clock);
        repaired = true;
    }
    if (!allFinite(s.drive.driveRing, s.drive.driveSum)) {
        driveReset(s.drive);
        repaired = true;
    }
    ModulationState& mod = s.mod;
    if (!allFinite(mod.envState, mod.envMod)) {
        for (int k = 0; k < kSides; ++k)
            mod.envState[k] = mod.envMod[k] = 0.0f;
        repaired = true;
    }
    if (!allFinite(mod.lfoPhase, mod.lfoPhaseL, mod.lfoPhaseR, mod.randomPhase, mod.lfoValue, mod.clockMod,
                   mod.cutoffMod)) {
        const float envState[kSides] = {mod.envState[0], mod.envState[1]};
        const float envMod[kSides] = {mod.envMod[0], mod.envMod[1]};
        resetModulation(mod, s.lfoSpread);
        for (int k = 0; k < kSides; ++k) {
            mod.envState[k] = envState[k];
            mod.envMod[k] = envMod[k];
        }
        mod.cutoffMod = 1.0f;
        repaired = true;
    }
    if (!allFinite(s.fbTap)) {
        zeroNonFinite(s.fbTap);
        repaired = true;
    }
    ReverbState& reverb = s.reverb;
    if (!allFinite(reverb.dampState, reverb.bpState)) {
        zeroNonFinite(reverb.dampState);
        zeroNonFinite(reverb.bpState);
        repaired = true;
    }
    if (!repaired) return;

    // Whatever turned non-finite may have been written into a line during the block: every line is combed
    // for it, keeping the finite samples where they are.
    for (auto& line : s.delayBuf)
        zeroNonFinite(line);
    for (auto* lines : {&reverb.lineA[0], &reverb.lineB[0]})
        for (int i = 0; i < 6; ++i)
            zeroNonFinite(lines[i]);
    for (auto& line : reverb.lineC)
        zeroNonFinite(line);
}

} // namespace ferrox
