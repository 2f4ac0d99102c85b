// The parameter table and the rules that turn a parameter's value into the texts and properties a host shows.
#include "effect/ParameterTable.h"

#include "engine/Constants.h"
#include "engine/EngineState.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace ferrox {

using R = DisplayRule;
using P = PropertyKind;

// One row per parameter, in index order. Columns: name, unit label, number of steps (0 continuous), display
// rule, step texts (or the balance format), properties reported to the host. The values the parameters start
// from are the engine's (kParameterInitValue).
constexpr ParameterInfo kParameterTable[kNumOwnParameters] = {
    {"Main In", "dB", 0, R::GainDb, {}, P::None},                                       // 0
    {"Main Out", "dB", 0, R::GainDb, {}, P::None},                                      // 1
    {"Main Mix", "%", 0, R::Balance, {"D:%d<>%d:W"}, P::None},                          // 2
    {"DlyL Fb", "dB", 0, R::ValueDb, {}, P::None},                                      // 3
    {"DlyR Fb", "dB", 0, R::ValueDb, {}, P::None},                                      // 4
    {"DlyL FbPan", "%", 0, R::Balance, {"L:%d<>%d:R"}, P::None},                        // 5
    {"DlyR FbPan", "%", 0, R::Balance, {"L:%d<>%d:R"}, P::None},                        // 6
    {"DlyL FbInv", "", 2, R::Stepped, {"off", "on"}, P::Switch},                        // 7
    {"DlyR FbInv", "", 2, R::Stepped, {"off", "on"}, P::Switch},                        // 8
    {"Mod LfoWave", "", 5, R::Stepped, {"sin", "sqr", "tri", "saw", "rnd"}, P::Steps5}, // 9
    {"Mod LfoRate", "Hz", 0, R::LfoRate, {}, P::None},                                  // 10
    {"Mod LfoOffset", "deg", 0, R::PhaseOffset, {}, P::None},                           // 11
    {"Mod Source", "%", 0, R::Balance, {"L:%d<>%d:E"}, P::None},                        // 12
    {"Flt Mod", "%", 0, R::SignedBipolar, {}, P::None},                                 // 13
    {"Flt Type", "", 3, R::Stepped, {"LPF", "BPF", "HPF"}, P::Steps3},                  // 14
    {"Flt Cutoff", "Hz", 0, R::Cutoff, {}, P::None},                                    // 15
    {"Flt Res", "", 0, R::Times10, {}, P::None},                                        // 16
    {"Vco Manual", "x", 0, R::VcoManual, {}, P::None},                                  // 17
    {"Vco Mod", "%", 0, R::SignedBipolar, {}, P::None},                                 // 18
    {"DlyL DlyInv", "", 2, R::Stepped, {"off", "on"}, P::Switch},                       // 19
    {"DlyR DlyInv", "", 2, R::Stepped, {"off", "on"}, P::Switch},                       // 20
    {"Drv Gain", "dB", 0, R::DriveDb, {}, P::None},                                     // 21
    {"Mod EnvSpeed", "ms", 0, R::EnvSpeed, {}, P::EnvSpeedSteps},                       // 22
    {"Flt Mode", "", 3, R::Stepped, {"in", "fb", "fx"}, P::Steps3},                     // 23
    {"DlyL Mode", "", 2, R::Stepped, {"time", "note"}, P::Switch},                      // 24
    {"DlyR Mode", "", 2, R::Stepped, {"time", "note"}, P::Switch},                      // 25
    {"DlyL Num", "", 5, R::DelayNumerator, {}, P::Steps5},                              // 26
    {"DlyR Num", "", 5, R::DelayNumerator, {}, P::Steps5},                              // 27
    {"DlyL Den", "", 13, R::Denominator, {}, P::Steps13},                               // 28
    {"DlyR Den", "", 13, R::Denominator, {}, P::Steps13},                               // 29
    {"DlyL Range", "ms", 3, R::DelayRange, {}, P::Steps3},                              // 30
    {"DlyR Range", "ms", 3, R::DelayRange, {}, P::Steps3},                              // 31
    {"Mod LfoMode", "", 2, R::Stepped, {"freq", "note"}, P::Switch},                    // 32
    {"Mod LfoNum", "", 5, R::LfoNumerator, {}, P::Steps5},                              // 33
    {"Mod LfoDen", "", 13, R::Denominator, {}, P::Steps13},                             // 34
    {"DlyL Time", "ms", 0, R::DelayTimeLeft, {}, P::DelayTimeSteps},                    // 35
    {"DlyR Time", "ms", 0, R::DelayTimeRight, {}, P::DelayTimeSteps},                   // 36
    {"Rvb Mode", "", 2, R::Stepped, {"fx", "out"}, P::Switch},                          // 37
    {"Rvb Type", "", 2, R::Stepped, {"spring", "plate"}, P::Switch},                    // 38
    {"Rvb Damp", "%", 0, R::Times100, {}, P::None},                                     // 39
    {"Rvb Amt", "%", 0, R::Times100, {}, P::None},                                      // 40
    {"Main Bypass", "", 2, R::Stepped, {"off", "on"}, P::Switch},                       // 41
    {"Flt On", "", 2, R::Stepped, {"off", "on"}, P::Switch},                            // 42
    {"Drv On", "", 2, R::Stepped, {"off", "on"}, P::Switch},                            // 43
    {"Mod On", "", 2, R::Stepped, {"off", "on"}, P::Switch},                            // 44
    {"Vco On", "", 2, R::Stepped, {"off", "on"}, P::Switch},                            // 45
    {"Rvb On", "", 2, R::Stepped, {"off", "on"}, P::Switch},                            // 46
    {"Mod Sens", "%", 0, R::SignedUnipolar, {}, P::None},                               // 47
};

namespace {

// Put before an own parameter's name to name the assignment parameter that lies kNumOwnParameters
// further on.
constexpr const char* kAssignmentPrefix = "CC# ";

// Written as a loop because the count has to run at compile time for tableFitsBounds.
constexpr int textLength(const char* s) {
    int n = 0;
    while (s[n] != 0)
        ++n;
    return n;
}

// Walks the whole table at compile time, so a new row that breaks a rule stops the build. Names
// are measured with the assignment prefix in front, since parameterName writes both forms into the
// same bound. Stepped rows need a text for each step and so can have at most five; the 13-step
// rows pass because their rule reads a number table instead of texts.
constexpr bool tableFitsBounds() {
    for (const ParameterInfo& p : kParameterTable) {
        if (textLength(kAssignmentPrefix) + textLength(p.name) + 1 > kNameTextBytes) return false;
        if (textLength(p.label) + 1 > kLabelTextBytes) return false;
        for (const char* t : p.texts)
            if (t && textLength(t) + 1 > kDisplayTextBytes) return false;
        if (p.display == DisplayRule::Stepped)
            for (int i = 0; i < p.steps; ++i)
                if (i >= 5 || !p.texts[i]) return false;
        if (p.display == DisplayRule::Balance && !p.texts[0]) return false;
    }
    return true;
}
static_assert(tableFitsBounds(),
              "a table text is longer than its bound, or a step or balance text is missing");

// The attribute makes the compiler check the arguments against the format: the format is argument
// 3 and the values start at argument 4.
void formatText(char* text, int bytes, const char* format, ...) __attribute__((format(printf, 3, 4)));

void formatText(char* text, int bytes, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The text is formatted here first and then cut to the caller's bound by copyText, so a long
    // number loses its tail instead of running past the host's buffer.
    char local[64];
    std::vsnprintf(local, sizeof(local), format, args);
    va_end(args);
    copyText(text, local, bytes);
}

void decibels(float gain, char* text) {
    // Zero and negative gains have no logarithm and show as "-oo". NaN fails the second test on
    // purpose, passes through log10 and comes out of float2string as "nan".
    if (!(gain > 0.0f) && gain == gain) {
        copyText(text, "-oo", kDisplayTextBytes);
        return;
    }
    float2string(20.0f * std::log10(gain), text, kDisplayTextBytes);
}

// a = floor(|m| 100 + 0.5); the sign only when m < 0 and a is not 0.
void signedPercent(float m, char* text) {
    // Rounds to the nearest whole percent before the sign is decided. For m = -0.004 the sum is
    // 0.9, a is 0 and the text is "0", not "-0"; for m = -0.5 it is "-50".
    const int a = truncToInt(std::floor(std::fabs(m) * 100.0f + 0.5f));
    if (m < 0.0f && a != 0)
        formatText(text, kDisplayTextBytes, "-%d", a);
    else
        formatText(text, kDisplayTextBytes, "%d", a);
}

// Maps v from 0..1 to -90..90 degrees around the centre 0.5 and shows the same amount on both
// sides with opposite signs. For v = 0.75, o is a quarter of pi and a is 45, giving
// "L:-45<>45+:R"; v = 0 gives "L:+90<>90-:R", which with its terminator exactly fills the display
// bound.
void phaseOffset(float v, char* text) {
    const float o = (v - 0.5f) * kPi;
    const int a = truncToInt(std::floor(std::fabs(o) / kHalfPi * 90.0f + 0.5f));
    if (a == 0)
        copyText(text, "L:0<>0:R", kDisplayTextBytes);
    else if (o > 0.0f)
        formatText(text, kDisplayTextBytes, "L:-%d<>%d+:R", a, a);
    else
        formatText(text, kDisplayTextBytes, "L:+%d<>%d-:R", a, a);
}

} // namespace

// The terminator is always written when there is room for at least one byte, and one byte is kept
// back for it. A null source counts as empty text; a null target or a bound of zero or less writes
// nothing.
void copyText(char* text, const char* source, int bytes) {
    if (!text || bytes <= 0) return;
    int n = 0;
    if (source)
        while (n < bytes - 1 && source[n] != 0)
            ++n;
    // The guard keeps memcpy from being called with a null source, where n is still 0.
    if (n > 0) std::memcpy(text, source, static_cast<size_t>(n));
    text[n] = 0;
}

// Converting a double outside the int range, or a NaN, is undefined behaviour in C++, so those
// cases are answered before the cast. The lowest int is written as a subtraction because
// 2147483648 does not fit an int literal.
int truncToInt(double x) {
    if (!(x == x)) return 0;
    if (x >= 2147483647.0) return 2147483647;
    if (x <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(x);
}

// The factor 101 gives each of the 101 results 0..100 an equal stretch of v: 0.5 gives 50.5 and so
// 50, while exactly 1 gives 101 and is limited to 100. The negated comparison also catches NaN.
int balanceShare(float v) {
    const float f = std::floor(101.0f * v);
    if (!(f > 0.0f)) return 0;
    if (f >= 100.0f) return 100;
    return static_cast<int>(f);
}

void float2string(float x, char* text, int bytes) {
    // Must come first: infinities and NaN print without a decimal point, so the strchr below would
    // find nothing to subtract from.
    if (!std::isfinite(x)) {
        copyText(text, std::isnan(x) ? "nan" : (x < 0.0f ? "-inf" : "inf"), bytes);
        return;
    }
    // The float's exact decimal expansion: a float is a multiple of 2^-149, so 149 fractional decimal digits
    // hold it without rounding, and cutting the digits below gives the truncated text.
    char digits[200];
    // The absolute value is printed and the sign added separately. The largest float has 39
    // integer digits, so with the point, 149 decimals and the terminator the text needs 190 bytes
    // and fits.
    std::snprintf(digits, sizeof(digits), "%.149f", static_cast<double>(std::fabs(x)));
    const char* point = std::strchr(digits, '.');
    const int intDigits = static_cast<int>(point - digits);
    char out[sizeof(digits)];
    int n = 0;
    if (x < 0.0f) out[n++] = '-';
    std::memcpy(out + n, digits, static_cast<size_t>(intDigits));
    n += intDigits;
    out[n++] = '.';
    // Fills up to 8 characters, counting the sign and the point: -12.5 becomes "-12.5000". Integer
    // digits are never dropped here, so 123456789 becomes "123456789." with no fraction, and only
    // the caller's bound can shorten it.
    for (const char* f = point + 1; n < 8 && *f; ++f)
        out[n++] = *f;
    out[n] = 0;
    copyText(text, out, bytes);
}

void int2string(float x, char* text, int bytes) {
    formatText(text, bytes, "%d", truncToInt(x));
}

// The index range is twice the table: the second half reuses the first half's names behind the
// prefix, so index 58 reads row 10 and gives "CC# Mod LfoRate". Any other index gives empty text.
void parameterName(int index, char* text) {
    if (index >= 0 && index < kNumOwnParameters) {
        copyText(text, kParameterTable[index].name, kNameTextBytes);
    } else if (index >= kNumOwnParameters && index < 2 * kNumOwnParameters) {
        char name[kNameTextBytes];
        // Nothing is cut here, since tableFitsBounds has measured prefix, name and terminator
        // together.
        std::snprintf(name, sizeof(name), "%s%s", kAssignmentPrefix,
                      kParameterTable[index - kNumOwnParameters].name);
        copyText(text, name, kNameTextBytes);
    } else {
        copyText(text, "", kNameTextBytes);
    }
}

// Assignment parameters have a name but no unit, so the second half of the index range gets empty
// text, as do invalid indices.
void parameterLabel(int index, char* text) {
    copyText(text, (index >= 0 && index < kNumOwnParameters) ? kParameterTable[index].label : "",
             kLabelTextBytes);
}

// Most rules compute the text from v alone. LfoRate, Cutoff and the two delay times ignore v and
// read the engine, so their text follows the engine's state and does not preview a value that has
// not reached it.
void parameterDisplay(int index, float v, const EngineState& engine, char* text) {
    if (index < 0 || index >= kNumOwnParameters) {
        copyText(text, "", kDisplayTextBytes);
        return;
    }
    const ParameterInfo& p = kParameterTable[index];
    // Only the rules that index a text or number table use step; continuous rows leave it at 0.
    const int step = p.steps > 0 ? quantizeStep(v, p.steps) : 0;
    switch (p.display) {
    case R::GainDb:
        // Square law: v = 0.5 is unity gain and shows 0 dB, v = 1 is a gain of 4, about 12 dB, and
        // v = 0 shows "-oo".
        decibels(4.0f * v * v, text);
        break;
    case R::ValueDb:
        decibels(v, text);
        break;
    case R::DriveDb:
        // The gain runs from 1 at v = 0 to 16 at v = 1, so the text goes from 0 to about 24 dB and
        // "-oo" does not occur in that range.
        decibels(std::pow(2.0f, 4.0f * v), text);
        break;
    case R::Balance: {
        // b is the right-hand share and the left one is its complement, so the two add up to 100:
        // for "Main Mix", v = 0.25 gives b = 25 and "D:75<>25:W".
        const int b = balanceShare(v);
        char local[kDisplayTextBytes];
        // The format comes from the table above (two %d).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        std::snprintf(local, sizeof(local), p.texts[0], 100 - b, b);
#pragma GCC diagnostic pop
        copyText(text, local, kDisplayTextBytes);
        break;
    }
    case R::Stepped:
        copyText(text, p.texts[step], kDisplayTextBytes);
        break;
    case R::LfoRate:
        float2string(engine.lfoRateHz, text, kDisplayTextBytes);
        break;
    case R::PhaseOffset:
        phaseOffset(v, text);
        break;
    case R::SignedBipolar:
        // The centre v = 0.5 shows "0", v = 0.25 shows "-50" and v = 1 shows "100".
        signedPercent(2.0f * v - 1.0f, text);
        break;
    case R::SignedUnipolar:
        signedPercent(v, text);
        break;
    case R::Cutoff:
        int2string(engine.smoothTarget[kSmoothCutoff], text, kDisplayTextBytes);
        break;
    case R::Times10:
        float2string(10.0f * v, text, kDisplayTextBytes);
        break;
    case R::VcoManual:
        // A factor of one octave either way: 0.5 at v = 0, 1 at the centre and 2 at v = 1.
        float2string(std::pow(2.0f, 2.0f * v - 1.0f), text, kDisplayTextBytes);
        break;
    case R::EnvSpeed:
        // The 0.5 inside 100.5 rounds to the nearest millisecond: v = 0 gives 100, v = 0.5 gives
        // 550 and v = 1 gives 1000.
        formatText(text, kDisplayTextBytes, "%d", truncToInt(std::floor(900.0f * v + 100.5f)));
        break;
    case R::DelayNumerator:
        formatText(text, kDisplayTextBytes, "%d", kDelayNumerators[step]);
        break;
    case R::LfoNumerator:
        formatText(text, kDisplayTextBytes, "%d", kLfoNumerators[step]);
        break;
    case R::Denominator:
        formatText(text, kDisplayTextBytes, "%d", kDenominators[step]);
        break;
    case R::DelayRange:
        formatText(text, kDisplayTextBytes, "%d", static_cast<int>(kDelayRangeMs[step]));
        break;
    case R::DelayTimeLeft:
        // "%f" rounds to six decimals, unlike float2string, which cuts digits off; the display
        // bound then keeps at most 12 characters, so 1000 still shows whole as "1000.000000".
        formatText(text, kDisplayTextBytes, "%f", static_cast<double>(engine.delayTimeMs[0]));
        break;
    case R::DelayTimeRight:
        formatText(text, kDisplayTextBytes, "%f", static_cast<double>(engine.delayTimeMs[1]));
        break;
    case R::Times100:
        float2string(100.0f * v, text, kDisplayTextBytes);
        break;
    }
}

// Bad indices, a null record and rows of kind None are refused before anything is written.
// Otherwise only the flags and the fields those flags announce are set; the other fields keep what
// the caller put there.
bool parameterProperties(int index, vst::VstParameterProperties* properties) {
    if (index < 0 || index >= kNumOwnParameters || !properties) return false;
    const PropertyKind kind = kParameterTable[index].properties;
    // Assigns flags outright, clearing whatever the record held, so further flags have to be added
    // after this call, as the Switch case does.
    auto integerRange = [properties](int minimum, int maximum) {
        properties->flags = vst::kVstParameterUsesIntegerMinMax | vst::kVstParameterUsesIntStep;
        properties->minInteger = minimum;
        properties->maxInteger = maximum;
        properties->stepInteger = 1;
        properties->largeStepInteger = 1;
    };
    // Sets no integer range flag, so the parameter stays on the normalised 0..1 scale and the
    // steps are fractions of it.
    auto floatSteps = [properties](float step, float smallStep, float largeStep) {
        properties->flags = vst::kVstParameterUsesFloatStep;
        properties->stepFloat = step;
        properties->smallStepFloat = smallStep;
        properties->largeStepFloat = largeStep;
    };
    switch (kind) {
    case P::None:
        return false;
    case P::Switch:
        integerRange(0, 1);
        properties->flags |= vst::kVstParameterIsSwitch;
        return true;
    // Hosts that read an integer range send and automate the raw integers (1..N), which setParameter reads
    // as the top step beyond 1; the selectors keep the normalised range and step from one choice to the next.
    case P::Steps5:
        floatSteps(1.0f / 5.0f, 1.0f / 5.0f, 1.0f / 5.0f);
        return true;
    case P::Steps3:
        floatSteps(1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f);
        return true;
    case P::Steps13:
        floatSteps(1.0f / 13.0f, 1.0f / 13.0f, 1.0f / 13.0f);
        return true;
    case P::EnvSpeedSteps: // 1 ms and 10 ms of the 900 ms span
        floatSteps(1.0f / 900.0f, 1.0f / 900.0f, 1.0f / 90.0f);
        return true;
    case P::DelayTimeSteps:
        floatSteps(0.0001f, 0.0001f, 0.1f);
        return true;
    }
    // Reached only by a kind that has no case above. With no default label, compilers can warn
    // when a new PropertyKind is left out of the switch.
    return false;
}

} // namespace ferrox
