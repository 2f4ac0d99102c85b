// A real host: Ardour 7 loads the plug-in headless, plays an impulse through it and exports the result.
//
// The steps follow what Ardour's headless tools allow: the plug-in is scanned into Ardour's cache with its
// scanner (the session tools only read that cache), a Lua script builds a session with one stereo track and
// the plug-in on the Dummy backend, the impulse file and its region are written into the session file (there
// is no import without the GUI), the plug-in's parameters are written into its saved state, and
// ardour7-export renders the session. Ardour gets its own configuration and cache folders, so nothing of the
// user's is used.
#include "../host/HostTestSupport.h"
#include "engine/Parameters.h"
#include "engine/Steps.h"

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
using test::CommandResult;
using test::runCommand;

constexpr int kRate = 44100;
constexpr long kImpulseAt = 4410;   // 0.1 s into the file, clear of the region's fade-in
constexpr long kFileFrames = kRate; // one second
// Ardour 7 positions are superclock counts: 282240000 per second, whatever the sample rate.
constexpr long long kSuperclocksPerSecond = 282240000LL;

struct Parameter {
    int index;
    float value;
};

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
    return out.good();
}

std::string superclocks(long frames) {
    return "a" + std::to_string(frames * kSuperclocksPerSecond / kRate);
}

// Adds the stereo file as two sources, a region of it at the start of the track's playlist, the session range
// the export covers, and the plug-in's parameter values. False with a reason when the file's layout is not
// the one expected.
bool patchSession(std::string& xml, const std::string& fileName, long sessionFrames,
                  const std::vector<Parameter>& parameters, std::string& why) {
    // Our objects take ids far above the session's own counter, which is raised past them.
    const std::string src0 = "900001", src1 = "900002", wholeRegion = "900003", region = "900004",
                      range = "900005";
    const std::regex counter(R"re(id-counter="(\d+)")re");
    if (!std::regex_search(xml, counter)) return why = "no id-counter", false;
    xml = std::regex_replace(xml, counter, "id-counter=\"900100\"", std::regex_constants::format_first_only);

    std::string sources = "<Sources>\n";
    for (int c = 0; c < 2; ++c) {
        sources += "    <Source name=\"" + fileName + "\" type=\"audio\" flags=\"\" id=\"" +
                   (c ? src1 : src0) +
                   "\" natural-position=\"a0\" captured-for=\"\" take-id=\"\" channel=\"" +
                   std::to_string(c) + "\" origin=\"\" gain=\"1\"/>\n";
    }
    sources += "  </Sources>";
    const size_t s = xml.find("<Sources/>");
    if (s == std::string::npos) return why = "no empty <Sources/>", false;
    xml.replace(s, std::string("<Sources/>").size(), sources);

    // A region as Ardour 7 writes one: lengths are "distance@position" in superclocks.
    auto regionXml = [&](const std::string& id, const std::string& name, bool wholeFile) {
        return "<Region name=\"" + name + "\" muted=\"0\" opaque=\"1\" locked=\"0\" video-locked=\"0\" " +
               "automatic=\"" + (wholeFile ? "1" : "0") + "\" whole-file=\"" + (wholeFile ? "1" : "0") +
               "\" import=\"0\" external=\"0\" sync-marked=\"0\" left-of-split=\"0\" right-of-split=\"0\" "
               "hidden=\"0\" position-locked=\"0\" valid-transients=\"0\" start=\"a0\" length=\"" +
               superclocks(kFileFrames) +
               "@a0\" sync-position=\"a0\" ancestral-start=\"a0\" ancestral-length=\"a0@a0\" stretch=\"1\" "
               "shift=\"1\" layering-index=\"0\" tags=\"\" contents=\"0\" envelope-active=\"0\" "
               "default-fade-in=\"0\" default-fade-out=\"0\" fade-in-active=\"0\" fade-out-active=\"0\" "
               "scale-amplitude=\"1\" id=\"" +
               id + "\" type=\"audio\" first-edit=\"nothing\" source-0=\"" + src0 + "\" source-1=\"" + src1 +
               "\" master-source-0=\"" + src0 + "\" master-source-1=\"" + src1 + "\" channels=\"2\"/>";
    };
    const size_t r = xml.find("<Regions/>");
    if (r == std::string::npos) return why = "no empty <Regions/>", false;
    xml.replace(r, std::string("<Regions/>").size(),
                "<Regions>\n    " + regionXml(wholeRegion, "impulse", true) + "\n  </Regions>");
    const std::regex playlist(R"re((<Playlist id="\d+" name="Echo"[^>]*?)/>)re");
    if (!std::regex_search(xml, playlist)) return why = "no empty playlist of the track", false;
    xml = std::regex_replace(xml, playlist,
                             "$1>\n      " + regionXml(region, "impulse.1", false) + "\n    </Playlist>",
                             std::regex_constants::format_first_only);

    const std::string locations = "<Locations>\n    <Location id=\"" + range +
                                  "\" name=\"session\" start=\"a0\" end=\"" + superclocks(sessionFrames) +
                                  "\" flags=\"IsSessionRange\" locked=\"0\" timestamp=\"0\" cue=\"0\"/>\n  "
                                  "</Locations>";
    const size_t l = xml.find("<Locations/>");
    if (l == std::string::npos) return why = "no empty <Locations/>", false;
    xml.replace(l, std::string("<Locations/>").size(), locations);

    // The plug-in's saved state: Ardour hands these values to setParameter when it restores the session.
    for (const Parameter& p : parameters) {
        const std::string i = std::to_string(p.index);
        char v[32];
        std::snprintf(v, sizeof v, "%.9g", p.value);
        const std::regex param("param-" + i + "=\"[^\"]*\"");
        const std::regex control("value=\"[^\"]*\" parameter=\"" + i + "\"");
        if (!std::regex_search(xml, param)) return why = "no saved value for parameter " + i, false;
        xml = std::regex_replace(xml, param, "param-" + i + "=\"" + v + "\"");
        xml = std::regex_replace(xml, control, std::string("value=\"") + v + "\" parameter=\"" + i + "\"");
    }
    return true;
}

// What a run can do besides rendering, and what it saw.
struct ArdourRun {
    std::vector<std::string> steps; // INDEX:STEP moves made through Ardour's control (make-session.lua)
    std::vector<int> readBack;      // indices read back after the saved session is loaded again
    bool exportAudio = true;
    std::string luaOutput, savedXml, reloadOutput;
};

// One run of the whole chain in a scratch folder; the exported audio in out.
void renderInArdour(const std::string& pluginPath, const std::string& pluginName,
                    const std::vector<Parameter>& parameters, long sessionFrames, Audio& out,
                    ArdourRun* run = nullptr) {
    test::ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string vstDir = dir.file("vst");
    fs::create_directories(vstDir);
    const std::string plugin = vstDir + "/" + fs::path(pluginPath).filename().string();
    fs::copy_file(pluginPath, plugin);
    // Ardour rescans a plug-in that is newer than its cache entry; the copy is dated into the past so the
    // entry written now counts as current.
    struct timeval past[2];
    gettimeofday(&past[0], nullptr);
    past[0].tv_sec -= 10;
    past[1] = past[0];
    ASSERT_EQ(utimes(plugin.c_str(), past), 0);

    setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    setenv("XDG_CACHE_HOME", dir.file("cache").c_str(), 1);
    setenv("LXVST_PATH", vstDir.c_str(), 1);

    const CommandResult scan = runCommand({"/usr/bin/env", "LD_LIBRARY_PATH=" ARDOUR_LIB_DIR,
                                           "/usr/bin/timeout", "60", ARDOUR_VST_SCANNER, "-f", plugin});
    ASSERT_EQ(scan.exitCode, 0) << scan.output;
    ASSERT_NE(scan.output.find("Found Plugin"), std::string::npos) << scan.output;

    // Ardour finds the session's audio under interchange/ by the folder's name, so folder and session share
    // it.
    const std::string sessionDir = dir.file("echo");
    std::vector<std::string> luaCommand = {"/usr/bin/timeout", "120",  ARDOUR_LUA, MAKE_SESSION_LUA,
                                           sessionDir,         "echo", pluginName};
    if (run) luaCommand.insert(luaCommand.end(), run->steps.begin(), run->steps.end());
    const CommandResult lua = runCommand(luaCommand);
    ASSERT_NE(lua.output.find("OK: session saved"), std::string::npos) << lua.output;
    if (run) run->luaOutput = lua.output;

    Audio impulse;
    impulse.sampleRate = kRate;
    impulse.channels = 2;
    impulse.data.assign(2, std::vector<float>(kFileFrames, 0.0f));
    impulse.data[0][kImpulseAt] = 0.5f;
    impulse.data[1][kImpulseAt] = 0.5f;
    const std::string audioDir = sessionDir + "/interchange/echo/audiofiles";
    fs::create_directories(audioDir);
    ASSERT_TRUE(test::writeWav(audioDir + "/impulse.wav", impulse));

    const std::string sessionFile = sessionDir + "/echo.ardour";
    std::string xml = readFile(sessionFile);
    if (run) run->savedXml = xml;
    std::string why;
    ASSERT_TRUE(patchSession(xml, "impulse.wav", sessionFrames, parameters, why)) << why << "\n" << xml;
    ASSERT_TRUE(writeFile(sessionFile, xml));

    if (run && !run->readBack.empty()) {
        std::vector<std::string> read = {"/usr/bin/timeout", "120",      ARDOUR_LUA,
                                         READ_SESSION_LUA,   sessionDir, "echo"};
        for (int index : run->readBack)
            read.push_back(std::to_string(index));
        run->reloadOutput = runCommand(read).output;
    }
    if (run && !run->exportAudio) return;

    // The exporter may hang after a fatal error and has been seen to abort after writing a complete file, so
    // it runs under a time limit and the file decides.
    const std::string outFile = dir.file("out.wav");
    const CommandResult exported = runCommand(
        {"/usr/bin/timeout", "120", ARDOUR_EXPORT, "-b", "float", "-o", outFile, sessionDir, "echo"});
    ASSERT_TRUE(test::readWav(outFile, out)) << "no export (exit " << exported.exitCode << ")\n"
                                             << exported.output;
}

// Positions of the local maxima above threshold, in order.
std::vector<long> peaksAbove(const std::vector<float>& x, float threshold) {
    std::vector<long> peaks;
    for (size_t i = 1; i + 1 < x.size(); ++i) {
        const float a = std::fabs(x[i]);
        if (a > threshold && a >= std::fabs(x[i - 1]) && a > std::fabs(x[i + 1]))
            peaks.push_back(static_cast<long>(i));
    }
    return peaks;
}

// The harness itself, with a plug-in whose behaviour is known to the sample: its delay is trunc(1000 v).
TEST(ArdourRender, FakeDelayShiftsTheImpulseByItsDelay) {
    Audio out;
    renderInArdour(FAKE_PLUGIN_PATH, "FakeDelay", {{0, 0.25f}}, kFileFrames, out);
    if (HasFatalFailure()) return;
    ASSERT_EQ(out.channels, 2);
    ASSERT_EQ(out.sampleRate, kRate);
    for (int c = 0; c < 2; ++c) {
        const auto peaks = peaksAbove(out.data[static_cast<size_t>(c)], 0.1f);
        ASSERT_EQ(peaks.size(), 1u) << "channel " << c;
        EXPECT_EQ(peaks[0], kImpulseAt + 250) << "channel " << c;
        EXPECT_NEAR(out.data[static_cast<size_t>(c)][static_cast<size_t>(peaks[0])], 0.5f, 1e-4f);
    }
}

#ifdef FERROX_PLUGIN_PATH
// Ferrox on the plain path: the dry impulse, then the left echo after trunc(t fs / 1000) samples and again
// one loop later at the feedback's gain, and the right echo once after its own time.
TEST(ArdourRender, FerroxEchoesTheImpulseAsItsParametersAsk) {
    // Times are fractions of the 5000 ms range: 0.0123 -> 61.5 ms -> 2712.15 samples, 0.0211 -> 105.5 ms ->
    // 4652.55 samples; the left line feeds back at 0.5, the right line not at all.
    const float leftTime = 0.0123f, rightTime = 0.0211f;
    const long leftDelay = static_cast<long>(5000.0 * leftTime * kRate / 1000.0);
    const long rightDelay = static_cast<long>(5000.0 * rightTime * kRate / 1000.0);
    const std::vector<Parameter> parameters = {
        {kVcoOn, 0.0f},         // off: the plain delay path
        {kMainMix, 0.5f},       // half dry, half wet
        {kDlyLTime, leftTime},  // 61.5 ms
        {kDlyRTime, rightTime}, // 105.5 ms
        {kDlyLFb, 0.5f},        // the left line feeds back
        {kDlyRFb, 0.0f},        // the right line does not
    };
    Audio out;
    renderInArdour(FERROX_PLUGIN_PATH, "Ferrox", parameters, kFileFrames, out);
    if (HasFatalFailure()) return;
    ASSERT_EQ(out.channels, 2);
    const auto left = peaksAbove(out.data[0], 0.01f);
    const auto right = peaksAbove(out.data[1], 0.01f);
    ASSERT_GE(left.size(), 3u);
    ASSERT_EQ(right.size(), 2u);
    // Ardour aligns the export with the timeline; measure from the dry impulse wherever it landed.
    const long dry = left[0];
    EXPECT_EQ(right[0], dry);
    EXPECT_EQ(left[1] - dry, leftDelay);
    // The feedback tap re-enters the line one sample after it was read, so each pass round the loop adds one.
    EXPECT_EQ(left[2] - dry, 2 * leftDelay + 1);
    EXPECT_EQ(right[1] - dry, rightDelay);
    const float first = std::fabs(out.data[0][static_cast<size_t>(left[1])]);
    const float second = std::fabs(out.data[0][static_cast<size_t>(left[2])]);
    EXPECT_NEAR(second / first, 0.5f, 0.02f);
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
    const double w = 2.0 * M_PI * hz / rate;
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
            renderInArdour(FERROX_PLUGIN_PATH, "Ferrox", {}, kFileFrames, unused, &run);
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
        renderInArdour(FERROX_PLUGIN_PATH, "Ferrox", parameters, kFileFrames, out, &run);
        if (HasFatalFailure()) return;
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
