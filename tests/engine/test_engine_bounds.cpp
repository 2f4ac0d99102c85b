// Line positions and the clocked read stay in bounds: host sample rates with a fraction, and clock jumps.
#include "EngineRig.h"
#include "tests/common/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace ferrox::test {
namespace {

// The longest delay (5000 ms) at host rates that are not whole numbers: the read position must lie inside the
// line, and an impulse must come out once, within the few samples by which trunc(5 fs) can exceed the line's
// 5 trunc(fs) + 1 samples.
TEST(LineBounds, LongestDelayStaysInsideTheLineAtEveryHostRate) {
    for (float rate : {44100.0f, 44100.2f, 47999.996f, 48000.5f, 88200.7f, 199999.9f}) {
        SCOPED_TRACE(rate);
        Rig rig(rate);
        rig.bareDelay();
        rig.times(2, 1.0f, 2, 1.0f);
        const int len = rig.s.delayLen;
        for (int k = 0; k < 2; ++k) {
            ASSERT_GE(rig.s.lines.readPos[k], 0) << "side " << k;
            ASSERT_LT(rig.s.lines.readPos[k], len) << "side " << k;
        }
        const int longest = static_cast<int>(5000.0f * rate / 1000.0f); // trunc(t fs / 1000)
        const Stereo out = rig.render(impulse(longest + 100), {}, 4096);
        const std::vector<int> events = eventsOf(out.left);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_LE(events[0], longest);
        EXPECT_GE(events[0], longest - 4);
        EXPECT_LT(events[0], len);
    }
}

// "Vco Mod" at 0 doubles the manual range, so a step of "Vco Manual" from 0 to 1 takes the clock from 1/4 to
// 4 between two samples. The clocked read interpolates inside its four newest buffer samples, so after the
// jump no output sample may exceed twice the loudest one of the steady read before it, whatever fraction of a
// buffer sample the clock was at when it jumped. The line holds noise: a cubic carried outside its four
// samples would show at once.
TEST(ClockJump, UpwardStepOfTheClockKeepsTheReadInterpolating) {
    const int warmUp = 20000; // the 100 ms line (4410 buffer samples) fills within 17640 samples at clock 1/4
    for (int phase = 0; phase < 4; ++phase) {
        SCOPED_TRACE(phase);
        Rig rig;
        rig.bareDelay();
        rig.set(kVcoOn, 1.0f);
        rig.set(kVcoMod, 0.0f);
        rig.set(kVcoManual, 0.0f);
        rig.times(0, 1.0f, 0, 1.0f);
        ferrox_test::UniformNoise noise(static_cast<unsigned>(17 + phase), 0.25f);
        std::vector<float> before(static_cast<size_t>(warmUp + phase)), after(4000);
        for (float& x : before)
            x = noise();
        for (float& x : after)
            x = noise();
        const Stereo steady = rig.render(before, before);
        ASSERT_EQ(rig.s.clock.clockRate[0], 0.25f);
        float steadyPeak = 0.0f;
        for (size_t n = steady.left.size() - 2000; n < steady.left.size(); ++n)
            steadyPeak = std::max(steadyPeak, std::fabs(steady.left[n]));
        ASSERT_GT(steadyPeak, 0.1f);

        rig.set(kVcoManual, 1.0f);
        const Stereo out = rig.render(after, after);
        EXPECT_EQ(rig.s.clock.clockRate[0], 4.0f);
        float peak = 0.0f;
        for (size_t n = 0; n < out.left.size(); ++n)
            peak = std::max({peak, std::fabs(out.left[n]), std::fabs(out.right[n])});
        EXPECT_LT(peak, 2.0f * steadyPeak);
    }
}

} // namespace
} // namespace ferrox::test
