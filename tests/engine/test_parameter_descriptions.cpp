// The parameter description: each mapping and its inverse as a pair over the whole range, and the start
// values.
#include "engine/ParameterDescriptions.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ferrox::test {
namespace {

struct NamedMapping {
    const char* column;
    UnitMapping ParameterDescription::*member;
};
constexpr NamedMapping kColumns[] = {{"engine", &ParameterDescription::engine},
                                     {"shown", &ParameterDescription::shown}};

// Every normalised value on a fine grid comes back from its unit; a decibel unit gives its floor for gains at
// or under the floor, and the floor gives 0 back.
TEST(ParameterDescription, EachMappingUndoneByItsInverseOverTheRange) {
    constexpr int kPoints = 4096;
    for (const ParameterDescription& p : kParameterDescriptions) {
        for (const NamedMapping& c : kColumns) {
            const UnitMapping& m = p.*(c.member);
            for (int k = 0; k <= kPoints; ++k) {
                const float v = static_cast<float>(k) / kPoints;
                const float u = m.toUnit(v);
                ASSERT_TRUE(std::isfinite(u)) << p.name << " " << c.column << " at " << v;
                const float back = m.fromUnit(u);
                if (u == mapping::kDecibelFloor) {
                    EXPECT_EQ(back, 0.0f) << p.name << " " << c.column << " at " << v;
                    EXPECT_LT(v, 0.0032f) << p.name << " " << c.column << ": the floor reached at " << v;
                } else {
                    EXPECT_NEAR(back, v, 2e-6f) << p.name << " " << c.column << " at " << v;
                }
            }
        }
    }
}

// The other way round: a value in the unit, anywhere between the ends, survives normalising and mapping back.
TEST(ParameterDescription, EachUnitValueSurvivesTheRoundTrip) {
    constexpr int kPoints = 1000;
    for (const ParameterDescription& p : kParameterDescriptions) {
        for (const NamedMapping& c : kColumns) {
            const UnitMapping& m = p.*(c.member);
            const float lo = m.toUnit(0.0f), hi = m.toUnit(1.0f);
            for (int k = 0; k <= kPoints; ++k) {
                const float u = lo + (hi - lo) * static_cast<float>(k) / kPoints;
                if (u == mapping::kDecibelFloor) continue;
                const float again = m.toUnit(m.fromUnit(u));
                EXPECT_NEAR(again, u, 1e-4f * std::fmax(1.0f, std::fabs(u)))
                    << p.name << " " << c.column << " " << u;
            }
        }
    }
}

// Ends and centres a user reads off the panel: a fault in a constant moves one of these.
TEST(ParameterDescription, LandmarksOfTheMappings) {
    struct Case {
        int index;
        float v;
        float engine;
        float shown;
    };
    const Case cases[] = {
        {kMainIn, 0.5f, 1.0f, 0.0f},
        {kMainIn, 1.0f, 4.0f, 12.0412f},
        {kDlyLFb, 0.5f, 0.5f, -6.0206f},
        {kModLfoRate, 0.5f, 3.0f, 3.0f},
        {kModLfoRate, 1.0f, 15.0f, 15.0f},
        {kFltCutoff, 0.0f, 50.0f, 50.0f},
        {kFltCutoff, 1.0f, 16370.0f, 16370.0f},
        {kModEnvSpeed, 1.0f, 1000.0f, 1000.0f},
        {kDrvGain, 1.0f, 16.0f, 24.0824f},
        {kVcoManual, 1.0f, 1.0f, 2.0f},
        {kVcoManual, 0.0f, -1.0f, 0.5f},
        {kModLfoOffset, 1.0f, kHalfPi, 90.0f},
        {kFltMod, 0.0f, -1.0f, -100.0f},
        {kModSens, 1.0f, 16.0f, 100.0f},
    };
    for (const Case& c : cases) {
        const ParameterDescription& p = kParameterDescriptions[c.index];
        EXPECT_NEAR(p.engine.toUnit(c.v), c.engine, 1e-3f * std::fmax(1.0f, std::fabs(c.engine))) << p.name;
        EXPECT_NEAR(p.shown.toUnit(c.v), c.shown, 1e-3f * std::fmax(1.0f, std::fabs(c.shown))) << p.name;
    }
}

// The tempo's pair: each normalised tempo on a fine grid comes back from its BPM, each BPM of 30..400 from
// its normalised tempo, and the ends and the start tempo land where the editor and the hosts put them.
TEST(ParameterDescription, TempoMappingIsUndoneByItsInverseOverTheRange) {
    const UnitMapping& m = mapping::kTempoBpm;
    constexpr int kPoints = 4096;
    for (int k = 0; k <= kPoints; ++k) {
        const float t = static_cast<float>(k) / kPoints;
        EXPECT_NEAR(m.fromUnit(m.toUnit(t)), t, 2e-7f) << t;
        const float bpm = kMinTempoBpm + (kMaxTempoBpm - kMinTempoBpm) * t;
        EXPECT_NEAR(m.toUnit(m.fromUnit(bpm)), bpm, 4e-5f) << bpm;
    }
    EXPECT_EQ(m.toUnit(0.0f), 30.0f);
    EXPECT_EQ(m.toUnit(1.0f), 400.0f);
    EXPECT_EQ(m.fromUnit(kStartTempoBpm), 90.0f / 370.0f);
}

// A row's engine value is its mapping of the limited value, kept inside the row's limits: the LFO rate's
// floor, the cutoff's ceiling and the resonance's floor, and nothing for an unlimited row.
TEST(ParameterDescription, EngineValuesKeepInsideTheRowsLimits) {
    struct Case {
        int index;
        float v;
        float engine;
    };
    const Case cases[] = {
        {kModLfoRate, 0.0f, kMinLfoRateHz},
        {kModLfoRate, 0.5f, 3.0f},
        {kModLfoRate, 2.0f, 15.0f},
        {kFltCutoff, 1.0f, kMaxCutoffHz},
        {kFltCutoff, 0.0f, 50.0f},
        {kFltRes, 0.0f, kMinResonance},
        {kFltRes, 0.5f, 0.5f},
        {kMainIn, NAN, 0.0f},
        {kMainIn, 1.5f, 4.0f},
        {kVcoManual, 0.0f, -1.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(engineValueOf(kParameterDescriptions[c.index], c.v), c.engine, 1e-4f)
            << kParameterDescriptions[c.index].name << " at " << c.v;
}

} // namespace
} // namespace ferrox::test
