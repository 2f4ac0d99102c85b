// The value label in-process on the off-screen backend with a controlled clock: where it goes, when it shows
// and goes, and that its text is the host's parameter display for each kind of control.
#include "editor/Editor.h"
#include "editor/EditorFactory.h"
#include "editor/PanelLayout.h"
#include "editor/ValueLabel.h"
#include "effect/Vesk.h"
#include "engine/Parameters.h"
#include "kit/Frame.h"
#include "kit/OffscreenBackend.h"
#include "tests/common/TestHelpers.h"
#include "tests/editor/PanelExpect.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace ferrox;
using kit::CPoint;
using kit::CRect;

namespace {

std::uint32_t gTicks = 0;
std::uint32_t testTicks() {
    return gTicks;
}

TEST(ValueLabelPlace, BesideTheControlInsideThePanelAndNeverOverIt) {
    const CRect panel(0, 0, kPanelWidth, kPanelHeight);
    struct Case {
        CRect control;
        int width;
        CRect expected;
    };
    const Case cases[] = {
        {CRect(672, 29, 709, 65), 60, CRect(711, 41, 771, 52)}, // room on the right
        {CRect(800, 29, 837, 65), 60, CRect(738, 41, 798, 52)}, // too near the right edge: on the left
        {CRect(0, 0, 20, 10), 60, CRect(22, 0, 82, 11)},        // at the top: held inside the panel
        {CRect(0, 100, 860, 130), 60, CRect(400, 87, 460, 98)}, // wide: above
        {CRect(0, 5, 860, 130), 60, CRect(400, 132, 460, 143)}, // wide and high: below
    };
    for (const Case& c : cases) {
        const CRect r = placeValueLabel(c.control, c.width, ValueLabel::kHeight, panel);
        EXPECT_EQ(r, c.expected) << c.control.left << "," << c.control.top;
        EXPECT_FALSE(r.intersects(c.control));
        EXPECT_EQ(r.intersection(panel), r);
    }
}

TEST(ValueLabelText, NameValueAndUnitWithoutSurroundingBlanks) {
    EXPECT_EQ(valueLabelText("DlyL Time", " 375.0", "ms"), "DlyL Time 375.0 ms");
    EXPECT_EQ(valueLabelText("Flt Mode", "FB  ", ""), "Flt Mode FB");
    EXPECT_EQ(valueLabelText("", "", ""), "");
}

class ValueLabelPanel : public ::testing::Test {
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
        effect->resume();
        backend.setPointer(CPoint(5, 5));
        ASSERT_TRUE(editor->open(reinterpret_cast<void*>(1)));
        editor->idle();
    }
    void TearDown() override {
        effect.reset();
        kit::setTickSource(nullptr);
        kit::setBackend(nullptr);
    }
    static CPoint centre(int tag) {
        const PanelControl& c = kPanelControls[panelIndexOfTag(tag)];
        return CPoint((c.left + c.right) / 2, (c.top + c.bottom) / 2);
    }
    static CRect rectOf(int tag) {
        const PanelControl& c = kPanelControls[panelIndexOfTag(tag)];
        return CRect(c.left, c.top, c.right, c.bottom);
    }
    // What a host's parameter list shows for parameter i: its name, display and label through the dispatcher.
    std::string hostDisplay(int i) {
        vst::AEffect* e = effect->getAeffect();
        char name[64] = {}, display[64] = {}, label[64] = {};
        e->dispatcher(e, vst::effGetParamName, i, 0, name, 0);
        e->dispatcher(e, vst::effGetParamDisplay, i, 0, display, 0);
        e->dispatcher(e, vst::effGetParamLabel, i, 0, label, 0);
        return valueLabelText(name, display, label);
    }
    void idleAt(std::uint32_t ticks) {
        gTicks = ticks;
        editor->idle();
    }

    kit::OffscreenBackend backend;
    std::unique_ptr<Vesk> effect;
    Editor* editor = nullptr;
};

// The pointer rests half a second before the label shows; it goes at once when the pointer leaves; the panel
// draws it, and the control under the pointer stays as it was.
TEST_F(ValueLabelPanel, ShowsAfterHalfASecondAtRestAndGoesWhenThePointerLeaves) {
    const kit::OffscreenWindow* screen = backend.lastWindow();
    ASSERT_NE(screen, nullptr);
    auto snapshot = [&] {
        std::vector<std::uint32_t> v;
        for (int y = 0; y < kPanelHeight; ++y)
            for (int x = 0; x < kPanelWidth; ++x)
                v.push_back(screen->screenPixel(x, y));
        return v;
    };
    idleAt(1500);
    idleAt(1510);
    const std::vector<std::uint32_t> atRest = snapshot();

    // Over the knob the display reads its value at once; the label waits.
    backend.setPointer(centre(kMainIn));
    idleAt(2000);
    idleAt(2000 + kValueLabelDelayMs - 1);
    EXPECT_EQ(editor->valueLabelShown(), "");
    const std::vector<std::uint32_t> over = snapshot();
    idleAt(2000 + kValueLabelDelayMs);
    idleAt(2000 + kValueLabelDelayMs + 20);
    EXPECT_EQ(editor->valueLabelShown(), hostDisplay(kMainIn));
    const CRect box = editor->valueLabelBox();
    EXPECT_FALSE(box.intersects(rectOf(kMainIn)));
    const std::vector<std::uint32_t> labelled = snapshot();
    int changedInBox = 0, changedElsewhere = 0;
    for (int y = 0; y < kPanelHeight; ++y)
        for (int x = 0; x < kPanelWidth; ++x) {
            const size_t i = static_cast<size_t>(y) * kPanelWidth + x;
            (box.pointInside(CPoint(x, y)) ? changedInBox : changedElsewhere) += labelled[i] != over[i];
        }
    EXPECT_GT(changedInBox, box.width() * box.height() / 2);
    EXPECT_EQ(changedElsewhere, 0);

    backend.setPointer(CPoint(5, 5));
    idleAt(3000);
    idleAt(3010);
    EXPECT_EQ(editor->valueLabelShown(), "");
    EXPECT_TRUE(snapshot() == atRest) << "the panel is drawn again where the label was";
}

// A drag shows the label at once with the dragged value, beside the control and never over it.
TEST_F(ValueLabelPanel, ADragShowsTheDraggedValueAtOnceBesideTheControl) {
    const CPoint at = centre(kFltCutoff);
    std::vector<kit::OffscreenBackend::PointerState> steps;
    for (int i = 1; i <= 10; ++i)
        steps.push_back({CPoint(at.x, at.y - i), kit::kLButton});
    steps.push_back({CPoint(at.x, at.y - 10), 0});
    backend.setPointer(at, kit::kLButton);
    backend.scriptPointer(steps);
    backend.queueMouseDown(at, kit::kLButton);
    idleAt(5000);
    idleAt(5001);
    EXPECT_NE(effect->getParameter(kFltCutoff), 0.f);
    EXPECT_EQ(editor->valueLabelShown(), hostDisplay(kFltCutoff));
    EXPECT_FALSE(editor->valueLabelBox().intersects(rectOf(kFltCutoff)));
}

// The label's text is the host's display of the parameter, for knobs, switches, buttons and drag strips.
TEST_F(ValueLabelPanel, TheTextIsTheHostsParameterDisplayForEveryKindOfControl) {
    struct Case {
        int tag;
        float value;
        const char* expected; // the whole text where the test pins it, else null (the host's display)
    };
    const Case cases[] = {
        {kDlyLTime, 0.375f, "DlyL Time 1875.000000 ms"},
        {kDlyRTime, 0.05f, nullptr},
        {kFltMode, 0.5f, "Flt Mode fb"},
        {kFltType, 0.9f, nullptr},
        {kFltCutoff, 0.3f, nullptr},
        {kMainIn, 0.5f, nullptr},
        {kMainMix, 1.f, nullptr},
        {kModLfoRate, 0.25f, nullptr},
        {kModOn, 1.f, nullptr},
        {kMainBypass, 0.f, nullptr},
        {kRvbType, 0.9f, nullptr},
        {kDlyLFbPan, 0.2f, "DlyL FbPan L:80<>20:R %"},
    };
    std::uint32_t t = 10000;
    for (const Case& c : cases) {
        effect->setParameter(c.tag, c.value);
        backend.setPointer(centre(c.tag));
        idleAt(t);
        idleAt(t + kValueLabelDelayMs);
        const std::string expected = c.expected ? c.expected : hostDisplay(c.tag);
        EXPECT_EQ(editor->valueLabelShown(), expected) << "tag " << c.tag;
        backend.setPointer(CPoint(5, 5));
        idleAt(t + kValueLabelDelayMs + 1);
        t += 2000;
    }
}

} // namespace
