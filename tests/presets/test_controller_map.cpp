// Controller map: the 129-step assignment encoding, the map invariant under every change, learn, the default
// map, control-change decoding and the controller texts.
#include "presets/ControllerMap.h"
#include "presets/ControllerNames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>

namespace ferrox {
namespace {

// parameterOf(cc) = p implies controllerOf(p) = cc, for every controller.
void expectInvariant(const ControllerMap& map) {
    // Only this direction is exact: a controller must point at a parameter that names it back. The
    // reverse may fail, because several parameters can name one controller while it drives just
    // one of them.
    for (int cc = 0; cc < kNumControllers; ++cc) {
        const int p = map.parameterOf(cc);
        if (p == kNotAssigned) continue;
        // A fatal assertion returns from this helper alone, not from the test that called it, so a
        // caller that loops has to check HasFatalFailure itself.
        ASSERT_GE(p, 0);
        ASSERT_LT(p, kNumMappedParameters);
        EXPECT_EQ(map.controllerOf(p), cc) << "controller " << cc;
    }
    // Here a parameter's controller is checked for range alone; demanding that the controller
    // points back would reject the legal state where two parameters share it.
    for (int p = 0; p < kNumMappedParameters; ++p) {
        const int cc = map.controllerOf(p);
        EXPECT_TRUE(cc == kNotAssigned || (cc >= 0 && cc < kNumControllers)) << p;
    }
}

TEST(AssignmentEncoding, ValuesMapToControllersOn129Steps) {
    struct Case {
        float value;
        int controller;
    };
    // The step is floor(129 * value). Steps 0 to 127 are controllers and step 128 upwards means
    // not assigned, so 127.99/129 still gives 127 while 128/129 does not. Values outside 0..1 fall
    // to the nearer end: -0.5 gives controller 0 and 1.5 gives not assigned.
    const Case cases[] = {
        {1.0f, kNotAssigned},
        {0.0f, 0},
        {0.159f, 20}, // floor(129 * 0.159) = floor(20.511)
        {0.5f / 129.0f, 0},
        {20.5f / 129.0f, 20},
        {127.5f / 129.0f, 127},
        {128.0f / 129.0f, kNotAssigned},
        {127.99f / 129.0f, 127},
        {-0.5f, 0},
        {1.5f, kNotAssigned},
    };
    for (const Case& c : cases)
        EXPECT_EQ(assignmentValueToController(c.value), c.controller) << c.value;
}

TEST(AssignmentEncoding, ControllersReadBackAsStepCentresAndNotAssignedAsExactlyOne) {
    // The unassigned value is compared exactly, and numbers outside 0..127 on either side read
    // back as the same 1.0.
    EXPECT_EQ(controllerToAssignmentValue(kNotAssigned), 1.0f);
    EXPECT_EQ(controllerToAssignmentValue(-1), 1.0f);
    EXPECT_EQ(controllerToAssignmentValue(128), 1.0f);
    EXPECT_FLOAT_EQ(controllerToAssignmentValue(0), 0.5f / 129.0f);
    EXPECT_FLOAT_EQ(controllerToAssignmentValue(20), 20.5f / 129.0f);
    // A step centre, (cc + 0.5) / 129, lies half a step from both edges, so float rounding cannot
    // push the floor into a neighbouring step and the round trip returns the same controller.
    for (int cc = 0; cc < kNumControllers; ++cc)
        EXPECT_EQ(assignmentValueToController(controllerToAssignmentValue(cc)), cc);
}

TEST(ControllerMap, ReassigningKeepsTheInvariantAndFreesTheOldController) {
    ControllerMap map;
    map.setDefault();
    // The starting point has to be certain, since the later check that controller 20 was freed
    // proves something only if parameter 0 held it first.
    ASSERT_EQ(map.controllerOf(0), 20);
    map.assign(0, 70);
    EXPECT_EQ(map.controllerOf(0), 70);
    EXPECT_EQ(map.parameterOf(70), 0);
    // Moving a parameter must also clear the old controller's entry; otherwise controller 20 would
    // still point at parameter 0, which now names 70, and the invariant would break.
    EXPECT_EQ(map.parameterOf(20), kNotAssigned);
    expectInvariant(map);

    // Through its assignment value the same way; NaN changes nothing.
    map.setAssignmentValue(0, 0.159f);
    EXPECT_EQ(map.controllerOf(0), 20);
    EXPECT_EQ(map.parameterOf(70), kNotAssigned);
    map.setAssignmentValue(0, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(map.controllerOf(0), 20);
    // Full scale is the unassign value, so both directions have to be cleared: the parameter's
    // controller and controller 20's parameter.
    map.setAssignmentValue(0, 1.0f);
    EXPECT_EQ(map.controllerOf(0), kNotAssigned);
    EXPECT_EQ(map.assignmentValue(0), 1.0f);
    EXPECT_EQ(map.parameterOf(20), kNotAssigned);
    expectInvariant(map);
}

TEST(ControllerMap, TheParameterThatGotAControllerLastIsDriven) {
    ControllerMap map;
    map.assign(1, 5);
    map.assign(2, 5);
    EXPECT_EQ(map.parameterOf(5), 2);
    EXPECT_EQ(map.controllerOf(1), 5); // still names it, but is not driven
    map.assign(1, 6);                  // moving 1 away must not free 5 from 2
    EXPECT_EQ(map.parameterOf(5), 2);
    // Parameter 1 has moved to controller 6 by now, so parameter 2 is the one that still names
    // controller 5 and loses it here.
    map.clearController(5);
    EXPECT_EQ(map.controllerOf(2), kNotAssigned);
    EXPECT_EQ(map.parameterOf(5), kNotAssigned);
    expectInvariant(map);
}

TEST(ControllerMap, OutOfRangeIndicesChangeNothingAndAnswerNotAssigned) {
    ControllerMap map;
    map.setDefault();
    // Controller 3 is free in the default map, so it would gain a parameter only if one of these
    // out-of-range assignments got through. Parameter 48 is one past the last, 47.
    map.assign(-1, 3);
    map.assign(48, 3);
    map.clearController(128);
    map.clearController(-5);
    EXPECT_EQ(map.parameterOf(3), kNotAssigned);
    EXPECT_EQ(map.controllerOf(48), kNotAssigned);
    EXPECT_EQ(map.controllerOf(-1), kNotAssigned);
    EXPECT_EQ(map.parameterOf(128), kNotAssigned);
    EXPECT_EQ(map.parameterOf(999), kNotAssigned);
    map.assign(7, 300); // a number outside 0..127 unassigns
    EXPECT_EQ(map.controllerOf(7), kNotAssigned);
    // Parameter 7 holds controller 27 in the default map, so an invalid number must release that
    // controller too and not just blank the parameter.
    EXPECT_EQ(map.parameterOf(27), kNotAssigned);
    expectInvariant(map);
}

TEST(ControllerMap, InvariantHoldsThroughARandomSequenceOfChanges) {
    // The fixed seed and the standard's exact definition of mt19937 give the same sequence on
    // every run, so a failing step can be reproduced.
    std::mt19937 rng(1234);
    ControllerMap map;
    map.setDefault();
    for (int step = 0; step < 20000; ++step) {
        // Gives -2..49 around the valid 0..47; the controller below gives -3..130 around 0..127.
        const int p = static_cast<int>(rng() % 52) - 2;   // a few out of range
        const int cc = static_cast<int>(rng() % 134) - 3; // likewise
        switch (rng() % 5) {
        case 0:
            map.assign(p, cc);
            break;
        case 1:
            map.clearParameter(p);
            break;
        case 2:
            map.clearController(cc);
            break;
        case 3:
            map.learn(p, cc);
            break;
        default:
            // The divisor 999 lets the value reach exactly 1.0. Draws of 992 and above lie past
            // 128/129 and unassign the parameter; lower ones pick a controller.
            map.setAssignmentValue(p, static_cast<float>(rng() % 1000) / 999.0f);
            break;
        }
        expectInvariant(map);
        // Stops at the first fatal failure, which would otherwise be reported again for the
        // remaining steps.
        if (HasFatalFailure()) return;
    }
}

TEST(ControllerMap, LearnRemovesTheControllerFromEveryOtherParameter) {
    ControllerMap map;
    map.setDefault();
    map.assign(3, 7);
    map.assign(4, 7); // two parameters name controller 7
    // Unlike assign, which leaves an earlier parameter still naming the controller, learn clears
    // it from both 3 and 4, including the one that was not being driven.
    map.learn(15, 7);
    EXPECT_EQ(map.controllerOf(15), 7);
    EXPECT_EQ(map.parameterOf(7), 15);
    EXPECT_EQ(map.controllerOf(3), kNotAssigned);
    EXPECT_EQ(map.controllerOf(4), kNotAssigned);
    EXPECT_EQ(map.parameterOf(46), kNotAssigned); // Flt Cutoff's old controller
    expectInvariant(map);
}

TEST(ControllerMap, LearnTargetOnlyWhileArmedWithATargetAndALearnableController) {
    ControllerMap map;
    EXPECT_EQ(map.learnTargetFor(7), -1); // not armed
    map.setLearnTarget(15);
    EXPECT_EQ(map.learnTargetFor(7), -1); // a target alone does not arm
    map.armLearn();
    EXPECT_EQ(map.learnTarget(), -1); // arming forgets the target
    EXPECT_EQ(map.learnTargetFor(7), -1);
    map.setLearnTarget(15);
    EXPECT_EQ(map.learnTargetFor(7), 15);
    // 119 is the highest controller that can be learned; 120 to 127 are the MIDI channel mode
    // messages, such as reset all controllers, and are refused even while armed with a target.
    EXPECT_EQ(map.learnTargetFor(119), 15);
    for (int cc = 120; cc < 128; ++cc)
        EXPECT_EQ(map.learnTargetFor(cc), -1) << cc;
    EXPECT_EQ(map.learnTargetFor(128), -1);
    map.setLearnTarget(48);
    EXPECT_EQ(map.learnTargetFor(7), -1);
    // A valid target is set again first, so the -1 answers that follow come from disarming and not
    // from the out-of-range 48.
    map.setLearnTarget(15);
    map.disarmLearn();
    EXPECT_FALSE(map.learnArmed());
    EXPECT_EQ(map.learnTarget(), -1);
    EXPECT_EQ(map.learnTargetFor(7), -1);
}

TEST(DefaultMap, UsesEveryControllerOutsideTheFreeRangesOnceWithTheOutMixSwap) {
    ControllerMap map;
    map.setDefault();
    EXPECT_EQ(map.controllerOf(0), 20);   // Main In
    // Parameters 1 and 2 take controllers 22 and 21, the one place where the default numbers do
    // not rise with the parameter index.
    EXPECT_EQ(map.controllerOf(1), 22);   // Main Out
    EXPECT_EQ(map.controllerOf(2), 21);   // Main Mix
    EXPECT_EQ(map.controllerOf(15), 46);  // Flt Cutoff
    EXPECT_EQ(map.controllerOf(47), 106); // Mod Sens
    // These ranges hold 80 controllers, which leaves 128 - 80 = 48, one for each mapped parameter.
    auto unused = [](int cc) {
        return cc <= 19 || (cc >= 32 && cc <= 40) || cc == 42 || cc == 43 || cc == 55 ||
               (cc >= 64 && cc <= 74) || (cc >= 80 && cc <= 84) || (cc >= 91 && cc <= 101) || cc >= 107;
    };
    std::set<int> used;
    for (int p = 0; p < kNumMappedParameters; ++p)
        used.insert(map.controllerOf(p));
    // A set drops duplicates, so its size equals the parameter count only if no two parameters
    // share a controller.
    EXPECT_EQ(used.size(), static_cast<size_t>(kNumMappedParameters));
    for (int cc = 0; cc < kNumControllers; ++cc) {
        EXPECT_EQ(used.count(cc) == 0, unused(cc)) << cc;
        if (!unused(cc)) {
            EXPECT_EQ(map.controllerOf(map.parameterOf(cc)), cc);
        }
    }
    // setDefault replaces whatever was assigned before.
    map.assign(0, 5);
    // Takes controller 20 away from parameter 0, its default owner, so setDefault has to hand it
    // back as well as return parameter 9 to 29.
    map.assign(9, 20);
    map.setDefault();
    EXPECT_EQ(map.parameterOf(5), kNotAssigned);
    EXPECT_EQ(map.parameterOf(20), 0);
    EXPECT_EQ(map.controllerOf(9), 29);
}

vst::VstMidiEvent midi(int status, int d1, int d2) {
    vst::VstMidiEvent e;
    // Zeroing first gives the fields not set below a defined value.
    std::memset(&e, 0, sizeof e);
    e.type = vst::kVstMidiType;
    e.byteSize = sizeof e;
    // A status such as 0xb0 does not fit a signed char and is stored as a negative number where
    // char is signed; the bits survive, so a reader has to treat the byte as unsigned.
    e.midiData[0] = static_cast<char>(status);
    e.midiData[1] = static_cast<char>(d1);
    e.midiData[2] = static_cast<char>(d2);
    return e;
}

TEST(ControlChangeDecoding, AcceptsControlChangesOnAllChannelsOnly) {
    struct Case {
        int status, d1, d2;
        bool accepted;
        int controller;
        float value;
    };
    // The high four bits of the status select the message and the low four the channel, so 0xb0
    // and 0xbf are both accepted. The value is data 2 divided by 127: 64 gives about 0.504.
    const Case cases[] = {
        {0xb0, 7, 127, true, 7, 1.0f},      {0xbf, 7, 127, true, 7, 1.0f},
        {0xb5, 0, 0, true, 0, 0.0f},        {0xb0, 121, 64, true, 121, 64.0f / 127.0f},
        {0xb0, 7, 0x90, true, 7, 0.0f},     // data byte with the status bit set counts as 0
        {0xb0, 0x87, 10, false, 0, 0.0f},   // controller number above 127
        {0x90, 60, 100, false, 0, 0.0f},    // note on
        {0x80, 60, 0, false, 0, 0.0f},      // note off
        {0xa0, 60, 10, false, 0, 0.0f},     // poly pressure
        {0xc0, 5, 0, false, 0, 0.0f},       // program change
        {0xd0, 40, 0, false, 0, 0.0f},      // channel pressure
        {0xe0, 0, 64, false, 0, 0.0f},      // pitch bend
        {0xf8, 0, 0, false, 0, 0.0f},       // clock
        {0xf0, 0x7e, 0x7f, false, 0, 0.0f}, // system exclusive start
        {0x07, 7, 127, false, 0, 0.0f},     // running status data, not a status byte
    };
    for (const Case& c : cases) {
        vst::VstMidiEvent e = midi(c.status, c.d1, c.d2);
        // Starts at values no accepted row expects, so a decoder that returned true without
        // filling in the result would be caught.
        ControlChange change{-1, -1.0f};
        const bool ok = decodeControlChange(reinterpret_cast<vst::VstEvent*>(&e), change);
        EXPECT_EQ(ok, c.accepted) << std::hex << c.status << " " << c.d1;
        // Rejected rows carry placeholder zeros, so the result is compared only when the event was
        // accepted.
        if (ok && c.accepted) {
            EXPECT_EQ(change.controller, c.controller);
            EXPECT_FLOAT_EQ(change.value, c.value);
        }
    }
    // The bytes equal the first accepted row and only the event type differs, so the refusal must
    // come from the type check.
    vst::VstMidiEvent sysex = midi(0xb0, 7, 127);
    sysex.type = vst::kVstSysExType;
    ControlChange change{};
    EXPECT_FALSE(decodeControlChange(reinterpret_cast<vst::VstEvent*>(&sysex), change));
    EXPECT_FALSE(decodeControlChange(nullptr, change));
}

TEST(ControllerNames, NamedControllersControlNumbersAndTheTwoExtraEntries) {
    EXPECT_STREQ(controllerNames[0], "bank sel MSB");
    EXPECT_STREQ(controllerNames[3], "control 3");
    EXPECT_STREQ(controllerNames[7], "main volume");
    EXPECT_STREQ(controllerNames[46], "control 46");
    EXPECT_STREQ(controllerNames[121], "reset ctrl");
    EXPECT_STREQ(controllerNames[127], "poly mode on");
    EXPECT_STREQ(controllerNames[128], "not assigned");
    EXPECT_STREQ(controllerNames[129], "");
    // Every controller without a common meaning reads "control n" with its own number.
    int generic = 0;
    for (int n = 0; n < kNumControllers; ++n) {
        // Fatal because building a std::string from a null pointer is undefined behaviour.
        ASSERT_NE(controllerNames[n], nullptr);
        const std::string name = controllerNames[n];
        EXPECT_LE(name.size(), 12u) << n;
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        if (name.rfind("control ", 0) == 0) {
            EXPECT_EQ(name, "control " + std::to_string(n));
            ++generic;
        }
    }
    // 59 controllers have a name of their own, which leaves 69 numbered entries.
    EXPECT_EQ(generic, 128 - 59);
}

TEST(ControllerNames, DisplayScaleHas130StepsSeparateFromTheAssignmentScale) {
    for (int cc = 0; cc < kNumControllers; ++cc) {
        EXPECT_EQ(controllerNameIndex(controllerDisplayValue(cc)), cc);
        EXPECT_STREQ(controllerNameForDisplay(controllerDisplayValue(cc)), controllerNames[cc]);
    }
    EXPECT_STREQ(controllerNameForDisplay(controllerDisplayValue(kNotAssigned)), "not assigned");
    EXPECT_STREQ(controllerNameForDisplay(emptyControllerDisplayValue()), "");
    // 1.0 times 130 would be index 130, one past the end, so it is held at the last entry, 129.
    EXPECT_EQ(controllerNameIndex(1.0f), 129);
    EXPECT_EQ(controllerNameIndex(-0.3f), 0);
    // On the display scale NaN selects entry 0, whereas setAssignmentValue ignores it and keeps
    // the old assignment.
    EXPECT_EQ(controllerNameIndex(std::numeric_limits<float>::quiet_NaN()), 0);
    // The scales differ: controller 127's assignment value, 127.5/129, would show entry 128 on the display.
    EXPECT_EQ(controllerNameIndex(controllerToAssignmentValue(127)), kControllerNameNotAssigned);
    EXPECT_NE(controllerDisplayValue(127), controllerToAssignmentValue(127));
}

} // namespace
} // namespace ferrox
