// Modulation sources: LFO waveforms and stereo offset, "Mod On" gating, random draws and their re-alignment
// to the song position, the envelope follower and the ranges of the clock and cutoff ratios.
#include "engine/Constants.h"
#include "engine/Engine.h"
#include "engine/Modulation.h"
#include "engine/Power2.h"
#include "tests/engine/EngineRig.h"
#include "tests/engine/FloatSteps.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace ferrox {
namespace {

constexpr float kPiF = kPi;

// One modulation sample as the chain takes it while "Mod On": the pending requests, the LFO step and the mix,
// and the ratios raised from the mix's exponents.
void modulationStep(ModulationState& m, const ModulationInputs& in, RandomResync& resync) {
    takeLfoRequests(m, m);
    const ModulationExponents e = lfoStep(m, in, resync);
    m.clockMod[0] = power2(e.clock[0]);
    m.clockMod[1] = power2(e.clock[1]);
    m.cutoffMod = power2(e.cutoff);
}

// An engine with the modulation on and the LFO alone as its source, run one sample at a time by default so
// the LFO can be watched per sample.
struct Rig : test::Rig {
    Rig() {
        set(kModOn, 1.0f);
        set(kModSource, 0.0f);
    }
    // Runs n frames of silence in blocks of blockSize.
    void run(int n, int blockSize = 1) {
        if (blockSize == 1) {
            float l, r;
            for (int i = 0; i < n; ++i)
                step(0.0f, 0.0f, l, r);
        } else {
            silence(n, blockSize);
        }
    }
};

float waveValue(int wave) {
    return stepCenter(wave, 5);
}

TEST(LfoOffset, HalfGivesIdenticalSidesForEveryWaveform) {
    for (int wave = 0; wave < 5; ++wave) {
        SCOPED_TRACE(wave);
        Rig rig;
        rig.set(kModLfoRate, 1.0f); // 15 Hz: 60 random draws per second
        rig.set(kModLfoOffset, 0.5f);
        rig.set(kModLfoWave, waveValue(wave));
        int differing = 0;
        int changes = 0;
        float last = rig.s.mod.lfoValue[0];
        for (int n = 0; n < 20000; ++n) {
            rig.run(1);
            if (rig.s.mod.lfoValue[0] != rig.s.mod.lfoValue[1]) ++differing;
            if (rig.s.mod.lfoValue[0] != last) ++changes;
            last = rig.s.mod.lfoValue[0];
        }
        EXPECT_EQ(differing, 0);
        EXPECT_GT(changes, 10); // the LFO really moved
    }
}

TEST(LfoOffset, RandomSidesDrawSeparatelyAwayFromHalf) {
    Rig rig;
    rig.set(kModLfoRate, 1.0f);
    rig.set(kModLfoOffset, 0.75f);
    rig.set(kModLfoWave, waveValue(kLfoRandom));
    int differing = 0;
    for (int n = 0; n < 8000; ++n) {
        rig.run(1);
        if (rig.s.mod.lfoValue[0] != rig.s.mod.lfoValue[1]) ++differing;
    }
    EXPECT_GT(differing, 7000);
}

TEST(LfoOffset, FullOffsetPutsTheSinesInAntiphase) {
    Rig rig;
    rig.set(kModLfoRate, 0.7f);
    rig.set(kModLfoWave, waveValue(kLfoSine));
    rig.set(kModLfoOffset, 1.0f);
    double maxSum = 0.0;
    double peak = 0.0;
    for (int n = 0; n < 20000; ++n) {
        rig.run(1);
        const float l = rig.s.mod.lfoValue[0];
        const float r = rig.s.mod.lfoValue[1];
        maxSum = std::max(maxSum, std::fabs(static_cast<double>(l) + r));
        peak = std::max(peak, std::fabs(static_cast<double>(l)));
    }
    EXPECT_GT(peak, 0.99);
    // Two table entries half a period apart: 999/2 entries, so at most one table step (2 pi / 999) apart.
    EXPECT_LT(maxSum, 0.007);
}

TEST(LfoOffset, ChangingTheOffsetMovesTheSidesAroundTheBasePhase) {
    Rig rig;
    rig.set(kModLfoWave, waveValue(kLfoTriangle));
    rig.run(3000);
    rig.set(kModLfoOffset, 0.25f); // spread -pi/4
    rig.run(1);
    const float base = rig.s.mod.lfoPhase;
    const float inc = rig.s.lfoIncrement;
    auto wrap = [](float x) { return x > kPiF ? x - 2.0f * kPiF : (x < -kPiF ? x + 2.0f * kPiF : x); };
    EXPECT_NEAR(rig.s.mod.lfoPhaseL, wrap(base + kPiF / 4.0f), 4.0f * inc);
    EXPECT_NEAR(rig.s.mod.lfoPhaseR, wrap(base - kPiF / 4.0f), 4.0f * inc);
    EXPECT_NEAR(wrap(rig.s.mod.lfoPhaseL - rig.s.mod.lfoPhaseR), kPiF / 2.0f, 1e-5f);
}

TEST(LfoOffset, ChangesFromAnotherThreadAreNeverLost) {
    Rig rig;
    rig.set(kModLfoWave, waveValue(kLfoSine));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i)
            rig.set(kModLfoOffset, (i % 10) / 10.0f);
        rig.set(kModLfoOffset, 0.8f); // spread 0.3 pi
        done = true;
    });
    while (!done)
        rig.run(64, 64);
    writer.join();
    rig.run(1);
    auto wrap = [](float x) { return x > kPiF ? x - 2.0f * kPiF : (x < -kPiF ? x + 2.0f * kPiF : x); };
    EXPECT_NEAR(wrap(rig.s.mod.lfoPhaseR - rig.s.mod.lfoPhaseL), 0.6f * kPiF, 1e-4f);
    EXPECT_NEAR(wrap(rig.s.mod.lfoPhaseR - rig.s.mod.lfoPhase), 0.3f * kPiF, 1e-4f);
}

// A ramp table shows which entry a phase selects.
TEST(LfoSine, PhaseSelectsTableEntryFromZeroAtMinusPiTo999AtPi) {
    std::vector<float> ramp(1000);
    for (int i = 0; i < 1000; ++i)
        ramp[static_cast<size_t>(i)] = static_cast<float>(i);
    struct Case {
        float phase;
        float entry;
    };
    const Case cases[] = {
        {-kPiF, 0.0f}, {-kPiF / 2.0f, 249.0f}, {0.0f, 499.0f}, {kPiF / 2.0f, 749.0f}, {kPiF, 999.0f}};
    for (const Case& c : cases) {
        ModulationState m;
        m.lfoPhaseL = c.phase;
        m.lfoPhaseR = c.phase;
        const ModulationInputs in{kLfoSine, 0.0f, 0.99f, 0.01f, 0.0f, 4.0f, 0.0f, 0.0f, ramp.data()};
        RandomResync none;
        modulationStep(m, in, none);
        EXPECT_EQ(m.lfoValue[0], c.entry) << c.phase;
    }
}

TEST(LfoSine, EntryAtPiIsZeroInTheEngineTable) {
    Rig rig;
    EXPECT_NEAR(rig.s.sineTable[999], 0.0f, 1e-6f);
    EXPECT_EQ(rig.s.sineTable[0], 0.0f);
}

TEST(LfoWaveforms, ShapesOverOnePeriod) {
    // 1 Hz at 44100 Hz; collect one period of each waveform and check its extremes and shape.
    for (int wave = 0; wave < 4; ++wave) {
        SCOPED_TRACE(wave);
        Rig rig;
        rig.set(kModLfoRate, 0.25f); // 16^v - 1 = 1 Hz
        rig.set(kModLfoWave, waveValue(wave));
        float lo = 2.0f, hi = -2.0f, maxStep = 0.0f;
        float last = rig.s.mod.lfoValue[0];
        for (int n = 0; n < 44100 * 2; ++n) {
            rig.run(1);
            const float v = rig.s.mod.lfoValue[0];
            if (n > 44100) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
                maxStep = std::max(maxStep, std::fabs(v - last));
            }
            last = v;
        }
        // The smoother trails the saw's ramp by about 2 / (2 pi 30) and rounds off its drop.
        const float reach = wave == kLfoSaw ? 0.06f : 0.01f;
        EXPECT_NEAR(lo, -1.0f, reach);
        EXPECT_NEAR(hi, 1.0f, reach);
        // Square and saw edges pass the 30 Hz smoother: a jump of 2 becomes steps of 2 (1 - pole) at most.
        const float smoothStep = 2.0f * (1.0f - std::exp(-2.0f * kPiF * 30.0f / 44100.0f));
        // The sine moves by at most one table step (2 pi / 999) per sample, the triangle by 4 / 44100.
        const float bound[4] = {0.0064f, smoothStep * 1.01f, 1e-4f, smoothStep * 1.01f};
        EXPECT_LE(maxStep, bound[wave]);
    }
}

TEST(LfoRandom, FifteenHertzDrawsSixtyValuesPerSecond) {
    Rig rig;
    rig.set(kModLfoRate, 1.0f);
    rig.set(kModLfoWave, waveValue(kLfoRandom));
    int changes = 0;
    float last = rig.s.mod.lfoValue[0];
    for (int n = 0; n < 44100; ++n) {
        rig.run(1);
        if (rig.s.mod.lfoValue[0] != last) ++changes;
        last = rig.s.mod.lfoValue[0];
    }
    EXPECT_NEAR(changes, 60, 1);
}

TEST(LfoRandom, GeneratorIsPerInstanceAndReplaysAfterReset) {
    auto draws = [](Rig& rig) {
        std::vector<float> v;
        for (int n = 0; n < 4410; ++n) {
            rig.run(1);
            v.push_back(rig.s.mod.lfoValue[1]);
        }
        return v;
    };
    Rig a, b;
    for (Rig* r : {&a, &b}) {
        r->set(kModLfoRate, 1.0f);
        r->set(kModLfoOffset, 0.9f);
        r->set(kModLfoWave, waveValue(kLfoRandom));
    }
    const std::vector<float> first = draws(a);
    // Another instance running in between does not disturb the sequence.
    EXPECT_EQ(draws(b), first);
    resetEngineState(a.s);
    EXPECT_EQ(draws(a), first);
    for (float v : first) {
        EXPECT_GE(v, -1.0f);
        EXPECT_LE(v, 1.0f);
    }
}

TEST(RandomResync, CountdownToTheNextMultipleOfThePeriod) {
    struct Case {
        double ppq;
        int numerator;
        float bpm;
        int sampleRate;
        bool active;
        int countdown;
    };
    const Case cases[] = {
        {3.999, 1, 120.0f, 44100, true, 23},      // 0.001 quarter = 22.05 samples, the sample at or after it
        {0.0, 1, 120.0f, 44100, true, 0},         // a boundary on the block start is this block's
        {4.0, 2, 120.0f, 44100, true, 88200},     // numerator 2: every 8 quarters
        {9.0, 8, 60.0f, 48000, true, 23 * 48000}, // numerator 8: every 32 quarters
        {-6.0, 1, 120.0f, 44100, true, 44100},    // pre-roll: the next multiple is -4
        {3.99999, 1, 120.0f, 44100, true, 1},     // within the first sample: not lost
        {std::numeric_limits<double>::quiet_NaN(), 1, 120.0f, 44100, false, 0},
        {std::numeric_limits<double>::infinity(), 1, 120.0f, 44100, false, 0},
    };
    for (const Case& c : cases) {
        const RandomResync r =
            randomResyncFromPosition(c.ppq, randomRealignQuarters(c.numerator), c.bpm, c.sampleRate);
        EXPECT_EQ(r.active, c.active) << c.ppq;
        if (c.active) {
            EXPECT_EQ(r.countdown, c.countdown) << c.ppq;
        }
    }
    EXPECT_FALSE(randomResyncFromPosition(1.0, 0.0f, 120.0f, 44100).active);
}

TEST(RandomResync, RestartsTheSampleAndHoldClockAtTheCountdown) {
    std::vector<float> table(1000, 0.0f);
    for (int countdown : {0, 1, 100, 511}) {
        ModulationState m;
        // 0.01 Hz: left alone, the first draw would come after 25 s.
        const ModulationInputs in{
            kLfoRandom, 0.01f * kTwoPi / 44100.0f, 0.99f, 0.01f, 0.0f, 4.0f, 0.0f, 0.0f, table.data()};
        RandomResync r{true, countdown};
        int firstDraw = -1;
        for (int n = 0; n < 512 && firstDraw < 0; ++n) {
            modulationStep(m, in, r);
            if (m.lfoValue[0] != 0.0f) firstDraw = n;
        }
        EXPECT_EQ(firstDraw, countdown);
    }
}

// The LFO's run over a chunk against its step sample by sample, for every waveform: the same values and the
// same state after it, bit for bit, through phase wraps on every side, a random draw re-aligned inside the
// run and phases that are not numbers.
TEST(LfoRun, GivesTheStepsValuesAndStateBitForBit) {
    std::vector<float> table(1000);
    for (int i = 0; i < 1000; ++i)
        table[static_cast<size_t>(i)] = std::sin(static_cast<float>(i) / kSineTableScale);
    auto bits = [](float v) {
        std::uint32_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    for (int wave : {kLfoSine, kLfoSquare, kLfoTriangle, kLfoSaw, kLfoRandom}) {
        for (const float start : {-3.1f, kPi - 0.2f, kPi, notANumber}) {
            ModulationSignal byStep;
            byStep.lfoPhase = start;
            byStep.lfoPhaseL = 2.9f;
            byStep.lfoPhaseR = -0.4f;
            byStep.lfoValue[0] = 0.25f;
            byStep.randomPhase = 1.2f;
            ModulationSignal byRun = byStep;
            // About 0.2 rad per sample: every phase wraps within the run.
            const ModulationInputs in{wave, 0.2f, 0.9f, 0.1f, 0.0f, 4.0f, 0.0f, 0.0f, table.data()};
            RandomResync resyncStep{true, 17}, resyncRun{true, 17};
            constexpr int kLen = 61;
            float vL[kLen], vR[kLen];
            lfoRun(byRun, in, resyncRun, vL, vR, kLen);
            for (int j = 0; j < kLen; ++j) {
                lfoWaveStep(byStep, in, resyncStep);
                ASSERT_EQ(bits(vL[j]), bits(byStep.lfoValue[0])) << wave << " sample " << j;
                ASSERT_EQ(bits(vR[j]), bits(byStep.lfoValue[1])) << wave << " sample " << j;
            }
            EXPECT_EQ(0, std::memcmp(&byRun, &byStep, sizeof byRun)) << wave << " start " << start;
            EXPECT_EQ(resyncRun.active, resyncStep.active);
            EXPECT_EQ(resyncRun.countdown, resyncStep.countdown);
        }
    }
}

TEST(RandomResync, EngineReAlignsOnlyWhenTheHostGivesAPosition) {
    for (bool valid : {false, true}) {
        Rig rig;
        rig.set(kModLfoRate, 0.0f); // 0.01 Hz
        rig.set(kModLfoWave, waveValue(kLfoRandom));
        rig.host.ppqAvailable = valid;
        rig.host.ppq = 3.99; // the bar line 0.01 quarter (220.5 samples) into the block
        rig.run(512, 512);
        EXPECT_EQ(rig.s.mod.lfoValue[0] != 0.0f, valid);
    }
}

TEST(ModOn, OffHoldsRatiosAtOneAndTheLfoResumesWhereItStopped) {
    Rig paused, reference;
    for (Rig* r : {&paused, &reference}) {
        r->set(kModLfoRate, 0.6f);
        r->set(kModLfoWave, waveValue(kLfoSaw));
        r->set(kFltMod, 1.0f);
        r->set(kVcoMod, 1.0f);
        r->set(kModLfoOffset, 0.3f);
        r->run(1000);
    }
    // What the LFO does next when it is never stopped.
    std::vector<float> next[2];
    for (int n = 0; n < 3000; ++n) {
        reference.run(1);
        next[0].push_back(reference.s.mod.lfoValue[0]);
        next[1].push_back(reference.s.mod.lfoValue[1]);
    }
    EXPECT_NE(reference.s.mod.cutoffMod, 1.0f);
    EXPECT_NE(reference.s.mod.clockMod[0], 1.0f);

    paused.set(kModOn, 0.0f);
    const float phase = paused.s.mod.lfoPhase;
    const float value = paused.s.mod.lfoValue[0];
    for (int n = 0; n < 500; ++n) {
        paused.run(1);
        ASSERT_EQ(paused.s.mod.clockMod[0], 1.0f);
        ASSERT_EQ(paused.s.mod.clockMod[1], 1.0f);
        ASSERT_EQ(paused.s.mod.cutoffMod, 1.0f);
    }
    EXPECT_EQ(paused.s.mod.lfoPhase, phase);
    EXPECT_EQ(paused.s.mod.lfoValue[0], value);
    paused.set(kModOn, 1.0f);
    for (int n = 0; n < 3000; ++n) {
        paused.run(1);
        ASSERT_EQ(paused.s.mod.lfoValue[0], next[0][static_cast<size_t>(n)]) << n;
        ASSERT_EQ(paused.s.mod.lfoValue[1], next[1][static_cast<size_t>(n)]) << n;
    }
}

TEST(Envelope, LevelsMapToMinusOneZeroAndOne) {
    struct Case {
        float level;
        float envMod;
    };
    for (const Case& c : {Case{0.0f, -1.0f}, Case{0.5f, 0.0f}, Case{1.0f, 1.0f}}) {
        ModulationState m;
        const float coef = std::exp(-kTwoPi * 1000.0f / (100.0f * 44100.0f));
        const EnvelopeInputs in{coef, (1.0f - coef) / 4.0f, 1.0f, 4.0f, 1.0f};
        for (int n = 0; n < 44100; ++n)
            envelopeStep(m, in, c.level, c.level);
        EXPECT_NEAR(m.envMod[0], c.envMod, 1e-4f);
        EXPECT_NEAR(m.envMod[1], c.envMod, 1e-4f);
    }
}

// A smoothed "Mod Source" resting at 0 sits at the size of the denormal bias: the envelope then has no share
// in the modulation at all, whatever its level, while a source just above that keeps its share.
TEST(Envelope, SourceRestingAtZeroTakesNoShare) {
    struct Case {
        float modSource;
        float level;
        float envMod;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case& c : {Case{5e-11f, 1.0f, 0.0f}, Case{-5e-11f, 0.0f, 0.0f}, Case{0.0f, nan, 0.0f},
                          Case{1e-6f, 1.0f, 1e-6f}, Case{-1e-6f, 1.0f, -1e-6f}}) {
        ModulationSignal m;
        m.envState[0] = m.envState[1] = c.level;
        envelopeContribution(m, c.modSource);
        EXPECT_EQ(m.envMod[0], c.envMod) << c.modSource << " " << c.level;
        EXPECT_FALSE(std::signbit(m.envMod[0]) && c.envMod == 0.0f) << c.modSource;
        EnvelopeLanes lanes(m);
        m.envMod[0] = m.envMod[1] = 2.0f;
        lanes.contribution(m, c.modSource);
        EXPECT_EQ(m.envMod[1], c.envMod) << c.modSource << " " << c.level;
    }
}

TEST(Envelope, CornerFollowsEnvSpeed) {
    // A one-pole low-pass with its corner at 1000 / envSpeedMs Hz reaches 1 - 1/e of a step after
    // 1 / (2 pi fc) seconds.
    for (float speedMs : {100.0f, 550.0f, 1000.0f}) {
        ModulationState m;
        const float coef = std::exp(-kTwoPi * 1000.0f / (speedMs * 44100.0f));
        const EnvelopeInputs in{coef, (1.0f - coef) / 4.0f, 1.0f, 4.0f, 1.0f};
        int n = 0;
        while (m.envState[0] < 1.0f - std::exp(-1.0f)) {
            envelopeStep(m, in, 1.0f, 0.0f);
            ++n;
        }
        const double expected = 44100.0 / (2.0 * kPiDouble * 1000.0 / speedMs);
        EXPECT_NEAR(n, expected, 1.5) << speedMs;
        EXPECT_EQ(m.envState[1], 0.0f);
    }
}

TEST(Envelope, DecaysWithoutDenormals) {
    ModulationState m;
    m.envState[0] = 1.0f;
    const float coef = std::exp(-kTwoPi * 1000.0f / (100.0f * 44100.0f));
    const EnvelopeInputs in{coef, (1.0f - coef) / 4.0f, 16.0f, 4.0f, 1.0f};
    for (int n = 0; n < 441000; ++n) {
        envelopeStep(m, in, 0.0f, 0.0f);
        ASSERT_NE(std::fpclassify(m.envState[0]), FP_SUBNORMAL) << n;
    }
    EXPECT_LT(m.envState[0], 1e-20f);
}

TEST(ModulationMix, SourceSelectsLfoOrEnvelopeAndRatiosStayInRange) {
    std::vector<float> table(1000, 0.0f);
    struct Case {
        float modSource, lfo, env, vcoMod, filterMod;
        float clockL, cutoff;
    };
    // env is envMod as left by the envelope step; the driveWindow is 4.
    const Case cases[] = {
        {0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 2.0f, 8.0f},   // LFO only: one octave of clock, three of cutoff
        {0.0f, -1.0f, 0.0f, 1.0f, -1.0f, 0.5f, 8.0f}, // down an octave; "Flt Mod" inverts the cutoff
        {1.0f, 1.0f, 2.0f, 1.0f, 0.0f, std::exp2(0.5f), 1.0f}, // envelope only: divided by the window
        {1.0f, -1.0f, 40.0f, 1.0f, 0.0f, 2.0f, 1.0f},          // a loud envelope is capped at one octave up
        {0.5f, 1.0f, 0.0f, -1.0f, 0.5f, std::exp2(-0.5f), std::exp2(0.75f)},
    };
    for (const Case& c : cases) {
        ModulationState m;
        m.envMod[0] = c.env;
        m.envMod[1] = c.env;
        m.lfoValue[0] = m.lfoValue[1] = c.lfo;
        // The square waveform with its target equal to the held value keeps the value.
        m.lfoPhaseL = m.lfoPhaseR = c.lfo > 0.0f ? 1.0f : -1.0f;
        const ModulationInputs in{kLfoSquare, 0.0f,     0.5f,        0.5f,        c.modSource,
                                  4.0f,       c.vcoMod, c.filterMod, table.data()};
        RandomResync none;
        modulationStep(m, in, none);
        EXPECT_FLOAT_EQ(m.clockMod[0], c.clockL) << c.modSource << " " << c.env;
        EXPECT_FLOAT_EQ(m.cutoffMod, c.cutoff) << c.modSource << " " << c.env;
    }
}

// The inline power of two against the C library's over every 601st float of the range it evaluates itself
// (at most one step apart, well inside the 1e-6 the clock ratios need, and off in both directions),
// exactly 1 where the chain's ratios take 1 without it, the C library's beyond, and the pair and quad forms
// equal to it lane by lane.
TEST(Power2, WithinOneStepOfTheLibraryAndExactlyOneNearZero) {
    int differ = 0;
    int above = 0;
    for (std::uint32_t u = 0; u < 0x80000000u; u += 601) {
        float x;
        std::memcpy(&x, &u, sizeof x);
        if (!(x < 126.0f)) break;
        for (float v : {x, -x}) {
            const float got = power2(v);
            const float want = std::exp2(v);
            ASSERT_LE(floatsteps::stepsApart(got, want), 1) << v;
            if (got != want) ++differ;
            if (got > want) ++above;
            ASSERT_LE(std::fabs(static_cast<double>(got) / want - 1.0), 1e-6) << v;
            if (x < 0x1p-26f) {
                ASSERT_EQ(got, 1.0f) << v;
            }
            const lanes::F4 pair = power2Pair(lanes::F4{v, -v, 0.0f, 0.0f});
            ASSERT_EQ(pair[0], got) << v;
            ASSERT_EQ(pair[1], power2(-v)) << v;
            const lanes::F4 quad = power2Quad(lanes::F4{-v, 0.5f * v, v, 2.0f * v});
            ASSERT_EQ(quad[0], pair[1]) << v;
            ASSERT_EQ(quad[1], power2(0.5f * v)) << v;
            ASSERT_EQ(quad[2], got) << v;
            ASSERT_EQ(quad[3], power2(2.0f * v)) << v;
        }
    }
    // Of about 3.7e6 arguments: one-step differences in under 2 %, no more above than below by a fifth of
    // them (0.9 % and 57 % above when this was written).
    EXPECT_LT(differ, 70000);
    EXPECT_NEAR(above, differ - above, differ / 5) << differ;
    for (float v : {126.0f, -130.0f, 200.0f, -200.0f})
        EXPECT_EQ(power2(v), std::exp2(v)) << v;
    EXPECT_TRUE(std::isnan(power2(std::numeric_limits<float>::quiet_NaN())));
    const lanes::F4 wide = power2Pair(lanes::F4{0.5f, 300.0f, 0.0f, 0.0f});
    EXPECT_EQ(wide[0], power2(0.5f));
    EXPECT_EQ(wide[1], std::exp2(300.0f));
    const lanes::F4 wideQuad = power2Quad(lanes::F4{0.5f, -1.0f, -300.0f, 3.0f});
    EXPECT_EQ(wideQuad[0], power2(0.5f));
    EXPECT_EQ(wideQuad[2], std::exp2(-300.0f));
    EXPECT_EQ(wideQuad[3], 8.0f);
}

} // namespace
} // namespace ferrox
