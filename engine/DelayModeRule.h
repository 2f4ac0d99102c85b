// The rule that rewrites a delay line's range and time when its mode or its range changes: which parameters
// a change rewrites, and the values they take. The engine applies it, the LV2 ports and the editor's controls
// follow it.
#pragma once

#include "engine/ParameterDescriptions.h"
#include "engine/Parameters.h"
#include "engine/Steps.h"

namespace ferrox {

// The mode, range and time parameters of each delay line, left then right.
struct DelayLineParams {
    int mode;
    int range;
    int time;
};
inline constexpr DelayLineParams kDelayLineParams[2] = {{kDlyLMode, kDlyLRange, kDlyLTime},
                                                        {kDlyRMode, kDlyRRange, kDlyRTime}};

// The line (0 left, 1 right) whose mode, range or time `index` is; -1 for every other parameter.
constexpr int delayLineOf(int index) {
    for (int k = 0; k < 2; ++k) {
        const DelayLineParams& p = kDelayLineParams[k];
        if (index == p.mode || index == p.range || index == p.time) return k;
    }
    return -1;
}

// The parameters a change of `index` may rewrite, in the order they are rewritten: a mode its line's range
// and time, a range its line's time, any other parameter none.
struct DelayRewrites {
    int count = 0;
    int index[2] = {-1, -1};
};
constexpr DelayRewrites delayRewritesOf(int index) {
    const int k = delayLineOf(index);
    if (k < 0) return {};
    const DelayLineParams& p = kDelayLineParams[k];
    if (index == p.mode) return {2, {p.range, p.time}};
    if (index == p.range) return {1, {p.time, -1}};
    return {};
}
// A rewrite reaches only later parameters, so applying changes in parameter order applies each rewritten one
// after what rewrote it.
static_assert(kDlyLMode < kDlyLRange && kDlyLRange < kDlyLTime && kDlyRMode < kDlyRRange &&
                  kDlyRRange < kDlyRTime,
              "a delay line's mode, range and time stand in that order");

// A line's range step and its length, and the stored values of its Range and Time after a rewrite.
struct DelayRangeTime {
    int range;
    float rangeMs;
    float rangeValue;
    float timeValue;
};

// Leaving NOTE mode: the synchronised time stays as the manual one, in the shortest range that holds it.
inline DelayRangeTime delayLeavingNote(float syncedMs) {
    const int range = syncedMs > kDelayRangeMs[1] ? 2 : (syncedMs > kDelayRangeMs[0] ? 1 : 0);
    const float rangeMs = kDelayRangeMs[range];
    return {range, rangeMs, stepCenter(range, kParameterDescriptions[kDlyLRange].steps), syncedMs / rangeMs};
}

// A new range (normalised `rangeValue`, in 0..1) keeps the time `storedTime` (0..1) of the range of
// `oldRangeMs` where it fits, otherwise the longest time of the new range.
inline DelayRangeTime delayRangeChanged(float oldRangeMs, float storedTime, float rangeValue) {
    const int range = quantizeStep(rangeValue, kParameterDescriptions[kDlyLRange].steps);
    const float rangeMs = kDelayRangeMs[range];
    float time = oldRangeMs * storedTime / rangeMs;
    if (time > 1.0f) time = 1.0f;
    return {range, rangeMs, rangeValue, time};
}

} // namespace ferrox
