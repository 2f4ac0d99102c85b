// Level meter arithmetic of the editor: peak to meter position, and the linear fall between idle ticks.
#pragma once

#include <cmath>
#include <cstdint>

namespace ferrox {

// −24 dB as an amplitude, 10^(−24/20): the bottom of the meter scale.
constexpr float kMeterFloor = 0.0630957f;
// A meter falls over its whole scale in this time.
constexpr float kMeterFallMs = 500.f;

// Meter position 0..1 of a linear peak: −24 dB (or less, or not a number) at 0, 0 dB (or more) at 1.
inline float meterTarget(float peak, float floor = kMeterFloor) {
    float db = -24.f;
    if (peak > floor) {
        db = 20.f * std::log10(peak);
        if (db > 0.f) db = 0.f;
    }
    return db / 24.f + 1.f;
}

// Milliseconds between two readings of the wrapping 32-bit tick counter; unsigned arithmetic keeps the true
// difference across the wrap.
inline std::uint32_t tickDifference(std::uint32_t now, std::uint32_t then) {
    return now - then;
}

// The next position: it jumps up to a higher target at once and otherwise falls linearly with the elapsed
// time.
inline float meterNext(float current, float target, std::uint32_t elapsedMs, float fallMs = kMeterFallMs) {
    float fallen = current - static_cast<float>(elapsedMs) / fallMs;
    if (fallen < 0.f) fallen = 0.f;
    return target > fallen ? target : fallen;
}

} // namespace ferrox
