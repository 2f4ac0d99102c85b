// The panel's value logic without a display: knob arithmetic, the controls' gestures through the off-screen
// pointer, the dispatch by tag with LINK, the step buttons and the NOTE locks, what the host is told, and the
// TEMPO/VAL display's frames.
#include "editor/Editor.h"
#include "editor/EditorFactory.h"
#include "editor/PanelControls.h"
#include "editor/PanelLayout.h"
#include "editor/Readout.h"
#include "effect/Vesk.h"
#include "engine/Parameters.h"
#include "engine/Steps.h"
#include "kit/OffscreenBackend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace ferrox;
using kit::CPoint;
using kit::kControl;
using kit::kLButton;
using kit::kShift;

namespace {

// What the plug-in told its host: automation, begin and end of gestures.
struct HostCall {
    int opcode;
    int index;
    float value;
};
// recordingHost() is a plain function with no state of its own, so its log is global. The fixture
// clears it in SetUp() and TearDown(), and tests clear it again just before the step whose calls
// they compare.
std::vector<HostCall> gHostCalls;

// Answers the version query with 2400 and logs three opcodes. Any other request returns 0 and
// leaves no trace, so an empty log proves silence for these three kinds alone.
vst::intptr recordingHost(vst::AEffect*, vst::int32 opcode, vst::int32 index, vst::intptr, void*, float opt) {
    if (opcode == vst::audioMasterVersion) return 2400;
    if (opcode == vst::audioMasterAutomate || opcode == vst::audioMasterBeginEdit ||
        opcode == vst::audioMasterEndEdit)
        gHostCalls.push_back({opcode, index, opt});
    return 0;
}

// Keeps arrival order and duplicates, so comparing the result with a literal list checks how many
// calls came and in which order, not just which parameters took part.
std::vector<int> indicesOf(int opcode) {
    std::vector<int> v;
    for (const HostCall& c : gHostCalls)
        if (c.opcode == opcode) v.push_back(c.index);
    return v;
}

std::vector<float> automatedValues(int index) {
    std::vector<float> v;
    for (const HostCall& c : gHostCalls)
        if (c.opcode == vst::audioMasterAutomate && c.index == index) v.push_back(c.value);
    return v;
}

// --------------------------------------------------------------------------------------------- knob drag

struct DragCase {
    const char* what;
    long clickButtons;
    int dx, dy; // pointer movement per round
    int rounds;
    float expectedChange;
};

// Each case starts at 0.5 in the range 0 to 1 and feeds the drag one pointer position per round.
// Ten pixels in one round yield 0.033, while ten rounds of one pixel yield 0.010, so the result
// depends on speed as well as distance and rounds must not be merged.
TEST(KnobDrag, AcceleratedLinearDragPerRound) {
    const DragCase cases[] = {
        {"1 px up adds 0.001", kLButton, 0, -1, 10, 0.010f},
        {"1 px down takes 0.0015", kLButton, 0, 1, 10, -0.015f},
        {"1 px right adds 0.0005", kLButton, 1, 0, 10, 0.005f},
        {"1 px left takes 0.0005", kLButton, -1, 0, 10, -0.005f},
        {"10 px up add 0.033", kLButton, 0, -10, 1, 0.033f},
        {"Shift at the click: 1/4000", kLButton | kShift, 0, -1, 10, 0.0025f},
        {"Ctrl+Shift drags finely too", kLButton | kShift | kControl, 0, -1, 10, 0.0025f},
    };
    for (const DragCase& c : cases) {
        const CPoint click(300, 100);
        KnobDrag drag(0.5f, 0.f, 1.f, click, click, c.clickButtons);
        CPoint p = click;
        float v = 0.5f;
        for (int i = 0; i < c.rounds; ++i) {
            p = CPoint(p.x + c.dx, p.y + c.dy);
            v = drag.round(c.clickButtons, p);
        }
        EXPECT_NEAR(v - 0.5f, c.expectedChange, 2e-6f) << c.what;
    }
}

// Runs one drag through three stretches of ten pixels: normal to 0.21, with Shift to 0.212, normal
// again to 0.222. The modifier changes while the pointer rests, so a drag that rescaled its whole
// distance from the click would show up as a jump.
TEST(KnobDrag, ShiftDuringTheDragChangesTheScaleWithoutAJump) {
    const CPoint click(300, 100);
    KnobDrag drag(0.2f, 0.f, 1.f, click, click, kLButton);
    CPoint p = click;
    float v = 0.f;
    for (int i = 0; i < 10; ++i)
        v = drag.round(kLButton, p = CPoint(p.x, p.y - 1));
    EXPECT_NEAR(v, 0.21f, 2e-6f);
    EXPECT_NEAR(drag.round(kLButton | kShift, p), 0.21f, 2e-6f) << "pressing Shift moves nothing";
    for (int i = 0; i < 10; ++i)
        v = drag.round(kLButton | kShift, p = CPoint(p.x, p.y - 1));
    // Shift pressed in mid-drag gives 1/5000 per pixel, so ten pixels add 0.002. Shift held from
    // the click gives 1/4000 in the table above; the two scales are distinct.
    EXPECT_NEAR(v, 0.21f + 10.f / 5000.f, 2e-6f);
    EXPECT_NEAR(drag.round(kLButton, p), v, 2e-6f) << "releasing it neither";
    for (int i = 0; i < 10; ++i)
        v = drag.round(kLButton, p = CPoint(p.x, p.y - 1));
    EXPECT_NEAR(v, 0.212f + 0.01f, 2e-6f);
    // Far beyond the top the value holds the maximum.
    EXPECT_FLOAT_EQ(drag.round(kLButton, CPoint(p.x, p.y - 2000)), 1.f);
}

// ------------------------------------------------------------------------------------- the panel, hosted

class PanelFlow : public ::testing::Test {
protected:
    // The backend is installed first, so that the effect, its editor and the window all come to
    // life on it. Host calls made while creating and opening are dropped at the end, so each test
    // starts with an empty log.
    void SetUp() override {
        kit::setBackend(&backend);
        effect.reset(static_cast<Vesk*>(createEffectInstance(recordingHost, createEditor)));
        ASSERT_TRUE(effect);
        editor = dynamic_cast<Editor*>(effect->getEditor());
        ASSERT_NE(editor, nullptr);
        effect->setSampleRate(44100.f);
        effect->resume();
        effect->setParameter(kVcoOn, 0.f);
        // A non-null dummy parent handle. No real window stands behind it, so it must not be
        // dereferenced.
        ASSERT_TRUE(editor->open(reinterpret_cast<void*>(1)));
        editor->idle();
        gHostCalls.clear();
    }
    void TearDown() override {
        // The effect goes while the backend is still installed, since its editor may hold a window
        // made on it. Clearing the log last also drops calls made during destruction.
        effect.reset();
        kit::setBackend(nullptr);
        gHostCalls.clear();
    }
    kit::CControl* control(int tag) { return editor->getControl(tag); }
    float p(int index) { return effect->getParameter(index); }
    // A press and release that are both queued before the control sees the press.
    void quickClick(const CPoint& at, long buttons = kLButton) {
        // The pointer already reads as released when idle() hands the queued press to the control,
        // so a control that drags finds the button up at its first look.
        backend.setPointer(at, 0);
        backend.queueMouseDown(at, static_cast<int>(buttons));
        editor->idle();
    }
    // A press held along `path` (one point per drag round), released at its last point.
    void drag(const CPoint& at, long buttons, std::vector<CPoint> path) {
        // One pointer state per round with the buttons held, then a last one with no buttons,
        // which ends the drag. Without it the control would have no release to see. An empty path
        // releases at the press point.
        std::vector<kit::OffscreenBackend::PointerState> steps;
        for (const CPoint& q : path)
            steps.push_back({q, static_cast<int>(buttons)});
        steps.push_back({path.empty() ? at : path.back(), 0});
        backend.setPointer(at, static_cast<int>(buttons));
        backend.scriptPointer(steps);
        backend.queueMouseDown(at, static_cast<int>(buttons));
        editor->idle();
    }
    // The control moved as a user would have left it, then the editor told.
    void moveTo(int tag, float v) {
        // The editor is handed a control that already carries its new value, so setValue() comes
        // first. No pointer or drag loop takes part.
        control(tag)->setValue(v);
        editor->valueChanged(nullptr, control(tag));
    }
    // Written through the effect as a host would do it, not through the panel: 0.75 selects NOTE,
    // 0.25 time mode.
    void setNote(int modeIndex, bool note) { effect->setParameter(modeIndex, note ? 0.75f : 0.25f); }

    kit::OffscreenBackend backend;
    std::unique_ptr<Vesk> effect;
    Editor* editor = nullptr;
};

// The switch stores position / count. x = 427 lies 30 pixels into a width of 31, so 30 * 3 / 31
// truncates to position 2 and gives 2/3, while x = 398 gives position 0. The last position is
// therefore 2/3, not 1.
TEST_F(PanelFlow, SwitchClicksAtBothEndsDragsAndCtrlDefault) {
    // "Flt Type" spans x 397..428 with three positions.
    quickClick(CPoint(427, 60));
    EXPECT_FLOAT_EQ(p(kFltType), 2.f / 3.f) << "a quick click takes effect once";
    EXPECT_FLOAT_EQ(control(kFltType)->getValue(), 2.f / 3.f);
    quickClick(CPoint(398, 60));
    EXPECT_FLOAT_EQ(p(kFltType), 0.f);
    EXPECT_EQ(indicesOf(vst::audioMasterBeginEdit), (std::vector<int>{kFltType, kFltType}));
    EXPECT_EQ(indicesOf(vst::audioMasterEndEdit), (std::vector<int>{kFltType, kFltType}));

    // Dragged past either end it holds the end positions and stores only k/n.
    drag(CPoint(400, 60), kLButton, {CPoint(415, 60), CPoint(600, 60)});
    EXPECT_FLOAT_EQ(p(kFltType), 2.f / 3.f);
    drag(CPoint(420, 60), kLButton, {CPoint(10, 60)});
    EXPECT_FLOAT_EQ(p(kFltType), 0.f);

    // Ctrl-click restores the default without a gesture; with Shift as well it is a drag.
    effect->setParameter(kFltType, 2.f / 3.f);
    // The host's write reaches the control at idle(); clearing after it keeps this set-up out of
    // the compared calls.
    editor->idle();
    gHostCalls.clear();
    quickClick(CPoint(420, 60), kLButton | kControl);
    EXPECT_FLOAT_EQ(p(kFltType), 0.f);
    EXPECT_TRUE(indicesOf(vst::audioMasterBeginEdit).empty());
    EXPECT_EQ(automatedValues(kFltType), (std::vector<float>{0.f}));
    // With Shift added the press is positional again: x = 420 is 23 pixels in, 23 * 3 / 31
    // truncates to 2, hence 2/3 and the single gesture in the log.
    quickClick(CPoint(420, 60), kLButton | kControl | kShift);
    EXPECT_FLOAT_EQ(p(kFltType), 2.f / 3.f);
    EXPECT_EQ(indicesOf(vst::audioMasterBeginEdit), (std::vector<int>{kFltType}));

    // The vertical wave switch reads along its height: five symbols of 56 / 5 pixels.
    quickClick(CPoint(378, 81 + 56 - 1));
    // The last row lies 55 pixels down: 55 / 11.2 truncates to symbol 4, stored as 4 / 5.
    EXPECT_FLOAT_EQ(p(kModLfoWave), 0.8f);
    quickClick(CPoint(378, 81));
    EXPECT_FLOAT_EQ(p(kModLfoWave), 0.f);
}

TEST_F(PanelFlow, KnobDragAndCtrlClickDefault) {
    effect->setParameter(kMainIn, 0.2f);
    editor->idle();
    gHostCalls.clear();
    quickClick(CPoint(690, 45), kLButton | kControl);
    EXPECT_FLOAT_EQ(p(kMainIn), 0.5f) << "the panel default of INPUT";
    EXPECT_TRUE(indicesOf(vst::audioMasterBeginEdit).empty());

    gHostCalls.clear();
    std::vector<CPoint> path;
    for (int i = 1; i <= 10; ++i)
        path.push_back(CPoint(690, 45 - i));
    drag(CPoint(690, 45), kLButton, path);
    EXPECT_NEAR(p(kMainIn), 0.51f, 1e-5f);
    EXPECT_EQ(indicesOf(vst::audioMasterBeginEdit), (std::vector<int>{kMainIn}));
    EXPECT_EQ(indicesOf(vst::audioMasterEndEdit), (std::vector<int>{kMainIn}));
    const std::vector<float> sent = automatedValues(kMainIn);
    ASSERT_EQ(sent.size(), 11u) << "once at the start, then once per round that moved it";
    // The first call repeats the unchanged start value, which is why ten moves make eleven calls.
    EXPECT_FLOAT_EQ(sent.front(), 0.5f);
    EXPECT_EQ(editor->getEditTag(), -1) << "the drag's tag is cleared at its end";
}

// The button writes 0.5 for on, yet a stored 1 counts as on too, so the first click turns it off.
// The lamp shows the opposite of the bypass: lit at 0, dark at 0.5.
TEST_F(PanelFlow, OnOffButtonNotifiesOldThenNewValue) {
    effect->setParameter(kMainBypass, 1.f); // as a preset may store it
    editor->idle();
    gHostCalls.clear();
    quickClick(CPoint(825, 55));
    EXPECT_EQ(automatedValues(kMainBypass), (std::vector<float>{1.f, 0.f}));
    EXPECT_FLOAT_EQ(control(kTagMainLamp)->getValue(), 1.f);
    gHostCalls.clear();
    quickClick(CPoint(825, 55));
    EXPECT_EQ(automatedValues(kMainBypass), (std::vector<float>{0.f, 0.5f}));
    EXPECT_FLOAT_EQ(control(kTagMainLamp)->getValue(), 0.f);
    EXPECT_EQ(indicesOf(vst::audioMasterBeginEdit), (std::vector<int>{kMainBypass}));
}

struct StepCase {
    const char* what;
    // 62 and 63 belong to DLY L, 64 and 65 to DLY R, 66 and 67 to MOD; the even tag is the left
    // button of its pair.
    int tag;
    bool note;
    long buttons;
    int index;   // the parameter it moves
    float start; // its value before the press
    float expected;
};

// In time mode a delay step is 0.001, with Shift 0.01 and with Ctrl 0.1, held within 0 to 1. In
// NOTE mode the buttons move through numbered steps and wrap at the ends. Each case sets its own
// mode and start value, so rows do not depend on their order.
TEST_F(PanelFlow, StepButtonsInEachModeWithEachModifier) {
    // The rate is stored logarithmically: rateOf(f) = ln(1 + f) / ln 16, so 0 Hz maps to 0 and 15
    // Hz to 1. An equal step in Hz is thus an unequal step in the stored value, which is why the
    // MOD rows are given in Hz.
    const float hz = 1.f / std::log(16.f);
    auto rateOf = [hz](float f) { return std::log(1.f + f) * hz; };
    const StepCase cases[] = {
        {"DLY L right, plain", 63, false, kLButton, kDlyLTime, 0.5f, 0.501f},
        {"DLY L right, Shift", 63, false, kLButton | kShift, kDlyLTime, 0.5f, 0.51f},
        {"DLY L right, Ctrl", 63, false, kLButton | kControl, kDlyLTime, 0.5f, 0.6f},
        {"DLY L right, Ctrl wins over Shift", 63, false, kLButton | kControl | kShift, kDlyLTime, 0.5f, 0.6f},
        {"DLY L left stops at 0", 62, false, kLButton, kDlyLTime, 0.0005f, 0.f},
        {"DLY L right stops at 1", 63, false, kLButton | kControl, kDlyLTime, 0.95f, 1.f},
        {"DLY R left, Shift", 64, false, kLButton | kShift, kDlyRTime, 0.5f, 0.49f},
        {"DLY R right, plain", 65, false, kLButton, kDlyRTime, 0.5f, 0.501f},
        {"NOTE: numerator up", 62, true, kLButton, kDlyLNum, stepCenter(0, 5), stepCenter(1, 5)},
        {"NOTE: Shift steps down and wraps", 62, true, kLButton | kShift, kDlyLNum, stepCenter(0, 5),
         stepCenter(4, 5)},
        {"NOTE: Ctrl steps the denominator down, wrapping", 63, true, kLButton | kControl, kDlyLDen,
         stepCenter(0, 13), stepCenter(12, 13)},
        {"NOTE: last denominator wraps up to the first", 65, true, kLButton, kDlyRDen, stepCenter(12, 13),
         stepCenter(0, 13)},
        {"MOD right at 14.9995 Hz gives 15 Hz", 67, false, kLButton, kModLfoRate, rateOf(14.9995f), 1.f},
        {"MOD right at 15 Hz stays", 67, false, kLButton | kControl, kModLfoRate, 1.f, 1.f},
        {"MOD left stops at 0.01 Hz", 66, false, kLButton, kModLfoRate, rateOf(0.0105f), rateOf(0.01f)},
        {"MOD left: 0.001 Hz whatever the modifier", 66, false, kLButton | kShift, kModLfoRate, rateOf(2.f),
         rateOf(1.999f)},
        {"MOD NOTE: numerator up", 67, true, kLButton, kModLfoDen, stepCenter(3, 13), stepCenter(4, 13)},
        {"MOD NOTE: Shift steps the numerator down", 66, true, kLButton | kShift, kModLfoNum,
         stepCenter(2, 5), stepCenter(1, 5)},
    };
    for (const StepCase& c : cases) {
        // Each channel has a mode parameter of its own, and the pressed button obeys the one of
        // its channel.
        const int mode = c.tag <= 63 ? kDlyLMode : (c.tag <= 65 ? kDlyRMode : kModLfoMode);
        setNote(mode, c.note);
        effect->setParameter(c.index, c.start);
        editor->idle();
        gHostCalls.clear();
        const PanelControl& b = kPanelControls[panelIndexOfTag(c.tag)];
        quickClick(CPoint((b.left + b.right) / 2, (b.top + b.bottom) / 2), c.buttons);
        EXPECT_NEAR(p(c.index), c.expected, 2e-5f) << c.what;
        // The press itself is no gesture on a parameter; the write it makes is one, on its own parameter.
        EXPECT_EQ(indicesOf(vst::audioMasterBeginEdit), (std::vector<int>{c.index})) << c.what;
        EXPECT_FLOAT_EQ(control(c.tag)->getValue(), 0.f) << c.what;
    }
}

TEST_F(PanelFlow, LinkCopiesTheLeftChannelAndMirrorsEveryPair) {
    const int left[] = {kDlyLFb,    kDlyLFbPan, kDlyLFbInv, kDlyLDlyInv, kDlyLMode,
                        kDlyLRange, kDlyLNum,   kDlyLDen,   kDlyLTime};
    // The mode value 0.25 keeps both channels in time mode; in NOTE mode the later strip moves and
    // the step press would not reach the times.
    const float values[] = {0.3f, 0.2f, 0.75f, 0.75f, 0.25f, 0.1f, 0.5f, 0.6f, 0.42f};
    for (int i = 0; i < 9; ++i)
        effect->setParameter(left[i], values[i]);
    effect->setParameter(kDlyRFb, 0.9f);
    editor->idle();
    gHostCalls.clear();
    quickClick(CPoint(79, 80)); // LINK
    ASSERT_TRUE(editor->isLinkOn());
    for (int i = 0; i < 9; ++i) {
        // Each right-hand parameter directly follows its left one, hence left[i] + 1. The pan is
        // mirrored instead of copied: 0.2 on the left becomes 0.8 on the right.
        const float expected = left[i] == kDlyLFbPan ? 1.f - values[i] : values[i];
        EXPECT_NEAR(p(left[i] + 1), expected, 1e-6f) << "parameter " << left[i];
    }
    // Nine linked writes, each its own gesture on its right-hand parameter; nothing for the LINK tag.
    EXPECT_EQ(indicesOf(vst::audioMasterBeginEdit),
              (std::vector<int>{kDlyRFb, kDlyRFbPan, kDlyRFbInv, kDlyRDlyInv, kDlyRMode, kDlyRRange, kDlyRNum,
                                kDlyRDen, kDlyRTime}));

    moveTo(kDlyLFbPan, 0.2f);
    EXPECT_NEAR(p(kDlyRFbPan), 0.8f, 1e-6f);
    // Here the right side leads: linking works in both directions, and the mirror is its own
    // inverse, 0.3 giving 0.7.
    moveTo(kDlyRFbPan, 0.3f);
    EXPECT_NEAR(p(kDlyLFbPan), 0.7f, 1e-6f);
    moveTo(kDlyRFb, 0.45f);
    EXPECT_FLOAT_EQ(p(kDlyLFb), 0.45f);
    moveTo(kDlyLTime, 0.5f);
    // A time strip stores the square of its position, 0.5 becoming 0.25. The linked strip must
    // show the position 0.5, not the stored 0.25.
    EXPECT_FLOAT_EQ(p(kDlyRTime), 0.25f);
    EXPECT_FLOAT_EQ(control(kDlyRTime)->getValue(), 0.5f);

    // A step press on one side moves both times.
    const PanelControl& b = kPanelControls[panelIndexOfTag(65)];
    quickClick(CPoint(b.left + 5, b.top + 5), kLButton | kShift);
    EXPECT_NEAR(p(kDlyRTime), 0.26f, 1e-6f);
    EXPECT_NEAR(p(kDlyLTime), 0.26f, 1e-6f);

    // Host automation is not linked.
    effect->setParameter(kDlyRFb, 0.05f);
    EXPECT_FLOAT_EQ(p(kDlyLFb), 0.45f);

    // Switching off passes through "on" once more (copying left onto right), then links nothing.
    quickClick(CPoint(79, 80));
    EXPECT_FALSE(editor->isLinkOn());
    EXPECT_FLOAT_EQ(p(kDlyRFb), 0.45f);
    moveTo(kDlyLFb, 0.1f);
    EXPECT_FLOAT_EQ(p(kDlyRFb), 0.45f);
}

TEST_F(PanelFlow, TimeStripsStoreWholeThousandthsAndNoteModeLocksStripsAndRanges) {
    moveTo(kDlyLTime, 0.5f);
    EXPECT_FLOAT_EQ(p(kDlyLTime), 0.25f);
    moveTo(kDlyLTime, 0.7071f);
    // 0.7071 squared is 0.49999, which is cut down to 0.499 instead of being rounded up to 0.500.
    EXPECT_FLOAT_EQ(p(kDlyLTime), 0.499f);
    moveTo(kModLfoRate, 0.5f);
    EXPECT_FLOAT_EQ(p(kModLfoRate), 0.25f);

    setNote(kDlyLMode, true);
    editor->idle();
    const float time = p(kDlyLTime);
    const float range = p(kDlyLRange);
    gHostCalls.clear();
    // Both moves are tried through the panel. The lock must undo them in the controls as well, or
    // strip and switch would show values the effect does not hold.
    moveTo(kDlyLTime, 0.9f);
    moveTo(kDlyLRange, 0.f);
    EXPECT_FLOAT_EQ(p(kDlyLTime), time);
    EXPECT_FLOAT_EQ(p(kDlyLRange), range);
    EXPECT_FLOAT_EQ(control(kDlyLTime)->getValue(), std::sqrt(time)) << "the strip snaps back";
    EXPECT_FLOAT_EQ(control(kDlyLRange)->getValue(), range) << "the range switch snaps back";
    EXPECT_TRUE(gHostCalls.empty()) << "nothing forwarded while locked";

    setNote(kModLfoMode, true);
    const float rate = p(kModLfoRate);
    // There is no idle() after the mode change here, so the lock has to follow the parameter
    // itself, not a state refreshed at idle.
    moveTo(kModLfoRate, 0.1f);
    EXPECT_FLOAT_EQ(p(kModLfoRate), rate);
    EXPECT_FLOAT_EQ(control(kModLfoRate)->getValue(), std::sqrt(rate));

    // Back to time mode through the switch: its range switch and time strip show the stored values again.
    control(kDlyLRange)->setValue(0.f);
    moveTo(kDlyLMode, 0.f);
    EXPECT_FLOAT_EQ(control(kDlyLRange)->getValue(), p(kDlyLRange));
    EXPECT_FLOAT_EQ(control(kDlyLTime)->getValue(), std::sqrt(p(kDlyLTime)));
    moveTo(kDlyLRange, 0.f);
    EXPECT_FLOAT_EQ(p(kDlyLRange), 0.f);
}

// With LINK on, leaving NOTE mode rewrites both lines' ranges and times, and both lines' range switches and
// time strips show what the rewrite stored; a linked range change shows both rewritten times.
TEST_F(PanelFlow, LinkedModeAndRangeChangesShowEachLinesRewrite) {
    setNote(kDlyLMode, true);
    editor->idle();
    quickClick(CPoint(79, 80)); // LINK copies NOTE mode onto the right line
    ASSERT_TRUE(editor->isLinkOn());
    ASSERT_GE(p(kDlyRMode), 0.5f);
    for (int tag : {kDlyLRange, kDlyRRange, kDlyLTime, kDlyRTime})
        control(tag)->setValue(0.f); // shown values the rewrite must replace

    moveTo(kDlyLMode, 0.f);
    for (int range : {kDlyLRange, kDlyRRange}) {
        EXPECT_GT(p(range), 0.f) << "parameter " << range;
        EXPECT_FLOAT_EQ(control(range)->getValue(), p(range)) << "parameter " << range;
    }
    for (int time : {kDlyLTime, kDlyRTime})
        EXPECT_FLOAT_EQ(control(time)->getValue(), std::sqrt(p(time))) << "parameter " << time;

    moveTo(kDlyLRange, 0.f);
    for (int time : {kDlyLTime, kDlyRTime})
        EXPECT_FLOAT_EQ(control(time)->getValue(), std::sqrt(p(time))) << "parameter " << time;
}

TEST_F(PanelFlow, EditorOwnControlsSendNoGesturesAndTheRearPictureWritesNothing) {
    drag(CPoint(330, 30), kLButton, {CPoint(330, 20), CPoint(330, 10)}); // the tempo area
    EXPECT_GT(effect->getTempoNormalized(), 0.2432f);
    quickClick(CPoint(330, 60), kLButton | kShift); // the about hot spot, Shift held: opens all the same
    EXPECT_FLOAT_EQ(control(kTagAbout)->getValue(), 1.f);
    quickClick(CPoint(600, 100)); // closes it
    EXPECT_FLOAT_EQ(control(kTagAbout)->getValue(), 0.f);
    EXPECT_TRUE(gHostCalls.empty()) << gHostCalls.size() << " host calls, the first for index "
                                    << (gHostCalls.empty() ? -1 : gHostCalls[0].index);
}

// --------------------------------------------------------------------------------------------- display

struct ReadoutCase {
    DisplayReading reading;
    float digits[4];
    int point; // 1..3, 0 none
    int slash; // 1..3, 0 none
};

// Frame values are position / last position. The first digit has blank at 0, numerals at 1 to 10
// of 12, then minus at 11 and plus at 12; the others have blank at 0 and numerals at 1 to 10 of
// 10. A 3 is therefore 4/12 in the first place and 4/10 elsewhere.
TEST(Readout, DigitsPointsAndSlashesOfEachKindOfReading) {
    const float blank = 0.f, plus = 1.f, minus = 11.f / 12.f;
    auto d1 = [](int k) { return (k + 1) / 12.f; };
    auto d = [](int k) { return (k + 1) / 10.f; };
    // A signed reading gives its first place to the sign: the value loses its last numeral and the
    // point moves one place right, so 1234 with point 2 becomes +12.3 with point 3. A point pushed
    // to place 4 disappears. The sign follows the truncated value, so -5 shows a plus.
    const ReadoutCase cases[] = {
        {{1200, 3, 0, false, 0, 0}, {d1(1), d(2), d(0), d(0)}, 3, 0}, // 120.0
        {{1234, 2, 0, true, 0, 0}, {plus, d(1), d(2), d(3)}, 3, 0},   // +12.3
        {{-1000, 3, 0, true, 0, 0}, {minus, d(1), d(0), d(0)}, 0, 0}, // −100: decimals became 4, then 0
        {{500, 1, 0, false, 0, 0}, {d1(0), d(5), d(0), d(0)}, 1, 0},  // 0.500
        {{7030, 0, 2, false, 0, 0}, {d1(7), d(0), d(3), d(0)}, 0, 2}, // 70/30
        {{0, 0, 0, false, 3, 16}, {d1(3), blank, d(1), d(6)}, 0, 2},  // 3 /16
        {{0, 0, 0, false, 1, 4}, {d1(1), blank, blank, d(4)}, 0, 2},  // 1 / 4
        {{-5, 1, 0, true, 0, 0}, {plus, d(0), d(0), d(0)}, 2, 0},     // −0.5 truncates to +0.00
    };
    for (const ReadoutCase& c : cases) {
        const DisplayFrames f = formatReading(c.reading, true);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(f.digits[i], c.digits[i]) << "value " << c.reading.value << " digit " << i + 1;
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(f.points[i], c.point == i + 1 ? 1.f : 0.f) << c.reading.value << " point " << i;
            EXPECT_FLOAT_EQ(f.slashes[i], c.slash == i + 1 ? 1.f : 0.f) << c.reading.value << " slash " << i;
        }
    }
    // A fraction in its dark blink phase shows nothing at all; a number ignores the blink.
    const DisplayFrames dark = formatReading({0, 0, 0, false, 3, 16}, false);
    for (float v : dark.digits)
        EXPECT_FLOAT_EQ(v, 0.f);
    EXPECT_FLOAT_EQ(dark.slashes[1], 0.f);
    EXPECT_FLOAT_EQ(formatReading({1200, 3, 0, false, 0, 0}, false).digits[1], d(2));
}

} // namespace
