// The panel layout: every control the editor opens, in creation (and drawing) order, and the bitmap load
// order.
#pragma once

#include "resources/PanelPlacements.h"

#include <array>

namespace ferrox {

enum class PanelClass {
    AnimKnob2,     // CAnimKnob2: frame ⌊v · (frames − 1)⌋
    OnOffButton,   // VeskOnOffButton: off 0, on 0.5
    Switch,        // VeskSwitch: frames = positions, stored k / n
    SwitchVert,    // VeskSwitchVert
    KickButton,    // VeskKickButton: step buttons
    MovieBitmap,   // CMovieBitmap: lamps, digits, points, slashes, meters
    InvisibleKnob, // CInvisableKnob: drag strips, no bitmap
    About,         // CAbout: hot spot opening the rear-panel picture
};

enum class PanelStart {
    Param,     // the effect's current value of the tag's parameter
    SqrtParam, // its square root (square-law drag strips)
    SqrtTempo, // the square root of the normalised tempo
    Link,      // 1 while LINK is on, else 0
    MainLamp,  // 1 unless "Main Bypass" is on
    Zero,
};

// Marks a default or wheel step the control keeps from the kit.
constexpr float kKitValue = -1.f;

// One control of the panel: what the editor makes (PanelLayout.cpp) joined with where it sits and what it
// shows (resources/PanelPlacements.h).
struct PanelControl {
    int tag;
    PanelClass cls;
    int bitmap; // resource id, 0 for none
    int left, top, right, bottom;
    int frames; // frames of the strip (positions of a switch); 1 for none
    float defaultValue;
    float wheelStep;
    PanelStart start;
};

constexpr int kPanelControlCount = 64;
extern const std::array<PanelControl, kPanelControlCount> kPanelControls;

// Bitmaps in the order open() loads them: the background first, the rear-panel picture last.
constexpr int kPanelBitmapCount = 45;
extern const int kPanelBitmapLoadOrder[kPanelBitmapCount];

// Index of the control with a tag in kPanelControls, -1 for none.
int panelIndexOfTag(int tag);

} // namespace ferrox
