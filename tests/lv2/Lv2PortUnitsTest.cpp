// Port units: the conversion between normalised values and port values, and its agreement with the texts the
// effect shows for the same values.
#include "effect/ParameterTable.h"
#include "engine/Engine.h"
#include "engine/EngineState.h"
#include "lv2/PortUnits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace ferrox {
namespace {

using lv2::normalizedValue;
using lv2::PortKind;
using lv2::portKind;
using lv2::portRange;
using lv2::portValue;

// Normalised -> port -> normalised gives the value back wherever the port has a value of its own for it (the
// decibel floor stands for everything below it; steps come back at their centres).
TEST(Lv2PortUnits, PortValuesConvertBackToTheirNormalisedValue) {
    for (int i = 0; i < kNumOwnParameters; ++i) {
        SCOPED_TRACE(kParameterDescriptions[i].name);
        const PortKind kind = portKind(i);
        for (int k = 0; k <= 200; ++k) {
            const float v = static_cast<float>(k) / 200.0f;
            const float back = normalizedValue(i, portValue(i, v));
            if (kind == PortKind::Steps || kind == PortKind::Toggle) {
                const int n = kParameterDescriptions[i].steps;
                EXPECT_EQ(quantizeStep(back, n), quantizeStep(v, n)) << v;
            } else if ((kind == PortKind::GainDb && 4.0f * v * v <= 1e-5f) ||
                       (kind == PortKind::ValueDb && v <= 1e-5f)) {
                EXPECT_EQ(back, 0.0f) << v;
            } else {
                EXPECT_NEAR(back, v, 2e-6f) << v;
            }
        }
    }
}

// Port values beyond the range, and values that are not numbers, land inside 0..1; so do normalised values
// beyond 0..1 on the way out.
TEST(Lv2PortUnits, ValuesOutsideTheRangeStayInside) {
    for (int i = 0; i < kNumOwnParameters; ++i) {
        SCOPED_TRACE(kParameterDescriptions[i].name);
        const lv2::PortRange r = portRange(i);
        EXPECT_LT(r.minimum, r.maximum);
        EXPECT_EQ(normalizedValue(i, r.minimum - 1000.0f), normalizedValue(i, r.minimum));
        EXPECT_EQ(normalizedValue(i, r.maximum + 1000.0f), normalizedValue(i, r.maximum));
        for (float p : {std::nanf(""), INFINITY, -INFINITY, r.minimum, r.maximum}) {
            const float v = normalizedValue(i, p);
            EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << p;
        }
        EXPECT_EQ(portValue(i, 2.0f), portValue(i, 1.0f));
        EXPECT_EQ(portValue(i, -1.0f), portValue(i, 0.0f));
        EXPECT_EQ(portValue(i, std::nanf("")), portValue(i, 0.0f));
        EXPECT_EQ(portValue(i, 0.0f), r.minimum);
        EXPECT_EQ(portValue(i, 1.0f), r.maximum);
    }
}

// A port in a unit shows the number the effect's own display text gives for the same value.
TEST(Lv2PortUnits, UnitPortsAgreeWithTheEffectsDisplay) {
    auto engine = std::make_unique<EngineState>();
    engineConstruct(*engine);
    struct Case {
        int index;
        float tolerance; // the display's own rounding
    };
    const Case cases[] = {
        {kMainIn, 1e-4f},    {kMainOut, 1e-4f},    {kDlyLFb, 1e-4f}, {kDrvGain, 1e-4f},
        {kVcoManual, 1e-4f}, {kModEnvSpeed, 1.0f}, {kFltMod, 1.0f},  {kVcoMod, 1.0f},
        {kModSens, 1.0f},    {kRvbDamp, 1e-3f},    {kRvbAmt, 1e-3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kParameterDescriptions[c.index].name);
        for (float v : {0.1f, 0.37f, 0.5f, 0.81f, 1.0f}) {
            char text[kDisplayTextBytes];
            parameterDisplay(c.index, v, *engine, text);
            EXPECT_NEAR(portValue(c.index, v), std::strtof(text, nullptr), c.tolerance) << v << " " << text;
        }
    }
}

TEST(Lv2PortUnits, SymbolsAreUniqueLowerCaseNames) {
    for (int i = 0; i < kNumOwnParameters; ++i) {
        const std::string s = lv2::portSymbol(i);
        ASSERT_FALSE(s.empty());
        for (char c : s)
            EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') << s;
        for (int j = 0; j < i; ++j)
            EXPECT_NE(s, lv2::portSymbol(j));
    }
    EXPECT_EQ(lv2::portSymbol(kMainIn), "main_in");
    EXPECT_EQ(lv2::portSymbol(kModLfoOffset), "mod_lfooffset");
}

} // namespace
} // namespace ferrox
