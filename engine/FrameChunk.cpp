// What the frame's chunked runs share: the smoother tracks and the meter pass.
#include "engine/Frame.h"

#include "engine/Lanes.h"

#include <algorithm>
#include <cstring>

namespace ferrox {

void Tracks::set(int j, const float (&v)[kSmootherCount]) {
    for (int i = 0; i < kSmootherCount; ++i)
        track[i][j] = v[i];
}

void Tracks::setPattern(const float (&a)[kSmootherCount], const float (&b)[kSmootherCount], int count,
                        int len) {
    for (int i = 0; i < count; ++i) {
        const lanes::F4 pattern{a[i], b[i], a[i], b[i]};
        for (int j = 0; j < len; j += 4)
            lanes::store(track[i] + j, pattern);
    }
    std::memcpy(patternA, a, sizeof patternA);
    std::memcpy(patternB, b, sizeof patternB);
    patternCount = count;
    patternLength = len;
}

} // namespace ferrox

namespace ferrox::frame {

namespace {

// Lays out a, b, a, b, ... over the first len entries of track, rounded up to a multiple of four.
void fillPattern(float* track, float a, float b, int len) {
    const F4 pattern{a, b, a, b};
    for (int j = 0; j < len; j += 4)
        store(track + j, pattern);
}

// The pattern length a chunk of len samples needs: its samples, rounded up to whole groups of four.
int patternLength(int len) {
    return (len + 3) & ~3;
}

// Whether every smoother repeats with period two from v: first is the value after the next step (bias
// nextBias), and the step after it must give back v bit for bit.
bool smoothersAtRest(const Smoothed& v, const Smoothed& pull, float c, float nextBias, Smoothed& first) {
    // Local copies, so the two steps stay in registers: first may be anywhere, as far as the compiler knows.
    Smoothed a = v;
    advanceSmoothers(a, pull, c, nextBias);
    Smoothed b = a;
    advanceSmoothers(b, pull, c, -nextBias);
    first = a;
    return std::memcmp(&b, &v, sizeof v) == 0;
}

} // namespace

SmootherTracks::SmootherTracks(Tracks& tracks, const Frame& f, const RunParams& p, bool lineOnly)
    : tracks_(tracks), atRest_(smoothersAtRest(f.sm, p.pull, f.smoothCoef, -f.denormBias, first_)),
      lineOnly_(lineOnly) {}

const Tracks& SmootherTracks::advance(Frame& f, const RunParams& p, int len) {
    Tracks& t = tracks_;
    if (atRest_) {
        // The pattern is laid out where the tracks do not hold it yet (f.sm: every second sample's value),
        // and then only the part a short chunk reads.
        const int count = lineOnly_ ? kLineSmootherCount : kSmootherCount;
        if (t.patternLength < len || t.patternCount < count ||
            std::memcmp(t.patternA, first_.v, sizeof first_.v) != 0 ||
            std::memcmp(t.patternB, f.sm.v, sizeof f.sm.v) != 0)
            t.setPattern(first_.v, f.sm.v, count, patternLength(len));
        if (len & 1) {
            f.sm = first_;
            // The pattern now starts one step later: the resting pair swaps roles.
            smoothersAtRest(f.sm, p.pull, f.smoothCoef, f.denormBias, first_);
        }
    } else {
        float bias = f.denormBias;
        for (int j = 0; j < len; ++j) {
            bias = -bias;
            advanceSmoothers(f.sm, p.pull, f.smoothCoef, bias);
            t.set(j, f.sm.v);
        }
        t.patternLength = 0;
    }
    // The output bias flips every sample like the denormal bias: sample j's is the previous one flipped j + 1
    // times.
    if (t.biasLength < len || bitsOf(t.biasFor) != bitsOf(f.outputBias)) {
        t.biasLength = patternLength(len);
        fillPattern(t.outputBias, -f.outputBias, f.outputBias, t.biasLength);
        t.biasFor = f.outputBias;
    }
    if (len & 1) {
        f.denormBias = -f.denormBias;
        f.outputBias = -f.outputBias;
    }
    if (!atRest_) atRest_ = smoothersAtRest(f.sm, p.pull, f.smoothCoef, -f.denormBias, first_);
    return t;
}

// Lanes 2 and 3 of v in lanes 0 and 1.
inline F4 upperHalf(F4 v) {
#if defined(__SSE2__)
    return (F4)_mm_movehl_ps((__m128)v, (__m128)v);
#elif defined(__clang__)
    return __builtin_shufflevector(v, v, 2, 3, 2, 3);
#else
    return __builtin_shuffle(v, I4{2, 3, 2, 3});
#endif
}

// The largest and the smallest of four lanes, in two steps of lane pairs. The peaks' lanes hold no NaN (the
// ring holds gained input, which is finite) and no -0 (a lane only takes a value strictly beyond it, and it
// starts from a peak on the far side of 0 or at +0), so the order of the comparisons cannot change the
// result.
inline float largestLane(F4 v) {
    v = maxLanes(v, upperHalf(v));
    return std::max(v[0], v[1]);
}
inline float smallestLane(F4 v) {
    v = minLanes(v, upperHalf(v));
    return std::min(v[0], v[1]);
}

// The meter tap over a chunk: the ring delays the gained input by meterDelay samples, and the samples leaving
// it make the block's peaks. The block's peaks start at 0, so a value above the maximum is never below the
// minimum and the two comparisons are independent; maxima and minima are exact in any order, so four lanes
// keep partial peaks.
void meterPass(Frame& f, const float* gained, int k, int len) {
    float* ring = f.meter[k];
    F4 hi = splat(F4{}, f.peakMax[k]);
    F4 lo = splat(F4{}, f.peakMin[k]);
    float hiTail = f.peakMax[k];
    float loTail = f.peakMin[k];
    int pos = f.meterPos;
    for (int j = 0; j < len;) {
        const int run = std::min(len - j, f.meterDelay - pos);
        int i = 0;
        for (; i + 4 <= run; i += 4) {
            F4 old, in;
            load(old, ring + pos + i);
            load(in, gained + j + i);
            store(ring + pos + i, in);
            hi = maxLanes(old, hi);
            lo = minLanes(old, lo);
        }
        for (; i < run; ++i) {
            const float old = ring[pos + i];
            ring[pos + i] = gained[j + i];
            hiTail = old > hiTail ? old : hiTail;
            loTail = old < loTail ? old : loTail;
        }
        j += run;
        pos += run;
        if (pos == f.meterDelay) pos = 0;
    }
    const float high = largestLane(hi);
    const float low = smallestLane(lo);
    f.peakMax[k] = high > hiTail ? high : hiTail;
    f.peakMin[k] = low < loTail ? low : loTail;
}

} // namespace ferrox::frame
