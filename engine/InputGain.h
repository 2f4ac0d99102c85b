// The input gain: each side's input times the smoothed "Main In" gain, for one sample, four, or a chunk.
#pragma once

#include "engine/Lanes.h"
#include "engine/Target.h"

namespace ferrox {
inline namespace FERROX_TARGET {

// A sample that is NaN or infinite, or that the gain takes beyond the float range, enters as silence: nothing
// downstream ever sees it. T is a float or four samples in lanes.
template <typename T> inline T gainedInput(T x, T gain) {
    return lanes::finiteOrZero(x * gain);
}

// The input gain over a chunk of both sides, four samples at a time and then one at a time.
inline void inputGainRun(const float* inL, const float* inR, const float* gain, float* outL, float* outR,
                         int len) {
    lanes::overLanes(len, [&](auto v, int j) {
        using T = decltype(v);
        T l, r, g;
        lanes::load(l, inL + j);
        lanes::load(r, inR + j);
        lanes::load(g, gain + j);
        lanes::store(outL + j, gainedInput(l, g));
        lanes::store(outR + j, gainedInput(r, g));
    });
}

} // namespace FERROX_TARGET
} // namespace ferrox
