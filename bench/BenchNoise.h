// The noise every plug-in benchmark feeds (about 1.5 s of stereo, cycled, the same samples in every run) and
// the timed loop that feeds it block by block.
#pragma once

#include <benchmark/benchmark.h>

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

// Times process(left, right, frames) on successive blocks of the noise and sets the counter cpu_per_audio_s,
// the CPU time per second of audio at `rate`.
template <class Process> void timeOnNoise(benchmark::State& state, int block, double rate, Process process) {
    const Noise& n = noise();
    std::size_t offset = 0;
    for (auto _ : state) {
        process(n.left.data() + offset, n.right.data() + offset, block);
        offset =
            (offset + static_cast<std::size_t>(block)) % (kNoiseFrames - static_cast<std::size_t>(block));
    }
    const double audioSeconds = static_cast<double>(state.iterations()) * block / rate;
    state.counters["cpu_per_audio_s"] =
        benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace bench
