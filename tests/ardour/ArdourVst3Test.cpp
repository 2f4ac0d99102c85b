// Ardour 7 with the VST3 bundle, scanned by its own VST3 scanner: headless, it renders the echo case sample
// for sample as it renders the VST 2.4 build, follows the session's tempo, and a session saved and loaded
// again keeps every value, the program and the bank (tests/ardour/ArdourHarness.h tells how); in its GUI, the
// plug-in's own panel opens in Ardour's plug-in window and a click on it reaches the value Ardour saves.
#include "adapter/PluginCore.h"
#include "engine/Parameters.h"
#include "presets/FactoryPrograms.h"
#include "presets/FileFormats.h"
#include "tests/ardour/ArdourHarness.h"
#include "tests/host/HostTries.h"
#ifdef FERROX_HAS_EDITOR
#include "tests/ardour/ArdourGuiSave.h"
#include "tests/editor/HostedEditor.h"
#include "tests/kit/Xvfb.h"

#include <X11/Xlib.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>

namespace ferrox {
namespace {

namespace fs = std::filesystem;

test::ArdourPlugin vst3Plugin() {
    test::ArdourPlugin p;
    p.format = test::ArdourPlugin::Format::Vst3;
    p.path = FERROX_VST3_BUNDLE;
    p.name = "Ferrox";
    return p;
}

test::ArdourPlugin vst2Plugin() {
    test::ArdourPlugin p;
    p.path = FERROX_PLUGIN_PATH;
    p.name = "Ferrox";
    return p;
}

TEST(ArdourVst3, TheScannerFindsTwoAudioInputsAndOutputsAndAMidiInput) {
    test::ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    setenv("XDG_CACHE_HOME", dir.file("cache").c_str(), 1);
    const test::CommandResult scan =
        test::runHostCommand({"/usr/bin/timeout", "60", "/usr/bin/env", "LD_LIBRARY_PATH=" ARDOUR_LIB_DIR,
                              ARDOUR_VST3_SCANNER, "-f", FERROX_VST3_BUNDLE},
                             [](const test::CommandResult& r) { return r.exitCode == 0; });
    ASSERT_EQ(scan.exitCode, 0) << scan.output;
    // What the scan wrote into Ardour's cache, where Ardour reads it.
    std::string cache;
    for (const auto& e : fs::recursive_directory_iterator(dir.file("cache")))
        if (e.path().extension() == ".v3i") cache = test::readText(e.path().string());
    std::smatch m;
    ASSERT_TRUE(std::regex_search(cache, m, std::regex("<VST3Info [^>]*>"))) << scan.output << cache;
    const std::string info = m[0];
    for (const char* field : {"name=\"Ferrox\"", "category=\"Fx|Delay\"", "n_inputs=\"2\"", "n_outputs=\"2\"",
                              "n_aux_inputs=\"0\"", "n_midi_inputs=\"1\"", "n_midi_outputs=\"0\""})
        EXPECT_NE(info.find(field), std::string::npos) << field << " in " << info;
}

// The echo case goes in as it stands: each of its parameters is continuous, or a switch whose step number 0
// is its normalised 0, as Ardour shows a VST3 value.
TEST(ArdourVst3, ArdourRendersTheEchoSampleForSampleAsWithTheVst24Build) {
    test::Audio vst2, vst3;
    test::ArdourRun vst2Run, vst3Run;
    test::renderInArdour(vst2Plugin(), test::ferroxEchoCase(), test::kFileFrames, vst2, &vst2Run);
    if (HasFatalFailure()) return;
    test::renderInArdour(vst3Plugin(), test::ferroxEchoCase(), test::kFileFrames, vst3, &vst3Run);
    if (HasFatalFailure()) return;
    SCOPED_TRACE(test::ardourLogs(vst3Run));
    test::expectFerroxEchoes(vst3);
    ASSERT_EQ(vst3.channels, vst2.channels);
    ASSERT_EQ(vst3.frames(), vst2.frames());
    // Sample for sample, to the biases the engine adds against denormals (1e-10 and 1e-8, flipped in sign
    // every sample since the last resume): Ardour runs its engine for a time of its own choosing before the
    // export, so their phase at the impulse differs between any two runs, of one build as of two.
    for (int c = 0; c < vst3.channels; ++c)
        for (long s = 0; s < vst3.frames(); ++s)
            ASSERT_NEAR(vst3.data[static_cast<size_t>(c)][static_cast<size_t>(s)],
                        vst2.data[static_cast<size_t>(c)][static_cast<size_t>(s)], 1e-9)
                << "channel " << c << " sample " << s;
}

// The factory program "1 4 Feedback", loaded from Ardour's preset list (the program list), echoes once per
// quarter note of the session's tempo, which the process context carries.
TEST(ArdourVst3, AQuarterNoteProgramFollowsTheSessionsTempo) {
    ASSERT_STREQ(kFactoryPrograms[1].name, "1 4 Feedback");
    for (double bpm : {96.0, 120.0}) {
        SCOPED_TRACE(testing::Message() << bpm << " BPM");
        test::Audio out;
        test::ArdourRun run;
        run.preset = kFactoryPrograms[1].name;
        run.tempoBpm = bpm;
        test::renderInArdour(vst3Plugin(), {}, 2 * test::kArdourRate, out, &run);
        if (HasFatalFailure()) return;
        SCOPED_TRACE(test::ardourLogs(run));
        ASSERT_NE(run.luaOutput.find(" true"), std::string::npos) << "the preset did not load";
        test::expectQuarterNoteEchoes(out, bpm);
    }
}

// The component state Ardour saved in a session (inside its own chunk), as the plug-in's blob; empty when
// there is none.
std::vector<unsigned char> savedBlob(const std::string& xml) {
    std::smatch m;
    if (!std::regex_search(xml, m, std::regex("<chunk>([^<]*)</chunk>"))) return {};
    const std::vector<unsigned char> chunk = test::base64(m[1].str());
    const char magic[] = {'x', 'f', 'k', 'V', 's', 't', 'a', 't'};
    auto at = std::search(chunk.begin(), chunk.end(), std::begin(magic), std::end(magic));
    if (at == chunk.end()) return {};
    // The blob's length from its own piece sizes: magic, version, then three sized pieces.
    size_t length = 12;
    const size_t start = static_cast<size_t>(at - chunk.begin());
    for (int piece = 0; piece < 3; ++piece) {
        if (start + length + 4 > chunk.size()) return {};
        int32_t n;
        std::memcpy(&n, &chunk[start + length], 4);
        if (n < 0) return {};
        length += 4 + static_cast<size_t>(n);
    }
    if (start + length > chunk.size()) return {};
    return {chunk.begin() + static_cast<long>(start), chunk.begin() + static_cast<long>(start + length)};
}

// The value Ardour saved for a parameter, or not-a-number.
float savedPort(const std::string& xml, int id) {
    std::smatch m;
    return std::regex_search(xml, m, std::regex("<Port id=\"" + std::to_string(id) + "\" value=\"([^\"]*)\""))
               ? std::stof(m[1])
               : std::nanf("");
}

float reloaded(const std::string& output, int index) {
    std::smatch m;
    return std::regex_search(output, m, std::regex("VALUE " + std::to_string(index) + " (\\S+)"))
               ? std::stof(m[1])
               : std::nanf("");
}

// A program chosen from Ardour's preset list, then values moved through Ardour's controls (continuous ones
// and a selector), a session saved: loaded again, Ardour shows every value it saved, and the plug-in's own
// state saved again holds the same bank, program and controller map.
TEST(ArdourVst3, ASessionLoadedAgainKeepsEveryValueTheProgramAndTheBank) {
    const int dubHit = 40;
    ASSERT_STREQ(kFactoryPrograms[dubHit].name, "Dub Hit");
    test::ArdourRun run;
    run.preset = kFactoryPrograms[dubHit].name;
    run.steps = {std::to_string(kMainMix) + "=0.3", std::to_string(kFltRes) + "=0.7",
                 std::to_string(kFltType) + "=2"};
    for (int i = 0; i < kNumOwnParameters; ++i)
        run.readBack.push_back(i);
    run.saveAfterReload = true;
    run.exportAudio = false;
    test::Audio unused;
    test::renderInArdour(vst3Plugin(), {}, test::kFileFrames, unused, &run);
    if (HasFatalFailure()) return;
    SCOPED_TRACE(run.luaOutput + run.reloadOutput);

    // Ardour saves the 48 automatable parameters as its own values; the controller assignments travel in
    // the plug-in's state (its map, compared below).
    for (int i = 0; i < kNumOwnParameters; ++i) {
        const float saved = savedPort(run.savedXml, i);
        ASSERT_FALSE(std::isnan(saved)) << "no saved value of parameter " << i;
        EXPECT_FLOAT_EQ(reloaded(run.reloadOutput, i), saved) << "parameter " << i;
    }
    // Ardour read the program's values after it picked the program.
    for (int i = 0; i < kNumOwnParameters; ++i) {
        adapter::ParameterInfo info;
        ASSERT_TRUE(adapter::parameterInfo(i, info));
        if (info.kind != adapter::ParameterKind::Continuous || i == kMainMix || i == kFltRes ||
            i == kDlyLTime || i == kDlyRTime)
            continue;
        EXPECT_NEAR(savedPort(run.savedXml, i), kFactoryPrograms[dubHit].values[i], 1e-6f) << info.name;
    }
    EXPECT_FLOAT_EQ(savedPort(run.savedXml, kMainMix), 0.3f);
    EXPECT_FLOAT_EQ(savedPort(run.savedXml, kFltRes), 0.7f);
    EXPECT_FLOAT_EQ(savedPort(run.savedXml, kFltType), 2.0f);

    const std::vector<unsigned char> before = savedBlob(run.savedXml);
    const std::vector<unsigned char> after = savedBlob(run.savedAgainXml);
    adapter::StatePieces first, second;
    ASSERT_TRUE(adapter::splitState(before.data(), before.size(), first)) << "no state in the saved session";
    ASSERT_TRUE(adapter::splitState(after.data(), after.size(), second))
        << "no state in the session saved again";
    EXPECT_EQ(first.program, dubHit);
    EXPECT_EQ(second.program, dubHit);
    ASSERT_EQ(first.bankSize, kBankFileSize);
    ASSERT_EQ(second.bankSize, kBankFileSize);
    EXPECT_EQ(std::memcmp(first.bank, second.bank, kBankFileSize), 0) << "the bank came back otherwise";
    ASSERT_EQ(first.controllersSize, second.controllersSize);
    EXPECT_EQ(std::memcmp(first.controllers, second.controllers, first.controllersSize), 0);
    // The bank holds the moved values in the program they were moved in.
    BankData bank;
    ASSERT_EQ(parseBankFile(second.bank, second.bankSize, bank), FileCheck::Ok);
    EXPECT_STREQ(bank.programs[dubHit].name, "Dub Hit");
    EXPECT_FLOAT_EQ(bank.programs[dubHit].values[kMainMix], 0.3f);
    EXPECT_FLOAT_EQ(bank.programs[dubHit].values[kFltRes], 0.7f);
    EXPECT_EQ(adapter::stepOfValue(kFltType, bank.programs[dubHit].values[kFltType]), 2);
    EXPECT_FLOAT_EQ(bank.programs[0].values[kMainMix], kFactoryPrograms[0].values[kMainMix]);
}

#ifdef FERROX_HAS_EDITOR
// The view in Ardour's GUI: Ardour hands it its plug-in window's X11 id and runs the panel's timer and the X
// connection's descriptor from its own loop; the panel is drawn, a click on the filter switch turns it on,
// and the value reaches Ardour, which saves it with the session.
TEST(ArdourVst3, ArdourOpensThePanelInItsWindowAndAClickReachesTheSavedValue) {
    ASSERT_TRUE(fs::exists(ARDOUR_GUI)) << "Ardour 7 (Debian package ardour) is not installed";
    ASSERT_TRUE(ferrox_test::Xvfb::shared().ok()) << "Xvfb did not start";
    ferrox_test::useEmbeddedArtwork();
    auto attempt = [&]() -> std::string {
        test::ScratchDir dir;
        if (dir.path().empty()) return "no scratch folder";
        test::makeArdourGuiSession(vst3Plugin(), dir, "Ferrox");
        if (HasFatalFailure()) return "";
        const std::string sessionDir = dir.file("echo");
        const std::string sessionFile = sessionDir + "/echo.ardour";
        EXPECT_EQ(savedPort(test::readText(sessionFile), kFltOn), 0.0f) << "the filter starts switched off";
        if (HasFailure()) return "";

        std::string saved;
        if (const std::string fault = test::switchFilterOnAndSave(
                ARDOUR_GUI, dir, std::string(FERROX_TEST_ARTIFACTS) + "/ardour_vst3_editor.png", saved);
            !fault.empty() || saved.empty())
            return fault;
        EXPECT_EQ(savedPort(saved, kFltOn), 1.0f) << "the value the panel's click gave";
        adapter::StatePieces pieces;
        const std::vector<unsigned char> blob = savedBlob(saved);
        EXPECT_TRUE(adapter::splitState(blob.data(), blob.size(), pieces));
        return "";
    };
    test::tryHostTwice(attempt);
}
#endif

} // namespace
} // namespace ferrox
