// How each own parameter appears as an LV2 control port: its kind, unit, range and default, all derived from
// the parameter table's display rule, so the table stays the one description of the parameters.
#pragma once

#include "lv2/Instance.h"

#include <string>

namespace ferrox {
namespace lv2 {

enum class PortKind : unsigned char {
    GainDb,        // 20 log10(4 v^2), the floor standing for v = 0
    ValueDb,       // 20 log10(v), the floor standing for v = 0
    DriveDb,       // 20 log10(2^(4 v))
    Percent,       // 100 v
    SignedPercent, // 200 v - 100
    Degrees,       // (v - 0.5) 180
    LfoHz,         // 16^v - 1
    CutoffHz,      // 64 2^(8 v) - 14
    Factor,        // 2^(2 v - 1)
    Milliseconds,  // 900 v + 100
    Toggle,        // 0 or 1
    Steps,         // step index 0 .. steps - 1
    Normalised,    // v itself
};

// Where a decibel port ends at the bottom: this value and below are silence (v = 0).
constexpr float kDbFloor = -100.0f;

struct PortRange {
    float minimum;
    float maximum;
    float defaultValue;
};

PortKind portKind(int index);
// The port's range and the port value of the parameter's construction value.
PortRange portRange(int index);
// The LV2 units suffix (units:db, units:ms, ...) or null for unitless ports.
const char* portUnit(int index);
// The port symbol: the parameter's name in lower case with "_" for each space ("Main In" -> "main_in").
std::string portSymbol(int index);

} // namespace lv2
} // namespace ferrox
