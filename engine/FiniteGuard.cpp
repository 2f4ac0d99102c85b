// The guards against runaway values: input beyond the bound, and signal state that has turned NaN or
// infinite.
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

// Bit 31 set in some lane of wide or in narrow when any float of from is NaN or infinite: a value's exponent
// bits plus one unit of the exponent carry into the sign bit only when they are all set. Four floats at a
// time in the lanes of one register, the rest one by one. The fields are read where they are rather than
// gathered into one array first, whose wide loads across the gathering's narrower stores waited for them.
typedef std::uint32_t U4 __attribute__((vector_size(16)));
template <typename T> void exponentCarries(const T& from, U4& wide, std::uint32_t& narrow) {
    constexpr std::size_t n = sizeof from / sizeof(float);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&from);
    constexpr std::size_t grouped = n / 4 * 4;
    for (std::size_t i = 0; i < grouped; i += 4) {
        U4 bits;
        std::memcpy(&bits, bytes + sizeof(float) * i, sizeof bits);
        wide |= (bits & 0x7f800000u) + 0x00800000u;
    }
    for (std::size_t i = grouped; i < n; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, bytes + sizeof(float) * i, sizeof bits);
        narrow |= (bits & 0x7f800000u) + 0x00800000u;
    }
}

// Whether every value the repair below looks at is finite, with one branch at the end: the common case,
// where nothing is to be repaired, pays for little more than the loads.
bool statesFinite(const EngineState& s) {
    const FilterState& f = s.filter;
    const ClockedDelayState& c = s.clock;
    const ModulationState& m = s.mod;
    const ReverbState& r = s.reverb;
    U4 wide = {};
    std::uint32_t narrow = 0;
    auto carries = [&](const auto&... fields) { (exponentCarries(fields, wide, narrow), ...); };
    carries(f.svfLow, f.svfBand, f.svfHigh, c.aaState, c.inHist, c.outHist, c.clockPos, c.clockRate,
            s.drive.driveRing, s.drive.driveSum, m.envState, m.envMod, m.lfoPhase, m.lfoPhaseL, m.lfoPhaseR,
            m.randomPhase, m.lfoValue, m.clockMod, m.cutoffMod, s.lines.fbTap, r.dampState, r.bpState);
    return ((wide[0] | wide[1] | wide[2] | wide[3] | narrow) & 0x80000000u) == 0;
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

bool inputWithinBound(const float* x, int frames) {
    // |x| <= bound is false for a NaN as for a sample beyond: masks and-ed together, one test at the end.
    // Four independent masks of four lanes keep the scan at the speed of the loads.
    using namespace lanes;
    I4 inside[4] = {{-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}};
    const F4 bound = splat(F4{}, kInputBound);
    int n = 0;
    for (; n + 16 <= frames; n += 16)
        for (int q = 0; q < 4; ++q) {
            F4 v;
            load(v, x + n + 4 * q);
            inside[q] &= absOf(v) <= bound;
        }
    bool ok = allLanes((inside[0] & inside[1]) & (inside[2] & inside[3]));
    for (; n < frames; ++n)
        ok = ok && x[n] <= kInputBound && x[n] >= -kInputBound;
    return ok;
}

void boundInput(const float* x, float* to, int frames) {
    for (int n = 0; n < frames; ++n)
        to[n] = (x[n] <= kInputBound && x[n] >= -kInputBound) ? x[n] : 0.0f;
}

void repairNonFiniteState(EngineState& s, bool staged, bool outputFinite) {
    // Every line input passes through the feedback taps, the drive sums and the envelope, which hold a NaN
    // to the end of the block once one has gone by (an infinity becomes NaN when it leaves the drive
    // window). Without a stage in the block they are all that can have changed.
    if (outputFinite &&
        (staged ? statesFinite(s) : allFinite(s.lines.fbTap, s.drive.driveSum, s.mod.envState)))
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
    if (!allFinite(s.lines.fbTap)) {
        zeroNonFinite(s.lines.fbTap);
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
