// Where each strip sits on the 875 x 171 panel: every strip carries its own piece of the background.
#pragma once

namespace ferrox {

inline constexpr int kPanelWidth = 875;
inline constexpr int kPanelHeight = 171;

// A strip used at several places is drawn over the first; the background is the same at the others.
struct ArtPlacement {
    int bitmapId;
    int x; // left edge on the panel
    int y; // top edge on the panel
};

// Columns: bitmap id, left, top (the panel controls' rectangles, then the preset strip's with W 875, H 171).
// clang-format off
inline constexpr ArtPlacement kArtPlacements[] = {
    {130, 162,  29}, {130, 209,  29}, {131, 162,  93}, {131, 209,  93},
    {132, 486,  29}, {133, 440,  28}, {134, 533,  29}, {135, 392,  93},
    {136, 439,  93}, {137, 486,  93}, {137, 532,  93}, {138, 600,  29},
    {139, 672,  29}, {139, 719,  29}, {139, 766,  29}, {140, 599,  93},
    {141, 646,  93}, {142, 758,  93}, {143, 805,  93},
    {144, 814,  44}, {149,  67,  70}, {145, 258,  54}, {146, 258, 118},
    {147, 258,  27}, {148, 258,  91},
    {150,  87,  25}, {150,  87,  89}, {153, 122,  25}, {153, 122,  89},
    {151, 321,  89}, {154, 397,  25}, {154, 397,  55}, {152, 721,  89},
    {152, 721, 120},
    {158, 382,  19}, {157, 585,  19}, {159, 657,  18}, {160, 290,  82},
    {155, 584,  83}, {161, 697,  82},
    {165, 298,  26}, {164, 314,  26}, {164, 330,  26}, {164, 347,  26},
    {163, 311,  40}, {163, 327,  40}, {163, 343,  40},
    {166, 311,  30}, {166, 327,  30}, {166, 344,  30},
    {168,  91,  50}, {167, 127,  50}, {170,  91, 114}, {169, 128, 114},
    {172, 305, 114}, {171, 341, 114},
    {174, 370,  81},
    {173,  43,  23}, {173,  43,  87},
    {997, 255, 158},
    {998,  69, 156}, {999,  95, 156}, {993, 334, 156}, {994, 360, 156},
    {989, 386, 156}, {991, 649, 156}, {992, 675, 156}, {995, 701, 156},
    {996, 822, 156}, {990, 839, 156},
};
// clang-format on

} // namespace ferrox
