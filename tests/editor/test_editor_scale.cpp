// The panel at 1x, 1.5x and 2x: Ferrox.so in the test host on a private Xvfb wide enough for 2x, the scale
// asked for through GDK_SCALE, the user's "uiscale" setting or the X resources' Xft.dpi. At each scale the
// window has the scaled size, the screen shows the artwork drawn at that scale at every control's place
// (sharp: a knob's edge keeps the contrast it has at 1x), and real pointer gestures (xdotool) land on the
// same parameter values as at 1x.
#include <gtest/gtest.h>

#include "editor/Editor.h"
#include "editor/PanelLayout.h"
#include "effect/Vesk.h"
#include "engine/Parameters.h"
#include "kit/Bitmap.h"
#include "kit/Geometry.h"
#include "platform/SettingsStore.h"
#include "resources/Resources.h"
#include "tests/common/TestHelpers.h"
#include "tests/editor/HostedEditor.h"
#include "tests/editor/PanelExpect.h"
#include "tests/kit/Xvfb.h"
#include "tools/TestHost.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace ferrox;
using ferrox_test::ParentWindow;

namespace {

struct ScaleCase {
    int halves;
    const char* gdkScale;
    int width, height; // the window, device pixels
};
const ScaleCase kScales[] = {{2, "1", 875, 171}, {3, "1.5", 1313, 257}, {4, "2", 1750, 342}};

// The root window's X resources (what xrdb loads), read by every connection opened afterwards.
void setXResources(const char* text) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text), static_cast<int>(std::strlen(text)));
    XSync(d, False);
    XCloseDisplay(d);
}

void setUiScaleSetting(const char* text) {
    FileSettingsStore store = FileSettingsStore::forCurrentUser();
    ASSERT_TRUE(store.writeString(kSettingsKey, kUiScaleSetting, text));
}

// The name of a factory program, from an effect of this process.
std::string programName(int program) {
    std::unique_ptr<Vesk> fx(static_cast<Vesk*>(createEffectInstance(ferrox_test::quietHost, nullptr)));
    fx->selectProgram(program);
    char name[64] = {};
    fx->getProgramName(name);
    return name;
}

int brightness(std::uint32_t rgb) {
    return static_cast<int>(((rgb >> 16) & 0xff) + ((rgb >> 8) & 0xff) + (rgb & 0xff));
}

// The largest step in brightness between two neighbouring pixels of a row, over a device rectangle of a
// picture `width` wide: a scaled-up (blurred) knob spreads its edges over several pixels and loses it.
template <class Pixel> int sharpestEdge(Pixel pixel, const kit::CRect& r) {
    int best = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left + 1; x < r.right; ++x)
            best = std::max(best, std::abs(brightness(pixel(x, y)) - brightness(pixel(x - 1, y))));
    return best;
}

ferrox_test::Xvfb& wide() {
    static ferrox_test::Xvfb server("2048x1024x24");
    return server;
}

// A screenshot of a window into the test artifacts.
void screenshot(unsigned long window, const std::string& name) {
    const std::string cmd = "import -display " + wide().display() + " -window " + std::to_string(window) +
                            " PNG24:" + FERROX_TEST_ARTIFACTS + "/" + name + ".png 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

class ScaledEditor : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The "uiscale" values these tests write go to a settings file of their own, never the user's.
        const std::string config = std::string(FERROX_TEST_ARTIFACTS) + "/scale-config";
        std::filesystem::create_directories(config);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        ASSERT_TRUE(wide().ok()) << "Xvfb did not start";
        ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0) << "xdotool is missing";
        ferrox_test::useEmbeddedArtwork();
        kit::setScaledBitmapProvider(findScaledImagePng);
    }
    void SetUp() override {
        unsetenv("GDK_SCALE");
        setXResources("");
        setUiScaleSetting("");
        host.setKeepLibraryLoaded(true);
        ASSERT_TRUE(host.load(FERROX_PLUGIN_PATH)) << host.lastError();
        host.start(44100.f, 512);
        host.setParameter(kVcoOn, 0.f);
    }
    void TearDown() override {
        closeEditor();
        host.unload();
        unsetenv("GDK_SCALE");
        setXResources("");
        setUiScaleSetting("");
    }
    // The size the host is told, then the editor opened in a parent of that size at the screen's corner.
    void openEditor(int& width, int& height) {
        vst::ERect r{};
        width = height = 0;
        if (!host.editorRect(r)) return;
        width = r.right - r.left;
        height = r.bottom - r.top;
        parent = std::make_unique<ParentWindow>(width, height);
        if (host.editorOpen(parent->handle()) == 0) width = height = 0;
        idleFor(150);
    }
    void closeEditor() {
        if (!parent) return;
        host.editorClose();
        parent.reset();
    }
    void idleFor(int ms) { ferrox_test::idleEditorFor(host, ms); }
    // xdotool command lines in turn while the host idles the editor (a drag runs inside one idle call, a
    // pop-up menu too); the step "popup" waits for the menu's list to be on the screen.
    void act(const std::string& commands) { act(std::vector<std::string>{commands}); }
    void act(const std::vector<std::string>& steps) {
        std::atomic<bool> done{false};
        int rc = 0;
        std::thread driver([&] {
            for (const std::string& step : steps)
                if (step == "popup")
                    rc |= ferrox_test::waitForPopup() ? 0 : 1;
                else
                    rc |= std::system(("xdotool " + step).c_str());
            done = true;
        });
        while (!done) {
            host.editorIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        driver.join();
        EXPECT_EQ(rc, 0) << steps.front();
        idleFor(60);
    }
    // The screen position of the middle of panel pixel (x, y) at a scale.
    static std::string at(int x, int y, int halves) {
        const int dx = (2 * x + 1) * halves / 4, dy = (2 * y + 1) * halves / 4;
        return "mousemove " + std::to_string(dx) + " " + std::to_string(dy);
    }
    static std::string at(int tag, int halves) {
        const PanelControl& c = kPanelControls[panelIndexOfTag(tag)];
        return at((c.left + c.right) / 2, (c.top + c.bottom) / 2, halves);
    }
    static std::string click(const std::string& where) {
        return where + " sleep 0.1 mousedown 1 sleep 0.2 mouseup 1 sleep 0.1";
    }

    TestHost host;
    std::unique_ptr<ParentWindow> parent;
};

// Differing pixels between the screen (device pixels, width wide) and frame k of the control's strip drawn
// at the scale, over the part of the control's device rectangle the frame covers.
int pixelsOffAtScale(const std::vector<std::uint32_t>& screen, int width, const PanelControl& c, int k,
                     int halves, std::string* where) {
    auto* strip = new kit::CBitmap(c.bitmap, kit::Scale{halves});
    const kit::CRect d = kit::toDevice(kit::CRect(c.left, c.top, c.right, c.bottom), halves);
    const int band = strip->getDeviceHeight() / c.frames;
    const int w = std::min(d.width(), strip->getDeviceWidth()), h = std::min(d.height(), band);
    int off = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t want = strip->pixel(x, k * band + y) & 0xffffffu;
            const std::uint32_t got = screen[static_cast<size_t>(d.top + y) * width + d.left + x];
            if (want != got && off++ == 0 && where)
                *where = "(" + std::to_string(d.left + x) + ", " + std::to_string(d.top + y) + ")";
        }
    const bool scaled = strip->getScale() == halves;
    strip->forget();
    return scaled ? off : -1;
}

TEST_F(ScaledEditor, AtEachScaleTheWindowHasTheScaledSizeAndShowsTheArtworkOfThatScaleSharply) {
    host.setParameter(kFltCutoff, 0.3f);
    host.setParameter(kModOn, 1.f);
    int edgeAt1x = 0;
    for (const ScaleCase& s : kScales) {
        SCOPED_TRACE(std::string("GDK_SCALE=") + s.gdkScale);
        setenv("GDK_SCALE", s.gdkScale, 1);
        int width = 0, height = 0;
        openEditor(width, height);
        ASSERT_EQ(width, s.width);
        ASSERT_EQ(height, s.height);
        const std::vector<std::uint32_t> screen = parent->grab(width, height);
        ASSERT_EQ(screen.size(), static_cast<size_t>(width) * height);
        screenshot(parent->id(), "editor_scale_" + std::to_string(s.halves));
        int checked = 0;
        for (const PanelControl& c : kPanelControls) {
            if (!c.bitmap || c.cls == PanelClass::About || c.start != PanelStart::Param) continue;
            std::string where;
            const int k = ferrox_test::expectedFrame(c, host.getParameter(c.tag));
            EXPECT_EQ(pixelsOffAtScale(screen, width, c, k, s.halves, &where), 0)
                << "tag " << c.tag << " first difference at " << where;
            ++checked;
        }
        EXPECT_EQ(checked, 39);
        // The input knob's edges on the screen are as steep as those of its 1x picture.
        const PanelControl& knob = kPanelControls[panelIndexOfTag(kMainIn)];
        const int edge =
            sharpestEdge([&](int x, int y) { return screen[static_cast<size_t>(y) * width + x]; },
                         kit::toDevice(kit::CRect(knob.left, knob.top, knob.right, knob.bottom), s.halves));
        if (s.halves == 2) edgeAt1x = edge;
        EXPECT_GE(edge, edgeAt1x * 9 / 10);
        EXPECT_GT(edge, 200);
        closeEditor();
    }
}

// The scale's sources in their order: the user's setting before GDK_SCALE, GDK_SCALE before the desktop's
// Xft.dpi, the nearest scale for a dpi between two.
TEST_F(ScaledEditor, TheSettingComesBeforeGdkScaleAndGdkScaleBeforeXftDpi) {
    struct Case {
        const char* setting;
        const char* gdkScale;
        const char* resources;
        int width;
    };
    const Case cases[] = {
        {"", nullptr, "", 875},
        {"", nullptr, "Xft.antialias:\t1\nXft.dpi:\t192\n", 1750},
        {"", nullptr, "Xft.dpi:\t144\n", 1313},
        {"", nullptr, "Xft.dpi:\t110\n", 875},
        {"", "2", "Xft.dpi:\t144\n", 1750},
        {"150%", "2", "Xft.dpi:\t96\n", 1313},
        {"1", "2", "", 875},
        {"nonsense", "1.5", "", 1313},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("setting '") + c.setting + "' GDK_SCALE " + (c.gdkScale ? c.gdkScale : "-") +
                     " resources '" + c.resources + "'");
        setUiScaleSetting(c.setting);
        if (c.gdkScale)
            setenv("GDK_SCALE", c.gdkScale, 1);
        else
            unsetenv("GDK_SCALE");
        setXResources(c.resources);
        vst::ERect r{};
        ASSERT_TRUE(host.editorRect(r));
        EXPECT_EQ(r.right - r.left, c.width);
    }
}

// One gesture of each kind (knob drag, switch click, step button, wheel, strip drag, menu choice), given at
// each scale by the same distances on the panel: the same values as at 1x.
TEST_F(ScaledEditor, EveryKindOfGestureLandsOnTheSameValueAtEveryScale) {
    std::vector<std::vector<float>> results;
    std::vector<std::string> programs, expected; // the program names after the menu choices, and as chosen
    for (const ScaleCase& s : kScales) {
        SCOPED_TRACE(std::string("GDK_SCALE=") + s.gdkScale);
        setenv("GDK_SCALE", s.gdkScale, 1);
        host.setParameter(kMainIn, 0.5f);
        host.setParameter(kFltType, 0.f);
        host.setParameter(kDlyLMode, 0.f);
        host.setParameter(kDlyLTime, 0.2f);
        host.setParameter(kRvbAmt, 0.5f);
        host.setParameter(kModLfoRate, 0.25f);
        int width = 0, height = 0;
        openEditor(width, height);
        ASSERT_EQ(width, s.width);
        act(at(5, 5, s.halves));
        const std::string down = " sleep 0.1 mousedown 1 sleep 0.3 ";
        const std::string up = " sleep 0.3 mouseup 1";
        const std::string tenUp = "mousemove_relative -- 0 -" + std::to_string(10 * s.halves / 2);
        // A knob dragged ten panel pixels up.
        act(at(kMainIn, s.halves) + down + tenUp + up);
        screenshot(parent->id(), "editor_scale_label_" + std::to_string(s.halves));
        // A switch clicked in its last position.
        act(click(at(427, 60, s.halves)));
        // A step button.
        act(click(at(63, s.halves)));
        // A wheel notch over a knob.
        act(at(kRvbAmt, s.halves) + " sleep 0.1 click 4 sleep 0.1");
        // The LFO rate strip dragged ten panel pixels up.
        act(at(kModLfoRate, s.halves) + down + tenUp + up);
        std::vector<float> values = {host.getParameter(kMainIn), host.getParameter(kFltType),
                                     host.getParameter(kDlyLTime), host.getParameter(kRvbAmt),
                                     host.getParameter(kModLfoRate)};
        // Program 3, 4 or 5 from the menu, whose list opens under its button (x 239, bottom 168) in 16-pixel
        // rows.
        const int program = 3 + static_cast<int>(programs.size());
        const int listLeft = kit::toDevice(239, s.halves), listTop = kit::toDevice(168, s.halves);
        const std::string entry = "mousemove " + std::to_string(listLeft + 40 * s.halves / 2) + " " +
                                  std::to_string(listTop + (program * 16 + 8) * s.halves / 2);
        act({click(at(244, 163, s.halves)), "popup", "sleep 0.2 " + entry + " sleep 0.3 click 1 sleep 0.2"});
        programs.push_back(host.programName());
        expected.push_back(programName(program));
        results.push_back(values);
        closeEditor();
    }
    ASSERT_EQ(results.size(), 3u);
    EXPECT_NEAR(results[0][0], 0.533f, 1e-4f);
    EXPECT_FLOAT_EQ(results[0][1], 2.f / 3.f);
    EXPECT_NEAR(results[0][2], 0.201f, 1e-5f);
    EXPECT_NE(results[0][3], 0.5f);
    EXPECT_NE(results[0][4], 0.25f);

    for (size_t i = 1; i < results.size(); ++i)
        for (size_t k = 0; k < results[0].size(); ++k)
            EXPECT_FLOAT_EQ(results[i][k], results[0][k])
                << "scale " << kScales[i].gdkScale << " gesture " << k;
    EXPECT_EQ(programs, expected);
}

} // namespace
