// Four-sample lanes for the frame's chunked passes: GCC/Clang vector types and the few operations on them,
// each matching its scalar counterpart lane by lane, bit for bit. Internal to the engine's frame and stages.
#pragma once

#include "engine/Denormal.h"
#include "engine/Target.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace ferrox::lanes {
inline namespace FERROX_TARGET {

// The bits of a float, for exact comparisons and keys.
inline std::uint32_t bitsOf(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Four samples in one register where the target has one (SSE2 on x86-64, NEON on AArch64); the compiler
// lowers these element-wise operations to the same single-precision instructions as the scalar code.
typedef float F4 __attribute__((vector_size(16)));
typedef std::int32_t I4 __attribute__((vector_size(16)));
// A left/right pair of one sample, for the sequential pass.
typedef float F2 __attribute__((vector_size(8)));
typedef std::int32_t I2 __attribute__((vector_size(8)));

// The lane operations the chunk body uses, for four samples (F4) and for one (float).
inline F4 splat(F4, float x) {
    return F4{x, x, x, x};
}
inline F2 splat(F2, float x) {
    return F2{x, x};
}
inline float splat(float, float x) {
    return x;
}
inline void load(F4& v, const float* p) {
    std::memcpy(&v, p, sizeof v);
}
inline void load(float& v, const float* p) {
    v = *p;
}
inline void store(float* p, F4 v) {
    std::memcpy(p, &v, sizeof v);
}
inline void store(float* p, float v) {
    *p = v;
}
inline float absOf(float v) {
    return std::fabs(v);
}
inline F4 absOf(F4 v) {
    return (F4)((I4)v & I4{0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff});
}
// a where mask is set, else b, lane by lane (mask lanes all ones or all zeros, as comparisons give them).
inline F4 select(I4 mask, F4 a, F4 b) {
    return (F4)(((I4)a & mask) | ((I4)b & ~mask));
}

// a > b ? a : b and a < b ? a : b, lane by lane, with exactly the scalar comparisons' results (a NaN in a
// gives b). SSE's max and min instructions are defined as these comparisons in this operand order.
inline F4 maxLanes(F4 a, F4 b) {
#if defined(__SSE2__)
    return (F4)_mm_max_ps((__m128)a, (__m128)b);
#else
    return select(a > b, a, b);
#endif
}
inline F4 minLanes(F4 a, F4 b) {
#if defined(__SSE2__)
    return (F4)_mm_min_ps((__m128)a, (__m128)b);
#else
    return select(a < b, a, b);
#endif
}
// maxLanes and minLanes for one value, so that code written for both widths reads the same.
inline float maxLanes(float a, float b) {
    return a > b ? a : b;
}
inline float minLanes(float a, float b) {
    return a < b ? a : b;
}

// x where it is finite, else 0, lane by lane: x - x is 0 for every finite x and NaN for NaN and the
// infinities. Three instructions per four samples, none needing a constant.
inline float finiteOrZero(float x) {
    const float d = x - x;
    return d == d ? x : 0.0f;
}
inline F4 finiteOrZero(F4 x) {
#if defined(__SSE2__)
    const __m128 v = (__m128)x;
    const __m128 d = _mm_sub_ps(v, v);
    return (F4)_mm_and_ps(_mm_cmpord_ps(d, d), v);
#else
    const F4 d = x - x;
    return (F4)((I4)x & (d == d));
#endif
}

// Whether every lane of a comparison's mask is set.
inline bool allLanes(I4 mask) {
#if defined(__SSE2__)
    return _mm_movemask_ps((__m128)mask) == 0xf;
#else
    return (mask[0] & mask[1] & mask[2] & mask[3]) != 0;
#endif
}

// flushTiny, lane by lane.
template <typename T> inline T flushLanes(T x) {
    const T sum = x + splat(x, kFlushOffset);
    return sum - splat(x, kFlushOffset);
}

// Left and right lanes interleaved into pairs: lo holds samples 0 and 1, hi samples 2 and 3.
inline void interleave(F4 l, F4 r, F4& lo, F4& hi) {
#if defined(__SSE2__)
    lo = (F4)_mm_unpacklo_ps((__m128)l, (__m128)r);
    hi = (F4)_mm_unpackhi_ps((__m128)l, (__m128)r);
#elif defined(__clang__)
    lo = __builtin_shufflevector(l, r, 0, 4, 1, 5);
    hi = __builtin_shufflevector(l, r, 2, 6, 3, 7);
#else
    lo = __builtin_shuffle(l, r, I4{0, 4, 1, 5});
    hi = __builtin_shuffle(l, r, I4{2, 6, 3, 7});
#endif
}
// Lanes a, b of x and c, d of y: [x[a], x[b], y[c], y[d]] (one shufps on SSE).
template <int a, int b, int c, int d> inline F4 pick(F4 x, F4 y) {
#if defined(__SSE2__)
    return (F4)_mm_shuffle_ps((__m128)x, (__m128)y, _MM_SHUFFLE(d, c, b, a));
#elif defined(__clang__)
    return __builtin_shufflevector(x, y, a, b, c + 4, d + 4);
#else
    return __builtin_shuffle(x, y, I4{a, b, c + 4, d + 4});
#endif
}

inline void storePairs(float* p, F4 l, F4 r) {
    F4 lo, hi;
    interleave(l, r, lo, hi);
    store(p, lo);
    store(p + 4, hi);
}
inline void storePairs(float* p, float l, float r) {
    p[0] = l;
    p[1] = r;
}

inline F2 loadPair(const float* p) {
    F2 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Runs lanes(T{}, j) for j = 0 .. len - 1: four samples at a time (T = F4), then one at a time (float).
template <typename F> inline void overLanes(int len, F lanes) {
    int j = 0;
    for (; j + 4 <= len; j += 4)
        lanes(F4{}, j);
    for (; j < len; ++j)
        lanes(0.0f, j);
}

} // namespace FERROX_TARGET
} // namespace ferrox::lanes
