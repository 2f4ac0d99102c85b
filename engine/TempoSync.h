// Tempo synchronisation: note-length delay times and LFO rates from the tempo, and the host tempo polls.
#pragma once

#include "engine/EngineHost.h"
#include "engine/EngineState.h"
#include "engine/ParameterDescriptions.h"

namespace ferrox {

constexpr int kSyncLeftDelay = 1;
constexpr int kSyncRightDelay = 2;
constexpr int kSyncLfo = 4;
constexpr int kSyncAll = kSyncLeftDelay | kSyncRightDelay | kSyncLfo;

// The tempo range and its mapping to the normalised tempo, and the LFO rate limits, are the parameter
// description's (engine/ParameterDescriptions.h).
constexpr float kMaxSyncDelayMs = 5000.0f;

// Synchronised delay time in ms for the table steps at a tempo, before the 5000 ms cap: num whole notes /
// den, 240000 ms being one whole note at 1 BPM.
float syncedDelayMs(int numIndex, int denIndex, float bpm);
// Synchronised LFO rate in Hz before the 0.01 .. 15 Hz limit: one cycle per num/den whole notes (240 s each
// at 1 BPM).
float syncedLfoRateHz(int numIndex, int denIndex, float bpm);

// Recomputes the synchronised values selected by mask (kSyncLeftDelay, kSyncRightDelay, kSyncLfo) for the
// targets in "note" mode, then reports tempoNorm to host when it is non-null. A synced delay always gets its
// timeChanged flag, even for an equal time. Any thread, never blocks (audio thread at block start, resume,
// parameter changes).
void updateTempoSync(EngineState& s, EngineHost* host, int mask);

// Block start: a host tempo (held in single precision) that differs from tempoBpm and lies in 30..400 becomes
// the tempo and all three targets are synchronised; anything else is ignored. Audio thread, engine lock held.
void pollBlockTempo(EngineState& s, EngineHost& host);

// Resume: a host tempo is clamped into 30..400 and adopted, and all three targets are synchronised, even when
// it equals the current tempo. Under the engine lock.
void pollResumeTempo(EngineState& s, EngineHost& host);

} // namespace ferrox
