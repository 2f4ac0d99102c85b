// Resonant state-variable filter: reset and the per-sample coefficient step.
#include "engine/Filter.h"

#include <cmath>

namespace ferrox {

void filterReset(FilterState& f) {
    f = FilterState{};
}

void filterCoefficients(FilterState& f, float cutoffHz, float cutoffMod, float res, float cutoffCeiling,
                        float sampleRate) {
    flushDenormal(f.svfBand[0]);
    flushDenormal(f.svfBand[1]);
    flushDenormal(f.svfLow[0]);
    flushDenormal(f.svfLow[1]);

    // Written so that a NaN cutoff falls to the ceiling rather than into the coefficients.
    float fc = cutoffHz * cutoffMod;
    fc = fc < cutoffCeiling ? fc : cutoffCeiling;

    const float twoPi = 6.2831855f;
    const float svfF = 2.0f * std::sin(twoPi * fc / sampleRate * 0.25f);
    // res^0.25 as two square roots: the same value as the fourth root at a fraction of the cost.
    float damp = 2.0f * (1.0f - std::sqrt(std::sqrt(res)));
    // The damping bound 2/f - f/2 keeps the loop stable as f grows toward the ceiling; it only bites there at
    // low resonance. f = 0 gives an infinite quotient, which the bound of 2 absorbs.
    float limit = 2.0f / svfF - svfF * 0.5f;
    limit = limit < 2.0f ? limit : 2.0f;
    damp = damp < limit ? damp : limit;

    f.svfF = svfF;
    f.svfDampLimit = limit;
    f.svfDamp = damp;
}

} // namespace ferrox
