// The engine's parameters: their count, their indices in the host's order and the lengths the delay range
// steps select. Everything else about each parameter is its row in engine/ParameterDescriptions.h.
#pragma once

namespace ferrox {

inline constexpr int kNumParams = 48;

// Parameter indices 0..47, in the order of the host's parameter list.
enum ParamIndex : int {
    kMainIn = 0,
    kMainOut,
    kMainMix,
    kDlyLFb,
    kDlyRFb,
    kDlyLFbPan,
    kDlyRFbPan,
    kDlyLFbInv,
    kDlyRFbInv,
    kModLfoWave,
    kModLfoRate, // 10
    kModLfoOffset,
    kModSource,
    kFltMod,
    kFltType,
    kFltCutoff,
    kFltRes,
    kVcoManual,
    kVcoMod,
    kDlyLDlyInv,
    kDlyRDlyInv, // 20
    kDrvGain,
    kModEnvSpeed,
    kFltMode,
    kDlyLMode,
    kDlyRMode,
    kDlyLNum,
    kDlyRNum,
    kDlyLDen,
    kDlyRDen,
    kDlyLRange, // 30
    kDlyRRange,
    kModLfoMode,
    kModLfoNum,
    kModLfoDen,
    kDlyLTime,
    kDlyRTime,
    kRvbMode,
    kRvbType,
    kRvbDamp,
    kRvbAmt, // 40
    kMainBypass,
    kFltOn,
    kDrvOn,
    kModOn,
    kVcoOn,
    kRvbOn,
    kModSens // 47
};

// Length of each step of "DlyL Range" / "DlyR Range", in milliseconds.
inline constexpr float kDelayRangeMs[3] = {100.0f, 1000.0f, 5000.0f};

} // namespace ferrox
