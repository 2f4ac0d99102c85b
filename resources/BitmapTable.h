// The bitmap list: every picture the editor shows, its strip geometry and what the artwork generator draws in
// it.
#pragma once

#include "resources/PanelPlacements.h"

namespace ferrox {

// What a strip shows; the generator draws each kind, the tests check each kind's frames.
enum class Art {
    Background,   // the panel: section names, captions, scales, display window, preset strip ground
    RearPanel,    // the unit seen from behind (shown by the about hot spot)
    KnobWhite,    // white cap; frame k points at -135 + 270 k / 100 degrees from straight up, clockwise
    KnobRed,      // red cap, same sweep
    RoundButton,  // frame 0 dark (off), frame 1 red (on)
    SlideSwitch,  // frame k: slider in position k from the left (one frame per position)
    SectionName,  // the name in `text`, letters stacked top to bottom; frame 0 dim, frame 1 lit
    DecimalPoint, // frame 0 dark, frame 1 red
    Digit,     // seven segments: frame 0 blank, frame k + 1 digit k; 13 frames add minus (11) and plus (12)
    Slash,     // fraction slash: frame 0 dark, frame 1 red
    StepLeft,  // black step button pointing left: frame 0 rest, frame 1 pressed
    StepRight, // as StepLeft, pointing right
    LedColumn, // five LEDs, red, yellow, three green from the top; frame 4 i + 4 lights LED i from the bottom
    WaveColumn,  // five wave symbols (sine, square, triangle, saw, random steps); frame k lights symbol k
    StripButton, // preset strip push button labelled `text`: frames rest, pointer over it, pressed
    StripToggle, // preset strip on/off button labelled `text`: frames off, pointer over it, on
    StripRocker, // preset strip rocker: rest, over left, over right, left pressed, right pressed
};

struct BitmapInfo {
    int id;          // resource number the editor loads
    int width;       // pixels
    int height;      // pixels, all frames
    int frames;      // frames stacked vertically, frame 0 at the top
    int frameHeight; // height / frames
    Art art;
    const char* text; // label of section names and strip buttons, else ""
};

// Columns: id, width, height, frames, frame height, kind, label. Ids 156 and 162 do not exist.
// clang-format off
inline constexpr BitmapInfo kBitmaps[] = {
    {128, kPanelWidth, kPanelHeight, 1, kPanelHeight, Art::Background, ""},
    {129, kPanelWidth, kPanelHeight, 1, kPanelHeight, Art::RearPanel,  ""},
    {130,  37, 3636, 101,  36, Art::KnobWhite,    ""},
    {131,  37, 3636, 101,  36, Art::KnobWhite,    ""},
    {132,  36, 3636, 101,  36, Art::KnobRed,      ""},
    {133,  36, 3737, 101,  37, Art::KnobRed,      ""},
    {134,  36, 3636, 101,  36, Art::KnobRed,      ""},
    {135,  36, 3737, 101,  37, Art::KnobRed,      ""},
    {136,  36, 3737, 101,  37, Art::KnobRed,      ""},
    {137,  37, 3737, 101,  37, Art::KnobRed,      ""},
    {138,  36, 3636, 101,  36, Art::KnobRed,      ""},
    {139,  37, 3636, 101,  36, Art::KnobWhite,    ""},
    {140,  36, 3636, 101,  36, Art::KnobRed,      ""},
    {141,  36, 3636, 101,  36, Art::KnobRed,      ""},
    {142,  37, 3636, 101,  36, Art::KnobRed,      ""},
    {143,  36, 3636, 101,  36, Art::KnobRed,      ""},
    {144,  25,   44,   2,  22, Art::RoundButton,  ""},
    {145,  24,   40,   2,  20, Art::RoundButton,  ""},
    {146,  24,   40,   2,  20, Art::RoundButton,  ""},
    {147,  24,   40,   2,  20, Art::RoundButton,  ""},
    {148,  24,   40,   2,  20, Art::RoundButton,  ""},
    {149,  24,   40,   2,  20, Art::RoundButton,  ""},
    {150,  27,   26,   2,  13, Art::SlideSwitch,  ""},
    {151,  22,   24,   2,  12, Art::SlideSwitch,  ""},
    {152,  23,   24,   2,  12, Art::SlideSwitch,  ""},
    {153,  30,   39,   3,  13, Art::SlideSwitch,  ""},
    {154,  31,   33,   3,  11, Art::SlideSwitch,  ""},
    {155,   8,   52,   2,  26, Art::SectionName,  "VCO"},
    {157,   7,   50,   2,  25, Art::SectionName,  "DRV"},
    {158,   6,   50,   2,  25, Art::SectionName,  "FLT"},
    {159,   7,   70,   2,  35, Art::SectionName,  "MAIN"},
    {160,   8,   52,   2,  26, Art::SectionName,  "MOD"},
    {161,   7,   52,   2,  26, Art::SectionName,  "RVB"},
    {163,   3,    4,   2,   2, Art::DecimalPoint, ""},
    {164,  13,  176,  11,  16, Art::Digit,        ""},
    {165,  13,  208,  13,  16, Art::Digit,        ""},
    {166,   3,   16,   2,   8, Art::Slash,        ""},
    {167,  20,   38,   2,  19, Art::StepRight,    ""},
    {168,  19,   38,   2,  19, Art::StepLeft,     ""},
    {169,  19,   38,   2,  19, Art::StepRight,    ""},
    {170,  19,   38,   2,  19, Art::StepLeft,     ""},
    {171,  19,   38,   2,  19, Art::StepRight,    ""},
    {172,  19,   38,   2,  19, Art::StepLeft,     ""},
    {173,   7,  945,  21,  45, Art::LedColumn,    ""},
    {174,  16,  280,   5,  56, Art::WaveColumn,   ""},
    {989,  25,   42,   3,  14, Art::StripButton,  "DEF"},
    {990,  14,   42,   3,  14, Art::StripToggle,  "U"},
    {991,  25,   42,   3,  14, Art::StripButton,  "LOAD"},
    {992,  25,   42,   3,  14, Art::StripButton,  "SAVE"},
    {993,  25,   42,   3,  14, Art::StripButton,  "LOAD"},
    {994,  24,   42,   3,  14, Art::StripButton,  "SAVE"},
    {995,  25,   42,   3,  14, Art::StripButton,  "STORE"},
    {996,  14,   42,   3,  14, Art::StripToggle,  "L"},
    {997,  24,   55,   5,  11, Art::StripRocker,  ""},
    {998,  25,   42,   3,  14, Art::StripButton,  "LOAD"},
    {999,  25,   42,   3,  14, Art::StripButton,  "SAVE"},
};
// clang-format on

inline constexpr int kBitmapCount = static_cast<int>(sizeof(kBitmaps) / sizeof(kBitmaps[0]));

// The row of a resource number, or null.
constexpr const BitmapInfo* findBitmapInfo(int id) {
    for (const BitmapInfo& b : kBitmaps)
        if (b.id == id) return &b;
    return nullptr;
}

constexpr bool bitmapTableConsistent() {
    for (const BitmapInfo& b : kBitmaps)
        if (b.frames < 1 || b.frames * b.frameHeight != b.height) return false;
    for (int i = 1; i < kBitmapCount; ++i)
        if (kBitmaps[i - 1].id >= kBitmaps[i].id) return false;
    return true;
}
static_assert(bitmapTableConsistent(), "every strip is frames x frame height, ids ascending");

// The display scales every bitmap is drawn at, in halves of a device pixel per panel pixel (2 is 1x, 3 is
// 1.5x, 4 is 2x), with the suffix of their image names (bitmap_130@2x.png).
struct ArtScale {
    int halves;
    const char* suffix;
};
inline constexpr ArtScale kArtScales[] = {{2, ""}, {3, "@1.5x"}, {4, "@2x"}};

// Device pixels of a panel length at a scale, rounded up so that the whole length is covered.
constexpr int scaledLength(int panelPixels, int halves) {
    return (panelPixels * halves + 1) / 2;
}

// A strip at a scale: every frame scaledLength(frameHeight) high, so that frame k starts at k times that and
// the frames stay the same size; the width rounded up like every length.
constexpr int scaledWidth(const BitmapInfo& b, int halves) {
    return scaledLength(b.width, halves);
}
constexpr int scaledFrameHeight(const BitmapInfo& b, int halves) {
    return scaledLength(b.frameHeight, halves);
}
constexpr int scaledHeight(const BitmapInfo& b, int halves) {
    return b.frames * scaledFrameHeight(b, halves);
}

} // namespace ferrox
