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
// nextBias), and the step after it must give back v bit for bit. The two steps go four smoothers at a time in
// the lanes, each lane's operations those of advanceSmoothers in its order, and the bits are compared in the
// lanes too: a run starts with this test, on a record the block's set-up has just copied, and gathering the
// values on the stack first made every wide load wait for the narrower stores before it.
bool smoothersAtRest(const Smoothed& v, const Smoothed& pull, float c, float nextBias, Smoothed& first) {
    constexpr int kGrouped = kSmootherCount / 4 * 4;
    const F4 coef = splat(F4{}, c);
    const F4 up = splat(F4{}, nextBias);
    const F4 down = splat(F4{}, -nextBias);
    I4 same = {-1, -1, -1, -1};
    for (int i = 0; i < kGrouped; i += 4) {
        F4 x, q;
        load(x, v.v + i);
        load(q, pull.v + i);
        const F4 a = coef * x + q + up;
        const F4 b = coef * a + q + down;
        store(first.v + i, a);
        same &= (I4)b == (I4)x;
    }
    bool rest = allLanes(same);
    for (int i = kGrouped; i < kSmootherCount; ++i) {
        const float x = v[i];
        const float a = c * x + pull[i] + nextBias;
        const float b = c * a + pull[i] + -nextBias;
        first[i] = a;
        rest = rest && bitsOf(b) == bitsOf(x);
    }
    return rest;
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
