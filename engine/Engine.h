// The engine's entry points: construction, parameter mapping, suspend/resume, state clear and the block
// process.
#pragma once

#include "engine/EngineHost.h"
#include "engine/EngineState.h"

#include <vector>

namespace ferrox {

// Sets constants, tables and buffers for 44100 Hz and every parameter to its construction value, places the
// read positions and runs engineSuspend. Construction thread, before any other thread can reach the engine;
// allocates.
void engineConstruct(EngineState& s);

// Engine half of setParameter for index 0..47 (other indices change nothing). value is stored as received for
// getParameter; the mapping itself uses it limited to 0..1, with NaN taken as 0. Any thread, never blocks;
// for kRvbType the caller has the engine to itself (the reverb's read indices move). host may be null (no
// tempo report).
void engineSetParameter(EngineState& s, EngineHost* host, int index, float value);

// engineSetParameter for a caller that may not have the engine to itself (any thread, lock-free, never
// blocks): "Rvb Type", which moves the reverb's read indices, is stored and handed to the engine's owner
// (kRequestReverbType); "Rvb Damp" is applied at once and handed over again (kRequestReverbDamping), so the
// owner's type set-up, which writes the damping too, never leaves the damping of the type before it. Every
// other index is engineSetParameter itself.
void engineHandOverParameter(EngineState& s, EngineHost* host, int index, float value);

// Asks the engine's owner to start the signal afresh (kRequestRestart). Any thread, lock-free.
void engineRequestRestart(EngineState& s);

// Carries out what was handed over since the last call, from the stored parameter values: the reverb type or
// damping set-up, then a restart (engineSuspend). The engine's owner only: the audio thread before a block,
// or a thread that has the engine to itself. Never allocates or blocks; a type set-up is a few sines, a
// restart clears the lines.
void engineTakeRequests(EngineState& s);

// Snaps the smoothers to their targets, ends pending time changes, re-places the read positions and clears
// the signal state. The caller has the engine to itself; never allocates.
void engineSuspend(EngineState& s);

// The lines a resume at another sample rate needs, made before the engine is taken so that a hold of it only
// swaps them in; after the resume they hold what they replaced, to be freed once the engine is let go.
struct EngineBuffers {
    bool made = false; // false: the rate is the one the engine has, nothing to make
    float rate = 0.0f;
    std::vector<float> delayBuf[kSides];
    std::vector<float> reverbLines[16]; // A0..A5, B0..B5, C0..C3
    int reverbMask = 0;
};

// Makes into b the lines engineResume at this host rate will need, if it is not the rate of s. Any thread
// that keeps the rate of s from changing meanwhile (s itself is only read); allocates.
void engineBuildBuffers(const EngineState& s, float hostSampleRate, EngineBuffers& b);

// Reads the host tempo (clamped to 30..400) when host is non-null, adopts the sample rate (4096..768000, else
// 44100) and the output latency (1..44100 samples, else 1024), rebuilding what depends on them, then clears
// the signal state. Pass a null host for hosts that must not be asked for time information here. The caller
// has the engine to itself ("Rvb Type" is set up again directly). Lines made by engineBuildBuffers for the
// same rate are swapped in (what they replace is left in prebuilt); anything else that changes size is
// allocated here.
void engineResume(EngineState& s, EngineHost* host, float hostSampleRate, int hostOutputLatency,
                  EngineBuffers* prebuilt = nullptr);

// Zeroes lines, rings, filter/reverb/modulation/clock states, meters and peaks; positions, smoothers,
// readGain and cutoffMod stay. The caller has the engine to itself.
void resetEngineState(EngineState& s);

// The build of the process loop this processor can run: AVX2 with FMA where it has both (and the engine was
// built with it), else the baseline; FERROX_ENGINE_PATH=baseline in the environment keeps the baseline, so
// that the tests run on both. Not for the audio thread (it reads the environment).
EnginePath enginePathForThisMachine();

// Makes processBlock run the given build of the process loop from the next block on; a build this processor
// or this library lacks runs as the baseline. Both builds give the same output for the same input. The
// caller has the engine to itself; engineConstruct and engineResume call it with enginePathForThisMachine.
void engineUsePath(EngineState& s, EnginePath path);

// One block: set-up (channels, drive sums, host tempo and position, cutoff limit), then the per-sample chain.
// inputs/outputs must hold sampleFrames samples on channel 0 and on channel 1 when the host reports it
// connected. Audio thread, or a thread with the engine to itself; never allocates, blocks or throws.
void processBlock(EngineState& s, EngineHost& host, float** inputs, float** outputs, int sampleFrames);

} // namespace ferrox
