// The factory set: names and the five fixed programs through the effect's bank, the rules the set keeps, and
// renders of every program through the engine (finite, bounded, audibly processed, synced echoes on time).
#include "MidiTestRig.h"
#include "engine/Constants.h"

#include "engine/Engine.h"
#include "presets/FactoryPrograms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace ferrox {
namespace {

const char* const kExpectedNames[kNumFactoryPrograms] = {
    "*Init",
    "1 4 Feedback",
    "1 4 Feedback LP",
    "1 4 Feedback->C",
    "1 4 Single",
    "1 4 Single LP",
    "1 4-1 8 Feedback->R",
    "1 6-1 12 Feedback",
    "1 4-1 8 X-talk",
    "1 8 Feedback",
    "1 8 Feedback BP",
    "1 8 Single",
    "3 16 Feedback ",
    "3 16 Feedback HP",
    "3 16 Single",
    "3 16-1 8 X-talk",
    "1 8-1 12 Feedback",
    "1 12 Feedback",
    "1 4 Bounce",
    "1 8 Bounce",
    "Synesthesia",
    "Doubler Rough",
    "Doubler Stereo",
    "Doubler Verb",
    "Mental Illness",
    "Flanger Light",
    "Spitsbergen",
    "Splasher",
    "Takeawalk",
    "Satori",
    "Gasherbrum Four",
    "Seti",
    "Hollow",
    "Sarawak",
    "South Pole",
    "Deja Vu",
    "Panner",
    "Shimoni Caves",
    "Hissteria",
    "Nanobot",
    "Dub Hit",
    "Claustrophoby",
    "Warm Slapback",
    "Wow Tape",
    "Loose And Lazy",
    "Dropper",
    "Transmitter",
    "Inertia",
    "Dylatation",
    "Rain Forest",
    "Helium",
    "Angry Birds",
    "Drum Filter",
    "Drunken Tape",
    "Haunted Playground",
    "Overload",
    "Psyched",
    "Pink Is Dotty",
    "Tinkerlodeon",
    "Into The Sunset",
    "Piano Case",
};

// The five programs whose values are fixed, column by column (parameters 0..47).
struct FixedProgram {
    int index;
    float values[48];
};
const FixedProgram kFixed[] = {
    {0, {0.5,  0.5, 0.5, 0,    0,    0, 1, 0.25,     0.25, 0.1,  0.5, 0.5, 1, 0.5, 0.166667, 1,
         0,    0.5, 0.5, 0.25, 0.25, 0, 0, 0.166667, 0.25, 0.25, 0.1, 0.1, 0, 0,   0.833334, 0.833334,
         0.25, 0.1, 0,   0.4,  0.4,  0, 0, 0,        0.5,  0,    0,   0,   0, 1,   0,        0.5}},
    {1, {0.50625, 0.5,  0.31625,  0.24, 0.24,     0,        1,   0.25, 0.25, 0.1, 0.5, 0.5,
         1,       0.5,  0.166667, 1,    0,        0.5,      0.5, 0.25, 0.25, 0.5, 0,   0.166667,
         0.75,    0.75, 0.1,      0.1,  0.269231, 0.269231, 0.5, 0.5,  0.25, 0.1, 0,   0.5,
         0.5,     0,    0,        0.1,  0.5,      0,        0,   0,    0,    0,   0,   0.5}},
    {25, {0.51125,  0.5,      0.5,      0,        0,        0.50875,  0.49125,  0.25,    0.25,     0.1,
          0.188722, 0.5,      0.267083, 0.525833, 0.166667, 0.393333, 0.604167, 0.5,     0.82,     0.25,
          0.25,     0.837917, 0,        0.166667, 0.25,     0.25,     0.3,      0.3,     0.576923, 0.576923,
          0.166667, 0.166667, 0.75,     0.1,      0,        0.036,    0.036,    0,       0,        0.1,
          0.5,      0,        0,        0,        0.5,      0.5,      0,        0.837917}},
    {42, {0.5,   0.5,  0.5335, 0,     0,        0.8345,   0.1655, 0.25, 0.25, 0.1, 0.113,    0.1975,
          0.711, 0.5,  0.5,    0.537, 0.646529, 0.5,      0.526,  0.25, 0.25, 0,   0.367778, 0.833334,
          0.75,  0.75, 0.1,    0.1,   0.423077, 0.423077, 0.5,    0.5,  0.25, 0.5, 0.115385, 0.286,
          0.286, 0,    0.5,    0.415, 0.606,    0,        0.5,    0,    0,    0,   0.5,      0}},
    {55, {0.5,      0.5,      1,        0.512468, 0.512468, 0,        1,        0.25,     0.25,     0.3,
          0.701839, 0.037499, 0.968405, 0.948014, 0.833334, 0.699899, 0.283333, 0.744583, 1,        0.25,
          0.25,     0.120264, 0.644444, 0.5,      0.75,     0.75,     0.1,      0.1,      0.961538, 0.961538,
          0.166667, 0.166667, 0.75,     0.3,      0.653846, 0.208,    0.208,    0.5,      0.5,      0.34217,
          0.166667, 0,        0.5,      0.5,      0.5,      0.5,      0.5,      0.120264}},
};

enum : int {
    kFb = 3,
    kFbPan = 5,
    kFltType = 14,
    kDlyMode = 24,
    kDlyNum = 26,
    kDlyDen = 28,
    kBypass = 41,
    kFltOn = 42,
    kDrvOn = 43,
    kModOn = 44,
    kVcoOn = 45,
    kRvbOn = 46,
};

int step(float v, int n) {
    return quantizeStep(v, n);
}

class FactoryBank : public ::testing::Test, public test::MidiFixtureBase {};

TEST_F(FactoryBank, NamesInProgramOrderThroughTheHostInterface) {
    test::RecordingEffect effect;
    for (int k = 0; k < kNumFactoryPrograms; ++k) {
        char text[64];
        std::memset(text, 'x', sizeof text);
        ASSERT_TRUE(effect.getProgramNameIndexed(0, k, text)) << k;
        EXPECT_STREQ(text, kExpectedNames[k]) << k;
    }
    char text[64] = "unchanged";
    EXPECT_FALSE(effect.getProgramNameIndexed(0, 61, text));
    EXPECT_STREQ(text, "unchanged");
    char twelve[64];
    ASSERT_TRUE(effect.getProgramNameIndexed(0, 12, twelve));
    EXPECT_EQ(std::string(twelve), std::string("3 16 Feedback ")); // with its trailing blank
    EXPECT_EQ(effect.getCurrentProgram(), 0);
}

TEST_F(FactoryBank, FixedProgramsHoldExactlyTheirColumns) {
    test::RecordingEffect effect;
    for (const FixedProgram& fixed : kFixed) {
        const CProgram* program = effect.getProgramRecord(fixed.index);
        ASSERT_NE(program, nullptr);
        for (unsigned i = 0; i < 48; ++i)
            EXPECT_EQ(program->getParameter(i), fixed.values[i]) << kExpectedNames[fixed.index] << " " << i;
    }
}

TEST(FactoryTable, EveryRowStaysInRangeAndKeepsTheRulesOfTheSet) {
    for (int k = 0; k < kNumFactoryPrograms; ++k) {
        const FactoryProgram& p = kFactoryPrograms[k];
        const std::string name = p.name;
        EXPECT_LE(name.size(), 24u) << name;
        for (float v : p.values) {
            EXPECT_GE(v, 0.0f) << name;
            EXPECT_LE(v, 1.0f) << name;
        }
        EXPECT_EQ(p.values[kBypass], 0.0f) << name;
        EXPECT_EQ(p.values[kVcoOn] == 1.0f, k == 0) << name; // only "*Init" holds Vco On at 1
    }
    // Programs 1..19: synced delays with drive, modulation, clocked delay and reverb off and the filter on
    // only in the programs named LP, BP or HP, with that type.
    for (int k = 1; k <= 19; ++k) {
        const float* v = kFactoryPrograms[k].values;
        const std::string name = kFactoryPrograms[k].name;
        for (int side = 0; side < 2; ++side)
            EXPECT_EQ(step(v[kDlyMode + side], 2), 1) << name;
        for (int sw : {kDrvOn, kModOn, kVcoOn, kRvbOn})
            EXPECT_EQ(step(v[sw], 2), 0) << name << " " << sw;
        int type = -1;
        if (name.size() > 2 && name.compare(name.size() - 2, 2, "LP") == 0) type = 0;
        if (name.size() > 2 && name.compare(name.size() - 2, 2, "BP") == 0) type = 1;
        if (name.size() > 2 && name.compare(name.size() - 2, 2, "HP") == 0) type = 2;
        EXPECT_EQ(step(v[kFltOn], 2), type >= 0 ? 1 : 0) << name;
        if (type >= 0) {
            EXPECT_EQ(step(v[kFltType], 3), type) << name;
        }
        const bool single = name.find("Single") != std::string::npos;
        for (int side = 0; side < 2; ++side)
            EXPECT_EQ(v[kFb + side] == 0.0f, single) << name;
        if (name.find("Bounce") != std::string::npos) {
            EXPECT_EQ(v[kFbPan], 1.0f) << name; // the left echo feeds the right line
            EXPECT_EQ(v[kFbPan + 1], 0.0f) << name;
        }
        if (name.find("X-talk") != std::string::npos) {
            EXPECT_GT(v[kFbPan], 0.0f) << name; // part of each echo crosses over
            EXPECT_LT(v[kFbPan + 1], 1.0f) << name;
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Renders through the engine.

constexpr int kRate = 44100;
constexpr int kBlock = 256;

struct RenderHost : EngineHost {
    double ppq = 0.0;
    bool isInputConnected(int) override { return true; }
    bool isOutputConnected(int) override { return true; }
    bool getTempo(double& bpm) override {
        bpm = 120.0;
        return true;
    }
    bool getPpqPosition(double& position) override {
        position = ppq;
        return true;
    }
    void tempoSynced(float) override {}
};

// The engine after a program was applied and the state settled: no pending time change, lines empty.
std::unique_ptr<EngineState> engineWithProgram(int program, RenderHost& host) {
    auto s = std::make_unique<EngineState>();
    engineConstruct(*s);
    engineResume(*s, &host, static_cast<float>(kRate), 512);
    for (int i = 0; i < 48; ++i)
        engineSetParameter(*s, &host, i, kFactoryPrograms[program].values[i]);
    engineSuspend(*s);
    return s;
}

void render(EngineState& s, RenderHost& host, std::vector<float> (&in)[2], std::vector<float> (&out)[2]) {
    const int total = static_cast<int>(in[0].size());
    out[0].assign(total, 0.0f);
    out[1].assign(total, 0.0f);
    for (int n = 0; n < total; n += kBlock) {
        float* ins[2] = {&in[0][n], &in[1][n]};
        float* outs[2] = {&out[0][n], &out[1][n]};
        const int frames = std::min(kBlock, total - n);
        processBlock(s, host, ins, outs, frames);
        host.ppq += frames * 2.0 / kRate; // two quarter notes per second at 120 BPM
    }
}

// One second of plucked 220 Hz tones and noise bursts (slightly quieter on the right), then seven of silence.
void testSignal(std::vector<float> (&in)[2]) {
    const int total = 8 * kRate;
    in[0].assign(total, 0.0f);
    in[1].assign(total, 0.0f);
    std::mt19937 rng(20240601);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    for (int n = 0; n < kRate; ++n) {
        const float t = static_cast<float>(n) / kRate;
        const float phase = std::fmod(t, 0.25f);
        const float x = 0.3f * std::sin(kTwoPi * 220.0f * t) * std::exp(-6.0f * phase) +
                        0.1f * noise(rng) * std::exp(-30.0f * phase);
        in[0][n] = x;
        in[1][n] = 0.9f * x;
    }
}

TEST(FactoryRender, EveryProgramGivesFiniteBoundedDecayingOutputThatDiffersFromTheDryInput) {
    std::vector<float> in[2];
    testSignal(in);
    float inPeak = 0.0f;
    for (auto& ch : in)
        for (float x : ch)
            inPeak = std::max(inPeak, std::fabs(x));

    for (int k = 0; k < kNumFactoryPrograms; ++k) {
        SCOPED_TRACE(kFactoryPrograms[k].name);
        RenderHost host;
        auto s = engineWithProgram(k, host);
        std::vector<float> out[2];
        render(*s, host, in, out);

        bool finite = true;
        float peak = 0.0f;
        double diff = 0.0, dry = 0.0;
        double second[8] = {};
        for (int c = 0; c < 2; ++c)
            for (size_t n = 0; n < out[c].size(); ++n) {
                const float y = out[c][n];
                finite = finite && std::isfinite(y);
                peak = std::max(peak, std::fabs(y));
                diff += double(y - in[c][n]) * (y - in[c][n]);
                dry += double(in[c][n]) * in[c][n];
                second[n / kRate] += double(y) * y;
            }
        ASSERT_TRUE(finite);
        EXPECT_LT(peak, 4.0f * inPeak); // within 12 dB of the input peak: no runaway loop
        EXPECT_GT(diff, 0.01 * dry);    // at least -20 dB of difference from the dry signal
        // The tail after the input has stopped dies away: the last second holds less than half the energy of
        // the loudest second of the tail, or is practically silent.
        double loudestTail = 0.0;
        for (int i = 1; i < 8; ++i)
            loudestTail = std::max(loudestTail, second[i]);
        EXPECT_TRUE(second[7] < 0.5 * loudestTail || second[7] < 1e-10 * kRate)
            << second[7] << " " << loudestTail;
    }
}

// Programs 1..19 name their delays "a b" or "a b-c d" (numerator and denominator, left then right). At 120
// BPM a whole note lasts 2000 ms, so an impulse must come back after trunc(a / b * 2000 ms * 44.1) samples
// exactly.
TEST(FactoryRender, SyncedProgramsEchoAtTheNoteValuesTheirNamesSpellAt120Bpm) {
    const int total = 2 * kRate;
    for (int k = 1; k <= 19; ++k) {
        const std::string name = kFactoryPrograms[k].name;
        SCOPED_TRACE(name);
        int num[2] = {0, 0}, den[2] = {0, 0};
        const int fields = std::sscanf(name.c_str(), "%d %d-%d %d", &num[0], &den[0], &num[1], &den[1]);
        ASSERT_TRUE(fields == 2 || fields == 4);
        if (fields == 2) {
            num[1] = num[0];
            den[1] = den[0];
        }
        RenderHost host;
        auto s = engineWithProgram(k, host);
        std::vector<float> in[2], out[2];
        for (auto& ch : in) {
            ch.assign(total, 0.0f);
            ch[0] = 1.0f;
        }
        render(*s, host, in, out);
        double after = 0.0; // energy of both sides after the first repeat has passed
        for (int side = 0; side < 2; ++side) {
            const float ms = static_cast<float>(num[side] * 240000) / static_cast<float>(den[side] * 120);
            const int expected = static_cast<int>(double(ms) * kRate / 1000.0);
            int first = -1;
            for (int n = 1; n < total && first < 0; ++n)
                if (std::fabs(out[side][n]) > 1e-4f) first = n;
            EXPECT_EQ(first, expected) << "side " << side;
            for (int n = expected + kRate / 20; n < std::min(total, 3 * expected); ++n)
                after += double(out[side][n]) * out[side][n];
        }
        // "Single" repeats once; every other synced program keeps echoing (on one side or both).
        if (name.find("Single") != std::string::npos)
            EXPECT_LT(after, 1e-8);
        else
            EXPECT_GT(after, 1e-6);
    }
}

} // namespace
} // namespace ferrox
