// Helpers every test suite shares: a host callback that answers nothing but its version, the count of this
// process's open file descriptors, and the seeded noise generators the measurements feed in.
#pragma once

#include "vst/VstInterface.h"

#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace ferrox_test {

// A host that reports VST 2.4 and answers 0 to everything else: no time information, no automation.
inline vst::intptr quietHost(vst::AEffect*, vst::int32 opcode, vst::int32, vst::intptr, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// The entries of /proc/self/fd: a test compares the count before and after to find a leaked descriptor.
inline int openFileCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

// Seeded uniform noise in [-amplitude, amplitude], one sample per call.
class UniformNoise {
public:
    explicit UniformNoise(unsigned seed, float amplitude = 0.5f) : gen(seed), dist(-amplitude, amplitude) {}
    float operator()() { return dist(gen); }

private:
    std::mt19937 gen;
    std::uniform_real_distribution<float> dist;
};

// n samples of UniformNoise.
inline std::vector<float> uniformNoise(std::size_t n, unsigned seed, float amplitude = 0.5f) {
    UniformNoise noise(seed, amplitude);
    std::vector<float> v(n);
    for (float& x : v)
        x = noise();
    return v;
}

// n samples in [-amplitude, amplitude) from a linear congruential generator (Numerical Recipes' constants,
// the top 24 bits): the same samples on every standard library.
inline std::vector<float> lcgNoise(std::size_t n, unsigned seed, float amplitude) {
    std::vector<float> x(n);
    std::uint32_t state = seed;
    for (float& v : x) {
        state = state * 1664525u + 1013904223u;
        v = amplitude * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
    }
    return x;
}

} // namespace ferrox_test
