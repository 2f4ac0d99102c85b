// Kit controls without a display: frame choice from values, drags through a scripted pointer, redraw regions.
#include "kit/Controls.h"
#include "kit/Frame.h"
#include "kit/GUIEditor.h"
#include "kit/MessageBox.h"
#include "kit/OffscreenBackend.h"
#include "kit/x11/X11Backend.h"
#include "tests/kit/KitTestUtil.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kit;
using ferrox_test::codedStrip;
using ferrox_test::frameColour;
using ferrox_test::RecordingListener;

namespace {

// Checks the controls in two ways. The plain tests call the mapping functions directly, turning
// values into strip frames and points into values, with no window or bitmap. The fixture tests
// install an off-screen backend, queue events and pointer states on it, let frame.idle() process
// them, and then compare screen pixels, control values and the calls the listener recorded. Input
// must be queued before the idle() that is to consume it, and the backend must be installed before
// a frame is created.
struct FrameCase {
    float value;
    int frame;
};

TEST(KitValueRules, AnimKnobShowsFloorOfValueTimesHundred) {
    CAnimKnob knob(CRect(0, 0, 10, 10), nullptr, 1, 101, 10, nullptr);
    // With 101 frames the index is the value times 100, rounded down: 0.999 gives 99.9 and so
    // frame 99, and only 1 reaches frame 100. Values outside 0..1 hold the end frames, and NaN
    // must give frame 0 rather than an undefined index.
    const FrameCase cases[] = {{0.f, 0},    {0.004f, 0},  {0.01f, 1},
                               {0.5f, 50},  {0.999f, 99}, {1.f, 100},
                               {1.5f, 100}, {-0.2f, 0},   {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& c : cases)
        EXPECT_EQ(knob.frameForValue(c.value), c.frame) << c.value;
}

TEST(KitValueRules, MovieBitmapRoundsAndClamps) {
    CMovieBitmap meter(CRect(0, 0, 7, 45), nullptr, 68, 21, 45, nullptr);
    // Unlike the knob this one rounds to the nearest of 21 frames: 0.024 * 20 = 0.48 gives 0,
    // 0.026 * 20 = 0.52 gives 1, and 0.99 * 20 = 19.8 already shows the last frame.
    const FrameCase cases[] = {{0.f, 0},   {0.024f, 0}, {0.026f, 1},
                               {0.5f, 10}, {0.99f, 20}, {1.f, 20},
                               {3.f, 20},  {-1.f, 0},   {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& c : cases)
        EXPECT_EQ(meter.frameForValue(c.value), c.frame) << c.value;
}

TEST(KitValueRules, HorizontalSwitchStoresKOverNMinusOne) {
    CHorizontalSwitch sw(CRect(10, 0, 40, 10), nullptr, 1, 3, 10, 3, nullptr);
    EXPECT_FLOAT_EQ(sw.valueForPosition(0), 0.f);
    EXPECT_FLOAT_EQ(sw.valueForPosition(1), 0.5f);
    EXPECT_FLOAT_EQ(sw.valueForPosition(2), 1.f);
    // The way back rounds to the nearest position: 0.24 * 2 = 0.48 gives 0 and 0.26 * 2 = 0.52
    // gives 1.
    EXPECT_EQ(sw.positionForValue(0.24f), 0);
    EXPECT_EQ(sw.positionForValue(0.26f), 1);
    EXPECT_EQ(sw.positionForValue(1.f), 2);
    // Each third of the width is one position; beyond the ends the end positions hold.
    const int xs[] = {0, 10, 19, 20, 29, 30, 39, 40, 100};
    // The control spans x = 10 to 40, so each position is 10 pixels wide: x = 19 is still position
    // 0, while x = 20 gives (20 - 10) / 10 = 1.
    const int ks[] = {0, 0, 0, 1, 1, 2, 2, 2, 2};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(sw.positionFromPoint(CPoint(xs[i], 5)), ks[i]) << xs[i];
    CVerticalSwitch vs(CRect(0, 10, 10, 40), nullptr, 1, 3, 30, 3, nullptr);
    // The same rule along y, measured from the top edge at 10: y = 5 lies above the control and
    // holds position 0, and y = 25 gives (25 - 10) / 10 = 1.
    EXPECT_EQ(vs.positionFromPoint(CPoint(5, 5)), 0);
    EXPECT_EQ(vs.positionFromPoint(CPoint(5, 25)), 1);
    EXPECT_EQ(vs.positionFromPoint(CPoint(5, 39)), 2);
}

TEST(KitValueRules, RockerAndButtonsFrames) {
    CRockerSwitch rocker(CRect(0, 0, 24, 11), nullptr, 1, 11, nullptr);
    // The strip order is rest, left, right, so the frame index does not rise with the value: -1 is
    // frame 1 and 0 is frame 0.
    EXPECT_EQ(rocker.frameForValue(0.f), 0);
    EXPECT_EQ(rocker.frameForValue(-1.f), 1);
    EXPECT_EQ(rocker.frameForValue(1.f), 2);
    EXPECT_FLOAT_EQ(rocker.valueFromPoint(CPoint(3, 5)), -1.f);
    EXPECT_FLOAT_EQ(rocker.valueFromPoint(CPoint(20, 5)), 1.f);
    // x = 30 is beyond the 24 pixel width, so the rocker reads as at rest instead of holding its
    // right side.
    EXPECT_FLOAT_EQ(rocker.valueFromPoint(CPoint(30, 5)), 0.f);
    CKickButton kick(CRect(0, 0, 10, 10), nullptr, 1, 10, nullptr);
    EXPECT_EQ(kick.frameForValue(0.f), 0);
    // A value between the ends already shows the pressed frame.
    EXPECT_EQ(kick.frameForValue(0.3f), 1);
    COnOffButton onoff(CRect(0, 0, 10, 10), nullptr, 1, nullptr);
    EXPECT_EQ(onoff.frameForValue(0.f), 0);
    EXPECT_EQ(onoff.frameForValue(1.f), 1);
}

TEST(KitValueRules, CircularKnobReadsAngles) {
    CAnimKnob knob(CRect(100, 100, 140, 140), nullptr, 1, 101, 40, nullptr);
    // Relative to the top-left corner; the centre is (20, 20).
    EXPECT_NEAR(knob.valueFromPoint(CPoint(20, 0)), 0.5f, 1e-4f);  // straight up
    // The travel is 270 degrees clockwise, from lower left (0) over the top (0.5) to lower right
    // (1).
    EXPECT_NEAR(knob.valueFromPoint(CPoint(0, 40)), 0.0f, 1e-4f);  // lower left
    EXPECT_NEAR(knob.valueFromPoint(CPoint(40, 40)), 1.0f, 1e-4f); // lower right
    // Straight left is 45 degrees past the lower left start, and 45 / 270 = 1/6.
    EXPECT_NEAR(knob.valueFromPoint(CPoint(0, 20)), 1.f / 6.f, 1e-4f);
}

TEST(KitValueRules, DirtyMeansValueDiffersFromLastDrawn) {
    CControl c(CRect(0, 0, 1, 1));
    c.setValue(0.25f);
    // Clearing the flag takes the current value as the drawn one, so setting 0.25 again leaves the
    // control clean and 0.3 makes it dirty.
    c.setDirty(false);
    EXPECT_FALSE(c.isDirty());
    c.setValue(0.25f);
    EXPECT_FALSE(c.isDirty());
    c.setValue(0.3f);
    EXPECT_TRUE(c.isDirty());
    c.setDirty(false);
    EXPECT_FALSE(c.isDirty());
    // Setting the flag by hand asks for a redraw although the value has not changed since the last
    // clear.
    c.setDirty(true);
    EXPECT_TRUE(c.isDirty());
}

TEST(KitBitmap, DecodesPngFromMemoryAndRejectsGarbage) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 5, 3);
    // Cairo needs a flush before its pixels are touched directly and mark_dirty afterwards,
    // otherwise pending drawing or cached copies could hide the changes.
    cairo_surface_flush(s);
    auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s));
    // The stride is in bytes and may include padding, so rows are stepped by stride / 4 32-bit
    // pixels and not by the width.
    int stride = cairo_image_surface_get_stride(s) / 4;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            data[y * stride + x] = frameColour(x + 10 * y, 7);
    cairo_surface_mark_dirty(s);
    std::vector<unsigned char> png;
    cairo_surface_write_to_png_stream(
        s,
        [](void* closure, const unsigned char* bytes, unsigned n) {
            auto* v = static_cast<std::vector<unsigned char>*>(closure);
            v->insert(v->end(), bytes, bytes + n);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(s);

    auto* b = new CBitmap(png.data(), static_cast<unsigned>(png.size()));
    ASSERT_TRUE(b->isLoaded());
    EXPECT_EQ(b->getWidth(), 5);
    EXPECT_EQ(b->getHeight(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(b->pixel(x, y), frameColour(x + 10 * y, 7));
    // forget() gives up the reference that came with new; the bitmap is reference counted and is
    // not deleted directly.
    b->forget();

    // Half of a valid file has a good signature but incomplete data, so it tests a later point of
    // failure than the garbage below.
    std::vector<unsigned char> truncated(png.begin(), png.begin() + png.size() / 2);
    auto* t = new CBitmap(truncated.data(), static_cast<unsigned>(truncated.size()));
    EXPECT_FALSE(t->isLoaded());
    t->forget();
    const unsigned char garbage[] = "not a png at all";
    auto* g = new CBitmap(garbage, sizeof garbage);
    EXPECT_FALSE(g->isLoaded());
    g->forget();
}

TEST(KitBitmap, ResourceIdsGoThroughTheProvider) {
    // Static because a lambda without captures, as a plain callback needs, cannot reach a local
    // variable otherwise.
    static std::vector<unsigned char> none;
    setBitmapProvider([](int id, const unsigned char** png, unsigned* size) {
        if (id != 42) return false;
        *png = none.data();
        *size = 0;
        return true;
    });
    // The provider refuses id 41. The bitmap object still exists and keeps its id, but it reports
    // itself as not loaded.
    auto* missing = new CBitmap(41);
    EXPECT_FALSE(missing->isLoaded());
    EXPECT_EQ(missing->getResourceId(), 41);
    missing->forget();
    // The provider is global, so it is removed again before other tests create bitmaps.
    setBitmapProvider(nullptr);
}

// A frame in an off-screen window with the scripted pointer.
class OffscreenFrameTest : public ::testing::Test {
protected:
    // The backend is a member of the fixture and the kit holds a bare pointer to it, so TearDown
    // takes it out before the member is destroyed. Frames local to a test body are gone by then.
    void SetUp() override { setBackend(&backend); }
    void TearDown() override {
        setBackend(nullptr);
        // The knob mode is global too; without this reset the linear drag test would change how
        // knobs behave in the tests after it.
        AEffGUIEditor::setGlobalKnobMode(kCircularMode);
    }
    static std::vector<OffscreenBackend::PointerState>
    path(std::initializer_list<OffscreenBackend::PointerState> s) {
        return std::vector<OffscreenBackend::PointerState>(s);
    }
    OffscreenBackend backend;
    // Controls keep a pointer to this listener, so it has to outlive the frames created in the
    // test body.
    RecordingListener listener;
};

// PNG bytes of a strip of `frames` bands of height h, band k filled with frameColour(k, code).
std::vector<unsigned char> codedStripPng(int width, int frames, int h, int code) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, frames * h);
    cairo_surface_flush(s);
    auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s));
    const int stride = cairo_image_surface_get_stride(s) / 4;
    for (int y = 0; y < frames * h; ++y)
        for (int x = 0; x < width; ++x)
            data[y * stride + x] = frameColour(y / h, code);
    cairo_surface_mark_dirty(s);
    std::vector<unsigned char> png;
    cairo_surface_write_to_png_stream(
        s,
        [](void* closure, const unsigned char* bytes, unsigned n) {
            auto* v = static_cast<std::vector<unsigned char>*>(closure);
            v->insert(v->end(), bytes, bytes + n);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(s);
    return png;
}

TEST(KitScale, PanelAndDevicePixelsAndTheScaleSources) {
    struct Mapping {
        int halves, panel, device, end, back;
    };
    for (const Mapping& m : {Mapping{2, 7, 7, 7, 7}, Mapping{3, 7, 10, 11, 4}, Mapping{4, 7, 14, 14, 3},
                             Mapping{3, -1, -2, -1, -1}}) {
        EXPECT_EQ(toDevice(m.panel, m.halves), m.device) << m.halves << " " << m.panel;
        EXPECT_EQ(toDeviceEnd(m.panel, m.halves), m.end) << m.halves << " " << m.panel;
        EXPECT_EQ(toPanel(m.panel, m.halves), m.back) << m.halves << " " << m.panel;
    }
    struct Source {
        const char* gdkScale;
        const char* resources;
        int gdk, resource;
    };
    const Source sources[] = {
        {"2", "Xft.dpi:\t192\n", 4, 4}, {"1", "Xft.antialias: 1\nXft.dpi: 144\n", 2, 3},
        {"3", "Xft.dpi:\t96", 4, 2},    {"1.5", "Xft.dpi:\t120\n", 3, 3},
        {"0", "Xft.dpi:\t0\n", 0, 0},   {"x", "Xft.hinting: 1\n", 0, 0},
        {"", "Xft.dpi:\tmany\n", 0, 0}, {nullptr, nullptr, 0, 0},
    };
    for (const Source& s : sources) {
        EXPECT_EQ(scaleFromGdkScale(s.gdkScale), s.gdk) << (s.gdkScale ? s.gdkScale : "null");
        EXPECT_EQ(scaleFromXResources(s.resources), s.resource) << (s.resources ? s.resources : "null");
    }
}

// A frame at 2x: a window of twice the size, a 1x strip drawn with its pixels doubled, the pointer mapped
// back to panel pixels once (a drag of 40 device pixels is 20 on the panel).
TEST_F(OffscreenFrameTest, AFrameAtTwiceTheScaleDrawsDoubledAndMapsThePointerBack) {
    AEffGUIEditor::setGlobalKnobMode(kLinearMode);
    CFrame frame(CRect(0, 0, 100, 60), reinterpret_cast<void*>(1), nullptr, 4);
    ASSERT_TRUE(frame.isWindowValid());
    auto* screen = backend.lastWindow();
    EXPECT_EQ(screen->width(), 200);
    EXPECT_EQ(screen->height(), 120);
    CBitmap* back = ferrox_test::solid(100, 60, 0xff102030u);
    frame.setBackground(back);
    back->forget();
    CBitmap* strip = codedStrip(10, 101, 8, 1);
    auto* knob = new CAnimKnob(CRect(20, 10, 30, 18), &listener, 5, 101, 8, strip);
    strip->forget();
    knob->setValue(0.5f);
    frame.addView(knob);
    frame.idle();
    EXPECT_EQ(screen->screenPixel(40, 20), frameColour(50, 1));
    EXPECT_EQ(screen->screenPixel(59, 35), frameColour(50, 1));
    EXPECT_EQ(screen->screenPixel(39, 20), 0xff102030u);
    EXPECT_EQ(screen->screenPixel(60, 35), 0xff102030u);
    EXPECT_EQ(screen->screenPixel(50, 36), 0xff102030u);

    backend.setPointer(CPoint(50, 28), kLButton);
    backend.queueMouseDown(CPoint(50, 28), kLButton);
    backend.scriptPointer(path({{{50, -12}, kLButton}, {{50, -12}, 0}}));
    frame.idle();
    EXPECT_NEAR(knob->getValue(), 0.5f + 20.f / 200.f, 1e-5f);
}

// A resource drawn at 1.5x: every frame of the strip is the scaled frame height, and a control shows its
// frame and never a row of the next one, wherever its rectangle falls on the device pixels.
TEST_F(OffscreenFrameTest, AResourceAtOneAndAHalfShowsItsFrameAndNoRowOfTheNext) {
    static std::vector<unsigned char> png15 = codedStripPng(15, 3, 9, 2); // frame height 6 at 1.5x: 9
    setScaledBitmapProvider(
        [](int id, int halves, const unsigned char** png, unsigned* size, int* w, int* h) {
            if (id != 7 || halves != 3) return false;
            *png = png15.data();
            *size = static_cast<unsigned>(png15.size());
            *w = 10;
            *h = 18;
            return true;
        });
    auto* strip = new CBitmap(7, Scale{3});
    setScaledBitmapProvider(nullptr);
    ASSERT_TRUE(strip->isLoaded());
    EXPECT_EQ(strip->getScale(), 3);
    EXPECT_EQ(strip->getWidth(), 10);
    EXPECT_EQ(strip->getHeight(), 18);
    EXPECT_EQ(strip->getDeviceHeight(), 27);
    CFrame frame(CRect(0, 0, 40, 40), reinterpret_cast<void*>(1), nullptr, 3);
    CBitmap* back = ferrox_test::solid(60, 60, 0xff102030u);
    frame.setBackground(back);
    back->forget();
    // At y 1 the rectangle covers device rows 1 .. 10 (10 rows), one more than a frame.
    auto* movie = new CMovieBitmap(CRect(1, 1, 11, 7), &listener, 5, 3, 6, strip);
    strip->forget();
    movie->setValue(0.5f);
    frame.addView(movie);
    frame.idle();
    auto* screen = backend.lastWindow();
    EXPECT_EQ(screen->screenPixel(5, 0), 0xff102030u);
    for (int y = 1; y < 10; ++y)
        EXPECT_EQ(screen->screenPixel(5, y), frameColour(1, 2)) << y;
    EXPECT_EQ(screen->screenPixel(5, 10), 0xff102030u);
}

TEST_F(OffscreenFrameTest, ControlsDrawTheirFrameAtTheirRectangleAndRedrawOnChange) {
    // The parent handle only has to be non-null here; the off-screen backend opens a window for
    // it.
    CFrame frame(CRect(0, 0, 100, 60), reinterpret_cast<void*>(1), nullptr);
    ASSERT_TRUE(frame.isWindowValid());
    CBitmap* back = ferrox_test::solid(100, 60, 0xff102030u);
    frame.setBackground(back);
    // The frame holds its own reference after setBackground, so the test drops the one from new.
    // The strip handed to the knob below is treated the same way.
    back->forget();
    CBitmap* strip = codedStrip(10, 101, 8, 1);
    auto* knob = new CAnimKnob(CRect(20, 10, 30, 18), &listener, 5, 101, 8, strip);
    strip->forget();
    knob->setValue(0.5f);
    frame.addView(knob);
    frame.idle();
    auto* screen = backend.lastWindow();
    // Value 0.5 selects frame 50 of strip code 1, whose colour is 0xff320140: red 0x32 is the
    // frame number and green the code.
    EXPECT_EQ(screen->screenPixel(20, 10), frameColour(50, 1));
    // Rectangles exclude their right and bottom edges: (29, 17) is the knob's last pixel, while x
    // = 30 and y = 18 already show the background.
    EXPECT_EQ(screen->screenPixel(29, 17), frameColour(50, 1));
    EXPECT_EQ(screen->screenPixel(19, 10), 0xff102030u);
    EXPECT_EQ(screen->screenPixel(30, 17), 0xff102030u);
    EXPECT_EQ(screen->screenPixel(25, 18), 0xff102030u);

    int before = backend.presentCount();
    frame.idle();
    EXPECT_EQ(backend.presentCount(), before) << "nothing changed, nothing presented";
    knob->setValue(0.73f);
    frame.idle();
    EXPECT_EQ(screen->screenPixel(24, 12), frameColour(73, 1));
    // One changed control costs exactly one present, however many idle() calls came before.
    EXPECT_EQ(backend.presentCount(), before + 1);
}

TEST_F(OffscreenFrameTest, LinearKnobDragFollowsThePointer) {
    AEffGUIEditor::setGlobalKnobMode(kLinearMode);
    CFrame frame(CRect(0, 0, 200, 200), reinterpret_cast<void*>(1), nullptr);
    auto* knob = new CAnimKnob(CRect(50, 50, 90, 90), &listener, 3, 101, 40, nullptr);
    knob->setValue(0.2f);
    frame.addView(knob);
    // The press arrives as a queued event, while the drag that follows reads its positions from
    // the pointer. Both are set, so the button is already seen as held when the drag begins.
    backend.setPointer(CPoint(70, 70), kLButton);
    backend.queueMouseDown(CPoint(70, 70), kLButton);
    // 40 px up is 40/200 of the range; then 20 px to the right adds 20/200; release.
    backend.scriptPointer(path({{{70, 30}, kLButton}, {{90, 30}, kLButton}, {{90, 30}, 0}}));
    frame.idle();
    // Upward and rightward movement both raise the value: 0.2 + 40/200 + 20/200 = 0.5.
    EXPECT_NEAR(knob->getValue(), 0.2f + 0.3f, 1e-5f);
    ASSERT_FALSE(listener.calls.empty());
    EXPECT_NEAR(listener.calls.back().value, 0.5f, 1e-5f);
}

TEST_F(OffscreenFrameTest, CtrlClickOnKnobRestoresDefault) {
    CFrame frame(CRect(0, 0, 100, 100), reinterpret_cast<void*>(1), nullptr);
    auto* knob = new CAnimKnob(CRect(0, 0, 40, 40), &listener, 3, 101, 40, nullptr);
    knob->setDefaultValue(0.75f);
    knob->setValue(0.1f);
    frame.addView(knob);
    backend.queueMouseDown(CPoint(10, 10), kLButton | kControl);
    frame.idle();
    EXPECT_FLOAT_EQ(knob->getValue(), 0.75f);
    // Exactly one call: the reset is reported once, and the click does not go on as a drag that
    // would send further values.
    EXPECT_EQ(listener.values(), std::vector<float>({0.75f}));
}

TEST_F(OffscreenFrameTest, WheelStepsByWheelIncrementAndClamps) {
    CFrame frame(CRect(0, 0, 100, 100), reinterpret_cast<void*>(1), nullptr);
    auto* knob = new CAnimKnob(CRect(0, 0, 40, 40), &listener, 3, 101, 40, nullptr);
    knob->setWheelInc(0.25f);
    knob->setValue(0.5f);
    frame.addView(knob);
    // One wheel step moves the value by the increment, 0.5 + 0.25 = 0.75. The three steps further
    // down would reach 1.5 and are held at 1.
    backend.queueWheel(CPoint(5, 5), kMouseWheelAxisY, 1.f);
    frame.idle();
    EXPECT_FLOAT_EQ(knob->getValue(), 0.75f);
    backend.queueWheel(CPoint(5, 5), kMouseWheelAxisY, 3.f);
    frame.idle();
    EXPECT_FLOAT_EQ(knob->getValue(), 1.f);
    // The point lies outside the 40 pixel knob. Had the knob taken this step, its value would have
    // dropped to 0.75.
    backend.queueWheel(CPoint(60, 60), kMouseWheelAxisY, -1.f); // over nothing
    frame.idle();
    EXPECT_FLOAT_EQ(knob->getValue(), 1.f);
}

TEST_F(OffscreenFrameTest, KickButtonIsOneOnlyWhilePressedInside) {
    CFrame frame(CRect(0, 0, 100, 100), reinterpret_cast<void*>(1), nullptr);
    auto* kick = new CKickButton(CRect(10, 10, 30, 30), &listener, 9, 20, nullptr);
    frame.addView(kick);
    frame.idle();
    backend.setPointer(CPoint(15, 15), kLButton);
    backend.queueMouseDown(CPoint(15, 15), kLButton);
    backend.scriptPointer(
        path({{{15, 15}, kLButton}, {{50, 50}, kLButton}, {{20, 20}, kLButton}, {{20, 20}, 0}}));
    frame.idle();
    // The press gives 1, leaving the button 0, coming back 1 and the release 0. The first scripted
    // point is still inside and adds no call, so only changes are reported.
    EXPECT_EQ(listener.values(), std::vector<float>({1.f, 0.f, 1.f, 0.f}));
    EXPECT_FLOAT_EQ(kick->getValue(), 0.f);
}

TEST_F(OffscreenFrameTest, SwitchDragHoldsTheEndPositions) {
    CFrame frame(CRect(0, 0, 100, 100), reinterpret_cast<void*>(1), nullptr);
    auto* sw = new CHorizontalSwitch(CRect(10, 10, 40, 20), &listener, 2, 3, 10, 3, nullptr);
    frame.addView(sw);
    frame.idle();
    backend.setPointer(CPoint(12, 15), kLButton);
    backend.queueMouseDown(CPoint(12, 15), kLButton);
    backend.scriptPointer(
        path({{{25, 15}, kLButton}, {{90, 15}, kLButton}, {{0, 15}, kLButton}, {{0, 15}, 0}}));
    frame.idle();
    // The press at x = 12 is position 0, which the switch already has, so nothing is reported. x =
    // 25 gives 0.5, x = 90 holds the last position and x = 0 the first; the release at the same
    // spot adds nothing.
    EXPECT_EQ(listener.values(), std::vector<float>({0.5f, 1.f, 0.f}));
}

TEST_F(OffscreenFrameTest, RockerReportsSidesAndReturnsToRest) {
    CFrame frame(CRect(0, 0, 100, 100), reinterpret_cast<void*>(1), nullptr);
    auto* rocker = new CRockerSwitch(CRect(0, 0, 24, 11), &listener, 72, 11, nullptr);
    frame.addView(rocker);
    backend.setPointer(CPoint(3, 5), kLButton);
    backend.queueMouseDown(CPoint(3, 5), kLButton);
    backend.scriptPointer(path({{{20, 5}, kLButton}, {{20, 5}, 0}}));
    frame.idle();
    // The press on the left half reports -1, the drag to x = 20 reports 1, and the release goes
    // back to 0 by itself.
    EXPECT_EQ(listener.values(), std::vector<float>({-1.f, 1.f, 0.f}));
}

TEST_F(OffscreenFrameTest, SplashScreenOpensModalPictureAndClosesOnClick) {
    CFrame frame(CRect(0, 0, 50, 40), reinterpret_cast<void*>(1), nullptr);
    CBitmap* back = ferrox_test::solid(50, 40, 0xff000010u);
    frame.setBackground(back);
    back->forget();
    CBitmap* picture = ferrox_test::solid(50, 40, 0xffa0b0c0u);
    // The control itself is the 10 pixel square that takes the click; the last rectangle is where
    // the picture appears, here the whole frame.
    auto* splash = new CSplashScreen(CRect(10, 10, 20, 20), &listener, 70, picture, CRect(0, 0, 50, 40));
    picture->forget();
    frame.addView(splash);
    frame.idle();
    auto* screen = backend.lastWindow();
    EXPECT_EQ(screen->screenPixel(40, 30), 0xff000010u);

    backend.queueMouseDown(CPoint(15, 15), kLButton);
    frame.idle();
    // A second pass, so that a picture opened while the first one handles the click is certain to
    // be drawn before the pixels are read.
    frame.idle();
    ASSERT_NE(frame.getModalView(), nullptr);
    EXPECT_EQ(screen->screenPixel(40, 30), 0xffa0b0c0u);
    EXPECT_EQ(screen->screenPixel(15, 15), 0xffa0b0c0u);

    // While the picture is open every click goes to it; the click closes it.
    backend.queueMouseDown(CPoint(45, 35), kLButton);
    frame.idle();
    frame.idle();
    EXPECT_EQ(frame.getModalView(), nullptr);
    EXPECT_EQ(screen->screenPixel(40, 30), 0xff000010u);
    // Opening reports 1 and closing reports 0, so the listener can follow the state of the
    // picture.
    EXPECT_EQ(listener.values(), std::vector<float>({1.f, 0.f}));
}

TEST_F(OffscreenFrameTest, TextEditTakesKeysAndReportsOnReturn) {
    CFrame frame(CRect(0, 0, 100, 20), reinterpret_cast<void*>(1), nullptr);
    auto* edit = new CTextEdit(CRect(0, 0, 100, 20), &listener, 71, "Init");
    frame.addView(edit);
    backend.queueMouseDown(CPoint(5, 5), kLButton);
    frame.idle();
    EXPECT_TRUE(edit->isEditing());
    KeyCode back;
    back.virt = VKEY_BACK;
    // Four backspaces, one for each letter of "Init"; with fewer, the typed text would be joined
    // to what is left.
    for (int i = 0; i < 4; ++i)
        backend.queueKey(back);
    for (char c : std::string("Dub")) {
        KeyCode k;
        k.character = c;
        backend.queueKey(k);
    }
    KeyCode enter;
    enter.virt = VKEY_RETURN;
    backend.queueKey(enter);
    frame.idle();
    EXPECT_FALSE(edit->isEditing());
    EXPECT_EQ(edit->text(), "Dub");
    // A single call for the whole edit: the keys typed before Return are not reported one by one.
    ASSERT_EQ(listener.calls.size(), 1u);

    // Escape restores the text and tells nobody.
    backend.queueMouseDown(CPoint(5, 5), kLButton);
    KeyCode x;
    x.character = 'x';
    backend.queueKey(x);
    KeyCode esc;
    esc.virt = VKEY_ESCAPE;
    backend.queueKey(esc);
    frame.idle();
    // The typed x is dropped with the edit, so the text is the last accepted one and not the
    // initial "Init".
    EXPECT_EQ(edit->text(), "Dub");
    EXPECT_EQ(listener.calls.size(), 1u);
}

TEST_F(OffscreenFrameTest, OptionMenuLaysOutColumnsAndChoosesTheClickedEntry) {
    CFrame frame(CRect(0, 0, 100, 100), reinterpret_cast<void*>(1), nullptr);
    auto* menu =
        new COptionMenu(CRect(10, 10, 20, 20), &listener, 83, nullptr, nullptr, kNoDrawStyle | kCheckStyle);
    for (int i = 0; i < 40; ++i)
        menu->addEntry(("Program " + std::to_string(i)).c_str());
    menu->setNbItemsPerColumn(16);
    // -1 means that no entry has been chosen yet.
    EXPECT_EQ(menu->getCurrent(), -1);
    // Entries fill columns from top to bottom: entry 17 with 16 to a column is column 1, row 1, so
    // it starts one column to the right and 16 pixels down.
    EXPECT_EQ(menu->entryRect(17), CRect(COptionMenu::kColumnWidth, 16, 2 * COptionMenu::kColumnWidth, 32));
    // 40 entries at 16 to a column need three columns, and the height is that of a full column
    // although the last holds only 8.
    EXPECT_EQ(menu->listSize(), CRect(0, 0, 3 * COptionMenu::kColumnWidth, 16 * 16));
    EXPECT_EQ(menu->entryAt(CPoint(COptionMenu::kColumnWidth + 3, 20)), 17);
    // Column 2, row 9 would be entry 2 * 16 + 9 = 41, but the last index is 39.
    EXPECT_EQ(menu->entryAt(CPoint(2 * COptionMenu::kColumnWidth + 3, 16 * 9)), -1); // past the 40th entry
    frame.addView(menu);

    // Press and release on the control, then a click on entry 2 of the list (list coordinates: the off-screen
    // windows share one pointer, and the list opens under the control's corner).
    backend.setPointer(CPoint(12, 12), kLButton);
    backend.queueMouseDown(CPoint(12, 12), kLButton);
    // Entries are 16 pixels high, so this is y = 36, four pixels into row 2.
    const int y2 = 2 * COptionMenu::kEntryHeight + 4;
    // The button comes up first, which ends the press on the control with the list still open. The
    // pointer then moves to the entry with no button held, and the new press there chooses it.
    backend.scriptPointer(path({{{12, 12}, 0}, {{12, 12}, 0}, {{30, y2}, 0}, {{30, y2}, kLButton}}));
    frame.idle();
    EXPECT_EQ(menu->getLastResult(), 2);
    EXPECT_EQ(menu->getCurrent(), 2);
    EXPECT_EQ(menu->entry(2), "Program 2");
    ASSERT_EQ(listener.calls.size(), 1u);
    // The listener receives the entry index itself, not a value scaled to 0..1.
    EXPECT_FLOAT_EQ(listener.calls[0].value, 2.f);
    EXPECT_TRUE(menu->setEntry(2, "Renamed"));
    EXPECT_EQ(menu->entry(2), "Renamed");
}

TEST_F(OffscreenFrameTest, WindowDestroyedFromOutsideLeavesTheFrameInert) {
    auto* frame = new CFrame(CRect(0, 0, 30, 30), reinterpret_cast<void*>(1), nullptr);
    auto* knob = new CAnimKnob(CRect(0, 0, 10, 10), &listener, 3, 101, 10, nullptr);
    frame->addView(knob);
    frame->idle();
    backend.destroyAllFromOutside();
    // The new value makes the knob dirty, so the next idle() has a reason to draw into the window
    // that is gone.
    knob->setValue(0.9f);
    frame->idle(); // must neither draw nor crash
    EXPECT_FALSE(frame->isWindowValid());
    CPoint p;
    EXPECT_FALSE(frame->getCurrentLocation(p));
    // Deleting the frame after its window has been destroyed must also work, and must not count
    // the window as closed twice.
    delete frame;
    EXPECT_EQ(backend.liveWindows(), 0);
}

TEST_F(OffscreenFrameTest, FramesAndBitmapsAreAllFreed) {
    // The counters are global to the process, so the test compares them with their starting values
    // instead of zero.
    const int bitmaps = CBitmap::liveCount();
    const int frames = CFrame::liveCount();
    for (int i = 0; i < 10; ++i) {
        auto* frame = new CFrame(CRect(0, 0, 30, 30), reinterpret_cast<void*>(1), nullptr);
        CBitmap* strip = codedStrip(10, 101, 10, 2);
        frame->addView(new CAnimKnob(CRect(0, 0, 10, 10), &listener, 3, 101, 10, strip));
        // Both controls share one strip. The frame owns its views and deletes them, so the strip
        // is freed only if each view gives back its reference.
        frame->addView(new CSplashScreen(CRect(0, 0, 5, 5), &listener, 70, strip, CRect(0, 0, 30, 30)));
        strip->forget();
        frame->idle();
        delete frame;
    }
    EXPECT_EQ(CBitmap::liveCount(), bitmaps);
    EXPECT_EQ(CFrame::liveCount(), frames);
    EXPECT_EQ(backend.liveWindows(), 0);
}

TEST_F(OffscreenFrameTest, MessageBoxWindowHasTheCaptionAndClosesOnReturn) {
    KeyCode enter;
    enter.virt = VKEY_RETURN;
    // messageBox() does not return until the window is closed, so the key that closes it must be
    // waiting beforehand.
    backend.queueKey(enter);
    EXPECT_TRUE(messageBox("Error...", "Could not open the file."));
    ASSERT_EQ(backend.topLevelTitles().size(), 1u);
    EXPECT_EQ(backend.topLevelTitles()[0], "Error...");
    EXPECT_EQ(backend.liveWindows(), 0);
}

// A notice opened after a panel at 2x takes that panel's scale: its window is twice the 1x size.
TEST_F(OffscreenFrameTest, AMessageBoxTakesTheScaleOfThePanelOpenedLast) {
    KeyCode enter;
    enter.virt = VKEY_RETURN;
    for (int halves : {2, 4}) {
        setDesktopScale(halves);
        backend.queueKey(enter);
        EXPECT_TRUE(messageBox("Error...", "Could not open the file."));
    }
    setDesktopScale(kScale1x);
    const std::vector<CPoint>& sizes = backend.topLevelSizes();
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[1].x, 2 * sizes[0].x);
    EXPECT_EQ(sizes[1].y, 2 * sizes[0].y);
}

TEST(KitMessageBox, WrapsLongTextWithinTheWidth) {
    // The surface is only there to measure text, so a single pixel is enough.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    CDrawContext context(nullptr, s);
    const char* text = "The bank file could not be read because it is shorter than a bank.\nSecond paragraph";
    auto lines = wrapMessageText(&context, text, 200);
    // The first paragraph is wider than 200 pixels and needs at least two lines, and the newline
    // in the text always starts another.
    ASSERT_GE(lines.size(), 3u);
    for (const auto& l : lines)
        EXPECT_LE(context.getStringWidth(l.c_str()), 200) << l;
    EXPECT_EQ(lines.back(), "Second paragraph");
    std::string joined;
    // Joining all lines but the last with single spaces must give back the first paragraph, which
    // shows that lines break at spaces and no word is lost or repeated.
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        joined += (joined.empty() ? "" : " ") + lines[i];
    EXPECT_EQ(joined, "The bank file could not be read because it is shorter than a bank.");
    cairo_surface_destroy(s);
}

} // namespace
