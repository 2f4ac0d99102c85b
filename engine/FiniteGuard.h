// The guards against runaway values: input beyond the bound at the block's door, and signal state that has
// turned NaN or infinite at its end.
#pragma once

#include "engine/EngineState.h"

namespace ferrox {

// End of a block: every recursive signal state holding a NaN or an infinity (filter, anti-alias and clocked
// line histories, drive window and sums, envelope, LFO, feedback taps, reverb damping and band-pass) is
// reset, and when anything was, or the block's output was not finite (outputFinite false), every non-finite
// sample in the delay and reverb lines is set to 0, so the next block's output is finite and the finite
// echoes in the lines go on. The output counts because a value on its way into the reverb lines shows in no
// state until it is read again. The input pass already turns non-finite input into silence, so this finds
// something only after an overflow inside a stage; the check is a few dozen multiplications, the repair
// reads the whole lines. Audio thread with the engine lock held; never allocates.
// staged: a stage ran in the block; without one only the values every sample passes through are looked at.
void repairNonFiniteState(EngineState& s, bool staged, bool outputFinite);

// Whether frames samples of left and of right (null: none) are all finite. Audio thread.
bool outputFinite(const float* left, const float* right, int frames);

// The largest input magnitude the engine takes: +60 dBFS, which no real signal reaches. Beyond it (a host's
// or a plug-in's fault: one sample of 1e30 drives the feedback and the reverb far past the float range in
// some programs) a sample enters as silence, as a NaN or an infinity does.
constexpr float kInputBound = 1000.0f;

// Whether each of frames samples of x lies within +-kInputBound (a NaN does not). A fraction of a cycle
// per sample. Audio thread.
bool inputWithinBound(const float* x, int frames);

// to[n] = x[n] where x[n] lies within +-kInputBound, else 0. Audio thread.
void boundInput(const float* x, float* to, int frames);

} // namespace ferrox
