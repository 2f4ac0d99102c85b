// The demo signal: Karplus-Strong plucks of an arpeggio, panned left and right, then a few clicks.
#include "tools/DefaultSignal.h"
#include "engine/Constants.h"

#include <cmath>
#include <cstdint>

namespace ferrox {

namespace {

// 32-bit linear congruential generator (Numerical Recipes constants): the pluck's noise burst, fixed by the
// seed.
struct Lcg {
    std::uint32_t state;
    float next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 8388608.0f - 1.0f; // 24 bits to -1..1
    }
};

// Karplus-Strong: a noise-filled loop one period long, averaged with its neighbour on every pass (a lowpass
// whose loss gives the string its decay); the loop gain below 1 shortens the ring.
void addPluck(std::vector<float>& left, std::vector<float>& right, double startSeconds, double frequencyHz,
              double pan, double seconds, std::uint32_t seed) {
    const int period = static_cast<int>(std::lround(kDemoSampleRate / frequencyHz));
    std::vector<float> loop(static_cast<size_t>(period));
    Lcg noise{seed};
    for (float& s : loop)
        s = noise.next();
    const long start = static_cast<long>(startSeconds * kDemoSampleRate);
    const long length = static_cast<long>(seconds * kDemoSampleRate);
    const float gainL = static_cast<float>(0.35 * std::cos(pan * kPiDouble / 2.0));
    const float gainR = static_cast<float>(0.35 * std::sin(pan * kPiDouble / 2.0));
    for (long n = 0; n < length && start + n < static_cast<long>(left.size()); ++n) {
        const size_t i = static_cast<size_t>(n % period);
        const size_t j = (i + 1) % static_cast<size_t>(period);
        const float s = loop[i];
        loop[i] = 0.996f * 0.5f * (loop[i] + loop[j]);
        left[static_cast<size_t>(start + n)] += gainL * s;
        right[static_cast<size_t>(start + n)] += gainR * s;
    }
}

// A click: one full-scale-half sample and its negative neighbour, so it has no DC.
void addClick(std::vector<float>& left, std::vector<float>& right, double atSeconds, double pan) {
    const size_t n = static_cast<size_t>(atSeconds * kDemoSampleRate);
    if (n + 1 >= left.size()) return;
    const float gainL = static_cast<float>(0.6 * std::cos(pan * kPiDouble / 2.0));
    const float gainR = static_cast<float>(0.6 * std::sin(pan * kPiDouble / 2.0));
    left[n] += gainL;
    left[n + 1] -= 0.5f * gainL;
    right[n] += gainR;
    right[n + 1] -= 0.5f * gainR;
}

} // namespace

void makeDemoSignal(std::vector<float>& left, std::vector<float>& right) {
    const size_t frames = static_cast<size_t>(kDemoSeconds * kDemoSampleRate);
    left.assign(frames, 0.0f);
    right.assign(frames, 0.0f);
    // A minor arpeggio, A3 C4 E4 A4, walking from left to right.
    const double notes[] = {220.0, 261.63, 329.63, 440.0};
    for (int k = 0; k < 4; ++k) {
        addPluck(left, right, 0.5 * k, notes[k], 0.15 + 0.7 * k / 3.0, 1.6,
                 0x9e3779b9u + static_cast<unsigned>(k));
    }
    addClick(left, right, 2.6, 0.2);
    addClick(left, right, 2.9, 0.8);
    addClick(left, right, 3.2, 0.5);
}

} // namespace ferrox
