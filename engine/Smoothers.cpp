// The smoothers' tracks over a chunk, and their resting pattern.
#include "engine/Smoothers.h"

#include "engine/Lanes.h"

#include <algorithm>
#include <cstring>

namespace ferrox::frame {
inline namespace FERROX_TARGET {

namespace {

// Sample j of every track: the values v.
void setTracks(Tracks& t, int j, const float (&v)[kSmootherCount]) {
    for (int i = 0; i < kSmootherCount; ++i)
        t.track[i][j] = v[i];
}

// Even samples take the values a, odd ones b, for the first count smoothers over the first len samples (a
// multiple of four), recorded as the pattern the tracks hold.
void setTrackPattern(Tracks& t, const float (&a)[kSmootherCount], const float (&b)[kSmootherCount], int count,
                     int len) {
    for (int i = 0; i < count; ++i) {
        const lanes::F4 pattern{a[i], b[i], a[i], b[i]};
        for (int j = 0; j < len; j += 4)
            lanes::store(t.track[i] + j, pattern);
    }
    std::memcpy(t.patternA, a, sizeof t.patternA);
    std::memcpy(t.patternB, b, sizeof t.patternB);
    t.patternCount = count;
    t.patternLength = len;
}

// Lays out a, b, a, b, ... over the first len entries of track, rounded up to a multiple of four.
void fillPattern(float* track, float a, float b, int len) {
    const F4 pattern{a, b, a, b};
    for (int j = 0; j < len; j += 4)
        store(track + j, pattern);
}

// The pattern length a chunk of len samples needs: its samples, rounded up to whole groups of four.
int patternLength(int len) {
    return (len + 3) & ~3;
}

// Whether every smoother repeats with period two from v: first is the value after the next step (bias
// nextBias), and the step after it must give back v bit for bit.
bool smoothersAtRest(const Smoothed& v, const Smoothed& pull, float c, float nextBias, Smoothed& first) {
    // Local copies, so the two steps stay in registers: first may be anywhere, as far as the compiler knows.
    Smoothed a = v;
    advanceSmoothers(a, pull, c, nextBias);
    Smoothed b = a;
    advanceSmoothers(b, pull, c, -nextBias);
    first = a;
    return std::memcmp(&b, &v, sizeof v) == 0;
}

} // namespace

SmootherTracks::SmootherTracks(Tracks& tracks, const Frame& f, const RunParams& p, bool lineOnly)
    : tracks_(tracks), atRest_(smoothersAtRest(f.sm, p.pull, f.smoothCoef, -f.denormBias, first_)),
      lineOnly_(lineOnly) {}

const Tracks& SmootherTracks::advance(Frame& f, const RunParams& p, int len) {
    Tracks& t = tracks_;
    if (atRest_) {
        // The pattern is laid out where the tracks do not hold it yet (f.sm: every second sample's value),
        // and then only the part a short chunk reads.
        const int count = lineOnly_ ? kLineSmootherCount : kSmootherCount;
        if (t.patternLength < len || t.patternCount < count ||
            std::memcmp(t.patternA, first_.v, sizeof first_.v) != 0 ||
            std::memcmp(t.patternB, f.sm.v, sizeof f.sm.v) != 0)
            setTrackPattern(t, first_.v, f.sm.v, count, patternLength(len));
        if (len & 1) {
            f.sm = first_;
            // The pattern now starts one step later: the resting pair swaps roles.
            smoothersAtRest(f.sm, p.pull, f.smoothCoef, f.denormBias, first_);
        }
    } else {
        float bias = f.denormBias;
        for (int j = 0; j < len; ++j) {
            bias = -bias;
            advanceSmoothers(f.sm, p.pull, f.smoothCoef, bias);
            setTracks(t, j, f.sm.v);
        }
        t.patternLength = 0;
    }
    // The output bias flips every sample like the denormal bias: sample j's is the previous one flipped j + 1
    // times.
    if (t.biasLength < len || bitsOf(t.biasFor) != bitsOf(f.outputBias)) {
        t.biasLength = patternLength(len);
        fillPattern(t.outputBias, -f.outputBias, f.outputBias, t.biasLength);
        t.biasFor = f.outputBias;
    }
    if (len & 1) {
        f.denormBias = -f.denormBias;
        f.outputBias = -f.outputBias;
    }
    if (!atRest_) atRest_ = smoothersAtRest(f.sm, p.pull, f.smoothCoef, -f.denormBias, first_);
    return t;
}

} // namespace FERROX_TARGET
} // namespace ferrox::frame
