// The panel's geometry: its size, and where every control of the panel and of the preset strip sits with the
// picture it shows. The editor builds its panel and its preset strip from these rows, and the artwork
// generator draws every strip over its own piece of the background found here, so a picture always fits the
// place it is shown at.
#pragma once

#include "engine/Parameters.h"

#include <array>
#include <cstddef>

namespace ferrox {

inline constexpr int kPanelWidth = 875;
inline constexpr int kPanelHeight = 171;
inline constexpr int kBackgroundBitmap = 128; // the whole panel, drawn first
inline constexpr int kRearPanelBitmap = 129;  // the unit seen from behind, shown whole by the about hot spot

// Tags of the editor's own controls, after the parameter indices (kTagTempo is also the tempo's readout
// index).
enum PanelTag {
    kTagTempo = 49,
    kTagLink = 50,
    kTagMainLamp = 51,
    kTagDigit1 = 52, // 52..55 the four digits
    kTagPoint1 = 56, // 56..58 the points after digits 1..3
    kTagSlash1 = 59, // 59..61 the slashes after digits 1..3
    kTagStepFirst = 62,
    kTagStepLast = 67,
    kTagMeterLeft = 68,
    kTagMeterRight = 69,
    kTagAbout = 70, // the about hot spot: the last panel tag before the strip's
    kNumPanelTags = kTagAbout + 1,
};

// A control of the panel: its tag, its picture (0 for none) and its rectangle in panel pixels.
struct PanelPlacement {
    int tag;
    int bitmap;
    int left, top, right, bottom;
};

// Columns: tag, bitmap, rectangle (left, top, right, bottom). In the order the editor makes the controls.
// clang-format off
inline constexpr PanelPlacement kPanelPlacements[] = {
    {kDlyLFb,            130, 162,  29, 199,  65},
    {kDlyLFbPan,         130, 209,  29, 246,  65},
    {kDlyRFb,            131, 162,  93, 199, 129},
    {kDlyRFbPan,         131, 209,  93, 246, 129},
    {kFltRes,            132, 486,  29, 522,  65},
    {kFltCutoff,         133, 440,  28, 476,  65},
    {kFltMod,            134, 533,  29, 569,  65},
    {kModLfoOffset,      135, 392,  93, 428, 130},
    {kModSource,         136, 439,  93, 475, 130},
    {kModSens,           137, 486,  93, 523, 130},
    {kModEnvSpeed,       137, 532,  93, 569, 130},
    {kDrvGain,           138, 600,  29, 636,  65},
    {kMainIn,            139, 672,  29, 709,  65},
    {kMainMix,           139, 719,  29, 756,  65},
    {kMainOut,           139, 766,  29, 803,  65},
    {kVcoManual,         140, 599,  93, 635, 129},
    {kVcoMod,            141, 646,  93, 682, 129},
    {kRvbDamp,           142, 758,  93, 795, 129},
    {kRvbAmt,            143, 805,  93, 841, 129},
    {kMainBypass,        144, 814,  44, 839,  66},
    {kTagLink,           149,  67,  70,  91,  90},
    {kDlyLDlyInv,        145, 258,  54, 282,  74},
    {kDlyRDlyInv,        146, 258, 118, 282, 138},
    {kDlyLFbInv,         147, 258,  27, 282,  47},
    {kDlyRFbInv,         148, 258,  91, 282, 111},
    {kDlyLMode,          150,  87,  25, 114,  38},
    {kDlyRMode,          150,  87,  89, 114, 102},
    {kDlyLRange,         153, 122,  25, 152,  38},
    {kDlyRRange,         153, 122,  89, 152, 102},
    {kModLfoMode,        151, 321,  89, 343, 101},
    {kFltMode,           154, 397,  25, 428,  36},
    {kFltType,           154, 397,  55, 428,  66},
    {kRvbMode,           152, 721,  89, 744, 101},
    {kRvbType,           152, 721, 120, 744, 132},
    {kFltOn,             158, 382,  19, 388,  44},
    {kDrvOn,             157, 585,  19, 592,  44},
    {kTagMainLamp,       159, 657,  18, 664,  53},
    {kModOn,             160, 290,  82, 298, 108},
    {kVcoOn,             155, 584,  83, 592, 109},
    {kRvbOn,             161, 697,  82, 704, 108},
    {kTagDigit1,         165, 298,  26, 311,  42},
    {kTagDigit1 + 1,     164, 314,  26, 327,  42}, // digit 2
    {kTagDigit1 + 2,     164, 330,  26, 343,  42}, // digit 3
    {kTagDigit1 + 3,     164, 347,  26, 360,  42}, // digit 4
    {kTagPoint1,         163, 311,  40, 314,  42},
    {kTagPoint1 + 1,     163, 327,  40, 330,  42}, // point after 2
    {kTagPoint1 + 2,     163, 343,  40, 346,  42}, // point after 3
    {kTagSlash1,         166, 311,  30, 314,  38},
    {kTagSlash1 + 1,     166, 327,  30, 330,  38}, // slash after 2
    {kTagSlash1 + 2,     166, 344,  30, 347,  38}, // slash after 3
    {kTagStepFirst,      168,  91,  50, 110,  69}, // DLY L left step
    {kTagStepFirst + 1,  167, 127,  50, 147,  69}, // DLY L right step
    {kTagStepFirst + 2,  170,  91, 114, 110, 133}, // DLY R left step
    {kTagStepFirst + 3,  169, 128, 114, 147, 133}, // DLY R right step
    {kTagStepFirst + 4,  172, 305, 114, 324, 133}, // MOD left step
    {kModLfoRate,          0, 324, 114, 341, 133},
    {kTagStepLast,       171, 341, 114, 360, 133}, // MOD right step
    {kModLfoWave,        174, 370,  81, 386, 137},
    {kDlyLTime,            0, 113,  48, 124,  70},
    {kDlyRTime,            0, 113, 112, 124, 134},
    {kTagTempo,            0, 293,  21, 364,  46},
    {kTagMeterLeft,      173,  43,  23,  50,  68},
    {kTagMeterRight,     173,  43,  87,  50, 132},
    {kTagAbout, kRearPanelBitmap, 307, 51, 352, 75},
};
// clang-format on

// Tags of the preset strip's controls, after the panel's.
enum StripTag {
    kTagNameField = 71,
    kTagRocker = 72,
    kTagLoadBank = 73,
    kTagSaveBank = 74,
    kTagLoadPreset = 75,
    kTagSavePreset = 76,
    kTagControllerDisplay = 77,
    kTagLearn = 78,
    kTagLoadMidi = 79,
    kTagSaveMidi = 80,
    kTagStoreMidi = 81,
    kTagUnlearn = 82,
    kTagMenu = 83,
    kTagDefaultBank = 84,
};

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
    {kTagNameField,          StripEdge::Left,  128, 127, 13, 238,  3},
    {kTagMenu,               StripEdge::Left,    0, 239, 13, 250,  3},
    {kTagRocker,             StripEdge::Left,  997, 255, 13, 279,  2},
    {kTagLoadBank,           StripEdge::Left,  993, 334, 15, 359,  1},
    {kTagSaveBank,           StripEdge::Left,  994, 360, 15, 384,  1},
    {kTagDefaultBank,        StripEdge::Left,  989, 386, 15, 411,  1},
    {kTagLoadPreset,         StripEdge::Left,  998,  69, 15,  94,  1},
    {kTagSavePreset,         StripEdge::Left,  999,  95, 15, 120,  1},
    {kTagControllerDisplay,  StripEdge::Right, 128, 148, 13,  62,  3},
    {kTagLearn,              StripEdge::Right, 996,  53, 15,  39,  1},
    {kTagLoadMidi,           StripEdge::Right, 991, 226, 15, 201,  1},
    {kTagSaveMidi,           StripEdge::Right, 992, 200, 15, 175,  1},
    {kTagStoreMidi,          StripEdge::Right, 995, 174, 15, 149,  1},
    {kTagUnlearn,            StripEdge::Right, 990,  36, 15,  22,  1},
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
