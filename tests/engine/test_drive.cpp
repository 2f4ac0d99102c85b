// Drive tests: steady levels of the knee and the ceiling, window lengths, running-sum re-synchronisation.
#include "engine/Drive.h"
#include "tests/engine/FxHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

namespace ferrox {
namespace {

// Feeds a constant level through window and gain steps (one block) and returns the output after the window
// has filled, checking that it is steady from then on.
float steadyOutput(int sampleRateInt, float level, float driveGain) {
    DriveState d;
    driveSetSampleRate(d, sampleRateInt);
    driveReset(d);
    const DriveBlock block = driveBeginBlock(d);
    float settled = 0.0f;
    for (int n = 0; n < 64; ++n) {
        float xL = level, xR = -level;
        driveWindowStep(d, std::fabs(xL), std::fabs(xR), driveGain);
        driveGainStep(d, block, xL, xR);
        EXPECT_EQ(xL, -xR);
        if (n == d.driveWindow - 1) settled = xL;
        if (n >= d.driveWindow) {
            EXPECT_EQ(xL, settled) << "sample " << n;
        }
    }
    return settled;
}

TEST(DriveLevels, KneeAndCeilingAtEveryWindowLength) {
    // Up to A G = 2 the output is A - G A^2 / 4, above it exactly 1/G. The window length changes with the
    // rate but the curve does not: every rate gives the same levels.
    struct Case {
        float level, gain, expected;
    } cases[] = {
        {0.0f, 1.0f, 0.0f},    // silence
        {0.5f, 1.0f, 0.4375f}, // gain 0.875
        {1.0f, 1.0f, 0.75f},   // on the soft curve
        {2.0f, 1.0f, 1.0f},    // the knee: gain 0.5
        {4.0f, 1.0f, 1.0f},    // above it: gain 0.25
        {0.0625f, 16.0f, 0.046875f},
        {0.125f, 16.0f, 0.0625f}, // "Drv Gain" 1 reaches its ceiling 1/16 already at 0.125
        {0.5f, 16.0f, 0.0625f},
        {0.25f, 4.0f, 0.1875f},
    };
    for (int rate : {22050, 44100, 48000, 96000, 192000}) {
        for (const Case& c : cases)
            EXPECT_FLOAT_EQ(steadyOutput(rate, c.level, c.gain), c.expected)
                << rate << " Hz, level " << c.level << ", gain " << c.gain;
    }
}

TEST(DriveLevels, SilenceGivesUnityGain) {
    DriveState d;
    const DriveBlock block = driveBeginBlock(d);
    float xL = 0.3f, xR = -0.7f;
    driveGainStep(d, block, xL, xR);
    EXPECT_EQ(xL, 0.3f);
    EXPECT_EQ(xR, -0.7f);
}

TEST(DriveLevels, KneeIsContinuousInValueAndSlope) {
    DriveState d;
    d.driveWindow = 4;
    const DriveBlock b = driveBeginBlock(d);
    const float knee = b.threshold, h = 1e-3f;
    EXPECT_FLOAT_EQ(driveGainFor(knee, b), 0.5f);
    const float below = (driveGainFor(knee, b) - driveGainFor(knee - h, b)) / h;
    const float above = (driveGainFor(knee + h, b) - driveGainFor(knee, b)) / h;
    EXPECT_NEAR(below, above, 1e-3f);
    EXPECT_NEAR(below, -1.0f / 16.0f, 1e-3f);
}

TEST(DriveWindow, LengthFollowsTheSampleRate) {
    struct Case {
        int rate, window;
    } cases[] = {{4096, 2},  {25000, 2}, {25001, 4},  {44100, 4},   {50000, 4},
                 {50001, 8}, {96000, 8}, {100000, 8}, {100001, 16}, {200000, 16}};
    for (const Case& c : cases) {
        EXPECT_EQ(driveWindowFor(c.rate), c.window) << c.rate;
        DriveState d;
        d.drivePos = 3;
        driveSetSampleRate(d, c.rate);
        EXPECT_EQ(d.driveWindow, c.window);
        EXPECT_EQ(d.drivePos, 0);
    }
}

TEST(DriveWindow, GainFollowsTheLevelWithinTheWindow) {
    // A step from silence to 2 at 96 kHz (window 8): the gain reaches 0.5 exactly on the eighth sample.
    DriveState d;
    driveSetSampleRate(d, 96000);
    const DriveBlock b = driveBeginBlock(d);
    for (int n = 0; n < 8; ++n) {
        float xL = 2.0f, xR = 2.0f;
        driveWindowStep(d, xL, xR, 1.0f);
        driveGainStep(d, b, xL, xR);
        const float s = 2.0f * (n + 1);
        EXPECT_FLOAT_EQ(xL, 2.0f * (1.0f - s / 32.0f)) << n;
    }
}

TEST(DriveWindow, BlockStartRemovesTheDriftOfTheRunningSums) {
    // A loud burst followed by quiet material leaves the running sum with the rounding error of the large
    // additions and subtractions; the block start re-sums the ring and so restores the exact value.
    DriveState d;
    driveSetSampleRate(d, 44100);
    driveBeginBlock(d);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> quiet(0.0f, 1e-3f);
    for (int n = 0; n < 4; ++n)
        driveWindowStep(d, 1e5f + n * 0.37f, 3e4f, 1.0f);
    for (int n = 0; n < 1001; ++n)
        driveWindowStep(d, quiet(rng), quiet(rng), 1.0f);
    double exact[2] = {0.0, 0.0};
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < d.driveWindow; ++i)
            exact[k] += d.driveRing[k][i];
    EXPECT_GT(std::fabs(d.driveSum[0] - exact[0]), 1e-4); // the drift is really there
    driveBeginBlock(d);
    EXPECT_NEAR(d.driveSum[0], exact[0], 1e-9);
    EXPECT_NEAR(d.driveSum[1], exact[1], 1e-9);
}

TEST(DriveWindow, ResetClearsRingsAndSumsButKeepsPosition) {
    DriveState d;
    for (int n = 0; n < 3; ++n)
        driveWindowStep(d, 1.0f, 2.0f, 3.0f);
    driveReset(d);
    EXPECT_EQ(d.drivePos, 3);
    EXPECT_EQ(d.driveSum[0], 0.0f);
    EXPECT_EQ(d.driveSum[1], 0.0f);
    for (const auto& ring : d.driveRing)
        for (float v : ring)
            EXPECT_EQ(v, 0.0f);
}

std::uint32_t bitsOfFloat(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

TEST(DriveWindow, RunOverAChunkGivesTheStepsSumsRingAndPosition) {
    // windowRun against one driveWindowStep per sample, bit for bit: every window length, runs shorter
    // and longer than the window, from every ring position, with the gain moving along the run.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> level(0.0f, 1.5f);
    for (int rate : {22050, 44100, 96000, 192000})
        for (int len : {1, 3, 4, 7, 16, 61, 64})
            for (int start = 0; start < 16; ++start) {
                DriveState steps;
                driveSetSampleRate(steps, rate);
                // A ring with something in it, entered from another position.
                for (int n = 0; n < 37 + start; ++n)
                    driveWindowStep(steps, level(rng), level(rng), 1.3f);
                DriveState run = steps;
                lanes::F4 magnitude[64];
                float gain[64];
                for (int j = 0; j < len; ++j) {
                    const float l = level(rng), r = level(rng);
                    magnitude[j] = lanes::F4{l, r, 0.0f, 0.0f};
                    gain[j] = 0.5f + 0.01f * static_cast<float>(j);
                    driveWindowStep(steps, l, r, gain[j]);
                }
                DriveLanes lanes(run);
                lanes.windowRun(run, magnitude, gain, len);
                lanes.storeTo(run);
                SCOPED_TRACE(testing::Message() << "rate " << rate << " len " << len << " start " << start);
                EXPECT_EQ(run.drivePos, steps.drivePos);
                for (int k = 0; k < 2; ++k) {
                    EXPECT_EQ(bitsOfFloat(run.driveSum[k]), bitsOfFloat(steps.driveSum[k])) << k;
                    for (int i = 0; i < steps.driveWindow; ++i)
                        EXPECT_EQ(bitsOfFloat(run.driveRing[k][i]), bitsOfFloat(steps.driveRing[k][i]))
                            << k << " " << i;
                }
            }
}

} // namespace
} // namespace ferrox

// -----------------------------------------------------------------------------------------------------------
// The drive in the frame: it shapes what enters the lines, so its levels appear one delay later at the
// output.

namespace ferrox {
namespace {

using fxtest::EngineHarness;
using fxtest::Stereo;

// A constant level through a 10 ms plain delay without feedback, wet only: the output once the delay has
// passed and the window has filled.
float levelThroughTheLine(float rate, bool driveOn, float driveParam, float level) {
    EngineHarness h(rate);
    h.plainWetOnly();
    h.delayMs(10.0f);
    h.setSwitch(kDrvOn, driveOn);
    h.set(kDrvGain, driveParam);
    h.settle();
    const size_t delay = static_cast<size_t>(rate * 0.01f);
    const Stereo out = h.render(Stereo(delay + 200, level));
    EXPECT_NEAR(out.left[delay + 100], out.right[delay + 199], 1e-7f);
    return out.left[delay + 100];
}

TEST(DriveInFrame, LevelsAtTheLineOutputAreTheSameAtEveryRate) {
    struct Case {
        bool on;
        float param, level, expected;
    } cases[] = {
        {true, 0.0f, 0.5f, 0.4375f},   {true, 0.0f, 2.0f, 1.0f},    {true, 0.0f, 4.0f, 1.0f},
        {true, 1.0f, 0.125f, 0.0625f}, {true, 1.0f, 0.9f, 0.0625f}, {true, 0.5f, 0.25f, 0.1875f},
        {false, 1.0f, 0.9f, 0.9f}, // off: the line gets the input unchanged
    };
    for (float rate : {44100.0f, 96000.0f}) {
        for (const Case& c : cases)
            EXPECT_NEAR(levelThroughTheLine(rate, c.on, c.param, c.level), c.expected, 1e-5f)
                << rate << " Hz, on " << c.on << ", gain " << c.param << ", level " << c.level;
    }
}

TEST(DriveInFrame, ResumeSetsTheWindowForTheRate) {
    struct Case {
        float rate;
        int window;
    } cases[] = {{22050.0f, 2}, {44100.0f, 4}, {96000.0f, 8}, {192000.0f, 16}, {44100.0f, 4}};
    EngineHarness h;
    fxtest::SilentHost host;
    for (const Case& c : cases) {
        engineResume(h.state(), &host, c.rate, 512);
        EXPECT_EQ(h.state().drive.driveWindow, c.window) << c.rate;
        EXPECT_EQ(h.state().drive.drivePos, 0);
    }
}

} // namespace
} // namespace ferrox
