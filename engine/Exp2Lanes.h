// 2^x for four values at once, for the modulation ratios the per-sample chain raises on every sample (the
// clock of each side, the cutoff, the manual clock). Within 1.5 units in the last place of the correctly
// rounded power (1.23 at most over every float up to 16 in magnitude), so within two of the C library's exp2f
// but not bit for bit the same. Internal to the engine's frame.
#pragma once

#include "engine/Lanes.h"

#include <cstdint>

namespace ferrox::lanes {

// The exponent is split into the nearest integer n and a rest r in [-0.5, 0.5] (exact in float), 2^r comes
// from a degree-6 polynomial 1 + r p(r) with minimax coefficients for 2^r on that interval, and 2^n is put
// into the exponent field. Exponents beyond -126 .. 127 are held there (the power then saturates near the
// float range's ends); a NaN stays NaN. An exponent below 2^-26 in magnitude gives exactly 1, as a correctly
// rounded exp2 does.
inline F4 exp2Lanes(F4 x) {
    const F4 hi = splat(x, 127.0f);
    const F4 lo = splat(x, -126.0f);
    x = (F4)(((I4)x & ~(x > hi)) | ((I4)hi & (x > hi)));
    x = (F4)(((I4)x & ~(x < lo)) | ((I4)lo & (x < lo)));
    // Round to the nearest integer by the float adder: 1.5 * 2^23 leaves the integer in the low mantissa
    // bits.
    const F4 magic = splat(x, 0x1.8p23f);
    const F4 t = x + magic;
    const F4 n = t - magic;
    const F4 r = x - n;
    typedef std::uint32_t U4 __attribute__((vector_size(16)));
    const U4 scaleBits = ((U4)t - (U4)magic + U4{127, 127, 127, 127}) << 23;
    F4 p = splat(r, 1.535336188319500e-4f);
    p = p * r + splat(r, 1.339887440266574e-3f);
    p = p * r + splat(r, 9.618437357674640e-3f);
    p = p * r + splat(r, 5.550332471162809e-2f);
    p = p * r + splat(r, 2.402264791363012e-1f);
    p = p * r + splat(r, 6.931472028550421e-1f);
    const F4 power = splat(r, 1.0f) + r * p;
    return power * (F4)scaleBits;
}

} // namespace ferrox::lanes
