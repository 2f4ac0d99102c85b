// The one description of the 48 own parameters: names, label, unit, start value, kind and steps, the mapping
// to the engine's unit and to the unit a host shows, each with its inverse, what a host sees of the value,
// the rule for the display text and the range the engine keeps its value in; with them the tempo's range,
// start and mapping. The engine's intake, the VST texts and properties, the LV2 ports and bundle and the
// editor take their facts from kParameterDescriptions and write none of them again; the renderer and the docs
// tool read them back through the plug-in they load.
#pragma once

#include "engine/Constants.h"
#include "engine/Parameters.h"
#include "engine/Steps.h"

#include <cmath>
#include <limits>

namespace ferrox {

// What a host sees of a row's value: a number in the unit of one of the host mappings (each host mapping
// names its own below), a switch's two positions or a stepped row's step index. The LV2 ports are made by it.
enum class ShownKind : unsigned char {
    Normalised,    // v itself
    GainDb,        // decibels of 4 v^2, the floor standing for v = 0
    ValueDb,       // decibels of v, the floor standing for v = 0
    DriveDb,       // decibels of 2^(4 v)
    Percent,       // 100 v
    SignedPercent, // 200 v - 100
    Degrees,       // phase offset in degrees
    LfoHz,         // the LFO rate in Hz
    CutoffHz,      // the cutoff in Hz
    Factor,        // clock factor
    Milliseconds,  // envelope speed in ms
    Toggle,        // a switch: 0 or 1
    Steps,         // a stepped row: step index 0 .. steps - 1
};

// A mapping from a normalised value v (0..1) to a value in some unit, and its inverse. fromUnit(toUnit(v)) is
// v within float rounding over 0..1; both are total (NaN in gives NaN out, callers limit first). A host
// mapping also says what a host sees of it and whether a host best lays out a control in its unit on a
// logarithmic scale; the engine's own units keep the defaults.
struct UnitMapping {
    float (*toUnit)(float v);
    float (*fromUnit)(float u);
    ShownKind kind = ShownKind::Normalised;
    bool logarithmic = false;
};

// A received value limited to the range the mappings are defined for, 0..1; NaN becomes 0. What the
// engine's intake maps, so a mapping of it gives the engine's value in force.
inline float limitedValue(float v) {
    if (!(v >= 0.0f)) return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

// The ranges of the engine's own units that are narrower than a mapping gives: the LFO rate (manual or
// synchronised), the cutoff target before the Nyquist limit, and the resonance.
inline constexpr float kMinLfoRateHz = 0.01f;
inline constexpr float kMaxLfoRateHz = 15.0f;
inline constexpr float kMaxCutoffHz = 16000.0f;
inline constexpr float kMinResonance = 0.05f;

// The tempo the engine is made with, and the range a tempo is taken in (a host's, the editor's).
inline constexpr float kMinTempoBpm = 30.0f;
inline constexpr float kMaxTempoBpm = 400.0f;
inline constexpr float kStartTempoBpm = 120.0f;

namespace mapping {

// Gain of the decibel floor: 10^(kDecibelFloor / 20). At and below the floor a decibel value stands for v =
// 0.
inline constexpr float kDecibelFloor = -100.0f;
inline constexpr float kFloorGain = 1e-5f;

// 20 log10(gain), with no floor: every decibel figure of a gain, text, readout or port, is this number.
inline float decibelsOfGain(float gain) {
    return 20.0f * std::log10(gain);
}
inline float decibels(float gain) {
    return gain > kFloorGain ? decibelsOfGain(gain) : kDecibelFloor;
}
inline float gainOfDecibels(float db) {
    return db > kDecibelFloor ? std::pow(10.0f, db / 20.0f) : 0.0f;
}

inline constexpr UnitMapping kIdentity{[](float v) { return v; }, [](float u) { return u; }};
// Square-law gain 4 v^2: 0 at v = 0, unity at v = 0.5, +12 dB at v = 1.
inline constexpr UnitMapping kSquareGain{[](float v) { return 4.0f * v * v; },
                                         [](float g) { return std::sqrt(g / 4.0f); }};
// Exponential gain 2^(4 v): unity to +24 dB.
inline constexpr UnitMapping kExpGain{[](float v) { return std::exp2(4.0f * v); },
                                      [](float g) { return std::log2(g) / 4.0f; }};
// Bipolar -1..1 about the centre.
inline constexpr UnitMapping kBipolar{[](float v) { return 2.0f * (v - 0.5f); },
                                      [](float b) { return b / 2.0f + 0.5f; }};
// Phase offset in radians, -pi/2..pi/2.
inline constexpr UnitMapping kOffsetRadians{[](float v) { return (v - 0.5f) * kPi; },
                                            [](float r) { return r / kPi + 0.5f; }};
// LFO rate in Hz, 16^v - 1: 0..15 Hz, 3 Hz at the centre.
inline constexpr UnitMapping kLfoHz{[](float v) { return std::pow(16.0f, v) - 1.0f; },
                                    [](float f) { return std::log(f + 1.0f) / std::log(16.0f); },
                                    ShownKind::LfoHz};
// Filter cutoff in Hz, 64 2^(8 v) - 14: 50 Hz to 16370 Hz, eight octaves.
inline constexpr UnitMapping kCutoffHz{[](float v) { return 64.0f * std::exp2(8.0f * v) - 14.0f; },
                                       [](float f) { return std::log2((f + 14.0f) / 64.0f) / 8.0f; },
                                       ShownKind::CutoffHz, true};
// Envelope speed in ms, 900 v + 100.
inline constexpr UnitMapping kEnvelopeMs{[](float v) { return 900.0f * v + 100.0f; },
                                         [](float ms) { return (ms - 100.0f) / 900.0f; },
                                         ShownKind::Milliseconds};

// The units a host shows, where they differ from the engine's.
inline constexpr UnitMapping kSquareGainDb{[](float v) { return decibels(4.0f * v * v); },
                                           [](float db) { return std::sqrt(gainOfDecibels(db) / 4.0f); },
                                           ShownKind::GainDb};
inline constexpr UnitMapping kGainDb{[](float v) { return decibels(v); },
                                     [](float db) { return gainOfDecibels(db); }, ShownKind::ValueDb};
// 20 log10(2^(4 v)) in closed form.
inline constexpr UnitMapping kExpGainDb{[](float v) { return 80.0f * std::log10(2.0f) * v; },
                                        [](float db) { return db / (80.0f * std::log10(2.0f)); },
                                        ShownKind::DriveDb};
inline constexpr UnitMapping kPercent{[](float v) { return 100.0f * v; }, [](float p) { return p / 100.0f; },
                                      ShownKind::Percent};
inline constexpr UnitMapping kSignedPercent{[](float v) { return 200.0f * v - 100.0f; },
                                            [](float p) { return (p + 100.0f) / 200.0f; },
                                            ShownKind::SignedPercent};
inline constexpr UnitMapping kOffsetDegrees{[](float v) { return (v - 0.5f) * 180.0f; },
                                            [](float d) { return d / 180.0f + 0.5f; }, ShownKind::Degrees};
// Clock factor 2^(2 v - 1): an octave either side of the centre.
inline constexpr UnitMapping kFactor{[](float v) { return std::exp2(2.0f * v - 1.0f); },
                                     [](float x) { return (std::log2(x) + 1.0f) / 2.0f; }, ShownKind::Factor,
                                     true};

// The tempo: a normalised tempo t (0..1) is 30 + 370 t BPM, the editor's tempo control and the value the
// effect reports to it.
inline constexpr UnitMapping kTempoBpm{
    [](float t) { return t * (kMaxTempoBpm - kMinTempoBpm) + kMinTempoBpm; },
    [](float bpm) { return (bpm - kMinTempoBpm) / (kMaxTempoBpm - kMinTempoBpm); }};

} // namespace mapping

enum class ParamKind : unsigned char {
    Continuous,
    Stepped, // steps positions, each with its text (or a number from a tempo table)
    Switch,  // two positions, "off" and "on"
};

// The unit of the value a host shows (the LV2 port's unit; None: the normalised value or the step index).
enum class ParamUnit : unsigned char { None, Decibel, Percent, Degree, Hertz, Factor, Millisecond };

// How a parameter's value becomes its display text and the editor's four-digit readout (both written out by
// effect/ParameterTable.cpp). v is the stored value; "in force" is what the engine made of it.
enum class DisplayRule : unsigned char {
    GainDb,         // decibels of 4 v^2; readout: signed dB of the gain in force, -100 below -98 dB
    ValueDb,        // decibels of v; readout as GainDb
    DriveDb,        // decibels of 2^(4 v); readout: signed dB of the gain in force, no floor
    Balance,        // texts[0] filled with 100 - b and b, b = floor(101 v) limited to 0..100; readout: both
    Stepped,        // texts[step]; no readout
    LfoRate,        // number: the LFO rate in force (free or synchronised); readout the same
    PhaseOffset,    // stereo phase offset in degrees; readout: signed degrees
    SignedBipolar,  // signed percent of 2 v - 1; readout the same, signed
    SignedUnipolar, // signed percent of v; readout: 10 v
    Cutoff,         // integer: the cutoff target in force; readout: the same in kHz
    Times10,        // number: 10 v; readout the same
    VcoManual,      // number: 2^(2 v - 1); readout the same
    EnvSpeed,       // integer: floor(900 v + 100.5); readout: 900 v + 100
    DelayNumerator, // "%d" of the delay numerator of the step; readout: its line's note fraction
    LfoNumerator,   // "%d" of the LFO numerator of the step; readout: the LFO's note fraction
    Denominator,    // "%d" of the denominator of the step; readout: its line's or the LFO's note fraction
    DelayRange,     // "%d" of the delay range of the step; no readout
    DelayTimeLeft,  // "%f" of the left delay time in force; readout the same
    DelayTimeRight, // "%f" of the right delay time in force; readout the same
    Times100,       // number: 100 v; readout the same
};

// The range the engine keeps a row's engine value in, where it is narrower than the engine mapping's.
inline constexpr float kUnlimited = std::numeric_limits<float>::infinity();
struct EngineLimits {
    float low = -kUnlimited;
    float high = kUnlimited;
};

struct ParameterDescription {
    ParamIndex index;
    const char* tagName; // the index's name in code
    const char* name;    // the host's name
    const char* label;   // the short unit label beside the display
    ParamUnit unit;
    float start; // the value an engine is made with
    ParamKind kind;
    int steps; // 0: continuous
    const char* texts[5];
    UnitMapping engine; // to the engine's unit
    UnitMapping shown;  // to the unit a host shows
    DisplayRule display;
    EngineLimits limits = {}; // of the engine's value, in the engine's unit; unlimited when not given
};

// One row per parameter, in index order. Columns: index, tag name, host name, label, host unit, start value,
// kind, steps, step texts (or the balance format), engine mapping, host mapping, display rule and, where the
// engine keeps its value in a narrower range, that range.
// clang-format off
inline constexpr ParameterDescription kParameterDescriptions[kNumParams] = {
#define FERROX_ROW(i, ...) {i, #i, __VA_ARGS__}
    FERROX_ROW(kMainIn,       "Main In",       "dB",  ParamUnit::Decibel,     0.5f, ParamKind::Continuous, 0, {}, mapping::kSquareGain, mapping::kSquareGainDb, DisplayRule::GainDb),
    FERROX_ROW(kMainOut,      "Main Out",      "dB",  ParamUnit::Decibel,     0.5f, ParamKind::Continuous, 0, {}, mapping::kSquareGain, mapping::kSquareGainDb, DisplayRule::GainDb),
    FERROX_ROW(kMainMix,      "Main Mix",      "%",   ParamUnit::Percent,     0.5f, ParamKind::Continuous, 0, {"D:%d<>%d:W"}, mapping::kIdentity, mapping::kPercent, DisplayRule::Balance),
    FERROX_ROW(kDlyLFb,       "DlyL Fb",       "dB",  ParamUnit::Decibel,     0.0f, ParamKind::Continuous, 0, {}, mapping::kIdentity, mapping::kGainDb, DisplayRule::ValueDb),
    FERROX_ROW(kDlyRFb,       "DlyR Fb",       "dB",  ParamUnit::Decibel,     0.0f, ParamKind::Continuous, 0, {}, mapping::kIdentity, mapping::kGainDb, DisplayRule::ValueDb),
    FERROX_ROW(kDlyLFbPan,    "DlyL FbPan",    "%",   ParamUnit::Percent,     0.0f, ParamKind::Continuous, 0, {"L:%d<>%d:R"}, mapping::kIdentity, mapping::kPercent, DisplayRule::Balance),
    FERROX_ROW(kDlyRFbPan,    "DlyR FbPan",    "%",   ParamUnit::Percent,     0.0f, ParamKind::Continuous, 0, {"L:%d<>%d:R"}, mapping::kIdentity, mapping::kPercent, DisplayRule::Balance),
    FERROX_ROW(kDlyLFbInv,    "DlyL FbInv",    "",    ParamUnit::None,        0.0f, ParamKind::Switch,     2, {"off", "on"}, mapping::kIdentity, mapping::kIdentity, DisplayRule::Stepped),
    FERROX_ROW(kDlyRFbInv,    "DlyR FbInv",    "",    ParamUnit::None,        0.0f, ParamKind::Switch,     2, {"off", "on"}, mapping::kIdentity, mapping::kIdentity, DisplayRule::Stepped),
    FERROX_ROW(kModLfoWave,   "Mod LfoWave",   "",    ParamUnit::None,        0.0f, ParamKind::Stepped,    5, {"sin", "sqr", "tri", "saw", "rnd"}, mapping::kIdentity, mapping::kIdentity, DisplayRule::Stepped),
    FERROX_ROW(kModLfoRate,   "Mod LfoRate",   "Hz",  ParamUnit::Hertz,       0.5f, ParamKind::Continuous, 0, {}, mapping::kLfoHz, mapping::kLfoHz, DisplayRule::LfoRate, {kMinLfoRateHz, kMaxLfoRateHz}),
    FERROX_ROW(kModLfoOffset, "Mod LfoOffset", "deg", ParamUnit::Degree,      0.5f, ParamKind::Continuous, 0, {}, mapping::kOffsetRadians, mapping::kOffsetDegrees, DisplayRule::PhaseOffset),
    FERROX_ROW(kModSource,    "Mod Source",    "%",   ParamUnit::Percent,     1.0f, ParamKind::Continuous, 0, {"L:%d<>%d:E"}, mapping::kIdentity, mapping::kPercent, DisplayRule::Balance),
    FERROX_ROW(kFltMod,       "Flt Mod",       "%",   ParamUnit::Percent,     0.5f, ParamKind::Continuous, 0, {}, mapping::kBipolar, mapping::kSignedPercent, DisplayRule::SignedBipolar),
    FERROX_ROW(kFltType,      "Flt Type",      "",    ParamUnit::None,        0.0f, ParamKind::Stepped,    3, {"LPF", "BPF", "HPF"}, mapping::kIdentity, mapping::kIdentity, DisplayRule::Stepped),
    FERROX_ROW(kFltCutoff,    "Flt Cutoff",    "Hz",  ParamUnit::Hertz,       1.0f, ParamKind::Continuous, 0, {}, mapping::kCutoffHz, mapping::kCutoffHz, DisplayRule::Cutoff, {-kUnlimited, kMaxCutoffHz}),
    FERROX_ROW(kFltRes,       "Flt Res",       "",    ParamUnit::None,        0.0f, ParamKind::Continuous, 0, {}, mapping::kIdentity, mapping::kIdentity, DisplayRule::Times10, {kMinResonance}),
    FERROX_ROW(kVcoManual,    "Vco Manual",    "x",   ParamUnit::Factor,      0.5f, ParamKind::Continuous, 0, {}, mapping::kBipolar, mapping::kFactor, DisplayRule::VcoManual),
    FERROX_ROW(kVcoMod,       "Vco Mod",       "%",   ParamUnit::Percent,     0.5f, ParamKind::Continuous, 0, {}, mapping::kBipolar, mapping::kSignedPercent, DisplayRule::SignedBipolar),
    FERROX_ROW(kDlyLDlyInv,   "DlyL DlyInv",   "",    ParamUnit::None,        0.0f, ParamKind::Switch,     2, {"off", "on"}, mapping::kIdentity, mapping::kIdentity, DisplayRule::Stepped),
    FERROX_ROW(kDlyRDlyInv,   "DlyR DlyInv",   "",    ParamUnit::None,        0.0f, ParamKind::Switch,     2, {"off", "on"}, mapping::kIdentity, mapping::kIdentity, DisplayRule::Stepped),
    FERROX_ROW(kDrvGain,      "Drv Gain",      "dB",  ParamUnit::Decibel,     0.0f, ParamKind::Continuous, 0, {}, mapping::kExpGain, mapping::kExpGainDb, DisplayRule::DriveDb),
    FERROX_ROW(kModEnvSpeed,  "Mod EnvSpeed",  "ms",  ParamUnit::Millisecond, 0.0f, ParamKind::Continuous, 0, {}, mapping::kEnvelopeMs, mapping::kEnvelopeMs, DisplayRule::EnvSpeed),
    FERROX_ROW(kFltMode,      "Flt Mode",      "",    ParamUnit::None,        0.0f, ParamKind::Stepped,    3, {"in", "fb", "fx"}, mapping::kIdentity, mapping::kIdentity, DisplayRule::Stepped),
    FERROX_ROW(kDlyLMode,     "DlyL Mode",     "",    ParamUnit::None,        0.0f, ParamKind::Stepped,    2, {"time", "note"}, mapping::kIdentity, mapping::kIdentity, DisplayRule::Stepped),
    FERROX_ROW(kDlyRMode,     "DlyR Mode",     "",    ParamUnit::None,        0.0f, ParamKind::Stepped,    2, {"time", "note"}, mapping::kIdentity, mapping::kIdentity, DisplayRule::Stepped),
    FERROX_ROW(kDlyLNum,      "DlyL Num",      "",    ParamUnit::None,        0.0f, ParamKind::Stepped,    5, {}, mapping::kIdentity, mapping::kIdentity, DisplayRule::DelayNumerator),
    FERROX_ROW(kDlyRNum,      "DlyR Num",      "",    ParamUnit::None,        0.0f, ParamKind::Stepped,    5, {}, mapping::kIdentity, mapping::kIdentity, DisplayRule::DelayNumerator),
    FERROX_ROW(kDlyLDen,      "DlyL Den",      "",    ParamUnit::None,        0.0f, ParamKind::Stepped,   13, {}, mapping::kIdentity, mapping::kIdentity, DisplayRule::Denominator),
    FERROX_ROW(kDlyRDen,      "DlyR Den",      "",    ParamUnit::None,        0.0f, ParamKind::Stepped,   13, {}, mapping::kIdentity, mapping::kIdentity, DisplayRule::Denominator),
    FERROX_ROW(kDlyLRange,    "DlyL Range",    "ms",  ParamUnit::None, 2.5f / 3.0f, ParamKind::Stepped,    3, {}, mapping::kIdentity, mapping::kIdentity, DisplayRule::DelayRange),
    FERROX_ROW(kDlyRRange,    "DlyR Range",    "ms",  ParamUnit::None, 2.5f / 3.0f, ParamKind::Stepped,    3, {}, mapping::kIdentity, mapping::kIdentity, DisplayRule::DelayRange),
    FERROX_ROW(kModLfoMode,   "Mod LfoMode",   "",    ParamUnit::None,        0.0f, ParamKind::Stepped,    2, {"freq", "note"}, mapping::kIdentity, mapping::kIdentity, DisplayRule::Stepped),
    FERROX_ROW(kModLfoNum,    "Mod LfoNum",    "",    ParamUnit::None,        0.0f, ParamKind::Stepped,    5, {}, mapping::kIdentity, mapping::kIdentity, DisplayRule::LfoNumerator),
    FERROX_ROW(kModLfoDen,    "Mod LfoDen",    "",    ParamUnit::None,        0.0f, ParamKind::Stepped,   13, {}, mapping::kIdentity, mapping::kIdentity, DisplayRule::Denominator),
    FERROX_ROW(kDlyLTime,     "DlyL Time",     "ms",  ParamUnit::None,        0.4f, ParamKind::Continuous, 0, {}, mapping::kIdentity, mapping::kIdentity, DisplayRule::DelayTimeLeft),
    FERROX_ROW(kDlyRTime,     "DlyR Time",     "ms",  ParamUnit::None,        0.4f, ParamKind::Continuous, 0, {}, mapping::kIdentity, mapping::kIdentity, DisplayRule::DelayTimeRight),
    FERROX_ROW(kRvbMode,      "Rvb Mode",      "",    ParamUnit::None,        0.0f, ParamKind::Stepped,    2, {"fx", "out"}, mapping::kIdentity, mapping::kIdentity, DisplayRule::Stepped),
    FERROX_ROW(kRvbType,      "Rvb Type",      "",    ParamUnit::None,        0.0f, ParamKind::Stepped,    2, {"spring", "plate"}, mapping::kIdentity, mapping::kIdentity, DisplayRule::Stepped),
    FERROX_ROW(kRvbDamp,      "Rvb Damp",      "%",   ParamUnit::Percent,     0.1f, ParamKind::Continuous, 0, {}, mapping::kIdentity, mapping::kPercent, DisplayRule::Times100),
    FERROX_ROW(kRvbAmt,       "Rvb Amt",       "%",   ParamUnit::Percent,     0.0f, ParamKind::Continuous, 0, {}, mapping::kIdentity, mapping::kPercent, DisplayRule::Times100),
    FERROX_ROW(kMainBypass,   "Main Bypass",   "",    ParamUnit::None,        0.0f, ParamKind::Switch,     2, {"off", "on"}, mapping::kIdentity, mapping::kIdentity, DisplayRule::Stepped),
    FERROX_ROW(kFltOn,        "Flt On",        "",    ParamUnit::None,        0.0f, ParamKind::Switch,     2, {"off", "on"}, mapping::kIdentity, mapping::kIdentity, DisplayRule::Stepped),
    FERROX_ROW(kDrvOn,        "Drv On",        "",    ParamUnit::None,        0.0f, ParamKind::Switch,     2, {"off", "on"}, mapping::kIdentity, mapping::kIdentity, DisplayRule::Stepped),
    FERROX_ROW(kModOn,        "Mod On",        "",    ParamUnit::None,        0.0f, ParamKind::Switch,     2, {"off", "on"}, mapping::kIdentity, mapping::kIdentity, DisplayRule::Stepped),
    FERROX_ROW(kVcoOn,        "Vco On",        "",    ParamUnit::None,        1.0f, ParamKind::Switch,     2, {"off", "on"}, mapping::kIdentity, mapping::kIdentity, DisplayRule::Stepped),
    FERROX_ROW(kRvbOn,        "Rvb On",        "",    ParamUnit::None,        0.0f, ParamKind::Switch,     2, {"off", "on"}, mapping::kIdentity, mapping::kIdentity, DisplayRule::Stepped),
    FERROX_ROW(kModSens,      "Mod Sens",      "%",   ParamUnit::Percent,     0.0f, ParamKind::Continuous, 0, {}, mapping::kExpGain, mapping::kPercent, DisplayRule::SignedUnipolar),
#undef FERROX_ROW
};
// clang-format on

// The engine's value of a received value v: the row's engine mapping of v limited to 0..1, kept within the
// row's engine limits (the cutoff's Nyquist limit, which follows the sample rate, is the intake's).
inline float engineValueOf(const ParameterDescription& row, float v) {
    const float u = row.engine.toUnit(limitedValue(v));
    return u < row.limits.low ? row.limits.low : (u > row.limits.high ? row.limits.high : u);
}

// What a host sees of a row: its host mapping's kind, or a switch's or a stepped row's.
constexpr ShownKind shownKind(const ParameterDescription& row) {
    if (row.kind == ParamKind::Switch) return ShownKind::Toggle;
    if (row.kind == ParamKind::Stepped) return ShownKind::Steps;
    return row.shown.kind;
}

// The engine's value, and the step, of a row's start value.
inline float startEngineValue(int index) {
    return engineValueOf(kParameterDescriptions[index], kParameterDescriptions[index].start);
}
inline int startStep(int index) {
    return quantizeStep(kParameterDescriptions[index].start, kParameterDescriptions[index].steps);
}

namespace description_checks {
constexpr bool sameText(const char* a, const char* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}
// The label a host shows beside a value in each unit.
constexpr const char* unitLabel(ParamUnit unit) {
    switch (unit) {
    case ParamUnit::Decibel:
        return "dB";
    case ParamUnit::Percent:
        return "%";
    case ParamUnit::Degree:
        return "deg";
    case ParamUnit::Hertz:
        return "Hz";
    case ParamUnit::Factor:
        return "x";
    case ParamUnit::Millisecond:
        return "ms";
    case ParamUnit::None:
        break;
    }
    return "";
}
constexpr bool descriptionsAreConsistent() {
    for (int i = 0; i < kNumParams; ++i) {
        const ParameterDescription& p = kParameterDescriptions[i];
        if (p.index != i) return false; // rows in index order
        if (!(p.start >= 0.0f && p.start <= 1.0f)) return false;
        // A row with a unit carries its label (one without may still label its display, as the delay's ms).
        if (p.unit != ParamUnit::None && !sameText(p.label, unitLabel(p.unit))) return false;
        if ((p.kind == ParamKind::Continuous) != (p.steps == 0)) return false;
        // A continuous row shows a number in its unit by a host mapping of that unit, or v itself.
        if (p.kind == ParamKind::Continuous &&
            ((p.unit == ParamUnit::None) != (p.shown.kind == ShownKind::Normalised) ||
             p.shown.kind == ShownKind::Toggle || p.shown.kind == ShownKind::Steps))
            return false;
        if (p.kind == ParamKind::Switch && !(p.steps == 2 && p.texts[0] && p.texts[1] &&
                                             sameText(p.texts[0], "off") && sameText(p.texts[1], "on")))
            return false;
        if (p.display == DisplayRule::Stepped)
            for (int s = 0; s < p.steps; ++s)
                if (s >= 5 || !p.texts[s]) return false;
        if (p.display == DisplayRule::Balance && !p.texts[0]) return false;
    }
    return true;
}
// The tempo tables and the delay ranges have one entry per step of the parameters that pick from them.
constexpr bool stepsAre(int index, unsigned long entries) {
    return static_cast<unsigned long>(kParameterDescriptions[index].steps) == entries;
}
static_assert(stepsAre(kDlyLNum, kDelayNumerators.size()) && stepsAre(kDlyRNum, kDelayNumerators.size()) &&
                  stepsAre(kModLfoNum, kLfoNumerators.size()) && stepsAre(kDlyLDen, kDenominators.size()) &&
                  stepsAre(kDlyRDen, kDenominators.size()) && stepsAre(kModLfoDen, kDenominators.size()) &&
                  stepsAre(kDlyLRange, sizeof(kDelayRangeMs) / sizeof(kDelayRangeMs[0])) &&
                  stepsAre(kDlyRRange, sizeof(kDelayRangeMs) / sizeof(kDelayRangeMs[0])),
              "a tempo table or the delay ranges do not match the steps of their parameters");
static_assert(descriptionsAreConsistent(),
              "a row is out of index order, its kind, steps and texts, its unit, label and host mapping "
              "disagree, or its start value is outside 0..1");
} // namespace description_checks

} // namespace ferrox
