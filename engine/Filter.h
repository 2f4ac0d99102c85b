// Resonant state-variable filter: stereo low/band/high-pass at the input, in the loop or on the wet path.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/Constants.h"
#include "engine/Denormal.h"
#include "engine/Lanes.h"
#include "engine/Target.h"

namespace ferrox {

// Signal state and per-sample coefficients of the filter. One set of states serves all three positions, so
// moving the filter between "in", "fb" and "fx" keeps its memory.
struct FilterState {
    float svfLow[2] = {0.0f, 0.0f};
    float svfBand[2] = {0.0f, 0.0f};
    float svfHigh[2] = {0.0f, 0.0f};
    float svfF = 0.0f;         // frequency coefficient 2 sin(pi fc / (2 fs)): the SVF runs at twice the rate
    float svfDamp = 0.0f;      // damping 2 (1 - res^0.25), after the stability limit
    float svfDampLimit = 0.0f; // 2 / svfF - svfF / 2, at most 2
};

// Output selected by "Flt Type".
enum FilterType : int { kFilterLowPass = 0, kFilterBandPass = 1, kFilterHighPass = 2 };
// Position selected by "Flt Mode".
enum FilterMode : int { kFilterAtInput = 0, kFilterInFeedback = 1, kFilterOnWet = 2 };

// Zeroes states and coefficients.
void filterReset(FilterState& f);

// The coefficients of one design: what the coefficient step computes from the cutoff and resonance.
struct FilterDesign {
    float svfF;
    float svfDamp;
    float svfDampLimit;
};

inline namespace FERROX_TARGET {

// Highest cutoff the coefficient step lets through after modulation: sampleRate / 2.75.
inline float filterCutoffCeiling(float sampleRate) {
    return sampleRate / 2.75f;
}

// sin x for the design's arguments, 0 .. pi / 5.5, inline: while a modulation reaches the cutoff the design
// runs on every sample, where a call into the C library would also spill every vector register the chain
// keeps its state in. The odd series to x^9 in single precision (Horner in x^2), whose remainder is below
// 3e-9 of the sine up to |x| = 0.6; outside that range (or for NaN) the C library's.
inline float designSine(float x) {
    if (!(std::fabs(x) <= 0.6f)) return std::sin(x);
    constexpr float k3 = -1.0f / 6.0f;
    constexpr float k5 = 1.0f / 120.0f;
    constexpr float k7 = -1.0f / 5040.0f;
    constexpr float k9 = 1.0f / 362880.0f;
    const float x2 = x * x;
    const float series = k3 + x2 * (k5 + x2 * (k7 + x2 * k9));
    return x + (x * x2) * series;
}

// Design for the modulated cutoff fc = cutoffHz cutoffMod (limited to cutoffCeiling, sampleRate / 2.75) and
// the resonance res (0.05 .. 1). One sine, two square roots and a division. Audio thread, never blocks.
inline FilterDesign filterDesign(float fc, float res, float cutoffCeiling, float sampleRate) {
    // Written so that a NaN cutoff falls to the ceiling rather than into the coefficients.
    fc = fc < cutoffCeiling ? fc : cutoffCeiling;

    const float svfF = 2.0f * designSine(kTwoPi * fc / sampleRate * 0.25f);
    // res^0.25 as two square roots: the same value as the fourth root at a fraction of the cost.
    float damp = 2.0f * (1.0f - std::sqrt(std::sqrt(res)));
    // The damping bound 2/f - f/2 keeps the loop stable as f grows toward the ceiling; it only bites there at
    // low resonance. f = 0 gives an infinite quotient, which the bound of 2 absorbs.
    // Up to f = 0.8 the bound is above 2.1, so the division is needed only above that.
    float limit = 2.0f;
    if (svfF > 0.8f) {
        limit = 2.0f / svfF - svfF * 0.5f;
        limit = limit < 2.0f ? limit : 2.0f;
    }
    damp = damp < limit ? damp : limit;
    return FilterDesign{svfF, damp, limit};
}

inline void filterUseDesign(FilterState& f, const FilterDesign& d) {
    f.svfF = d.svfF;
    f.svfDampLimit = d.svfDampLimit;
    f.svfDamp = d.svfDamp;
}

namespace detail {
// The cubic band limit b - 0.075 b^3 rises only up to b = 1/sqrt(0.225) = 2.108 (where it reaches 1.405);
// beyond it falls, changes sign at 3.65 and past 5.16 throws each pass further out than the last, so a loud
// input near the ceiling would run the state to infinity. Holding the band state at the turning point keeps
// the limit monotonic and the filter bounded; below it nothing changes.
constexpr float kBandKnee = 2.1081851f;
// Below this magnitude the cubic term is far under half an ulp of the band state, yet its square and cube
// would be denormal numbers (below 1.2e-38 from |b| < 1e-19 on), which cost a hundred cycles each while a
// decaying loop lingers there. The cube is therefore taken of 0 instead.
constexpr float kCubeFloor = 1e-10f;

} // namespace detail

// The filter's states of both sides in the lanes 0 (left) and 1 (right) of four (lanes 2 and 3 carry
// zeros), for a run of samples, so that one instruction serves both sides: the filter's one arithmetic, which
// filterProcess and filterFlushStates also run for a single sample.
struct FilterLanes {
    lanes::F4 low, band, high;

    explicit FilterLanes(const FilterState& f)
        : low{f.svfLow[0], f.svfLow[1], 0.0f, 0.0f}, band{f.svfBand[0], f.svfBand[1], 0.0f, 0.0f},
          high{f.svfHigh[0], f.svfHigh[1], 0.0f, 0.0f} {}
    void storeTo(FilterState& f) const {
        for (int k = 0; k < 2; ++k) {
            f.svfLow[k] = low[k];
            f.svfBand[k] = band[k];
            f.svfHigh[k] = high[k];
        }
    }

    // Zero (or a denormal) has all exponent bits clear; such a state is set to an exact 0 so that a decaying
    // resonance cannot stall the loop in denormal arithmetic.
    static lanes::F4 flushed(lanes::F4 v) {
        const lanes::I4 exponent = (lanes::I4)v & lanes::I4{0x7f800000, 0x7f800000, 0x7f800000, 0x7f800000};
        return lanes::select(exponent == lanes::I4{0, 0, 0, 0}, lanes::F4{0.0f, 0.0f, 0.0f, 0.0f}, v);
    }

    // The low and band states leave denormal range.
    void flushStates() {
        band = flushed(band);
        low = flushed(low);
    }

    // One stereo sample x = {xL, xR, 0, 0} with the coefficients in f: for each side two passes of the
    // Chamberlin SVF with the same input (the filter is thus oversampled by two), the band state softly
    // limited by a cubic term so that zero damping rings at a bounded level instead of growing.
    FERROX_SAMPLE_STEP lanes::F4 process(const FilterState& f, int type, lanes::F4 x) {
        using lanes::F4;
        const F4 coef = lanes::splat(x, f.svfF);
        const F4 damp = lanes::splat(x, f.svfDamp);
        const F4 knee = lanes::splat(x, detail::kBandKnee);
        const F4 cubeFloor = lanes::splat(x, detail::kCubeFloor);
        const F4 zero = lanes::splat(x, 0.0f);
        F4 out = zero;
        for (int pass = 0; pass < 2; ++pass) {
            // b > knee ? knee : (b < -knee ? -knee : b), NaN kept, as the two lane comparisons SSE's min and
            // max are defined as.
            const F4 b = lanes::minLanes(knee, lanes::maxLanes(-knee, band));
            low = low + coef * b;
            high = x - damp * b - low;
            // |b| > floor (false for NaN), without a branch on the sign of b, which follows the signal.
            const F4 c = lanes::select(lanes::absOf(b) > cubeFloor, b, zero);
            band = b + coef * high - lanes::splat(x, 0.075f) * c * c * c;
            out += type == kFilterLowPass ? low : (type == kFilterBandPass ? band : high);
        }
        return out * lanes::splat(x, 0.5f);
    }
};

// First half of the coefficient step: the low and band states leave denormal range.
inline void filterFlushStates(FilterState& f) {
    FilterLanes lanes(f);
    lanes.flushStates();
    lanes.storeTo(f);
}

// Coefficient step, once per sample while the filter is on: flush the low and band states, then
// derive svfF and svfDamp from the smoothed cutoff and resonance and the modulation ratio.
// cutoffCeiling is sampleRate / 2.75; res lies in 0.05 .. 1. Audio thread, never blocks.
inline void filterCoefficients(FilterState& f, float cutoffHz, float cutoffMod, float res,
                               float cutoffCeiling, float sampleRate) {
    filterFlushStates(f);
    filterUseDesign(f, filterDesign(cutoffHz * cutoffMod, res, cutoffCeiling, sampleRate));
}

// Filters one stereo sample in place with the coefficients of the last coefficient step.
// type is kFilterLowPass, kFilterBandPass or kFilterHighPass. Audio thread, never blocks.
FERROX_SAMPLE_STEP void filterProcess(FilterState& f, int type, float& xL, float& xR) {
    FilterLanes lanes(f);
    const lanes::F4 y = lanes.process(f, type, lanes::F4{xL, xR, 0.0f, 0.0f});
    lanes.storeTo(f);
    xL = y[0];
    xR = y[1];
}

} // namespace FERROX_TARGET

} // namespace ferrox
