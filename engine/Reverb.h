// Spring and plate reverbs: mono in, stereo out, sixteen circular lines and a broad output band-pass.
#pragma once

#include <atomic>
#include <vector>

#include "engine/Denormal.h"
#include "engine/Target.h"

namespace ferrox {

// Network selected by "Rvb Type".
enum ReverbType : int { kReverbSpring = 0, kReverbPlate = 1 };

// Lines, indices and coefficients of the reverb. Every line holds reverbMask + 1 floats (a power of two) and
// every index wraps by a bitwise and with reverbMask, so the step needs no division and no branch on the
// wrap. The lines are allocated by reverbAllocate only (construction and resume); everything else works in
// place.
struct ReverbState {
    int reverbMask = 0;          // 0: no lines yet, the frame skips the stage
    std::vector<float> lineA[6]; // spring only
    std::vector<float> lineB[6];
    std::vector<float> lineC[4];

    int writeA = 0; // write index of A0 .. A5
    int writeB = 0; // write index of B0 .. B5 and C0 .. C3
    int readA[6] = {};
    int readB[6] = {};
    int readC[4] = {};

    // Network the taps were set up for: written by the audio thread at the start of a block (or by a suspend
    // or resume while it has the engine), read by the audio thread and by "Rvb Damp" from any thread.
    std::atomic<int> type{kReverbSpring};
    float tapScale = 0.0f; // samples per tap-length unit

    float dampState[6] = {}; // one-pole states of the damped reads (1, 3, 5 hold the raw spring reads)
    // Written by "Rvb Damp" from any thread while the audio thread runs: single words, relaxed loads and
    // stores.
    std::atomic<float> dampCoef{0.0f};
    std::atomic<float> loopGain{0.0f};
    std::atomic<float> crossGain{0.0f};

    float bpCoef[4] = {};     // output band-pass b0, b2, a1, a2 (b1 is 0), shared by both sides
    float bpState[2][4] = {}; // per side x1, x2, y1, y2

    // ReverbRun's chunkLimit and wrapLeft as the last run left them, so that the next one starts without the
    // searches; 0 when not known (after a type set-up or an allocation, which move or resize the indices).
    int runChunkLimit = 0;
    int runWrapLeft = 0;
};

// Line mask for a sample rate: 0x7fff below 50 kHz, 0xffff below 100 kHz, 0x1ffff up to 200 kHz, 0x3ffff up
// to 400 kHz and 0x7ffff above: the line doubles with the rate, so the longest tap (plate B2, 50290 samples
// at 200 kHz, 193114 at 768 kHz) keeps the same share of its line.
int reverbMaskFor(float sampleRate);

// Sizes the sixteen lines for reverbMaskFor(sampleRate) and zeroes them; allocates only when the size
// changes. Construction or resume, under the engine lock; allocates.
void reverbAllocate(ReverbState& r, float sampleRate);

// Zeroes the lines, the damping states and the band-pass histories; indices and coefficients stay.
void reverbClear(ReverbState& r);

// Type set-up: tap scale, write and read indices, output band-pass, then the damping set-up with damp ("Rvb
// Damp"). The lines keep their contents, so a ringing tail is read on with the new taps. Moves indices the
// audio thread uses: any thread, with the engine lock held.
void reverbSetType(ReverbState& r, int type, float sampleRate, float damp);

// Damping set-up for the network of the last type set-up: loop and cross gains and the damping coefficient
// from q = 0.5^(0.01 * 100^damp). Any thread, no lock (three single 32-bit stores).
void reverbSetDamping(ReverbState& r, float damp);

// Reverb step for one stereo sample: the network is fed wL + wR; the outputs are wk crossfaded to the
// band-passed network output by amount ("Rvb Amt", 0 gives wk exactly). Advances every index by one. Requires
// reverbMask != 0. Audio thread, never blocks. (The frame runs the same step through a ReverbRun.)
void reverbProcess(ReverbState& r, float amount, float wL, float wR, float& yL, float& yR);

// The reverb as the frame carries it through a block. Every index of ReverbState advances by one per
// processed sample, so each read index keeps its distance from the write index: one moving index and fixed
// offsets walk the lines exactly as the separate indices do, with one increment per sample instead of
// eighteen. reverbBeginRun sets every field; a frame that never runs the reverb leaves them unset.
struct ReverbRun {
    int type;
    int mask;
    int write;     // writeB; B and C lines are written here
    int offWriteA; // writeA - writeB
    int offA[6];   // readA[i] - writeB, and likewise for B and C
    int offB[6];
    int offC[4];
    float* A[6];
    float* B[6];
    float* C[4];
    float dampCoef; // the damping values, re-read whenever "Rvb Damp" may have changed them
    float loopGain;
    float crossGain;
    float dampState[6];
    float bpCoef[4];
    float bpState[2][4];
    int chunkLimit; // longest run reverbRunChunk takes at once: each of its reads comes after the write it
                    // needs
    int wrapLeft;   // samples until the first of the indices wraps; counts down, recomputed at each wrap
};

// The longest run reverbRunChunk works on at once (its scratch arrays are this long).
inline constexpr int kReverbMaxRun = 64;

// Samples until the first of the run's indices wraps.
int reverbSamplesToWrap(const ReverbRun& r);

// Takes pointers, indices, coefficients, states and the damping values from r. Audio thread with the engine
// lock held.
ReverbRun reverbBeginRun(ReverbState& r);
// Re-reads the damping values "Rvb Damp" writes from other threads.
void reverbRefreshDamping(ReverbRun& run, const ReverbState& r);
// Hands indices and states back to r.
void reverbEndRun(ReverbState& r, const ReverbRun& run);

inline namespace FERROX_TARGET {

// The reverb over len consecutive samples, with the same results as len single steps (see reverbProcess):
// wk[j] in, yk[j] out (separate arrays). Every tap is at least four samples long (or the runs are no longer
// than the shortest one), so the networks go four samples at a time, each group of four reading its lines
// before writing them: the allpasses, line writes and output sums along the samples, the damping one-poles
// and the output band-passes four samples in a row with their lines or sides in the lanes. Audio thread,
// never blocks.
void reverbRunChunk(ReverbRun& r, float amount, const float* wL, const float* wR, float* yL, float* yR,
                    int len);

// One sample of the network selected at reverbBeginRun; see reverbProcess. Audio thread, never blocks.
inline void reverbRunStep(ReverbRun& r, float amount, float wL, float wR, float& yL, float& yR) {
    reverbRunChunk(r, amount, &wL, &wR, &yL, &yR, 1);
}

} // namespace FERROX_TARGET

} // namespace ferrox
