// The Ardour 7 harness of the host tests.
#include "tests/ardour/ArdourHarness.h"

#include "engine/Parameters.h"
#include "tests/host/HostTries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/time.h>
#include <thread>

namespace ferrox {
namespace test {

namespace {

namespace fs = std::filesystem;

// Ardour 7 positions are superclock counts: 282240000 per second, whatever the sample rate.
constexpr long long kSuperclocksPerSecond = 282240000LL;

std::string superclocks(long frames) {
    return "a" + std::to_string(frames * kSuperclocksPerSecond / kArdourRate);
}

// Adds the stereo file as two sources, a region of it at the start of the track's playlist, the session range
// the export covers, and the plug-in's parameter values. False with a reason when the file's layout is not
// the one expected.
bool patchSession(std::string& xml, const std::string& fileName, long sessionFrames,
                  const std::vector<Parameter>& parameters, double tempoBpm, std::string& why) {
    // The session's one tempo, as Ardour 7 writes it: notes per minute and its end value.
    if (tempoBpm > 0.0) {
        const std::regex tempo(R"re(<Tempo npm="[^"]*" enpm="[^"]*")re");
        if (!std::regex_search(xml, tempo)) return why = "no tempo in the tempo map", false;
        char bpm[32];
        std::snprintf(bpm, sizeof bpm, "%.9g", tempoBpm);
        xml = std::regex_replace(xml, tempo, std::string("<Tempo npm=\"") + bpm + "\" enpm=\"" + bpm + "\"",
                                 std::regex_constants::format_first_only);
    }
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

    // The plug-in's saved state: Ardour hands these values to the plug-in when it restores the session (a
    // VST's setParameter, an LV2 plug-in's control ports).
    for (const Parameter& p : parameters) {
        char v[32];
        std::snprintf(v, sizeof v, "%.9g", p.value);
        const std::string i = std::to_string(p.index);
        const std::regex param("param-" + i + "=\"[^\"]*\"");
        const std::regex control("value=\"[^\"]*\" parameter=\"" + i + "\"");
        if (!std::regex_search(xml, param)) return why = "no saved value for parameter " + i, false;
        xml = std::regex_replace(xml, param, "param-" + i + "=\"" + v + "\"");
        xml = std::regex_replace(xml, control, std::string("value=\"") + v + "\" parameter=\"" + i + "\"");
    }
    return true;
}

} // namespace

void makeArdourSession(const ArdourPlugin& plugin, const ScratchDir& dir,
                       const std::vector<std::string>& steps, std::string* luaOutput) {
    setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    setenv("XDG_CACHE_HOME", dir.file("cache").c_str(), 1);
    std::string pluginArgument = plugin.name;
    if (plugin.format == ArdourPlugin::Format::Lv2) {
        setenv("LV2_PATH", plugin.path.c_str(), 1);
        pluginArgument = "lv2:" + plugin.name;
    } else if (plugin.format == ArdourPlugin::Format::Vst3) {
        const std::string vst3Dir = dir.file("vst3");
        fs::create_directories(vst3Dir);
        const std::string copy = vst3Dir + "/" + fs::path(plugin.path).filename().string();
        fs::copy(plugin.path, copy, fs::copy_options::recursive);
        // Dated into the past, as the VST module is below: the cache entry written now counts as current.
        struct timeval past[2];
        gettimeofday(&past[0], nullptr);
        past[0].tv_sec -= 10;
        past[1] = past[0];
        ASSERT_EQ(utimes(copy.c_str(), past), 0);
        for (const auto& e : fs::recursive_directory_iterator(copy))
            ASSERT_EQ(utimes(e.path().c_str(), past), 0);
        setenv("VST3_PATH", vst3Dir.c_str(), 1);
        const CommandResult scan =
            runHostCommand({"/usr/bin/timeout", "60", "/usr/bin/env", "LD_LIBRARY_PATH=" ARDOUR_LIB_DIR,
                            ARDOUR_VST3_SCANNER, "-f", copy},
                           [](const CommandResult& r) { return r.exitCode == 0; });
        ASSERT_EQ(scan.exitCode, 0) << scan.output;
        ASSERT_NE(scan.output.find("Found Plugin"), std::string::npos) << scan.output;
        pluginArgument = "vst3:" + plugin.name;
    } else {
        const std::string vstDir = dir.file("vst");
        fs::create_directories(vstDir);
        const std::string copy = vstDir + "/" + fs::path(plugin.path).filename().string();
        fs::copy_file(plugin.path, copy);
        // Ardour rescans a plug-in that is newer than its cache entry; the copy is dated into the past so the
        // entry written now counts as current.
        struct timeval past[2];
        gettimeofday(&past[0], nullptr);
        past[0].tv_sec -= 10;
        past[1] = past[0];
        ASSERT_EQ(utimes(copy.c_str(), past), 0);
        setenv("LXVST_PATH", vstDir.c_str(), 1);
        const CommandResult scan =
            runHostCommand({"/usr/bin/timeout", "60", "/usr/bin/env", "LD_LIBRARY_PATH=" ARDOUR_LIB_DIR,
                            ARDOUR_VST_SCANNER, "-f", copy},
                           [](const CommandResult& r) { return r.exitCode == 0; });
        ASSERT_EQ(scan.exitCode, 0) << scan.output;
        ASSERT_NE(scan.output.find("Found Plugin"), std::string::npos) << scan.output;
    }
    // A session is made in 3 to 10 s; a try that takes 90 hangs, and the next starts from an empty folder.
    std::vector<std::string> luaCommand = {"/usr/bin/timeout", "90",   ARDOUR_LUA,    MAKE_SESSION_LUA,
                                           dir.file("echo"),   "echo", pluginArgument};
    luaCommand.insert(luaCommand.end(), steps.begin(), steps.end());
    const CommandResult lua = runHostCommand(
        luaCommand,
        [](const CommandResult& r) { return r.output.find("OK: session saved") != std::string::npos; },
        [&] {
            std::error_code ignored;
            fs::remove_all(dir.file("echo"), ignored);
        });
    ASSERT_NE(lua.output.find("OK: session saved"), std::string::npos) << lua.output;
    if (luaOutput) *luaOutput = lua.output;
}

bool writeArdourGuiConfig(const std::string& configHome) {
    fs::create_directories(configHome + "/ardour7");
    return writeText(configHome + "/ardour7/.a7", "") &&
           writeText(
               configHome + "/ardour7/config",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ardour>\n  <Config>\n"
               "    <Option name=\"hide-dummy-backend\" value=\"0\"/>\n  </Config>\n  <Extra>\n"
               "    <AudioMIDISetup try-autostart-engine=\"1\">\n      <EngineStates>\n"
               "        <State backend=\"None (Dummy)\" driver=\"\" device=\"Silence\" input-device=\"\" "
               "output-device=\"\" sample-rate=\"44100\" buffer-size=\"1024\" n-periods=\"0\" "
               "input-latency=\"0\" output-latency=\"0\" input-channels=\"0\" output-channels=\"0\" "
               "active=\"1\" use-buffered-io=\"0\" midi-option=\"\" lru=\"1700000000\"/>\n"
               "      </EngineStates>\n    </AudioMIDISetup>\n  </Extra>\n</Ardour>\n");
}

bool openPluginWindowAtStart(std::string& xml, const std::string& processor, std::string& why) {
    std::smatch route, insert;
    if (!std::regex_search(xml, route, std::regex(R"re(<Route [^>]*id="(\d+)" name="Echo")re")))
        return why = "no track Echo", false;
    if (!std::regex_search(xml, insert, std::regex("<Processor id=\"(\\d+)\" name=\"" + processor + "\"")))
        return why = "no processor " + processor, false;
    const std::string windowName = "P-" + route[1].str() + "-" + insert[1].str();
    xml = std::regex_replace(xml, std::regex(R"re(\s*<EngineHints [^>]*/>)re"), "");
    const size_t end = xml.rfind("</Session>");
    if (end == std::string::npos) return why = "no </Session>", false;
    xml.insert(end,
               "  <Extra>\n    <UI>\n      <Window name=\"" + windowName +
                   "\" visible=\"1\" x-off=\"40\" y-off=\"40\" x-size=\"875\" y-size=\"171\"/>\n    </UI>\n"
                   "  </Extra>\n");
    return true;
}

void makeArdourGuiSession(const ArdourPlugin& plugin, const ScratchDir& dir, const std::string& processor) {
    makeArdourSession(plugin, dir, {}, nullptr);
    if (::testing::Test::HasFatalFailure()) return;
    const std::string sessionFile = dir.file("echo") + "/echo.ardour";
    std::string xml = readText(sessionFile);
    std::string why;
    ASSERT_TRUE(openPluginWindowAtStart(xml, processor, why)) << why;
    ASSERT_TRUE(writeText(sessionFile, xml));
    ASSERT_TRUE(writeArdourGuiConfig(dir.file("config")));
}

void renderInArdour(const ArdourPlugin& plugin, const std::vector<Parameter>& parameters, long sessionFrames,
                    Audio& out, ArdourRun* run) {
    ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    // A VST's values go into its saved parameters. An LV2 or VST3 plug-in keeps them in its own saved state
    // as well, which wins over the ports when the session loads: they are set through Ardour's controls
    // before the session is saved.
    std::vector<std::string> steps;
    if (run && !run->preset.empty()) steps.push_back("preset=" + run->preset);
    if (run) steps.insert(steps.end(), run->steps.begin(), run->steps.end());
    std::vector<Parameter> saved = parameters;
    if (plugin.format != ArdourPlugin::Format::Vst) {
        for (const Parameter& p : parameters) {
            char v[32];
            std::snprintf(v, sizeof v, "%.9g", p.value);
            steps.push_back(std::to_string(p.index) + "=" + v);
        }
        saved.clear();
    }
    std::string luaOutput;
    makeArdourSession(plugin, dir, steps, &luaOutput);
    if (run) run->luaOutput = luaOutput;
    if (::testing::Test::HasFatalFailure()) return;
    for (const std::string& step : steps) {
        if (step.find('=') != std::string::npos && step.rfind("preset=", 0) != 0) {
            ASSERT_NE(luaOutput.find("SET " + step.substr(0, step.find('=')) + " "), std::string::npos)
                << luaOutput;
        }
    }
    // Ardour finds the session's audio under interchange/ by the folder's name, so folder and session share
    // it.
    const std::string sessionDir = dir.file("echo");

    Audio impulse;
    impulse.sampleRate = kArdourRate;
    impulse.channels = 2;
    impulse.data.assign(2, std::vector<float>(kFileFrames, 0.0f));
    impulse.data[0][kImpulseAt] = 0.5f;
    impulse.data[1][kImpulseAt] = 0.5f;
    const std::string audioDir = sessionDir + "/interchange/echo/audiofiles";
    fs::create_directories(audioDir);
    ASSERT_TRUE(writeWav(audioDir + "/impulse.wav", impulse));

    const std::string sessionFile = sessionDir + "/echo.ardour";
    std::string xml = readText(sessionFile);
    if (run) run->savedXml = xml;
    // The export renders the master bus: the track has to feed it.
    for (int c = 1; c <= 2; ++c) {
        const std::regex feedsMaster("<Port type=\"audio\" name=\"Echo/audio_out " + std::to_string(c) +
                                     "\">\\s*<Connection other=\"Master/audio_in " + std::to_string(c) +
                                     "\"/>");
        ASSERT_TRUE(std::regex_search(xml, feedsMaster))
            << "the saved track's output " << c << " does not feed the master bus\n"
            << luaOutput << xml;
    }
    std::string why;
    ASSERT_TRUE(patchSession(xml, "impulse.wav", sessionFrames, saved, run ? run->tempoBpm : 0.0, why))
        << why << "\n"
        << xml;
    ASSERT_TRUE(writeText(sessionFile, xml));

    if (run && !run->readBack.empty()) {
        std::vector<std::string> read = {"/usr/bin/timeout", "90",       ARDOUR_LUA,
                                         READ_SESSION_LUA,   sessionDir, "echo"};
        if (run->saveAfterReload) read.push_back("save");
        for (int index : run->readBack)
            read.push_back(std::to_string(index));
        // Done once every value asked for is printed; which values they are is the test's to judge.
        const size_t asked = run->readBack.size();
        const bool save = run->saveAfterReload;
        run->reloadOutput =
            runHostCommand(read, [asked, save](const CommandResult& r) {
                size_t printed = 0;
                for (size_t at = r.output.find("VALUE "); at != std::string::npos;
                     at = r.output.find("VALUE ", at + 1))
                    ++printed;
                return printed >= asked &&
                       (!save || r.output.find("OK: session saved again") != std::string::npos);
            }).output;
        if (run->saveAfterReload) run->savedAgainXml = readText(sessionFile);
    }
    if (run && !run->exportAudio) return;

    // The exporter may hang after a fatal error and has been seen to abort after writing a complete file, so
    // it runs under a time limit and the file decides. An export takes 2 to 5 s; one still running after 60
    // has hung and is made again.
    const std::string outFile = dir.file("out.wav");
    const CommandResult exported = runHostCommand(
        {"/usr/bin/timeout", "60", ARDOUR_EXPORT, "-b", "float", "-o", outFile, sessionDir, "echo"},
        [&](const CommandResult&) {
            Audio probe;
            return readWav(outFile, probe);
        },
        [&] {
            std::error_code ignored;
            fs::remove(outFile, ignored);
        });
    if (run) run->exportOutput = exported.output;
    ASSERT_TRUE(readWav(outFile, out)) << "no export (exit " << exported.exitCode << ")\n" << exported.output;
}

std::string ardourLogs(const ArdourRun& run) {
    return "make-session.lua printed:\n" + run.luaOutput + "ardour7-export printed:\n" + run.exportOutput;
}

namespace {
// Times are fractions of the 5000 ms range: 0.0123 -> 61.5 ms -> 2712.15 samples, 0.0211 -> 105.5 ms ->
// 4652.55 samples; the left line feeds back at 0.5, the right line not at all.
constexpr float kLeftTime = 0.0123f, kRightTime = 0.0211f;
} // namespace

const std::vector<Parameter>& ferroxEchoCase() {
    static const std::vector<Parameter> parameters = {
        {kVcoOn, 0.0f},          // off: the plain delay path
        {kMainMix, 0.5f},        // half dry, half wet
        {kDlyLTime, kLeftTime},  // 61.5 ms
        {kDlyRTime, kRightTime}, // 105.5 ms
        {kDlyLFb, 0.5f},         // the left line feeds back
        {kDlyRFb, 0.0f},         // the right line does not
    };
    return parameters;
}

void expectFerroxEchoes(const Audio& out) {
    const long leftDelay = static_cast<long>(5000.0 * kLeftTime * kArdourRate / 1000.0);
    const long rightDelay = static_cast<long>(5000.0 * kRightTime * kArdourRate / 1000.0);
    ASSERT_EQ(out.channels, 2);
    const auto left = localPeaks(out.data[0], 0.01f);
    const auto right = localPeaks(out.data[1], 0.01f);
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

void expectQuarterNoteEchoes(const Audio& out, double bpm) {
    // The engine's synchronised time, 60000 / bpm ms held in single precision, read trunc(t fs / 1000)
    // samples back.
    const float ms = 240000.0f / (4.0f * static_cast<float>(bpm));
    const long delay = static_cast<long>(ms * static_cast<float>(kArdourRate) / 1000.0f);
    ASSERT_EQ(out.channels, 2);
    const auto& left = out.data[0];
    // The dry impulse is the loudest sample; the echoes are the loudest near where each should be.
    const long dry = peakIndex(left);
    auto loudestNear = [&](long at) {
        long best = -1;
        for (long i = std::max(0L, at - 200); i < std::min(out.frames(), at + 200); ++i)
            if (best < 0 ||
                std::fabs(left[static_cast<size_t>(i)]) > std::fabs(left[static_cast<size_t>(best)]))
                best = i;
        return best;
    };
    ASSERT_LT(dry + 2 * delay + 200, out.frames()) << "the render is too short for two echoes";
    const long first = loudestNear(dry + delay);
    const long second = loudestNear(dry + 2 * delay + 1);
    EXPECT_GT(std::fabs(left[static_cast<size_t>(first)]), 0.01f) << "no first echo";
    EXPECT_EQ(first - dry, delay) << "a quarter note at " << bpm << " BPM is " << ms << " ms";
    EXPECT_EQ(second - dry, 2 * delay + 1);
}

std::vector<unsigned char> base64(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<unsigned char> out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        const std::size_t v = alphabet.find(c);
        if (v == std::string::npos) continue;
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<unsigned char>((bits >> count) & 0xff));
        }
    }
    return out;
}

std::string waitForSavedSession(const std::string& sessionFile, fs::file_time_type before) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::last_write_time(sessionFile) != before) {
            std::string saved = readText(sessionFile);
            if (saved.find("</Session>") != std::string::npos) return saved;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return "";
}

} // namespace test
} // namespace ferrox
