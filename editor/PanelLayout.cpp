// The panel layout table (see PanelLayout.h for the columns).
#include "editor/PanelLayout.h"

namespace ferrox {

namespace {
constexpr float k1_32 = 1.f / 32.f;
constexpr float k1_128 = 1.f / 128.f;
constexpr float kTimeWheel = 0.0008f;
constexpr float kTempoWheel = 0.4f / 370.f; // 0.4 BPM per notch over the 30..400 BPM range
constexpr float kSensDefault = 11.f / 111.f;
using C = PanelClass;
using S = PanelStart;
constexpr float kKit = kKitValue;
} // namespace

// Columns: tag, class, bitmap, rectangle (left, top, right, bottom), frames, default, wheel step, start.
// clang-format off
const PanelControl kPanelControls[kPanelControlCount] = {
    { 3, C::AnimKnob2,     130, 162,  29, 199,  65, 101, 0.f,          k1_32,  S::Param},     // DlyL Fb
    { 5, C::AnimKnob2,     130, 209,  29, 246,  65, 101, 0.f,          k1_32,  S::Param},     // DlyL FbPan
    { 4, C::AnimKnob2,     131, 162,  93, 199, 129, 101, 0.f,          k1_32,  S::Param},     // DlyR Fb
    { 6, C::AnimKnob2,     131, 209,  93, 246, 129, 101, 1.f,          k1_32,  S::Param},     // DlyR FbPan
    {16, C::AnimKnob2,     132, 486,  29, 522,  65, 101, 0.f,          k1_32,  S::Param},     // Flt Res
    {15, C::AnimKnob2,     133, 440,  28, 476,  65, 101, 1.f,          k1_32,  S::Param},     // Flt Cutoff
    {13, C::AnimKnob2,     134, 533,  29, 569,  65, 101, 0.5f,         k1_32,  S::Param},     // Flt Mod
    {11, C::AnimKnob2,     135, 392,  93, 428, 130, 101, 0.5f,         k1_32,  S::Param},     // Mod LfoOffset
    {12, C::AnimKnob2,     136, 439,  93, 475, 130, 101, 1.f,          k1_32,  S::Param},     // Mod Source
    {47, C::AnimKnob2,     137, 486,  93, 523, 130, 101, kSensDefault, k1_32,  S::Param},     // Mod Sens
    {22, C::AnimKnob2,     137, 532,  93, 569, 130, 101, kSensDefault, k1_32,  S::Param},     // Mod EnvSpeed
    {21, C::AnimKnob2,     138, 600,  29, 636,  65, 101, 0.f,          k1_32,  S::Param},     // Drv Gain
    { 0, C::AnimKnob2,     139, 672,  29, 709,  65, 101, 0.5f,         k1_32,  S::Param},     // Main In
    { 2, C::AnimKnob2,     139, 719,  29, 756,  65, 101, 0.5f,         k1_32,  S::Param},     // Main Mix
    { 1, C::AnimKnob2,     139, 766,  29, 803,  65, 101, 0.5f,         k1_32,  S::Param},     // Main Out
    {17, C::AnimKnob2,     140, 599,  93, 635, 129, 101, 0.5f,         k1_32,  S::Param},     // Vco Manual
    {18, C::AnimKnob2,     141, 646,  93, 682, 129, 101, 0.5f,         k1_32,  S::Param},     // Vco Mod
    {39, C::AnimKnob2,     142, 758,  93, 795, 129, 101, 0.5f,         k1_32,  S::Param},     // Rvb Damp
    {40, C::AnimKnob2,     143, 805,  93, 841, 129, 101, 0.f,          k1_32,  S::Param},     // Rvb Amt
    {41, C::OnOffButton,   144, 814,  44, 839,  66,   2, kKit,         kKit,   S::Param},     // Main Bypass
    {50, C::OnOffButton,   149,  67,  70,  91,  90,   2, kKit,         kKit,   S::Link},      // LINK
    {19, C::OnOffButton,   145, 258,  54, 282,  74,   2, kKit,         kKit,   S::Param},     // DlyL DlyInv
    {20, C::OnOffButton,   146, 258, 118, 282, 138,   2, kKit,         kKit,   S::Param},     // DlyR DlyInv
    { 7, C::OnOffButton,   147, 258,  27, 282,  47,   2, kKit,         kKit,   S::Param},     // DlyL FbInv
    { 8, C::OnOffButton,   148, 258,  91, 282, 111,   2, kKit,         kKit,   S::Param},     // DlyR FbInv
    {24, C::Switch,        150,  87,  25, 114,  38,   2, 0.f,          kKit,   S::Param},     // DlyL Mode
    {25, C::Switch,        150,  87,  89, 114, 102,   2, 0.f,          kKit,   S::Param},     // DlyR Mode
    {30, C::Switch,        153, 122,  25, 152,  38,   3, 1.f,          kKit,   S::Param},     // DlyL Range
    {31, C::Switch,        153, 122,  89, 152, 102,   3, 1.f,          kKit,   S::Param},     // DlyR Range
    {32, C::Switch,        151, 321,  89, 343, 101,   2, 0.f,          kKit,   S::Param},     // Mod LfoMode
    {23, C::Switch,        154, 397,  25, 428,  36,   3, 0.f,          kKit,   S::Param},     // Flt Mode
    {14, C::Switch,        154, 397,  55, 428,  66,   3, 0.f,          kKit,   S::Param},     // Flt Type
    {37, C::Switch,        152, 721,  89, 744, 101,   2, 0.f,          kKit,   S::Param},     // Rvb Mode
    {38, C::Switch,        152, 721, 120, 744, 132,   2, 0.f,          kKit,   S::Param},     // Rvb Type
    {42, C::OnOffButton,   158, 382,  19, 388,  44,   2, kKit,         kKit,   S::Param},     // Flt On
    {43, C::OnOffButton,   157, 585,  19, 592,  44,   2, kKit,         kKit,   S::Param},     // Drv On
    {51, C::MovieBitmap,   159, 657,  18, 664,  53,   2, kKit,         kKit,   S::MainLamp},  // MAIN lamp
    {44, C::OnOffButton,   160, 290,  82, 298, 108,   2, kKit,         kKit,   S::Param},     // Mod On
    {45, C::OnOffButton,   155, 584,  83, 592, 109,   2, kKit,         kKit,   S::Param},     // Vco On
    {46, C::OnOffButton,   161, 697,  82, 704, 108,   2, kKit,         kKit,   S::Param},     // Rvb On
    {52, C::MovieBitmap,   165, 298,  26, 311,  42,  13, kKit,         kKit,   S::Zero},      // digit 1
    {53, C::MovieBitmap,   164, 314,  26, 327,  42,  11, kKit,         kKit,   S::Zero},      // digit 2
    {54, C::MovieBitmap,   164, 330,  26, 343,  42,  11, kKit,         kKit,   S::Zero},      // digit 3
    {55, C::MovieBitmap,   164, 347,  26, 360,  42,  11, kKit,         kKit,   S::Zero},      // digit 4
    {56, C::MovieBitmap,   163, 311,  40, 314,  42,   2, kKit,         kKit,   S::Zero},      // point after 1
    {57, C::MovieBitmap,   163, 327,  40, 330,  42,   2, kKit,         kKit,   S::Zero},      // point after 2
    {58, C::MovieBitmap,   163, 343,  40, 346,  42,   2, kKit,         kKit,   S::Zero},      // point after 3
    {59, C::MovieBitmap,   166, 311,  30, 314,  38,   2, kKit,         kKit,   S::Zero},      // slash after 1
    {60, C::MovieBitmap,   166, 327,  30, 330,  38,   2, kKit,         kKit,   S::Zero},      // slash after 2
    {61, C::MovieBitmap,   166, 344,  30, 347,  38,   2, kKit,         kKit,   S::Zero},      // slash after 3
    {62, C::KickButton,    168,  91,  50, 110,  69,   2, kKit,         kKit,   S::Zero},      // DLY L left step
    {63, C::KickButton,    167, 127,  50, 147,  69,   2, kKit,         kKit,   S::Zero},      // DLY L right step
    {64, C::KickButton,    170,  91, 114, 110, 133,   2, kKit,         kKit,   S::Zero},      // DLY R left step
    {65, C::KickButton,    169, 128, 114, 147, 133,   2, kKit,         kKit,   S::Zero},      // DLY R right step
    {66, C::KickButton,    172, 305, 114, 324, 133,   2, kKit,         kKit,   S::Zero},      // MOD left step
    {10, C::InvisibleKnob,   0, 324, 114, 341, 133,   1, kKit,         k1_128, S::SqrtParam}, // Mod LfoRate
    {67, C::KickButton,    171, 341, 114, 360, 133,   2, kKit,         kKit,   S::Zero},      // MOD right step
    { 9, C::SwitchVert,    174, 370,  81, 386, 137,   5, kKit,         kKit,   S::Param},     // Mod LfoWave
    {35, C::InvisibleKnob,   0, 113,  48, 124,  70,   1, kKit,         kTimeWheel,  S::SqrtParam}, // DlyL Time
    {36, C::InvisibleKnob,   0, 113, 112, 124, 134,   1, kKit,         kTimeWheel,  S::SqrtParam}, // DlyR Time
    {49, C::InvisibleKnob,   0, 293,  21, 364,  46,   1, kKit,         kTempoWheel, S::SqrtTempo}, // tempo area
    {68, C::MovieBitmap,   173,  43,  23,  50,  68,  21, kKit,         kKit,   S::Zero},      // left meter
    {69, C::MovieBitmap,   173,  43,  87,  50, 132,  21, kKit,         kKit,   S::Zero},      // right meter
    {70, C::About,         129, 307,  51, 352,  75,   1, kKit,         kKit,   S::Zero},      // about hot spot
};

const int kPanelBitmapLoadOrder[kPanelBitmapCount] = {
    128, 131, 132, 133, 134, 135, 137, 130, 136, 138, 139, 140, 141, 142, 143, 144, 149, 145, 146, 147, 148, 150,
    153, 151, 154, 152, 158, 157, 159, 160, 155, 161, 164, 165, 163, 166, 168, 167, 170, 169, 172, 171, 174, 173,
    129,
};
// clang-format on

int panelIndexOfTag(int tag) {
    for (int i = 0; i < kPanelControlCount; ++i)
        if (kPanelControls[i].tag == tag) return i;
    return -1;
}

} // namespace ferrox
