// The engine's denormal flush (add and subtract 1e-18 through single precision) and the inlining mark of
// the per-sample stage steps.
#pragma once

// The per-sample steps of the stages are inlined into the frame's loops even where the compiler's size
// limits would keep them out of line: a call passes the stage state through memory, and the loop then loads
// and stores all of it on every sample instead of keeping it in registers.
#define FERROX_SAMPLE_STEP inline __attribute__((always_inline))

namespace ferrox {

// Add and subtract 1e-18 with the sum rounded to single precision in between: any magnitude below about 6e-26
// (half an ulp of 1e-18) comes back as an exact 0, so recursive states decay to zero instead of into
// denormals. Larger values pass unchanged within 1e-25 absolute error.
inline float flushTiny(float x) {
    // Without fast-math (x + c) - c is not folded, and on the SSE targets we build for each step rounds to
    // single precision.
    const float sum = x + 1e-18f;
    return sum - 1e-18f;
}

} // namespace ferrox
