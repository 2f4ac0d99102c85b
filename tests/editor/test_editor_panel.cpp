// The editor in-process on the off-screen backend: panel table, drawing of every control, value arrival from
// other threads, meters with a controlled clock, MAIN lamp, LINK across program loads and reopening, wheel.
#include "editor/Editor.h"
#include "editor/EditorFactory.h"
#include "editor/Meter.h"
#include "editor/PanelControls.h"
#include "editor/PanelLayout.h"
#include "effect/Vesk.h"
#include "engine/Parameters.h"
#include "kit/Frame.h"
#include "kit/OffscreenBackend.h"
#include "platform/Notice.h"
#include "platform/SettingsStore.h"
#include "presets/PresetFiles.h"
#include "resources/BitmapTable.h"
#include "tests/common/TestHelpers.h"
#include "tests/editor/PanelExpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <thread>
#include <vector>

using namespace ferrox;
using kit::CPoint;

namespace {

// The clock the editor reads in these tests. It moves only when a test writes it, so the elapsed
// time between two idle calls is exact; SetUp puts it back to 1000 for each test.
std::uint32_t gTicks = 0;
std::uint32_t testTicks() {
    return gTicks;
}

// Null when the list has no bitmap with this id; the caller asserts on that before reading sizes.
const BitmapInfo* infoOf(int id) {
    for (const BitmapInfo& b : kBitmaps)
        if (b.id == id) return &b;
    return nullptr;
}

// Cross-checks three tables that must change together: the controls, the bitmap list and the load
// order. A bitmap added to one of them alone fails here.
TEST(PanelTable, RectanglesFramesAndLoadOrderAgreeWithTheBitmapList) {
    std::set<int> tags;
    std::set<int> used;
    for (const PanelControl& c : kPanelControls) {
        EXPECT_TRUE(tags.insert(c.tag).second) << "tag " << c.tag << " twice";
        if (!c.bitmap) {
            EXPECT_EQ(c.cls, PanelClass::InvisibleKnob) << c.tag;
            continue;
        }
        // Recorded before the skip for the about control below, so that the picture it opens still
        // counts as used.
        used.insert(c.bitmap);
        const BitmapInfo* b = infoOf(c.bitmap);
        ASSERT_NE(b, nullptr) << c.bitmap;
        if (c.cls == PanelClass::About) continue; // the hot spot is not the size of the picture it opens
        EXPECT_EQ(c.frames, b->frames) << "tag " << c.tag;
        EXPECT_EQ(c.right - c.left, b->width) << "tag " << c.tag;
        // Frames are stacked vertically in a strip, so a control is as tall as one frame: a strip
        // 310 high with 10 frames needs a rectangle 31 high.
        EXPECT_EQ(c.bottom - c.top, b->height / b->frames) << "tag " << c.tag;
    }
    EXPECT_EQ(tags.size(), 64u);
    std::set<int> loaded(kPanelBitmapLoadOrder, kPanelBitmapLoadOrder + kPanelBitmapCount);
    // A set drops duplicates, so equal sizes prove that no bitmap is listed twice in the load
    // order.
    EXPECT_EQ(loaded.size(), static_cast<size_t>(kPanelBitmapCount));
    EXPECT_EQ(kPanelBitmapLoadOrder[0], 128);
    EXPECT_EQ(kPanelBitmapLoadOrder[kPanelBitmapCount - 1], 129);
    // Added by hand so that the comparison of the two sets does not depend on a control naming
    // bitmap 128.
    used.insert(128);
    EXPECT_EQ(used, loaded);
}

// A linear peak amplitude and the place on the 0..1 meter scale it must give.
struct MeterCase {
    float peak;
    float position;
};

// 0.5011872 is −6 dB (20 · log10) and lands at 0.75. Peaks above full scale stay at 1, while
// negative and NaN peaks give 0 and so cannot reach the drawing.
TEST(Meter, PeakToPositionAndFall) {
    const MeterCase cases[] = {{0.f, 0.f},          {kMeterFloor, 0.f},   {1.f, 1.f}, {4.f, 1.f},
                               {0.5011872f, 0.75f}, {std::nanf(""), 0.f}, {-1.f, 0.f}};
    for (const auto& c : cases)
        EXPECT_NEAR(meterTarget(c.peak), c.position, 1e-5f) << c.peak;
    // The arguments are the shown position, the target and the elapsed milliseconds. The fall is
    // elapsed / 500: 1 − 250/500 = 0.5. From 0.3 the same fall would pass zero and stops at 0. A
    // higher target is taken at once, even with 0 ms elapsed.
    EXPECT_FLOAT_EQ(meterNext(1.f, 0.f, 250), 0.5f);
    EXPECT_FLOAT_EQ(meterNext(0.3f, 0.f, 250), 0.f);
    EXPECT_FLOAT_EQ(meterNext(0.2f, 0.9f, 0), 0.9f);
    // 0xffffff9c is 100 before the wrap, so a reading of 100 after it is 200 ticks later; unsigned
    // subtraction gives that without a special case.
    EXPECT_EQ(tickDifference(100u, 0xffffff9cu), 200u); // the counter wrapped between the two readings
}

class EditorPanel : public ::testing::Test {
protected:
    void SetUp() override {
        kit::setBackend(&backend);
        kit::setTickSource(testTicks);
        gTicks = 1000;
        effect.reset(static_cast<Vesk*>(createEffectInstance(ferrox_test::quietHost, createEditor)));
        ASSERT_TRUE(effect);
        editor = dynamic_cast<Editor*>(effect->getEditor());
        ASSERT_NE(editor, nullptr);
        effect->setSampleRate(44100.f);
        effect->setBlockSize(512);
        effect->resume();
    }
    void TearDown() override {
        effect.reset();
        kit::setTickSource(nullptr);
        kit::setBackend(nullptr);
    }
    void open() {
        ASSERT_TRUE(editor->open(reinterpret_cast<void*>(1)));
        screen = backend.lastWindow();
    }
    void process(float amplitude, int blocks = 4) {
        std::vector<float> in(512, amplitude), out0(512), out1(512);
        float* ins[2] = {in.data(), in.data()};
        float* outs[2] = {out0.data(), out1.data()};
        for (int i = 0; i < blocks; ++i)
            effect->processReplacing(ins, outs, 512);
    }
    float value(int tag) { return editor->getControl(tag) ? editor->getControl(tag)->getValue() : -1.f; }
    int framePixelsOff(int tag, float v) {
        const PanelControl& c = kPanelControls[panelIndexOfTag(tag)];
        auto* strip = new kit::CBitmap(c.bitmap);
        std::string where;
        int d = ferrox_test::compareWithFrame(
            c, strip, ferrox_test::expectedFrame(c, v),
            [&](int x, int y) { return screen->screenPixel(x, y); }, false, &where);
        strip->forget();
        return d;
    }

    kit::OffscreenBackend backend;
    std::unique_ptr<Vesk> effect;
    Editor* editor = nullptr;
    kit::OffscreenWindow* screen = nullptr;
};

TEST_F(EditorPanel, EveryControlShowsItsFrameAtItsRectangle) {
    // Set before the panel opens, so the controls must pick these values up from the effect while
    // they are created.
    effect->setParameter(kFltCutoff, 0.3f);
    effect->setParameter(kFltType, 0.9f);     // HP
    effect->setParameter(kModLfoWave, 0.45f); // triangle
    effect->setParameter(kFltOn, 1.f);
    open();
    editor->idle();
    // The pointer rests on an empty part of the panel, so the display reads the tempo: 120.0.
    ASSERT_FLOAT_EQ(effect->engineState().tempoBpm, 120.f);
    // Digit n is shown at step n + 1, over 12 for the first place and over 10 for the rest: 1
    // gives 2/12, 2 gives 0.3 and 0 gives 0.1.
    const float digits[4] = {2.f / 12.f, 0.3f, 0.1f, 0.1f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(value(kTagDigit1 + i), digits[i]) << "digit " << i + 1;
    // The third point is lit because 120.0 has its decimal after the third digit.
    EXPECT_FLOAT_EQ(value(kTagPoint1 + 2), 1.f);
    EXPECT_FLOAT_EQ(value(kTagPoint1), 0.f);
    editor->idle();

    int checked = 0;
    for (const PanelControl& c : kPanelControls) {
        ASSERT_NE(editor->getControl(c.tag), nullptr) << "tag " << c.tag;
        const auto& r = editor->getControl(c.tag)->getViewSize();
        EXPECT_EQ(r, kit::CRect(c.left, c.top, c.right, c.bottom)) << "tag " << c.tag;
        if (!c.bitmap || c.cls == PanelClass::About) continue;
        float v = 0.f;
        // Parameter controls are compared with the effect's value, so both value and picture are
        // checked. The default case takes the control's own value and therefore proves only that
        // the picture matches it.
        switch (c.start) {
        case PanelStart::Param:
            v = effect->getParameter(c.tag);
            break;
        case PanelStart::MainLamp:
            v = 1.f;
            break; // not bypassed
        default:
            v = value(c.tag);
            break; // display digits (checked above), meters, steps, LINK
        }
        EXPECT_EQ(framePixelsOff(c.tag, v), 0) << "tag " << c.tag;
        ++checked;
    }
    // 64 controls less four strips without a bitmap and the about hot spot.
    EXPECT_EQ(checked, 59); // all but the four drag strips and the about hot spot
}

TEST_F(EditorPanel, ParameterFromAnotherThreadArrivesAtTheNextIdle) {
    open();
    editor->idle();
    std::thread host([&] {
        effect->setParameter(kMainIn, 0.9f);
        effect->setParameter(kDlyLTime, 0.25f); // the strip holds the square root
        effect->setParameter(kMainBypass, 1.f); // bypass: button on, MAIN lamp off
        editor->tempoChanged(0.36f);
    });
    // No idle runs before the join, so the checks that follow see all four changes stored and none
    // of them shown.
    host.join();
    EXPECT_FLOAT_EQ(value(kMainIn), 0.5f) << "stored only; the control moves at idle";
    EXPECT_EQ(framePixelsOff(0, 0.5f), 0);
    editor->idle();
    EXPECT_FLOAT_EQ(value(kMainIn), 0.9f);
    EXPECT_FLOAT_EQ(value(kDlyLTime), 0.5f);
    EXPECT_FLOAT_EQ(value(kMainBypass), 1.f);
    EXPECT_FLOAT_EQ(value(kTagMainLamp), 0.f);
    // Tempo is shown as a square root too: 0.36 gives 0.6.
    EXPECT_FLOAT_EQ(value(kTagTempo), 0.6f);
    EXPECT_EQ(framePixelsOff(0, 0.9f), 0);
    EXPECT_EQ(framePixelsOff(41, 1.f), 0);
    EXPECT_EQ(framePixelsOff(kTagMainLamp, 0.f), 0);
}

TEST_F(EditorPanel, MetersRiseAtOnceAndFallOneScalePer500ms) {
    open();
    editor->idle();
    process(1.f);
    // The clock still reads 1000, so this rise happens with no time elapsed.
    editor->idle();
    EXPECT_FLOAT_EQ(value(kTagMeterLeft), 1.f);
    EXPECT_FLOAT_EQ(value(kTagMeterRight), 1.f);
    editor->idle();
    EXPECT_EQ(framePixelsOff(kTagMeterLeft, 1.f), 0);

    gTicks += 250;
    editor->idle();
    EXPECT_FLOAT_EQ(value(kTagMeterLeft), 0.5f);
    // Across the wrap of the 32-bit counter the fall still follows the true elapsed time.
    gTicks = 0xffffffffu - 49u;
    // The clock went from 1250 to 50 before the wrap. A signed difference would be negative here;
    // the unsigned one is huge and empties the meter.
    editor->idle(); // a long jump: empty
    EXPECT_FLOAT_EQ(value(kTagMeterLeft), 0.f);
    process(1.f);
    editor->idle();
    EXPECT_FLOAT_EQ(value(kTagMeterLeft), 1.f);
    gTicks += 100; // wraps to 50
    editor->idle();
    // 100 ms across the wrap: 1 − 100/500 = 0.8.
    EXPECT_NEAR(value(kTagMeterLeft), 0.8f, 1e-6f);

    // −6 dB input (through "Main In" at 0 dB) settles at three quarters of the scale.
    process(0.f, 16);
    editor->idle(); // the meter tap runs a sample behind: this tick still sees the last full-scale sample
    process(0.f, 16);
    gTicks += 1000;
    editor->idle();
    EXPECT_FLOAT_EQ(value(kTagMeterLeft), 0.f);
    process(0.5011872f, 16);
    editor->idle();
    process(0.5011872f, 16);
    // The idle before the last blocks takes up what the change of level left behind. 500 ms is a
    // full scale of fall, so any higher reading has time to come down to the steady level.
    gTicks += 500;
    editor->idle();
    EXPECT_NEAR(value(kTagMeterLeft), 0.75f, 1e-4f);
}

TEST_F(EditorPanel, RearPanelPictureFreezesTheMeters) {
    open();
    editor->idle();
    process(1.f);
    editor->idle();
    ASSERT_FLOAT_EQ(value(kTagMeterLeft), 1.f);
    // Queued input is delivered inside the next idle, so each click is followed by one before its
    // result is checked.
    backend.queueMouseDown(CPoint(320, 60), kit::kLButton); // the about hot spot
    editor->idle();
    EXPECT_FLOAT_EQ(value(kTagAbout), 1.f);
    EXPECT_TRUE(editor->isAboutShown());
    gTicks += 400;
    editor->idle();
    EXPECT_FLOAT_EQ(value(kTagMeterLeft), 1.f) << "frozen while the picture is shown";
    // The whole panel shows the rear picture.
    auto* rear = new kit::CBitmap(129);
    EXPECT_EQ(screen->screenPixel(700, 40), rear->pixel(700, 40));
    EXPECT_EQ(screen->screenPixel(10, 160), rear->pixel(10, 160));
    rear->forget();

    backend.queueMouseDown(CPoint(600, 100), kit::kLButton); // closes it
    editor->idle();
    EXPECT_FLOAT_EQ(value(kTagAbout), 0.f);
    EXPECT_FALSE(editor->isAboutShown());
    // Time spent under the picture is not dropped: 1 − 400/500 = 0.2.
    EXPECT_FLOAT_EQ(value(kTagMeterLeft), 0.2f) << "the first tick after closing takes the whole 400 ms";
}

TEST_F(EditorPanel, ProgramLoadSwitchesLinkOffAndReopeningKeepsLink) {
    open();
    editor->idle();
    backend.queueMouseDown(CPoint(75, 80), kit::kLButton); // LINK
    editor->idle();
    EXPECT_TRUE(editor->isLinkOn());
    editor->close();
    // Closing destroys the controls, so the LINK state must be held by the editor itself to
    // survive until the next open.
    EXPECT_EQ(editor->getControl(kTagLink), nullptr);
    open();
    EXPECT_TRUE(editor->isLinkOn());
    EXPECT_FLOAT_EQ(value(kTagLink), 1.f);
    // No idle follows: loading a program switches LINK and its button off within the call.
    effect->selectProgram(3);
    EXPECT_FALSE(editor->isLinkOn());
    EXPECT_FLOAT_EQ(value(kTagLink), 0.f);
    // The controls come back at the effect's values after a reopen.
    editor->close();
    effect->setParameter(kFltRes, 0.7f); // panel closed
    open();
    EXPECT_FLOAT_EQ(value(kFltRes), 0.7f);
}

TEST_F(EditorPanel, WheelGoesToTheControlUnderTheCursor) {
    open();
    editor->idle();
    const float before = effect->getParameter(kMainIn);
    // The pointer and the event disagree on purpose. A wheel step routed by the event's position
    // would miss "Main In" and leave it unchanged.
    backend.setPointer(CPoint(690, 45));                          // over "Main In"
    backend.queueWheel(CPoint(5, 5), kit::kMouseWheelAxisY, 1.f); // the event's own position is elsewhere
    editor->idle();
    // One wheel unit moves the knob by 1/32, or 0.03125.
    EXPECT_NEAR(effect->getParameter(kMainIn), before + 1.f / 32.f, 1e-6f);
    EXPECT_NEAR(value(kMainIn), before + 1.f / 32.f, 1e-6f);
}

TEST_F(EditorPanel, CloseWhileParentIsGoneAndReopen) {
    open();
    editor->idle();
    // The window vanishes while the editor still counts itself open. A parameter change, an idle
    // and a close must all get through that state, and the next open must start afresh.
    backend.destroyAllFromOutside();
    effect->setParameter(kMainIn, 0.1f);
    editor->idle();
    editor->close();
    open();
    editor->idle();
    EXPECT_FLOAT_EQ(value(kMainIn), 0.1f);
    EXPECT_EQ(framePixelsOff(0, 0.1f), 0);
}

TEST_F(EditorPanel, OpenCloseCyclesFreeEveryBitmapAndFrame) {
    open();
    editor->idle();
    editor->close();
    // The baseline is taken after one full cycle, so bitmaps that stay loaded after the first open
    // are not counted as leaks. Frames and windows have no such allowance and must return to zero.
    const int bitmaps = kit::CBitmap::liveCount();
    for (int i = 0; i < 100; ++i) {
        open();
        editor->idle();
        editor->close();
    }
    EXPECT_EQ(kit::CBitmap::liveCount(), bitmaps);
    EXPECT_EQ(kit::CFrame::liveCount(), 0);
    EXPECT_EQ(backend.liveWindows(), 0);
}

} // namespace

namespace {

// The editor's construction loads the default bank named in the settings, and its commands reach the file
// component: a damaged default bank is refused with an "Error..." notice, and clearing the default empties
// both settings.
TEST(EditorFiles, DefaultBankAtConstructionAndClearDefault) {
    kit::OffscreenBackend backend;
    kit::setBackend(&backend);
    MemorySettingsStore store;
    setSettingsStore(&store);
    RecordingNotice notices;
    setNoticeService(&notices);
    const std::string dir = ::testing::TempDir();
    const std::string name = "ferrox_damaged_default.vkb";
    if (FILE* f = std::fopen((dir + "/" + name).c_str(), "wb")) {
        std::fputs("this is not a bank", f);
        std::fclose(f);
    }
    ASSERT_TRUE(
        store.writeValues(kSettingsKey, {SettingValue::makeString(PresetFiles::kDefaultBankFileValue, name),
                                         SettingValue::makeString(PresetFiles::kDefaultBankDirValue, dir)}));
    {
        std::unique_ptr<Vesk> effect(
            static_cast<Vesk*>(createEffectInstance(ferrox_test::quietHost, createEditor)));
        ASSERT_TRUE(effect);
        auto* editor = dynamic_cast<Editor*>(effect->getEditor());
        ASSERT_NE(editor, nullptr);
        ASSERT_EQ(notices.count(), 1);
        EXPECT_EQ(notices.entries()[0].caption, "Error...");
        EXPECT_EQ(&noticeService(), &notices) << "an installed service is kept";
        editor->clearDefaultBank();
        std::string file, folder;
        EXPECT_TRUE(store.readString(kSettingsKey, PresetFiles::kDefaultBankFileValue, file));
        EXPECT_TRUE(store.readString(kSettingsKey, PresetFiles::kDefaultBankDirValue, folder));
        EXPECT_EQ(file, "");
        EXPECT_EQ(folder, "");
    }
    std::remove((dir + "/" + name).c_str());
    setNoticeService(nullptr);
    setSettingsStore(nullptr);
    kit::setBackend(nullptr);
}

} // namespace

namespace {

// The scale's sources in their order (the host's, the user's "uiscale" setting, the desktop's, 1x) reach
// the size the host is told and the window; only the pictures of the scale in use are decoded.
TEST_F(EditorPanel, TheScaleComesFromTheHostThenTheSettingThenTheDesktopAndOnlyItsPicturesAreDecoded) {
    MemorySettingsStore store;
    setSettingsStore(&store);
    struct Case {
        double host;
        const char* setting;
        int desktop;
        int width, height;
    };
    const Case cases[] = {
        {0, nullptr, 0, 875, 171}, {0, nullptr, 4, 1750, 342}, {0, "1.5", 4, 1313, 257},
        {2, "1.5", 3, 1750, 342},  {1, "2", 4, 875, 171},      {0, "-1", 3, 1313, 257},
    };
    const int bitmapsBefore = kit::CBitmap::liveCount();
    int bitmapsAt1x = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.host) + " " + (c.setting ? c.setting : "-") + " " +
                     std::to_string(c.desktop));
        store.clear();
        if (c.setting) {
            ASSERT_TRUE(store.writeString(kSettingsKey, kUiScaleSetting, c.setting));
        }
        backend.setDesktopScaleHint(c.desktop);
        editor->setHostScale(c.host);
        vst::ERect* r = nullptr;
        ASSERT_TRUE(editor->getRect(&r));
        EXPECT_EQ(r->right - r->left, c.width);
        EXPECT_EQ(r->bottom - r->top, c.height);
        open();
        EXPECT_EQ(screen->width(), c.width);
        EXPECT_EQ(screen->height(), c.height);
        const int halves = editor->getScale();
        int wrongScale = 0;
        for (const PanelControl& pc : kPanelControls) {
            kit::CControl* control = editor->getControl(pc.tag);
            kit::CBitmap* b = control ? control->getBackground() : nullptr;
            if (b) wrongScale += b->getScale() != halves;
        }
        EXPECT_EQ(wrongScale, 0);
        const int decoded = kit::CBitmap::liveCount() - bitmapsBefore;
        if (bitmapsAt1x < 0) bitmapsAt1x = decoded;
        EXPECT_EQ(decoded, bitmapsAt1x) << "one picture per bitmap in use, at one scale";
        editor->close();
    }
    editor->setHostScale(0);
    backend.setDesktopScaleHint(0);
    setSettingsStore(nullptr);
}

} // namespace
