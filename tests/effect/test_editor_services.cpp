// The readouts, range warnings and peak meters the effect gives its editor.
#include "engine/Parameters.h"
#include "engine/TempoSync.h"
#include "tests/effect/EffectFixture.h"

#include <cmath>
#include <vector>

namespace ferrox::test {
namespace {

// Tests the values an editor asks the effect for: parameter readouts, whether a synchronised time
// or rate passes its limit, and peak meters. The readout tests set parameters on a new effect, let
// readout() query it and compare the result with a table row. Numeric outputs start at kUnset, a
// number no row expects, so a readout of 0 can be told from an output that was not written. The
// range and meter tests switch the effect on first, since they depend on the host tempo or on
// processed audio.
constexpr int kUnset = -12345;

struct Readout {
    int value = kUnset;
    int pointPos = kUnset;
    bool showSign = false;
    bool signWritten = false;
    int mode = kUnset;
    int numerator = kUnset;
    int denominator = kUnset;
};

// Queries the same index twice with opposite starting values for the sign flag, since a bool has
// no spare value that could mark it as unwritten. The numbers come from the first call; those of
// the second are dropped.
Readout readout(Vesk& effect, int index) {
    Readout r;
    // showSign starts opposite to what we look for twice, to see whether it was written at all.
    bool signA = false, signB = true;
    int v = kUnset, p = kUnset, m = kUnset, n = kUnset, d = kUnset;
    effect.getDisplayInfo(v, p, index, signA, m, n, d);
    int v2 = kUnset, p2 = kUnset, m2 = kUnset, n2 = kUnset, d2 = kUnset;
    effect.getDisplayInfo(v2, p2, index, signB, m2, n2, d2);
    r.value = v;
    r.pointPos = p;
    r.mode = m;
    r.numerator = n;
    r.denominator = d;
    // A written flag ends up equal in both calls, while an unwritten one keeps its starting
    // values, which differ. This relies on both calls answering alike for the same state.
    r.signWritten = signA == signB;
    r.showSign = signA;
    return r;
}

struct ReadoutCase {
    const char* what;
    int index;
    std::vector<std::pair<int, float>> setUp; // parameter values set first
    float manualTempo;                        // < 0: keep 120 BPM
    // The digits without their point. pointPos tells how many of four digits stand before it, and
    // 0 means no point: 1204 with 2 reads 12.04, -6021 with 1 reads -6.021, and 50 with 1 reads
    // 0.050, here in kHz.
    int value;
    int pointPos;
    bool showSign;
    // 0 is a plain number, the others are balances. Mode 2 packs both sides as first * 100 +
    // second, so 7030 is 70 against 30; modes 1 and 3 mark one side holding everything, with the
    // values 100 and 1000.
    int mode;
};

const ReadoutCase kReadoutCases[] = {
    {"main in at 0 is the -100 dB floor", kMainIn, {{kMainIn, 0.0f}}, -1, -1000, 3, true, 0},
    {"main in at 0.5 is 0 dB", kMainIn, {{kMainIn, 0.5f}}, -1, 0, 1, true, 0},
    {"main out at 1 is +12 dB", kMainOut, {{kMainOut, 1.0f}}, -1, 1204, 2, true, 0},
    {"feedback at 10^-4.9 is -98 dB", kDlyLFb, {{kDlyLFb, 1.2589254e-5f}}, -1, -9800, 2, true, 0},
    {"feedback just below 10^-4.9 is the floor",
     kDlyRFb,
     {{kDlyRFb, std::nextafter(1.2589254e-5f, 0.0f)}},
     -1,
     -1000,
     3,
     true,
     0},
    {"feedback at 0.5 is -6.02 dB", kDlyLFb, {{kDlyLFb, 0.5f}}, -1, -6021, 1, true, 0},
    {"drive gain at 0 is 0 dB", kDrvGain, {{kDrvGain, 0.0f}}, -1, 0, 1, true, 0},
    {"drive gain at 1 is +24 dB", kDrvGain, {{kDrvGain, 1.0f}}, -1, 2408, 2, true, 0},
    {"main mix at 1: all wet", kMainMix, {{kMainMix, 1.0f}}, -1, 100, 0, false, 1},
    {"main mix at 0.5: half and half", kMainMix, {{kMainMix, 0.5f}}, -1, 5050, 0, false, 2},
    {"main mix at 0: all dry", kMainMix, {{kMainMix, 0.0f}}, -1, 1000, 0, false, 3},
    {"feedback pan with b = 30", kDlyLFbPan, {{kDlyLFbPan, 30.5f / 101.0f}}, -1, 7030, 0, false, 2},
    {"mod source at construction: all envelope", kModSource, {}, -1, 100, 0, false, 1},
    {"lfo rate 3 Hz", kModLfoRate, {{kModLfoRate, 0.5f}}, -1, 3000, 1, false, 0},
    {"lfo offset +90 degrees", kModLfoOffset, {{kModLfoOffset, 1.0f}}, -1, 9000, 2, true, 0},
    {"lfo offset -90 degrees", kModLfoOffset, {{kModLfoOffset, 0.0f}}, -1, -9000, 2, true, 0},
    {"filter mod -100", kFltMod, {{kFltMod, 0.0f}}, -1, -1000, 3, true, 0},
    {"cutoff 16 kHz", kFltCutoff, {{kFltCutoff, 1.0f}}, -1, 1600, 2, false, 0},
    {"cutoff 50 Hz", kFltCutoff, {{kFltCutoff, 0.0f}}, -1, 50, 1, false, 0},
    {"resonance 10", kFltRes, {{kFltRes, 1.0f}}, -1, 1000, 2, false, 0},
    {"vco manual x2", kVcoManual, {{kVcoManual, 1.0f}}, -1, 2000, 1, false, 0},
    {"vco manual x0.5", kVcoManual, {{kVcoManual, 0.0f}}, -1, 500, 1, false, 0},
    {"vco mod +100", kVcoMod, {{kVcoMod, 1.0f}}, -1, 1000, 3, true, 0},
    {"envelope speed 1000 ms", kModEnvSpeed, {{kModEnvSpeed, 1.0f}}, -1, 1000, 0, false, 0},
    {"left delay 2000 ms", kDlyLTime, {}, -1, 2000, 0, false, 0},
    {"right delay 100 ms", kDlyRTime, {{kDlyRRange, 0.0f}, {kDlyRTime, 1.0f}}, -1, 1000, 3, false, 0},
    {"reverb damp 10 %", kRvbDamp, {}, -1, 1000, 2, false, 0},
    {"reverb amount 100 %", kRvbAmt, {{kRvbAmt, 1.0f}}, -1, 1000, 3, false, 0},
    {"mod sens 10", kModSens, {{kModSens, 1.0f}}, -1, 1000, 2, false, 0},
    {"tempo 215 BPM", kTagTempo, {}, 0.5f, 2150, 3, false, 0},
    {"tempo 30 BPM", kTagTempo, {}, 0.0f, 3000, 2, false, 0},
    {"tempo 120 BPM", kTagTempo, {}, -1, 1200, 3, false, 0},
};

class ReadoutTest : public EffectTest, public ::testing::WithParamInterface<ReadoutCase> {};

TEST_P(ReadoutTest, FillsNumberOrBalanceReadout) {
    const ReadoutCase& c = GetParam();
    make();
    for (const auto& [index, value] : c.setUp)
        setParameter(index, value);
    // A negative entry leaves the tempo alone. Otherwise the control runs linearly from 30 to 400
    // BPM, so 0.5 gives 30 + 0.5 * 370 = 215.
    if (c.manualTempo >= 0.0f) vesk().setTempoNormalized(c.manualTempo);
    const Readout r = readout(vesk(), c.index);
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.pointPos, c.pointPos);
    EXPECT_TRUE(r.signWritten);
    EXPECT_EQ(r.showSign, c.showSign);
    EXPECT_EQ(r.mode, c.mode);
    // Number and balance readouts must leave the fraction outputs alone, the mirror image of
    // FractionTest.
    EXPECT_EQ(r.numerator, kUnset);
    EXPECT_EQ(r.denominator, kUnset);
}

INSTANTIATE_TEST_SUITE_P(Table, ReadoutTest, ::testing::ValuesIn(kReadoutCases));

// The numerator's index and the denominator's index both give the whole fraction, and it is not
// reduced: the left delay at numerator step 1 and denominator step 4 reads 3/6, not 1/2.
struct FractionCase {
    int index;
    std::vector<std::pair<int, float>> setUp;
    int numerator;
    int denominator;
};

class FractionTest : public EffectTest, public ::testing::WithParamInterface<FractionCase> {};

// The fraction indices write numerator and denominator and leave the other outputs as they were.
TEST_P(FractionTest, WritesOnlyTheFraction) {
    const FractionCase& c = GetParam();
    make();
    for (const auto& [index, value] : c.setUp)
        setParameter(index, value);
    const Readout r = readout(vesk(), c.index);
    EXPECT_EQ(r.numerator, c.numerator);
    EXPECT_EQ(r.denominator, c.denominator);
    EXPECT_EQ(r.value, kUnset);
    EXPECT_EQ(r.pointPos, kUnset);
    EXPECT_EQ(r.mode, kUnset);
    EXPECT_FALSE(r.signWritten);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FractionTest,
    ::testing::Values(FractionCase{kDlyLDen, {{kDlyLDen, stepCenter(5, 13)}}, 1, 8},
                      FractionCase{
                          kDlyLNum, {{kDlyLNum, stepCenter(1, 5)}, {kDlyLDen, stepCenter(4, 13)}}, 3, 6},
                      FractionCase{kDlyRDen, {{kDlyRNum, 1.0f}, {kDlyRDen, 1.0f}}, 9, 96},
                      FractionCase{kDlyRNum, {}, 1, 1},
                      FractionCase{kModLfoNum, {{kModLfoNum, 1.0f}, {kModLfoDen, stepCenter(2, 13)}}, 8, 3},
                      FractionCase{kModLfoDen, {{kModLfoDen, 1.0f}}, 1, 96}));

TEST_F(EffectTest, IndicesWithoutReadoutWriteNothing) {
    make();
    // Switches and selectors, then indices outside the own parameters.
    for (int index : std::initializer_list<int>{kDlyLFbInv, kModLfoWave, kFltType, kDlyLDlyInv, kFltMode,
                                                kDlyLMode, kDlyLRange, kModLfoMode, kRvbMode, kRvbType,
                                                kMainBypass, kRvbOn, -1, 48, 50, 95, 1000}) {
        const Readout r = readout(vesk(), index);
        EXPECT_EQ(r.value, kUnset) << index;
        EXPECT_EQ(r.pointPos, kUnset) << index;
        EXPECT_EQ(r.mode, kUnset) << index;
        EXPECT_EQ(r.numerator, kUnset) << index;
        EXPECT_EQ(r.denominator, kUnset) << index;
        EXPECT_FALSE(r.signWritten) << index;
    }
}

// Steps count from 0: denominator step 3 is 4 and step 12 is 96, while numerator step 4 is 9 for a
// delay but 8 for the LFO.
struct RangeCase {
    double hostTempo;
    int delayNumStep, delayDenStep, lfoNumStep, lfoDenStep;
    // 1 is the left delay, 2 the right and 4 the LFO. For 3 and 0 the answer is false even though
    // both delays are far beyond their limit in those rows.
    int which;
    // A delay lasts 240000 / BPM * num / den ms with a limit of 5000; the LFO runs at BPM / 240 *
    // den / num Hz with a limit of 15. The limits themselves are in range: 240000 / 48 is exactly
    // 5000, and 300 / 240 * 96 / 8 is exactly 15.
    bool outOfRange;
};

class SyncRangeTest : public EffectTest, public ::testing::WithParamInterface<RangeCase> {};

// The check uses the synchronised formulas before their limits, whatever the modes are.
TEST_P(SyncRangeTest, ComparesTheUnlimitedValueWithItsLimit) {
    const RangeCase& c = GetParam();
    host.tempo = c.hostTempo;
    make();
    dispatch(vst::effMainsChanged, 0, 1); // adopts the host tempo
    // Stops here if the tempo was not adopted, because the expected result is worked out from it.
    ASSERT_FLOAT_EQ(vesk().engineState().tempoBpm, static_cast<float>(c.hostTempo));
    // Adding k works because the right delay's index directly follows the left one's for both
    // selectors.
    for (int k = 0; k < 2; ++k) {
        setParameter(kDlyLNum + k, stepCenter(c.delayNumStep, 5));
        setParameter(kDlyLDen + k, stepCenter(c.delayDenStep, 13));
    }
    setParameter(kModLfoNum, stepCenter(c.lfoNumStep, 5));
    setParameter(kModLfoDen, stepCenter(c.lfoDenStep, 13));
    EXPECT_EQ(vesk().isSyncTimeOutOfRange(c.which), c.outOfRange);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SyncRangeTest,
    ::testing::Values(RangeCase{30.0, 4, 0, 0, 0, 1, true},    // 9/1 at 30 BPM: 72000 ms
                      RangeCase{30.0, 4, 0, 0, 0, 2, true},    // the right delay alike
                      RangeCase{120.0, 0, 3, 0, 0, 1, false},  // 1/4 at 120 BPM: 500 ms
                      RangeCase{48.0, 0, 0, 0, 0, 1, false},   // 1/1 at 48 BPM: exactly 5000 ms
                      RangeCase{47.0, 0, 0, 0, 0, 1, true},    // 1/1 at 47 BPM: 5106 ms
                      RangeCase{400.0, 0, 0, 0, 12, 4, true},  // LFO 1/96 at 400 BPM: 160 Hz
                      RangeCase{300.0, 0, 0, 4, 12, 4, false}, // LFO 8/96 at 300 BPM: exactly 15 Hz
                      RangeCase{30.0, 0, 0, 4, 0, 4, false},   // LFO 8/1 at 30 BPM: 0.015625 Hz
                      RangeCase{30.0, 4, 0, 0, 12, 3, false},  // 3 names no target
                      RangeCase{30.0, 4, 0, 0, 12, 0, false}));

// Meters: the largest magnitude per channel since the last read, then new peaks from 0.
TEST_F(EffectTest, PeaksAreLargestMagnitudesAndResetOnRead) {
    host.outputLatency = 1; // the meters lag the input by one sample
    make();
    dispatch(vst::effMainsChanged, 0, 1);
    const int frames = 128;
    std::vector<float> left(frames), right(frames), out0(frames), out1(frames);
    // The left peak returns every 7 samples and the right every 5, for the last time at samples
    // 125 and 124. Sample 127 holds neither, so a meter running one sample late still sees both.
    for (int n = 0; n < frames; ++n) {
        // With no positive sample on this channel, a meter taking the signed maximum would not
        // arrive at 0.5.
        left[n] = -0.5f * static_cast<float>((n % 7) + 1) / 7.0f; // all negative, most negative -0.5
        right[n] = 0.25f * static_cast<float>(n % 5) / 4.0f;      // 0 .. 0.25
    }
    float* in[2] = {left.data(), right.data()};
    float* out[2] = {out0.data(), out1.data()};
    record()->processReplacing(record(), in, out, frames);

    // No magnitude can be -1, so a read that writes nothing fails the checks.
    float l = -1.0f, r = -1.0f;
    vesk().readAndResetPeaks(l, r);
    EXPECT_FLOAT_EQ(l, 0.5f);
    EXPECT_FLOAT_EQ(r, 0.25f);
    // No audio runs between the two reads, so anything but 0 would be a peak the first read left
    // behind.
    vesk().readAndResetPeaks(l, r);
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(r, 0.0f);
}

} // namespace
} // namespace ferrox::test
