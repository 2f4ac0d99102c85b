// The editor played as a user plays it: Ferrox.so in the test host, its window in a parent on a private
// Xvfb, driven by real pointer and keyboard events (XTest through xdotool) while the host keeps idling the
// editor; what the host receives (automation, begin and end of gestures, the program name) is checked, and
// screenshots of the visible states go to the test artifacts.
#include <gtest/gtest.h>

#include "editor/EditorFactory.h"
#include "editor/PanelLayout.h"
#include "effect/Vesk.h"
#include "engine/Parameters.h"
#include "engine/Steps.h"
#include "kit/Bitmap.h"
#include "kit/GUIEditor.h"
#include "kit/OffscreenBackend.h"
#include "platform/SettingsStore.h"
#include "resources/Resources.h"
#include "tests/common/TestHelpers.h"
#include "tests/editor/HostedEditor.h"
#include "tests/editor/PanelExpect.h"
#include "tests/kit/Xvfb.h"
#include "tools/TestHost.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace ferrox;
using ferrox_test::ParentWindow;

namespace {

unsigned long DefaultRootWindowId() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 0;
    const unsigned long root = DefaultRootWindow(d);
    XCloseDisplay(d);
    return root;
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

class PlayedEditor : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(ferrox_test::Xvfb::shared().ok()) << "Xvfb did not start";
        ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0) << "xdotool is missing";
        kit::setBitmapProvider(findImagePng);
    }
    void SetUp() override {
        host.setKeepLibraryLoaded(true);
        ASSERT_TRUE(host.load(FERROX_PLUGIN_PATH)) << host.lastError();
        host.start(44100.f, 512);
        host.setParameter(kVcoOn, 0.f);
        // The parent sits at the screen's corner (there is no window manager), so window and screen
        // coordinates agree.
        parent = std::make_unique<ParentWindow>(kPanelWidth, kPanelHeight);
        vst::ERect r{};
        ASSERT_TRUE(host.editorRect(r));
        ASSERT_NE(host.editorOpen(parent->handle()), 0);
        idleFor(100);
        act("mousemove 5 5"); // a resting place with no control
        host.clearEditCalls();
    }
    void TearDown() override {
        host.editorClose();
        host.unload();
        parent.reset();
    }
    void idleFor(int ms) { ferrox_test::idleEditorFor(host, ms); }
    // Runs one xdotool command line while the host idles the editor, as a host's UI thread does; a drag runs
    // inside one of those idle calls until its button is released. Returns the editor thread's CPU seconds.
    double act(const std::string& commands) { return act(std::vector<std::string>{commands}); }
    // The same for several steps in turn on the driver's side, so that a pop-up the first step opens (which
    // holds the editor thread until it closes) can be waited for ("popup"), photographed ("shot NAME": the
    // whole screen into the test artifacts) and answered by the next.
    double act(const std::vector<std::string>& steps) {
        std::atomic<bool> done{false};
        bool ok = true;
        std::thread driver([&] {
            for (const std::string& step : steps) {
                if (step == "popup") {
                    ok = ferrox_test::waitForPopup() && ok;
                } else if (step.rfind("shot ", 0) == 0) {
                    const std::string file =
                        std::string(FERROX_TEST_ARTIFACTS) + "/" + step.substr(5) + ".png";
                    ok = ferrox_test::importWindow(DefaultRootWindowId(), file) && ok;
                } else {
                    ok = std::system(("xdotool " + step).c_str()) == 0 && ok;
                }
            }
            done = true;
        });
        const double cpu = threadCpuSeconds();
        while (!done) {
            host.editorIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        driver.join();
        const double used = threadCpuSeconds() - cpu;
        EXPECT_TRUE(ok) << steps.front();
        idleFor(60);
        return used;
    }

public:
    static std::string at(int x, int y) { return "mousemove " + std::to_string(x) + " " + std::to_string(y); }
    static std::string at(int tag) {
        const PanelControl& c = kPanelControls[panelIndexOfTag(tag)];
        return at((c.left + c.right) / 2, (c.top + c.bottom) / 2);
    }
    // A click with modifiers held (xdotool key names: shift, ctrl), with pauses a loaded machine needs to
    // deliver the press before the release.
protected:
    std::string click(const std::string& where, const std::string& modifiers = "") {
        std::string s = where + " sleep 0.1 ";
        if (!modifiers.empty()) s += "keydown " + modifiers + " sleep 0.1 ";
        s += "mousedown 1 sleep 0.2 mouseup 1 sleep 0.1";
        if (!modifiers.empty()) s += " keyup " + modifiers;
        return s;
    }
    std::vector<vst::int32> edits(vst::int32 opcode) {
        std::vector<vst::int32> v;
        for (const auto& c : host.editCalls())
            if (c.opcode == opcode) v.push_back(c.index);
        return v;
    }
    std::vector<float> automated(int index) {
        std::vector<float> v;
        for (const auto& c : host.editCalls())
            if (c.opcode == vst::audioMasterAutomate && c.index == index) v.push_back(c.value);
        return v;
    }
    void screenshot(const std::string& name) {
        ferrox_test::importWindow(parent->id(), std::string(FERROX_TEST_ARTIFACTS) + "/" + name + ".png");
    }
    // Pixels of a panel control's rectangle that differ from the frame value v selects.
    int pixelsOff(int tag, float v) {
        const auto screen = parent->grab(kPanelWidth, kPanelHeight);
        const PanelControl& c = kPanelControls[panelIndexOfTag(tag)];
        auto* strip = new kit::CBitmap(c.bitmap);
        int d = ferrox_test::compareWithFrame(
            c, strip, ferrox_test::expectedFrame(c, v),
            [&](int x, int y) { return screen[static_cast<size_t>(y) * kPanelWidth + x]; }, true, nullptr);
        strip->forget();
        return d;
    }

    TestHost host;
    std::unique_ptr<ParentWindow> parent;
};

TEST_F(PlayedEditor, KnobDragCtrlClickAndAKnobHeldStillCostsNoProcessor) {
    ASSERT_FLOAT_EQ(host.getParameter(kMainIn), 0.5f);
    // Ten pixels up in one move: 20 units, accelerated to 66, half a unit each: 0.033.
    act(at(kMainIn) + " sleep 0.1 mousedown 1 sleep 0.3 mousemove_relative -- 0 -10 sleep 0.3 mouseup 1");
    EXPECT_NEAR(host.getParameter(kMainIn), 0.533f, 1e-4f);
    EXPECT_EQ(edits(vst::audioMasterBeginEdit), (std::vector<vst::int32>{kMainIn}));
    EXPECT_EQ(edits(vst::audioMasterEndEdit), (std::vector<vst::int32>{kMainIn}));
    EXPECT_EQ(pixelsOff(kMainIn, host.getParameter(kMainIn)), 0);

    host.clearEditCalls();
    act(click(at(kMainIn), "ctrl"));
    EXPECT_FLOAT_EQ(host.getParameter(kMainIn), 0.5f);
    EXPECT_TRUE(edits(vst::audioMasterBeginEdit).empty()) << "the default gesture is not a host gesture";
    EXPECT_EQ(automated(kMainIn), (std::vector<float>{0.5f}));

    // Held still for a second inside the drag: the editor thread sleeps between pointer events.
    const double cpu = act(at(kMainMix) + " sleep 0.1 mousedown 1 sleep 1 mouseup 1");
    EXPECT_LT(cpu, 0.25) << "a drag held still must wait for the pointer, not spin";
    std::printf("editor thread CPU while a knob was held still for 1 s: %.3f s\n", cpu);
}

TEST_F(PlayedEditor, SwitchClicksAtBothEndsAndStepButtonsWithEachModifier) {
    // "Flt Type": x 397..428, three positions.
    act(click(at(427, 60)));
    EXPECT_FLOAT_EQ(host.getParameter(kFltType), 2.f / 3.f);
    act(click(at(398, 60)));
    EXPECT_FLOAT_EQ(host.getParameter(kFltType), 0.f);
    EXPECT_EQ(pixelsOff(kFltType, 0.f), 0);

    // DLY L right step: time mode by 1, 10 and 100 thousandths.
    host.setParameter(kDlyLTime, 0.2f);
    host.clearEditCalls();
    act(click(at(63)));
    EXPECT_NEAR(host.getParameter(kDlyLTime), 0.201f, 1e-5f);
    act(click(at(63), "shift"));
    EXPECT_NEAR(host.getParameter(kDlyLTime), 0.211f, 1e-5f);
    act(click(at(63), "ctrl"));
    EXPECT_NEAR(host.getParameter(kDlyLTime), 0.311f, 1e-5f);
    act(click(at(62), "ctrl+shift"));
    EXPECT_NEAR(host.getParameter(kDlyLTime), 0.211f, 1e-5f);
    // No gesture on the step buttons' own tags; each write is one on "DlyL Time".
    for (vst::int32 i : edits(vst::audioMasterBeginEdit))
        EXPECT_EQ(i, kDlyLTime);

    // NOTE mode: the numerator steps up, with Shift down, wrapping.
    act(click(at(110, 31))); // the DLY L mode switch, right half: NOTE
    ASSERT_EQ(quantizeStep(host.getParameter(kDlyLMode), 2), 1);
    host.setParameter(kDlyLNum, stepCenter(0, 5));
    act(click(at(62)));
    EXPECT_FLOAT_EQ(host.getParameter(kDlyLNum), stepCenter(1, 5));
    act(click(at(62), "shift"));
    act(click(at(62), "shift"));
    EXPECT_FLOAT_EQ(host.getParameter(kDlyLNum), stepCenter(4, 5));
}

TEST_F(PlayedEditor, LinkOnCopiesAndALinkedMoveMirrors) {
    host.setParameter(kDlyLFbPan, 0.3f);
    host.setParameter(kDlyRFbPan, 0.5f);
    act(click(at(kTagLink)));
    EXPECT_NEAR(host.getParameter(kDlyRFbPan), 0.7f, 1e-6f);
    idleFor(100);
    screenshot("editor_link_on");
    EXPECT_EQ(pixelsOff(kTagLink, 1.f), 0);
    host.clearEditCalls();
    act(at(kDlyRFbPan) + " sleep 0.1 mousedown 1 sleep 0.3 mousemove_relative -- 0 -10 sleep 0.3 mouseup 1");
    const float right = host.getParameter(kDlyRFbPan);
    EXPECT_NEAR(right, 0.733f, 1e-4f);
    EXPECT_NEAR(host.getParameter(kDlyLFbPan), 1.f - right, 1e-6f);
    const auto begins = edits(vst::audioMasterBeginEdit);
    EXPECT_NE(std::find(begins.begin(), begins.end(), kDlyLFbPan), begins.end()) << "the linked write";
}

// The strip's rectangles on the 875 × 171 panel.
const kit::CRect kNameField(127, 158, 238, 168);
const kit::CRect kControllerDisplay(727, 158, 813, 168);
const kit::CRect kSaveBankButton(360, 156, 384, 170);
const kit::CRect kLearnButton(822, 156, 836, 170);

// Entry `index` of the program menu's list, which opens under the menu button (x 239, bottom 168): 16 entries
// of 16 pixels per column of 160.
std::string menuEntry(int index) {
    return PlayedEditor::at(239 + (index / 16) * 160 + 40, 168 + (index % 16) * 16 + 8);
}

// A region of the panel as the same editor draws it in this process, off screen, with the pointer at `p`.
std::vector<std::uint32_t> regionAsDrawn(const kit::CRect& r, const kit::CPoint& p,
                                         const std::function<void(Vesk&)>& setup = nullptr) {
    kit::OffscreenBackend backend;
    kit::setBackend(&backend);
    std::vector<std::uint32_t> pixels;
    {
        std::unique_ptr<Vesk> fx(
            static_cast<Vesk*>(createEffectInstance(ferrox_test::quietHost, createEditor)));
        backend.setPointer(p);
        if (setup) setup(*fx);
        fx->getEditor()->open(reinterpret_cast<void*>(1));
        for (int i = 0; i < 3; ++i)
            fx->getEditor()->idle();
        kit::OffscreenWindow* w = backend.lastWindow();
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                pixels.push_back(w->screenPixel(x, y) & 0xffffffu);
        fx->getEditor()->close();
    }
    kit::setBackend(nullptr);
    return pixels;
}

// Frame k (band k · h) of a bitmap, row by row.
std::vector<std::uint32_t> bitmapFrame(int id, int k, int h) {
    auto* b = new kit::CBitmap(id);
    std::vector<std::uint32_t> pixels;
    for (int y = k * h; y < (k + 1) * h; ++y)
        for (int x = 0; x < b->getWidth(); ++x)
            pixels.push_back(b->pixel(x, y) & 0xffffffu);
    b->forget();
    return pixels;
}

TEST_F(PlayedEditor, PresetStripMenuNameRockerLearnAndDefaultBank) {
    auto region = [&](const kit::CRect& r) {
        const auto screen = parent->grab(kPanelWidth, kPanelHeight);
        std::vector<std::uint32_t> v;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                v.push_back(screen[static_cast<size_t>(y) * kPanelWidth + x]);
        return v;
    };
    // The controller display names the controller of the knob under the pointer: "control 46" over
    // "Flt Cutoff", nothing over the background.
    act(at(458, 47));
    const auto overCutoff = region(kControllerDisplay);
    EXPECT_EQ(overCutoff, regionAsDrawn(kControllerDisplay, kit::CPoint(458, 47)));
    act(at(5, 5));
    EXPECT_NE(region(kControllerDisplay), overCutoff);
    EXPECT_EQ(region(kControllerDisplay), regionAsDrawn(kControllerDisplay, kit::CPoint(5, 5)));

    // Hover frame of the save-bank button, and back to rest.
    act(at(372, 163));
    ferrox_test::importWindow(DefaultRootWindowId(),
                              std::string(FERROX_TEST_ARTIFACTS) + "/editor_hover.png");
    EXPECT_EQ(region(kSaveBankButton), bitmapFrame(994, 1, 14));
    act(at(5, 5));
    EXPECT_EQ(region(kSaveBankButton), bitmapFrame(994, 0, 14));

    // "Flanger Light" from the menu: program 25, its values pushed to the host.
    host.clearEditCalls();
    act({click(at(244, 163)), "popup", "sleep 0.2 " + menuEntry(25) + " sleep 0.3", "shot editor_menu",
         "click 1 sleep 0.2"});
    EXPECT_EQ(host.programName(), "Flanger Light");
    EXPECT_NEAR(host.getParameter(kMainIn), 0.51125f, 1e-6f);
    EXPECT_FALSE(automated(kMainIn).empty()) << "the program's values are reported to the host";

    // Renamed from the name field: the host reads the new name.
    act(click(at(180, 163)));
    act({"key --repeat 24 BackSpace", "type --delay 30 'Wide Flange'", "key Return"});
    EXPECT_EQ(host.programName(), "Wide Flange");
    EXPECT_EQ(region(kNameField), regionAsDrawn(kNameField, kit::CPoint(5, 5), [](Vesk& fx) {
                  fx.selectProgram(25);
                  fx.renameCurrentProgram("Wide Flange");
              }));
    // Escape and a click outside close the menu without a choice, and leave nothing holding the pointer: the
    // next click on the panel works.
    act({click(at(244, 163)), "popup", "sleep 0.2 key Escape"});
    act({click(at(244, 163)), "popup", "sleep 0.2 " + click(at(600, 600))});
    EXPECT_EQ(host.programName(), "Wide Flange");
    const float bypass = host.getParameter(kMainBypass);
    act(click(at(kMainBypass)));
    EXPECT_NE(host.getParameter(kMainBypass), bypass);

    // The rocker at both ends: program 0 stays 0 to the left, 60 stays 60 to the right.
    act({click(at(244, 163)), "popup", "sleep 0.2 " + menuEntry(0) + " click 1 sleep 0.2"});
    const std::string first = host.programName();
    act(click(at(260, 163)));
    EXPECT_EQ(host.programName(), first);
    act(click(at(273, 163)));
    std::string second;
    ASSERT_TRUE(host.programNameIndexed(1, second));
    EXPECT_EQ(host.programName(), second);
    act({click(at(244, 163)), "popup", "sleep 0.2 " + menuEntry(60) + " click 1 sleep 0.2"});
    const std::string last = host.programName();
    act(click(at(273, 163)));
    EXPECT_EQ(host.programName(), last);

    // Learn: on, touch "Flt Cutoff", move controller 7: assigned, and the button goes off by itself.
    act(click(at(829, 163)) + " " + at(5, 5));
    ferrox_test::importWindow(DefaultRootWindowId(),
                              std::string(FERROX_TEST_ARTIFACTS) + "/editor_learn_on.png");
    EXPECT_EQ(region(kLearnButton), bitmapFrame(996, 2, 14)) << "learn shows on";
    act(click(at(458, 47), "ctrl") + " " + at(5, 5));
    vst::VstMidiEvent cc{};
    cc.midiData[0] = static_cast<char>(0xB0);
    cc.midiData[1] = 7;
    cc.midiData[2] = 64;
    host.processEvents({cc});
    idleFor(100);
    EXPECT_EQ(quantizeStep(host.getParameter(48 + kFltCutoff), 129), 7) << "controller 7 drives Flt Cutoff";
    EXPECT_NEAR(host.getParameter(kFltCutoff), 64.f / 127.f, 1e-6f);
    EXPECT_EQ(region(kLearnButton), bitmapFrame(996, 0, 14)) << "learn shows off after the controller";

    // Ctrl-click on DEF clears the default bank without a dialog.
    FileSettingsStore store = FileSettingsStore::forCurrentUser();
    ASSERT_TRUE(store.writeValues(kSettingsKey, {SettingValue::makeString("defbankfile", "mine.vkb"),
                                                 SettingValue::makeString("defbankdir", "/tmp")}));
    act(click(at(398, 163), "ctrl"));
    std::string file = "?";
    EXPECT_TRUE(store.readString(kSettingsKey, "defbankfile", file));
    EXPECT_EQ(file, "");
}

} // namespace
