// The anti-alias low-pass: its design and priming.
#include "engine/AntiAlias.h"

#include "engine/Constants.h"

#include <cmath>

namespace ferrox {

namespace {

// Highest corner as a fraction of the sample rate. Below half the sample rate the bilinear design is stable
// (w = 1/tan(pi f / fs) > 0 puts both poles inside the unit circle); 0.45 keeps a margin from the pole pair
// at -1 that the design approaches at half the sample rate, and still leaves 14 kHz untouched at 32 kHz.
constexpr float kAntiAliasMaxFraction = 0.45f;

} // namespace

float antiAliasDesignHz(float freqHz, float sampleRate) {
    const float limit = kAntiAliasMaxFraction * sampleRate;
    return freqHz < limit ? freqHz : limit;
}

void designAntiAliasFilter(ClockedDelayState& c, float freqHz, float sampleRate) {
    const double f = antiAliasDesignHz(freqHz, sampleRate);
    const double w = 1.0 / std::tan(kPiDouble * f / sampleRate);
    const double sqrt2 = std::sqrt(2.0);
    const double d = 1.0 + sqrt2 * w + w * w;
    c.aaCoef[0] = static_cast<float>(1.0 / d);
    c.aaCoef[1] = static_cast<float>(2.0 / d);
    c.aaCoef[2] = static_cast<float>(1.0 / d);
    c.aaCoef[3] = static_cast<float>(2.0 * (1.0 - w * w) / d);
    c.aaCoef[4] = static_cast<float>((1.0 - sqrt2 * w + w * w) / d);
}

void primeAntiAlias(ClockedDelayState& c, float lastL, float lastR) {
    for (int stage = 0; stage < 2; ++stage) {
        for (int i = 0; i < 4; ++i) {
            c.aaState[0][stage][i] = lastL;
            c.aaState[1][stage][i] = lastR;
        }
    }
}

} // namespace ferrox
