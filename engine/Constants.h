// Numbers that never change: pi in single and double precision, the LFO sine table's scale and the tempo
// tables of the synchronised delays and LFO. Header only; every layer above the engine may include it.
#pragma once

#include <array>

namespace ferrox {

// pi, 2 pi and pi / 2 rounded to single precision (2 kPi and kPi / 2 are exact in float, so kTwoPi ==
// 2.0f * kPi and kHalfPi == 0.5f * kPi).
inline constexpr float kPi = 3.1415927f;
inline constexpr float kTwoPi = 6.2831855f;
inline constexpr float kHalfPi = 1.5707964f;
// pi in double precision, for designs and geometry computed in double.
inline constexpr double kPiDouble = 3.14159265358979323846;
inline constexpr double kTwoPiDouble = 2.0 * kPiDouble;

// The LFO's sine table: entry i holds sin(i / kSineTableScale), one period over entries 0 .. 999. The scale
// is 999 / (2 pi) held in single precision, which is how the LFO maps a phase offset onto the entries.
inline constexpr int kSineTableSize = 1000;
inline constexpr float kSineTableScale = 158.99579f;

// Tempo synchronisation: the numerators of "DlyL Num" / "DlyR Num" and of "Mod LfoNum", and the denominators
// of the three "Den" selectors, by step.
inline constexpr std::array<int, 5> kDelayNumerators{{1, 3, 5, 7, 9}};
inline constexpr std::array<int, 5> kLfoNumerators{{1, 2, 3, 4, 8}};
inline constexpr std::array<int, 13> kDenominators{{1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96}};

} // namespace ferrox
