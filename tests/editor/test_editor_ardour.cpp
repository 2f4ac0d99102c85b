// Ardour 7 opens the editor: a session with Ferrox on a track, whose saved UI state has the plug-in window
// open, is started in Ardour's GUI on a private Xvfb; the panel appears embedded in Ardour's plug-in window,
// draws its artwork, and a screenshot of the screen is kept.
//
// The session is made by the Ardour harness (tests/ardour/ArdourHarness.h), which also gives Ardour its own
// configuration and cache folders: a marker that the first-run wizard has been done, the Dummy backend as its
// audio set-up with engine autostart, and the plug-in folder the session was made with. Then the panel is
// played inside Ardour's window with real pointer and key events (xdotool): a program from the menu, a name
// typed into the field, and the session saved with the program's values.
#include <gtest/gtest.h>

#include "editor/EditorFactory.h"
#include "editor/PanelLayout.h"
#include "effect/Vesk.h"
#include "engine/Parameters.h"
#include "kit/Bitmap.h"
#include "kit/GUIEditor.h"
#include "kit/OffscreenBackend.h"
#include "resources/Resources.h"
#include "tests/ardour/ArdourGuiSave.h"
#include "tests/ardour/ArdourHarness.h"
#include "tests/common/TestHelpers.h"
#include "tests/editor/HostedEditor.h"
#include "tests/editor/PanelExpect.h"
#include "tests/host/HostTries.h"
#include "tests/kit/Xvfb.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace ferrox;

// The program name field of the strip.
const kit::CRect kNameField(127, kPanelHeight - 13, 238, kPanelHeight - 3);

// The name field's pixels (row by row, 0xRRGGBB) as the panel draws them with program 25 current under
// `name`: the same editor in this process, drawn off screen.
std::vector<std::uint32_t> nameFieldAsDrawn(const char* name) {
    kit::OffscreenBackend backend;
    kit::setBackend(&backend);
    std::vector<std::uint32_t> pixels;
    {
        std::unique_ptr<Vesk> fx(
            static_cast<Vesk*>(createEffectInstance(ferrox_test::quietHost, createEditor)));
        fx->selectProgram(25);
        fx->renameCurrentProgram(name);
        fx->getEditor()->open(reinterpret_cast<void*>(1));
        fx->getEditor()->idle();
        kit::OffscreenWindow* w = backend.lastWindow();
        for (int y = kNameField.top; y < kNameField.bottom; ++y)
            for (int x = kNameField.left; x < kNameField.right; ++x)
                pixels.push_back(w->screenPixel(x, y) & 0xffffffu);
        fx->getEditor()->close();
    }
    kit::setBackend(nullptr);
    return pixels;
}

std::vector<float> programValues(int program) {
    std::unique_ptr<Vesk> fx(static_cast<Vesk*>(createEffectInstance(ferrox_test::quietHost, createEditor)));
    fx->selectProgram(program);
    std::vector<float> v;
    for (int i = 0; i < 48; ++i)
        v.push_back(fx->getParameter(i));
    return v;
}

// The field's pixels on the panel window that differ from `expected`, or all of them when it cannot be read.
int fieldPixelsOff(Display* d, Window panel, const std::vector<std::uint32_t>& expected) {
    const std::vector<std::uint32_t> now = ferrox_test::grabWindow(d, panel, kPanelWidth, kPanelHeight);
    if (now.empty()) return static_cast<int>(expected.size());
    int off = 0;
    for (int y = kNameField.top, i = 0; y < kNameField.bottom; ++y)
        for (int x = kNameField.left; x < kNameField.right; ++x, ++i)
            off += now[static_cast<size_t>(y) * kPanelWidth + x] != expected[static_cast<size_t>(i)];
    return off;
}

// Looks four times a second, for up to `seconds`, until `done` holds; whether it did.
template <class Done> bool waitUntil(int seconds, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return true;
}

TEST(ArdourEditor, ArdourOpensTheEditorFromTheSessionAndItDrawsThePanel) {
    ASSERT_TRUE(fs::exists(ARDOUR_GUI)) << "Ardour 7 (Debian package ardour) is not installed";
    ASSERT_TRUE(ferrox_test::Xvfb::shared().ok()) << "Xvfb did not start";
    ferrox_test::useEmbeddedArtwork();
    const std::vector<std::uint32_t> chosenField = nameFieldAsDrawn("Flanger Light");
    const std::vector<std::uint32_t> typedField = nameFieldAsDrawn("Wide Flange");
    const std::vector<float> program = programValues(25);

    // One whole run of Ardour from a fresh session; "" when Ardour did all it was told, else what it did not.
    auto attempt = [&]() -> std::string {
        test::ScratchDir dir;
        if (dir.path().empty()) return "no scratch folder";
        test::ArdourPlugin plugin;
        plugin.path = FERROX_PLUGIN_PATH;
        plugin.name = "Ferrox";
        test::makeArdourGuiSession(plugin, dir, "Ferrox");
        if (HasFatalFailure()) return "";
        const std::string sessionDir = dir.file("echo");
        const std::string sessionFile = sessionDir + "/echo.ardour";

        // Ardour idles the editor from its GUI loop: the checks below start once it has drawn the panel. A
        // panel still not drawn after a minute is Ardour's idle not coming (a loaded machine): tried again,
        // and a drawing that is wrong fails both tries.
        ferrox_test::HostShowingPanel shown;
        if (const std::string fault = shown.start({ARDOUR_GUI, sessionDir}, dir.file("ardour.log"), "Ardour");
            !fault.empty())
            return fault;
        ferrox_test::ChildGroup& ardour = shown.host;
        auto* d = static_cast<Display*>(shown.connection.display);
        const Window panel = shown.panel;

        const std::string shot = std::string(FERROX_TEST_ARTIFACTS) + "/ardour_editor.png";
        ferrox_test::importWindow(DefaultRootWindow(d), shot);
        XImage* img = XGetImage(d, panel, 0, 0, kPanelWidth, kPanelHeight, AllPlanes, ZPixmap);
        if (!img) return "the panel window went";
        auto screen = [&](int x, int y) {
            return static_cast<std::uint32_t>(XGetPixel(img, x, y)) & 0xffffffu;
        };
        std::string faults;
        EXPECT_EQ(ferrox_test::panelArtworkFaults(screen, faults), 0) << faults;
        XDestroyImage(img);

        // Played inside Ardour's window: "Flanger Light" from the program menu, a new name typed into the
        // name field (the keyboard reaches the embedded panel), then the session saved with Ctrl+S. Each step
        // waits for what the one before did on the screen.
        int px = 0, py = 0;
        Window child = 0;
        if (!XTranslateCoordinates(d, panel, DefaultRootWindow(d), 0, 0, &px, &py, &child))
            return "the panel window went";
        auto xdotool = [](const std::string& commands) {
            return std::system(("xdotool " + commands + " >/dev/null 2>&1").c_str()) == 0;
        };
        auto move = [&](int x, int y) {
            return "mousemove " + std::to_string(px + x) + " " + std::to_string(py + y);
        };
        const auto popupsBefore = ferrox_test::popupsShown(d);
        if (!xdotool(move(244, 163) + " click 1")) return "xdotool did not click"; // the menu button
        const unsigned long list = ferrox_test::waitForNewPopup(d, popupsBefore, 30);
        if (!list) return "the program menu's list did not appear";
        // The list takes the pointer and draws its entries once it runs; a click before then can miss it. It
        // holds 16 entries per column of 160 pixels: entry 25 is row 9 of column 1, placed from where the
        // list lies on the screen.
        int lx = 0, ly = 0;
        XWindowAttributes la{};
        auto listDrawn = [&] {
            if (!XGetWindowAttributes(d, list, &la) ||
                !XTranslateCoordinates(d, list, DefaultRootWindow(d), 0, 0, &lx, &ly, &child))
                return false;
            const std::vector<std::uint32_t> pixels = ferrox_test::grabWindow(d, list, la.width, la.height);
            return std::any_of(pixels.begin(), pixels.end(), [&](std::uint32_t p) { return p != pixels[0]; });
        };
        if (!waitUntil(30, listDrawn)) return "the program menu's list was not drawn";
        if (!xdotool("mousemove " + std::to_string(lx + 160 + 40) + " " + std::to_string(ly + 9 * 16 + 8) +
                     " click 1"))
            return "xdotool did not click";
        // A choice closes the list: until it has, the click has not reached the panel.
        if (!waitUntil(30, [&] {
                const auto shown = ferrox_test::popupsShown(d);
                return std::find(shown.begin(), shown.end(), list) == shown.end();
            }))
            return "the click on the program menu's list did not reach the panel";
        EXPECT_TRUE(waitUntil(30, [&] { return fieldPixelsOff(d, panel, chosenField) == 0; }))
            << "the name field does not show the chosen program";
        if (HasFailure()) return "";
        if (!xdotool(move(180, 163) + " click 1")) return "xdotool did not click"; // the name field
        // Editing shows a cursor in the field.
        if (!waitUntil(30, [&] { return fieldPixelsOff(d, panel, chosenField) != 0; }))
            return "the click on the name field did not reach the panel";
        for (int i = 0; i < 24; ++i)
            xdotool("key BackSpace");
        if (!xdotool("type --delay 60 'Wide Flange'") || !xdotool("key Return"))
            return "xdotool did not type";
        // The field shows the name once the panel has taken the keys and redrawn.
        const bool typed = waitUntil(30, [&] { return fieldPixelsOff(d, panel, typedField) == 0; });
        ferrox_test::importWindow(DefaultRootWindow(d),
                                  std::string(FERROX_TEST_ARTIFACTS) + "/ardour_editor_played.png");
        EXPECT_TRUE(typed) << "the name field does not show the typed name";
        if (HasFailure()) return "";

        // Ctrl+S in Ardour's own main window (titled with the session's name; the plug-in window is titled
        // with the track's) saves the session with the program's values.
        std::string saved;
        if (const std::string fault = test::saveSessionInArdour(d, ardour, sessionFile, saved);
            !fault.empty())
            return fault;
        for (int i = 0; i < 48; ++i) {
            if (i == kModLfoRate) continue; // follows the host's tempo in NOTE mode
            std::smatch m;
            EXPECT_TRUE(
                std::regex_search(saved, m, std::regex("param-" + std::to_string(i) + "=\"([^\"]*)\"")))
                << "parameter " << i;
            if (!m.empty()) {
                EXPECT_NEAR(std::stof(m[1].str()), program[static_cast<size_t>(i)], 1e-5f)
                    << "parameter " << i;
            }
        }
        EXPECT_TRUE(ardour.running()) << "Ardour is still running with the editor open";
        ardour.stop();
        return "";
    };
    test::tryHostTwice(attempt);
}

} // namespace
