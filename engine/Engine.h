// The engine's entry points: construction, parameter mapping, suspend/resume, state clear and the block
// process.
#pragma once

#include "engine/EngineHost.h"
#include "engine/EngineState.h"

namespace ferrox {

// Sets constants, tables and buffers for 44100 Hz and every parameter to its construction value, places the
// read positions and runs engineSuspend. Construction thread, with the engine lock held; allocates.
void engineConstruct(EngineState& s);

// Engine half of setParameter for index 0..47 (other indices change nothing). value is stored as received for
// getParameter; the mapping itself uses it limited to 0..1, with NaN taken as 0. Any thread, never blocks;
// the caller holds the engine lock for kRvbType (the reverb's read indices move). host may be null (no tempo
// report).
void engineSetParameter(EngineState& s, EngineHost* host, int index, float value);

// Snaps the smoothers to their targets, ends pending time changes, re-places the read positions and clears
// the signal state. Caller holds the engine lock; never allocates.
void engineSuspend(EngineState& s);

// Reads the host tempo (clamped to 30..400) when host is non-null, adopts the sample rate (4096..768000, else
// 44100) and the output latency (1..44100 samples, else 1024), rebuilding what depends on them, then clears
// the signal state. Pass a null host for hosts that must not be asked for time information here. Caller holds
// the engine lock (it is re-entered for "Rvb Type"); allocates when the rate or latency changed.
void engineResume(EngineState& s, EngineHost* host, float hostSampleRate, int hostOutputLatency);

// Zeroes lines, rings, filter/reverb/modulation/clock states, meters and peaks; positions, smoothers,
// readGain and cutoffMod stay. Caller holds the engine lock.
void resetEngineState(EngineState& s);

// One block: set-up (channels, drive sums, host tempo and position, cutoff limit), then the per-sample chain.
// inputs/outputs must hold sampleFrames samples on channel 0 and on channel 1 when the host reports it
// connected. Audio thread with the engine lock held; never allocates, blocks or throws.
void processBlock(EngineState& s, EngineHost& host, float** inputs, float** outputs, int sampleFrames);

} // namespace ferrox
