// Integration tests of the built Ferrox.so, loaded with dlopen and driven only through the VST 2.4 interface.
#include "tools/TestHost.h"

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>

namespace ferrox {
namespace {

using test::CommandResult;
using test::runCommand;

constexpr const char* kFerrox = FERROX_PLUGIN_PATH;

TEST(FerroxSo, ExportsOnlyItsTwoEntryPoints) {
    const CommandResult r = runCommand({NM_PATH, "-D", "--defined-only", kFerrox});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::set<std::string> names;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t space = line.rfind(' ');
        if (space != std::string::npos) names.insert(line.substr(space + 1));
    }
    EXPECT_EQ(names, (std::set<std::string>{"VSTPluginMain", "main"})) << r.output;
}

TEST(FerroxSo, HostVersionZeroGetsNoEffect) {
    TestHost host;
    host.setHostVersion(0);
    EXPECT_FALSE(host.load(kFerrox));
    EXPECT_NE(host.lastError().find("returned no effect"), std::string::npos) << host.lastError();
}

TEST(FerroxSo, ReportsItsIdentity) {
    TestHost host;
    ASSERT_TRUE(host.load(kFerrox)) << host.lastError();
    const vst::AEffect* e = host.effect();
    EXPECT_EQ(host.effectName(), "Ferrox");
    EXPECT_EQ(e->uniqueID, vst::fourCC('V', 'k', 'f', 'x'));
    EXPECT_EQ(e->numParams, 96);
    EXPECT_EQ(e->numPrograms, 1);
    EXPECT_EQ(e->numInputs, 2);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->version, 1);
    EXPECT_EQ(e->initialDelay, 0);
#ifdef FERROX_HAS_EDITOR
    EXPECT_EQ(e->flags, vst::effFlagsHasEditor | vst::effFlagsCanReplacing);
#else
    EXPECT_EQ(e->flags, vst::effFlagsCanReplacing); // built without its editor
#endif
    EXPECT_EQ(host.vstVersion(), 2400);
    EXPECT_EQ(host.parameterName(0), "Main In");
    EXPECT_EQ(host.parameterName(72), "CC# DlyL Mode");
    EXPECT_EQ(host.findParameter("DlyL Time"), 35);
    EXPECT_EQ(host.findParameter("Vco On"), 45);
}

// One impulse into both inputs of the plain path (no clocked delay, fully wet, no feedback): each side's
// output is that impulse after exactly trunc(t fs / 1000) samples, t the side's delay time in ms (the Time
// value times the 5000 ms range the delays start in). The times are chosen so that t fs / 1000 is never near
// an integer.
TEST(FerroxSo, ImpulseLeavesEachLineAfterItsDelayTime) {
    struct Case {
        float rate;
        float leftValue, rightValue;
        int block;
    };
    const Case cases[] = {
        {44100.0f, 0.0123f, 0.0211f, 512},  // 61.5 ms, 105.5 ms
        {48000.0f, 0.00371f, 0.10033f, 64}, // 18.55 ms, 501.65 ms
        {96000.0f, 0.00501f, 0.01573f, 333},
        {22050.0f, 0.2345f, 0.0009f, 4096},
    };
    for (const Case& c : cases) {
        TestHost host;
        ASSERT_TRUE(host.load(kFerrox)) << host.lastError();
        host.start(c.rate, c.block);
        const struct {
            const char* name;
            float value;
        } settings[] = {{"Vco On", 0.0f},  {"Main Mix", 1.0f},         {"DlyL Fb", 0.0f},
                        {"DlyR Fb", 0.0f}, {"DlyL Time", c.leftValue}, {"DlyR Time", c.rightValue}};
        for (const auto& s : settings) {
            const int index = host.findParameter(s.name);
            ASSERT_GE(index, 0) << s.name;
            host.setParameter(index, s.value);
        }
        host.suspend(); // the smoothed values settle on their targets
        host.resume();
        long expected[2];
        for (int side = 0; side < 2; ++side) {
            const double samples = 5000.0 * (side ? c.rightValue : c.leftValue) * c.rate / 1000.0;
            const double fraction = samples - std::floor(samples);
            ASSERT_TRUE(fraction > 0.05 && fraction < 0.95) << "case too close to an integer: " << samples;
            expected[side] = static_cast<long>(samples);
        }
        const long frames = std::max(expected[0], expected[1]) + 2000;
        std::vector<float> inL(static_cast<size_t>(frames), 0.0f), inR(inL), outL(inL), outR(inL);
        inL[0] = 1.0f;
        inR[0] = 1.0f;
        host.processStereo(inL.data(), inR.data(), outL.data(), outR.data(), frames, c.block);
        const std::vector<float>* outs[2] = {&outL, &outR};
        for (int side = 0; side < 2; ++side) {
            EXPECT_EQ(test::firstAbove(*outs[side], 1e-4f), expected[side])
                << "rate " << c.rate << " side " << side;
            EXPECT_EQ(test::peakIndex(*outs[side]), expected[side]) << "rate " << c.rate << " side " << side;
        }
    }
}

TEST(FerroxRender, DefaultRenderOfTheDemoEchoesPastTheInput) {
    test::ScratchDir dir;
    const CommandResult r = runCommand({RENDER_PATH, dir.file("out.wav")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("output peak"), std::string::npos) << r.output;
    test::Audio out;
    ASSERT_TRUE(test::readWav(dir.file("out.wav"), out));
    EXPECT_EQ(out.sampleRate, 44100);
    ASSERT_EQ(out.channels, 2);
    EXPECT_EQ(out.frames(), 7 * 44100); // 4 s of demo and the 3 s tail
    // The demo is silent from 3.3 s on; whatever sounds a second later is echo.
    float tailPeak = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (long i = static_cast<long>(4.3 * 44100); i < out.frames(); ++i)
            tailPeak =
                std::max(tailPeak, std::fabs(out.data[static_cast<size_t>(c)][static_cast<size_t>(i)]));
    EXPECT_GT(tailPeak, 0.01f);
}

// "1 4 Feedback" sets both lines to a quarter note, synchronised to the host tempo: the first echo of an
// impulse comes after 60 / BPM seconds.
TEST(FerroxRender, ProgramByNameOrIndexEchoesOnTheBeat) {
    struct Case {
        const char* program;
        const char* tempo;
        long beatSamples;
    };
    const Case cases[] = {{"1 4 Feedback", "120", 22050}, {"1", "100", 26460}, {"1 4 feedback", "90", 29400}};
    for (const Case& c : cases) {
        test::ScratchDir dir;
        test::Audio in;
        in.sampleRate = 44100;
        in.channels = 2;
        in.data.assign(2, std::vector<float>(44100, 0.0f));
        in.data[0][100] = 0.5f;
        in.data[1][100] = 0.5f;
        ASSERT_TRUE(test::writeWav(dir.file("in.wav"), in));
        const CommandResult r = runCommand({RENDER_PATH, "--program", c.program, "--tempo", c.tempo, "--tail",
                                            "0", dir.file("in.wav"), dir.file("out.wav")});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("program 1 \"1 4 Feedback\""), std::string::npos) << r.output;
        test::Audio out;
        ASSERT_TRUE(test::readWav(dir.file("out.wav"), out));
        for (int side = 0; side < 2; ++side) {
            const std::vector<float>& y = out.data[static_cast<size_t>(side)];
            EXPECT_EQ(test::firstAbove(y, 1e-3f), 100) << c.program << " side " << side; // the dry part
            const std::vector<float> after(y.begin() + 200, y.end());
            EXPECT_EQ(test::firstAbove(after, 1e-3f) + 200, 100 + c.beatSamples)
                << c.program << " side " << side;
        }
    }
}

TEST(FerroxRender, UnknownNamesFailWithAMessage) {
    test::ScratchDir dir;
    const CommandResult param = runCommand({RENDER_PATH, "--set", "DlyL Feedback=0.5", dir.file("out.wav")});
    EXPECT_EQ(param.exitCode, 1);
    EXPECT_NE(param.output.find("no parameter named \"DlyL Feedback\""), std::string::npos) << param.output;
    const CommandResult program =
        runCommand({RENDER_PATH, "--program", "No Such Program", dir.file("out.wav")});
    EXPECT_EQ(program.exitCode, 1);
    EXPECT_NE(program.output.find("no program No Such Program"), std::string::npos) << program.output;
}

} // namespace
} // namespace ferrox
