// Ferrox.so loaded by the test host opens its editor in a parent window on a private Xvfb: the screenshot
// shows every control at its rectangle, host parameter changes and audio reach the pixels at the next idle,
// open and close cycles grow nothing, and a parent destroyed first leaves the host running.
#include <gtest/gtest.h>

#include "editor/PanelLayout.h"
#include "engine/Parameters.h"
#include "kit/Bitmap.h"
#include "resources/Resources.h"
#include "tests/common/TestHelpers.h"
#include "tests/editor/HostedEditor.h"
#include "tests/editor/PanelExpect.h"
#include "tests/kit/Xvfb.h"
#include "tools/TestHost.h"

#include <chrono>
#include <thread>
#include <vector>

using namespace ferrox;
using ferrox_test::ParentWindow;

namespace {

class HostedEditor : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(ferrox_test::Xvfb::shared().ok()) << "Xvfb did not start";
        kit::setBitmapProvider(findImagePng);
    }
    void SetUp() override {
        host.setKeepLibraryLoaded(true);
        ASSERT_TRUE(host.load(FERROX_PLUGIN_PATH)) << host.lastError();
        host.start(44100.f, 512);
        parent = std::make_unique<ParentWindow>(kPanelWidth, kPanelHeight);
    }
    void TearDown() override {
        host.unload();
        parent.reset();
    }
    bool openEditor() {
        vst::ERect r{};
        if (!host.editorRect(r) || r.right - r.left != kPanelWidth || r.bottom - r.top != kPanelHeight)
            return false;
        if (host.editorOpen(parent->handle()) == 0) return false;
        for (int i = 0; i < 3; ++i)
            host.editorIdle();
        return true;
    }
    // Differing pixels between the screen and the frame a value selects for the control with a tag.
    int pixelsOff(const std::vector<std::uint32_t>& screen, int tag, float v, std::string* where = nullptr) {
        const PanelControl& c = kPanelControls[panelIndexOfTag(tag)];
        auto* strip = new kit::CBitmap(c.bitmap);
        int d = ferrox_test::compareWithFrame(
            c, strip, ferrox_test::expectedFrame(c, v),
            [&](int x, int y) { return screen[static_cast<size_t>(y) * kPanelWidth + x]; }, true, where);
        strip->forget();
        return d;
    }
    std::vector<std::uint32_t> grab() { return parent->grab(kPanelWidth, kPanelHeight); }
    void playConstant(float amplitude, long frames) {
        std::vector<float> in(frames, amplitude), outL(frames), outR(frames);
        host.processStereo(in.data(), in.data(), outL.data(), outR.data(), frames, 512);
    }

    ferrox::TestHost host;
    std::unique_ptr<ParentWindow> parent;
};

TEST_F(HostedEditor, ScreenshotShowsEveryControlAtItsRectangle) {
    host.setParameter(kFltCutoff, 0.3f);
    host.setParameter(kFltMode, 0.5f);    // FB
    host.setParameter(kModLfoWave, 0.7f); // saw
    host.setParameter(kModOn, 1.f);
    ASSERT_TRUE(openEditor());
    EXPECT_EQ(parent->childCount(), 1);
    const std::string shot = std::string(FERROX_TEST_ARTIFACTS) + "/editor_panel.png";
    ASSERT_TRUE(ferrox_test::importWindow(parent->id(), shot));
    std::vector<unsigned char> png = ferrox_test::readFile(shot);
    auto* picture = new kit::CBitmap(png.data(), static_cast<unsigned>(png.size()));
    ASSERT_TRUE(picture->isLoaded());
    ASSERT_EQ(picture->getWidth(), kPanelWidth);
    ASSERT_EQ(picture->getHeight(), kPanelHeight);
    std::vector<std::uint32_t> screen(static_cast<size_t>(kPanelWidth) * kPanelHeight);
    for (int y = 0; y < kPanelHeight; ++y)
        for (int x = 0; x < kPanelWidth; ++x)
            screen[static_cast<size_t>(y) * kPanelWidth + x] = picture->pixel(x, y) & 0xffffffu;
    picture->forget();

    // The display reads the tempo, 120.0 BPM: digits 1, 2, 0, 0 and the point after digit 3.
    const float display[] = {2.f / 12.f, 0.3f, 0.1f, 0.1f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f};
    int checked = 0;
    for (const PanelControl& c : kPanelControls) {
        if (!c.bitmap || c.cls == PanelClass::About) continue;
        float v = 0.f;
        switch (c.start) {
        case PanelStart::Param:
            v = host.getParameter(c.tag);
            break;
        case PanelStart::MainLamp:
            v = 1.f;
            break;
        default:
            v = (c.tag >= kTagDigit1 && c.tag <= kTagSlash1 + 2) ? display[c.tag - kTagDigit1] : 0.f;
            break;
        }
        std::string where;
        EXPECT_EQ(pixelsOff(screen, c.tag, v, &where), 0) << "tag " << c.tag << " first difference " << where;
        ++checked;
    }
    EXPECT_EQ(checked, 59);
    // Where only drag strips and the hot spot lie, the background shows.
    auto* background = new kit::CBitmap(kBackgroundBitmap);
    for (int tag : std::initializer_list<int>{kDlyLTime, kDlyRTime, kModLfoRate, kTagAbout}) {
        const PanelControl& c = kPanelControls[panelIndexOfTag(tag)];
        int off = 0;
        for (int y = c.top; y < c.bottom; ++y)
            for (int x = c.left; x < c.right; ++x)
                off +=
                    (background->pixel(x, y) & 0xffffffu) != screen[static_cast<size_t>(y) * kPanelWidth + x];
        EXPECT_EQ(off, 0) << "tag " << tag;
    }
    background->forget();
    host.editorClose();
    parent->sync();
    EXPECT_EQ(parent->childCount(), 0);
}

TEST_F(HostedEditor, HostParameterChangeRedrawsThatControlAtTheNextIdle) {
    ASSERT_TRUE(openEditor());
    const float oldCutoff = host.getParameter(kFltCutoff);
    host.setParameter(kFltCutoff, 0.2f);
    host.setParameter(kFltType, 0.9f);   // HP
    host.setParameter(kMainBypass, 1.f); // bypass: the MAIN lamp goes dark
    auto before = grab();
    EXPECT_EQ(pixelsOff(before, 15, oldCutoff), 0) << "nothing drawn before the idle";
    EXPECT_GT(pixelsOff(before, 15, 0.2f), 0);
    host.editorIdle();
    auto after = grab();
    EXPECT_EQ(pixelsOff(after, 15, 0.2f), 0);
    EXPECT_EQ(pixelsOff(after, 14, 0.9f), 0);
    EXPECT_EQ(pixelsOff(after, 41, 1.f), 0);
    EXPECT_EQ(pixelsOff(after, kTagMainLamp, 0.f), 0);
    host.editorClose();
}

TEST_F(HostedEditor, AudioThroughThePluginMovesTheMeters) {
    ASSERT_TRUE(openEditor());
    auto quiet = grab();
    EXPECT_EQ(pixelsOff(quiet, kTagMeterLeft, 0.f), 0);
    playConstant(1.f, 4096);
    host.editorIdle(); // reads the peaks
    host.editorIdle(); // draws them
    auto loud = grab();
    EXPECT_EQ(pixelsOff(loud, kTagMeterLeft, 1.f), 0);
    EXPECT_EQ(pixelsOff(loud, kTagMeterRight, 1.f), 0);
    // Silence for longer than a full fall (500 ms): both meters are dark again.
    playConstant(0.f, 4096);
    host.editorIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    playConstant(0.f, 4096);
    host.editorIdle();
    host.editorIdle();
    auto fallen = grab();
    EXPECT_EQ(pixelsOff(fallen, kTagMeterLeft, 0.f), 0);
    EXPECT_EQ(pixelsOff(fallen, kTagMeterRight, 0.f), 0);
    host.editorClose();
}

TEST_F(HostedEditor, HundredOpenCloseCyclesGrowNothing) {
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(openEditor());
        host.editorClose();
    }
    const int fds = ferrox_test::openFileCount();
    const long rss = ferrox_test::residentKb();
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(openEditor()) << "cycle " << i;
        host.editorClose();
        parent->sync();
        ASSERT_EQ(parent->childCount(), 0) << "cycle " << i;
    }
    EXPECT_EQ(ferrox_test::openFileCount(), fds);
    // Each cycle decodes about 2.5 MB of artwork; a leak of it would show as hundreds of megabytes.
    EXPECT_LT(ferrox_test::residentKb() - rss, 8 * 1024);
}

TEST_F(HostedEditor, ParentDestroyedFirstLeavesTheHostRunning) {
    ASSERT_TRUE(openEditor());
    parent->destroy();
    host.setParameter(kMainIn, 0.8f);
    host.editorIdle();
    host.editorIdle();
    host.editorClose();
    // The host goes on: a new window opens and draws.
    parent = std::make_unique<ParentWindow>(kPanelWidth, kPanelHeight);
    ASSERT_TRUE(openEditor());
    EXPECT_EQ(pixelsOff(grab(), 0, 0.8f), 0);
    host.editorClose();
}

} // namespace
