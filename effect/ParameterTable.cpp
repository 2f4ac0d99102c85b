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

constexpr bool tableFitsBounds() {
    for (const ParameterDescription& p : kParameterDescriptions) {
        if (textLength(kAssignmentPrefix) + textLength(p.name) + 1 > kNameTextBytes) return false;
        if (textLength(p.label) + 1 > kLabelTextBytes) return false;
        for (const char* t : p.texts)
            if (t && textLength(t) + 1 > kDisplayTextBytes) return false;
    }
    return true;
}
static_assert(tableFitsBounds(), "a parameter's name, label or text is longer than its bound");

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
    if (!(gain > 0.0f) && gain == gain) {
        copyText(text, "-oo", kDisplayTextBytes);
        return;
    }
    float2string(mapping::decibelsOfGain(gain), text, kDisplayTextBytes);
}

// Gains below 10^-4.9 (-98 dB) read as the decibel floor.
constexpr float kReadoutGainFloor = 1.2589254e-5f;

float readoutDecibels(float gain) {
    return gain >= kReadoutGainFloor ? mapping::decibelsOfGain(gain) : mapping::kDecibelFloor;
}

// The number of a table the step of a numerator, denominator or range row selects; 0 for other rows.
int stepEntry(const ParameterDescription& p, int step) {
    switch (p.display) {
    case R::DelayNumerator:
        return kDelayNumerators[step];
    case R::LfoNumerator:
        return kLfoNumerators[step];
    case R::Denominator:
        return kDenominators[step];
    case R::DelayRange:
        return static_cast<int>(kDelayRangeMs[step]);
    default:
        return 0;
    }
}

// The note fractions the readout shows: either row of a pair shows both.
struct NoteFraction {
    int numerator;
    int denominator;
};
constexpr NoteFraction kNoteFractions[] = {
    {kDlyLNum, kDlyLDen}, {kDlyRNum, kDlyRDen}, {kModLfoNum, kModLfoDen}};

int stepEntryOf(int index, const EngineState& engine) {
    const ParameterDescription& p = kParameterDescriptions[index];
    return stepEntry(p, quantizeStep(engine.paramValue[index], p.steps));
}

// The two shares of a balance in four digits: first end's share times 100 plus the second end's share; the
// mode tells where the shares meet (1: 0 and 100, 2: both two-digit, 3: 100 and 0).
void balanceReadout(float v, int& value, int& mode) {
    const int b = balanceShare(v);
    mode = b == 100 ? 1 : (b > 0 ? 2 : 3);
    value = b > 0 ? (100 - b) * 100 + b : 1000;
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

// o: the offset in radians.
void phaseOffset(float o, char* text) {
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

void parameterName(int index, char* text) {
    if (index >= 0 && index < kNumOwnParameters) {
        copyText(text, kParameterDescriptions[index].name, kNameTextBytes);
    } else if (index >= kNumOwnParameters && index < 2 * kNumOwnParameters) {
        char name[kNameTextBytes];
        std::snprintf(name, sizeof(name), "%s%s", kAssignmentPrefix,
                      kParameterDescriptions[index - kNumOwnParameters].name);
        copyText(text, name, kNameTextBytes);
    } else {
        copyText(text, "", kNameTextBytes);
    }
}

void parameterLabel(int index, char* text) {
    copyText(text, (index >= 0 && index < kNumOwnParameters) ? kParameterDescriptions[index].label : "",
             kLabelTextBytes);
}

void parameterDisplay(int index, float v, const EngineState& engine, char* text) {
    if (index < 0 || index >= kNumOwnParameters) {
        copyText(text, "", kDisplayTextBytes);
        return;
    }
    const ParameterDescription& p = kParameterDescriptions[index];
    const int step = p.steps > 0 ? quantizeStep(v, p.steps) : 0;
    switch (p.display) {
    case R::GainDb:
    case R::ValueDb:
    case R::DriveDb:
        decibels(p.engine.toUnit(v), text);
        break;
    case R::Balance: {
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
        phaseOffset(p.engine.toUnit(v), text);
        break;
    case R::SignedBipolar:
        signedPercent(p.engine.toUnit(v), text);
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
        float2string(p.shown.toUnit(v), text, kDisplayTextBytes);
        break;
    case R::EnvSpeed:
        formatText(text, kDisplayTextBytes, "%d", truncToInt(std::floor(p.engine.toUnit(v) + 0.5f)));
        break;
    case R::DelayNumerator:
    case R::LfoNumerator:
    case R::Denominator:
    case R::DelayRange:
        formatText(text, kDisplayTextBytes, "%d", stepEntry(p, step));
        break;
    case R::DelayTimeLeft:
        formatText(text, kDisplayTextBytes, "%f", static_cast<double>(engine.delayTimeMs[0]));
        break;
    case R::DelayTimeRight:
        formatText(text, kDisplayTextBytes, "%f", static_cast<double>(engine.delayTimeMs[1]));
        break;
    case R::Times100:
        float2string(p.shown.toUnit(v), text, kDisplayTextBytes);
        break;
    }
}

void numberReadout(float x, int& value, int& pointPos) {
    const float a = std::fabs(x);
    if (a < 10.0f) {
        value = truncToInt(a * 1000.0f + 0.5f);
        pointPos = 1;
    } else if (a < 100.0f) {
        value = truncToInt(a * 100.0f + 0.5f);
        pointPos = 2;
    } else if (a < 1000.0f) {
        value = truncToInt(a * 10.0f + 0.5f);
        pointPos = 3;
    } else {
        value = truncToInt(a + 0.5f);
        pointPos = 0;
    }
    if (x < 0.0f) value = -value;
}

void parameterReadout(int index, float v, const EngineState& engine, int& value, int& pointPos,
                      bool& showSign, int& mode, int& numerator, int& denominator) {
    if (index < 0 || index >= kNumOwnParameters) return;
    const ParameterDescription& p = kParameterDescriptions[index];
    // The engine's value in force where the intake takes it from the row alone (its mapping and limits).
    const float inForce = engineValueOf(p, v);
    float x = 0.0f;
    bool sign = false;
    switch (p.display) {
    case R::GainDb:
    case R::ValueDb:
        x = readoutDecibels(inForce);
        sign = true;
        break;
    case R::DriveDb:
        x = mapping::decibelsOfGain(inForce);
        sign = true;
        break;
    case R::Balance:
        balanceReadout(v, value, mode);
        pointPos = 0;
        showSign = false;
        return;
    case R::LfoRate:
        x = engine.lfoRateHz;
        break;
    case R::PhaseOffset:
        x = inForce * 90.0f / kHalfPi;
        sign = true;
        break;
    case R::SignedBipolar:
        x = inForce * 100.0f;
        sign = true;
        break;
    case R::SignedUnipolar:
    case R::Times10:
        x = 10.0f * v;
        break;
    case R::Cutoff:
        x = engine.smoothTarget[kSmoothCutoff] / 1000.0f;
        break;
    case R::VcoManual:
        x = p.shown.toUnit(limitedValue(v));
        break;
    case R::EnvSpeed:
        x = inForce;
        break;
    case R::DelayTimeLeft:
        x = engine.delayTimeMs[0];
        break;
    case R::DelayTimeRight:
        x = engine.delayTimeMs[1];
        break;
    case R::Times100:
        x = p.shown.toUnit(v);
        break;
    case R::DelayNumerator:
    case R::LfoNumerator:
    case R::Denominator:
        for (const NoteFraction& f : kNoteFractions)
            if (index == f.numerator || index == f.denominator) {
                numerator = stepEntryOf(f.numerator, engine);
                denominator = stepEntryOf(f.denominator, engine);
            }
        return;
    case R::Stepped:
    case R::DelayRange:
        return;
    }
    numberReadout(x, value, pointPos);
    showSign = sign;
    mode = 0;
}

bool parameterProperties(int index, vst::VstParameterProperties* properties) {
    if (index < 0 || index >= kNumOwnParameters || !properties) return false;
    const ParameterDescription& p = kParameterDescriptions[index];
    auto floatSteps = [properties](float step, float smallStep, float largeStep) {
        properties->flags = vst::kVstParameterUsesFloatStep;
        properties->stepFloat = step;
        properties->smallStepFloat = smallStep;
        properties->largeStepFloat = largeStep;
    };
    if (p.steps == 2) { // a 0..1 switch in integer steps
        properties->flags =
            vst::kVstParameterUsesIntegerMinMax | vst::kVstParameterUsesIntStep | vst::kVstParameterIsSwitch;
        properties->minInteger = 0;
        properties->maxInteger = 1;
        properties->stepInteger = 1;
        properties->largeStepInteger = 1;
        return true;
    }
    // Hosts that read an integer range send and automate the raw integers (1..N), which setParameter reads
    // as the top step beyond 1; the selectors keep the normalised range and step from one choice to the next.
    if (p.steps > 2) {
        const float step = 1.0f / static_cast<float>(p.steps);
        floatSteps(step, step, step);
        return true;
    }
    if (p.unit == ParamUnit::Millisecond) { // 1 ms and 10 ms of the span
        const float span = p.shown.toUnit(1.0f) - p.shown.toUnit(0.0f);
        floatSteps(1.0f / span, 1.0f / span, 10.0f / span);
        return true;
    }
    if (p.display == R::DelayTimeLeft || p.display == R::DelayTimeRight) {
        floatSteps(0.0001f, 0.0001f, 0.1f);
        return true;
    }
    return false;
}

} // namespace ferrox
