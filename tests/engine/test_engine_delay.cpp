// Delay lines and feedback network: delays to the sample, the read fade, feedback, pans, polarity and the
// limit.
#include "EngineRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace ferrox::test {
namespace {

struct LineCase {
    int range;    // 0: 100 ms, 1: 1000 ms, 2: 5000 ms
    float time;   // "Dly Time"
    int expected; // trunc(t fs / 1000) at 44100 Hz
};

// Both lines, each case on its own side in turn; the other side stays silent.
TEST(DelayLine, ImpulseLeavesAfterExactlyTheDelayInSamples) {
    const LineCase cases[] = {
        {0, 0.0f, 0},      // zero delay: the sample just written
        {0, 0.1f, 441},    // 10 ms
        {0, 0.25f, 1102},  // 25 ms = 1102.5 samples
        {1, 0.5f, 22050},  // 500 ms
        {1, 0.123f, 5424}, // 123 ms = 5424.3 samples
        {2, 1.0f, 220500}, // 5000 ms: the whole line
        {2, 0.4f, 88200},  // the construction time, 2000 ms
    };
    for (const LineCase& c : cases) {
        for (int side = 0; side < 2; ++side) {
            Rig rig;
            rig.bareDelay();
            const int other = (c.range + 1) % 3;
            if (side == 0)
                rig.times(c.range, c.time, other, 0.7f);
            else
                rig.times(other, 0.7f, c.range, c.time);
            const int frames = c.expected + 64;
            const std::vector<float> in = impulse(frames);
            const Stereo out =
                side == 0 ? rig.render(in, {}, 512) : rig.render(std::vector<float>(frames), in, 512);
            const std::vector<float>& hit = side == 0 ? out.left : out.right;
            const std::vector<float>& quiet = side == 0 ? out.right : out.left;
            const std::vector<int> events = eventsOf(hit);
            ASSERT_EQ(events.size(), 1u) << "range " << c.range << " time " << c.time << " side " << side;
            EXPECT_EQ(events[0], c.expected) << "range " << c.range << " time " << c.time << " side " << side;
            EXPECT_NEAR(hit[c.expected], 1.0f, 1e-6f);
            EXPECT_TRUE(eventsOf(quiet).empty());
        }
    }
}

// The same at the host's rate, up to 768 kHz: the lines are sized for five seconds there and the delay is
// trunc(t fs / 1000) exactly, also where t fs does not fit a float's 24 bits (1525 ms at 352.8 kHz is
// 538020 samples, not one fewer).
TEST(DelayLine, ImpulseLeavesAfterExactlyTheDelayAtEveryRate) {
    const struct {
        float rate;
        int range;
        float time;
        int expected;
    } cases[] = {
        {44100.0f, 2, 0.61f, 134505},   // 3050 ms
        {352800.0f, 1, 0.375f, 132300}, // 375 ms
        {352800.0f, 2, 0.305f, 538020}, // 1525 ms
        {384000.0f, 1, 0.375f, 144000}, // 375 ms
        {384000.0f, 2, 0.1f, 192000},   // 500 ms
        {768000.0f, 1, 0.375f, 288000}, // 375 ms
        {768000.0f, 2, 1.0f, 3840000},  // 5000 ms: the whole line
    };
    for (const auto& c : cases) {
        Rig rig(c.rate);
        ASSERT_EQ(rig.s.sampleRate, c.rate);
        rig.bareDelay();
        rig.times(c.range, c.time, 0, 0.0f);
        const int frames = c.expected + 64;
        const Stereo out = rig.render(impulse(frames), {}, 512);
        const std::vector<int> events = eventsOf(out.left);
        ASSERT_EQ(events.size(), 1u) << c.rate << " Hz, time " << c.time;
        EXPECT_EQ(events[0], c.expected) << c.rate << " Hz, time " << c.time;
        EXPECT_EQ(rig.s.delayLen, 5 * static_cast<int>(c.rate) + 1);
    }
}

// Distance between write and read position of side k, in buffer samples.
int lineDelay(const EngineState& s, int k) {
    int d = s.lines.writePos[k] - s.lines.readPos[k];
    return d < 0 ? d + s.delayLen : d;
}

struct FadeTrace {
    int jumps = 0;
    int jumpAt = -1;      // sample index (after the first change) at which the read position moved
    int newDelay = -1;    // distance after the jump
    int floorAt = -1;     // first sample with readGain <= 0.001
    int recoveredAt = -1; // first sample after the jump with readGain back at 1
    bool monotonic = true;
};

// Runs a DC input sample by sample, applying each change at its sample index, and follows the line state.
FadeTrace traceFade(Rig& rig, const std::vector<std::pair<int, float>>& changes, int frames) {
    FadeTrace t;
    int prevDelay = lineDelay(rig.s, 0);
    float prevGain = rig.s.lines.readGain[0];
    bool falling = false;
    size_t next = 0;
    for (int n = 0; n < frames; ++n) {
        while (next < changes.size() && changes[next].first == n) {
            rig.set(kDlyLTime, changes[next].second);
            falling = true;
            ++next;
        }
        float l, r;
        rig.step(1.0f, 1.0f, l, r);
        const float g = rig.s.lines.readGain[0];
        const int d = lineDelay(rig.s, 0);
        if (d != prevDelay) {
            ++t.jumps;
            t.jumpAt = n;
            t.newDelay = d;
            falling = false;
        } else if (falling ? g > prevGain : g < prevGain) {
            t.monotonic = false;
        }
        if (t.floorAt < 0 && g <= 0.001f) t.floorAt = n;
        if (t.jumpAt >= 0 && t.recoveredAt < 0 && g == 1.0f) t.recoveredAt = n;
        EXPECT_NEAR(l, g, 1e-6f) << "the line output is the DC level times the fade gain, sample " << n;
        prevDelay = d;
        prevGain = g;
    }
    return t;
}

TEST(DelayLine, TimeChangeFadesOutJumpsOnceAndFadesBackIn) {
    Rig rig;
    rig.bareDelay();
    rig.times(0, 0.1f, 0, 0.1f);                                                // 10 ms = 441 samples
    rig.render(std::vector<float>(1000, 1.0f), std::vector<float>(1000, 1.0f)); // line full of DC
    const FadeTrace t = traceFade(rig, {{0, 0.2f}}, 10000);                     // 20 ms
    EXPECT_EQ(t.jumps, 1);
    EXPECT_EQ(t.newDelay, 882);
    EXPECT_NEAR(t.floorAt, 4409, 1); // 4410 multiplications by 0.001^(1/4410), counted from 0
    EXPECT_EQ(t.jumpAt, t.floorAt);  // the jump happens on the sample that reaches the floor
    EXPECT_NEAR(t.recoveredAt - t.jumpAt, 4410, 2);
    EXPECT_TRUE(t.monotonic);
    EXPECT_FALSE(rig.s.timeChanged[0]);
}

TEST(DelayLine, TwoChangesTenMillisecondsApartGiveOneJumpToTheSecondTime) {
    Rig rig;
    rig.bareDelay();
    rig.times(0, 0.1f, 0, 0.1f);
    rig.render(std::vector<float>(1000, 1.0f), std::vector<float>(1000, 1.0f));
    const FadeTrace t = traceFade(rig, {{0, 0.2f}, {441, 0.3f}}, 10000);
    EXPECT_EQ(t.jumps, 1);
    EXPECT_EQ(t.newDelay, 1323);     // 30 ms
    EXPECT_NEAR(t.floorAt, 4409, 1); // the second change does not restart the fade-out
    EXPECT_TRUE(t.monotonic);
}

TEST(DelayLine, SidesFadeIndependently) {
    Rig rig;
    rig.bareDelay();
    rig.times(0, 0.1f, 0, 0.1f);
    rig.render(std::vector<float>(1000, 1.0f), std::vector<float>(1000, 1.0f));
    rig.set(kDlyLTime, 0.2f);
    const Stereo out = rig.render(std::vector<float>(2000, 1.0f), std::vector<float>(2000, 1.0f));
    EXPECT_LT(out.left.back(), 0.5f);
    for (float r : out.right)
        ASSERT_NEAR(r, 1.0f, 1e-6f);
}

// Echo k (k = 1, 2, ...) of an impulse with feedback lies at k (D + 1) - 1: the tap feeds the next sample.
TEST(Feedback, EchoesRepeatWithOneSampleOfLoopLagAndTheFeedbackGain) {
    Rig rig;
    rig.bareDelay();
    rig.set(kDlyLFb, 0.5f);
    rig.set(kDlyLFbPan, 0.0f); // left feeds itself
    rig.times(0, 0.1f, 0, 0.1f);
    const Stereo out = rig.render(impulse(2000), {});
    const std::vector<int> events = eventsOf(out.left, 1e-3f);
    ASSERT_EQ(events.size(), 4u);
    float gain = 1.0f;
    for (int k = 1; k <= 4; ++k) {
        EXPECT_EQ(events[k - 1], k * 442 - 1);
        EXPECT_NEAR(out.left[events[k - 1]], gain, 1e-6f);
        gain *= 0.5f;
    }
    EXPECT_TRUE(eventsOf(out.right).empty());
}

TEST(Feedback, ZeroDelayFeedsBackWithOneSampleLag) {
    Rig rig;
    rig.bareDelay();
    rig.set(kDlyLFb, 0.5f);
    rig.times(0, 0.0f, 0, 0.0f);
    const Stereo out = rig.render(impulse(8), {});
    for (int n = 0; n < 4; ++n)
        EXPECT_NEAR(out.left[n], std::pow(0.5f, n), 1e-6f) << n;
}

struct PanCase {
    const char* name;
    float panL, panR, fbL, fbR;
    // Expected echoes of a left impulse above 0.2: (side, sample, amplitude); left D = 441, right D = 882.
    std::vector<std::tuple<int, int, float>> echoes;
};

TEST(Feedback, PanRoutesEachSidesFeedback) {
    const PanCase cases[] = {
        {"self", 0.0f, 1.0f, 0.5f, 0.5f, {{0, 441, 1.0f}, {0, 883, 0.5f}, {0, 1325, 0.25f}}},
        // Ping-pong: left output feeds the right line, which feeds the left line.
        {"ping-pong", 1.0f, 0.0f, 0.5f, 0.5f, {{0, 441, 1.0f}, {1, 1324, 0.5f}, {0, 1766, 0.25f}}},
        // With the right feedback at 0 the right line repeats the left echo once and stops.
        {"ping-pong, right fb 0", 1.0f, 0.0f, 0.5f, 0.0f, {{0, 441, 1.0f}, {1, 1324, 0.5f}}},
        // Even split: half of the left tap into each line.
        {"split",
         0.5f,
         0.5f,
         1.0f,
         0.0f,
         {{0, 441, 1.0f}, {0, 883, 0.5f}, {1, 1324, 0.5f}, {0, 1325, 0.25f}, {1, 1766, 0.25f}}},
    };
    for (const PanCase& c : cases) {
        Rig rig;
        rig.bareDelay();
        rig.set(kDlyLFbPan, c.panL);
        rig.set(kDlyRFbPan, c.panR);
        rig.set(kDlyLFb, c.fbL);
        rig.set(kDlyRFb, c.fbR);
        rig.times(0, 0.1f, 0, 0.2f);
        const Stereo out = rig.render(impulse(2000), {});
        std::vector<std::tuple<int, int, float>> seen;
        for (int side = 0; side < 2; ++side) {
            const std::vector<float>& x = side == 0 ? out.left : out.right;
            for (int at : eventsOf(x, 0.2f))
                seen.emplace_back(side, at, x[at]);
        }
        std::sort(seen.begin(), seen.end(),
                  [](const auto& a, const auto& b) { return std::get<1>(a) < std::get<1>(b); });
        ASSERT_EQ(seen.size(), c.echoes.size()) << c.name;
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(std::get<0>(seen[i]), std::get<0>(c.echoes[i])) << c.name << " echo " << i;
            EXPECT_EQ(std::get<1>(seen[i]), std::get<1>(c.echoes[i])) << c.name << " echo " << i;
            EXPECT_NEAR(std::get<2>(seen[i]), std::get<2>(c.echoes[i]), 1e-6f) << c.name << " echo " << i;
        }
    }
}

TEST(Feedback, FbInvAlternatesTheEchoes) {
    Rig rig;
    rig.bareDelay();
    rig.set(kDlyLFb, 1.0f);
    rig.set(kDlyLFbInv, 1.0f);
    rig.times(0, 0.1f, 0, 0.1f);
    const Stereo out = rig.render(impulse(2000), {});
    for (int k = 1; k <= 4; ++k)
        EXPECT_NEAR(out.left[k * 442 - 1], k % 2 ? 1.0f : -1.0f, 1e-6f) << k;
}

TEST(Feedback, DlyInvInvertsTheWetOnly) {
    Rig rig;
    rig.bareDelay();
    rig.set(kMainMix, 0.5f);
    rig.set(kDlyLFb, 1.0f);
    rig.set(kDlyLDlyInv, 1.0f);
    rig.times(0, 0.1f, 0, 0.1f);
    const Stereo out = rig.render(impulse(2000), {});
    EXPECT_NEAR(out.left[0], 0.5f, 1e-6f); // dry half, not inverted
    // Every echo inverted, none alternating: the feedback stays positive.
    for (int k = 1; k <= 4; ++k)
        EXPECT_NEAR(out.left[k * 442 - 1], -0.5f, 1e-6f) << k;
}

// Without the drive, a tap beyond +-1 enters the next sample as its sign; smaller ones pass.
TEST(Feedback, TapLimitWithoutDrive) {
    const struct {
        float in, secondEcho;
    } cases[] = {{3.2f, 0.5f}, {-3.2f, -0.5f}, {-0.5f, -0.25f}, {1.0f, 0.5f}};
    for (const auto& c : cases) {
        Rig rig;
        rig.bareDelay();
        rig.set(kDlyLFb, 0.5f);
        rig.times(0, 0.1f, 0, 0.1f);
        const Stereo out = rig.render(impulse(1000, c.in), {});
        EXPECT_NEAR(out.left[441], c.in, 1e-6f);
        EXPECT_NEAR(out.left[883], c.secondEcho, 1e-6f) << c.in;
    }
}

// With the drive on the loop is bounded by the drive instead: a first echo of 2.56 (3.2 after the drive's
// knee) re-enters as 1.28 and the drive softens it only slightly, far above the limited 0.5.
TEST(Feedback, TapIsNotLimitedWithTheDriveOn) {
    Rig rig;
    rig.bareDelay();
    rig.set(kDlyLFb, 0.5f);
    rig.set(kDrvOn, 1.0f);
    rig.times(0, 0.1f, 0, 0.1f);
    const Stereo out = rig.render(impulse(1000, 3.2f), {});
    EXPECT_GT(out.left[441], 1.0f);
    EXPECT_GT(out.left[883], 1.0f);
}

} // namespace
} // namespace ferrox::test
