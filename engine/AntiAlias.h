// The anti-alias low-pass before the clocked line: two Butterworth biquads in series per side, its design,
// its step for one sample and its run over a chunk (inline: the chunked runs call it once per chunk). Its
// state is the aaCoef and aaState of ClockedDelayState.
#pragma once

#include "engine/ClockedDelay.h"
#include "engine/Denormal.h"
#include "engine/Lanes.h"
#include "engine/Target.h"

#include <cstdint>
#include <cstring>

namespace ferrox {

// Nominal corner of the anti-alias low-pass.
inline constexpr float kAntiAliasHz = 14000.0f;
// Corner actually used at a sample rate: the bilinear Butterworth design is only stable below half the sample
// rate, so the corner is held at or below 0.45 sampleRate (the nominal 14 kHz stays from 31111 Hz upwards).
float antiAliasDesignHz(float freqHz, float sampleRate);

// Second-order Butterworth low-pass by the bilinear transform at antiAliasDesignHz(freqHz, sampleRate).
// Construction and resume, under the engine lock.
void designAntiAliasFilter(ClockedDelayState& c, float freqHz, float sampleRate);

inline namespace FERROX_TARGET {

namespace clock_detail {
// The anti-alias states of both sides in the lanes 0 (left) and 1 (right) of four, so that one instruction
// serves both sides (lanes 2 and 3 carry zeros).
struct AntiAliasLanes {
    lanes::F4 x1a, x2a, y1a, y2a; // first stage
    lanes::F4 x1b, x2b, y1b, y2b; // second stage

    static lanes::F4 pair(const ClockedDelayState& c, int stage, int i) {
        return lanes::F4{c.aaState[0][stage][i], c.aaState[1][stage][i], 0.0f, 0.0f};
    }
    static void unpair(ClockedDelayState& c, int stage, int i, lanes::F4 v) {
        c.aaState[0][stage][i] = v[0];
        c.aaState[1][stage][i] = v[1];
    }
    AntiAliasLanes() = default;
    explicit AntiAliasLanes(const ClockedDelayState& c)
        : x1a(pair(c, 0, 0)), x2a(pair(c, 0, 1)), y1a(pair(c, 0, 2)), y2a(pair(c, 0, 3)), x1b(pair(c, 1, 0)),
          x2b(pair(c, 1, 1)), y1b(pair(c, 1, 2)), y2b(pair(c, 1, 3)) {}
    void storeTo(ClockedDelayState& c) const {
        unpair(c, 0, 0, x1a);
        unpair(c, 0, 1, x2a);
        unpair(c, 0, 2, y1a);
        unpair(c, 0, 3, y2a);
        unpair(c, 1, 0, x1b);
        unpair(c, 1, 1, x2b);
        unpair(c, 1, 2, y1b);
        unpair(c, 1, 3, y2b);
    }

    // The coefficients b0, b1, b2, a1, a2, each in every lane.
    struct Coefficients {
        lanes::F4 b0, b1, b2, a1, a2;
        explicit Coefficients(const float* k)
            : b0(lanes::splat(lanes::F4{}, k[0])), b1(lanes::splat(lanes::F4{}, k[1])),
              b2(lanes::splat(lanes::F4{}, k[2])), a1(lanes::splat(lanes::F4{}, k[3])),
              a2(lanes::splat(lanes::F4{}, k[4])) {}
    };

    // One stage, direct form I with the newest output entering last, y = (((b0 x + b1 x1) + b2 x2) - a2 y2)
    // - a1 y1, so the recursion through it is one multiply and one subtraction before the flush. The newest
    // output is flushed: once the first stage has reached an exact 0 in silence, the second would otherwise
    // ring down into subnormal numbers and stay there (it settles on +-1.4e-45, where the recursion no
    // longer shrinks), costing a slow path on every sample.
    template <bool kFlush = true>
    static FERROX_SAMPLE_STEP lanes::F4 stage(const Coefficients& k, lanes::F4& x1, lanes::F4& x2,
                                              lanes::F4& y1, lanes::F4& y2, lanes::F4 x) {
        const lanes::F4 y = (((k.b0 * x + k.b1 * x1) + k.b2 * x2) - k.a2 * y2) - k.a1 * y1;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = kFlush ? lanes::flushLanes(y) : y;
        return y;
    }

    // Both stages of both sides for one sample: x holds the left input in lane 0, the right in lane 1.
    FERROX_SAMPLE_STEP lanes::F4 step(const Coefficients& k, lanes::F4 x) {
        return stage(k, x1b, x2b, y1b, y2b, stage(k, x1a, x2a, y1a, y2a, x));
    }

    // stage() without the flush of the newest output, which takes two of the four operations off the
    // recursion. Where flushing each output would have given it back bit for bit, the states are those of
    // stage() exactly.
    static FERROX_SAMPLE_STEP lanes::F4 stageUnflushed(const Coefficients& k, lanes::F4& x1, lanes::F4& x2,
                                                       lanes::F4& y1, lanes::F4& y2, lanes::F4 x) {
        return stage<false>(k, x1, x2, y1, y2, x);
    }

    // step() with both stages unflushed; ya receives the first stage's output.
    FERROX_SAMPLE_STEP lanes::F4 stepUnflushed(const Coefficients& k, lanes::F4 x, lanes::F4& ya) {
        ya = stageUnflushed(k, x1a, x2a, y1a, y2a, x);
        return stageUnflushed(k, x1b, x2b, y1b, y2b, ya);
    }
};
} // namespace clock_detail

// Anti-alias step while "Vco On": two biquads in series per side, in place. Audio thread, never blocks.
FERROX_SAMPLE_STEP void antiAliasStep(ClockedDelayState& c, float& xL, float& xR) {
    clock_detail::AntiAliasLanes lanes(c);
    const lanes::F4 y =
        lanes.step(clock_detail::AntiAliasLanes::Coefficients(c.aaCoef), lanes::F4{xL, xR, 0.0f, 0.0f});
    lanes.storeTo(c);
    xL = y[0];
    xR = y[1];
}

} // namespace FERROX_TARGET

// End of a block with "Vco On" off: every history value of a side's biquads becomes that side's last input,
// the settled state for a constant input (unit gain at DC). Audio thread.
void primeAntiAlias(ClockedDelayState& c, float lastL, float lastR);

namespace frame {
inline namespace FERROX_TARGET {

// How the anti-alias low-pass of a chunk is computed (antiAliasChunk): without the flush, staggered or then
// checked, or with it. A way that failed is not tried again in the same run.
enum class AntiAliasWay { kStaggered, kChecked, kFlushed };

namespace anti_alias_detail {

using namespace lanes;

// From this magnitude up, adding and subtracting 1e-18 (flushTiny) gives a value back: 1e-18 is less than
// half the spacing of the floats on either side of it.
constexpr float kFlushExactFrom = 0x1p-34f;

// Whether flushTiny gives back each of the n values of v bit for bit.
inline bool flushKeeps(const float* v, int n) {
    I4 same = ~I4{};
    int j = 0;
    for (; j + 4 <= n; j += 4) {
        F4 x;
        load(x, v + j);
        same &= (I4)flushLanes(x) == (I4)x;
    }
    bool all = (same[0] & same[1] & same[2] & same[3]) != 0;
    for (; j < n; ++j)
        all = all && bitsOf(flushTiny(v[j])) == bitsOf(v[j]);
    return all;
}

// The anti-alias low-pass of a chunk's gained inputs without the flush (see AntiAliasLanes::stageUnflushed),
// four samples per pass of the loop for the loads and stores. The outputs of both stages are checked
// against kFlushExactFrom as they come, in pairs of samples; where one lies below, all are checked against
// the flush itself (the first stage's kept in pairs in firstStage). Returns false, leaving aa as it was,
// where a flush would have changed one: the outputs are then to be computed again with it.
inline bool antiAliasUnflushed(clock_detail::AntiAliasLanes& aa,
                               const clock_detail::AntiAliasLanes::Coefficients& k, const float* xL,
                               const float* xR, float* yL, float* yR, float* firstStage, int len) {
    clock_detail::AntiAliasLanes local = aa; // in registers for the run
    const F4 zero{};
    F4 least = splat(zero, kFlushExactFrom);
    int j = 0;
    for (; j + 4 <= len; j += 4) {
        F4 l, r, lo, hi, a0, a1, a2, a3;
        load(l, xL + j);
        load(r, xR + j);
        interleave(l, r, lo, hi);
        const F4 y0 = local.stepUnflushed(k, pick<0, 1, 0, 1>(lo, zero), a0);
        const F4 y1 = local.stepUnflushed(k, pick<2, 3, 0, 1>(lo, zero), a1);
        const F4 y2 = local.stepUnflushed(k, pick<0, 1, 0, 1>(hi, zero), a2);
        const F4 y3 = local.stepUnflushed(k, pick<2, 3, 0, 1>(hi, zero), a3);
        const F4 firstLo = pick<0, 1, 0, 1>(a0, a1);
        const F4 firstHi = pick<0, 1, 0, 1>(a2, a3);
        store(firstStage + 2 * j, firstLo);
        store(firstStage + 2 * j + 4, firstHi);
        const F4 a = pick<0, 1, 0, 1>(y0, y1);
        const F4 b = pick<0, 1, 0, 1>(y2, y3);
        least = minLanes(minLanes(least, absOf(firstLo)), absOf(firstHi));
        least = minLanes(minLanes(least, absOf(a)), absOf(b));
        store(yL + j, pick<0, 2, 0, 2>(a, b));
        store(yR + j, pick<1, 3, 1, 3>(a, b));
    }
    for (; j < len; ++j) {
        F4 first;
        const F4 y = local.stepUnflushed(k, F4{xL[j], xR[j], 0.0f, 0.0f}, first);
        store(firstStage + 2 * j, pick<0, 1, 0, 1>(first, first)); // the scratch has room for the two after
        least = minLanes(least, absOf(pick<0, 1, 0, 1>(first, y)));
        yL[j] = y[0];
        yR[j] = y[1];
    }
    const bool clear = (least[0] >= kFlushExactFrom) & (least[1] >= kFlushExactFrom) &
                       (least[2] >= kFlushExactFrom) & (least[3] >= kFlushExactFrom);
    if (!clear && !(flushKeeps(firstStage, 2 * len) && flushKeeps(yL, len) && flushKeeps(yR, len)))
        return false;
    aa = local;
    return true;
}

// The anti-alias low-pass of a chunk of at least kStagger + 1 samples without the flush, with the second
// stage kStagger samples behind the first in lanes 2 and 3 of the same four: then one instruction serves both
// stages and both sides, and the second stage's input (the first stage's output kStagger samples before) is
// ready long before it is needed. Each lane does the operations of stageUnflushed, in the same order. The
// first kStagger samples of the first stage and the last kStagger of the second run on their own, in lanes 0
// and 1. Returns false, leaving aa as it was, where an output of either stage lies below kFlushExactFrom
// (then the chunk may still pass antiAliasUnflushed's exact check).
constexpr int kStagger = 4;

inline bool antiAliasStaggered(clock_detail::AntiAliasLanes& aa,
                               const clock_detail::AntiAliasLanes::Coefficients& k, const float* xL,
                               const float* xR, float* yL, float* yR, int len) {
    using Lanes = clock_detail::AntiAliasLanes;
    Lanes local = aa;
    const F4 zero{};
    F4 least = splat(zero, kFlushExactFrom);
    // back[i]: the four lanes of the step kStagger samples before the one of sample index i mod kStagger;
    // lanes 0 and 1 hold the first stage's output, the second stage's input now.
    F4 back[kStagger];
    for (int j = 0; j < kStagger; ++j) {
        back[j] = Lanes::stageUnflushed(k, local.x1a, local.x2a, local.y1a, local.y2a,
                                        F4{xL[j], xR[j], 0.0f, 0.0f});
        least = minLanes(least, absOf(pick<0, 1, 0, 1>(back[j], back[j])));
    }
    F4 x1 = pick<0, 1, 0, 1>(local.x1a, local.x1b);
    F4 x2 = pick<0, 1, 0, 1>(local.x2a, local.x2b);
    F4 y1 = pick<0, 1, 0, 1>(local.y1a, local.y1b);
    F4 y2 = pick<0, 1, 0, 1>(local.y2a, local.y2b);
    int j = kStagger;
    for (; j + 4 <= len; j += 4) {
        F4 l, r, lo, hi;
        load(l, xL + j);
        load(r, xR + j);
        interleave(l, r, lo, hi);
        const F4 v0 = Lanes::stageUnflushed(k, x1, x2, y1, y2, pick<0, 1, 0, 1>(lo, back[0]));
        const F4 v1 = Lanes::stageUnflushed(k, x1, x2, y1, y2, pick<2, 3, 0, 1>(lo, back[1]));
        const F4 v2 = Lanes::stageUnflushed(k, x1, x2, y1, y2, pick<0, 1, 0, 1>(hi, back[2]));
        const F4 v3 = Lanes::stageUnflushed(k, x1, x2, y1, y2, pick<2, 3, 0, 1>(hi, back[3]));
        least = minLanes(minLanes(least, absOf(v0)), absOf(v1));
        least = minLanes(minLanes(least, absOf(v2)), absOf(v3));
        // The second stage's outputs of samples j - 4 .. j - 1.
        const F4 a = pick<2, 3, 2, 3>(v0, v1);
        const F4 b = pick<2, 3, 2, 3>(v2, v3);
        store(yL + j - kStagger, pick<0, 2, 0, 2>(a, b));
        store(yR + j - kStagger, pick<1, 3, 1, 3>(a, b));
        back[0] = v0;
        back[1] = v1;
        back[2] = v2;
        back[3] = v3;
    }
    for (; j < len; ++j) {
        F4& v = back[j % kStagger];
        v = Lanes::stageUnflushed(k, x1, x2, y1, y2, pick<0, 1, 0, 1>(F4{xL[j], xR[j], 0.0f, 0.0f}, v));
        least = minLanes(least, absOf(v));
        yL[j - kStagger] = v[2];
        yR[j - kStagger] = v[3];
    }
    local.x1a = pick<0, 1, 0, 1>(x1, zero);
    local.x2a = pick<0, 1, 0, 1>(x2, zero);
    local.y1a = pick<0, 1, 0, 1>(y1, zero);
    local.y2a = pick<0, 1, 0, 1>(y2, zero);
    local.x1b = pick<2, 3, 0, 1>(x1, zero);
    local.x2b = pick<2, 3, 0, 1>(x2, zero);
    local.y1b = pick<2, 3, 0, 1>(y1, zero);
    local.y2b = pick<2, 3, 0, 1>(y2, zero);
    for (j = len - kStagger; j < len; ++j) {
        const F4 y = Lanes::stageUnflushed(k, local.x1b, local.x2b, local.y1b, local.y2b,
                                           pick<0, 1, 0, 1>(back[j % kStagger], zero));
        least = minLanes(least, absOf(pick<0, 1, 0, 1>(y, y)));
        yL[j] = y[0];
        yR[j] = y[1];
    }
    if (!((least[0] >= kFlushExactFrom) & (least[1] >= kFlushExactFrom) & (least[2] >= kFlushExactFrom) &
          (least[3] >= kFlushExactFrom)))
        return false;
    aa = local;
    return true;
}

// Digital silence into a filter at rest: with every state and every input +0, each product is +0 (the
// coefficients are finite) and so is each sum and difference, whatever the order, with or without the flush.
// Then the outputs are +0 and the states stay.
inline bool silentAntiAlias(const clock_detail::AntiAliasLanes& aa, const float* xL, const float* xR,
                            float* yL, float* yR, int len) {
    const I4 state =
        (I4)aa.x1a | (I4)aa.x2a | (I4)aa.y1a | (I4)aa.y2a | (I4)aa.x1b | (I4)aa.x2b | (I4)aa.y1b | (I4)aa.y2b;
    if ((state[0] | state[1] | state[2] | state[3]) != 0) return false;
    std::uint32_t any = 0;
    for (int j = 0; j < len; ++j)
        any |= bitsOf(xL[j]) | bitsOf(xR[j]);
    if (any != 0) return false;
    std::memset(yL, 0, sizeof(float) * static_cast<std::size_t>(len));
    std::memset(yR, 0, sizeof(float) * static_cast<std::size_t>(len));
    return true;
}

} // namespace anti_alias_detail

// The anti-alias low-pass over a chunk, xL, xR into yL, yR, with the outputs of antiAliasStep sample by
// sample, bit for bit. It runs without the flush where that changes nothing: staggered while every output
// stays clear of zero, else checked exactly; where a flush would have changed something (levels near zero, as
// in the silence after a sound) it runs with the flush. A way that failed is not tried again while mode keeps
// it (kStaggered at the start of a run). scratch holds 2 len + 2 floats.
FERROX_CHUNK_RUN void antiAliasChunk(clock_detail::AntiAliasLanes& aa, AntiAliasWay& way, const float* aaCoef,
                                     const float* xL, const float* xR, float* yL, float* yR, float* scratch,
                                     int len) {
    using namespace anti_alias_detail;
    if (silentAntiAlias(aa, xL, xR, yL, yR, len)) return;
    const clock_detail::AntiAliasLanes::Coefficients k(aaCoef);
    if (way == AntiAliasWay::kStaggered && len > kStagger && antiAliasStaggered(aa, k, xL, xR, yL, yR, len))
        return;
    if (way == AntiAliasWay::kStaggered && len > kStagger) way = AntiAliasWay::kChecked;
    if (way != AntiAliasWay::kFlushed && antiAliasUnflushed(aa, k, xL, xR, yL, yR, scratch, len)) return;
    way = AntiAliasWay::kFlushed;
    clock_detail::AntiAliasLanes local = aa;
    for (int j = 0; j < len; ++j) {
        const F4 y = local.step(k, F4{xL[j], xR[j], 0.0f, 0.0f});
        yL[j] = y[0];
        yR[j] = y[1];
    }
    aa = local;
}

} // namespace FERROX_TARGET

} // namespace frame

} // namespace ferrox
