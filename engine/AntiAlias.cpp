// The anti-alias low-pass: its design and priming, and its run over a chunk.
#include "engine/AntiAlias.h"

#include "engine/Constants.h"

#include <cmath>
#include <cstring>

namespace ferrox {

namespace {

// Highest corner as a fraction of the sample rate. Below half the sample rate the bilinear design is stable
// (w = 1/tan(pi f / fs) > 0 puts both poles inside the unit circle); 0.45 keeps a margin from the pole pair
// at -1 that the design approaches at half the sample rate, and still leaves 14 kHz untouched at 32 kHz.
constexpr float kAntiAliasMaxFraction = 0.45f;

} // namespace

float antiAliasDesignHz(float freqHz, float sampleRate) {
    const float limit = kAntiAliasMaxFraction * sampleRate;
    return freqHz < limit ? freqHz : limit;
}

void designAntiAliasFilter(ClockedDelayState& c, float freqHz, float sampleRate) {
    const double f = antiAliasDesignHz(freqHz, sampleRate);
    const double w = 1.0 / std::tan(kPiDouble * f / sampleRate);
    const double sqrt2 = std::sqrt(2.0);
    const double d = 1.0 + sqrt2 * w + w * w;
    c.aaCoef[0] = static_cast<float>(1.0 / d);
    c.aaCoef[1] = static_cast<float>(2.0 / d);
    c.aaCoef[2] = static_cast<float>(1.0 / d);
    c.aaCoef[3] = static_cast<float>(2.0 * (1.0 - w * w) / d);
    c.aaCoef[4] = static_cast<float>((1.0 - sqrt2 * w + w * w) / d);
}

void primeAntiAlias(ClockedDelayState& c, float lastL, float lastR) {
    for (int stage = 0; stage < 2; ++stage) {
        for (int i = 0; i < 4; ++i) {
            c.aaState[0][stage][i] = lastL;
            c.aaState[1][stage][i] = lastR;
        }
    }
}

namespace frame {

using namespace lanes;

namespace {

// From this magnitude up, adding and subtracting 1e-18 (flushTiny) gives a value back: 1e-18 is less than
// half the spacing of the floats on either side of it.
constexpr float kFlushExactFrom = 0x1p-34f;

// Whether flushTiny gives back each of the n values of v bit for bit.
bool flushKeeps(const float* v, int n) {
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
bool antiAliasUnflushed(clock_detail::AntiAliasLanes& aa, const clock_detail::AntiAliasLanes::Coefficients& k,
                        const float* xL, const float* xR, float* yL, float* yR, float* firstStage, int len) {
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

bool antiAliasStaggered(clock_detail::AntiAliasLanes& aa, const clock_detail::AntiAliasLanes::Coefficients& k,
                        const float* xL, const float* xR, float* yL, float* yR, int len) {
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
bool silentAntiAlias(const clock_detail::AntiAliasLanes& aa, const float* xL, const float* xR, float* yL,
                     float* yR, int len) {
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

} // namespace

void antiAliasChunk(clock_detail::AntiAliasLanes& aa, AntiAliasWay& way, const float* aaCoef, const float* xL,
                    const float* xR, float* yL, float* yR, float* scratch, int len) {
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

} // namespace frame

} // namespace ferrox
