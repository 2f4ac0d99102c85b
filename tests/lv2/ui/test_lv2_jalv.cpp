// jalv opens the UI: jalv.gtk3 (GTK 3, which embeds X11 UIs through suil) runs the plug-in from the build's
// bundle as a client of a private JACK server on the dummy driver, on a private Xvfb. The panel appears
// embedded in jalv's window and draws its artwork; a click on the panel switches the filter on, and the
// preset jalv then saves from its own menu holds the port value the UI wrote.
#include <gtest/gtest.h>

#include "editor/PanelLayout.h"
#include "engine/Parameters.h"
#include "lv2/Instance.h"
#include "tests/editor/HostedEditor.h"
#include "tests/editor/PanelExpect.h"
#include "tests/host/HostTestSupport.h"
#include "tests/host/HostTries.h"
#include "tests/kit/Xvfb.h"
#include "tests/lv2/ui/UiHost.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace ferrox;

int xdotool(const std::string& commands) {
    return std::system(("xdotool " + commands + " >/dev/null 2>&1").c_str());
}

std::string at(int x, int y) {
    return "mousemove " + std::to_string(x) + " " + std::to_string(y);
}

// A private JACK server on the dummy driver and jalv.gtk3 running the plug-in as its client, with HOME and
// the XDG folders in a scratch folder; `environment` adds NAME=VALUE entries for jalv alone. Both stop with
// it.
struct JalvSession {
    test::ScratchDir dir;
    ferrox_test::ChildGroup jack;
    ferrox_test::ChildGroup jalv;
    std::string log;

    bool start(const std::vector<std::string>& environment) {
        if (dir.path().empty()) return false;
        setenv("HOME", dir.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
        setenv("XDG_CACHE_HOME", dir.file("cache").c_str(), 1);
        setenv("LV2_PATH", fs::path(FERROX_LV2_BUNDLE).parent_path().c_str(), 1);
        setenv("JACK_DEFAULT_SERVER", ("ferrox-jalv-" + std::to_string(getpid())).c_str(), 1);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        if (!jack.start({JACKD, "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "1024"},
                        dir.file("jack.log")))
            return false;
        const auto ready = test::runCommand({JACK_WAIT, "-w", "-t", "20"});
        if (ready.exitCode != 0) {
            ADD_FAILURE() << ready.output << test::readText(dir.file("jack.log"));
            return false;
        }
        log = dir.file("jalv.log");
        std::vector<std::string> argv;
        if (!environment.empty()) {
            argv.push_back("/usr/bin/env");
            argv.insert(argv.end(), environment.begin(), environment.end());
        }
        argv.push_back(JALV_GTK3);
        argv.push_back(lv2::kPluginUri);
        return jalv.start(argv, log);
    }
    ~JalvSession() {
        jalv.stop();
        jack.stop();
    }
};

TEST(JalvUi, JalvGtk3EmbedsThePanelAndTheUisPortWritesReachThePlugin) {
    ASSERT_TRUE(fs::exists(JALV_GTK3)) << "jalv (Debian package jalv) is not installed";
    ASSERT_TRUE(fs::exists(JACKD) && fs::exists(JACK_WAIT))
        << "JACK (Debian package jackd2) is not installed";
    ASSERT_TRUE(ferrox_test::Xvfb::shared().ok()) << "Xvfb did not start";
    ferrox_test::useEmbeddedArtwork();

    // The symbol and the starting value of the filter switch's port, as the bundle describes them.
    const std::uint32_t port = lv2::parameterPort(kFltOn);
    std::string symbol;
    {
        ferrox_test::Lv2UiHost bundle(FERROX_LV2_BUNDLE, 48000.0);
        ASSERT_TRUE(bundle.ok()) << bundle.error();
        const LilvPlugin* plugin = bundle.rig().plugin();
        symbol =
            lilv_node_as_string(lilv_port_get_symbol(plugin, lilv_plugin_get_port_by_index(plugin, port)));
        ASSERT_EQ(bundle.control(kFltOn), 0.0f) << "the filter starts switched off";
    }

    // One whole run of JACK and jalv from a fresh folder; "" when they did all they were told, else what they
    // did not.
    auto attempt = [&]() -> std::string {
        JalvSession session;
        if (!session.start({})) return "JACK or jalv did not start";
        test::ScratchDir& dir = session.dir;
        ferrox_test::ChildGroup& jalv = session.jalv;
        const std::string log = session.log;
        ferrox_test::DisplayConnection connection;
        auto* d = static_cast<Display*>(connection.display);
        if (!d) return "no display connection";
        // jalv idles the UI from its GTK loop; the checks start once it has drawn the panel.
        Window panel = 0;
        if (const std::string fault = ferrox_test::waitForDrawnPanel(d, jalv, log, panel); !fault.empty())
            return fault;
        ferrox_test::importWindow(DefaultRootWindow(d), std::string(FERROX_TEST_ARTIFACTS) + "/jalv_ui.png");

        // The panel drawn, and a click on the filter switch inside jalv's window (it waits until the switch
        // shows on).
        EXPECT_EQ(ferrox_test::switchOnInHost(d, panel, kFltOn), "");
        if (HasFailure()) return "";

        // jalv's own "Presets > Save Preset..." stores the port values it holds: the one the UI wrote
        // included. jalv's window is titled with the plug-in's name.
        std::string seen;
        const Window main = ferrox_test::hostWindow(d, jalv, "^Ferrox$", &seen);
        if (!main) return "no window of jalv titled Ferrox among " + seen;
        int mx = 0, my = 0;
        Window child = 0;
        if (!XTranslateCoordinates(d, main, DefaultRootWindow(d), 0, 0, &mx, &my, &child))
            return "jalv's window went";
        const auto popupsBefore = ferrox_test::popupsShown(d);
        if (xdotool(at(mx + 70, my + 12) + " click 1") != 0) return "xdotool did not click"; // "Presets"
        if (!ferrox_test::waitForNewPopup(d, popupsBefore, 30)) return "jalv's Presets menu did not open";
        if (xdotool(at(mx + 110, my + 33) + " click 1") != 0)
            return "xdotool did not click"; // "Save Preset..."
        Window dialog = 0;
        for (int i = 0; i < 120 && !dialog; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            dialog = ferrox_test::hostWindow(d, jalv, "^Save Preset");
        }
        if (!dialog) return "jalv's Save Preset dialog did not open";
        XWindowAttributes wa;
        int dx = 0, dy = 0;
        if (!XGetWindowAttributes(d, dialog, &wa) ||
            !XTranslateCoordinates(d, dialog, DefaultRootWindow(d), 0, 0, &dx, &dy, &child))
            return "jalv's dialog went";
        // The dialog opens with its name entry focused.
        if (xdotool("windowfocus --sync " + std::to_string(dialog) + " type --delay 30 uiwrites") != 0)
            return "xdotool did not type";
        ferrox_test::importWindow(DefaultRootWindow(d),
                                  std::string(FERROX_TEST_ARTIFACTS) + "/jalv_save_preset.png");
        const std::string save = at(dx + wa.width - 50, dy + wa.height - 24) + " click 1";
        if (xdotool(save) != 0) return "xdotool did not click";
        std::string preset;
        for (int i = 0; i < 80 && preset.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            // A loaded machine may deliver the click before the button took the typed name: once more, while
            // the dialog is still there.
            if (i == 20 && ferrox_test::hostWindow(d, jalv, "^Save Preset")) xdotool(save);
            std::error_code ignored;
            for (const auto& entry : fs::recursive_directory_iterator(dir.path(), ignored))
                if (entry.path().filename() == "uiwrites.ttl") preset = entry.path();
        }
        if (preset.empty()) return "jalv saved no preset; its log:\n" + test::readText(log);
        const std::string saved = test::readText(preset);
        std::smatch m;
        EXPECT_TRUE(std::regex_search(
            saved, m, std::regex("lv2:symbol \"" + symbol + "\"\\s*;\\s*pset:value\\s+([-0-9.eE+]+)")))
            << saved;
        if (!m.empty()) {
            EXPECT_EQ(std::stof(m[1].str()), 1.0f) << "the port the UI wrote";
        }
        EXPECT_TRUE(jalv.running()) << "jalv is still running with the UI open";
        return "";
    };
    test::tryHostTwice(attempt);
}

// On a 200 % desktop (GDK_SCALE=2) jalv embeds the panel at 2x: 1750 x 342.
TEST(JalvUi, OnADesktopAtTwoHundredPercentThePanelIs1750By342) {
    ASSERT_TRUE(fs::exists(JALV_GTK3) && fs::exists(JACKD) && fs::exists(JACK_WAIT));
    ASSERT_TRUE(ferrox_test::Xvfb::shared().ok()) << "Xvfb did not start";
    JalvSession session;
    ASSERT_TRUE(session.start({"GDK_SCALE=2"}));
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Window panel = 0;
    for (int i = 0; i < 120 && !panel && session.jalv.running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        panel = ferrox_test::findEmbeddedPanel(d, DefaultRootWindow(d), 1750, 342);
    }
    EXPECT_NE(panel, 0u) << "no 1750 x 342 panel; jalv's log:\n" << test::readText(session.log);
    XCloseDisplay(d);
}

} // namespace
