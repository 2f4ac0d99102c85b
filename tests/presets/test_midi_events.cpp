// The MIDI side of the preset-system effect: assignment parameters 48..95, control changes on every channel,
// learn and unlearn, can-do and the MIDI request at resume.
#include "MidiTestRig.h"

#include "presets/ControllerMap.h"

#include <gtest/gtest.h>

#include <limits>

namespace ferrox {
namespace {

using test::midiEvent;
using test::RecordingEffect;
using test::sendMidi;

// Feeds parameter changes and MIDI events to a RecordingEffect and checks which controller drives
// which parameter. An event list goes through processEvents; a control change on an assigned
// controller sets that parameter and leaves one entry in effect.calls. The assignments are read in
// both directions, from parameter to controller and back, and the two must agree. Learn and
// unlearn depend on order: arm first, then touch a parameter, and for learn send a controller
// last. Many tests clear effect.calls after their setup, so that only what the events cause is
// counted.
constexpr int kMainIn = 0;
constexpr int kModLfoRate = 10; // default controller 30
constexpr int kFltCutoff = 15;  // default controller 46
constexpr int kDrvGain = 21;    // default controller 52

// Base classes are built before members, so whatever MidiFixtureBase sets up exists before the
// effect does. The default assignments hold at the start of each test, because every test gets a
// new fixture.
class MidiEvents : public ::testing::Test, public test::MidiFixtureBase {
protected:
    RecordingEffect effect;
    test::RecordingHooks hooks;
    void SetUp() override { effect.setEditorHooks(&hooks); }
    // The hooks are declared after the effect and so destroyed before it. Detaching them here
    // keeps the effect from holding a pointer to a dead object.
    void TearDown() override { effect.setEditorHooks(nullptr); }
};

// The range 0..1 is split into 129 equal steps, 128 controllers plus "not assigned" at the top.
// Writing 0.159 gives 0.159 * 129 = 20.5, cut to controller 20. Reading returns the middle of the
// step, 20.5 / 129, so a value read back and written again lands on the same controller; "not
// assigned" reads as exactly 1.
TEST_F(MidiEvents, AssignmentParameterOfMainInEncodesItsController) {
    effect.setParameter(48, 1.0f);
    EXPECT_EQ(effect.getControllerOfParameter(kMainIn), kNotAssigned);
    EXPECT_EQ(effect.getParameter(48), 1.0f);

    effect.setParameter(48, 0.0f);
    EXPECT_EQ(effect.getControllerOfParameter(kMainIn), 0);
    EXPECT_FLOAT_EQ(effect.getParameter(48), 0.5f / 129.0f);

    effect.setParameter(48, 0.159f);
    EXPECT_EQ(effect.getControllerOfParameter(kMainIn), 20);
    EXPECT_FLOAT_EQ(effect.getParameter(48), 20.5f / 129.0f);

    effect.setParameter(48, 7.0f); // limited to 1: not assigned
    EXPECT_EQ(effect.getControllerOfParameter(kMainIn), kNotAssigned);
    effect.setParameter(48, std::numeric_limits<float>::quiet_NaN()); // ignored
    EXPECT_EQ(effect.getControllerOfParameter(kMainIn), kNotAssigned);
    // 95 is the last assignment parameter, so 96 is out of range and reads 0. Parameter 95 belongs
    // to own parameter 47, whose default controller is 106.
    EXPECT_EQ(effect.getParameter(96), 0.0f);
    EXPECT_EQ(effect.getParameter(48 + 47), controllerToAssignmentValue(106));
}

TEST_F(MidiEvents, ReassignedControllerNoLongerDrivesTheParameter) {
    ASSERT_EQ(effect.getControllerOfParameter(kMainIn), 20);
    effect.setParameter(48, controllerToAssignmentValue(70));
    EXPECT_EQ(effect.getControllerOfParameter(kMainIn), 70);
    // The old controller must be released as well, or it would go on driving the parameter beside
    // the new one.
    EXPECT_EQ(effect.getParameterOfController(20), kNotAssigned);

    const float before = effect.programValue(kMainIn);
    effect.calls.clear();
    sendMidi(effect, {midiEvent(0xb0, 20, 100)});
    EXPECT_TRUE(effect.calls.empty());
    EXPECT_EQ(effect.programValue(kMainIn), before);

    sendMidi(effect, {midiEvent(0xb0, 70, 100)});
    ASSERT_EQ(effect.calls.size(), 1u);
    EXPECT_EQ(effect.calls[0].index, kMainIn);
    EXPECT_FLOAT_EQ(effect.programValue(kMainIn), 100.0f / 127.0f);
}

// The low four bits of the status byte carry the channel, so 0xb0 is channel 1 and 0xbf channel
// 16. Both effects start with the same assignments and must end with the same 48 values, which
// also rules out side effects on other parameters.
TEST_F(MidiEvents, ControlChangeOnChannel16ActsLikeChannel1) {
    RecordingEffect other;
    for (int cc : {20, 46, 106}) {
        for (int value : {0, 1, 64, 127}) {
            effect.calls.clear();
            other.calls.clear();
            EXPECT_EQ(sendMidi(effect, {midiEvent(0xb0, cc, value)}), 1);
            EXPECT_EQ(sendMidi(other, {midiEvent(0xbf, cc, value)}), 1);
            ASSERT_EQ(effect.calls.size(), 1u);
            ASSERT_EQ(other.calls.size(), 1u);
            EXPECT_EQ(effect.calls[0].index, other.calls[0].index);
            EXPECT_EQ(effect.calls[0].value, other.calls[0].value);
            // Compared exactly, so 0 gives 0.0 and 127 gives 1.0 with nothing lost at either end
            // of the range.
            EXPECT_EQ(effect.calls[0].value, static_cast<float>(value) / 127.0f);
        }
    }
    for (int p = 0; p < 48; ++p)
        EXPECT_EQ(effect.programValue(p), other.programValue(p)) << p;
}

TEST_F(MidiEvents, NotesPitchBendAndSystemMessagesChangeNothingAndCompleteNoLearn) {
    effect.startLearn();
    // Gives learn a target, so a single event mistaken for a control change would complete it and
    // show in the checks below.
    effect.setParameter(kFltCutoff, 0.3f);
    effect.calls.clear();
    test::EventList list;
    for (int status : {0x90, 0x9f, 0x80, 0xa0, 0xc0, 0xd0, 0xe0, 0xef, 0xf0, 0xf2, 0xf8, 0xfa, 0xff})
        list.add(midiEvent(status, 7, 127));
    vst::VstEvent sysex{};
    // The payload starts like a control change for controller 7. The event must be turned away by
    // its type, before its data is read as a MIDI message.
    sysex.type = vst::kVstSysExType;
    sysex.byteSize = sizeof sysex;
    sysex.data[0] = static_cast<char>(0xb0);
    sysex.data[1] = 7;
    list.addGeneric(sysex);
    EXPECT_EQ(effect.processEvents(list.events()), 1);
    EXPECT_TRUE(effect.calls.empty());
    EXPECT_TRUE(effect.getControllerMap().learnArmed());
    EXPECT_EQ(effect.getControllerOfParameter(kFltCutoff), 46);
    EXPECT_EQ(effect.getParameterOfController(7), kNotAssigned);
    EXPECT_EQ(hooks.learnStops, 0);
}

// A parameter has at most one controller and a controller at most one parameter. Learning 7 for
// parameter 15 therefore takes 7 away from parameter 5 and frees 46, while parameter 0, touched
// earlier, keeps 20. The learned event also drives its new parameter, so 127 sets it to 1.0.
TEST_F(MidiEvents, LearnAssignsTheLastTouchedParameterDrivesItAndStops) {
    effect.assignController(5, 7); // controller 7 already drives DlyL FbPan
    effect.startLearn();
    effect.setParameter(kMainIn, 0.6f);
    effect.setParameter(kFltCutoff, 0.3f); // the last one touched wins
    effect.calls.clear();
    sendMidi(effect, {midiEvent(0xb0, 7, 127)});

    EXPECT_EQ(effect.getControllerOfParameter(kFltCutoff), 7);
    EXPECT_EQ(effect.getParameterOfController(7), kFltCutoff);
    EXPECT_EQ(effect.getControllerOfParameter(5), kNotAssigned);
    EXPECT_EQ(effect.getParameterOfController(46), kNotAssigned);
    EXPECT_EQ(effect.getControllerOfParameter(kMainIn), 20);
    EXPECT_EQ(effect.programValue(kFltCutoff), 1.0f);
    ASSERT_EQ(effect.calls.size(), 1u);
    EXPECT_EQ(effect.calls[0].index, kFltCutoff);
    EXPECT_FALSE(effect.getControllerMap().learnArmed());
    EXPECT_EQ(hooks.learnStops, 1);

    // Learn is over: the next control change only drives.
    effect.setParameter(kMainIn, 0.2f);
    sendMidi(effect, {midiEvent(0xb3, 7, 0)});
    EXPECT_EQ(effect.getControllerOfParameter(kMainIn), 20);
    EXPECT_EQ(effect.programValue(kFltCutoff), 0.0f);
}

TEST_F(MidiEvents, ControlChangeWithoutALearnTargetLeavesLearnArmed) {
    effect.startLearn();
    sendMidi(effect, {midiEvent(0xb0, 30, 64)}); // drives Mod LfoRate, which then becomes the target
    // Learn looks for its target before the event drives anything. At that moment there is none,
    // so controller 30 only moves its parameter, and that move counts as a touch.
    EXPECT_TRUE(effect.getControllerMap().learnArmed());
    EXPECT_EQ(effect.getControllerMap().learnTarget(), kModLfoRate);
    EXPECT_EQ(effect.getControllerOfParameter(kModLfoRate), 30);
    EXPECT_EQ(hooks.learnStops, 0);
    // The next learnable controller assigns that target.
    sendMidi(effect, {midiEvent(0xb0, 12, 64)});
    EXPECT_EQ(effect.getControllerOfParameter(kModLfoRate), 12);
    EXPECT_EQ(effect.getParameterOfController(30), kNotAssigned);
    EXPECT_EQ(hooks.learnStops, 1);
}

TEST_F(MidiEvents, ChannelModeControllersAreNeverLearnedButDriveAssignedParameters) {
    effect.assignController(kModLfoRate, 121);
    effect.startLearn();
    effect.setParameter(kFltCutoff, 0.3f);
    effect.calls.clear();
    // 120 to 127 are reserved by MIDI for channel mode messages. Controller 121 is handled on the
    // way and makes its own parameter the target, so 122 to 127 are tried against that new target
    // and must not be learned either.
    for (int cc = 120; cc < 128; ++cc)
        sendMidi(effect, {midiEvent(0xb0, cc, 64)});
    EXPECT_TRUE(effect.getControllerMap().learnArmed());
    EXPECT_EQ(effect.getControllerOfParameter(kFltCutoff), 46);
    EXPECT_EQ(effect.getParameterOfController(121), kModLfoRate);
    ASSERT_EQ(effect.calls.size(), 1u); // only 121 is assigned
    EXPECT_EQ(effect.calls[0].index, kModLfoRate);
    EXPECT_FLOAT_EQ(effect.programValue(kModLfoRate), 64.0f / 127.0f);
    // Driving Mod LfoRate made it the learn target; 119 still learns.
    sendMidi(effect, {midiEvent(0xb0, 119, 0)});
    EXPECT_EQ(effect.getControllerOfParameter(kModLfoRate), 119);
    EXPECT_EQ(effect.getParameterOfController(121), kNotAssigned);
}

// Unlearn needs no MIDI event: the first own parameter touched while it is armed loses its
// controller, and the value written still takes effect. It then disarms itself, so the next touch
// keeps its assignment.
TEST_F(MidiEvents, UnlearnRemovesOneAssignmentAndStops) {
    effect.startUnlearn();
    effect.setParameter(kDrvGain, 0.7f);
    EXPECT_EQ(effect.getControllerOfParameter(kDrvGain), kNotAssigned);
    EXPECT_EQ(effect.getParameter(48 + kDrvGain), 1.0f);
    EXPECT_EQ(effect.getParameterOfController(52), kNotAssigned);
    EXPECT_EQ(effect.programValue(kDrvGain), 0.7f);
    EXPECT_FALSE(effect.getControllerMap().unlearnArmed());
    EXPECT_EQ(hooks.unlearnStops, 1);
    effect.setParameter(kFltCutoff, 0.5f);
    EXPECT_EQ(effect.getControllerOfParameter(kFltCutoff), 46);
    // Assignment parameters are not own-parameter touches.
    effect.startUnlearn();
    // Parameter 48 changes the assignment directly. It must neither use up the armed unlearn nor
    // have its new controller 33 removed.
    effect.setParameter(48 + kMainIn, controllerToAssignmentValue(33));
    EXPECT_TRUE(effect.getControllerMap().unlearnArmed());
    EXPECT_EQ(effect.getControllerOfParameter(kMainIn), 33);
}

TEST_F(MidiEvents, CanDoAnswersReceiveVstMidiEventUnlessTheHostCannotSendMidi) {
    char midi[] = "receiveVstMidiEvent";
    char events[] = "receiveVstEvents";
    host.canDoAnswer = 1;
    EXPECT_EQ(effect.canDo(midi), 1);
    ASSERT_EQ(host.canDoQueries.size(), 1u);
    EXPECT_EQ(host.canDoQueries[0], "sendVstMidiEvent");
    EXPECT_EQ(effect.canDo(events), 0);
    EXPECT_EQ(effect.canDo(nullptr), 0);
    EXPECT_EQ(host.canDoQueries.size(), 1u);
    // A scanning host answers "don't know" (0) and still routes MIDI to a plug-in that takes it.
    const struct {
        vst::intptr hostAnswer;
        vst::int32 expected;
    } cases[] = {{1, 1}, {0, 1}, {-1, 0}, {2, 1}};
    for (const auto& c : cases) {
        host.canDoAnswer = c.hostAnswer;
        EXPECT_EQ(effect.canDo(midi), c.expected) << "host answers " << c.hostAnswer;
    }
}

TEST_F(MidiEvents, ResumeAsksTheHostForMidiInput) {
    effect.resume();
    effect.resume();
    // The request is repeated at each resume and not remembered from the first.
    EXPECT_EQ(host.wantMidi, (std::vector<vst::intptr>{1, 1}));
}

TEST_F(MidiEvents, EmptyOrMissingEventListsAreAnswered) {
    EXPECT_EQ(effect.processEvents(nullptr), 1);
    test::EventList empty;
    EXPECT_EQ(effect.processEvents(empty.events()), 1);
    EXPECT_TRUE(effect.calls.empty());
}

// Four events give three calls, because the note-on between the control changes is skipped
// although its data byte is also 46. The later value for the same controller wins, so the
// parameter ends at 90 / 127, and the differing channels do not matter.
TEST_F(MidiEvents, EventsAreHandledInOrderWithinOneList) {
    test::EventList list;
    list.add(midiEvent(0xb0, 46, 10));
    list.add(midiEvent(0x90, 46, 100));
    list.add(midiEvent(0xb7, 46, 90));
    list.add(midiEvent(0xb0, 20, 0xff)); // malformed data byte: 0
    EXPECT_EQ(effect.processEvents(list.events()), 1);
    ASSERT_EQ(effect.calls.size(), 3u);
    EXPECT_FLOAT_EQ(effect.calls[0].value, 10.0f / 127.0f);
    EXPECT_FLOAT_EQ(effect.calls[1].value, 90.0f / 127.0f);
    EXPECT_EQ(effect.programValue(kFltCutoff), 90.0f / 127.0f);
    EXPECT_EQ(effect.calls[2].index, kMainIn);
    EXPECT_EQ(effect.calls[2].value, 0.0f);
}

} // namespace
} // namespace ferrox
