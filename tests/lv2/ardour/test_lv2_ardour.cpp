// Ardour 7 with the LV2 plug-in, found through LV2_PATH by its URI: headless, it lists the 61 factory
// programs as the plug-in's presets and renders the echo where the port values put it; in its GUI, a session
// whose plug-in window is recorded as open shows the plug-in's own UI embedded in that window, and a click on
// the panel reaches the port Ardour saves with the session.
#include <gtest/gtest.h>

#include "editor/PanelLayout.h"
#include "engine/Parameters.h"
#include "lv2/Instance.h"
#include "presets/FactoryPrograms.h"
#include "presets/FileFormats.h"
#include "tests/ardour/ArdourGuiSave.h"
#include "tests/ardour/ArdourHarness.h"
#include "tests/editor/HostedEditor.h"
#include "tests/editor/PanelExpect.h"
#include "tests/host/HostTries.h"
#include "tests/kit/Xvfb.h"
#include "tests/lv2/LilvRig.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <lilv/lilv.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace ferrox;

// The plug-in as Ardour finds it: the bundle's folder on LV2_PATH.
test::ArdourPlugin lv2Plugin() {
    test::ArdourPlugin plugin;
    plugin.format = test::ArdourPlugin::Format::Lv2;
    plugin.path = fs::path(FERROX_LV2_BUNDLE).parent_path();
    plugin.name = lv2::kPluginUri;
    return plugin;
}

// The symbol of the port that carries a parameter, as the bundle names it.
std::string portSymbol(int index) {
    test::LilvRig rig(FERROX_LV2_BUNDLE);
    if (!rig.ok()) return {};
    const LilvPort* port = lilv_plugin_get_port_by_index(rig.plugin(), lv2::parameterPort(index));
    return port ? lilv_node_as_string(lilv_port_get_symbol(rig.plugin(), port)) : "";
}

TEST(ArdourLv2, ArdourFindsThePluginByItsUriAndListsTheFactoryProgramsAsItsPresets) {
    test::ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    setenv("XDG_CACHE_HOME", dir.file("cache").c_str(), 1);
    setenv("LV2_PATH", lv2Plugin().path.c_str(), 1);
    const auto listed = test::runHostCommand(
        {"/usr/bin/timeout", "90", ARDOUR_LUA, LIST_PRESETS_LUA, lv2::kPluginUri},
        [](const test::CommandResult& r) { return r.output.find("OK: listed") != std::string::npos; });
    ASSERT_NE(listed.output.find("OK: listed"), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("PLUGIN Ferrox 2 in 2 out\n"), std::string::npos) << listed.output;
    std::vector<std::string> labels;
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_match(line, m, std::regex("PRESET (\\S+) (.*)"))) labels.push_back(m[2]);
    }
    std::vector<std::string> names;
    for (const FactoryProgram& p : kFactoryPrograms)
        names.push_back(p.name);
    std::sort(labels.begin(), labels.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(labels, names) << listed.output;
}

TEST(ArdourLv2, ArdourRendersTheEchoWhereThePortValuesPutIt) {
    const test::ArdourPlugin plugin = lv2Plugin();
    // The same case as the VST module's, each value in its port's units.
    std::vector<test::Parameter> ports;
    for (const test::Parameter& p : test::ferroxEchoCase())
        ports.push_back({p.index, lv2::portValue(p.index, p.value)});
    test::Audio out;
    test::ArdourRun run;
    test::renderInArdour(plugin, ports, test::kFileFrames, out, &run);
    if (HasFatalFailure()) return;
    SCOPED_TRACE(test::ardourLogs(run));
    test::expectFerroxEchoes(out);
}

// The factory preset "1 4 Feedback", loaded through Ardour's preset call, echoes once per quarter note of
// the session's tempo: Ardour sends its transport to the time port on an audio track.
TEST(ArdourLv2, AQuarterNotePresetFollowsTheSessionsTempo) {
    for (double bpm : {96.0, 120.0}) {
        SCOPED_TRACE(testing::Message() << bpm << " BPM");
        test::Audio out;
        test::ArdourRun run;
        run.preset = "1 4 Feedback";
        run.tempoBpm = bpm;
        test::renderInArdour(lv2Plugin(), {}, 2 * test::kArdourRate, out, &run);
        if (HasFatalFailure()) return;
        SCOPED_TRACE(test::ardourLogs(run));
        ASSERT_NE(run.luaOutput.find("PRESET " + std::string(lv2::kPluginUri) + "#preset02 true"),
                  std::string::npos);
        test::expectQuarterNoteEchoes(out, bpm);
    }
}

// Loading a preset from Ardour's preset call selects that program of the bank: the state Ardour saves holds
// the preset's program as the current one (the strip shows its name), and program 0 keeps its factory values.
TEST(ArdourLv2, APresetLoadedInArdourSelectsItsProgramAndLeavesProgramZero) {
    const int dubHit = 40;
    ASSERT_STREQ(kFactoryPrograms[dubHit].name, "Dub Hit");
    test::ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    std::string lua;
    test::makeArdourSession(lv2Plugin(), dir, {"preset=Dub Hit"}, &lua);
    if (HasFatalFailure()) return;
    ASSERT_NE(lua.find("PRESET " + std::string(lv2::kPluginUri) + "#preset41 true"), std::string::npos)
        << lua;
    std::string stateFile;
    for (const auto& e : fs::recursive_directory_iterator(dir.file("echo") + "/plugins"))
        if (e.path().filename() == "state.ttl") stateFile = e.path().string();
    ASSERT_FALSE(stateFile.empty()) << "Ardour saved no plug-in state\n" << lua;
    const std::string state = test::readText(stateFile);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(state, m, std::regex("ferrox#program> \"(\\d+)\"\\^\\^xsd:int"))) << state;
    EXPECT_EQ(std::stoi(m[1].str()), dubHit);
    ASSERT_TRUE(std::regex_search(state, m, std::regex("ferrox#bank> \"\"\"([^\"]*)\"\"\""))) << state;
    const std::vector<unsigned char> bytes = test::base64(m[1].str());
    BankData bank;
    ASSERT_EQ(parseBankFile(bytes.data(), bytes.size(), bank), FileCheck::Ok);
    EXPECT_STREQ(bank.programs[0].name, kFactoryPrograms[0].name);
    EXPECT_STREQ(bank.programs[dubHit].name, kFactoryPrograms[dubHit].name);
    for (int i = 0; i < kNumOwnParameters; ++i) {
        EXPECT_FLOAT_EQ(bank.programs[0].values[i], kFactoryPrograms[0].values[i])
            << "program 0, parameter " << i;
        EXPECT_FLOAT_EQ(bank.programs[dubHit].values[i], kFactoryPrograms[dubHit].values[i])
            << "Dub Hit, parameter " << i;
    }
}

TEST(ArdourLv2, ArdourOpensThePluginsOwnUiAndAPanelClickReachesTheSavedPort) {
    ASSERT_TRUE(fs::exists(ARDOUR_GUI)) << "Ardour 7 (Debian package ardour) is not installed";
    ASSERT_TRUE(ferrox_test::Xvfb::shared().ok()) << "Xvfb did not start";
    ferrox_test::useEmbeddedArtwork();
    const test::ArdourPlugin plugin = lv2Plugin();
    const std::string filterSymbol = portSymbol(kFltOn);
    ASSERT_FALSE(filterSymbol.empty());

    // One whole run of Ardour from a fresh session; "" when Ardour did all it was told, else what it did not.
    auto attempt = [&]() -> std::string {
        test::ScratchDir dir;
        if (dir.path().empty()) return "no scratch folder";
        test::makeArdourGuiSession(plugin, dir, "Ferrox");
        if (HasFatalFailure()) return "";
        const std::string sessionDir = dir.file("echo");
        const std::string sessionFile = sessionDir + "/echo.ardour";
        const std::regex filterPort("<Port symbol=\"" + filterSymbol + "\" value=\"([^\"]*)\"");
        std::smatch m;
        const std::string made = test::readText(sessionFile);
        EXPECT_TRUE(std::regex_search(made, m, filterPort)) << made;
        if (HasFailure()) return "";
        EXPECT_EQ(std::stof(m[1].str()), 0.0f) << "the filter starts switched off";

        // Ardour idles the UI from its GUI loop; switchOnInHost checks the drawing once it is there, then the
        // click on the filter switch inside Ardour's plug-in window (it waits until the switch shows on),
        // then Ctrl+S saves the session.
        std::string saved;
        if (const std::string fault = test::switchFilterOnAndSave(
                ARDOUR_GUI, dir, std::string(FERROX_TEST_ARTIFACTS) + "/ardour_lv2_ui.png", saved);
            !fault.empty() || saved.empty())
            return fault;
        EXPECT_TRUE(std::regex_search(saved, m, filterPort)) << saved;
        if (!m.empty()) {
            EXPECT_EQ(std::stof(m[1].str()), 1.0f) << "the port the UI wrote";
        }
        return "";
    };
    test::tryHostTwice(attempt);
}

} // namespace
