// The effect's own parameters as the VST host sees them: names, labels, display texts and properties, all
// read from the parameter description (engine/ParameterDescriptions.h).
#pragma once

#include "engine/ParameterDescriptions.h"
#include "presets/Program.h"
#include "vst/VstInterface.h"

namespace ferrox {

// Room for the longest text of each kind written into a host buffer, terminator included. Every text write
// goes through these bounds and writes no more than its text needs.
//   names:   "CC# Mod LfoOffset" (17 characters) -> 18 bytes
//   labels:  "deg" (3) -> within the interface's nominal 8 bytes
//   display: "L:-90<>90+:R" (12) -> 13 bytes; longer numbers from values outside 0..1 are cut at the bound
constexpr int kNameTextBytes = 18;
constexpr int kLabelTextBytes = vst::kVstMaxParamStrLen;
constexpr int kDisplayTextBytes = 13;

struct EngineState;

// Balance share b = floor(101 v) with 101 v in single precision, limited to 0..100 (NaN gives 0).
int balanceShare(float v);

// The VST number rule: sign, integer digits, point, then fractional digits cut off (not rounded) so that the
// text has 8 characters. text receives at most `bytes` bytes.
void float2string(float x, char* text, int bytes);
// trunc(x) as an int, limited to the int range; NaN gives 0.
int truncToInt(double x);
// Decimal digits of x truncated towards zero (values beyond the int range are limited to it).
void int2string(float x, char* text, int bytes);

// Texts for index 0..47 (other indices: empty text). text must hold the kind's bound above. The display reads
// the value tables and, for LFO rate, cutoff and delay times, the values in force from the engine.
void parameterName(int index, char* text);
void parameterLabel(int index, char* text);
void parameterDisplay(int index, float value, const EngineState& engine, char* text);
// The editor's four-digit readout of index 0..47 at stored value v, by the row's display rule, with the
// values in force from the engine: the outputs as EditorServices::getDisplayInfo names them. A number writes
// value, pointPos, showSign and mode 0; a balance value, pointPos 0, showSign false and mode 1..3; a note
// fraction only numerator and denominator; an index without a readout writes nothing.
void parameterReadout(int index, float v, const EngineState& engine, int& value, int& pointPos,
                      bool& showSign, int& mode, int& numerator, int& denominator);
// A number in four digits with the point placed for its magnitude: 9.999, 99.99, 999.9, 9999 (sign applied).
void numberReadout(float x, int& value, int& pointPos);
// Fills the record for the indices that have properties and answers true; otherwise false, record untouched.
bool parameterProperties(int index, vst::VstParameterProperties* properties);

// Writes at most bytes - 1 characters of source and the terminator (no more than the text needs).
void copyText(char* text, const char* source, int bytes);

} // namespace ferrox
