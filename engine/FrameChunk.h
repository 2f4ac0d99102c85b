// The one driver of a run in chunks, shared by the general chain (Frame.cpp) and the plain lines
// (PlainRun.cpp). Internal to the engine.
#pragma once

#include "engine/Frame.h"
#include "engine/Modulation.h"
#include "engine/Smoothers.h"
#include "engine/Target.h"

#include <atomic>

namespace ferrox::frame {
inline namespace FERROX_TARGET {

// A run of samples n .. end - 1 in chunks of at most kChunk samples: before each chunk after the first,
// changeSerial is looked at, and a run whose values another thread has changed ends there (the next run reads
// the new ones); the smoothers step over each chunk; then the body processes it. Returns where the run
// stopped.
//
// The body says what differs between the kinds of run:
// - kLineOnly: the smoothers lay out only the tracks the plain lines read (see SmootherTracks);
// - kModulated: the modulation steps every sample, so nothing is left to bring up to date at the end;
// - chunkLength(f, n, end): the length of the chunk at n, at most min(kChunk, end - n), or 0 where the body
//   cannot take one there (the run ends at n);
// - run(f, tracks, n, len): the chunk's samples;
// - finish(f, ran): the run's end, ran telling whether any chunk ran.
// The driver is inlined into each variant, so the body's calls cost nothing beyond their work.
template <typename Body>
inline int runChunks(EngineState& s, Frame& f, const RunParams& p, int n, int end, Body& body) {
    const int start = n;
    SmootherTracks smoothers(s.tracks, f, p, Body::kLineOnly);
    while (n < end) {
        if (n > start && s.changeSerial.load(std::memory_order_relaxed) != p.serial) break;
        const int len = body.chunkLength(f, n, end);
        if (len <= 0) break;
        body.run(f, smoothers.advance(f, p, len), n, len);
        n += len;
    }
    const bool ran = n > start;
    body.finish(f, ran);
    // Without the modulation step nothing reads the envelope contribution, which depends on the latest level
    // alone: it is brought up to date once.
    if constexpr (!Body::kModulated)
        if (ran) envelopeContribution(f.mod, f.sm[kSmoothModSource]);
    return n;
}

} // namespace FERROX_TARGET
} // namespace ferrox::frame
