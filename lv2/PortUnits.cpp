// Port kinds and the conversion between normalised values and port values, read from the parameter
// description.
#include "lv2/PortUnits.h"

#include "engine/Steps.h"

namespace ferrox {
namespace lv2 {

namespace {

// Both comparisons are false for NaN, so NaN passes through unchanged; portValue and
// normalizedValue replace it before they call this.
float limit(float x, float lo, float hi) {
    return x < lo ? lo : (x > hi ? hi : x);
}

// The port symbols: each parameter's name in lower case with "_" for each space, none repeated and none the
// time port's "time".
constexpr char symbolChar(char x) {
    return x == ' ' ? '_' : (x >= 'A' && x <= 'Z' ? static_cast<char>(x - 'A' + 'a') : x);
}
constexpr bool sameSymbol(const char* a, const char* b) {
    while (*a && symbolChar(*a) == symbolChar(*b)) {
        ++a;
        ++b;
    }
    return symbolChar(*a) == symbolChar(*b);
}
constexpr bool symbolsDistinct() {
    for (int i = 0; i < kNumOwnParameters; ++i) {
        if (sameSymbol(kParameterDescriptions[i].name, "time")) return false;
        for (int j = 0; j < i; ++j)
            if (sameSymbol(kParameterDescriptions[i].name, kParameterDescriptions[j].name)) return false;
    }
    return true;
}
static_assert(symbolsDistinct(), "two parameters would share an LV2 port symbol");
static_assert(kTimeIn == parameterPort(kNumOwnParameters) && kNumOwnParameters == kNumParams,
              "the parameter ports are the rows of the description, in order, before the time port");

} // namespace

PortKind portKind(int index) {
    if (index < 0 || index >= kNumOwnParameters) return PortKind::Normalised;
    // "Flt Res" has no unit; the delay times are a share of the range another parameter picks: both are
    // Normalised.
    return shownKind(kParameterDescriptions[index]);
}

float portValue(int index, float v) {
    if (index < 0 || index >= kNumOwnParameters) return v;
    v = limitedValue(v);
    const ParameterDescription& p = kParameterDescriptions[index];
    if (p.steps > 0) return static_cast<float>(quantizeStep(v, p.steps));
    return p.shown.toUnit(v);
}

float normalizedValue(int index, float value) {
    if (index < 0 || index >= kNumOwnParameters) return value;
    const PortRange range = portRange(index);
    if (!(value == value)) value = range.minimum;
    value = limit(value, range.minimum, range.maximum);
    const ParameterDescription& p = kParameterDescriptions[index];
    float v = 0.0f;
    if (p.kind == ParamKind::Switch) {
        v = value >= 0.5f ? 1.0f : 0.0f;
    } else if (p.steps > 0) {
        const int step = static_cast<int>(std::floor(value + 0.5f));
        v = stepCenter(step < 0 ? 0 : (step >= p.steps ? p.steps - 1 : step), p.steps);
    } else {
        v = p.shown.fromUnit(value);
    }
    return limitedValue(v);
}

PortRange portRange(int index) {
    if (index < 0 || index >= kNumOwnParameters) return {0.0f, 1.0f, 0.0f};
    // Every kind spans what its mapping gives at the ends of 0..1 (a stepped one its first and last step).
    return {portValue(index, 0.0f), portValue(index, 1.0f),
            portValue(index, kParameterDescriptions[index].start)};
}

const char* portUnit(int index) {
    if (index < 0 || index >= kNumOwnParameters || kParameterDescriptions[index].steps > 0) return nullptr;
    switch (kParameterDescriptions[index].unit) {
    case ParamUnit::Decibel:
        return "db";
    case ParamUnit::Percent:
        return "pc";
    case ParamUnit::Degree:
        return "degree";
    case ParamUnit::Hertz:
        return "hz";
    case ParamUnit::Factor:
        return "coef";
    case ParamUnit::Millisecond:
        return "ms";
    case ParamUnit::None:
        break;
    }
    return nullptr;
}

std::string portSymbol(int index) {
    if (index < 0 || index >= kNumOwnParameters) return std::string();
    std::string symbol;
    for (const char* c = kParameterDescriptions[index].name; *c; ++c)
        symbol += symbolChar(*c);
    return symbol;
}

} // namespace lv2
} // namespace ferrox
