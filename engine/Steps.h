// Step arithmetic of switches and selectors: which step a normalised value selects, and the value of a step.
#pragma once

#include <cmath>

namespace ferrox {

// Step index of a switch or selector with n positions: floor(n v) limited to 0 .. n - 1. NaN and values below
// 0 give step 0, values of 1 and above the last step, so no table is ever indexed outside its bounds.
inline int quantizeStep(float v, int n) {
    const float f = std::floor(static_cast<float>(n) * v);
    if (!(f > 0.0f)) return 0;
    if (f >= static_cast<float>(n - 1)) return n - 1;
    return static_cast<int>(f);
}

// The normalised value that selects step i of n.
inline float stepCenter(int i, int n) {
    return (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
}

} // namespace ferrox
