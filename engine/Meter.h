// The meter tap: the gained input delayed by the host's output latency (meterDelay samples, a ring per side),
// and the peaks of what leaves the ring, which the editor reads.
#pragma once

#include "engine/EngineState.h"
#include "engine/Target.h"

namespace ferrox {
inline namespace FERROX_TARGET {

// The meter's state for one block, loaded from the engine state at its start and stored back at its end.
struct MeterRun {
    float* ring[kSides];
    int pos;                                // the ring position of the next sample
    int delay;                              // the ring length
    float peakMax[kSides], peakMin[kSides]; // peaks of this block, merged into the shared ones at its end

    void loadFrom(EngineState& s);
    void storeTo(EngineState& s) const;

    // The tap over a chunk of len <= kChunk samples of both sides' gained input.
    void run(const float* gainedL, const float* gainedR, int len) {
        side(gainedL, 0, len);
        pos = side(gainedR, 1, len);
    }

private:
    // Side k's ring and peaks over the chunk; returns the ring position after it.
    int side(const float* gained, int k, int len);
};

} // namespace FERROX_TARGET
} // namespace ferrox
