// What each panel control must show: the frame its class draws for a value, and the pixels of that frame.
#pragma once

#include "editor/PanelLayout.h"
#include "engine/Parameters.h"
#include "engine/Steps.h"
#include "kit/Bitmap.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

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

// Pixels of the control with `tag` that differ, on a screen of the panel's size (0xRRGGBB, row by row), from
// the frame its strip shows for value v; describes the first in `where`.
inline int controlPixelsOff(const std::vector<std::uint32_t>& screen, int tag, float v,
                            std::string* where = nullptr) {
    const ferrox::PanelControl& c = ferrox::kPanelControls[ferrox::panelIndexOfTag(tag)];
    if (screen.size() != static_cast<size_t>(ferrox::kPanelWidth) * ferrox::kPanelHeight) return -1;
    auto* strip = new kit::CBitmap(c.bitmap);
    const int off = compareWithFrame(
        c, strip, expectedFrame(c, v),
        [&](int x, int y) { return screen[static_cast<size_t>(y) * ferrox::kPanelWidth + x]; }, true, where);
    strip->forget();
    return off;
}

// What a screenshot of the open panel shows inside any host, whatever the values: the background picture
// where only drag strips and the hot spot lie, one whole frame of its strip in every knob, and the MAIN lamp
// lit (not bypassed). `pixel(x, y)` reads the screen in panel coordinates, colour channels only. Answers the
// faults found, each described on a line of `faults`.
template <class ScreenPixel> int panelArtworkFaults(ScreenPixel pixel, std::string& faults) {
    using ferrox::PanelClass;
    using ferrox::PanelControl;
    int found = 0;
    auto* background = new kit::CBitmap(ferrox::kBackgroundBitmap);
    if (!background->isLoaded()) {
        background->forget();
        faults += "the background picture does not load\n";
        return 1;
    }
    int off = 0;
    for (int tag : {static_cast<int>(ferrox::kDlyLTime), static_cast<int>(ferrox::kDlyRTime),
                    static_cast<int>(ferrox::kModLfoRate), static_cast<int>(ferrox::kTagAbout)}) {
        const PanelControl& c = ferrox::kPanelControls[ferrox::panelIndexOfTag(tag)];
        for (int y = c.top; y < c.bottom; ++y)
            for (int x = c.left; x < c.right; ++x)
                off += (background->pixel(x, y) & 0xffffffu) != (pixel(x, y) & 0xffffffu);
    }
    background->forget();
    if (off) {
        faults += std::to_string(off) + " pixels differ from the background picture\n";
        ++found;
    }
    for (const PanelControl& c : ferrox::kPanelControls) {
        if (c.cls != PanelClass::AnimKnob2 && c.tag != ferrox::kTagMainLamp) continue;
        auto* strip = new kit::CBitmap(c.bitmap);
        int best = -1;
        for (int k = 0; k < c.frames && best < 0; ++k)
            if (compareWithFrame(c, strip, k, pixel, true, nullptr) == 0) best = k;
        strip->forget();
        if (c.tag == ferrox::kTagMainLamp && best != 1) {
            faults += "the MAIN lamp shows frame " + std::to_string(best) + ", not 1 (lit)\n";
            ++found;
        } else if (c.tag != ferrox::kTagMainLamp && best < 0) {
            faults += "tag " + std::to_string(c.tag) + " shows no frame of its strip\n";
            ++found;
        }
    }
    return found;
}

// The same on a screen of the panel's size (0xRRGGBB, row by row); a screen of another size is one fault.
inline int panelArtworkFaults(const std::vector<std::uint32_t>& screen, std::string& faults) {
    if (screen.size() != static_cast<size_t>(ferrox::kPanelWidth) * ferrox::kPanelHeight) {
        faults += "no picture of the panel's size\n";
        return 1;
    }
    return panelArtworkFaults(
        [&](int x, int y) { return screen[static_cast<size_t>(y) * ferrox::kPanelWidth + x]; }, faults);
}

} // namespace ferrox_test
