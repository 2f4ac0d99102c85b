// Process frame: channel resolution, bypass, meters, empty blocks, the all-off identity and bad parameter
// values.
#include "EngineRig.h"
#include "tests/common/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace ferrox::test {
namespace {

// A busy set-up: different times per side, feedback with cross-feed, filter, modulation, clocked line,
// reverb.
void busy(Rig& rig) {
    // The clocked line needs no call here because kVcoOn is already 1 at construction. A test that
    // wants the plain line has to switch it off itself.
    rig.set(kDlyLFb, 0.6f);
    rig.set(kDlyRFb, 0.4f);
    rig.set(kDlyLFbPan, 0.3f);
    rig.set(kDlyRFbPan, 0.8f);
    rig.set(kFltOn, 1.0f);
    rig.setStep(kFltMode, 1, 3);
    rig.set(kModOn, 1.0f);
    rig.set(kRvbOn, 1.0f);
    rig.set(kRvbAmt, 0.5f);
    rig.times(0, 0.3f, 0, 0.7f);
}

TEST(Frame, MonoInputFeedsBothSides) {
    const std::vector<float> in = ferrox_test::uniformNoise(4096, 1);
    Rig stereo;
    busy(stereo);
    const Stereo ref = stereo.render(in, in);

    Rig mono;
    busy(mono);
    mono.host.rightInput = false;
    // The right channel pointer holds garbage the engine must not read.
    const Stereo out =
        mono.render(in, std::vector<float>(in.size(), std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(out.left, ref.left);
    EXPECT_EQ(out.right, ref.right);
}

TEST(Frame, MissingRightOutputGetsTheAverageOnTheLeft) {
    const std::vector<float> inL = ferrox_test::uniformNoise(4096, 2);
    const std::vector<float> inR = ferrox_test::uniformNoise(4096, 3);
    Rig stereo;
    busy(stereo);
    const Stereo ref = stereo.render(inL, inR);

    Rig mono;
    busy(mono);
    mono.host.rightOutput = false;
    const std::vector<float> untouched(inL.size(), 7.0f);
    Stereo out{std::vector<float>(inL.size()), untouched};
    float* ins[2] = {const_cast<float*>(inL.data()), const_cast<float*>(inR.data())};
    float* outs[2] = {out.left.data(), out.right.data()};
    processBlock(mono.s, mono.host, ins, outs, static_cast<int>(inL.size()));
    bool differ = false;
    for (size_t n = 0; n < inL.size(); ++n) {
        ASSERT_EQ(out.left[n], (ref.left[n] + ref.right[n]) * 0.5f) << n;
        differ = differ || ref.left[n] != ref.right[n];
    }
    EXPECT_TRUE(differ);
    EXPECT_EQ(out.right, untouched);
}

TEST(Frame, BypassReturnsTheInputWhileTheLinesKeepRunning) {
    Rig rig;
    rig.bareDelay();
    rig.times(0, 0.1f, 0, 0.2f);
    rig.set(kMainBypass, 1.0f);
    const std::vector<float> inL = ferrox_test::uniformNoise(300, 4);
    const std::vector<float> inR = ferrox_test::uniformNoise(300, 5);
    const Stereo out = rig.render(inL, inR);
    EXPECT_EQ(out.left, inL);
    EXPECT_EQ(out.right, inR);

    // What entered during bypass comes out of the lines afterwards, on time.
    rig.set(kMainBypass, 0.0f);
    const Stereo after = rig.silence(1000);
    for (int n = 0; n < 300; ++n) {
        ASSERT_NEAR(after.left[441 - 300 + n], inL[n], 1e-6f) << n;
        ASSERT_NEAR(after.right[882 - 300 + n], inR[n], 1e-6f) << n;
    }
}

TEST(Frame, MeterPeaksLagByExactlyTheMeterDelay) {
    for (int latency : {1, 100, 1024}) {
        Rig rig(44100.0f, latency);
        ASSERT_EQ(rig.s.meterDelay, latency);
        std::vector<float> in(latency + 10, 0.0f);
        in[0] = 0.7f;
        std::vector<float> inR(in.size(), 0.0f);
        // A positive peak on the left and a negative one on the right exercise the maximum and the
        // minimum separately. The two opposite peaks must stay at 0, as checked at the end.
        inR[0] = -0.6f;
        float l, r;
        // The impulse goes in with call 0 and may show only on call number "latency". With a
        // latency of 1 the loop makes one call with the peaks still at 0, and the step after it
        // reveals them.
        for (int n = 0; n < latency; ++n) {
            rig.step(in[n], inR[n], l, r);
            ASSERT_EQ(rig.s.peakMax[0], 0.0f) << "latency " << latency << " sample " << n;
            ASSERT_EQ(rig.s.peakMin[1], 0.0f) << "latency " << latency << " sample " << n;
        }
        rig.step(in[latency], inR[latency], l, r);
        EXPECT_NEAR(rig.s.peakMax[0], 0.7f, 1e-6f) << latency; // Main In 0.5: unity gain
        EXPECT_NEAR(rig.s.peakMin[1], -0.6f, 1e-6f) << latency;
        EXPECT_EQ(rig.s.peakMin[0], 0.0f);
        EXPECT_EQ(rig.s.peakMax[1], 0.0f);
    }
}

TEST(Frame, UnusableOutputLatencyGivesTheDefaultMeterDelay) {
    // 44101 is one sample more than a second at this rate. All three values fall back to 1024
    // samples, and the ring is sized to match the delay.
    for (int latency : {0, -5, 44101}) {
        Rig rig(44100.0f, latency);
        EXPECT_EQ(rig.s.meterDelay, 1024) << latency;
        EXPECT_EQ(rig.s.meterRing[0].size(), 1024u);
    }
}

// Everything the signal path carries from one sample to the next.
struct SignalSnapshot {
    // The copies are held by value, so a snapshot stays as it was while the engine runs on. Set-up
    // results such as the tempo, the delay time and timeChanged are left out on purpose of the
    // comparison: an empty block may change them.
    std::vector<float> lines[2], meters[2];
    int writePos[2], readPos[2], meterPos;
    float readGain[2], fbTap[2], smoothed[kSmootherCount], peaks[4], bias[2];
    std::vector<float> stages;

    explicit SignalSnapshot(const EngineState& s)
        : lines{s.delayBuf[0], s.delayBuf[1]}, meters{s.meterRing[0], s.meterRing[1]},
          writePos{s.lines.writePos[0], s.lines.writePos[1]}, readPos{s.lines.readPos[0], s.lines.readPos[1]},
          meterPos(s.meterPos), readGain{s.lines.readGain[0], s.lines.readGain[1]}, fbTap{s.lines.fbTap[0],
                                                                                          s.lines.fbTap[1]},
          smoothed{}, peaks{s.peakMax[0], s.peakMax[1], s.peakMin[0], s.peakMin[1]}, bias{s.denormBias,
                                                                                          s.outputBias} {
        std::copy(s.smoothed.v, s.smoothed.v + kSmootherCount, smoothed);
        const auto add = [this](const float* p, size_t n) { stages.insert(stages.end(), p, p + n); };
        add(&s.mod.lfoPhase, 1);
        add(&s.mod.lfoPhaseL, 1);
        add(&s.mod.lfoPhaseR, 1);
        add(s.mod.lfoValue, 2);
        add(s.mod.envState, 2);
        add(s.mod.clockMod, 2);
        add(&s.clock.clockPos[0], 2);
        add(&s.clock.inHist[0][0], 8);
        add(&s.clock.outHist[0][0], 8);
        add(&s.clock.aaState[0][0][0], 16);
        add(s.filter.svfLow, 2);
        add(s.filter.svfBand, 2);
        add(&s.drive.driveRing[0][0], 2 * kDriveRingSize);
        add(s.reverb.bpState[0], 8);
        for (const auto& line : s.reverb.lineB)
            stages.insert(stages.end(), line.begin(), line.end());
    }
    bool operator==(const SignalSnapshot& o) const {
        for (int k = 0; k < 2; ++k)
            if (lines[k] != o.lines[k] || meters[k] != o.meters[k] || writePos[k] != o.writePos[k] ||
                readPos[k] != o.readPos[k] || readGain[k] != o.readGain[k] || fbTap[k] != o.fbTap[k])
                return false;
        for (int i = 0; i < kSmootherCount; ++i)
            if (smoothed[i] != o.smoothed[i]) return false;
        for (int i = 0; i < 4; ++i)
            if (peaks[i] != o.peaks[i]) return false;
        return meterPos == o.meterPos && bias[0] == o.bias[0] && bias[1] == o.bias[1] && stages == o.stages;
    }
};

TEST(Frame, EmptyBlockLeavesTheSignalStateButRunsTheSetUp) {
    Rig rig;
    busy(rig);
    rig.set(kVcoOn, 0.0f);
    rig.set(kDlyLMode, 1.0f); // left delay synced to the tempo
    rig.render(ferrox_test::uniformNoise(3000, 6), ferrox_test::uniformNoise(3000, 7));
    rig.s.smoothed[kSmoothCutoff] = 30000.0f; // beyond half the sample rate: the set-up limits it
    const SignalSnapshot before(rig.s);

    rig.host.tempoAvailable = true;
    rig.host.tempo = 90.0;
    rig.host.ppqAvailable = true;
    float* ins[2] = {nullptr, nullptr};
    float* outs[2] = {nullptr, nullptr};
    const int queries = rig.host.tempoQueries;
    processBlock(rig.s, rig.host, ins, outs, 0);

    EXPECT_EQ(rig.host.tempoQueries, queries + 1);
    EXPECT_EQ(rig.s.tempoBpm, 90.0f);
    EXPECT_TRUE(rig.s.timeChanged[0]);
    EXPECT_FLOAT_EQ(rig.s.delayTimeMs[0], 2666.6667f); // 1/1 at 90 BPM
    EXPECT_EQ(rig.s.smoothed[kSmoothCutoff], 22050.0f);
    rig.s.smoothed[kSmoothCutoff] = 30000.0f;
    EXPECT_TRUE(SignalSnapshot(rig.s) == before);
}

TEST(Frame, EverySwitchOffPassesTheInputApartFromTheOutputBias) {
    Rig rig;
    rig.set(kVcoOn, 0.0f);
    rig.set(kMainMix, 0.0f);
    rig.set(kDlyLFb, 0.7f);
    rig.set(kDlyRFb, 0.7f);
    engineSuspend(rig.s);
    const std::vector<float> inL = ferrox_test::uniformNoise(20000, 8, 1.0f);
    const std::vector<float> inR = ferrox_test::uniformNoise(20000, 9, 1.0f);
    const Stereo out = rig.render(inL, inR, 333);
    for (size_t n = 0; n < inL.size(); ++n) {
        const float tolL = 1.01e-8f + std::fabs(inL[n]) * 1.2e-7f;
        const float tolR = 1.01e-8f + std::fabs(inR[n]) * 1.2e-7f;
        ASSERT_NEAR(out.left[n], inL[n], tolL) << n;
        ASSERT_NEAR(out.right[n], inR[n], tolR) << n;
    }
    // On silence the output is the bias alone, alternating in sign.
    const Stereo quiet = rig.silence(64);
    for (int n = 1; n < 64; ++n) {
        EXPECT_NEAR(std::fabs(quiet.left[n]), 1e-8f, 1e-12f);
        EXPECT_EQ(quiet.left[n], -quiet.left[n - 1]);
    }
}

TEST(Frame, NonFiniteAndOutOfRangeParametersNeverReachTheAudio) {
    const float inf = std::numeric_limits<float>::infinity();
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, -5.0f, 7.0f, 1e30f, -1e-30f};
    std::mt19937 gen(10);
    for (int round = 0; round < 12; ++round) {
        Rig rig;
        busy(rig);
        rig.set(kDrvOn, 1.0f);
        rig.host.tempoAvailable = true;
        rig.host.ppqAvailable = true;
        rig.host.ppq = 3.7;
        for (int index = 0; index < kNumParams; ++index) {
            const float v = bad[gen() % (sizeof bad / sizeof bad[0])];
            rig.set(index, v);
            if (index != kDlyLTime && index != kDlyRTime) { // Time is not stored while synced
                const float stored = rig.s.paramValue[index];
                if (std::isnan(v)) {
                    EXPECT_TRUE(std::isnan(stored)) << index;
                } else if (index != kDlyLRange && index != kDlyRRange && index != kDlyLMode &&
                           index != kDlyRMode) {
                    EXPECT_EQ(stored, v) << index; // stored as received
                }
            }
            // A quiet input: +12 dB of "Main In" (what +inf maps to) must not push the filter past its own
            // stable range, which FullResonanceAtTheInputStaysFinite covers.
            const Stereo out = rig.render(ferrox_test::uniformNoise(600, 11 + index, 0.1f),
                                          ferrox_test::uniformNoise(600, 12 + index, 0.1f), 300);
            for (size_t n = 0; n < out.left.size(); ++n) {
                ASSERT_TRUE(std::isfinite(out.left[n]) && std::isfinite(out.right[n]))
                    << "round " << round << " parameter " << index << " value " << v << " sample " << n;
            }
        }
    }
}

// The loudest input the parameters allow into the filter at "in": full-scale noise, "Main In" at +12 dB, full
// resonance at the highest cutoff.
TEST(Frame, FullResonanceAtTheInputStaysFinite) {
    Rig rig;
    rig.set(kVcoOn, 0.0f);
    rig.set(kMainIn, 1.0f);
    rig.set(kFltOn, 1.0f);
    rig.setStep(kFltMode, 0, 3);
    rig.set(kFltRes, 1.0f);
    rig.set(kFltCutoff, 1.0f);
    engineSuspend(rig.s);
    const Stereo out =
        rig.render(ferrox_test::uniformNoise(44100, 13, 1.0f), ferrox_test::uniformNoise(44100, 14, 1.0f));
    for (size_t n = 0; n < out.left.size(); ++n)
        ASSERT_TRUE(std::isfinite(out.left[n]) && std::isfinite(out.right[n])) << n;
}

TEST(Frame, AsksTheHostForTempoAndPositionOncePerBlock) {
    Rig rig;
    // 1024 samples in blocks of 256 make four blocks, hence four queries of each kind.
    rig.silence(1024, 256);
    EXPECT_EQ(rig.host.tempoQueries, 4);
    EXPECT_EQ(rig.host.ppqQueries, 4);
}

} // namespace
} // namespace ferrox::test
