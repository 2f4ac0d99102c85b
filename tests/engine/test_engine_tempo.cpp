// Tempo synchronisation: note-length delay times and LFO rates, and the host tempo at block start and resume.
#include "EngineRig.h"
#include "engine/Constants.h"

#include "engine/TempoSync.h"

#include <gtest/gtest.h>

#include <limits>

namespace ferrox::test {
namespace {

// Steps of "Num" (0..4) and "Den" (0..12) at a tempo.
TEST(TempoSync, DelayTimesFollowTheNoteLength) {
    // A whole note lasts 240000 / BPM ms, scaled by num/den: at 90 BPM that is 2666.67 ms, times
    // 5/6 gives 2222.22 ms. Results above 5000 ms are expected at 5000, as in the 30 BPM case.
    const struct {
        float bpm;
        int num, den;
        float ms;
    } cases[] = {
        {120.0f, 0, 3, 500.0f},    // 1/4
        {120.0f, 1, 5, 750.0f},    // 3/8
        {120.0f, 0, 0, 2000.0f},   // 1/1
        {30.0f, 4, 0, 5000.0f},    // 9/1 would be 72000 ms
        {400.0f, 0, 12, 6.25f},    // 1/96
        {90.0f, 2, 4, 2222.2222f}, // 5/6
    };
    for (int side = 0; side < 2; ++side) {
        for (const auto& c : cases) {
            Rig rig;
            // Written straight into the state, so nothing is recalculated yet; the switch of mode
            // below has to pick up this tempo and both steps.
            rig.s.tempoBpm = c.bpm;
            rig.setStep(kDlyLNum + side, c.num, 5);
            rig.setStep(kDlyLDen + side, c.den, 13);
            EXPECT_FLOAT_EQ(rig.s.delayTimeMs[side], 2000.0f) << "time mode ignores the note length";
            rig.set(kDlyLMode + side, 1.0f);
            EXPECT_FLOAT_EQ(rig.s.delayTimeMs[side], c.ms) << c.bpm << " " << c.num << "/" << c.den;
            EXPECT_TRUE(rig.s.timeChanged[side]);
            // The other side must be untouched, which also proves that the index offset reaches
            // the right-hand parameters and not the left-hand ones again.
            EXPECT_FLOAT_EQ(rig.s.delayTimeMs[1 - side], 2000.0f);
            EXPECT_FALSE(rig.s.timeChanged[1 - side]);
        }
    }
}

// The rate is BPM / 240 * den / num. The step lists are not those of the delay: "Num" step 2 is 5
// there but 3 here, so 120 BPM with 3/12 gives 0.5 * 4 = 2 Hz.
TEST(TempoSync, LfoRateFollowsTheNoteLengthWithinItsLimits) {
    const struct {
        float bpm;
        int num, den;
        float hz;
    } cases[] = {
        {120.0f, 0, 3, 2.0f},     // 1/4
        {30.0f, 4, 0, 0.015625f}, // 8/1
        {400.0f, 0, 12, 15.0f},   // 1/96 would be 160 Hz
        {120.0f, 2, 6, 2.0f},     // 3/12
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.s.tempoBpm = c.bpm;
        rig.setStep(kModLfoNum, c.num, 5);
        rig.setStep(kModLfoDen, c.den, 13);
        EXPECT_FLOAT_EQ(rig.s.lfoRateHz, 3.0f) << "freq mode ignores the note length";
        rig.set(kModLfoMode, 1.0f);
        EXPECT_FLOAT_EQ(rig.s.lfoRateHz, c.hz);
        // Phase step in radians per sample; it has to follow the rate at once, or the LFO would
        // keep running at its old speed.
        EXPECT_FLOAT_EQ(rig.s.lfoIncrement, static_cast<float>(c.hz * kTwoPiDouble / 44100.0));
        // Back to "freq": the synced rate stays until "Mod LfoRate" is set.
        rig.set(kModLfoMode, 0.0f);
        EXPECT_FLOAT_EQ(rig.s.lfoRateHz, c.hz);
        rig.set(kModLfoRate, 0.5f);
        EXPECT_FLOAT_EQ(rig.s.lfoRateHz, 3.0f);
    }
}

TEST(TempoSync, ResyncSetsTheFlagEvenForAnEqualTimeAndReportsTheTempo) {
    Rig rig;
    rig.set(kDlyLMode, 1.0f);
    // The mode switch has already raised timeChanged[0], so the check below proves a new
    // synchronisation only if suspending has lowered the flag.
    engineSuspend(rig.s);
    const int calls = rig.host.tempoSyncedCalls;
    rig.set(kDlyLDen, 0.0f); // same step, same time
    EXPECT_TRUE(rig.s.timeChanged[0]);
    EXPECT_FALSE(rig.s.timeChanged[1]);
    EXPECT_EQ(rig.host.tempoSyncedCalls, calls + 1);
    // The reported tempo is normalised over 30..400 BPM: (120 - 30) / 370.
    EXPECT_FLOAT_EQ(rig.host.lastTempoNorm, 90.0f / 370.0f);
    updateTempoSync(rig.s, nullptr, kSyncRightDelay); // right side is in time mode: left alone
    EXPECT_FALSE(rig.s.timeChanged[1]);
}

// The two entry points treat a report outside 30..400 BPM differently: a block ignores it and
// keeps the old tempo, a resume clamps it. A report of 29.9 leaves 120 in the first case and gives
// 30 in the second. The limits themselves are accepted by both.
struct TempoCase {
    double reported;
    float blockTempo;  // tempo after a block with this report (120 before)
    float resumeTempo; // tempo after a resume with this report
};

TEST(TempoSync, HostTempoAtBlockStartAndResume) {
    const TempoCase cases[] = {
        {29.9, 120.0f, 30.0f}, {400.1, 120.0f, 400.0f}, {20.0, 120.0f, 30.0f},
        {30.0, 30.0f, 30.0f},  {400.0, 400.0f, 400.0f}, {133.3, 133.3f, 133.3f},
    };
    for (const TempoCase& c : cases) {
        Rig block;
        block.set(kDlyLMode, 1.0f);
        engineSuspend(block.s);
        block.host.tempoAvailable = true;
        block.host.tempo = c.reported;
        block.silence(64);
        EXPECT_FLOAT_EQ(block.s.tempoBpm, c.blockTempo) << c.reported;
        EXPECT_FLOAT_EQ(block.s.tempoNorm, (c.blockTempo - 30.0f) / 370.0f);
        EXPECT_EQ(block.s.timeChanged[0] || block.s.lines.readGain[0] < 1.0f, c.blockTempo != 120.0f)
            << c.reported;

        Rig resume;
        resume.host.tempoAvailable = true;
        resume.host.tempo = c.reported;
        const int calls = resume.host.tempoSyncedCalls;
        engineResume(resume.s, &resume.host, 44100.0f, 1024);
        EXPECT_FLOAT_EQ(resume.s.tempoBpm, c.resumeTempo) << c.reported;
        EXPECT_FLOAT_EQ(resume.s.tempoNorm, (c.resumeTempo - 30.0f) / 370.0f);
        EXPECT_EQ(resume.host.tempoSyncedCalls, calls + 1);
    }
}

// Unlike a block start, a resume may not skip the work when the reported tempo equals the stored
// one.
TEST(TempoSync, ResumeSynchronisesEvenAtAnUnchangedTempo) {
    Rig rig;
    rig.set(kDlyLMode, 1.0f);
    engineSuspend(rig.s);
    rig.host.tempoAvailable = true;
    rig.host.tempo = 120.0;
    engineResume(rig.s, &rig.host, 44100.0f, 1024);
    EXPECT_TRUE(rig.s.timeChanged[0]);
}

TEST(TempoSync, UnchangedHostTempoCausesNoFade) {
    Rig rig;
    rig.bareDelay();
    rig.set(kDlyLMode, 1.0f);
    engineSuspend(rig.s);
    rig.host.tempoAvailable = true;
    rig.host.tempo = 120.0;
    const int calls = rig.host.tempoSyncedCalls;
    rig.render(std::vector<float>(3000, 1.0f), {}, 64);
    EXPECT_EQ(rig.host.tempoSyncedCalls, calls);
    EXPECT_FALSE(rig.s.timeChanged[0]);
    EXPECT_EQ(rig.s.lines.readGain[0], 1.0f);
}

TEST(TempoSync, TimeModeDelayIgnoresTheTempo) {
    Rig rig;
    rig.set(kDlyLMode, 1.0f); // left synced, right in time mode
    engineSuspend(rig.s);
    rig.host.tempoAvailable = true;
    rig.host.tempo = 97.0;
    rig.silence(64);
    EXPECT_FLOAT_EQ(rig.s.delayTimeMs[1], 2000.0f);
    EXPECT_FALSE(rig.s.timeChanged[1]);
    EXPECT_EQ(rig.s.lines.readGain[1], 1.0f);
    EXPECT_FLOAT_EQ(rig.s.delayTimeMs[0], 240000.0f / 97.0f);
}

TEST(TempoSync, NoTimeRecordLeavesTheTempo) {
    Rig rig;
    rig.s.tempoBpm = 77.0f;
    rig.silence(64);
    engineResume(rig.s, &rig.host, 44100.0f, 1024);
    EXPECT_FLOAT_EQ(rig.s.tempoBpm, 77.0f);
    // Shows that the host was asked and had no tempo to give; otherwise the unchanged 77 BPM would
    // prove nothing.
    EXPECT_GT(rig.host.tempoQueries, 0);
}

// A manual tempo the editor should never send still yields usable values.
TEST(TempoSync, UnusableTempoEndsAtTheLimits) {
    Rig rig;
    rig.set(kDlyLMode, 1.0f);
    rig.set(kModLfoMode, 1.0f);
    rig.s.tempoBpm = std::numeric_limits<float>::quiet_NaN();
    updateTempoSync(rig.s, nullptr, kSyncAll);
    // Both values end at the slow limit. 0.01 Hz lies below even the 0.015625 Hz of 8/1 at 30 BPM.
    EXPECT_EQ(rig.s.delayTimeMs[0], 5000.0f);
    EXPECT_EQ(rig.s.lfoRateHz, 0.01f);
}

// A synced time change reaches the line: the echo moves from 2000 ms to the note length after one fade.
TEST(TempoSync, HostTempoChangeMovesASyncedEcho) {
    Rig rig;
    rig.bareDelay();
    rig.setStep(kDlyLDen, 7, 13); // 1/16: 125 ms at 120 BPM
    rig.set(kDlyLMode, 1.0f);
    engineSuspend(rig.s);
    rig.host.tempoAvailable = true;
    rig.host.tempo = 150.0; // 1/16 = 100 ms
    // Lets the block start read 150 BPM and the fade to the new time finish before the impulse
    // goes in.
    rig.silence(20000);
    const Stereo out = rig.render(impulse(6000), {});
    const std::vector<int> events = eventsOf(out.left);
    ASSERT_EQ(events.size(), 1u);
    // 100 ms at 44100 Hz is 4410 samples. An echo still at 125 ms would land near 5512, inside the
    // 6000 rendered samples, and fail here.
    EXPECT_EQ(events[0], 4410);
}

} // namespace
} // namespace ferrox::test
