// Names, labels, display texts and host properties of the 96 parameters, as the host reads them.
#include "effect/ParameterTable.h"
#include "tests/effect/EffectFixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace ferrox::test {
namespace {

// Checks what a host gets back for a parameter index: name, unit label, display text and stepping
// properties. The table test sets a row's value, reads the three texts, queries the properties and
// passes the answer to expectProperties, which picks its checks by the row's Props kind. Both
// functions fill property structs with the same 0x5a pattern to recognise fields nobody wrote, so
// the two fills must stay equal. The remaining tests do without the table: one sends awkward
// values to every index and watches the text buffers, the other calls float2string directly.
enum class Props { None, Switch, Steps5, Steps3, Steps13, EnvSpeed, DelayTime };

struct TextCase {
    // -1 and 96 lie just outside the 96 parameters and must give three empty texts.
    int index;
    float value; // set through the host's setParameter before reading; NaN: leave the construction value
    const char* name;
    const char* label;
    const char* display;
    // None means the property query is answered with 0 and writes nothing.
    Props props;
};

// NaN cannot clash with a value a row wants to set. It does not compare equal even to itself, so
// it has to be recognised with std::isnan.
constexpr float kKeep = std::numeric_limits<float>::quiet_NaN();

// Each row on a freshly made effect.
const TextCase kTextCases[] = {
    {0, 0.0f, "Main In", "dB", "-oo", Props::None},
    {0, 0.5f, "Main In", "dB", "0.000000", Props::None},
    {0, 1.0f, "Main In", "dB", "12.04120",
     Props::None}, // 20 log10(4) = 12.0411998, in single precision 12.04120
    {1, kKeep, "Main Out", "dB", "0.000000", Props::None},
    {1, 0.25f, "Main Out", "dB", "-12.0412", Props::None},
    {2, 1.0f, "Main Mix", "%", "D:0<>100:W", Props::None},
    {2, 0.99f, "Main Mix", "%", "D:1<>99:W", Props::None},
    {2, 0.5f, "Main Mix", "%", "D:50<>50:W", Props::None},
    {2, 0.0f, "Main Mix", "%", "D:100<>0:W", Props::None},
    {3, 0.0f, "DlyL Fb", "dB", "-oo", Props::None},
    {3, 1.0f, "DlyL Fb", "dB", "0.000000", Props::None},
    {4, 0.5f, "DlyR Fb", "dB", "-6.02060", Props::None},
    {5, kKeep, "DlyL FbPan", "%", "L:100<>0:R", Props::None},
    {6, 1.0f, "DlyR FbPan", "%", "L:0<>100:R", Props::None},
    {7, 0.0f, "DlyL FbInv", "", "off", Props::Switch},
    {7, 0.5f, "DlyL FbInv", "", "on", Props::Switch},
    {8, 1.0f, "DlyR FbInv", "", "on", Props::Switch},
    {9, 0.0f, "Mod LfoWave", "", "sin", Props::Steps5},
    {9, 0.25f, "Mod LfoWave", "", "sqr", Props::Steps5},
    {9, 0.5f, "Mod LfoWave", "", "tri", Props::Steps5},
    {9, 0.7f, "Mod LfoWave", "", "saw", Props::Steps5},
    {9, 1.0f, "Mod LfoWave", "", "rnd", Props::Steps5},
    {10, 0.5f, "Mod LfoRate", "Hz", "3.000000", Props::None},
    {10, 1.0f, "Mod LfoRate", "Hz", "15.00000", Props::None},
    {10, 0.0f, "Mod LfoRate", "Hz", "0.009999", Props::None},
    {11, 0.5f, "Mod LfoOffset", "deg", "L:0<>0:R", Props::None},
    {11, 1.0f, "Mod LfoOffset", "deg", "L:-90<>90+:R", Props::None},
    {11, 0.0f, "Mod LfoOffset", "deg", "L:+90<>90-:R", Props::None},
    {11, 0.75f, "Mod LfoOffset", "deg", "L:-45<>45+:R", Props::None},
    {12, kKeep, "Mod Source", "%", "L:0<>100:E", Props::None},
    {12, 0.0f, "Mod Source", "%", "L:100<>0:E", Props::None},
    {13, 0.5f, "Flt Mod", "%", "0", Props::None},
    {13, 0.498f, "Flt Mod", "%", "0", Props::None},
    {13, 0.0f, "Flt Mod", "%", "-100", Props::None},
    {13, 0.25f, "Flt Mod", "%", "-50", Props::None},
    {13, 1.0f, "Flt Mod", "%", "100", Props::None},
    {14, 0.0f, "Flt Type", "", "LPF", Props::Steps3},
    {14, 0.3333f, "Flt Type", "", "LPF", Props::Steps3},
    {14, 0.3334f, "Flt Type", "", "BPF", Props::Steps3},
    {14, 0.999f, "Flt Type", "", "HPF", Props::Steps3},
    {14, 1.0f, "Flt Type", "", "HPF", Props::Steps3},
    {15, 1.0f, "Flt Cutoff", "Hz", "16000", Props::None},
    {15, 0.5f, "Flt Cutoff", "Hz", "1010", Props::None},
    {15, 0.0f, "Flt Cutoff", "Hz", "50", Props::None},
    {16, 0.0f, "Flt Res", "", "0.000000", Props::None},
    {16, 1.0f, "Flt Res", "", "10.00000", Props::None},
    {17, 0.0f, "Vco Manual", "x", "0.500000", Props::None},
    {17, 0.5f, "Vco Manual", "x", "1.000000", Props::None},
    {17, 1.0f, "Vco Manual", "x", "2.000000", Props::None},
    {18, 0.5f, "Vco Mod", "%", "0", Props::None},
    {18, 0.0f, "Vco Mod", "%", "-100", Props::None},
    {19, 1.0f, "DlyL DlyInv", "", "on", Props::Switch},
    {20, 0.0f, "DlyR DlyInv", "", "off", Props::Switch},
    {21, 0.0f, "Drv Gain", "dB", "0.000000", Props::None},
    {21, 1.0f, "Drv Gain", "dB", "24.08240", Props::None}, // 20 log10(16), single precision
    {22, 0.0f, "Mod EnvSpeed", "ms", "100", Props::EnvSpeed},
    {22, 0.5f, "Mod EnvSpeed", "ms", "550", Props::EnvSpeed},
    {22, 1.0f, "Mod EnvSpeed", "ms", "1000", Props::EnvSpeed},
    {23, 0.0f, "Flt Mode", "", "in", Props::Steps3},
    {23, 0.5f, "Flt Mode", "", "fb", Props::Steps3},
    {23, 1.0f, "Flt Mode", "", "fx", Props::Steps3},
    {24, 0.0f, "DlyL Mode", "", "time", Props::Switch},
    {24, 1.0f, "DlyL Mode", "", "note", Props::Switch},
    {25, 1.0f, "DlyR Mode", "", "note", Props::Switch},
    {26, 0.0f, "DlyL Num", "", "1", Props::Steps5},
    {26, 0.5f, "DlyL Num", "", "5", Props::Steps5},
    {26, 1.0f, "DlyL Num", "", "9", Props::Steps5},
    {27, 0.7f, "DlyR Num", "", "7", Props::Steps5},
    {28, 0.0f, "DlyL Den", "", "1", Props::Steps13},
    {28, 5.5f / 13.0f, "DlyL Den", "", "8", Props::Steps13},
    {28, 1.0f, "DlyL Den", "", "96", Props::Steps13},
    {29, 0.5f, "DlyR Den", "", "12", Props::Steps13},
    {30, 0.0f, "DlyL Range", "ms", "100", Props::Steps3},
    {30, 0.5f, "DlyL Range", "ms", "1000", Props::Steps3},
    {30, kKeep, "DlyL Range", "ms", "5000", Props::Steps3},
    {31, 1.0f, "DlyR Range", "ms", "5000", Props::Steps3},
    {32, 0.0f, "Mod LfoMode", "", "freq", Props::Switch},
    {32, 1.0f, "Mod LfoMode", "", "note", Props::Switch},
    {33, 0.0f, "Mod LfoNum", "", "1", Props::Steps5},
    {33, 1.0f, "Mod LfoNum", "", "8", Props::Steps5},
    {34, 1.0f, "Mod LfoDen", "", "96", Props::Steps13},
    {35, kKeep, "DlyL Time", "ms", "2000.000000", Props::DelayTime},
    {35, 0.4f, "DlyL Time", "ms", "2000.000000", Props::DelayTime},
    {35, 1.0f, "DlyL Time", "ms", "5000.000000", Props::DelayTime},
    {35, 0.1f, "DlyL Time", "ms", "500.000000", Props::DelayTime},
    {36, kKeep, "DlyR Time", "ms", "2000.000000", Props::DelayTime},
    {37, 0.0f, "Rvb Mode", "", "fx", Props::Switch},
    {37, 1.0f, "Rvb Mode", "", "out", Props::Switch},
    {38, 0.0f, "Rvb Type", "", "spring", Props::Switch},
    {38, 1.0f, "Rvb Type", "", "plate", Props::Switch},
    {39, kKeep, "Rvb Damp", "%", "10.00000", Props::None},
    {39, 1.0f, "Rvb Damp", "%", "100.0000", Props::None},
    {40, 0.0f, "Rvb Amt", "%", "0.000000", Props::None},
    {40, 0.5f, "Rvb Amt", "%", "50.00000", Props::None},
    {41, 1.0f, "Main Bypass", "", "on", Props::Switch},
    {42, 1.0f, "Flt On", "", "on", Props::Switch},
    {43, 0.0f, "Drv On", "", "off", Props::Switch},
    {44, 1.0f, "Mod On", "", "on", Props::Switch},
    {45, kKeep, "Vco On", "", "on", Props::Switch},
    {45, 0.0f, "Vco On", "", "off", Props::Switch},
    {46, 1.0f, "Rvb On", "", "on", Props::Switch},
    {47, 0.0f, "Mod Sens", "%", "0", Props::None},
    {47, 0.5f, "Mod Sens", "%", "50", Props::None},
    {47, 1.0f, "Mod Sens", "%", "100", Props::None},
    // The controller assignments: names only.
    {48, kKeep, "CC# Main In", "", "", Props::None},
    {59, kKeep, "CC# Mod LfoOffset", "", "", Props::None},
    {60, kKeep, "CC# Mod Source", "", "", Props::None},
    {72, kKeep, "CC# DlyL Mode", "", "", Props::None},
    {95, kKeep, "CC# Mod Sens", "", "", Props::None},
    {96, kKeep, "", "", "", Props::None},
    {-1, kKeep, "", "", "", Props::None},
};

class ParameterTextTest : public EffectTest, public ::testing::WithParamInterface<TextCase> {};

// Compares the property answer with what the kind of control calls for. The caller must fill p
// with 0x5a before the query, because the selector checks look for that pattern. Flags are
// compared as a whole, so an extra flag fails just as a missing one does.
void expectProperties(Props kind, bool answered, const vst::VstParameterProperties& p) {
    if (kind == Props::None) {
        EXPECT_FALSE(answered);
        return;
    }
    // An ASSERT in a helper leaves only the helper. It keeps an unanswered p from being checked
    // field by field, while the calling test goes on to its own checks.
    ASSERT_TRUE(answered);
    switch (kind) {
    case Props::Switch:
        EXPECT_EQ(p.flags, vst::kVstParameterIsSwitch | vst::kVstParameterUsesIntegerMinMax |
                               vst::kVstParameterUsesIntStep);
        EXPECT_EQ(p.minInteger, 0);
        EXPECT_EQ(p.maxInteger, 1);
        EXPECT_EQ(p.stepInteger, 1);
        EXPECT_EQ(p.largeStepInteger, 1);
        break;
    case Props::Steps5:
    case Props::Steps3:
    case Props::Steps13: {
        // No integer range: the host keeps sending normalised values, one step of the selector apart.
        const float steps = kind == Props::Steps5 ? 5.0f : kind == Props::Steps3 ? 3.0f : 13.0f;
        EXPECT_EQ(p.flags, vst::kVstParameterUsesFloatStep);
        // The step is the width of one choice, 1 / steps, not the distance 1 / (steps - 1) that
        // would spread the choices from 0 to 1. With three choices a host sends 0, 1/3, 2/3 and 1,
        // which select 0, 1, 2 and again 2.
        EXPECT_FLOAT_EQ(p.stepFloat, 1.0f / steps);
        EXPECT_FLOAT_EQ(p.smallStepFloat, 1.0f / steps);
        EXPECT_FLOAT_EQ(p.largeStepFloat, 1.0f / steps);
        // Stands for a struct the effect did not touch. The integer range must still equal it, as
        // no integer flag is set for selectors.
        vst::VstParameterProperties unset;
        std::memset(&unset, 0x5a, sizeof(unset));
        EXPECT_EQ(p.minInteger, unset.minInteger);
        EXPECT_EQ(p.maxInteger, unset.maxInteger);
        // Each multiple of the step that a host sends selects the next choice; 1 stays on the last.
        for (int i = 0; i <= static_cast<int>(steps); ++i)
            EXPECT_EQ(quantizeStep(static_cast<float>(i) * p.stepFloat, static_cast<int>(steps)),
                      std::min(i, static_cast<int>(steps) - 1))
                << "step " << i << " of " << steps;
        break;
    }
    case Props::EnvSpeed:
        EXPECT_EQ(p.flags, vst::kVstParameterUsesFloatStep);
        // The parameter spans 100 to 1000 ms, so 1 / 900 = 0.00111 moves it by 1 ms, and the large
        // step, ten times that, by 10 ms.
        EXPECT_FLOAT_EQ(p.stepFloat, 0.0011111111f);
        EXPECT_FLOAT_EQ(p.smallStepFloat, 0.0011111111f);
        EXPECT_FLOAT_EQ(p.largeStepFloat, 0.011111111f);
        break;
    case Props::DelayTime:
        EXPECT_EQ(p.flags, vst::kVstParameterUsesFloatStep);
        // At the construction range of 5000 ms, 0.0001 amounts to 0.5 ms and the large step of 0.1
        // to 500 ms.
        EXPECT_FLOAT_EQ(p.stepFloat, 0.0001f);
        EXPECT_FLOAT_EQ(p.smallStepFloat, 0.0001f);
        EXPECT_FLOAT_EQ(p.largeStepFloat, 0.1f);
        break;
    // Not reached, since None returned above; listing it keeps every enumerator covered by the
    // switch.
    case Props::None:
        break;
    }
}

TEST_P(ParameterTextTest, HostReadsNameLabelDisplayAndProperties) {
    const TextCase& c = GetParam();
    // Rows with kKeep read the construction value instead, such as 2000 ms for both delay times.
    if (!std::isnan(c.value)) setParameter(c.index, c.value);
    EXPECT_EQ(text(vst::effGetParamName, c.index), c.name);
    EXPECT_EQ(text(vst::effGetParamLabel, c.index), c.label);
    // The display rows also pin where a selector changes: 0.3333 still shows LPF and 0.3334 shows
    // BPF, because the first of three choices ends at 1/3, and 1.0 stays on the last choice, HPF.
    EXPECT_EQ(display(c.index), c.display);

    // Fields the properties do not name stay as the host left them.
    vst::VstParameterProperties p;
    // The pattern is not 0, so that a field overwritten with 0 shows up as well.
    std::memset(&p, 0x5a, sizeof(p));
    // The query runs after the texts but on the same effect, and a non-zero result means that the
    // effect filled the struct.
    const bool answered = dispatch(vst::effGetParameterProperties, c.index, 0, &p) != 0;
    expectProperties(c.props, answered, p);
    vst::VstParameterProperties untouched;
    std::memset(&untouched, 0x5a, sizeof(untouched));
    // Compared as raw bytes, because a label full of 0x5a has no terminator and a string
    // comparison would run past its end.
    EXPECT_EQ(std::memcmp(p.label, untouched.label, sizeof(p.label)), 0);
    EXPECT_EQ(std::memcmp(p.shortLabel, untouched.shortLabel, sizeof(p.shortLabel)), 0);
    EXPECT_EQ(p.displayIndex, untouched.displayIndex);
    EXPECT_EQ(std::memcmp(p.categoryLabel, untouched.categoryLabel, sizeof(p.categoryLabel)), 0);
    if (c.props == Props::None) {
        // Without an answer nothing at all may change. Comparing the whole struct, including any
        // padding, works because memset gave both copies the same bytes.
        EXPECT_EQ(std::memcmp(&p, &untouched, sizeof(p)), 0);
    }
}

// Test names may hold only letters, digits and underscores, so index -1 becomes 999 to avoid the
// minus sign. Several rows share an index, and the row number at the end keeps their names apart:
// the first three rows become p0_0, p0_1 and p0_2.
std::string caseName(const ::testing::TestParamInfo<TextCase>& info) {
    std::string name = "p" + std::to_string(info.param.index < 0 ? 999 : info.param.index) + "_" +
                       std::to_string(info.index);
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, ParameterTextTest, ::testing::ValuesIn(kTextCases), caseName);

// The texts of every parameter for every awkward value a host may send: each text ends within its bound, and
// no byte past its terminator is written.
TEST_F(EffectTest, TextsStayWithinTheirBoundsForAnyValue) {
    // Both ends of the normal range, values beyond it, infinities, NaN and the smallest denormal.
    // NaN is really sent here, unlike kKeep in the table.
    const float values[] = {0.0f,
                            1.0f,
                            -1.0f,
                            2.0f,
                            1e30f,
                            -1e30f,
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::denorm_min()};
    for (float v : values) {
        // Runs past both ends of 0 to 95, so unknown indices are set and read too. The loops do
        // not make a new effect, so values set for earlier indices are still in force when later
        // texts are read, for instance a delay range when its time is shown.
        for (int i = -2; i < 100; ++i) {
            setParameter(i, v);
            struct Kind {
                vst::int32 opcode;
                // Counts the terminator, so the longest text allowed has bound - 1 characters.
                int bound;
            };
            for (Kind kind :
                 {Kind{vst::effGetParamName, kNameTextBytes}, Kind{vst::effGetParamLabel, kLabelTextBytes},
                  Kind{vst::effGetParamDisplay, kDisplayTextBytes}}) {
                char buffer[64];
                // 0x7f is no terminator, and it is positive whether char is signed or not, so the
                // comparison with the int 0x7f below holds on either kind of platform. If a call
                // writes nothing, strnlen finds no terminator and returns 64.
                std::memset(buffer, 0x7f, sizeof(buffer));
                dispatch(kind.opcode, i, 0, buffer);
                const size_t length = strnlen(buffer, sizeof(buffer));
                // An ASSERT, because the byte check below starts from length and means nothing
                // without a proper terminator.
                ASSERT_LT(length, static_cast<size_t>(kind.bound)) << "index " << i << " value " << v;
                // The terminator sits at length, so the untouched bytes begin one further on.
                for (size_t b = length + 1; b < sizeof(buffer); ++b)
                    ASSERT_EQ(buffer[b], 0x7f) << "index " << i << " wrote past its text";
            }
        }
    }
}

// The number rule on its own: digits are cut off, never rounded, to eight characters.
TEST(NumberRule, CutsFractionalDigitsToEightCharacters) {
    // The eight characters include sign and point, so -6.5 becomes -6.50000. Cutting shows when a
    // float lies just under its decimal: 0.01f is about 0.0099999998 and reads 0.009999. Whole
    // digits are kept: 12345678 fills the eight alone, and its point follows as a ninth character.
    struct Case {
        float x;
        const char* text;
    } cases[] = {{0.0f, "0.000000"},    {3.0f, "3.000000"},        {15.0f, "15.00000"}, {100.0f, "100.0000"},
                 {0.01f, "0.009999"},   {2.9999998f, "2.999999"},  {-6.5f, "-6.50000"}, {-100.0f, "-100.000"},
                 {1234.5f, "1234.500"}, {12345678.0f, "12345678."}};
    for (const Case& c : cases) {
        // Has to hold the nine characters of the last case and a terminator.
        char buffer[kDisplayTextBytes];
        float2string(c.x, buffer, sizeof(buffer));
        EXPECT_STREQ(buffer, c.text) << c.x;
    }
}

} // namespace
} // namespace ferrox::test
