// The block-end guard against signal state that has turned NaN or infinite.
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

} // namespace ferrox
