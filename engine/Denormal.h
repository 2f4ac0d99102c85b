// The engine's denormal flush (add and subtract 1e-18 through single precision) and the inlining marks of
// the per-sample stage steps and the chunk runs.
#pragma once

#include "engine/Target.h"
// The per-sample steps of the stages are inlined into the frame's loops even where the compiler's size
// limits would keep them out of line: a call passes the stage state through memory, and the loop then loads
// and stores all of it on every sample instead of keeping it in registers.
#define FERROX_SAMPLE_STEP inline __attribute__((always_inline))
// A run over a chunk defined in a header but kept out of line: one copy, called once per chunk.
#define FERROX_CHUNK_RUN inline __attribute__((noinline))

namespace ferrox {

// The flush adds and subtracts this with the sum rounded to single precision in between: any magnitude below
// about 6e-26 (half an ulp of it) comes back as an exact 0, so recursive states decay to zero instead of into
// denormals. Larger values pass unchanged within 1e-25 absolute error.
inline constexpr float kFlushOffset = 1e-18f;

// Starting values of the two biases the chain adds and flips in sign every sample (the smoothers' and the
// output's), after construction and on every resume.
inline constexpr float kDenormBiasStart = 1e-10f;
inline constexpr float kOutputBiasStart = 1e-8f;

inline namespace FERROX_TARGET {

// The flush of one value (flushLanes in engine/Lanes.h is the same for lanes).
inline float flushTiny(float x) {
    // Without fast-math (x + c) - c is not folded, and on the SSE targets we build for each step rounds to
    // single precision.
    const float sum = x + kFlushOffset;
    return sum - kFlushOffset;
}

} // namespace FERROX_TARGET

} // namespace ferrox
