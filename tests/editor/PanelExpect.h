// What each panel control must show: the frame its class draws for a value, and the pixels of that frame.
#pragma once

#include "editor/PanelLayout.h"
#include "engine/Steps.h"
#include "kit/Bitmap.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace ferrox_test {

// The frame of a control's strip that a value selects, by the documented rule of its class.
inline int expectedFrame(const ferrox::PanelControl& c, float v) {
    using ferrox::PanelClass;
    switch (c.cls) {
    case PanelClass::AnimKnob2: {
        if (!(v > 0.f)) return 0;
        int k = static_cast<int>(std::floor(v * 100.f));
        return k > 100 ? 100 : k;
    }
    case PanelClass::OnOffButton:
        return v >= 0.5f ? 1 : 0;
    case PanelClass::Switch:
    case PanelClass::SwitchVert:
        return ferrox::quantizeStep(v, c.frames);
    case PanelClass::KickButton:
        return v != 0.f ? 1 : 0;
    case PanelClass::MovieBitmap: {
        if (!(v > 0.f)) return 0;
        if (v > 1.f) v = 1.f;
        return static_cast<int>(std::lround(v * (c.frames - 1)));
    }
    default:
        return 0;
    }
}

// Compares the pixels of a control's rectangle with frame k of its strip. `pixel(x, y)` reads the screen in
// panel coordinates; rgbOnly compares the colour channels only (a 24-bit window drops alpha). Answers the
// number of differing pixels and describes the first.
template <class ScreenPixel>
int compareWithFrame(const ferrox::PanelControl& c, kit::CBitmap* strip, int k, ScreenPixel pixel,
                     bool rgbOnly, std::string* firstDiff) {
    const int w = c.right - c.left;
    const int h = c.bottom - c.top;
    const int frameHeight = strip->getHeight() / c.frames;
    int diffs = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t want = strip->pixel(x, k * frameHeight + y);
            std::uint32_t got = pixel(c.left + x, c.top + y);
            if (rgbOnly) {
                want &= 0xffffffu;
                got &= 0xffffffu;
            }
            if (want != got) {
                if (diffs == 0 && firstDiff)
                    *firstDiff = "at (" + std::to_string(c.left + x) + ", " + std::to_string(c.top + y) + ")";
                ++diffs;
            }
        }
    return diffs;
}

} // namespace ferrox_test
