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

} // namespace
} // namespace ferrox::test
