// Port kinds and the conversion between normalised values and port values.
#include "lv2/PortUnits.h"

#include "effect/ParameterTable.h"
#include "engine/Parameters.h"
#include "engine/Steps.h"

#include <cmath>
#include <cstring>

namespace ferrox {
namespace lv2 {

namespace {

// Gain of the decibel floor: 10^(kDbFloor / 20).
constexpr float kFloorGain = 1e-5f;

// Both comparisons are false for NaN, so NaN passes through unchanged; portValue and
// normalizedValue replace it before they call this.
float limit(float x, float lo, float hi) {
    return x < lo ? lo : (x > hi ? hi : x);
}

// The step count is tested first, so the two texts are read only for a two-step parameter. The
// match is exact and case-sensitive: two steps with other labels make a Steps port with indices 0
// and 1 instead of a Toggle.
bool isOffOnSwitch(const ParameterInfo& p) {
    return p.steps == 2 && std::strcmp(p.texts[0], "off") == 0 && std::strcmp(p.texts[1], "on") == 0;
}

// Cutting off at the floor gain keeps log10 away from zero, where it would give minus infinity.
float decibels(float gain) {
    return gain > kFloorGain ? 20.0f * std::log10(gain) : kDbFloor;
}

// The floor maps to a gain of exactly 0 rather than 1e-5, so silence survives the trip to port
// units and back.
float gainOf(float db) {
    return db > kDbFloor ? std::pow(10.0f, db / 20.0f) : 0.0f;
}

} // namespace

PortKind portKind(int index) {
    if (index < 0 || index >= kNumOwnParameters) return PortKind::Normalised;
    const ParameterInfo& p = kParameterTable[index];
    // A step count takes precedence over the display rule, which only decides the kind of
    // continuous parameters.
    if (p.steps > 0) return isOffOnSwitch(p) ? PortKind::Toggle : PortKind::Steps;
    switch (p.display) {
    case DisplayRule::GainDb:
        return PortKind::GainDb;
    case DisplayRule::ValueDb:
        return PortKind::ValueDb;
    case DisplayRule::DriveDb:
        return PortKind::DriveDb;
    case DisplayRule::Balance:
    case DisplayRule::SignedUnipolar:
    case DisplayRule::Times100:
        return PortKind::Percent;
    case DisplayRule::SignedBipolar:
        return PortKind::SignedPercent;
    case DisplayRule::PhaseOffset:
        return PortKind::Degrees;
    case DisplayRule::LfoRate:
        return PortKind::LfoHz;
    case DisplayRule::Cutoff:
        return PortKind::CutoffHz;
    case DisplayRule::VcoManual:
        return PortKind::Factor;
    case DisplayRule::EnvSpeed:
        return PortKind::Milliseconds;
    default:
        // "Flt Res" has no unit; the delay times are a share of the range another parameter picks.
        return PortKind::Normalised;
    }
}

float portValue(int index, float v) {
    if (index < 0 || index >= kNumOwnParameters) return v;
    if (!(v == v)) v = 0.0f;
    v = limit(v, 0.0f, 1.0f);
    switch (portKind(index)) {
    case PortKind::GainDb:
        // Half travel is unity: v = 0.5 gives a gain of 1 and 0 dB, while v = 1 gives a gain of 4,
        // about 12.04 dB.
        return decibels(4.0f * v * v);
    case PortKind::ValueDb:
        return decibels(v);
    case PortKind::DriveDb:
        // The logarithm cancels the power of two, leaving a straight line from 0 to about 24.08
        // dB.
        return 80.0f * std::log10(2.0f) * v;
    case PortKind::Percent:
        return 100.0f * v;
    case PortKind::SignedPercent:
        return 200.0f * v - 100.0f;
    case PortKind::Degrees:
        return (v - 0.5f) * 180.0f;
    case PortKind::LfoHz:
        return std::pow(16.0f, v) - 1.0f;
    case PortKind::CutoffHz:
        // Runs from 50 at v = 0 to 64 * 256 - 14 = 16370 at v = 1.
        return 64.0f * std::exp2(8.0f * v) - 14.0f;
    case PortKind::Factor:
        return std::exp2(2.0f * v - 1.0f);
    case PortKind::Milliseconds:
        return 900.0f * v + 100.0f;
    case PortKind::Toggle:
        return static_cast<float>(quantizeStep(v, 2));
    case PortKind::Steps:
        return static_cast<float>(quantizeStep(v, kParameterTable[index].steps));
    case PortKind::Normalised:
        return v;
    }
    return v;
}

// Inverse of portValue. The input is limited in port units first, which keeps the logarithms below
// in their domain: a Factor port, for example, never goes under 0.5. An index outside the table
// passes the value through, as portValue does.
float normalizedValue(int index, float p) {
    if (index < 0 || index >= kNumOwnParameters) return p;
    const PortRange range = portRange(index);
    // The minimum corresponds to v = 0, the same value portValue substitutes for NaN.
    if (!(p == p)) p = range.minimum;
    p = limit(p, range.minimum, range.maximum);
    float v = 0.0f;
    switch (portKind(index)) {
    case PortKind::GainDb:
        // Undoes the square law: 0 dB is a gain of 1, and the root of 1 / 4 gives v = 0.5.
        v = std::sqrt(gainOf(p) / 4.0f);
        break;
    case PortKind::ValueDb:
        v = gainOf(p);
        break;
    case PortKind::DriveDb:
        v = p / (80.0f * std::log10(2.0f));
        break;
    case PortKind::Percent:
        v = p / 100.0f;
        break;
    case PortKind::SignedPercent:
        v = (p + 100.0f) / 200.0f;
        break;
    case PortKind::Degrees:
        v = p / 180.0f + 0.5f;
        break;
    case PortKind::LfoHz:
        v = std::log(p + 1.0f) / std::log(16.0f);
        break;
    case PortKind::CutoffHz:
        v = std::log2((p + 14.0f) / 64.0f) / 8.0f;
        break;
    case PortKind::Factor:
        v = (std::log2(p) + 1.0f) / 2.0f;
        break;
    case PortKind::Milliseconds:
        v = (p - 100.0f) / 900.0f;
        break;
    case PortKind::Toggle:
        v = p >= 0.5f ? 1.0f : 0.0f;
        break;
    case PortKind::Steps: {
        const int n = kParameterTable[index].steps;
        // Rounds to the nearest index with halves going up, so 1.5 selects step 2. The index does
        // not tell where inside the step the parameter stood, which is why the UI's portEvent
        // compares in port units before it sets anything.
        const int step = static_cast<int>(std::floor(p + 0.5f));
        v = stepCenter(step < 0 ? 0 : (step >= n ? n - 1 : step), n);
        break;
    }
    case PortKind::Normalised:
        v = p;
        break;
    }
    // Absorbs floating-point rounding in the inverse formulas, which could land just outside 0..1
    // at the ends.
    return limit(v, 0.0f, 1.0f);
}

PortRange portRange(int index) {
    if (index < 0 || index >= kNumOwnParameters) return {0.0f, 1.0f, 0.0f};
    PortRange r{0.0f, 1.0f, 0.0f};
    switch (portKind(index)) {
    case PortKind::GainDb:
    case PortKind::ValueDb:
        r = {kDbFloor, portValue(index, 1.0f), 0.0f};
        break;
    case PortKind::Steps:
        r = {0.0f, static_cast<float>(kParameterTable[index].steps - 1), 0.0f};
        break;
    case PortKind::Normalised:
    case PortKind::Toggle:
        break;
    default:
        // Equal ends mark the range as not yet computed, for the test below.
        r = {0.0f, 0.0f, 0.0f};
        break;
    }
    // The continuous kinds span what their mapping gives at the ends of 0..1.
    if (r.minimum == r.maximum) {
        // This relies on each continuous mapping rising with v; a falling one would swap minimum
        // and maximum and break the limiting in normalizedValue.
        r.minimum = portValue(index, 0.0f);
        r.maximum = portValue(index, 1.0f);
    }
    r.defaultValue = portValue(index, kParameterInitValue[index]);
    return r;
}

const char* portUnit(int index) {
    // No index check is needed here: portKind answers Normalised for an index outside the table,
    // which has no unit.
    switch (portKind(index)) {
    case PortKind::GainDb:
    case PortKind::ValueDb:
    case PortKind::DriveDb:
        return "db";
    case PortKind::Percent:
    case PortKind::SignedPercent:
        return "pc";
    case PortKind::Degrees:
        return "degree";
    case PortKind::LfoHz:
    case PortKind::CutoffHz:
        return "hz";
    case PortKind::Factor:
        return "coef";
    case PortKind::Milliseconds:
        return "ms";
    default:
        return nullptr;
    }
}

std::string portSymbol(int index) {
    if (index < 0 || index >= kNumOwnParameters) return std::string();
    std::string symbol;
    for (const char* c = kParameterTable[index].name; *c; ++c) {
        const char x = *c;
        // Only ASCII capitals and spaces are changed, independent of the locale. Other characters
        // are copied as they are, so table names must otherwise hold only what an LV2 symbol
        // allows, and names differing only in case would collide.
        symbol += x == ' ' ? '_' : (x >= 'A' && x <= 'Z' ? static_cast<char>(x - 'A' + 'a') : x);
    }
    return symbol;
}

} // namespace lv2
} // namespace ferrox
