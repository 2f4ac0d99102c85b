// The editor played as a user plays it: Ferrox.so in the test host, its window in a parent on a private
// Xvfb, driven by real pointer and keyboard events (XTest through xdotool) while the host keeps idling the
// editor; what the host receives (automation, begin and end of gestures, the program name) is checked, and
// screenshots of the visible states go to the test artifacts.
#include <gtest/gtest.h>

#include "editor/PanelLayout.h"
#include "engine/EngineState.h"
#include "kit/Bitmap.h"
#include "resources/Resources.h"
#include "tests/editor/HostedEditor.h"
#include "tests/editor/PanelExpect.h"
#include "tests/kit/Xvfb.h"
#include "tools/TestHost.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

using namespace ferrox;
using ferrox_test::ParentWindow;

namespace {

bool embedded(int id, const unsigned char** png, unsigned* size) {
    const EmbeddedImage* image = findImage(id);
    if (!image) return false;
    *png = image->png;
    *size = image->size;
    return true;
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
        kit::setBitmapProvider(embedded);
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
    void idleFor(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            host.editorIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Runs one xdotool command line while the host idles the editor, as a host's UI thread does; a drag runs
    // inside one of those idle calls until its button is released. Returns the editor thread's CPU seconds.
    double act(const std::string& commands) {
        std::atomic<bool> done{false};
        int status = -1;
        std::thread driver([&] {
            status = std::system(("xdotool " + commands).c_str());
            done = true;
        });
        const double cpu = threadCpuSeconds();
        while (!done) {
            host.editorIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        driver.join();
        const double used = threadCpuSeconds() - cpu;
        EXPECT_EQ(status, 0) << "xdotool " << commands;
        idleFor(60);
        return used;
    }
    static std::string at(int x, int y) { return "mousemove " + std::to_string(x) + " " + std::to_string(y); }
    static std::string at(int tag) {
        const PanelControl& c = kPanelControls[panelIndexOfTag(tag)];
        return at((c.left + c.right) / 2, (c.top + c.bottom) / 2);
    }
    // A click with modifiers held (xdotool key names: shift, ctrl), with pauses a loaded machine needs to
    // deliver the press before the release.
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

} // namespace
