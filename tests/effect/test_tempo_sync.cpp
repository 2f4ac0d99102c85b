// Tempo synchronisation as the plug-in object drives it: which parameter change resynchronises which target,
// the manual tempo, and the editor hearing every synchronisation from host, editor and audio threads alike.
#include "engine/TempoSync.h"
#include "tests/effect/EffectFixture.h"

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

namespace ferrox::test {
namespace {

// Steps 0 of "Num" and "Den" everywhere: 1/1, a whole note. At the construction tempo of 120 BPM that is
// 2000 ms for a delay and 0.5 Hz for the LFO.
constexpr float kWholeNoteMs = 2000.0f;
constexpr float kWholeNoteHz = 0.5f;
// "Mod LfoRate" 0 sets 0.01 Hz even while the LFO is synchronised, until the next synchronisation.
constexpr float kDetunedLfoHz = 0.01f;

int tempoReports(const RecordingEditor& editor, float& lastValue) {
    int n = 0;
    for (const EditorEvent& e : editor.events())
        if (e.what == "tempoChanged") {
            ++n;
            lastValue = e.value;
        }
    return n;
}

struct CallerCase {
    const char* what;
    int index;
    float value;
    bool left, right, lfo; // the targets this change synchronises
};

// Both delays and the LFO in "note" mode, so every synchronisation a change asks for is visible: a delay's
// timeChanged flag (cleared by a suspend beforehand) and the LFO rate (detuned beforehand).
const CallerCase kCallerCases[] = {
    {"DlyL Mode to note", kDlyLMode, 1.0f, true, false, false},
    {"DlyL Mode to time", kDlyLMode, 0.0f, false, false, false},
    {"DlyR Mode to note", kDlyRMode, 0.75f, false, true, false},
    {"DlyR Mode to time", kDlyRMode, 0.25f, false, false, false},
    // Num, Den and Range synchronise always, also when the step does not change.
    {"DlyL Num", kDlyLNum, 0.0f, true, false, false},
    {"DlyR Num", kDlyRNum, 0.1f, false, true, false},
    {"DlyL Den", kDlyLDen, 0.0f, true, false, false},
    {"DlyR Den", kDlyRDen, 0.05f, false, true, false},
    // A range of 100 ms would make the time 100 ms; the synchronisation puts the note length back.
    {"DlyL Range", kDlyLRange, 0.0f, true, false, false},
    {"DlyR Range", kDlyRRange, 0.0f, false, true, false},
    {"Mod LfoMode to note", kModLfoMode, 1.0f, false, false, true},
    {"Mod LfoMode to freq", kModLfoMode, 0.0f, false, false, false},
    {"Mod LfoNum", kModLfoNum, 0.0f, false, false, true},
    {"Mod LfoDen", kModLfoDen, 0.0f, false, false, true},
    // Neither synchronises anything.
    {"DlyL Time", kDlyLTime, 0.9f, false, false, false},
    {"DlyL Fb", kDlyLFb, 0.5f, false, false, false},
};

void PrintTo(const CallerCase& c, std::ostream* os) {
    *os << c.what;
}

class TempoCallerTest : public EffectTest, public ::testing::WithParamInterface<CallerCase> {};

TEST_P(TempoCallerTest, ChangeSynchronisesItsTargetsAndTellsTheEditor) {
    const CallerCase& c = GetParam();
    make();
    setParameter(kDlyLMode, 1.0f);
    setParameter(kDlyRMode, 1.0f);
    setParameter(kModLfoMode, 1.0f);
    setParameter(kModLfoRate, 0.0f);
    dispatch(vst::effMainsChanged, 0, 0); // suspend: no time change pending
    const EngineState& s = vesk().engineState();
    ASSERT_FALSE(s.timeChanged[0] || s.timeChanged[1]);
    ASSERT_EQ(s.lfoRateHz, kDetunedLfoHz);
    RecordingEditor* editor = RecordingEditor::last;
    ASSERT_NE(editor, nullptr);
    editor->clear();

    setParameter(c.index, c.value);

    EXPECT_EQ(s.timeChanged[0], c.left);
    EXPECT_EQ(s.timeChanged[1], c.right);
    EXPECT_FLOAT_EQ(s.delayTimeMs[0], kWholeNoteMs);
    EXPECT_FLOAT_EQ(s.delayTimeMs[1], kWholeNoteMs);
    EXPECT_FLOAT_EQ(s.lfoRateHz, c.lfo ? kWholeNoteHz : kDetunedLfoHz);
    float reported = -1.0f;
    EXPECT_EQ(tempoReports(*editor, reported), (c.left || c.right || c.lfo) ? 1 : 0);
    if (c.left || c.right || c.lfo) {
        EXPECT_FLOAT_EQ(reported, 90.0f / 370.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, TempoCallerTest, ::testing::ValuesIn(kCallerCases),
                         [](const ::testing::TestParamInfo<CallerCase>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

struct ManualTempoCase {
    float t;
    float bpm;
    float delayMs; // 1/1 at that tempo, at most 5000
    float lfoHz;   // 1/1 at that tempo
    int readout, pointPos;
};

// The editor's tempo control: t = 0..1 maps linearly to 30..400 BPM, reads back as t, and synchronises all
// three targets at once.
TEST(ManualTempo, SetsTempoReadsBackAndSynchronisesAllTargets) {
    const ManualTempoCase cases[] = {
        {0.0f, 30.0f, 5000.0f, 0.125f, 3000, 2}, // 8000 ms capped
        {0.5f, 215.0f, 240000.0f / 215.0f, 215.0f / 240.0f, 2150, 3},
        {1.0f, 400.0f, 600.0f, 400.0f / 240.0f, 4000, 3},
    };
    for (const ManualTempoCase& c : cases) {
        SCOPED_TRACE(c.t);
        FakeHost host;
        Vesk effect(host.hostCallback(), makeRecordingEditor);
        for (int index : {kDlyLMode, kDlyRMode, kModLfoMode})
            effect.setParameter(index, 1.0f);
        effect.suspend();
        RecordingEditor* editor = RecordingEditor::last;
        ASSERT_NE(editor, nullptr);
        editor->clear();

        effect.setTempoNormalized(c.t);

        const EngineState& s = effect.engineState();
        EXPECT_FLOAT_EQ(s.tempoBpm, c.bpm);
        EXPECT_FLOAT_EQ(effect.getTempoNormalized(), c.t);
        for (int k = 0; k < 2; ++k) {
            EXPECT_FLOAT_EQ(s.delayTimeMs[k], c.delayMs) << k;
            EXPECT_TRUE(s.timeChanged[k]) << k;
        }
        EXPECT_FLOAT_EQ(s.lfoRateHz, c.lfoHz);
        float reported = -1.0f;
        EXPECT_EQ(tempoReports(*editor, reported), 1);
        EXPECT_FLOAT_EQ(reported, c.t);
        int value = 0, pointPos = -1, mode = -1, num = 0, den = 0;
        bool sign = true;
        effect.getDisplayInfo(value, pointPos, kTagTempo, sign, mode, num, den);
        EXPECT_EQ(value, c.readout);
        EXPECT_EQ(pointPos, c.pointPos);
    }
}

// The host's tempo reaches the editor from the process call when it changes, and from every resume.
TEST_F(EffectTest, HostTempoReachesTheEditor) {
    host.tempo = 120.0;
    make();
    RecordingEditor* editor = RecordingEditor::last;
    ASSERT_NE(editor, nullptr);
    editor->clear();
    float reported = -1.0f;

    process(32); // 120 BPM is the tempo already: nothing to synchronise
    EXPECT_EQ(tempoReports(*editor, reported), 0);

    host.tempo = 140.0;
    process(32);
    process(32);
    EXPECT_EQ(tempoReports(*editor, reported), 1);
    EXPECT_FLOAT_EQ(reported, 110.0f / 370.0f);
    EXPECT_FLOAT_EQ(vesk().getTempoNormalized(), 110.0f / 370.0f);

    host.tempo = 500.0; // ignored by a block, clamped by a resume
    process(32);
    EXPECT_EQ(tempoReports(*editor, reported), 1);
    dispatch(vst::effMainsChanged, 0, 1);
    EXPECT_EQ(tempoReports(*editor, reported), 2);
    EXPECT_FLOAT_EQ(reported, 1.0f);
    host.tempo = 400.0;
    dispatch(vst::effMainsChanged, 0, 1); // unchanged, reported all the same
    EXPECT_EQ(tempoReports(*editor, reported), 3);
}

} // namespace
} // namespace ferrox::test
