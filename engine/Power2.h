// 2 raised to a float power, inline: the per-sample modulation ratios raise one on every sample while a
// modulation source reaches the clock or the cutoff, where a call into the C library would also spill every
// vector register the chain keeps its state in.
#pragma once

#include "engine/Target.h"
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/Lanes.h"

namespace ferrox {
inline namespace FERROX_TARGET {

// Below this magnitude a value is nothing beside 1 in single precision: 1 - x rounds to 1 (the floats next
// to 1 are 2^-24 apart), and 2^x lies within 2^-26 ln 2 of 1, so any exp2 accurate to better than 0.9 ulp
// (power2 and the C library's both are) returns exactly 1. A smoothed control resting at its centre sits at
// the size of the denormal bias (+-5e-11), far below it.
inline constexpr float kNegligibleBesideOne = 0x1p-26f;

namespace power2_detail {
// 2^r = 1 + r (kP0 + r (kP1 + r (kP2 + r (kP3 + r (kP4 + r kP5))))) on |r| <= 1/2: the degree-six minimax
// fit with the constant term 1, within about 1.7e-7 relative once evaluated in single precision.
inline constexpr float kP0 = 6.931472028550421e-1f;
inline constexpr float kP1 = 2.402264791363012e-1f;
inline constexpr float kP2 = 5.550332471162809e-2f;
inline constexpr float kP3 = 9.618437357674640e-3f;
inline constexpr float kP4 = 1.339887440266574e-3f;
inline constexpr float kP5 = 1.535336188319500e-4f;
// Adding and taking away it rounds a float below 2^22 in magnitude to the nearest whole number.
inline constexpr float kRound = 0x1.8p23f;

inline std::int32_t wholeOf(float v) {
    return static_cast<std::int32_t>(v);
}
inline lanes::I4 wholeOf(lanes::F4 v) {
    return __builtin_convertvector(v, lanes::I4);
}
// 2^k for a whole k of -126 .. 126, from its exponent bits.
inline float scaleOf(std::int32_t k) {
    const std::uint32_t bits = static_cast<std::uint32_t>(k + 127) << 23;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
inline lanes::F4 scaleOf(lanes::I4 k) {
    return (lanes::F4)((k + 127) << 23);
}

// The power for |x| < 126, in single precision: x = k + r with k whole and |r| <= 1/2, 2^r by the polynomial
// and 2^k from the exponent bits. T is a float or four lanes, with the same operations lane by lane. An x
// below kNegligibleBesideOne in magnitude gives k = 0 and 1 + r kP0 (...) rounds to exactly 1.
template <typename T> inline T power2Within(T x) {
    const T round = lanes::splat(x, kRound);
    const T k = (x + round) - round;
    const T r = x - k;
    T p = lanes::splat(x, kP5);
    p = p * r + lanes::splat(x, kP4);
    p = p * r + lanes::splat(x, kP3);
    p = p * r + lanes::splat(x, kP2);
    p = p * r + lanes::splat(x, kP1);
    p = p * r + lanes::splat(x, kP0);
    return (r * p + lanes::splat(x, 1.0f)) * scaleOf(wholeOf(k));
}
} // namespace power2_detail

// 2^x in single precision within about 1.7e-7 relative (two steps of a float at most), exactly 1 below
// kNegligibleBesideOne in magnitude and exact at whole x. The per-sample ratios need 1e-6. Beyond |x| < 126
// (overflow, subnormal results, NaN) it is the C library's.
inline float power2(float x) {
    if (!(std::fabs(x) < 126.0f)) return std::exp2(x);
    return power2_detail::power2Within(x);
}

// power2 of lanes 0 and 1 of x at once, the same operations lane by lane (lanes 2 and 3 of the result are 1).
// A pair with either lane beyond |x| < 126 goes through power2 lane by lane.
inline lanes::F4 power2Pair(lanes::F4 x) {
    if (!(std::fabs(x[0]) < 126.0f && std::fabs(x[1]) < 126.0f))
        return lanes::F4{power2(x[0]), power2(x[1]), 1.0f, 1.0f};
    return power2_detail::power2Within(lanes::F4{x[0], x[1], 0.0f, 0.0f});
}

// power2 of all four lanes of x; any lane beyond |x| < 126 sends all four through power2.
inline lanes::F4 power2Quad(lanes::F4 x) {
    if (!lanes::allLanes(lanes::absOf(x) < lanes::splat(x, 126.0f)))
        return lanes::F4{power2(x[0]), power2(x[1]), power2(x[2]), power2(x[3])};
    return power2_detail::power2Within(x);
}

} // namespace FERROX_TARGET
} // namespace ferrox
