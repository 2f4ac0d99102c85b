// The anti-alias low-pass before the clocked line: two Butterworth biquads in series per side, its design,
// its step for one sample and its run over a chunk. Its state is the aaCoef and aaState of ClockedDelayState.
#pragma once

#include "engine/ClockedDelay.h"
#include "engine/Denormal.h"
#include "engine/Lanes.h"

namespace ferrox {

// Nominal corner of the anti-alias low-pass.
inline constexpr float kAntiAliasHz = 14000.0f;
// Corner actually used at a sample rate: the bilinear Butterworth design is only stable below half the sample
// rate, so the corner is held at or below 0.45 sampleRate (the nominal 14 kHz stays from 31111 Hz upwards).
float antiAliasDesignHz(float freqHz, float sampleRate);

// Second-order Butterworth low-pass by the bilinear transform at antiAliasDesignHz(freqHz, sampleRate).
// Construction and resume, under the engine lock.
void designAntiAliasFilter(ClockedDelayState& c, float freqHz, float sampleRate);

namespace clock_detail {
// The anti-alias states of both sides in the lanes 0 (left) and 1 (right) of four, so that one instruction
// serves both sides (lanes 2 and 3 carry zeros).
struct AntiAliasLanes {
    lanes::F4 x1a, x2a, y1a, y2a; // first stage
    lanes::F4 x1b, x2b, y1b, y2b; // second stage

    static lanes::F4 pair(const ClockedDelayState& c, int stage, int i) {
        return lanes::F4{c.aaState[0][stage][i], c.aaState[1][stage][i], 0.0f, 0.0f};
    }
    static void unpair(ClockedDelayState& c, int stage, int i, lanes::F4 v) {
        c.aaState[0][stage][i] = v[0];
        c.aaState[1][stage][i] = v[1];
    }
    AntiAliasLanes() = default;
    explicit AntiAliasLanes(const ClockedDelayState& c)
        : x1a(pair(c, 0, 0)), x2a(pair(c, 0, 1)), y1a(pair(c, 0, 2)), y2a(pair(c, 0, 3)), x1b(pair(c, 1, 0)),
          x2b(pair(c, 1, 1)), y1b(pair(c, 1, 2)), y2b(pair(c, 1, 3)) {}
    void storeTo(ClockedDelayState& c) const {
        unpair(c, 0, 0, x1a);
        unpair(c, 0, 1, x2a);
        unpair(c, 0, 2, y1a);
        unpair(c, 0, 3, y2a);
        unpair(c, 1, 0, x1b);
        unpair(c, 1, 1, x2b);
        unpair(c, 1, 2, y1b);
        unpair(c, 1, 3, y2b);
    }

    // The coefficients b0, b1, b2, a1, a2, each in every lane.
    struct Coefficients {
        lanes::F4 b0, b1, b2, a1, a2;
        explicit Coefficients(const float* k)
            : b0(lanes::splat(lanes::F4{}, k[0])), b1(lanes::splat(lanes::F4{}, k[1])),
              b2(lanes::splat(lanes::F4{}, k[2])), a1(lanes::splat(lanes::F4{}, k[3])),
              a2(lanes::splat(lanes::F4{}, k[4])) {}
    };

    // One stage, direct form I with the newest output entering last, y = (((b0 x + b1 x1) + b2 x2) - a2 y2)
    // - a1 y1, so the recursion through it is one multiply and one subtraction before the flush. The newest
    // output is flushed: once the first stage has reached an exact 0 in silence, the second would otherwise
    // ring down into subnormal numbers and stay there (it settles on +-1.4e-45, where the recursion no
    // longer shrinks), costing a slow path on every sample.
    template <bool kFlush = true>
    static FERROX_SAMPLE_STEP lanes::F4 stage(const Coefficients& k, lanes::F4& x1, lanes::F4& x2,
                                              lanes::F4& y1, lanes::F4& y2, lanes::F4 x) {
        const lanes::F4 y = (((k.b0 * x + k.b1 * x1) + k.b2 * x2) - k.a2 * y2) - k.a1 * y1;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = kFlush ? lanes::flushLanes(y) : y;
        return y;
    }

    // Both stages of both sides for one sample: x holds the left input in lane 0, the right in lane 1.
    FERROX_SAMPLE_STEP lanes::F4 step(const Coefficients& k, lanes::F4 x) {
        return stage(k, x1b, x2b, y1b, y2b, stage(k, x1a, x2a, y1a, y2a, x));
    }

    // stage() without the flush of the newest output, which takes two of the four operations off the
    // recursion. Where flushing each output would have given it back bit for bit, the states are those of
    // stage() exactly.
    static FERROX_SAMPLE_STEP lanes::F4 stageUnflushed(const Coefficients& k, lanes::F4& x1, lanes::F4& x2,
                                                       lanes::F4& y1, lanes::F4& y2, lanes::F4 x) {
        return stage<false>(k, x1, x2, y1, y2, x);
    }

    // step() with both stages unflushed; ya receives the first stage's output.
    FERROX_SAMPLE_STEP lanes::F4 stepUnflushed(const Coefficients& k, lanes::F4 x, lanes::F4& ya) {
        ya = stageUnflushed(k, x1a, x2a, y1a, y2a, x);
        return stageUnflushed(k, x1b, x2b, y1b, y2b, ya);
    }
};
} // namespace clock_detail

// Anti-alias step while "Vco On": two biquads in series per side, in place. Audio thread, never blocks.
FERROX_SAMPLE_STEP void antiAliasStep(ClockedDelayState& c, float& xL, float& xR) {
    clock_detail::AntiAliasLanes lanes(c);
    const lanes::F4 y =
        lanes.step(clock_detail::AntiAliasLanes::Coefficients(c.aaCoef), lanes::F4{xL, xR, 0.0f, 0.0f});
    lanes.storeTo(c);
    xL = y[0];
    xR = y[1];
}

// End of a block with "Vco On" off: every history value of a side's biquads becomes that side's last input,
// the settled state for a constant input (unit gain at DC). Audio thread.
void primeAntiAlias(ClockedDelayState& c, float lastL, float lastR);

namespace frame {

// How the anti-alias low-pass of a chunk is computed (antiAliasChunk): without the flush, staggered or then
// checked, or with it. A way that failed is not tried again in the same run.
enum class AntiAliasWay { kStaggered, kChecked, kFlushed };

// The anti-alias low-pass over a chunk, xL, xR into yL, yR, with the outputs of antiAliasStep sample by
// sample, bit for bit. It runs without the flush where that changes nothing: staggered while every output
// stays clear of zero, else checked exactly; where a flush would have changed something (levels near zero, as
// in the silence after a sound) it runs with the flush. A way that failed is not tried again while mode keeps
// it (kStaggered at the start of a run). scratch holds 2 len + 2 floats.
void antiAliasChunk(clock_detail::AntiAliasLanes& aa, AntiAliasWay& way, const float* aaCoef, const float* xL,
                    const float* xR, float* yL, float* yR, float* scratch, int len);

} // namespace frame

} // namespace ferrox
