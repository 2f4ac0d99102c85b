// A real host: Ardour 7 loads the plug-in headless, plays an impulse through it and exports the result
// (tests/ardour/ArdourHarness.h tells how).
#include "engine/Constants.h"
#include "engine/Parameters.h"
#include "engine/Steps.h"
#include "presets/FactoryPrograms.h"
#include "tests/ardour/ArdourHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/time.h>

namespace ferrox {
namespace {

namespace fs = std::filesystem;
using test::Audio;

constexpr int kRate = test::kArdourRate;
using test::ArdourPlugin;
using test::ArdourRun;
using test::kFileFrames;
using test::kImpulseAt;
using test::localPeaks;
using test::Parameter;
using test::renderInArdour;

ArdourPlugin vst(const std::string& path, const std::string& name) {
    ArdourPlugin p;
    p.path = path;
    p.name = name;
    return p;
}

// The harness itself, with a plug-in whose behaviour is known to the sample: its delay is trunc(1000 v).
TEST(ArdourRender, FakeDelayShiftsTheImpulseByItsDelay) {
    Audio out;
    ArdourRun run;
    renderInArdour(vst(FAKE_PLUGIN_PATH, "FakeDelay"), {{0, 0.25f}}, kFileFrames, out, &run);
    if (HasFatalFailure()) return;
    SCOPED_TRACE(test::ardourLogs(run));
    ASSERT_EQ(out.channels, 2);
    ASSERT_EQ(out.sampleRate, kRate);
    for (int c = 0; c < 2; ++c) {
        const auto peaks = localPeaks(out.data[static_cast<size_t>(c)], 0.1f);
        ASSERT_EQ(peaks.size(), 1u) << "channel " << c;
        EXPECT_EQ(peaks[0], kImpulseAt + 250) << "channel " << c;
        EXPECT_NEAR(out.data[static_cast<size_t>(c)][static_cast<size_t>(peaks[0])], 0.5f, 1e-4f);
    }
}

#ifdef FERROX_PLUGIN_PATH
// Ferrox on the plain path: the dry impulse, then the left echo after trunc(t fs / 1000) samples and again
// one loop later at the feedback's gain, and the right echo once after its own time.
TEST(ArdourRender, FerroxEchoesTheImpulseAsItsParametersAsk) {
    Audio out;
    ArdourRun run;
    renderInArdour(vst(FERROX_PLUGIN_PATH, "Ferrox"), test::ferroxEchoCase(), kFileFrames, out, &run);
    if (HasFatalFailure()) return;
    SCOPED_TRACE(test::ardourLogs(run));
    test::expectFerroxEchoes(out);
}

// The factory program "1 4 Feedback" as the session's values echoes once per quarter note of the session's
// tempo, which the effect reads from Ardour's time information.
TEST(ArdourRender, FerroxQuarterNoteProgramFollowsTheSessionsTempo) {
    std::vector<Parameter> program;
    for (int i = 0; i < kNumOwnParameters; ++i)
        program.push_back({i, kFactoryPrograms[1].values[i]});
    ASSERT_STREQ(kFactoryPrograms[1].name, "1 4 Feedback");
    for (double bpm : {96.0, 120.0}) {
        SCOPED_TRACE(testing::Message() << bpm << " BPM");
        Audio out;
        ArdourRun run;
        run.tempoBpm = bpm;
        renderInArdour(vst(FERROX_PLUGIN_PATH, "Ferrox"), program, 2 * kRate, out, &run);
        if (HasFatalFailure()) return;
        SCOPED_TRACE(test::ardourLogs(run));
        test::expectQuarterNoteEchoes(out, bpm);
    }
}

// The value Ardour saved for a parameter of the plug-in, or not-a-number.
float savedValue(const std::string& xml, int index) {
    std::smatch m;
    const std::regex param("param-" + std::to_string(index) + "=\"([^\"]*)\"");
    return std::regex_search(xml, m, param) ? std::stof(m[1]) : std::nanf("");
}

// What read-session.lua printed for a parameter after loading the saved session again, or not-a-number.
float reloadedValue(const std::string& output, int index) {
    std::smatch m;
    const std::regex value("VALUE " + std::to_string(index) + " (\\S+)");
    return std::regex_search(output, m, value) ? std::stof(m[1]) : std::nanf("");
}

struct StepLine {
    float lower, upper, step, sent, received;
};

// The line make-session.lua printed for one INDEX:STEP move.
bool stepLine(const std::string& output, int index, int step, StepLine& line) {
    std::smatch m;
    const std::regex re("STEP " + std::to_string(index) + " " + std::to_string(step) +
                        " range (\\S+) (\\S+) step (\\S+) sent (\\S+) received (\\S+)");
    if (!std::regex_search(output, m, re)) return false;
    line = {std::stof(m[1]), std::stof(m[2]), std::stof(m[3]), std::stof(m[4]), std::stof(m[5])};
    return true;
}

// Magnitude of the signal's spectrum at one frequency.
double magnitudeAt(const std::vector<float>& x, double hz, int rate) {
    double re = 0.0, im = 0.0;
    const double w = 2.0 * kPiDouble * hz / rate;
    for (size_t n = 0; n < x.size(); ++n) {
        re += x[n] * std::cos(w * static_cast<double>(n));
        im -= x[n] * std::sin(w * static_cast<double>(n));
    }
    return std::hypot(re, im);
}

struct Selector {
    const char* name;
    int index;
    int steps;
};

// Ardour steps each selector from 0 by its descriptor's step; every position it reaches must arrive as the
// normalised value of the next choice (the last position, 1, stays on the last choice), be saved as that
// value and come back from the saved session unchanged.
TEST(ArdourRender, FerroxSelectorsReceiveEveryStepArdourSendsAndKeepItInTheSession) {
    for (const Selector& selector :
         {Selector{"Mod LfoWave", kModLfoWave, 5}, Selector{"Flt Type", kFltType, 3}}) {
        for (int step = 0; step <= selector.steps; ++step) {
            SCOPED_TRACE(std::string(selector.name) + " step " + std::to_string(step));
            ArdourRun run;
            run.steps = {std::to_string(selector.index) + ":" + std::to_string(step)};
            run.readBack = {selector.index};
            run.exportAudio = false;
            Audio unused;
            renderInArdour(vst(FERROX_PLUGIN_PATH, "Ferrox"), {}, kFileFrames, unused, &run);
            if (HasFatalFailure()) return;
            StepLine line;
            ASSERT_TRUE(stepLine(run.luaOutput, selector.index, step, line)) << run.luaOutput;
            EXPECT_EQ(line.lower, 0.0f);
            EXPECT_EQ(line.upper, 1.0f);
            EXPECT_FLOAT_EQ(line.step, 1.0f / static_cast<float>(selector.steps));
            EXPECT_FLOAT_EQ(line.received, line.sent);
            EXPECT_EQ(quantizeStep(line.received, selector.steps), std::min(step, selector.steps - 1));
            EXPECT_FLOAT_EQ(savedValue(run.savedXml, selector.index), line.sent);
            EXPECT_FLOAT_EQ(reloadedValue(run.reloadOutput, selector.index), line.sent) << run.reloadOutput;
        }
    }
}

// Each filter type chosen from Ardour's side filters the echo as that type: with a 1010 Hz cutoff the
// low-pass passes 100 Hz best, the band-pass 1 kHz and the high-pass 8 kHz.
TEST(ArdourRender, FerroxFilterTypeSetFromArdourShapesTheRenderedEcho) {
    const std::vector<Parameter> parameters = {
        {kVcoOn, 0.0f},     {kMainMix, 1.0f},   {kDlyLFb, 0.0f}, {kDlyRFb, 0.0f},
        {kDlyLTime, 0.01f}, {kDlyRTime, 0.01f}, {kFltOn, 1.0f},  {kFltCutoff, 0.5f},
    };
    const double probes[3] = {100.0, 1000.0, 8000.0};
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE("Flt Type step " + std::to_string(step));
        ArdourRun run;
        run.steps = {std::to_string(kFltType) + ":" + std::to_string(step)};
        Audio out;
        renderInArdour(vst(FERROX_PLUGIN_PATH, "Ferrox"), parameters, kFileFrames, out, &run);
        if (HasFatalFailure()) return;
        SCOPED_TRACE(test::ardourLogs(run));
        ASSERT_EQ(out.channels, 2);
        for (int c = 0; c < 2; ++c) {
            double magnitude[3];
            for (int p = 0; p < 3; ++p)
                magnitude[p] = magnitudeAt(out.data[static_cast<size_t>(c)], probes[p], kRate);
            const int loudest = static_cast<int>(std::max_element(magnitude, magnitude + 3) - magnitude);
            EXPECT_EQ(loudest, step) << "channel " << c << ": " << magnitude[0] << " " << magnitude[1] << " "
                                     << magnitude[2];
        }
    }
}
#endif

} // namespace
} // namespace ferrox
