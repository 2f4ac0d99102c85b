// Reverb tests: amount, arrival times, stereo spread, type switching, runs against single steps, damping,
// line sizes, stability.
#include "engine/Reverb.h"
#include "tests/common/TestHelpers.h"
#include "tests/engine/FxHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace ferrox {
namespace {

struct Rendered {
    std::vector<float> left, right;
};

void setUp(ReverbState& r, float rate, int type, float damp = 0.1f) {
    reverbAllocate(r, rate);
    reverbSetType(r, type, rate, damp);
}

// The line delay that a read index stands for (the write index is where the next sample goes).
int delayOf(int write, int read, int mask) {
    return (write - read) & mask;
}

Rendered render(ReverbState& r, float amount, const std::vector<float>& inL, const std::vector<float>& inR) {
    Rendered out;
    out.left.resize(inL.size());
    out.right.resize(inL.size());
    for (size_t n = 0; n < inL.size(); ++n)
        reverbProcess(r, amount, inL[n], inR[n], out.left[n], out.right[n]);
    return out;
}

double energy(const std::vector<float>& v, size_t from, size_t to) {
    double e = 0.0;
    for (size_t n = from; n < to; ++n)
        e += double(v[n]) * v[n];
    return e;
}

int firstNonZero(const std::vector<float>& v) {
    for (size_t n = 0; n < v.size(); ++n)
        if (v[n] != 0.0f) return static_cast<int>(n);
    return -1;
}

TEST(ReverbAmount, ZeroIsTheIdentityForBothTypes) {
    for (int type : {kReverbSpring, kReverbPlate}) {
        ReverbState r;
        setUp(r, 44100.0f, type);
        const auto inL = ferrox_test::uniformNoise(20000, 1), inR = ferrox_test::uniformNoise(20000, 2);
        const Rendered out = render(r, 0.0f, inL, inR);
        for (size_t n = 0; n < inL.size(); ++n) {
            ASSERT_EQ(out.left[n], inL[n]) << n;
            ASSERT_EQ(out.right[n], inR[n]) << n;
        }
    }
}

TEST(ReverbAmount, HalfAmountIsTheMeanOfDryAndFullReverb) {
    for (int type : {kReverbSpring, kReverbPlate}) {
        ReverbState full, half;
        setUp(full, 44100.0f, type);
        setUp(half, 44100.0f, type);
        const auto in = ferrox_test::uniformNoise(10000, 5);
        const Rendered f = render(full, 1.0f, in, in), h = render(half, 0.5f, in, in);
        for (size_t n = 0; n < in.size(); n += 97) {
            EXPECT_NEAR(h.left[n], 0.5f * (in[n] + f.left[n]), 1e-6f);
            EXPECT_NEAR(h.right[n], 0.5f * (in[n] + f.right[n]), 1e-6f);
        }
    }
}

TEST(ReverbSpring, ImpulseArrivesAtTheLongReadsAndNotBefore) {
    // At 44.1 kHz the A0 read lies 2383.05 samples behind the writes (2384 after truncation of the index) and
    // the A2 read 2873.68 (2874). The left output hears A0 first, the right output A2. At 96 kHz the same
    // lengths scale to 5187.6 and 6255.7 samples.
    struct Case {
        float rate;
        int left, right;
    } cases[] = {{44100.0f, 2384, 2874}, {96000.0f, 5188, 6256}};
    for (const Case& c : cases) {
        for (bool fromRight : {false, true}) {
            ReverbState r;
            setUp(r, c.rate, kReverbSpring);
            std::vector<float> impulse(10000, 0.0f), silent(10000, 0.0f);
            impulse[0] = 1.0f;
            // The network is fed the sum of both sides: an impulse on either side gives the same output.
            const Rendered out =
                fromRight ? render(r, 1.0f, silent, impulse) : render(r, 1.0f, impulse, silent);
            EXPECT_EQ(firstNonZero(out.left), c.left) << c.rate;
            EXPECT_EQ(firstNonZero(out.right), c.right) << c.rate;
        }
    }
}

TEST(ReverbStereo, SameInputOnBothSidesGivesDifferentOutputs) {
    for (int type : {kReverbSpring, kReverbPlate}) {
        ReverbState r;
        setUp(r, 44100.0f, type);
        const auto in = ferrox_test::uniformNoise(44100, 9);
        const Rendered out = render(r, 1.0f, in, in);
        double cross = 0.0, eL = 0.0, eR = 0.0;
        for (size_t n = 4410; n < in.size(); ++n) {
            cross += double(out.left[n]) * out.right[n];
            eL += double(out.left[n]) * out.left[n];
            eR += double(out.right[n]) * out.right[n];
        }
        ASSERT_GT(eL, 1.0);
        ASSERT_GT(eR, 1.0);
        // Both sides carry comparable energy but are far from identical: correlation below 0.5.
        EXPECT_NEAR(10.0 * std::log10(eL / eR), 0.0, 3.0) << type;
        EXPECT_LT(std::fabs(cross / std::sqrt(eL * eR)), 0.5) << type;
    }
}

TEST(ReverbType, SwitchingWhileATailRingsKeepsTheTail) {
    for (int from : {kReverbSpring, kReverbPlate}) {
        const int to = 1 - from;
        for (bool clearFirst : {false, true}) {
            ReverbState r;
            setUp(r, 44100.0f, from);
            const auto burst = ferrox_test::uniformNoise(22050, 4);
            render(r, 1.0f, burst, burst);
            if (clearFirst) reverbClear(r);
            reverbSetType(r, to, 44100.0f, 0.1f);
            std::vector<float> silence(22050, 0.0f);
            const Rendered tail = render(r, 1.0f, silence, silence);
            const double e =
                energy(tail.left, 0, tail.left.size()) + energy(tail.right, 0, tail.right.size());
            if (clearFirst) {
                EXPECT_EQ(e, 0.0) << "cleared lines leave nothing to read";
            } else {
                EXPECT_GT(e, 1e-2) << "the old contents are read on with the new taps, from " << from;
            }
        }
    }
}

// The run form against single steps: whatever lengths the runs have (lanes of four and single samples, across
// line wraps, around type and damping changes, at rates with other chunk limits), the output is the same bit
// for bit.
TEST(ReverbRuns, AnySplitIntoRunsGivesTheSingleStepsBitForBit) {
    const int lengths[] = {64, 16, 13, 1, 5, 64, 37, 3, 200, 2, 64, 4, 7};
    for (float rate : {44100.0f, 96000.0f, 30000.0f}) {
        for (int type : {kReverbSpring, kReverbPlate}) {
            ReverbState single, runs;
            setUp(single, rate, type, 0.3f);
            setUp(runs, rate, type, 0.3f);
            // Past the first wrap of every line, then silence with heavy damping down a long tail.
            const size_t length = static_cast<size_t>(single.reverbMask) + 9000;
            std::vector<float> inL = ferrox_test::uniformNoise(length, 21),
                               inR = ferrox_test::uniformNoise(length, 22);
            for (size_t n = length - 6000; n < length; ++n)
                inL[n] = inR[n] = 0.0f;
            std::vector<float> outL(length), outR(length);
            size_t n = 0;
            bool switched = false, damped = false;
            for (int block = 0; n < length; ++block) {
                const int len = std::min(lengths[block % 13], static_cast<int>(length - n));
                if (!switched && n >= length / 2) {
                    // A type switch while the tail rings.
                    switched = true;
                    for (ReverbState* r : {&single, &runs})
                        reverbSetType(*r, 1 - type, rate, 0.3f);
                } else if (!damped && n >= length - 6000) {
                    damped = true;
                    for (ReverbState* r : {&single, &runs})
                        reverbSetDamping(*r, 1.0f);
                }
                ReverbRun run = reverbBeginRun(runs);
                reverbRefreshDamping(run, runs);
                reverbRunChunk(run, 0.7f, &inL[n], &inR[n], &outL[n], &outR[n], len);
                reverbEndRun(runs, run);
                for (int j = 0; j < len; ++j, ++n) {
                    // The reference works out its chunk limit and next wrap afresh at every sample.
                    single.runChunkLimit = 0;
                    single.runWrapLeft = 0;
                    float yL, yR;
                    reverbProcess(single, 0.7f, inL[n], inR[n], yL, yR);
                    if (std::memcmp(&yL, &outL[n], sizeof yL) != 0 ||
                        std::memcmp(&yR, &outR[n], sizeof yR) != 0) {
                        FAIL() << "rate " << rate << " type " << type << " sample " << n << ": " << yL << " "
                               << yR << " against " << outL[n] << " " << outR[n];
                    }
                }
            }
        }
    }
}

TEST(ReverbDamping, HigherDampingShortensTheDecay) {
    // Energy one second after a 0.1 s noise burst, relative to the energy just after it. Measured here:
    // spring -20 dB at damping 0 and -92 dB at 1; plate -16 dB and -43 dB.
    for (int type : {kReverbSpring, kReverbPlate}) {
        double previous = 0.0;
        for (float damp : {0.0f, 0.5f, 1.0f}) {
            ReverbState r;
            setUp(r, 44100.0f, type, damp);
            std::vector<float> in(3 * 44100, 0.0f);
            const auto burst = ferrox_test::uniformNoise(4410, 11);
            std::copy(burst.begin(), burst.end(), in.begin());
            const Rendered out = render(r, 1.0f, in, in);
            const double early = energy(out.left, 4410, 8820) + energy(out.right, 4410, 8820);
            const double late = energy(out.left, 44100, 48510) + energy(out.right, 44100, 48510);
            const double decayDb = 10.0 * std::log10(late / early);
            EXPECT_LT(decayDb, -10.0) << type << " " << damp;
            if (damp > 0.0f) {
                EXPECT_LT(decayDb, previous - 4.0) << type << " " << damp;
            }
            previous = decayDb;
        }
    }
}

TEST(ReverbDamping, CoefficientsAtTheEndsOfTheRange) {
    struct Case {
        int type;
        float damp, loop, cross, coef;
    } cases[] = {
        {kReverbSpring, 0.0f, 0.7f * 0.748331f * 0.993092f, 0.3f * 0.748331f * 0.993092f, 0.72f},
        {kReverbSpring, 1.0f, 0.7f * 0.748331f * 0.5f, 0.3f * 0.748331f * 0.5f, 0.2f},
        {kReverbPlate, 0.0f, 0.993092f, 0.998269f, 0.8f},
        {kReverbPlate, 1.0f, 0.5f, 0.840896f, 0.4f},
    };
    for (const Case& c : cases) {
        ReverbState r;
        setUp(r, 44100.0f, c.type, c.damp);
        EXPECT_NEAR(r.loopGain.load(), c.loop, 1e-5f);
        EXPECT_NEAR(r.crossGain.load(), c.cross, 1e-5f);
        EXPECT_NEAR(r.dampCoef.load(), c.coef, 1e-6f);
    }
}

TEST(ReverbLines, SizedPerRateWithEveryTapInside) {
    // The 44.1 kHz tap lengths scaled to each rate: every read lies within one sample of its length and
    // inside the line, up to 768 kHz.
    const double springA[6] = {2383.05, 2383.05, 2873.68, 2873.68, 3465.30, 3465.30};
    const double springB[6] = {74.97, 74.97, 62.17, 62.17, 56.62, 56.62};
    const double springC[4] = {379.06, 373.59, 309.69, 314.19};
    const double plateB[6] = {10707.48, 8958.56, 11088.92, 8432.12, 10309.44, 9839.18};
    const double plateC[4] = {2106.05, 789.05, 1539.23, 594.57};
    struct Case {
        float rate;
        int mask;
    } cases[] = {{4096.0f, 0x7fff},    {22050.0f, 0x7fff},   {44100.0f, 0x7fff},   {48000.0f, 0x7fff},
                 {49999.0f, 0x7fff},   {50000.0f, 0xffff},   {88200.0f, 0xffff},   {96000.0f, 0xffff},
                 {99999.0f, 0xffff},   {100000.0f, 0x1ffff}, {176400.0f, 0x1ffff}, {192000.0f, 0x1ffff},
                 {200000.0f, 0x1ffff}, {200001.0f, 0x3ffff}, {352800.0f, 0x3ffff}, {384000.0f, 0x3ffff},
                 {400000.0f, 0x3ffff}, {400001.0f, 0x7ffff}, {768000.0f, 0x7ffff}};
    ReverbState r;
    for (const Case& c : cases) {
        reverbAllocate(r, c.rate);
        ASSERT_EQ(r.reverbMask, c.mask) << c.rate;
        for (const auto* lines : {r.lineA, r.lineB}) {
            for (int i = 0; i < 6; ++i)
                ASSERT_EQ(lines[i].size(), size_t(c.mask) + 1);
        }
        for (const auto& line : r.lineC)
            ASSERT_EQ(line.size(), size_t(c.mask) + 1);

        const double scale = c.rate / 44100.0;
        auto check = [&](int write, int read, double length44k, const char* what, int i) {
            ASSERT_GE(read, 0);
            ASSERT_LE(read, c.mask);
            const int delay = delayOf(write, read, c.mask);
            EXPECT_NEAR(delay, length44k * scale, 1.0 + 0.01 * scale) << what << i << " at " << c.rate;
            EXPECT_GE(delay, 1);
            EXPECT_LT(delay, c.mask + 1);
        };
        reverbSetType(r, kReverbSpring, c.rate, 0.1f);
        for (int i = 0; i < 6; ++i)
            check(r.writeA, r.readA[i], springA[i], "spring A", i);
        for (int i = 0; i < 6; ++i)
            check(r.writeB, r.readB[i], springB[i], "spring B", i);
        for (int i = 0; i < 4; ++i)
            check(r.writeB, r.readC[i], springC[i], "spring C", i);
        reverbSetType(r, kReverbPlate, c.rate, 0.1f);
        for (int i = 0; i < 6; ++i)
            check(r.writeB, r.readB[i], plateB[i], "plate B", i);
        for (int i = 0; i < 4; ++i)
            check(r.writeB, r.readC[i], plateC[i], "plate C", i);
    }
}

TEST(ReverbLines, ResizingClearsAndAllocatingTheSameSizeKeepsTheBuffers) {
    ReverbState r;
    setUp(r, 44100.0f, kReverbPlate);
    const auto in = ferrox_test::uniformNoise(5000, 3);
    render(r, 1.0f, in, in);
    const float* before = r.lineB[0].data();
    reverbAllocate(r, 48000.0f); // same mask: no reallocation
    EXPECT_EQ(r.lineB[0].data(), before);
    reverbAllocate(r, 96000.0f);
    EXPECT_EQ(r.reverbMask, 0xffff);
    for (const auto& line : r.lineB)
        for (float v : line)
            ASSERT_EQ(v, 0.0f);
}

TEST(ReverbLines, ClearSilencesTheTailAndKeepsTheTaps) {
    ReverbState r;
    setUp(r, 44100.0f, kReverbSpring);
    const auto in = ferrox_test::uniformNoise(8000, 8);
    render(r, 1.0f, in, in);
    const int readA0 = r.readA[0], writeB = r.writeB;
    reverbClear(r);
    EXPECT_EQ(r.readA[0], readA0);
    EXPECT_EQ(r.writeB, writeB);
    std::vector<float> silence(40000, 0.0f);
    const Rendered out = render(r, 1.0f, silence, silence);
    EXPECT_EQ(energy(out.left, 0, out.left.size()) + energy(out.right, 0, out.right.size()), 0.0);
}

TEST(ReverbStability, LoudNoiseForAMinuteThenSilenceDecaysToZero) {
    for (int type : {kReverbSpring, kReverbPlate}) {
        ReverbState r;
        setUp(r, 44100.0f, type, 0.0f); // longest decay
        const auto in = ferrox_test::uniformNoise(44100, 21, 20.0f);
        float peak = 0.0f;
        for (int second = 0; second < 60; ++second) {
            const Rendered out = render(r, 1.0f, in, in);
            for (size_t n = 0; n < in.size(); ++n) {
                ASSERT_TRUE(std::isfinite(out.left[n]) && std::isfinite(out.right[n]));
                peak = std::max({peak, std::fabs(out.left[n]), std::fabs(out.right[n])});
            }
        }
        EXPECT_LT(peak, 100.0f) << type;
        std::vector<float> silence(44100, 0.0f);
        float lastPeak = 0.0f;
        for (int second = 0; second < 60; ++second) {
            const Rendered out = render(r, 1.0f, silence, silence);
            lastPeak = 0.0f;
            for (size_t n = 0; n < silence.size(); ++n)
                lastPeak = std::max({lastPeak, std::fabs(out.left[n]), std::fabs(out.right[n])});
        }
        EXPECT_LT(lastPeak, 1e-6f) << type;
    }
}

TEST(ReverbStability, AlternatingBiasKeepsTheDecayedTailOutOfDenormals) {
    // The frame feeds the reverb its wet signal plus an output bias of +-1e-8 alternating every sample; in
    // silence that is all the networks get. A minute after a loud burst, at the longest decay, no line,
    // damping state or band-pass history may hold a denormal number.
    for (int type : {kReverbSpring, kReverbPlate}) {
        ReverbState r;
        setUp(r, 44100.0f, type, 0.0f);
        const auto burst = ferrox_test::uniformNoise(44100, 31, 1.0f);
        render(r, 1.0f, burst, burst);
        float bias = 1e-8f, yL, yR;
        for (int n = 0; n < 60 * 44100; ++n) {
            bias = -bias;
            reverbProcess(r, 1.0f, bias, bias, yL, yR);
        }
        auto denormals = [](const float* p, size_t n) {
            size_t count = 0;
            for (size_t i = 0; i < n; ++i)
                count += std::fpclassify(p[i]) == FP_SUBNORMAL;
            return count;
        };
        size_t count = 0;
        for (const auto& line : r.lineA)
            count += denormals(line.data(), line.size());
        for (const auto& line : r.lineB)
            count += denormals(line.data(), line.size());
        for (const auto& line : r.lineC)
            count += denormals(line.data(), line.size());
        count += denormals(r.dampState, 6);
        count += denormals(&r.bpState[0][0], 8);
        EXPECT_EQ(count, 0u) << type;
    }
}

} // namespace
} // namespace ferrox

// -----------------------------------------------------------------------------------------------------------
// The reverb in the frame: "Rvb Mode", "Rvb On", resume, and the whole chain under stress.

namespace ferrox {
namespace {

using fxtest::EngineHarness;
using fxtest::Stereo;

Stereo impulse(size_t length) {
    Stereo in(length);
    in.left[0] = in.right[0] = 0.5f;
    return in;
}

TEST(ReverbInFrame, ModeDecidesWhetherTheDryPassesThroughTheReverb) {
    // "Main Mix" 0 (dry only), spring at full amount. Mode 0 adds the dry signal after the reverb, so the
    // impulse comes straight out; mode 1 sends it through the reverb, so nothing arrives before the A0 read.
    for (int mode : {0, 1}) {
        EngineHarness h;
        h.set(kMainMix, 0.0f);
        h.setSwitch(kRvbOn, true);
        h.set(kRvbAmt, 1.0f);
        h.set(kRvbMode, stepCenter(mode, 2));
        h.settle();
        const Stereo out = h.render(impulse(6000));
        float early = 0.0f, arrival = 0.0f;
        for (size_t n = 1; n < 2384; ++n)
            early = std::max(early, std::fabs(out.left[n]));
        for (size_t n = 2384; n < 2400; ++n)
            arrival = std::max(arrival, std::fabs(out.left[n]));
        if (mode == 0) {
            EXPECT_NEAR(out.left[0], 0.5f, 1e-6f);
            EXPECT_NEAR(out.right[0], 0.5f, 1e-6f);
            EXPECT_LT(arrival, 1e-6f); // only the reverb of the output bias
        } else {
            EXPECT_LT(std::fabs(out.left[0]), 1e-6f);
            EXPECT_LT(early, 1e-6f);
            EXPECT_GT(arrival, 1e-3f);
        }
    }
}

TEST(ReverbInFrame, SwitchedOffKeepsTheTailUntilItIsSwitchedOnAgain) {
    auto run = [](bool suspendInBetween) {
        EngineHarness h;
        h.plainWetOnly();
        h.set(kMainMix, 0.0f);
        h.set(kRvbMode, 1.0f); // dry through the reverb
        h.set(kRvbType, 1.0f); // plate
        h.set(kRvbAmt, 1.0f);
        h.setSwitch(kRvbOn, true);
        h.settle();
        Stereo burst(4410);
        ferrox_test::UniformNoise noise(2);
        for (size_t n = 0; n < burst.size(); ++n)
            burst.left[n] = burst.right[n] = noise();
        h.render(burst);
        h.setSwitch(kRvbOn, false);
        h.render(Stereo(44100)); // a second of silence with the stage off: nothing advances
        if (suspendInBetween) h.settle();
        h.setSwitch(kRvbOn, true);
        const Stereo tail = h.render(Stereo(4410));
        return energy(tail.left, 0, tail.size()) + energy(tail.right, 0, tail.size());
    };
    EXPECT_GT(run(false), 1.0);
    EXPECT_LT(run(true), 1e-9); // suspend clears the lines
}

TEST(ReverbInFrame, ResumeResizesTheLinesAndKeepsTheType) {
    EngineHarness h;
    h.set(kRvbType, 1.0f);
    fxtest::SilentHost host;
    const struct {
        float rate;
        int mask;
    } cases[] = {{96000.0f, 0xffff}, {192000.0f, 0x1ffff}, {22050.0f, 0x7fff}};
    for (const auto& c : cases) {
        engineResume(h.state(), &host, c.rate, 1024);
        const ReverbState& r = h.state().reverb;
        EXPECT_EQ(r.reverbMask, c.mask);
        EXPECT_EQ(r.lineB[0].size(), size_t(c.mask) + 1);
        EXPECT_EQ(r.type.load(), kReverbPlate);
        // Plate B0: 10707.48 samples at 44.1 kHz, scaled to the new rate.
        EXPECT_NEAR((r.writeB - r.readB[0]) & r.reverbMask, 10707.48 * c.rate / 44100.0,
                    1.0 + c.rate / 44100.0);
    }
}

// Every stage on, feedback close to 1, loud noise, then a long silence. Nothing may become NaN or infinite,
// the output stays bounded, and the silence does not build up.
TEST(EngineStability, LongRenderWithEveryStageOnThenSilence) {
    for (float rate : {44100.0f, 96000.0f}) {
        EngineHarness h(rate);
        h.set(kDlyLFb, 0.98f);
        h.set(kDlyRFb, 0.98f);
        h.set(kDlyLFbPan, 0.5f);
        h.set(kDlyRFbPan, 0.3f);
        h.set(kDlyLRange, 0.5f); // 1000 ms range
        h.set(kDlyLTime, 0.137f);
        h.set(kDlyRTime, 0.05f); // 250 ms at the 5000 ms range
        h.setSwitch(kFltOn, true);
        h.set(kFltMode, stepCenter(kFilterInFeedback, 3));
        h.set(kFltType, stepCenter(kFilterBandPass, 3));
        h.set(kFltCutoff, 0.6f);
        h.set(kFltRes, 0.95f);
        h.set(kFltMod, 0.9f);
        h.setSwitch(kDrvOn, true);
        h.set(kDrvGain, 0.4f);
        h.setSwitch(kModOn, true);
        h.set(kModSource, 0.5f);
        h.set(kModSens, 1.0f);
        h.set(kModLfoRate, 0.7f);
        h.set(kVcoMod, 0.9f);
        h.setSwitch(kRvbOn, true);
        h.set(kRvbType, 1.0f);
        h.set(kRvbDamp, 0.0f);
        h.set(kRvbAmt, 0.6f);
        h.set(kRvbMode, 1.0f);
        h.set(kMainIn, 0.8f);
        h.settle();

        const size_t second = static_cast<size_t>(rate);
        Stereo loud(second);
        ferrox_test::UniformNoise noise(99, 1.0f);
        float loudPeak = 0.0f;
        for (int s = 0; s < 10; ++s) {
            for (size_t n = 0; n < second; ++n) {
                loud.left[n] = noise();
                loud.right[n] = noise();
            }
            const Stereo out = h.render(loud, 512);
            for (size_t n = 0; n < second; ++n) {
                ASSERT_TRUE(std::isfinite(out.left[n]) && std::isfinite(out.right[n])) << rate << " s " << s;
                loudPeak = std::max({loudPeak, std::fabs(out.left[n]), std::fabs(out.right[n])});
            }
        }
        EXPECT_LT(loudPeak, 20.0f) << rate;

        const Stereo silence(second);
        float firstPeak = 0.0f, lastPeak = 0.0f;
        for (int s = 0; s < 30; ++s) {
            const Stereo out = h.render(silence, 512);
            float peak = 0.0f;
            for (size_t n = 0; n < second; ++n) {
                ASSERT_TRUE(std::isfinite(out.left[n]) && std::isfinite(out.right[n]))
                    << rate << " silence " << s;
                peak = std::max({peak, std::fabs(out.left[n]), std::fabs(out.right[n])});
            }
            if (s == 0) firstPeak = peak;
            lastPeak = peak;
        }
        EXPECT_LE(lastPeak, firstPeak) << rate;
        EXPECT_LT(lastPeak, loudPeak) << rate;
    }
}

// Seeded random settings of all 48 parameters every block, with loud noise: the chain never produces a NaN or
// an infinity, whatever the combination.
TEST(EngineStability, RandomParameterChangesWithLoudInput) {
    EngineHarness h;
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_real_distribution<float> loud(-4.0f, 4.0f);
    Stereo in(256);
    for (int block = 0; block < 2000; ++block) {
        for (int p = 0; p < kNumParams; ++p) {
            if (rng() % 8 != 0) continue;
            const float r = unit(rng);
            h.set(p, r < 0.1f ? 0.0f : (r > 0.9f ? 1.0f : unit(rng)));
        }
        for (size_t n = 0; n < in.size(); ++n) {
            in.left[n] = loud(rng);
            in.right[n] = loud(rng);
        }
        const Stereo out = h.render(in);
        for (size_t n = 0; n < in.size(); ++n)
            ASSERT_TRUE(std::isfinite(out.left[n]) && std::isfinite(out.right[n])) << "block " << block;
    }
}

} // namespace
} // namespace ferrox
