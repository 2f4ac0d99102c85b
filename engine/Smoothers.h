// The smoothers: each smoothed value's one-pole step per sample, and their values over a chunk (the tracks),
// read from a pattern while they rest.
#pragma once

#include "engine/Frame.h"
#include "engine/Target.h"

namespace ferrox::frame {
inline namespace FERROX_TARGET {

// The smoother step for one sample, with the bias of that sample (its sign flips every sample).
inline void advanceSmoothers(Smoothed& v, const Smoothed& pull, float c, float bias) {
    for (int i = 0; i < kSmootherCount; ++i)
        v[i] = c * v[i] + pull[i] + bias;
}

// The bias flips and the smoother steps over the chunks of a run. A smoother at rest repeats the same two
// values exactly: its step alternates the sign of the denormal bias, and once it has converged, two steps
// give back the same bits. While all of them rest, a chunk reads them from a pattern laid out once; otherwise
// they are stepped sample by sample into the tracks.
class SmootherTracks {
public:
    // The tracks are laid out in tracks, whose pattern a block may find already there from the block before.
    // With lineOnly, the resting pattern is laid out only for the values the plain lines read (gains, mix,
    // feedback and pan, drive gain); the others' tracks are then left as they are.
    SmootherTracks(Tracks& tracks, const Frame& f, const RunParams& p, bool lineOnly = false);
    // The values of the next len samples (len <= kChunk). Moves f.sm, f.denormBias and f.outputBias to the
    // end of the chunk.
    const Tracks& advance(Frame& f, const RunParams& p, int len);

private:
    Tracks& tracks_;
    Smoothed first_; // the values of the next sample, while at rest
    bool atRest_;    // every smoother repeats with period two from f.sm on
    bool lineOnly_;
};

} // namespace FERROX_TARGET
} // namespace ferrox::frame
