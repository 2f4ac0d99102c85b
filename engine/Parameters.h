// The engine's parameters: their count, their indices in the host's order, the values they start from and
// the lengths the delay range steps select.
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

// The value every parameter holds when an engine is made, in index order. The effect reports these as its
// values before any program is selected.
inline constexpr float kParameterInitValue[kNumParams] = {
    0.5f,        0.5f,        0.5f, 0.0f, 0.0f, // Main In, Main Out, Main Mix, DlyL Fb, DlyR Fb
    0.0f,        0.0f,        0.0f, 0.0f, 0.0f, // DlyL FbPan, DlyR FbPan, DlyL FbInv, DlyR FbInv, Mod LfoWave
    0.5f,        0.5f,        1.0f, 0.5f, 0.0f, // Mod LfoRate, Mod LfoOffset, Mod Source, Flt Mod, Flt Type
    1.0f,        0.0f,        0.5f, 0.5f, 0.0f, // Flt Cutoff, Flt Res, Vco Manual, Vco Mod, DlyL DlyInv
    0.0f,        0.0f,        0.0f, 0.0f, 0.0f, // DlyR DlyInv, Drv Gain, Mod EnvSpeed, Flt Mode, DlyL Mode
    0.0f,        0.0f,        0.0f, 0.0f, 0.0f, // DlyR Mode, DlyL Num, DlyR Num, DlyL Den, DlyR Den
    2.5f / 3.0f, 2.5f / 3.0f, 0.0f, 0.0f, // DlyL Range, DlyR Range (step 2 of 3), Mod LfoMode, Mod LfoNum
    0.0f,        0.4f,        0.4f, 0.0f, 0.0f, // Mod LfoDen, DlyL Time, DlyR Time, Rvb Mode, Rvb Type
    0.1f,        0.0f,        0.0f, 0.0f, 0.0f, // Rvb Damp, Rvb Amt, Main Bypass, Flt On, Drv On
    0.0f,        1.0f,        0.0f, 0.0f,       // Mod On, Vco On, Rvb On, Mod Sens
};

// Length of each step of "DlyL Range" / "DlyR Range", in milliseconds.
inline constexpr float kDelayRangeMs[3] = {100.0f, 1000.0f, 5000.0f};

} // namespace ferrox
