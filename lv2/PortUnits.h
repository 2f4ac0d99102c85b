// How each own parameter appears as an LV2 control port: its kind, unit, range and default, all read from the
// parameter description (engine/ParameterDescriptions.h).
#pragma once

#include "engine/ParameterDescriptions.h"
#include "lv2/Instance.h"

#include <string>

namespace ferrox {
namespace lv2 {

// What kind of port a parameter makes: what a host sees of its row (ShownKind, named by the host mapping of
// the row, the formulas with it).
using PortKind = ShownKind;

// Where a decibel port ends at the bottom: this value and below are silence (v = 0).
constexpr float kDbFloor = mapping::kDecibelFloor;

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
