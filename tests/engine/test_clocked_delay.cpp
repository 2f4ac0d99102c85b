// Clocked delay: equivalence with the plain line at clock 1, delay time against clock, gliding clock sweeps,
// clock limits, the anti-alias filter at every sample rate, its priming, and the shared line positions.
#include "engine/ClockedDelay.h"
#include "engine/Constants.h"
#include "engine/Engine.h"
#include "tests/common/TestHelpers.h"
#include "tests/engine/EngineRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace ferrox {
namespace {

constexpr double kPi = kPiDouble;

// A bare delay line for the stage functions.
struct Line {
    std::vector<float> buf;
    int writePos = 0;
    int readPos = 0;
    Line(int len, int delay) : buf(static_cast<size_t>(len), 0.0f), readPos((len - delay) % len) {}
    int len() const { return static_cast<int>(buf.size()); }
};

float plainStep(Line& l, float x) {
    l.buf[static_cast<size_t>(l.writePos)] = x;
    const float r = l.buf[static_cast<size_t>(l.readPos)];
    if (++l.writePos == l.len()) l.writePos = 0;
    if (++l.readPos == l.len()) l.readPos = 0;
    return r;
}

float clockedStep(ClockedDelayState& c, Line& l, float clock, float x) {
    pushInputHistory(c, x, 0.0f);
    return clockedDelaySide(c, 0, clock, l.buf.data(), l.writePos, l.readPos, l.len());
}

// An engine reduced to its delay lines (wet only, no feedback, every other section off) with the clocked line
// on and both sides at the same time.
struct Rig : test::Rig {
    explicit Rig(float vcoManual, float timeMs, float vcoMod = 0.5f) {
        bareDelay();
        set(kVcoOn, 1.0f);
        set(kVcoManual, vcoManual);
        set(kVcoMod, vcoMod);
        const int range = timeMs > 1000.0f ? 2 : (timeMs > 100.0f ? 1 : 0);
        const float rangeMs[3] = {100.0f, 1000.0f, 5000.0f};
        times(range, timeMs / rangeMs[range], range, timeMs / rangeMs[range]);
    }
    // The same mono input on both sides, processed in blocks; returns the left output.
    std::vector<float> run(const std::vector<float>& input, int blockSize = 256) {
        return render(input, input, blockSize).left;
    }
};

TEST(ClockedDelay, ClockOneIsThePlainDelayThreeSamplesLater) {
    ferrox_test::UniformNoise noise(7, 1.0f);
    for (int delay : {0, 1, 100, 999}) {
        SCOPED_TRACE(delay);
        Line plain(1000, delay), clocked(1000, delay);
        ClockedDelayState c;
        resetClockedDelay(c);
        std::vector<float> p, q;
        for (int n = 0; n < 5000; ++n) {
            const float x = noise();
            p.push_back(plainStep(plain, x));
            q.push_back(clockedStep(c, clocked, 1.0f, x));
            ASSERT_EQ(c.clockPos[0], 0.0f); // v = 0: the output is y1 exactly in reach
        }
        for (int n = 0; n < 3; ++n)
            EXPECT_EQ(q[static_cast<size_t>(n)], 0.0f);
        for (size_t n = 3; n < q.size(); ++n)
            ASSERT_EQ(q[n], p[n - 3]) << n; // the cubics at their end points are the values there
    }
}

TEST(ClockedDelay, EngineAtClockOneKeepsOneBufferSamplePerInputSample) {
    Rig rig(0.5f, 10.0f);
    const int w0 = rig.s.lines.writePos[0];
    const std::vector<float> in(4410, 0.25f);
    rig.run(in);
    EXPECT_EQ(rig.s.clock.clockRate[0], 1.0f);
    EXPECT_EQ(rig.s.clock.clockPos[0], 0.0f);
    EXPECT_EQ((rig.s.lines.writePos[0] - w0 + rig.s.delayLen) % rig.s.delayLen, 4410);
}

// An impulse through the engine: the delay heard is D / clock input samples plus a few samples of
// interpolation and anti-alias latency.
TEST(ClockedDelay, DelayHeardScalesWithTheClock) {
    struct Case {
        float vcoManual;
        double expectedSamples;
    };
    for (const Case& c : {Case{0.5f, 44100.0}, Case{1.0f, 22050.0}, Case{0.0f, 88200.0}}) {
        SCOPED_TRACE(c.vcoManual);
        Rig rig(c.vcoManual, 1000.0f);
        std::vector<float> in(100000, 0.0f);
        in[100] = 1.0f;
        const std::vector<float> out = rig.run(in);
        size_t peak = 0;
        for (size_t n = 0; n < out.size(); ++n)
            if (std::fabs(out[n]) > std::fabs(out[peak])) peak = n;
        const double heard = static_cast<double>(peak) - 100.0;
        EXPECT_GE(heard, c.expectedSamples);
        EXPECT_LE(heard, c.expectedSamples + 8.0);
    }
}

// Counts upward zero crossings of x over [from, to) and returns the frequency they give.
double crossingHz(const std::vector<float>& x, size_t from, size_t to) {
    int crossings = 0;
    for (size_t n = from + 1; n < to; ++n)
        if (x[n - 1] < 0.0f && x[n] >= 0.0f) ++crossings;
    return crossings * 44100.0 / static_cast<double>(to - from);
}

TEST(ClockedDelay, SweepingVcoManualGlidesWithoutClicks) {
    // A 220 Hz sine at 0.5 through a 500 ms line; "Vco Manual" ramps from 0.5 (clock 1) to 1 (clock 2) over
    // two seconds in 32-sample steps, holds, and ramps back. The clock change bends the pitch of what is in
    // the line; the waveform itself stays continuous.
    Rig rig(0.5f, 500.0f);
    const double f = 220.0;
    const double amp = 0.5;
    const int block = 32;
    const int seconds = 9;
    std::vector<float> in(static_cast<size_t>(44100 * seconds));
    for (size_t n = 0; n < in.size(); ++n)
        in[n] = static_cast<float>(amp * std::sin(2.0 * kPi * f * static_cast<double>(n) / 44100.0));
    std::vector<float> out;
    for (size_t done = 0; done < in.size(); done += block) {
        const double t = static_cast<double>(done) / 44100.0;
        // 0..1 s still, 1..3 s up, 3..5 s hold, 5..7 s down, 7..9 s still.
        double v = 0.5;
        if (t >= 1.0 && t < 3.0)
            v = 0.5 + 0.25 * (t - 1.0);
        else if (t >= 3.0 && t < 5.0)
            v = 1.0;
        else if (t >= 5.0 && t < 7.0)
            v = 1.0 - 0.25 * (t - 5.0);
        rig.set(kVcoManual, static_cast<float>(v));
        const size_t end = std::min(in.size(), done + block);
        const std::vector<float> chunk(in.begin() + static_cast<long>(done),
                                       in.begin() + static_cast<long>(end));
        const std::vector<float> y = rig.run(chunk, block);
        out.insert(out.end(), y.begin(), y.end());
    }
    // The steepest a 0.5 sine can move per sample at twice 220 Hz is 2 pi 440 0.5 / 44100 = 0.031; a
    // discontinuity in the read would jump by up to the amplitude.
    float maxStep = 0.0f;
    for (size_t n = 44100; n < out.size(); ++n)
        maxStep = std::max(maxStep, std::fabs(out[n] - out[n - 1]));
    EXPECT_LT(maxStep, 0.04f);
    // The repeats glide: above the input pitch while the clock rises, below it while it falls, back at it
    // when the clock is steady.
    EXPECT_GT(crossingHz(out, 44100 * 2, 44100 * 3), 240.0);
    EXPECT_LT(crossingHz(out, 44100 * 6, 44100 * 7), 205.0);
    EXPECT_NEAR(crossingHz(out, 44100 * 4, 44100 * 5), 220.0, 2.0);
    EXPECT_NEAR(crossingHz(out, 44100 * 8, 44100 * 9), 220.0, 2.0);
}

TEST(ClockedDelay, ClockStaysWithinAnEighthAndEight) {
    const float inf = std::numeric_limits<float>::infinity();
    const float requests[] = {100.0f,
                              8.5f,
                              8.0f,
                              1.0f,
                              0.125f,
                              0.01f,
                              0.0f,
                              -3.0f,
                              inf,
                              -inf,
                              std::numeric_limits<float>::quiet_NaN()};
    for (float request : requests) {
        SCOPED_TRACE(request);
        Line line(1000, 500);
        ClockedDelayState c;
        resetClockedDelay(c);
        for (int n = 0; n < 200; ++n) {
            const int before = line.writePos;
            const float y = clockedStep(c, line, request, 0.5f);
            const int writes = (line.writePos - before + line.len()) % line.len();
            ASSERT_LE(writes, 8);
            ASSERT_TRUE(std::isfinite(y));
            ASSERT_GE(c.clockRate[0], kClockMin);
            ASSERT_LE(c.clockRate[0], kClockMax);
        }
    }
}

TEST(ClockedDelay, EngineClockStaysInRangeUnderFullModulation) {
    ferrox_test::UniformNoise noise(11, 1.0f);
    float lo = 100.0f, hi = 0.0f;
    for (float manual : {0.0f, 1.0f}) {
        for (float vcoMod : {0.0f, 1.0f}) {
            for (float source : {0.0f, 1.0f}) {
                Rig rig(manual, 100.0f, vcoMod);
                rig.set(kMainIn, 1.0f); // input gain 4
                rig.set(kModOn, 1.0f);
                rig.set(kModSource, source);
                rig.set(kModSens, 1.0f);
                rig.set(kModLfoWave, stepCenter(kLfoSquare, 5));
                rig.set(kModLfoRate, 0.3f);
                std::vector<float> in(256);
                for (int b = 0; b < 400; ++b) {
                    const float level = (b / 50) % 2 ? 1.0f : 0.0f; // loud and silent stretches
                    for (float& x : in)
                        x = level * noise();
                    rig.run(in);
                    for (int k = 0; k < 2; ++k) {
                        ASSERT_GE(rig.s.clock.clockRate[k], kClockMin);
                        ASSERT_LE(rig.s.clock.clockRate[k], kClockMax);
                        lo = std::min(lo, rig.s.clock.clockRate[k]);
                        hi = std::max(hi, rig.s.clock.clockRate[k]);
                    }
                }
            }
        }
    }
    // The extremes are reached, so the limits above were really exercised.
    EXPECT_LT(lo, 0.13f);
    EXPECT_GT(hi, 7.8f);
}

TEST(ClockedDelay, FullLengthDelayReadsTheOldestSamplesAtAnyClock) {
    // Read position one ahead of the write position: the line's whole length. The reads of each input sample
    // must see the old contents before the writes of the same sample reach them.
    for (float clock : {1.0f, 3.0f, 8.0f}) {
        Line line(1000, 999);
        std::fill(line.buf.begin(), line.buf.end(), 1.0f);
        ClockedDelayState c;
        resetClockedDelay(c);
        for (int n = 0; n < 100; ++n) {
            const float y = clockedStep(c, line, clock, 0.0f);
            if (n >= 4) {
                ASSERT_FLOAT_EQ(y, 1.0f) << clock << " " << n;
            }
        }
    }
}

// Gain of the two anti-alias biquads at a frequency, measured with a sine after settling.
double antiAliasGain(ClockedDelayState& c, double f, double fs) {
    resetClockedDelay(c);
    const int settle = static_cast<int>(fs * 0.2);
    // A whole number of periods in about half a second, so the correlation has no leakage.
    const double periods = std::max(1.0, std::round(f * 0.5));
    const int length = static_cast<int>(std::round(periods * fs / f));
    double sinSum = 0.0, cosSum = 0.0;
    for (int n = 0; n < settle + length; ++n) {
        const double phase = 2.0 * kPi * f * n / fs;
        float xL = static_cast<float>(std::sin(phase));
        float xR = xL;
        antiAliasStep(c, xL, xR);
        if (n >= settle) {
            sinSum += xL * std::sin(phase);
            cosSum += xL * std::cos(phase);
        }
    }
    return 2.0 * std::hypot(sinSum, cosSum) / length;
}

TEST(AntiAlias, StableLowPassAtEverySampleRate) {
    const float rates[] = {4096.0f,  8000.0f,  11025.0f, 16000.0f, 22050.0f, 27999.0f,  28000.0f,  30000.0f,
                           32000.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 176400.0f, 192000.0f, 200000.0f};
    for (float fs : rates) {
        SCOPED_TRACE(fs);
        ClockedDelayState c;
        designAntiAliasFilter(c, kAntiAliasHz, fs);
        const float a1 = c.aaCoef[3];
        const float a2 = c.aaCoef[4];
        // Both poles inside the unit circle: the stability triangle of a second-order recursion.
        EXPECT_LT(a2, 1.0f);
        EXPECT_LT(std::fabs(a1), 1.0f + a2);
        const double corner = antiAliasDesignHz(kAntiAliasHz, fs);
        EXPECT_LT(corner, 0.5 * fs);
        if (fs >= 32000.0f) {
            EXPECT_EQ(corner, kAntiAliasHz);
        }
        // Unity in the pass band, -6 dB (two Butterworth stages of -3 dB) at the corner, deep stop near half
        // the sample rate, falling all the way.
        EXPECT_NEAR(antiAliasGain(c, corner * 0.05, fs), 1.0, 0.002);
        EXPECT_NEAR(antiAliasGain(c, corner, fs), 0.5, 0.01);
        EXPECT_LT(antiAliasGain(c, 0.49 * fs, fs), 0.01);
        double last = 2.0;
        for (double f = corner * 0.1; f < 0.49 * fs; f += 0.05 * fs) {
            const double g = antiAliasGain(c, f, fs);
            EXPECT_LT(g, last + 1e-3) << f;
            last = g;
        }
        // An impulse dies away to nothing.
        resetClockedDelay(c);
        float xL = 1.0f, xR = 1.0f;
        antiAliasStep(c, xL, xR);
        for (int n = 0; n < static_cast<int>(fs); ++n) {
            xL = xR = 0.0f;
            antiAliasStep(c, xL, xR);
        }
        EXPECT_LT(std::fabs(xL), 1e-12f);
    }
}

TEST(AntiAlias, SilenceAfterSoundLeavesNoSubnormalState) {
    for (float fs : {8000.0f, 44100.0f, 192000.0f}) {
        ClockedDelayState c;
        designAntiAliasFilter(c, kAntiAliasHz, fs);
        resetClockedDelay(c);
        float xL = 1.0f, xR = -0.5f;
        antiAliasStep(c, xL, xR);
        int subnormal = 0;
        for (int n = 0; n < static_cast<int>(fs) * 5; ++n) {
            xL = xR = 0.0f;
            antiAliasStep(c, xL, xR);
            for (int k = 0; k < 2; ++k)
                for (int stage = 0; stage < 2; ++stage)
                    for (float v : c.aaState[k][stage])
                        subnormal += std::fpclassify(v) == FP_SUBNORMAL;
        }
        EXPECT_EQ(subnormal, 0) << fs;
        EXPECT_LT(std::fabs(xL), 1e-20f); // at most a residue at the flush's granularity
    }
}

TEST(AntiAlias, PrimingSettlesTheFilterOnTheLastInput) {
    ClockedDelayState c;
    designAntiAliasFilter(c, kAntiAliasHz, 44100.0f);
    resetClockedDelay(c);
    primeAntiAlias(c, 0.3f, -0.7f);
    for (int n = 0; n < 100; ++n) {
        float xL = 0.3f, xR = -0.7f;
        antiAliasStep(c, xL, xR);
        ASSERT_NEAR(xL, 0.3f, 1e-6f);
        ASSERT_NEAR(xR, -0.7f, 1e-6f);
    }
}

TEST(AntiAlias, EnginePrimesOnlyWhileTheClockedLineIsOff) {
    for (bool vco : {false, true}) {
        Rig rig(0.5f, 10.0f);
        rig.set(kVcoOn, vco ? 1.0f : 0.0f);
        std::vector<float> in(64, 0.0f);
        in.back() = 0.4f; // the last line input of the block (input gain 1, no feedback)
        rig.run(in, 64);
        int primed = 0;
        for (int stage = 0; stage < 2; ++stage) {
            for (int i = 0; i < 4; ++i) {
                if (rig.s.clock.aaState[0][stage][i] == 0.4f) ++primed;
            }
        }
        // While the filter runs, only the newest input of its first stage holds the step.
        EXPECT_EQ(primed, vco ? 1 : 8);
    }
}

TEST(ClockedDelay, ResetClearsHistoriesAndSetsClockOne) {
    Rig rig(1.0f, 100.0f, 0.0f);
    rig.set(kModOn, 1.0f);
    std::vector<float> in(1024, 0.3f);
    rig.run(in);
    EXPECT_NE(rig.s.clock.clockRate[0], 1.0f);
    const float coef = rig.s.clock.aaCoef[0];
    resetEngineState(rig.s);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(rig.s.clock.clockRate[k], 1.0f);
        EXPECT_EQ(rig.s.clock.clockPos[k], 0.0f);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(rig.s.clock.inHist[k][i], 0.0f);
            EXPECT_EQ(rig.s.clock.outHist[k][i], 0.0f);
            EXPECT_EQ(rig.s.clock.aaState[k][0][i], 0.0f);
            EXPECT_EQ(rig.s.clock.aaState[k][1][i], 0.0f);
        }
    }
    EXPECT_EQ(rig.s.clock.aaCoef[0], coef);
}

TEST(ClockedDelay, LinePositionsKeepTheirDistanceAtAnyClock) {
    Rig rig(1.0f, 300.0f, 0.0f); // clock 4
    const int len = rig.s.delayLen;
    const int distance = (rig.s.lines.writePos[0] - rig.s.lines.readPos[0] + len) % len;
    std::vector<float> in(10000, 0.1f);
    rig.run(in);
    rig.set(kVcoOn, 0.0f);
    rig.run(in);
    EXPECT_EQ((rig.s.lines.writePos[0] - rig.s.lines.readPos[0] + len) % len, distance);
    EXPECT_EQ(distance, 13230);
}

// One side's run of buffer samples against the same run written out one buffer sample at a time (write,
// read, advance both): the same line and read history, bit for bit, for every count up to eight, with runs
// that wrap, reads that meet the run's own writes, and a zero delay.
TEST(ClockedDelay, BufferSampleRunsMatchOneBufferSampleAtATime) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f), fraction(0.0f, 1.0f);
    const int len = 24;
    for (int trial = 0; trial < 3000; ++trial) {
        std::vector<float> fast(static_cast<size_t>(len)), slow;
        for (float& v : fast)
            v = value(rng);
        slow = fast;
        const clock_detail::Cubic write(value(rng), value(rng), value(rng), value(rng));
        const float x2 = value(rng);
        const int n = 1 + trial % 8;
        const float perClock = 1.0f / (static_cast<float>(n) + fraction(rng));
        const float t = fraction(rng);
        const int w = static_cast<int>(rng() % len);
        const int r = trial % 5 == 0 ? w : static_cast<int>(rng() % len);
        float y[4] = {value(rng), value(rng), value(rng), value(rng)};
        float expected[4] = {y[0], y[1], y[2], y[3]};
        int wf = w, rf = r, ws = w, rs = r;
        clock_detail::writeReadRun(write, x2, t, perClock, n, fast.data(), wf, rf, len, y[0], y[1], y[2],
                                   y[3]);
        for (int j = 0; j < n; ++j) {
            const float u = (t + static_cast<float>(j)) * perClock;
            slow[static_cast<size_t>(ws)] = n == 1 && u == 1.0f ? x2 : write.at(u);
            std::copy(expected + 1, expected + 4, expected);
            expected[3] = slow[static_cast<size_t>(rs)];
            ws = (ws + 1) % len;
            rs = (rs + 1) % len;
        }
        ASSERT_EQ(fast, slow) << "trial " << trial << " n " << n << " w " << w << " r " << r;
        ASSERT_EQ(std::memcmp(y, expected, sizeof y), 0) << "trial " << trial;
        ASSERT_EQ(wf, ws);
        ASSERT_EQ(rf, rs);
    }
}

// The two-sided lane step against the one-sided step it stands for: the same outputs, positions and state,
// bit for bit, while the two clocks move apart (one gliding over the whole range, one jumping between the
// limits, NaN included) or share the gliding one, on a line short enough for reads to meet later writes and
// on one where the delay is 0.
TEST(ClockedLanes, MatchesTheOneSidedStepsBitForBit) {
    struct Case {
        int len, delayL, delayR;
        bool shared; // both sides on the gliding clock, so they take the same count of buffer samples
    };
    const Case cases[] = {{16, 13, 2, false},     {64, 0, 63, false}, {1000, 300, 999, false},
                          {1000, 300, 700, true}, {64, 0, 40, true},  {37, 20, 9, true}};
    const float jumps[] = {1.0f, 8.0f,  0.125f, 3.7f, std::numeric_limits<float>::quiet_NaN(),
                           1.0f, 20.0f, 0.01f};
    for (const Case& tc : cases) {
        ClockedDelayState scalar;
        Line l0(tc.len, tc.delayL), r0(tc.len, tc.delayR);
        ferrox_test::UniformNoise noise(7, 1.0f);
        // Start from a state with history in it.
        for (int n = 0; n < 40; ++n) {
            const float xL = noise(), xR = noise();
            pushInputHistory(scalar, xL, xR);
            clockedDelaySide(scalar, 0, 1.3f, l0.buf.data(), l0.writePos, l0.readPos, tc.len);
            clockedDelaySide(scalar, 1, 0.7f, r0.buf.data(), r0.writePos, r0.readPos, tc.len);
        }
        ClockedDelayState laned = scalar;
        Line l1 = l0, r1 = r0;
        ClockedLanes lanes(laned);
        float* lines[2] = {l1.buf.data(), r1.buf.data()};
        int writePos[2] = {l1.writePos, r1.writePos};
        int readPos[2] = {l1.readPos, r1.readPos};
        for (int n = 0; n < 4000; ++n) {
            const float xL = noise(), xR = noise();
            const float clockL = std::exp2(3.0f * std::sin(0.01f * static_cast<float>(n)));
            const float clockR = tc.shared ? clockL : n % 37 < 30 ? 1.0f : jumps[(n / 37) % 8];
            pushInputHistory(scalar, xL, xR);
            const float yL =
                clockedDelaySide(scalar, 0, clockL, l0.buf.data(), l0.writePos, l0.readPos, tc.len);
            const float yR =
                clockedDelaySide(scalar, 1, clockR, r0.buf.data(), r0.writePos, r0.readPos, tc.len);
            const lanes::F4 y = lanes.step(lanes::F4{clockL, clockR, 1.0f, 1.0f},
                                           lanes::F4{xL, xR, 0.0f, 0.0f}, lines, writePos, readPos, tc.len);
            ASSERT_EQ(y[0], yL) << tc.len << " sample " << n;
            ASSERT_EQ(y[1], yR) << tc.len << " sample " << n;
            ASSERT_EQ(writePos[0], l0.writePos);
            ASSERT_EQ(readPos[1], r0.readPos);
        }
        lanes.storeTo(laned);
        EXPECT_EQ(std::memcmp(&laned, &scalar, sizeof laned), 0) << tc.len;
        EXPECT_EQ(l1.buf, l0.buf) << tc.len;
        EXPECT_EQ(r1.buf, r0.buf) << tc.len;
    }
}

TEST(AntiAlias, ResumeRedesignsForTheNewRate) {
    test::Rig rig;
    EngineState& s = rig.s;
    for (float fs : {8000.0f, 22050.0f, 96000.0f}) {
        engineResume(s, nullptr, fs, 1024);
        ClockedDelayState expected;
        designAntiAliasFilter(expected, kAntiAliasHz, fs);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(s.clock.aaCoef[i], expected.aaCoef[i]) << fs;
        EXPECT_LT(s.clock.aaCoef[4], 1.0f);
    }
}

} // namespace
} // namespace ferrox
