// The filter's lane form (both sides in one vector, as the process frame runs it): the same results as the
// scalar filter sample for sample, and the response of the state-variable filter at chosen frequencies.
#include "engine/Filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>

namespace ferrox {
namespace {

bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Cutoffs, resonances and inputs from quiet to loud enough to reach the band limit and the knee; the design
// moves on every sample as a modulated cutoff does; states pass through denormal range in the silent spans.
TEST(FilterLanes, GiveTheScalarFiltersResultsSampleForSample) {
    const float rate = 48000.0f;
    std::mt19937 gen(24u);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int type : {kFilterLowPass, kFilterBandPass, kFilterHighPass}) {
        for (float res : {0.05f, 0.6f, 1.0f}) {
            FilterState scalar;
            filterReset(scalar);
            FilterState lanesState;
            filterReset(lanesState);
            FilterLanes lanes(lanesState);
            for (int n = 0; n < 20000; ++n) {
                const float cutoff = 50.0f * std::pow(320.0f, unit(gen)) * (n % 500 < 250 ? 1.0f : 3.0f);
                const bool silent = (n / 2000) % 3 == 2;
                const float loud = (n / 1000) % 2 == 0 ? 0.05f : 4.0f;
                const float xL = silent ? 0.0f : loud * (2.0f * unit(gen) - 1.0f);
                const float xR = silent ? 0.0f : loud * (2.0f * unit(gen) - 1.0f);

                filterCoefficients(scalar, cutoff, 1.0f, res, filterCutoffCeiling(rate), rate);
                float yL = xL, yR = xR;
                filterProcess(scalar, type, yL, yR);

                lanes.flushStates();
                filterUseDesign(lanesState, filterDesign(cutoff, res, filterCutoffCeiling(rate), rate));
                const lanes::F4 y = lanes.process(lanesState, type, lanes::F4{xL, xR, 0.0f, 0.0f});

                ASSERT_TRUE(sameBits(y[0], yL) && sameBits(y[1], yR))
                    << "type " << type << " res " << res << " sample " << n << ": lanes " << y[0] << ", "
                    << y[1] << " scalar " << yL << ", " << yR;
                ASSERT_TRUE(y[2] == 0.0f && y[3] == 0.0f) << "the unused lanes stay silent";
            }
            lanes.storeTo(lanesState);
            for (int k = 0; k < 2; ++k) {
                EXPECT_TRUE(sameBits(lanesState.svfLow[k], scalar.svfLow[k]));
                EXPECT_TRUE(sameBits(lanesState.svfBand[k], scalar.svfBand[k]));
                EXPECT_TRUE(sameBits(lanesState.svfHigh[k], scalar.svfHigh[k]));
            }
        }
    }
}

// The small-signal response of two passes of the state-variable filter per sample, from its equations: the
// state (low, band) after a sample is A (low, band) + b x, the output c (low, band) + d x, found by running
// the passes on unit states and a unit input in double precision without the band limit; for x = e^(j w n)
// the response is c (e^(j w) I - A)^-1 b + d.
double expectedGainDb(int type, double f, double damp, double w) {
    auto run = [&](double low, double band, double x, double& outLow, double& outBand) {
        double out = 0.0;
        for (int pass = 0; pass < 2; ++pass) {
            const double b = band;
            low = low + f * b;
            const double high = x - damp * b - low;
            band = b + f * high;
            out += type == kFilterLowPass ? low : (type == kFilterBandPass ? band : high);
        }
        outLow = low;
        outBand = band;
        return 0.5 * out;
    };
    double a[2][2], bv[2], c[2], d;
    double l, bb;
    c[0] = run(1.0, 0.0, 0.0, l, bb);
    a[0][0] = l;
    a[1][0] = bb;
    c[1] = run(0.0, 1.0, 0.0, l, bb);
    a[0][1] = l;
    a[1][1] = bb;
    d = run(0.0, 0.0, 1.0, l, bb);
    bv[0] = l;
    bv[1] = bb;
    using C = std::complex<double>;
    const C z = std::polar(1.0, w);
    const C m00 = z - a[0][0], m01 = -a[0][1], m10 = -a[1][0], m11 = z - a[1][1];
    const C det = m00 * m11 - m01 * m10;
    const C s0 = (m11 * bv[0] - m01 * bv[1]) / det;
    const C s1 = (-m10 * bv[0] + m00 * bv[1]) / det;
    const C h = c[0] * s0 + c[1] * s1 + d;
    return 20.0 * std::log10(std::abs(h));
}

// Gain of a sine of `hz` through the lanes, measured on side `lane` over one second after one second of
// settling (whole periods, so the projection has no leakage).
struct Measured {
    double dbLeft, dbRight;
};
Measured measureLanes(int type, float cutoff, float res, float rate, int hzLeft, int hzRight) {
    FilterState state;
    filterReset(state);
    filterUseDesign(state, filterDesign(cutoff, res, filterCutoffCeiling(rate), rate));
    FilterLanes lanes(state);
    const double amp = 0.001; // the cubic band limit then damps a resonance by under 0.001 dB
    const int n = static_cast<int>(rate);
    double sinL = 0, cosL = 0, sinR = 0, cosR = 0;
    for (int i = 0; i < 2 * n; ++i) {
        const double wl = 2.0 * M_PI * hzLeft * i / rate;
        const double wr = 2.0 * M_PI * hzRight * i / rate;
        lanes.flushStates();
        const lanes::F4 y = lanes.process(state, type,
                                          lanes::F4{static_cast<float>(amp * std::sin(wl)),
                                                    static_cast<float>(amp * std::sin(wr)), 0.0f, 0.0f});
        if (i >= n) {
            sinL += y[0] * std::sin(wl);
            cosL += y[0] * std::cos(wl);
            sinR += y[1] * std::sin(wr);
            cosR += y[1] * std::cos(wr);
        }
    }
    auto db = [&](double s, double c) { return 20.0 * std::log10(2.0 * std::hypot(s, c) / n / amp); };
    return Measured{db(sinL, cosL), db(sinR, cosR)};
}

struct ResponseCase {
    int type;
    float cutoff;
    float res;
    float rate;
};

TEST(FilterLanes, ResponseAtChosenFrequenciesFollowsTheFilterEquations) {
    const ResponseCase cases[] = {
        {kFilterLowPass, 1000.0f, 0.05f, 48000.0f},  {kFilterLowPass, 1000.0f, 0.6f, 48000.0f},
        {kFilterBandPass, 1000.0f, 0.6f, 48000.0f},  {kFilterHighPass, 1000.0f, 0.6f, 48000.0f},
        {kFilterLowPass, 12000.0f, 0.05f, 44100.0f}, {kFilterBandPass, 5000.0f, 0.9f, 96000.0f},
    };
    const int freqs[] = {50, 200, 700, 1000, 1400, 3000, 8000, 15000};
    for (const ResponseCase& c : cases) {
        // The design from its formulas, in double: f = 2 sin(pi fc / (2 fs)), damping 2 (1 - res^(1/4)) held
        // at or below 2 / f - f / 2 (and 2), so the measurement holds the lanes and the design together.
        const double f = 2.0 * std::sin(M_PI * c.cutoff / (2.0 * c.rate));
        const double damp =
            std::min({2.0 * (1.0 - std::pow(static_cast<double>(c.res), 0.25)), 2.0 / f - 0.5 * f, 2.0});
        for (int i = 0; i < 8; i += 2) {
            const Measured m = measureLanes(c.type, c.cutoff, c.res, c.rate, freqs[i], freqs[i + 1]);
            const double wl = 2.0 * M_PI * freqs[i] / c.rate;
            const double wr = 2.0 * M_PI * freqs[i + 1] / c.rate;
            const double el = expectedGainDb(c.type, f, damp, wl);
            const double er = expectedGainDb(c.type, f, damp, wr);
            // Within 0.02 dB where the response is above -60 dB; below, within 0.5 dB (float rounding of a
            // strongly attenuated sine).
            EXPECT_NEAR(m.dbLeft, el, el > -60.0 ? 0.02 : 0.5)
                << "type " << c.type << " cutoff " << c.cutoff << " res " << c.res << " at " << freqs[i]
                << " Hz";
            EXPECT_NEAR(m.dbRight, er, er > -60.0 ? 0.02 : 0.5)
                << "type " << c.type << " cutoff " << c.cutoff << " res " << c.res << " at " << freqs[i + 1]
                << " Hz";
        }
    }
    // Landmarks of the shapes, so a response that matched wrong equations would still fail: the low-pass
    // passes 50 Hz and stops 15 kHz, the high-pass stops 50 Hz and passes 8 kHz, the band-pass peaks at its
    // cutoff.
    EXPECT_NEAR(measureLanes(kFilterLowPass, 1000.0f, 0.05f, 48000.0f, 50, 15000).dbLeft, 0.0, 0.05);
    EXPECT_LT(measureLanes(kFilterLowPass, 1000.0f, 0.05f, 48000.0f, 50, 15000).dbRight, -40.0);
    EXPECT_LT(measureLanes(kFilterHighPass, 1000.0f, 0.05f, 48000.0f, 50, 8000).dbLeft, -40.0);
    EXPECT_NEAR(measureLanes(kFilterHighPass, 1000.0f, 0.05f, 48000.0f, 50, 8000).dbRight, 0.0, 0.5);
    const Measured bp = measureLanes(kFilterBandPass, 1000.0f, 0.6f, 48000.0f, 1000, 3000);
    EXPECT_GT(bp.dbLeft, bp.dbRight + 6.0);
}

} // namespace
} // namespace ferrox
