// The noise every plug-in benchmark feeds: about 1.5 s of stereo, cycled, the same samples in every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

constexpr std::size_t kNoiseFrames = 1 << 16;

struct Noise {
    std::vector<float> left, right;
    Noise() : left(kNoiseFrames), right(kNoiseFrames) {
        // Seeded 32-bit LCG (Numerical Recipes constants), -0.5..0.5.
        std::uint32_t state = 12345u;
        auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            return static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
        };
        for (std::size_t i = 0; i < kNoiseFrames; ++i) {
            left[i] = next();
            right[i] = next();
        }
    }
};

inline const Noise& noise() {
    static const Noise n;
    return n;
}

} // namespace bench
