// Filter tests: responses measured with sines, resonance bounds, the cutoff ceiling, the three positions.
#include "engine/Constants.h"
#include "engine/Filter.h"
#include "tests/common/TestHelpers.h"
#include "tests/engine/FloatSteps.h"
#include "tests/engine/FxHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace ferrox {
namespace {

constexpr double kPi = kPiDouble;

struct Setting {
    float sampleRate = 44100.0f;
    float cutoffHz = 1000.0f;
    float res = 0.05f;
};

// Runs a sine of the given frequency through the filter with fixed coefficients and returns the output
// amplitude relative to the input, measured by correlation with sine and cosine over a whole number of
// periods after half a second of settling. The amplitude is small so the cubic band limit stays out of play.
double measuredGain(int type, double frequency, const Setting& s) {
    FilterState f;
    filterReset(f);
    const double amp = 0.01;
    const int settle = static_cast<int>(s.sampleRate * 0.5f);
    const int periods = static_cast<int>(frequency * 1.0);
    const int length = static_cast<int>(std::lround(periods * s.sampleRate / frequency));
    double sinSum = 0.0, cosSum = 0.0;
    for (int n = 0; n < settle + length; ++n) {
        const double phase = 2.0 * kPi * frequency * n / s.sampleRate;
        float xL = static_cast<float>(amp * std::sin(phase));
        float xR = xL;
        filterCoefficients(f, s.cutoffHz, 1.0f, s.res, filterCutoffCeiling(s.sampleRate), s.sampleRate);
        filterProcess(f, type, xL, xR);
        EXPECT_EQ(xL, xR);
        if (n >= settle) {
            sinSum += xL * std::sin(phase);
            cosSum += xL * std::cos(phase);
        }
    }
    return 2.0 * std::hypot(sinSum, cosSum) / length / amp;
}

// Second-order analog prototype with damping D: 1/(s^2 + D s + 1) scaled by 1, s or s^2 for the three
// outputs, evaluated at s = j r (r = frequency / cutoff).
double prototypeGain(int type, double r, double damping) {
    const double denom = std::hypot(1.0 - r * r, damping * r);
    const double numer = type == kFilterLowPass ? 1.0 : (type == kFilterBandPass ? r : r * r);
    return numer / denom;
}

double dB(double g) {
    return 20.0 * std::log10(g);
}

TEST(FilterResponse, ThreeOutputsFollowTheSecondOrderPrototype) {
    // At the lowest resonance the damping is 2 (1 - 0.05^0.25) = 1.0543. Ratios from three octaves below to
    // three octaves above the cutoff; the discrete filter stays within 0.5 dB of the prototype there (the
    // largest deviation, about 0.3 dB, is the high-pass an octave above the cutoff).
    const double damping = 2.0 * (1.0 - std::pow(0.05, 0.25));
    const double ratios[] = {0.125, 0.5, 1.0, 2.0, 8.0};
    for (int type : {kFilterLowPass, kFilterBandPass, kFilterHighPass}) {
        for (double r : ratios) {
            const Setting s;
            const double measured = measuredGain(type, s.cutoffHz * r, s);
            EXPECT_NEAR(dB(measured), dB(prototypeGain(type, r, damping)), 0.5)
                << "type " << type << " ratio " << r;
        }
    }
}

TEST(FilterResponse, SlopesAreTwelveDecibelsPerOctaveOutsideThePassBand) {
    // One octave, three to four octaves away from the cutoff: 12 dB per octave for the low-pass above and the
    // high-pass below, 6 dB for the band-pass on both sides, within 0.3 dB (the prototype itself gives 12.08
    // and 6.06 there). The cutoff is chosen so that the octave lies between 125 Hz and 4 kHz.
    struct Case {
        int type;
        float cutoffHz;
        double from, to, expectedDb;
    } cases[] = {
        {kFilterLowPass, 250.0f, 8.0, 16.0, -12.0},
        {kFilterHighPass, 2000.0f, 0.125, 0.0625, -12.0},
        {kFilterBandPass, 250.0f, 8.0, 16.0, -6.0},
        {kFilterBandPass, 2000.0f, 0.125, 0.0625, -6.0},
    };
    for (const Case& c : cases) {
        const Setting s{44100.0f, c.cutoffHz, 0.05f};
        const double step =
            dB(measuredGain(c.type, s.cutoffHz * c.to, s)) - dB(measuredGain(c.type, s.cutoffHz * c.from, s));
        EXPECT_NEAR(step, c.expectedDb, 0.3) << "type " << c.type << " from " << c.from;
    }
}

TEST(FilterResponse, GainAtTheCutoffAcrossRatesAndFrequencies) {
    // At the cutoff all three outputs have gain 1/D = 0.948 (-0.46 dB); within 0.5 dB from 100 Hz to 5 kHz
    // and at 44.1 and 96 kHz (the two-pass structure keeps the tuning close well above a quarter of Nyquist).
    for (float rate : {44100.0f, 96000.0f}) {
        for (float fc : {100.0f, 1000.0f, 5000.0f}) {
            const Setting s{rate, fc, 0.05f};
            for (int type : {kFilterLowPass, kFilterBandPass, kFilterHighPass})
                EXPECT_NEAR(dB(measuredGain(type, fc, s)), -0.46, 0.5)
                    << rate << " Hz, fc " << fc << ", type " << type;
        }
    }
}

TEST(FilterResonance, ClickAtFullResonanceRingsAndStaysBounded) {
    const float rate = 44100.0f;
    FilterState f;
    filterReset(f);
    float peak = 0.0f;
    double lateEnergy = 0.0;
    const int length = 3 * 44100, tail = 4410;
    for (int n = 0; n < length; ++n) {
        float xL = n == 0 ? 1.0f : 0.0f, xR = xL;
        filterCoefficients(f, 1000.0f, 1.0f, 1.0f, filterCutoffCeiling(rate), rate);
        filterProcess(f, kFilterBandPass, xL, xR);
        ASSERT_TRUE(std::isfinite(xL));
        peak = std::max(peak, std::fabs(xL));
        if (n >= length - tail) lateEnergy += double(xL) * xL;
    }
    EXPECT_EQ(f.svfDamp, 0.0f); // resonance 1: no linear damping at all
    EXPECT_LT(peak, 0.5f);
    // Still ringing after three seconds (rms above -60 dB) ...
    EXPECT_GT(std::sqrt(lateEnergy / tail), 1e-3);

    // ... whereas at the lowest resonance the same click has died away within a tenth of a second.
    filterReset(f);
    float latePeak = 0.0f;
    for (int n = 0; n < 4410; ++n) {
        float xL = n == 0 ? 1.0f : 0.0f, xR = xL;
        filterCoefficients(f, 1000.0f, 1.0f, 0.05f, filterCutoffCeiling(rate), rate);
        filterProcess(f, kFilterBandPass, xL, xR);
        if (n > 4000) latePeak = std::max(latePeak, std::fabs(xL));
    }
    EXPECT_LT(latePeak, 1e-6f);
}

TEST(FilterResonance, SineAtTheCutoffWithFullResonanceSettlesInsteadOfGrowing) {
    // A lossless resonator driven at its own frequency grows linearly for ever; the cubic band limit makes
    // the level settle. Full-scale sine for five seconds: the peak of the last second is no higher than that
    // of the first, and below 2.
    const float rate = 44100.0f;
    FilterState f;
    filterReset(f);
    float firstPeak = 0.0f, lastPeak = 0.0f;
    for (int n = 0; n < 5 * 44100; ++n) {
        float xL = static_cast<float>(std::sin(2.0 * kPi * 1000.0 * n / rate)), xR = -xL;
        filterCoefficients(f, 1000.0f, 1.0f, 1.0f, filterCutoffCeiling(rate), rate);
        filterProcess(f, kFilterBandPass, xL, xR);
        ASSERT_TRUE(std::isfinite(xL) && std::isfinite(xR));
        if (n < 44100) firstPeak = std::max(firstPeak, std::fabs(xL));
        if (n >= 4 * 44100) lastPeak = std::max(lastPeak, std::fabs(xL));
    }
    EXPECT_LT(lastPeak, 2.0f);
    EXPECT_LE(lastPeak, firstPeak * 1.01f);
}

TEST(FilterResonance, LoudInputAtTheCeilingStaysBounded) {
    // Near the ceiling a full-scale input already drives the band state past the point where the cubic limit
    // turns over (2.108); unchecked, the state would grow to infinity within a few hundred samples. Sines at
    // the cutoff, noise and square waves up to 16 times full scale, at every output, cutoff and resonance.
    const float rate = 44100.0f;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (float cutoff : {1000.0f, 14000.0f, 16000.0f, filterCutoffCeiling(rate)}) {
        for (float res : {0.05f, 0.5f, 0.9f, 1.0f}) {
            for (float amp : {1.0f, 2.0f, 4.0f, 16.0f}) {
                for (int type : {kFilterLowPass, kFilterBandPass, kFilterHighPass}) {
                    FilterState f;
                    filterReset(f);
                    float peak = 0.0f;
                    for (int n = 0; n < 8000; ++n) {
                        float xL = static_cast<float>(amp * std::sin(2.0 * kPi * cutoff * n / rate));
                        float xR = amp * ((n / 50) % 2 == 0 ? noise(rng) : (n % 100 < 50 ? 1.0f : -1.0f));
                        filterCoefficients(f, cutoff, 1.0f, res, filterCutoffCeiling(rate), rate);
                        filterProcess(f, type, xL, xR);
                        peak = std::max({peak, std::fabs(xL), std::fabs(xR)});
                    }
                    ASSERT_LT(peak, 4.0f * amp)
                        << cutoff << " Hz, res " << res << ", amp " << amp << ", type " << type;
                }
            }
        }
    }
}

TEST(FilterCoefficients, ModulatedCutoffNeverExceedsTheCeiling) {
    // Eight times the highest cutoff (three octaves of modulation) is far above sampleRate / 2.75; the
    // frequency coefficient must be that of the ceiling, and the filter must stay stable there at every
    // resonance.
    for (float rate : {22050.0f, 44100.0f, 96000.0f, 192000.0f}) {
        const float ceiling = rate / 2.75f;
        const double fAtCeiling = 2.0 * std::sin(kPi * ceiling / (2.0 * rate));
        const float cutoff = std::min(16000.0f, rate * 0.5f);
        for (float res : {0.05f, 0.5f, 1.0f}) {
            FilterState f;
            filterReset(f);
            std::mt19937 rng(7);
            std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
            float peak = 0.0f;
            for (int n = 0; n < 20000; ++n) {
                filterCoefficients(f, cutoff, 8.0f, res, ceiling, rate);
                float xL = noise(rng), xR = noise(rng);
                filterProcess(f, kFilterLowPass, xL, xR);
                peak = std::max({peak, std::fabs(xL), std::fabs(xR)});
            }
            EXPECT_NEAR(f.svfF, fAtCeiling, 1e-6) << rate;
            EXPECT_LE(f.svfDamp, f.svfDampLimit);
            EXPECT_LT(peak, 10.0f) << rate << " Hz, res " << res;
        }
    }
}

TEST(FilterCoefficients, DampingFollowsTheResonance) {
    struct Case {
        float res, damp;
    } cases[] = {{0.05f, 1.0543f}, {0.5f, 0.3182f}, {1.0f, 0.0f}};
    for (const Case& c : cases) {
        FilterState f;
        filterCoefficients(f, 1000.0f, 1.0f, c.res, filterCutoffCeiling(44100.0f), 44100.0f);
        EXPECT_NEAR(f.svfDamp, c.damp, 1e-4) << c.res;
    }
}

TEST(FilterCoefficients, StepFlushesDenormalStates) {
    FilterState f;
    const float tiny = std::numeric_limits<float>::denorm_min() * 1000.0f;
    f.svfBand[0] = tiny;
    f.svfBand[1] = -tiny;
    f.svfLow[0] = -tiny;
    f.svfLow[1] = tiny;
    f.svfHigh[0] = 0.25f;
    const float normal = std::numeric_limits<float>::min(); // smallest normal number stays
    filterCoefficients(f, 1000.0f, 1.0f, 0.5f, filterCutoffCeiling(44100.0f), 44100.0f);
    EXPECT_EQ(f.svfBand[0], 0.0f);
    EXPECT_EQ(f.svfBand[1], 0.0f);
    EXPECT_EQ(f.svfLow[0], 0.0f);
    EXPECT_EQ(f.svfLow[1], 0.0f);
    f.svfLow[0] = normal;
    filterCoefficients(f, 1000.0f, 1.0f, 0.5f, filterCutoffCeiling(44100.0f), 44100.0f);
    EXPECT_EQ(f.svfLow[0], normal);
}

TEST(FilterCoefficients, NanCutoffFallsToTheCeilingNotIntoTheAudio) {
    FilterState f;
    filterCoefficients(f, std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.5f, filterCutoffCeiling(44100.0f),
                       44100.0f);
    EXPECT_TRUE(std::isfinite(f.svfF));
    EXPECT_TRUE(std::isfinite(f.svfDamp));
}

} // namespace
} // namespace ferrox

// -----------------------------------------------------------------------------------------------------------
// The filter in the frame: its three positions and the modulated cutoff.

namespace ferrox {
namespace {

using fxtest::EngineHarness;
using fxtest::Stereo;

Stereo noiseBurst(size_t length, size_t burst, unsigned seed) {
    Stereo in(length);
    ferrox_test::UniformNoise noise(seed);
    for (size_t n = 0; n < burst; ++n) {
        in.left[n] = noise();
        in.right[n] = noise();
    }
    return in;
}

// Energy far above the cutoff of the loop filter, per window: the signal through two 8 kHz high-passes (the
// filter's own high-pass output, twice), which take 500 Hz 96 dB down so the pass band cannot leak into the
// measurement.
std::vector<double> highBandEnergy(const std::vector<float>& v,
                                   const std::vector<std::pair<size_t, size_t>>& windows) {
    FilterState hp1, hp2;
    filterReset(hp1);
    filterReset(hp2);
    std::vector<float> high(v.size());
    for (size_t n = 0; n < v.size(); ++n) {
        float xL = v[n], xR = 0.0f;
        for (FilterState* hp : {&hp1, &hp2}) {
            filterCoefficients(*hp, 8000.0f, 1.0f, 0.05f, filterCutoffCeiling(44100.0f), 44100.0f);
            filterProcess(*hp, kFilterHighPass, xL, xR);
        }
        high[n] = xL;
    }
    std::vector<double> e;
    for (const auto& w : windows) {
        double sum = 0.0;
        for (size_t n = w.first; n < w.second; ++n)
            sum += double(high[n]) * high[n];
        e.push_back(sum);
    }
    return e;
}

struct LoopRun {
    Stereo out;
    std::vector<float> lineL, lineR;
};

// 50 ms delay, feedback 0.9 on both sides, wet only; a 2000-sample noise burst and several repeats.
LoopRun runLoop(bool filterOn, int mode) {
    EngineHarness h;
    h.plainWetOnly();
    h.delayMs(50.0f);
    h.set(kDlyLFb, 0.9f);
    h.set(kDlyRFb, 0.9f);
    h.set(kDlyRFbPan, 1.0f); // each side feeds back into its own line
    h.setSwitch(kFltOn, filterOn);
    h.set(kFltType, stepCenter(kFilterLowPass, 3));
    h.set(kFltMode, stepCenter(mode, 3));
    h.set(kFltCutoff, 0.3758f); // 64 * 2^(8 v) - 14 = 500 Hz
    h.set(kFltRes, 0.3f);
    h.settle();
    LoopRun run;
    run.out = h.render(noiseBurst(12000, 2000, 17));
    run.lineL = h.state().delayBuf[0];
    run.lineR = h.state().delayBuf[1];
    return run;
}

TEST(FilterInFrame, FxFiltersTheOutputButLeavesTheRepeatsInTheLinesUnfiltered) {
    const LoopRun plain = runLoop(false, kFilterOnWet);
    const LoopRun fx = runLoop(true, kFilterOnWet);
    const LoopRun fb = runLoop(true, kFilterInFeedback);

    // "fx": the lines hold exactly what they hold with the filter off ...
    EXPECT_TRUE(fx.lineL == plain.lineL);
    EXPECT_TRUE(fx.lineR == plain.lineR);
    // ... while "fb" puts the filtered repeats back into them.
    EXPECT_FALSE(fb.lineL == plain.lineL);

    // Each repeat spans 2000 samples, every 2205 samples from 2205 on; the first, second and third repeats.
    const std::vector<std::pair<size_t, size_t>> repeats = {{2205, 4205}, {4410, 6410}, {6615, 8615}};
    const auto plainHigh = highBandEnergy(plain.out.left, repeats);
    const auto fxHigh = highBandEnergy(fx.out.left, repeats);
    const auto fbHigh = highBandEnergy(fb.out.left, repeats);
    for (size_t i = 0; i < repeats.size(); ++i) {
        // Both filtered positions take the output 30 dB and more below the unfiltered one above 8 kHz.
        EXPECT_LT(fxHigh[i], plainHigh[i] * 1e-3) << "repeat " << i;
        EXPECT_LT(fbHigh[i], plainHigh[i] * 1e-3) << "repeat " << i;
    }
    // At "fx" every repeat is filtered once: the high band falls with the loop gain only, 0.9^2 in energy per
    // round trip. At "fb" each round trip filters again, which takes the next repeat a further 30 dB and more
    // down (about 46 dB measured; the third repeat then sits at the rounding floor of the measurement).
    EXPECT_NEAR(fxHigh[2] / fxHigh[0], std::pow(0.81, 2), 0.1);
    EXPECT_LT(fbHigh[1] / fbHigh[0], 1e-3);
    EXPECT_LT(fbHigh[2], fbHigh[1]);
}

TEST(FilterInFrame, InputPositionFiltersTheDrySignal) {
    // Band-pass at "in", "Main Mix" 0, reverb off, unit gains: the output is the band-passed input.
    EngineHarness h;
    h.setSwitch(kFltOn, true);
    h.set(kFltType, stepCenter(kFilterBandPass, 3));
    h.set(kFltMode, stepCenter(kFilterAtInput, 3));
    h.set(kFltCutoff, 0.5f);
    h.set(kFltRes, 0.6f);
    h.set(kMainMix, 0.0f);
    h.settle();
    const Stereo in = noiseBurst(6000, 6000, 23);
    const Stereo out = h.render(in);

    const EngineState& s = h.state();
    FilterState f;
    filterReset(f);
    for (size_t n = 0; n < in.size(); ++n) {
        filterCoefficients(f, s.smoothTarget[kSmoothCutoff], 1.0f, s.smoothTarget[kSmoothRes],
                           filterCutoffCeiling(44100.0f), 44100.0f);
        float xL = in.left[n], xR = in.right[n];
        filterProcess(f, kFilterBandPass, xL, xR);
        ASSERT_NEAR(out.left[n], xL, 1e-5f) << n;
        ASSERT_NEAR(out.right[n], xR, 1e-5f) << n;
    }
}

TEST(FilterInFrame, ModulatedCutoffNeverExceedsTheCeiling) {
    // Fast sine LFO at full depth on a cutoff of 16 kHz: the cutoff is pushed three octaves up on every peak.
    for (float rate : {44100.0f, 96000.0f}) {
        EngineHarness h(rate);
        h.setSwitch(kFltOn, true);
        h.setSwitch(kModOn, true);
        h.set(kModSource, 0.0f); // LFO only
        h.set(kModLfoRate, 1.0f);
        h.set(kFltMod, 1.0f);
        h.set(kFltCutoff, 1.0f);
        h.settle();
        const double limit = 2.0 * std::sin(kPi * (rate / 2.75) / (2.0 * rate));
        const Stereo in = noiseBurst(static_cast<size_t>(rate * 0.2f), static_cast<size_t>(rate * 0.2f), 5);
        float highest = 0.0f;
        Stereo one(1);
        for (size_t n = 0; n < in.size(); ++n) {
            one.left[0] = in.left[n];
            one.right[0] = in.right[n];
            h.render(one, 1);
            highest = std::max(highest, h.state().filter.svfF);
        }
        EXPECT_LE(highest, limit + 1e-6) << rate;
        EXPECT_NEAR(highest, limit, 1e-6) << "the ceiling is reached at " << rate;
    }
}

// The design's inline sine against the C library's over every 61st float of 0 .. 0.6 (the design's arguments
// reach pi / 5.5): at most one step apart, and apart in well under 1 % of them; the C library's beyond.
TEST(FilterDesign, SineWithinOneStepOfTheLibrary) {
    int count = 0;
    int differ = 0;
    for (std::uint32_t u = 0;; u += 61) {
        float x;
        std::memcpy(&x, &u, sizeof x);
        if (!(x <= 0.6f)) break;
        for (float v : {x, -x}) {
            const float got = designSine(v);
            const float want = std::sin(v);
            ASSERT_LE(floatsteps::stepsApart(got, want), 1) << v;
            differ += got != want ? 1 : 0;
            ++count;
        }
    }
    EXPECT_LT(differ, count / 200);
    for (float v : {0.7f, 3.0f, -100.0f})
        EXPECT_EQ(designSine(v), std::sin(v)) << v;
    EXPECT_TRUE(std::isnan(designSine(std::numeric_limits<float>::quiet_NaN())));
}

} // namespace
} // namespace ferrox
