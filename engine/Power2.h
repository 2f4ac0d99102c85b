// 2 raised to a float power, inline: the per-sample modulation ratios raise one on every sample while a
// modulation source reaches the clock or the cutoff, where a call into the C library would also spill every
// vector register the chain keeps its state in.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/Lanes.h"

namespace ferrox {

// Below this magnitude a value is nothing beside 1 in single precision: 1 - x rounds to 1 (the floats next
// to 1 are 2^-24 apart), and 2^x lies within 2^-26 ln 2 of 1, so any exp2 accurate to better than 0.9 ulp
// (power2 and the C library's both are) returns exactly 1. A smoothed control resting at its centre sits at
// the size of the denormal bias (+-5e-11), far below it.
inline constexpr float kNegligibleBesideOne = 0x1p-26f;

namespace power2_detail {
// Entry i: the bits of 2^(i/32) rounded to double, less i << 47, so that adding k << 47 for a whole k with
// k mod 32 = i gives the bits of 2^(k/32) (the low five bits of k land in the removed bits, the rest in the
// exponent field).
inline constexpr std::uint64_t kTable[32] = {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51, 0x3fef72b83c7d517b,
    0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1, 0x3fef06fe0a31b715, 0x3feef1a7373aa9cb,
    0x3feedea64c123422, 0x3feece086061892d, 0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429,
    0x3feea47eb03a5585, 0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
    0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d, 0x3feee89f995ad3ad,
    0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069, 0x3fef5818dcfba487, 0x3fef7c97337b9b5f,
    0x3fefa4afa2a490da, 0x3fefd0765b6e4540,
};
// 2^r = 1 + r (kC1 + r (kC2 + r kC3)) on |r| <= 1/64 within 1.02e-10 (2^-33.2) relative: the minimax cubic
// through 1 at r = 0.
inline constexpr double kC1 = 0x1.62e42ff118492p-1;
inline constexpr double kC2 = 0x1.ebfce971bb72cp-3;
inline constexpr double kC3 = 0x1.c6af3dc441148p-5;
// Adding it rounds a double below 2^46 in magnitude to a multiple of 1/32, the multiple's count in the low
// bits of the sum: its ulp is 1/32.
inline constexpr double kShift = 0x1.8p52 / 32.0;

typedef double D2 __attribute__((vector_size(16)));
typedef std::uint64_t U2 __attribute__((vector_size(16)));

// power2's operations on a pair of doubles, each below 126 in magnitude.
inline D2 power2OfPair(D2 xd) {
    const D2 shift{kShift, kShift};
    const D2 sum = xd + shift;
    const U2 ki = (U2)sum;
    const D2 r = xd - (sum - shift); // exact: x itself, or a multiple of x's ulp below 1/64
    const U2 t = U2{kTable[ki[0] % 32], kTable[ki[1] % 32]} + (ki << 47);
    const D2 s = (D2)t;
    const D2 z = D2{kC3, kC3} * r + D2{kC2, kC2};
    const D2 r2 = r * r;
    const D2 y = D2{kC1, kC1} * r + D2{1.0, 1.0};
    return (z * r2 + y) * s;
}
} // namespace power2_detail

// 2^x, within 0.5 ulp and 2^-33 of a step of the exact power: x = k/32 + r with |r| <= 1/64, 2^(k/32) from
// the table, 2^r by the cubic, all in double, then rounded once to float. So it agrees with a correctly
// rounded power everywhere except where the exact one lies within 2^-33 of a step of a rounding boundary,
// and there it is one ulp off at most. Beyond |x| < 126 (overflow, subnormal results, NaN) it is the C
// library's.
inline float power2(float x) {
    using namespace power2_detail;
    if (!(std::fabs(x) < 126.0f)) return std::exp2(x);
    const double xd = x;
    return static_cast<float>(power2OfPair(D2{xd, xd})[0]);
}

// power2 of lanes 0 and 1 of x at once, the same operations on a pair of doubles (lanes 2 and 3 of the
// result are 1). A pair with either lane beyond |x| < 126 goes through power2 lane by lane.
inline lanes::F4 power2Pair(lanes::F4 x) {
    using namespace power2_detail;
    if (!(std::fabs(x[0]) < 126.0f && std::fabs(x[1]) < 126.0f))
        return lanes::F4{power2(x[0]), power2(x[1]), 1.0f, 1.0f};
    const D2 v = power2OfPair(D2{x[0], x[1]});
    return lanes::F4{static_cast<float>(v[0]), static_cast<float>(v[1]), 1.0f, 1.0f};
}

// power2 of all four lanes of x, as two pairs; any lane beyond |x| < 126 sends all four through power2.
inline lanes::F4 power2Quad(lanes::F4 x) {
    using namespace power2_detail;
    if (!lanes::allLanes(lanes::absOf(x) < lanes::splat(x, 126.0f)))
        return lanes::F4{power2(x[0]), power2(x[1]), power2(x[2]), power2(x[3])};
    const D2 low = power2OfPair(D2{x[0], x[1]});
    const D2 high = power2OfPair(D2{x[2], x[3]});
    return lanes::F4{static_cast<float>(low[0]), static_cast<float>(low[1]), static_cast<float>(high[0]),
                     static_cast<float>(high[1])};
}

} // namespace ferrox
