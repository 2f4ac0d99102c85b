// The meter tap: its run over a chunk, and its load from and store into the engine state.
#include "engine/Meter.h"

#include "engine/Lanes.h"

#include <algorithm>

namespace ferrox {
inline namespace FERROX_TARGET {

using namespace lanes;

namespace {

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

} // namespace

// The meter tap over a chunk: the ring delays the gained input by meterDelay samples, and the samples leaving
// it make the block's peaks. The block's peaks start at 0, so a value above the maximum is never below the
// minimum and the two comparisons are independent; maxima and minima are exact in any order, so four lanes
// keep partial peaks.
int MeterRun::side(const float* gained, int k, int len) {
    float* ring = this->ring[k];
    F4 hi = splat(F4{}, peakMax[k]);
    F4 lo = splat(F4{}, peakMin[k]);
    float hiTail = peakMax[k];
    float loTail = peakMin[k];
    int pos = this->pos;
    for (int j = 0; j < len;) {
        const int run = std::min(len - j, delay - pos);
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
        if (pos == delay) pos = 0;
    }
    const float high = largestLane(hi);
    const float low = smallestLane(lo);
    peakMax[k] = high > hiTail ? high : hiTail;
    peakMin[k] = low < loTail ? low : loTail;
    return pos;
}

void MeterRun::loadFrom(EngineState& s) {
    for (int k = 0; k < kSides; ++k) {
        ring[k] = s.meterRing[k].data();
        peakMax[k] = 0.0f;
        peakMin[k] = 0.0f;
    }
    pos = s.meterPos;
    delay = s.meterDelay;
}

void MeterRun::storeTo(EngineState& s) const {
    for (int k = 0; k < kSides; ++k) {
        // The peaks start at 0 after a reset and only ever grow away from it, so merging the block's peaks
        // gives what comparing every sample against the shared values would have given. The editor sees them
        // when the block's output is handed over.
        if (peakMax[k] > s.peakMax[k]) s.peakMax[k] = peakMax[k];
        if (peakMin[k] < s.peakMin[k]) s.peakMin[k] = peakMin[k];
    }
    s.meterPos = pos;
}

} // namespace FERROX_TARGET
} // namespace ferrox
