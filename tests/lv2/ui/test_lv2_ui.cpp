// The LV2 UI in a lilv test host on a private Xvfb: the manifest leads to the UI, the UI opens the effect's
// panel in the host's parent window at its size, edits made on the panel and changes the effect reports reach
// their ports in port units on the UI thread, port values from the host move the panel, and cleanup takes the
// panel away and stops the writes.
#include <gtest/gtest.h>

#include "editor/PanelLayout.h"
#include "effect/Vesk.h"
#include "kit/Bitmap.h"
#include "lv2/Instance.h"
#include "tests/editor/HostedEditor.h"
#include "tests/editor/PanelExpect.h"
#include "tests/kit/Xvfb.h"
#include "tests/lv2/ui/UiHost.h"

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <regex>
#include <thread>

namespace {

using namespace ferrox;
using ferrox::lv2::parameterPort;
using ferrox::lv2::portValue;
using ferrox_test::Lv2UiHost;
using ferrox_test::ParentWindow;
using ferrox_test::PortWrite;

// Each test gets a fresh plug-in instance and parent window, and the test's own thread plays the
// host's UI thread. The tests compare three views of one value: the parameter in the effect, the
// port writes the host recorded, and the pixels on the screen. Edits and drawing move on only
// while the host idles the UI, so a check of the screen or of new writes comes after an idle.
class Lv2Ui : public ::testing::Test {
protected:
    // Runs once for the whole suite: the X server must be up before a test creates its parent
    // window, and the artwork must be set before a panel is drawn and compared.
    static void SetUpTestSuite() {
        ASSERT_TRUE(ferrox_test::Xvfb::shared().ok()) << "Xvfb did not start";
        ferrox_test::useEmbeddedArtwork();
    }
    void SetUp() override {
        host = std::make_unique<Lv2UiHost>(FERROX_LV2_BUNDLE, 44100.0);
        ASSERT_TRUE(host->ok()) << host->error();
        // One block with the starting port values goes through before a test touches the effect or
        // opens the UI.
        host->run(512);
        binary = host->uiBinary(lv2::kUiUri);
        ASSERT_FALSE(binary.empty()) << "lilv finds no " << lv2::kUiUri << " in the bundle";
        parent = std::make_unique<ParentWindow>(kPanelWidth, kPanelHeight);
    }
    // The host goes first so that the UI is cleaned up while its parent window still exists. Left
    // to the members' own destruction the order would be the reverse, since parent is declared
    // after host.
    void TearDown() override {
        host.reset();
        parent.reset();
    }

    // The handle is the plug-in's own Instance, so this is the very effect the UI edits, seen
    // without a trip through the ports.
    Vesk& effect() { return static_cast<lv2::Instance*>(host->handle())->effect(); }

    bool open() {
        if (!host->openUi(binary, parent->id())) return false;
        // A few rounds let the new panel handle its first X events and draw before a test clicks
        // on it or grabs it.
        for (int i = 0; i < 3; ++i)
            host->idle();
        return true;
    }
    // Runs xdotool commands on a thread of their own while this thread idles the UI, as a host's loop does.
    void act(const std::string& commands) {
        // Atomic because the driver thread sets it while this thread polls it. The plain status
        // needs no such care: it is read only after join().
        std::atomic<bool> done{false};
        int status = 0;
        std::thread driver([&] {
            status = std::system(("xdotool " + commands + " >/dev/null 2>&1").c_str());
            done = true;
        });
        // Waiting for xdotool without idling would leave the press and the release to be handled
        // together afterwards, instead of one by one as they arrive.
        while (!done) {
            host->idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        driver.join();
        // xdotool may exit before the panel has seen its last event, so the idling goes on for
        // about 50 ms more.
        for (int i = 0; i < 10; ++i) {
            host->idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(status, 0) << "xdotool " << commands;
    }
    // The centre of the control, for example x = 20 for edges at 10 and 30. xdotool takes screen
    // coordinates and the table holds panel coordinates, so this relies on the panel lying at the
    // screen's origin.
    static std::string at(int tag) {
        const PanelControl& c = kPanelControls[panelIndexOfTag(tag)];
        return "mousemove " + std::to_string((c.left + c.right) / 2) + " " +
               std::to_string((c.top + c.bottom) / 2);
    }
    // Zero means the control is drawn just as value v should look; where, if given, receives the
    // first difference.
    int pixelsOff(const std::vector<std::uint32_t>& screen, int tag, float v, std::string* where = nullptr) {
        return ferrox_test::controlPixelsOff(screen, tag, v, where);
    }
    std::vector<std::uint32_t> grab() { return parent->grab(kPanelWidth, kPanelHeight); }
    // The writes to one port, in order.
    std::vector<PortWrite> writesTo(std::uint32_t port) {
        // Copies the writes, so the result stays valid when the host's record grows or is cleared.
        std::vector<PortWrite> found;
        for (const PortWrite& w : host->writes())
            if (w.port == port) found.push_back(w);
        return found;
    }
    // Every write so far is a float-protocol write made on this (the UI) thread.
    void expectFloatWritesOnThisThread() {
        for (const PortWrite& w : host->writes()) {
            EXPECT_EQ(w.size, sizeof(float)) << "port " << w.port;
            EXPECT_EQ(w.protocol, 0u) << "port " << w.port;
            EXPECT_EQ(w.thread, std::this_thread::get_id()) << "port " << w.port;
        }
    }

    std::unique_ptr<Lv2UiHost> host;
    std::unique_ptr<ParentWindow> parent;
    std::string binary;
};

TEST_F(Lv2Ui, TheManifestLeadsToTheX11UiBinaryInTheBundleAndItsRequiredFeature) {
    namespace fs = std::filesystem;
    EXPECT_EQ(fs::path(binary).filename(), "Ferrox_ui.so");
    EXPECT_TRUE(fs::exists(binary));
    // Both sides are made canonical so that a symbolic link or a relative path in the bundle's
    // name does not fail the comparison.
    EXPECT_EQ(fs::canonical(fs::path(binary).parent_path()), fs::canonical(FERROX_LV2_BUNDLE));
    LilvWorld* w = host->rig().world();
    LilvUIs* uis = lilv_plugin_get_uis(host->rig().plugin());
    LilvNode* uri = lilv_new_uri(w, lv2::kUiUri);
    const LilvUI* ui = lilv_uis_get_by_uri(uis, uri);
    ASSERT_NE(ui, nullptr);
    // Hosts read the UI's own description (ui.ttl, its seeAlso) before they instantiate it.
    EXPECT_GE(lilv_world_load_resource(w, uri), 0);
    LilvNode* x11 = lilv_new_uri(w, LV2_UI__X11UI);
    EXPECT_TRUE(lilv_ui_is_a(ui, x11));
    LilvNode* required = lilv_new_uri(w, LV2_CORE__requiredFeature);
    // The null object is a wildcard: this collects whatever the description lists as required for
    // this UI. It has to follow the loading of the UI's resource above, or statements held only
    // there would be missed.
    LilvNodes* needs = lilv_world_find_nodes(w, uri, required, nullptr);
    LilvNode* access = lilv_new_uri(w, "http://lv2plug.in/ns/ext/instance-access");
    EXPECT_TRUE(needs && lilv_nodes_contains(needs, access));
    // Exactly one, so the parent, resize and idle features must not be listed as required, even
    // though this host offers them.
    EXPECT_EQ(needs ? lilv_nodes_size(needs) : 0u, 1u)
        << "a host must not be refused for a feature the UI can do without";
    lilv_nodes_free(needs);
    for (LilvNode* n : {uri, x11, required, access})
        lilv_node_free(n);
    lilv_uis_free(uis);
}

TEST_F(Lv2Ui, OpensThePanelInTheParentWindowAtItsSizeAndDrawsTheEffectsValues) {
    // Set before the panel opens, and without a run() in between, so matching pixels show that the
    // UI read its values from the effect on opening.
    effect().setParameter(kFltCutoff, 0.3f);
    effect().setParameter(kFltType, 0.9f);
    effect().setParameter(kModOn, 1.0f);
    ASSERT_TRUE(open()) << host->error();
    EXPECT_EQ(host->reportedWidth(), kPanelWidth);
    EXPECT_EQ(host->reportedHeight(), kPanelHeight);
    ASSERT_EQ(parent->childCount(), 1);
    // The widget is the panel's own window, the parent's one child, at the panel's size.
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    Window root, up, *kids = nullptr;
    unsigned n = 0;
    ASSERT_TRUE(XQueryTree(d, parent->id(), &root, &up, &kids, &n));
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(kids[0], host->uiWindow());
    // XQueryTree allocates the list of children, and the caller frees it.
    XFree(kids);
    XWindowAttributes wa;
    ASSERT_TRUE(XGetWindowAttributes(d, host->uiWindow(), &wa));
    EXPECT_EQ(wa.width, kPanelWidth);
    EXPECT_EQ(wa.height, kPanelHeight);
    XCloseDisplay(d);
    EXPECT_EQ(host->idle(), 0);

    ASSERT_TRUE(
        ferrox_test::importWindow(parent->id(), std::string(FERROX_TEST_ARTIFACTS) + "/lv2_ui_panel.png"));
    const auto screen = grab();
    int checked = 0;
    for (const PanelControl& c : kPanelControls) {
        // Only controls that have a bitmap and start from a parameter can be compared with the
        // effect's value; the lamp is checked on its own below.
        if (!c.bitmap || c.start != PanelStart::Param) continue;
        std::string where;
        EXPECT_EQ(pixelsOff(screen, c.tag, effect().getParameter(c.tag), &where), 0)
            << "tag " << c.tag << " first difference " << where;
        ++checked;
    }
    // Guards against a table in which the filter above skips everything, which would let the loop
    // pass without a single comparison.
    EXPECT_GT(checked, 0);
    EXPECT_EQ(pixelsOff(screen, kTagMainLamp, 1.0f), 0) << "the MAIN lamp is lit";
    EXPECT_TRUE(host->writes().empty()) << "opening the panel changes no port";
}

// The host's ui:scaleFactor option decides the panel's scale: ui:resize and the window give the scaled size.
TEST_F(Lv2Ui, TheHostsScaleFactorOptionOpensThePanelAtThatScale) {
    struct Case {
        float factor;
        int width, height;
    };
    for (const Case& c : {Case{2.0f, 1750, 342}, Case{1.5f, 1313, 257}, Case{1.0f, 875, 171}}) {
        SCOPED_TRACE(c.factor);
        Lv2UiHost::Features features;
        features.scaleFactor = c.factor;
        ASSERT_TRUE(host->openUi(binary, parent->id(), features)) << host->error();
        EXPECT_EQ(host->reportedWidth(), c.width);
        EXPECT_EQ(host->reportedHeight(), c.height);
        Display* d = XOpenDisplay(nullptr);
        ASSERT_NE(d, nullptr);
        XWindowAttributes wa;
        ASSERT_TRUE(XGetWindowAttributes(d, host->uiWindow(), &wa));
        EXPECT_EQ(wa.width, c.width);
        EXPECT_EQ(wa.height, c.height);
        XCloseDisplay(d);
        host->closeUi();
    }
}

TEST_F(Lv2Ui, PanelEditsReachTheirPortsInPortUnitsOnTheUiThread) {
    ASSERT_TRUE(open()) << host->error();
    const float filterBefore = effect().getParameter(kFltOn);
    // The pauses leave time for idle rounds between the move, the press and the release, so the
    // panel handles them as separate events.
    act(at(kFltOn) + " sleep 0.1 mousedown 1 sleep 0.2 mouseup 1 sleep 0.1");
    const float filterAfter = effect().getParameter(kFltOn);
    // Compared as one of two steps, because a switch's stored value may lie anywhere within its
    // half of the range.
    ASSERT_NE(quantizeStep(filterAfter, 2), quantizeStep(filterBefore, 2))
        << "the click did not switch Flt On";
    auto filter = writesTo(parameterPort(kFltOn));
    ASSERT_FALSE(filter.empty());
    EXPECT_EQ(filter.back().value, portValue(kFltOn, filterAfter));
    EXPECT_EQ(filter.back().value, filterAfter >= 0.5f ? 1.0f : 0.0f) << "a switch's port reads 0 or 1";

    // The wheel over a knob: a decibel port.
    const float gainBefore = effect().getParameter(kMainIn);
    // Button 4 is a wheel turn upwards in X11.
    act(at(kMainIn) + " sleep 0.1 click 4 sleep 0.2");
    const float gainAfter = effect().getParameter(kMainIn);
    ASSERT_NE(gainAfter, gainBefore) << "the wheel did not move Main In";
    auto gain = writesTo(parameterPort(kMainIn));
    ASSERT_FALSE(gain.empty());
    EXPECT_FLOAT_EQ(gain.back().value, portValue(kMainIn, gainAfter));
    EXPECT_NE(gain.back().value, gainAfter) << "written in decibels, not as the normalised value";
    // Neither edit may disturb another port, so a write to any third one fails here.
    for (const PortWrite& w : host->writes())
        EXPECT_TRUE(w.port == parameterPort(kFltOn) || w.port == parameterPort(kMainIn)) << "port " << w.port;
    expectFloatWritesOnThisThread();

    // The host runs the plug-in with the written ports: the effect keeps the panel's values.
    host->run(512);
    // The write callback put the values into the control ports, and this block reads them back.
    // Had a port kept its old value, the run could have undone the edit. The gain gets a small
    // tolerance for its way to decibels and back.
    EXPECT_EQ(quantizeStep(effect().getParameter(kFltOn), 2), quantizeStep(filterAfter, 2));
    EXPECT_NEAR(effect().getParameter(kMainIn), gainAfter, 1e-5f);
}

// What the host's ui:touch and write function saw for one port, as a string of G (grab), V (value) and R
// (release), all on this (the UI) thread.
std::string gestureTrace(Lv2UiHost& host, std::uint32_t port) {
    std::string trace;
    for (const ferrox_test::PortGesture& g : host.gestures()) {
        if (g.port != port) continue;
        EXPECT_EQ(g.thread, std::this_thread::get_id());
        trace += g.kind == ferrox_test::PortGesture::Grab    ? 'G'
                 : g.kind == ferrox_test::PortGesture::Value ? 'V'
                                                             : 'R';
    }
    return trace;
}

// Each panel gesture reaches the host as a grab of its port, the values, then a release (as the VST build
// brackets it with begin and end edit), so touch automation records it: a drag on a knob, a click on a
// switch. A program selected on the strip brackets every port's value the same way.
TEST_F(Lv2Ui, APanelGestureReachesTheHostsTouchAsGrabValuesRelease) {
    ASSERT_TRUE(open()) << host->error();
    const PanelControl& knob = kPanelControls[panelIndexOfTag(kMainMix)];
    const int x = (knob.left + knob.right) / 2, y = (knob.top + knob.bottom) / 2;
    const float mixBefore = effect().getParameter(kMainMix);
    act("mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.1 mousedown 1 sleep 0.1 " +
        "mousemove " + std::to_string(x) + " " + std::to_string(y - 10) + " sleep 0.1 mousemove " +
        std::to_string(x) + " " + std::to_string(y - 25) + " sleep 0.1 mouseup 1 sleep 0.1");
    ASSERT_NE(effect().getParameter(kMainMix), mixBefore) << "the drag did not move Main Mix";
    const std::string mix = gestureTrace(*host, parameterPort(kMainMix));
    EXPECT_TRUE(std::regex_match(mix, std::regex("GV+R"))) << mix;

    act(at(kFltOn) + " sleep 0.1 mousedown 1 sleep 0.2 mouseup 1 sleep 0.1");
    const std::string filter = gestureTrace(*host, parameterPort(kFltOn));
    EXPECT_TRUE(std::regex_match(filter, std::regex("GV+R"))) << filter;
    for (const ferrox_test::PortGesture& g : host->gestures())
        EXPECT_TRUE(g.port == parameterPort(kMainMix) || g.port == parameterPort(kFltOn))
            << "port " << g.port;

    host->gestures().clear();
    effect().selectProgram(25);
    host->idle();
    for (int i = 0; i < kNumOwnParameters; ++i)
        EXPECT_EQ(gestureTrace(*host, parameterPort(i)), "GVR") << "parameter " << i;
}

// Without the host's ui:touch the UI writes the same values and nothing else.
TEST_F(Lv2Ui, WithoutTouchThePanelsGesturesWriteTheirValues) {
    Lv2UiHost::Features features;
    features.touch = false;
    ASSERT_TRUE(host->openUi(binary, parent->id(), features)) << host->error();
    act(at(kFltOn) + " sleep 0.1 mousedown 1 sleep 0.2 mouseup 1 sleep 0.1");
    EXPECT_EQ(gestureTrace(*host, parameterPort(kFltOn)), "V");
}

TEST_F(Lv2Ui, AProgramSelectedOnTheUiThreadWritesEveryParameterPort) {
    ASSERT_TRUE(open()) << host->error();
    effect().selectProgram(25);
    // The program change is made directly on the effect; this single idle has to bring all its
    // values to the ports.
    host->idle();
    for (int i = 0; i < kNumOwnParameters; ++i) {
        auto w = writesTo(parameterPort(i));
        // Exactly one write for each parameter; with the total checked below, no other port can
        // have been written.
        ASSERT_EQ(w.size(), 1u) << "parameter " << i;
        EXPECT_FLOAT_EQ(w[0].value, portValue(i, effect().getParameter(i))) << "parameter " << i;
    }
    EXPECT_EQ(host->writes().size(), static_cast<size_t>(kNumOwnParameters));
    expectFloatWritesOnThisThread();
}

TEST_F(Lv2Ui, AStateRestoredWhileThePanelIsOpenWritesTheRestoredValuesToThePorts) {
    ASSERT_TRUE(open()) << host->error();
    effect().selectProgram(25);
    // Moves one value away from program 25, so the restored state can be told from a freshly
    // selected program.
    effect().setParameterAutomated(kDlyLTime, 0.37f);
    LilvState* saved = host->instance().saveState();
    ASSERT_NE(saved, nullptr);
    // Leaves the saved values behind, so the restore has something to change. Its writes are
    // delivered and then cleared, so those checked later come from the restore alone.
    effect().selectProgram(3);
    host->idle();
    host->writes().clear();
    host->instance().restoreState(saved);
    lilv_state_free(saved);
    host->idle();
    ASSERT_NEAR(effect().getParameter(kDlyLTime), 0.37f, 1e-6f) << "the state did not bring the values back";
    for (int i = 0; i < kNumOwnParameters; ++i) {
        auto w = writesTo(parameterPort(i));
        // More than one write to a port is accepted here; only the last must hold the restored
        // value.
        ASSERT_FALSE(w.empty()) << "parameter " << i;
        EXPECT_FLOAT_EQ(w.back().value, portValue(i, effect().getParameter(i))) << "parameter " << i;
    }
    expectFloatWritesOnThisThread();
}

TEST_F(Lv2Ui, AControllerMovedInsideRunMovesThePanelAndWritesNoPortFromTheAudioThread) {
    ASSERT_TRUE(open()) << host->error();
    const float before = effect().getParameter(kMainIn);
    // CC 20 (Main In in the default map) at 0, inside run() on an audio thread of its own.
    std::thread audio([&] {
        test::BlockEvent cc;
        // A control change on the first MIDI channel: controller 20, value 0.
        cc.midi = {0xB0, 20, 0};
        host->run(512, {cc});
    });
    // After the join the audio thread is finished, so its changes can be read here without a race.
    audio.join();
    const float after = effect().getParameter(kMainIn);
    ASSERT_LT(after, before) << "CC 20 did not turn Main In down";
    // This has to be checked before the next idle, which may itself write the ports.
    EXPECT_TRUE(host->writes().empty()) << "no port is written outside the UI's idle";
    host->idle();
    EXPECT_EQ(pixelsOff(grab(), kMainIn, after), 0) << "the panel shows the controller's value";
    expectFloatWritesOnThisThread();
}

TEST_F(Lv2Ui, PortValuesFromTheHostMoveTheControlsWithoutWritingBack) {
    ASSERT_TRUE(open()) << host->error();
    // The value goes out in port units and must come back as the same normalised 0.2, within
    // rounding.
    host->portEvent(parameterPort(kFltCutoff), portValue(kFltCutoff, 0.2f));
    EXPECT_NEAR(effect().getParameter(kFltCutoff), 0.2f, 1e-5f);
    host->portEvent(parameterPort(kMainBypass), 1.0f);
    EXPECT_EQ(quantizeStep(effect().getParameter(kMainBypass), 2), 1);
    // The panel has to be idled before the grab, or the screen could still show the old positions.
    host->idle();
    const auto screen = grab();
    EXPECT_EQ(pixelsOff(screen, kFltCutoff, effect().getParameter(kFltCutoff)), 0);
    EXPECT_EQ(pixelsOff(screen, kMainBypass, 1.0f), 0);
    EXPECT_EQ(pixelsOff(screen, kTagMainLamp, 0.0f), 0) << "bypassed: the MAIN lamp is dark";

    // A stepped port's echo of the step the effect holds keeps the stored position inside the step.
    effect().setParameter(kFltType, 0.9f);
    // The port carries only the step that 0.9 falls in. Setting the parameter from that step could
    // move it elsewhere within the step, so the comparison below is exact.
    host->portEvent(parameterPort(kFltType), portValue(kFltType, 0.9f));
    EXPECT_EQ(effect().getParameter(kFltType), 0.9f);
    // What is not a control value of a parameter port changes nothing.
    const float cutoff = effect().getParameter(kFltCutoff);
    // Three cases to ignore: a value that is not a number, an audio port, and an index equal to
    // the number of ports, one past the last.
    host->portEvent(parameterPort(kFltCutoff), std::nanf(""));
    host->portEvent(lv2::kAudioInLeft, 0.7f);
    host->portEvent(lv2::kNumPorts, 0.7f);
    EXPECT_EQ(effect().getParameter(kFltCutoff), cutoff);
    host->idle();
    EXPECT_TRUE(host->writes().empty()) << "a value from the host is not written back to it";
}

TEST_F(Lv2Ui, OneUiAtATimeAndCleanupTakesThePanelAwayAndStopsTheWrites) {
    ASSERT_TRUE(open()) << host->error();
    EXPECT_FALSE(host->tryAnotherUi(parent->id())) << "the effect's one editor is open already";
    EXPECT_EQ(parent->childCount(), 1);
    host->closeUi();
    // Brings the parent's view of the X server up to date before its children are counted.
    parent->sync();
    EXPECT_EQ(parent->childCount(), 0);
    // An automated change is one that reaches a port while the UI is open, as the end of this test
    // shows, so the empty record here comes from the closing.
    effect().setParameterAutomated(kDlyLFb, 0.3f);
    EXPECT_TRUE(host->writes().empty());
    // Opened again, the panel shows the value the effect took while it was closed.
    ASSERT_TRUE(open()) << host->error();
    EXPECT_EQ(pixelsOff(grab(), kDlyLFb, 0.3f), 0);
    effect().setParameterAutomated(kDlyLFb, 0.6f);
    host->idle();
    auto w = writesTo(parameterPort(kDlyLFb));
    // One write only: the 0.3 set while the panel was closed is shown on reopening but not sent to
    // the port afterwards.
    ASSERT_EQ(w.size(), 1u);
    EXPECT_FLOAT_EQ(w[0].value, portValue(kDlyLFb, 0.6f));
}

TEST_F(Lv2Ui, WithoutInstanceAccessOrAParentWindowTheUiDeclines) {
    // Each case drops a single feature and leaves the others offered, so the refusal can be put
    // down to that one.
    Lv2UiHost::Features noAccess;
    noAccess.instanceAccess = false;
    EXPECT_FALSE(host->openUi(binary, parent->id(), noAccess));
    Lv2UiHost::Features noParent;
    noParent.parent = false;
    EXPECT_FALSE(host->openUi(binary, parent->id(), noParent));
    parent->sync();
    EXPECT_EQ(parent->childCount(), 0);
    // Declining left nothing behind: the UI opens with the features.
    ASSERT_TRUE(open()) << host->error();
}

TEST_F(Lv2Ui, AParentDestroyedFirstMakesIdleReportTheUiClosed) {
    ASSERT_TRUE(open()) << host->error();
    parent->destroy();
    int answer = 0;
    // The news of the destroyed window may take a while to arrive, so up to 50 rounds of 10 ms are
    // allowed. The loop ends at the first answer other than 0; the check for 1 also rules out the
    // host's own -1 for a missing idle interface.
    for (int i = 0; i < 50 && answer == 0; ++i) {
        answer = host->idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(answer, 1);
    // The report from idle() does not clean up the UI; the host still has to do so before the
    // effect can open its editor again.
    host->closeUi();
    // The old window is gone for good, so reopening needs a new parent.
    parent = std::make_unique<ParentWindow>(kPanelWidth, kPanelHeight);
    ASSERT_TRUE(open()) << host->error();
    EXPECT_EQ(host->idle(), 0);
}

} // namespace
