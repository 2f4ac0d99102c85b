// The block-end guard against signal state that has turned NaN or infinite.
#include "engine/FiniteGuard.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace ferrox {

namespace {

// 0 when every value is finite, NaN otherwise: an infinity times 0 is NaN, and a NaN stays in the sum.
// Without fast-math the multiplication by 0 is not folded away.
inline float zeroOrNaN(float v) {
    return v * 0.0f;
}
template <typename T, std::size_t N> float zeroOrNaN(const T (&values)[N]) {
    float sum = 0.0f;
    for (const T& v : values)
        sum += zeroOrNaN(v);
    return sum;
}
template <typename... T> bool allFinite(const T&... values) {
    return (zeroOrNaN(values) + ...) == 0.0f;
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

} // namespace

bool outputFinite(const float* left, const float* right, int frames) {
    // Four partial sums, so the loop runs at the speed of the loads rather than of one chain of additions.
    float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (const float* x : {left, right}) {
        if (!x) continue;
        int n = 0;
        for (; n + 4 <= frames; n += 4)
            for (int l = 0; l < 4; ++l)
                sum[l] += zeroOrNaN(x[n + l]);
        for (; n < frames; ++n)
            sum[0] += zeroOrNaN(x[n]);
    }
    return allFinite(sum);
}

void repairNonFiniteState(EngineState& s, bool outputFinite) {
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
