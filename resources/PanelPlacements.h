// The panel's geometry: its size, and where every control of the panel and of the preset strip sits with the
// picture it shows. The editor builds its panel and its preset strip from these rows, and the artwork
// generator draws every strip over its own piece of the background found here, so a picture always fits the
// place it is shown at.
#pragma once

#include <array>
#include <cstddef>

namespace ferrox {

inline constexpr int kPanelWidth = 875;
inline constexpr int kPanelHeight = 171;
inline constexpr int kBackgroundBitmap = 128; // the whole panel, drawn first
inline constexpr int kRearPanelBitmap = 129;  // the unit seen from behind, shown whole by the about hot spot
inline constexpr int kAboutTag = 70;          // the about hot spot: the last panel tag before the strip's

// A control of the panel: its tag, its picture (0 for none) and its rectangle in panel pixels.
struct PanelPlacement {
    int tag;
    int bitmap;
    int left, top, right, bottom;
};

// Columns: tag, bitmap, rectangle (left, top, right, bottom). In the order the editor makes the controls.
// clang-format off
inline constexpr PanelPlacement kPanelPlacements[] = {
    { 3, 130, 162,  29, 199,  65}, // DlyL Fb
    { 5, 130, 209,  29, 246,  65}, // DlyL FbPan
    { 4, 131, 162,  93, 199, 129}, // DlyR Fb
    { 6, 131, 209,  93, 246, 129}, // DlyR FbPan
    {16, 132, 486,  29, 522,  65}, // Flt Res
    {15, 133, 440,  28, 476,  65}, // Flt Cutoff
    {13, 134, 533,  29, 569,  65}, // Flt Mod
    {11, 135, 392,  93, 428, 130}, // Mod LfoOffset
    {12, 136, 439,  93, 475, 130}, // Mod Source
    {47, 137, 486,  93, 523, 130}, // Mod Sens
    {22, 137, 532,  93, 569, 130}, // Mod EnvSpeed
    {21, 138, 600,  29, 636,  65}, // Drv Gain
    { 0, 139, 672,  29, 709,  65}, // Main In
    { 2, 139, 719,  29, 756,  65}, // Main Mix
    { 1, 139, 766,  29, 803,  65}, // Main Out
    {17, 140, 599,  93, 635, 129}, // Vco Manual
    {18, 141, 646,  93, 682, 129}, // Vco Mod
    {39, 142, 758,  93, 795, 129}, // Rvb Damp
    {40, 143, 805,  93, 841, 129}, // Rvb Amt
    {41, 144, 814,  44, 839,  66}, // Main Bypass
    {50, 149,  67,  70,  91,  90}, // LINK
    {19, 145, 258,  54, 282,  74}, // DlyL DlyInv
    {20, 146, 258, 118, 282, 138}, // DlyR DlyInv
    { 7, 147, 258,  27, 282,  47}, // DlyL FbInv
    { 8, 148, 258,  91, 282, 111}, // DlyR FbInv
    {24, 150,  87,  25, 114,  38}, // DlyL Mode
    {25, 150,  87,  89, 114, 102}, // DlyR Mode
    {30, 153, 122,  25, 152,  38}, // DlyL Range
    {31, 153, 122,  89, 152, 102}, // DlyR Range
    {32, 151, 321,  89, 343, 101}, // Mod LfoMode
    {23, 154, 397,  25, 428,  36}, // Flt Mode
    {14, 154, 397,  55, 428,  66}, // Flt Type
    {37, 152, 721,  89, 744, 101}, // Rvb Mode
    {38, 152, 721, 120, 744, 132}, // Rvb Type
    {42, 158, 382,  19, 388,  44}, // Flt On
    {43, 157, 585,  19, 592,  44}, // Drv On
    {51, 159, 657,  18, 664,  53}, // MAIN lamp
    {44, 160, 290,  82, 298, 108}, // Mod On
    {45, 155, 584,  83, 592, 109}, // Vco On
    {46, 161, 697,  82, 704, 108}, // Rvb On
    {52, 165, 298,  26, 311,  42}, // digit 1
    {53, 164, 314,  26, 327,  42}, // digit 2
    {54, 164, 330,  26, 343,  42}, // digit 3
    {55, 164, 347,  26, 360,  42}, // digit 4
    {56, 163, 311,  40, 314,  42}, // point after 1
    {57, 163, 327,  40, 330,  42}, // point after 2
    {58, 163, 343,  40, 346,  42}, // point after 3
    {59, 166, 311,  30, 314,  38}, // slash after 1
    {60, 166, 327,  30, 330,  38}, // slash after 2
    {61, 166, 344,  30, 347,  38}, // slash after 3
    {62, 168,  91,  50, 110,  69}, // DLY L left step
    {63, 167, 127,  50, 147,  69}, // DLY L right step
    {64, 170,  91, 114, 110, 133}, // DLY R left step
    {65, 169, 128, 114, 147, 133}, // DLY R right step
    {66, 172, 305, 114, 324, 133}, // MOD left step
    {10,   0, 324, 114, 341, 133}, // Mod LfoRate
    {67, 171, 341, 114, 360, 133}, // MOD right step
    { 9, 174, 370,  81, 386, 137}, // Mod LfoWave
    {35,   0, 113,  48, 124,  70}, // DlyL Time
    {36,   0, 113, 112, 124, 134}, // DlyR Time
    {49,   0, 293,  21, 364,  46}, // tempo area
    {68, 173,  43,  23,  50,  68}, // left meter
    {69, 173,  43,  87,  50, 132}, // right meter
    {kAboutTag, kRearPanelBitmap, 307, 51, 352, 75},
};
// clang-format on

// A control of the preset strip. x counts from the window's left edge, or back from its right edge (W - x);
// y always counts back from the bottom edge (H - y), so the strip stays along the bottom of any window.
enum class StripEdge { Left, Right };
struct StripPlacement {
    int tag;
    StripEdge edge;
    int bitmap; // 0 for none
    int left, top, right, bottom;
};

// Columns: tag, x edge, bitmap, rectangle (left, top, right, bottom). In the order the strip makes them.
// clang-format off
inline constexpr StripPlacement kStripPlacements[] = {
    {71, StripEdge::Left,  128, 127, 13, 238,  3}, // programNameField
    {83, StripEdge::Left,    0, 239, 13, 250,  3}, // programMenu
    {72, StripEdge::Left,  997, 255, 13, 279,  2}, // programRocker
    {73, StripEdge::Left,  993, 334, 15, 359,  1}, // loadBankButton
    {74, StripEdge::Left,  994, 360, 15, 384,  1}, // saveBankButton
    {84, StripEdge::Left,  989, 386, 15, 411,  1}, // defaultBankButton
    {75, StripEdge::Left,  998,  69, 15,  94,  1}, // loadPresetButton
    {76, StripEdge::Left,  999,  95, 15, 120,  1}, // savePresetButton
    {77, StripEdge::Right, 128, 148, 13,  62,  3}, // controllerDisplay
    {78, StripEdge::Right, 996,  53, 15,  39,  1}, // learnButton
    {79, StripEdge::Right, 991, 226, 15, 201,  1}, // loadMidiButton
    {80, StripEdge::Right, 992, 200, 15, 175,  1}, // saveMidiButton
    {81, StripEdge::Right, 995, 174, 15, 149,  1}, // storeMidiButton
    {82, StripEdge::Right, 990,  36, 15,  22,  1}, // unlearnButton
};
// clang-format on

// The left and right edges of a strip control (any row with edge, left and right) in a window w pixels wide.
template <typename Row> constexpr int stripLeft(const Row& p, int w) {
    return p.edge == StripEdge::Left ? p.left : w - p.left;
}
template <typename Row> constexpr int stripRight(const Row& p, int w) {
    return p.edge == StripEdge::Left ? p.right : w - p.right;
}

// The row of a table with the given tag, null for none.
template <typename Row, std::size_t N> constexpr const Row* rowOfTag(const Row (&rows)[N], int tag) {
    for (const Row& row : rows)
        if (row.tag == tag) return &row;
    return nullptr;
}

// A strip picture at one of the places it is shown on the kPanelWidth x kPanelHeight panel.
struct ArtPlacement {
    int bitmapId;
    int x; // left edge on the panel
    int y; // top edge on the panel
};

namespace detail {
// The pictures drawn over a piece of the background: all but the background itself (which the strip's text
// fields show through) and the rear panel.
constexpr bool isStripPicture(int bitmap) {
    return bitmap != 0 && bitmap != kBackgroundBitmap && bitmap != kRearPanelBitmap;
}

constexpr std::size_t countArtPlacements() {
    std::size_t n = 0;
    for (const PanelPlacement& p : kPanelPlacements)
        n += isStripPicture(p.bitmap);
    for (const StripPlacement& p : kStripPlacements)
        n += isStripPicture(p.bitmap);
    return n;
}

constexpr std::array<ArtPlacement, countArtPlacements()> artPlacements() {
    std::array<ArtPlacement, countArtPlacements()> out{};
    std::size_t n = 0;
    for (const PanelPlacement& p : kPanelPlacements)
        if (isStripPicture(p.bitmap)) out[n++] = {p.bitmap, p.left, p.top};
    for (const StripPlacement& p : kStripPlacements)
        if (isStripPicture(p.bitmap)) out[n++] = {p.bitmap, stripLeft(p, kPanelWidth), kPanelHeight - p.top};
    return out;
}
} // namespace detail

// Every place a strip picture is shown: the panel's controls, then the preset strip's. A picture shown at
// several places is drawn over the first; the background is the same at the others.
inline constexpr std::array<ArtPlacement, detail::countArtPlacements()> kArtPlacements =
    detail::artPlacements();

} // namespace ferrox
