// Integration tests of the built Ferrox.so, loaded with dlopen and driven only through the VST 2.4 interface.
#include "tools/TestHost.h"

#include "presets/FactoryPrograms.h"
#include "presets/FileFormats.h"
#include "tools/ParameterText.h"

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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

// The form the demo script uses. Both lines feed back into themselves, so each side keeps repeating.
TEST(FerroxRender, DefaultRenderOfTheDemoEchoesOnBothSidesPastTheInput) {
    test::ScratchDir dir;
    const CommandResult r = runCommand({RENDER_PATH, "--", dir.file("out.wav")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("output peak"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("DlyL Time = 375 ms"), std::string::npos) << r.output;
    test::Audio out;
    ASSERT_TRUE(test::readWav(dir.file("out.wav"), out));
    EXPECT_EQ(out.sampleRate, 44100);
    ASSERT_EQ(out.channels, 2);
    EXPECT_EQ(out.frames(), 7 * 44100); // 4 s of demo and the 3 s tail
    // The demo is silent from 3.3 s on; whatever sounds a second and more later is the third echo or later.
    for (int c = 0; c < 2; ++c) {
        float tailPeak = 0.0f;
        for (long i = static_cast<long>(4.8 * 44100); i < out.frames(); ++i)
            tailPeak =
                std::max(tailPeak, std::fabs(out.data[static_cast<size_t>(c)][static_cast<size_t>(i)]));
        EXPECT_GT(tailPeak, 0.01f) << "side " << c;
    }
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
    const CommandResult param =
        runCommand({RENDER_PATH, "--set", "DlyL Feedback=0.5", "--demo", dir.file("out.wav")});
    EXPECT_EQ(param.exitCode, 2);
    EXPECT_NE(param.output.find("no parameter named \"DlyL Feedback\""), std::string::npos) << param.output;
    const CommandResult program =
        runCommand({RENDER_PATH, "--program", "No Such Program", "--demo", dir.file("out.wav")});
    EXPECT_EQ(program.exitCode, 2);
    EXPECT_NE(program.output.find("--program No Such Program: no such program (0..60"), std::string::npos)
        << program.output;
    const CommandResult range =
        runCommand({RENDER_PATH, "--set", "DlyL Time=6000ms", "--demo", dir.file("out.wav")});
    EXPECT_EQ(range.exitCode, 2);
    EXPECT_NE(range.output.find("outside the range of DlyL Time, 0 ms to 5000 ms"), std::string::npos)
        << range.output;
}

// A value given as the panel shows it (or as a step's text) lands on exactly that display; a plain number
// for a parameter with a unit stays the 0..1 position it always was.
TEST(FerroxRender, SetInTheShownUnitLandsOnWhatThePanelShows) {
    TestHost host;
    ASSERT_TRUE(host.load(kFerrox)) << host.lastError();
    host.start(44100.0f, 512);
    struct Case {
        const char* name;
        const char* asked;
        const char* shown; // the display text afterwards, compared as a number when it is one
    };
    const Case cases[] = {
        {"DlyL Time", "375ms", "375"},
        {"DlyR Time", "0.5 s", "500"},
        {"Main Out", "-6dB", "-6"},
        {"Drv Gain", "12dB", "12"},
        {"Flt Cutoff", "2.5kHz", "2500"},
        {"Mod LfoRate", "2Hz", "2"},
        {"Mod EnvSpeed", "375ms", "375"},
        {"Flt Res", "2.5", "2.5"},
        {"Vco Manual", "1.5x", "1.5"},
        {"Rvb Amt", "25%", "25"},
        {"Flt Mod", "-50%", "-50"},
        {"Main Mix", "70%", "D:30<>70:W"},
        {"DlyL FbPan", "100%", "L:0<>100:R"},
        {"Mod LfoOffset", "45deg", "L:-45<>45+:R"},
        {"Flt Type", "hpf", "HPF"},
        {"Rvb Type", "plate", "plate"},
        {"DlyL Den", "16", "16"},
        {"DlyL Range", "1000 ms", "1000"},
        {"Main In", "-oo dB", "-oo"},
        {"Vco On", "0", "off"},
        {"DlyL Fb", "0.5", "-6.0206"},
    };
    for (const Case& c : cases) {
        const int index = host.findParameter(c.name);
        ASSERT_GE(index, 0) << c.name;
        float v = -1.0f;
        std::string error;
        ASSERT_TRUE(normalisedForText(host, index, c.asked, false, v, error)) << error;
        host.setParameter(index, v);
        const std::string shown = tidyDisplay(host.parameterDisplay(index));
        double want = 0.0, got = 0.0;
        if (parseDecimal(c.shown, want) && parseDecimal(shown, got))
            EXPECT_NEAR(got, want, 2e-5 * std::max(1.0, std::fabs(want))) << c.name << "=" << c.asked;
        else
            EXPECT_EQ(shown, c.shown) << c.name << "=" << c.asked;
    }
}

// Surveying a parameter sweeps it through its range; afterwards every value, the controller assignments
// included (one controller taken by one parameter is taken from another), is what it was.
TEST(FerroxRender, SurveyingTheParametersLeavesEveryValueAsItWas) {
    TestHost host;
    ASSERT_TRUE(host.load(kFerrox)) << host.lastError();
    host.start(44100.0f, 512);
    std::vector<float> before;
    for (int i = 0; i < host.numParams(); ++i)
        before.push_back(host.getParameter(i));
    for (int i = 0; i < host.numParams(); ++i)
        surveyParameter(host, i);
    for (int i = 0; i < host.numParams(); ++i)
        EXPECT_EQ(host.getParameter(i), before[static_cast<size_t>(i)]) << host.parameterName(i);
}

// A preset file renders as the program it was saved from, a bank file's program as the same program of the
// plug-in, and --list-programs shows the bank's own names.
TEST(FerroxRender, PresetAndBankFilesRenderAsTheirPrograms) {
    test::ScratchDir dir;
    CProgram factory[kNumFactoryPrograms];
    installFactoryPrograms(factory, kNumFactoryPrograms);
    const auto preset = writePresetFile(programData(factory[1]));
    BankData bank;
    for (int i = 0; i < kNumFactoryPrograms; ++i)
        bank.programs[i] = programData(factory[i]);
    std::snprintf(bank.programs[5].name, sizeof bank.programs[5].name, "Mine");
    const auto bankBytes = writeBankFile(bank);
    ASSERT_TRUE(test::writeText(dir.file("p.vkp"), std::string(preset.begin(), preset.end())));
    ASSERT_TRUE(test::writeText(dir.file("b.vkb"), std::string(bankBytes.begin(), bankBytes.end())));
    test::Audio in;
    in.sampleRate = 44100;
    in.channels = 2;
    in.data.assign(2, std::vector<float>(22050, 0.0f));
    in.data[0][100] = in.data[1][100] = 0.5f;
    ASSERT_TRUE(test::writeWav(dir.file("in.wav"), in));

    struct Case {
        std::vector<std::string> asked, same; // two ways to the same program
    };
    const Case cases[] = {
        {{"--preset", dir.file("p.vkp")}, {"--program", "1"}},
        {{"--bank", dir.file("b.vkb"), "--program", "Mine"}, {"--program", "5"}},
        {{"--bank", dir.file("b.vkb")}, {"--program", "0"}},
    };
    for (const Case& c : cases) {
        test::Audio outs[2];
        for (int k = 0; k < 2; ++k) {
            std::vector<std::string> argv{RENDER_PATH, "--tail", "1", "--overwrite"};
            const auto& way = k == 0 ? c.asked : c.same;
            argv.insert(argv.end(), way.begin(), way.end());
            argv.insert(argv.end(), {dir.file("in.wav"), dir.file("out.wav")});
            const CommandResult r = runCommand(argv);
            ASSERT_EQ(r.exitCode, 0) << r.output;
            ASSERT_TRUE(test::readWav(dir.file("out.wav"), outs[k]));
        }
        EXPECT_EQ(outs[0].data, outs[1].data) << c.asked[0] << " " << c.asked[1];
    }
    const CommandResult list = runCommand({RENDER_PATH, "--list-programs", "--bank", dir.file("b.vkb")});
    EXPECT_EQ(list.exitCode, 0) << list.output;
    EXPECT_NE(list.output.find("\n5  Mine\n"), std::string::npos) << list.output;
}

} // namespace
} // namespace ferrox
