// Helpers for kit tests: strips whose frames carry their index in the pixel colour, and a recording listener.
#pragma once

#include "kit/Bitmap.h"
#include "kit/View.h"

#include <cstdint>
#include <vector>

namespace ferrox_test {

// Opaque colour of frame k of a coded strip (red = k, green = a per-strip code, blue fixed).
inline std::uint32_t frameColour(int k, int code) {
    return 0xff000000u | (static_cast<std::uint32_t>(k & 0xff) << 16) |
           (static_cast<std::uint32_t>(code & 0xff) << 8) | 0x40u;
}

// A strip of `frames` bands of height h, each filled with frameColour(k, code).
inline kit::CBitmap* codedStrip(int width, int frames, int h, int code) {
    auto* b = new kit::CBitmap(width, frames * h);
    for (int k = 0; k < frames; ++k)
        for (int y = k * h; y < (k + 1) * h; ++y)
            for (int x = 0; x < width; ++x)
                b->setPixel(x, y, frameColour(k, code));
    return b;
}

inline kit::CBitmap* solid(int width, int height, std::uint32_t argb) {
    auto* b = new kit::CBitmap(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            b->setPixel(x, y, argb);
    return b;
}

struct RecordingListener : kit::CControlListener {
    struct Call {
        long tag;
        float value;
    };
    std::vector<Call> calls;
    void valueChanged(kit::CDrawContext*, kit::CControl* c) override {
        calls.push_back({c->getTag(), c->getValue()});
    }
    std::vector<float> values() const {
        std::vector<float> v;
        for (auto& c : calls)
            v.push_back(c.value);
        return v;
    }
};

} // namespace ferrox_test
