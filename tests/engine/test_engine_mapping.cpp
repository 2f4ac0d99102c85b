// Parameter mapping and lifecycle: construction values, the rows' engine values, Range/Time rewrites, resume.
#include "EngineRig.h"
#include "engine/Constants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace ferrox::test {
namespace {

TEST(Mapping, ConstructionValues) {
    Rig rig;
    const EngineState& s = rig.s;
    EXPECT_FLOAT_EQ(s.paramValue[kDlyLRange], 5.0f / 6.0f);
    EXPECT_FLOAT_EQ(s.paramValue[kDlyLTime], 0.4f);
    EXPECT_FLOAT_EQ(s.paramValue[kVcoOn], 1.0f);
    EXPECT_FLOAT_EQ(s.paramValue[kRvbDamp], 0.1f);
    EXPECT_FLOAT_EQ(s.lfoRateHz, 3.0f);
    EXPECT_FLOAT_EQ(s.smoothTarget[kSmoothCutoff], 16000.0f);
    EXPECT_FLOAT_EQ(s.smoothTarget[kSmoothRes], 0.05f);
    EXPECT_FLOAT_EQ(s.smoothTarget[kSmoothInGain], 1.0f);
    EXPECT_FLOAT_EQ(s.smoothTarget[kSmoothModSource], 1.0f);
    EXPECT_FLOAT_EQ(s.envSpeedMs, 100.0f);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(s.delayRange[k], 2);
        EXPECT_FLOAT_EQ(s.delayRangeMs[k], 5000.0f);
        EXPECT_FLOAT_EQ(s.delayTimeMs[k], 2000.0f);
        EXPECT_FALSE(s.timeChanged[k]);
        EXPECT_EQ(s.lines.readGain[k], 1.0f);
        // Read positions 2000 ms behind the write positions.
        EXPECT_EQ((s.lines.writePos[k] - s.lines.readPos[k] + s.delayLen) % s.delayLen, 88200);
    }
    EXPECT_TRUE(s.vcoOn);
    EXPECT_FALSE(s.bypass || s.filterOn || s.driveOn || s.modOn || s.reverbOn);
    EXPECT_EQ(s.delayLen, 220501);
    EXPECT_EQ(s.meterDelay, 1024);
    EXPECT_FLOAT_EQ(s.fadeFactor, static_cast<float>(std::pow(0.001, 1.0 / 4410.0)));
    EXPECT_FLOAT_EQ(s.cutoffCeiling, 16036.363f);
    EXPECT_FLOAT_EQ(s.tempoBpm, 120.0f);
    EXPECT_FLOAT_EQ(s.tempoNorm, 90.0f / 370.0f);
    EXPECT_EQ(s.sineTable[0], 0.0f);
    EXPECT_NEAR(s.sineTable[250], 1.0f, 1e-5f);
    EXPECT_NEAR(s.sineTable[999], 0.0f, 1e-6f);
    EXPECT_EQ(s.drive.driveWindow, 4);
    EXPECT_EQ(s.reverb.reverbMask, 0x7fff);
}

// A bare record already holds what construction's intake of the rows' start values gives: the lines' range
// and time, the smoother targets and the values taken without smoothing. A start value changed in the
// description and not in the record fails here.
TEST(Mapping, BareRecordHoldsWhatTheStartValuesGive) {
    Rig rig;
    const auto bare = std::make_unique<EngineState>();
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(bare->delayRange[k], rig.s.delayRange[k]) << "line " << k;
        EXPECT_EQ(bare->delayRangeMs[k], rig.s.delayRangeMs[k]) << "line " << k;
        EXPECT_EQ(bare->delayTimeMs[k], rig.s.delayTimeMs[k]) << "line " << k;
        EXPECT_EQ(bare->fbInvSign[k], rig.s.fbInvSign[k]) << "line " << k;
        EXPECT_EQ(bare->dlyInvSign[k], rig.s.dlyInvSign[k]) << "line " << k;
        EXPECT_EQ(bare->delaySync[k], rig.s.delaySync[k]) << "line " << k;
        EXPECT_EQ(bare->delayNumIndex[k], rig.s.delayNumIndex[k]) << "line " << k;
        EXPECT_EQ(bare->delayDenIndex[k], rig.s.delayDenIndex[k]) << "line " << k;
    }
    for (int i = 0; i < kSmootherCount; ++i)
        EXPECT_EQ(bare->smoothTarget[i], rig.s.smoothTarget[i]) << "smoother " << i;
    EXPECT_EQ(bare->lfoRateHz, rig.s.lfoRateHz);
    EXPECT_EQ(bare->lfoSpread, rig.s.lfoSpread);
    EXPECT_EQ(bare->vcoManual, rig.s.vcoManual);
    EXPECT_EQ(bare->envSpeedMs, rig.s.envSpeedMs);
    EXPECT_EQ(bare->sensGain, rig.s.sensGain);
    EXPECT_EQ(bare->vcoOn, rig.s.vcoOn);
    EXPECT_EQ(bare->lfoWave, rig.s.lfoWave);
    EXPECT_EQ(bare->lfoSync, rig.s.lfoSync);
    EXPECT_EQ(bare->lfoNumIndex, rig.s.lfoNumIndex);
    EXPECT_EQ(bare->lfoDenIndex, rig.s.lfoDenIndex);
    EXPECT_EQ(bare->filterType, rig.s.filterType);
    EXPECT_EQ(bare->filterMode, rig.s.filterMode);
    EXPECT_EQ(bare->reverbMode, rig.s.reverbMode);
    EXPECT_EQ(bare->reverbType, rig.s.reverbType);
    EXPECT_EQ(bare->reverbAmount, rig.s.reverbAmount);
    EXPECT_EQ(bare->bypass, rig.s.bypass);
    EXPECT_EQ(bare->filterOn, rig.s.filterOn);
    EXPECT_EQ(bare->driveOn, rig.s.driveOn);
    EXPECT_EQ(bare->modOn, rig.s.modOn);
    EXPECT_EQ(bare->reverbOn, rig.s.reverbOn);
    EXPECT_EQ(bare->tempoBpm, rig.s.tempoBpm);
    EXPECT_EQ(bare->tempoNorm, rig.s.tempoNorm);
}

// Smoothed value targets and derived values at chosen parameter values.
TEST(Mapping, RowsGiveTheirEngineValues) {
    // Each row names its engine value through a lambda without captures, which converts to a plain
    // function pointer. It returns the address of the live field, so the value is read after the
    // parameter has been set. The inversion rows sit around the switch point: 0.5 already gives
    // -1, while 0.49 still gives +1.
    const struct {
        int index;
        float value;
        const Relaxed<float>* (*field)(const EngineState&);
        float expected;
    } cases[] = {
        {kMainIn, 1.0f, [](const EngineState& s) { return &s.smoothTarget[kSmoothInGain]; }, 4.0f},
        {kMainOut, 0.25f, [](const EngineState& s) { return &s.smoothTarget[kSmoothOutGain]; }, 0.25f},
        {kFltCutoff, 1.0f, [](const EngineState& s) { return &s.smoothTarget[kSmoothCutoff]; }, 16000.0f},
        {kFltCutoff, 0.0f, [](const EngineState& s) { return &s.smoothTarget[kSmoothCutoff]; }, 50.0f},
        {kFltCutoff, 0.5f, [](const EngineState& s) { return &s.smoothTarget[kSmoothCutoff]; }, 1010.0f},
        {kFltRes, 0.0f, [](const EngineState& s) { return &s.smoothTarget[kSmoothRes]; }, 0.05f},
        {kFltRes, 0.7f, [](const EngineState& s) { return &s.smoothTarget[kSmoothRes]; }, 0.7f},
        {kFltMod, 0.0f, [](const EngineState& s) { return &s.smoothTarget[kSmoothFilterMod]; }, -1.0f},
        {kModLfoRate, 0.0f, [](const EngineState& s) { return &s.lfoRateHz; }, 0.01f},
        {kModLfoRate, 1.0f, [](const EngineState& s) { return &s.lfoRateHz; }, 15.0f},
        {kModEnvSpeed, 0.0f, [](const EngineState& s) { return &s.envSpeedMs; }, 100.0f},
        {kModEnvSpeed, 1.0f, [](const EngineState& s) { return &s.envSpeedMs; }, 1000.0f},
        {kVcoManual, 1.0f, [](const EngineState& s) { return &s.vcoManual; }, 1.0f},
        {kDrvGain, 1.0f, [](const EngineState& s) { return &s.smoothTarget[kSmoothDriveGain]; }, 16.0f},
        {kModSens, 0.5f, [](const EngineState& s) { return &s.sensGain; }, 4.0f},
        {kDlyLFbInv, 0.5f, [](const EngineState& s) { return &s.fbInvSign[0]; }, -1.0f},
        {kDlyRDlyInv, 0.49f, [](const EngineState& s) { return &s.dlyInvSign[1]; }, 1.0f},
        {kModLfoOffset, 1.0f, [](const EngineState& s) { return &s.lfoSpread; }, kHalfPi},
    };
    for (const auto& c : cases) {
        // A new rig per row keeps one parameter's effect out of the next row.
        Rig rig;
        rig.set(c.index, c.value);
        EXPECT_FLOAT_EQ(*c.field(rig.s), c.expected) << "parameter " << c.index << " at " << c.value;
        EXPECT_EQ(rig.s.paramValue[c.index], c.value);
    }
}

TEST(Mapping, EnvelopeAndLfoCoefficientsFollowTheSampleRate) {
    Rig rig;
    rig.set(kModEnvSpeed, 0.0f);
    EXPECT_FLOAT_EQ(rig.s.envCoef, std::exp(-kTwoPi * 1000.0f / (100.0f * 44100.0f)));
    // The divisor follows the sample rate: 4 here and 8 at 96000 Hz, the same numbers as the drive
    // window at those rates.
    EXPECT_FLOAT_EQ(rig.s.envInGain, (1.0f - rig.s.envCoef) / 4.0f);
    EXPECT_FLOAT_EQ(rig.s.lfoIncrement, 3.0f * kTwoPi / 44100.0f);
    // No parameter is set again after this call. Resume has to derive the coefficients anew from
    // the stored 100 ms and 3 Hz, or envelope and LFO would run at the wrong speed at the new
    // rate.
    engineResume(rig.s, nullptr, 96000.0f, 1024);
    EXPECT_FLOAT_EQ(rig.s.envCoef, std::exp(-kTwoPi * 1000.0f / (100.0f * 96000.0f)));
    EXPECT_FLOAT_EQ(rig.s.envInGain, (1.0f - rig.s.envCoef) / 8.0f);
    EXPECT_FLOAT_EQ(rig.s.lfoIncrement, 3.0f * kTwoPi / 96000.0f);
}

TEST(Mapping, CutoffNeverAboveHalfTheSampleRate) {
    // Half of 22050 Hz is 11025 Hz, below the 16000 Hz the parameter otherwise reaches, so here
    // the limit decides the result.
    Rig rig(22050.0f);
    rig.set(kFltCutoff, 1.0f);
    EXPECT_FLOAT_EQ(rig.s.smoothTarget[kSmoothCutoff], 11025.0f);
    Rig full;
    // A step of 1/64 is exact in binary, so the sweep really includes 1.0, the highest cutoff.
    for (float v = 0.0f; v <= 1.0f; v += 1.0f / 64.0f) {
        full.set(kFltCutoff, v);
        EXPECT_LE(full.s.smoothTarget[kSmoothCutoff], 22050.0f);
    }
}

TEST(Mapping, SwitchesAndSelectorsTakeTheirSteps) {
    Rig rig;
    rig.set(kFltOn, 0.5f);
    EXPECT_TRUE(rig.s.filterOn);
    rig.set(kFltOn, 0.4999f);
    EXPECT_FALSE(rig.s.filterOn);
    rig.set(kFltType, 1.0f);
    // A value of 1 must give the last index, not one past it. Inside the range the product is
    // truncated: 0.39 with five steps is 1.95 and selects index 1 further down.
    EXPECT_EQ(rig.s.filterType, 2);
    rig.set(kModLfoWave, 1.0f);
    EXPECT_EQ(rig.s.lfoWave, 4);
    rig.set(kModLfoDen, 1.0f);
    EXPECT_EQ(rig.s.lfoDenIndex, 12);
    rig.set(kDlyRNum, 0.39f);
    EXPECT_EQ(rig.s.delayNumIndex[1], 1);
    rig.set(kRvbMode, 1.0f);
    EXPECT_EQ(rig.s.reverbMode, 1);
}

// Out-of-range and non-finite values are stored as received but mapped as if limited to 0..1 (NaN as 0).
TEST(Mapping, ValuesOutsideTheRangeAreLimitedBeforeTheMapping) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float value, inGain, cutoff;
    } cases[] = {{nan, 0.0f, 50.0f},
                 {inf, 4.0f, 16000.0f},
                 {-inf, 0.0f, 50.0f},
                 {7.0f, 4.0f, 16000.0f},
                 {-0.3f, 0.0f, 50.0f}};
    for (const auto& c : cases) {
        // Both parameters get the same raw value. For 7.0 the mapping works as if it were 1,
        // giving a gain of 4 and a cutoff of 16000 Hz, while paramValue still holds 7.0.
        Rig rig;
        rig.set(kMainIn, c.value);
        rig.set(kFltCutoff, c.value);
        EXPECT_EQ(rig.s.smoothTarget[kSmoothInGain], c.inGain) << c.value;
        EXPECT_FLOAT_EQ(rig.s.smoothTarget[kSmoothCutoff], c.cutoff) << c.value;
        const float stored = rig.s.paramValue[kMainIn];
        EXPECT_TRUE(std::isnan(c.value) ? std::isnan(stored) : stored == c.value);
    }
}

TEST(Mapping, IndicesBeyondTheOwnParametersChangeNothing) {
    Rig rig;
    // The list includes -1 and 48 to test right at both ends of the accepted indices.
    for (int index : {-1, 48, 60, 95, 1000})
        rig.set(index, 0.9f);
    EXPECT_FLOAT_EQ(rig.s.smoothTarget[kSmoothInGain], 1.0f);
    // 0.9 works as a marker only while no parameter has it as its construction value. If a default
    // ever becomes 0.9, this test needs another number.
    for (int i = 0; i < kNumParams; ++i)
        EXPECT_FALSE(rig.s.paramValue[i] == 0.9f) << i;
}

// Leaving "note" mode keeps the synced time and rewrites Range and Time to describe it.
TEST(Mapping, SyncedToFreeKeepsTheTimeAndRewritesRangeAndTime) {
    Rig rig;
    rig.setStep(kDlyLNum, 1, 5);  // 3
    rig.setStep(kDlyLDen, 7, 13); // 16
    rig.set(kDlyLMode, 1.0f);
    ASSERT_FLOAT_EQ(rig.s.delayTimeMs[0], 375.0f); // 3/16 at 120 BPM
    // 375 ms does not fit the 100 ms range but fits the 1000 ms one, so range 1 is chosen. It is
    // stored as its step's centre, (1 + 0.5) / 3 = 0.5, and Time becomes 375 / 1000 = 0.375.
    rig.set(kDlyLMode, 0.0f);
    EXPECT_FLOAT_EQ(rig.s.delayTimeMs[0], 375.0f);
    EXPECT_EQ(rig.s.delayRange[0], 1);
    EXPECT_FLOAT_EQ(rig.s.delayRangeMs[0], 1000.0f);
    EXPECT_FLOAT_EQ(rig.s.paramValue[kDlyLRange], 0.5f);
    EXPECT_FLOAT_EQ(rig.s.paramValue[kDlyLTime], 0.375f);
    EXPECT_FLOAT_EQ(rig.s.paramValue[kDlyLMode], 0.0f);
}

TEST(Mapping, RangeChangeKeepsTheTimeWhereItFits) {
    Rig rig; // 2000 ms in the 5000 ms range
    // 2000 ms cannot fit into 100 ms, so Time ends at 1 and the delay is cut to 100 ms.
    rig.setStep(kDlyLRange, 0, 3);
    EXPECT_FLOAT_EQ(rig.s.paramValue[kDlyLTime], 1.0f);
    EXPECT_FLOAT_EQ(rig.s.delayTimeMs[0], 100.0f);
    EXPECT_TRUE(rig.s.timeChanged[0]);
    // Going back does not restore the 2000 ms. The current 100 ms is what is kept, and in the 5000
    // ms range it is 100 / 5000 = 0.02.
    rig.setStep(kDlyLRange, 2, 3);
    EXPECT_FLOAT_EQ(rig.s.paramValue[kDlyLTime], 0.02f);
    EXPECT_FLOAT_EQ(rig.s.delayTimeMs[0], 100.0f);
    EXPECT_FLOAT_EQ(rig.s.delayTimeMs[1], 2000.0f); // the other side is untouched
}

// A Time stored out of range (as received) is taken limited when a range change rescales it.
TEST(Mapping, RangeChangeLimitsAStoredTimeOutsideTheRange) {
    const struct {
        float stored, time, ms;
    } cases[] = {
        {-0.3f, 0.0f, 0.0f}, {7.0f, 1.0f, 100.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f}};
    for (const auto& c : cases) {
        Rig rig;
        rig.set(kDlyLTime, c.stored);
        // The stored Time is limited first and then rescaled: 7.0 counts as 1, which is 5000 ms,
        // and is cut to the new range's 100 ms. NaN and -0.3 both count as 0.
        rig.setStep(kDlyLRange, 0, 3);
        EXPECT_EQ(rig.s.paramValue[kDlyLTime], c.time) << c.stored;
        EXPECT_EQ(rig.s.delayTimeMs[0], c.ms) << c.stored;
    }
}

TEST(Mapping, TimeWhileSyncedChangesNothing) {
    Rig rig;
    rig.set(kDlyRMode, 1.0f);
    // Suspending clears any change still pending from the switch to synced mode, so a flag seen at
    // the end could only come from setting Time.
    engineSuspend(rig.s);
    const float synced = rig.s.delayTimeMs[1];
    rig.set(kDlyRTime, 0.9f);
    EXPECT_FLOAT_EQ(rig.s.paramValue[kDlyRTime], 0.4f);
    EXPECT_EQ(rig.s.delayTimeMs[1], synced);
    EXPECT_FALSE(rig.s.timeChanged[1]);
    rig.set(kDlyLTime, 0.9f); // the free left side follows
    EXPECT_FLOAT_EQ(rig.s.delayTimeMs[0], 4500.0f);
}

TEST(Lifecycle, ResumeAtTheSameRateOnlyClearsTheSignal) {
    Rig rig;
    rig.set(kVcoOn, 0.0f);
    rig.render(std::vector<float>(5000, 0.5f), std::vector<float>(5000, 0.5f));
    const int write = rig.s.lines.writePos[0];
    const int read = rig.s.lines.readPos[0];
    const float* line = rig.s.delayBuf[0].data();
    const int meterPos = rig.s.meterPos;
    engineResume(rig.s, nullptr, 44100.0f, 1024);
    EXPECT_EQ(rig.s.lines.writePos[0], write);
    EXPECT_EQ(rig.s.lines.readPos[0], read);
    EXPECT_EQ(rig.s.meterPos, meterPos);
    EXPECT_EQ(rig.s.delayBuf[0].data(), line); // not reallocated
    for (float v : rig.s.delayBuf[0])
        ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(rig.s.peakMax[0], 0.0f);
}

TEST(Lifecycle, ResumeAtANewRateRebuildsTheLines) {
    const struct {
        float requested, used;
        int window, mask;
    } cases[] = {{96000.0f, 96000.0f, 8, 0xffff},     {22050.0f, 22050.0f, 2, 0x7fff},
                 {192000.0f, 192000.0f, 16, 0x1ffff}, {300000.0f, 300000.0f, 16, 0x3ffff},
                 {768000.0f, 768000.0f, 16, 0x7ffff}, {768001.0f, 44100.0f, 4, 0x7fff},
                 {1000.0f, 44100.0f, 4, 0x7fff}};
    for (const auto& c : cases) {
        Rig rig;
        rig.set(kDlyLTime, 0.1f); // 500 ms
        rig.render(std::vector<float>(3000, 0.5f), {});
        engineSuspend(rig.s); // as a host does before it resumes at a new rate
        engineResume(rig.s, nullptr, c.requested, 1024);
        const EngineState& s = rig.s;
        EXPECT_EQ(s.sampleRate, c.used);
        EXPECT_EQ(s.delayLen, 5 * static_cast<int>(c.used) + 1);
        EXPECT_EQ(s.delayBuf[0].size(), static_cast<size_t>(s.delayLen));
        EXPECT_EQ(s.drive.driveWindow, c.window);
        EXPECT_EQ(s.reverb.reverbMask, c.mask);
        EXPECT_FLOAT_EQ(s.fadeFactor, static_cast<float>(std::pow(0.001, 10.0 / c.used)));
        EXPECT_FLOAT_EQ(s.smoothCoef, static_cast<float>(std::exp(-2.0 * kPiDouble * 30.0 / c.used)));
        EXPECT_FLOAT_EQ(s.cutoffCeiling, c.used / 2.75f);
        const int expectedDelay = static_cast<int>(500.0f * c.used / 1000.0f);
        EXPECT_EQ((s.lines.writePos[0] - s.lines.readPos[0] + s.delayLen) % s.delayLen, expectedDelay)
            << c.requested;
        EXPECT_FALSE(s.timeChanged[0]);
    }
}

// The reverb type set-up runs again at a new rate: its tap scale follows the sample rate.
TEST(Lifecycle, ResumeReappliesTheReverbType) {
    Rig rig;
    rig.set(kRvbType, 1.0f);
    const float tapScale = rig.s.reverb.tapScale;
    // 88200 Hz is twice the construction rate, hence the factor of 2. The type is not set again,
    // so only resume can have updated the scale.
    engineResume(rig.s, nullptr, 88200.0f, 1024);
    EXPECT_EQ(rig.s.reverbType, 1);
    EXPECT_FLOAT_EQ(rig.s.reverb.tapScale, 2.0f * tapScale);
}

TEST(Lifecycle, SuspendSnapsSmoothersAndEndsPendingFades) {
    Rig rig;
    rig.set(kMainMix, 0.9f);
    rig.set(kDlyLTime, 0.1f);
    rig.render(std::vector<float>(100, 0.5f), {});
    EXPECT_NE(rig.s.smoothed[kSmoothMix], 0.9f);
    EXPECT_TRUE(rig.s.timeChanged[0]);
    engineSuspend(rig.s);
    EXPECT_EQ(rig.s.smoothed[kSmoothMix], 0.9f);
    EXPECT_FALSE(rig.s.timeChanged[0]);
    EXPECT_EQ(rig.s.lines.readGain[0], 1.0f);
    EXPECT_EQ((rig.s.lines.writePos[0] - rig.s.lines.readPos[0] + rig.s.delayLen) % rig.s.delayLen, 22050);
}

} // namespace
} // namespace ferrox::test
