// Spring and plate reverbs: mono in, stereo out, sixteen circular lines and a broad output band-pass.
#pragma once

#include <atomic>
#include <vector>

#include "engine/Denormal.h"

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

    // Network the taps were set up for: written under the lock, read by the audio thread and by "Rvb Damp"
    // from any thread.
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
};

// Line mask for a sample rate: 0x7fff below 50 kHz, 0xffff below 100 kHz, 0x1ffff up to 200 kHz. The longest
// tap at 200 kHz (plate B2, 50290 samples) fits in the 131072-sample lines.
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
// eighteen.
struct ReverbRun {
    int type = kReverbSpring;
    int mask = 0;
    int write = 0;     // writeB; B and C lines are written here
    int offWriteA = 0; // writeA - writeB
    int offA[6] = {};  // readA[i] - writeB, and likewise for B and C
    int offB[6] = {};
    int offC[4] = {};
    float* A[6] = {};
    float* B[6] = {};
    float* C[4] = {};
    float dampCoef = 0.0f; // the damping values, re-read whenever "Rvb Damp" may have changed them
    float loopGain = 0.0f;
    float crossGain = 0.0f;
    float dampState[6] = {};
    float bpCoef[4] = {};
    float bpState[2][4] = {};
};

// Takes pointers, indices, coefficients and states from r. Audio thread with the engine lock held.
ReverbRun reverbBeginRun(ReverbState& r);
// Re-reads the damping values "Rvb Damp" writes from other threads.
void reverbRefreshDamping(ReverbRun& run, const ReverbState& r);
// Hands indices and states back to r.
void reverbEndRun(ReverbState& r, const ReverbRun& run);

namespace reverb_detail {
constexpr float kAllpassGain = 0.7071f;
constexpr float kSpringOutGain = 0.1625f;
constexpr float kPlateOutGain = 0.3f;

// One-pole lowpass read: the state follows the line value by coef per sample.
inline float dampedRead(const float* line, int index, float& state, float coef) {
    state = state + (line[index] - state) * coef;
    return state;
}

// Allpass on a line: z is the value one delay back, o = z - g i, and i + g o is written.
inline float allpass(float* line, int readIdx, int writeIdx, float in, float g) {
    const float z = line[readIdx];
    const float out = z - g * in;
    line[writeIdx] = in + g * out;
    return out;
}

inline float bandpass(const float* c, float* h, float x) {
    const float y = c[0] * x + c[1] * h[1] - c[2] * h[2] - c[3] * h[3];
    h[1] = h[0];
    h[0] = x;
    h[3] = h[2];
    // Add-and-subtract through single precision: a tiny tail rounds to an exact 0 instead of going denormal.
    h[2] = flushTiny(y);
    return y;
}
} // namespace reverb_detail

// One sample of the network selected at reverbBeginRun; see reverbProcess. Audio thread, never blocks.
FERROX_SAMPLE_STEP void reverbRunStep(ReverbRun& r, float amount, float wL, float wR, float& yL, float& yR) {
    using namespace reverb_detail;
    const int mask = r.mask;
    const int wb = r.write;
    const float in = wL + wR;
    const float dc = r.dampCoef;
    const float loop = r.loopGain;
    const float cross = r.crossGain;
    float* const* B = r.B;
    float* const* C = r.C;
    float* st = r.dampState;
    int rb[6], rc[4];
    for (int i = 0; i < 6; ++i)
        rb[i] = (wb + r.offB[i]) & mask;
    for (int i = 0; i < 4; ++i)
        rc[i] = (wb + r.offC[i]) & mask;

    float sumL, sumR, outGain;
    if (r.type == kReverbSpring) {
        float* const* A = r.A;
        const int wa = (wb + r.offWriteA) & mask;
        int ra[6];
        for (int i = 0; i < 6; ++i)
            ra[i] = (wb + r.offA[i]) & mask;

        // Three pairs of long lines; the first of each pair is damped, the second read raw.
        const float e0 = dampedRead(A[0], ra[0], st[0], dc);
        const float o1 = A[1][ra[1]];
        const float e2 = dampedRead(A[2], ra[2], st[2], dc);
        const float o3 = A[3][ra[3]];
        const float e4 = dampedRead(A[4], ra[4], st[4], dc);
        const float o5 = A[5][ra[5]];
        st[1] = o1;
        st[3] = o3;
        st[5] = o5;

        // Short allpasses give the dispersive chirp of a spring.
        const float u[6] = {
            allpass(B[0], rb[0], wb, e0, kAllpassGain), allpass(B[1], rb[1], wb, o1, kAllpassGain),
            allpass(B[2], rb[2], wb, e2, kAllpassGain), allpass(B[3], rb[3], wb, o3, kAllpassGain),
            allpass(B[4], rb[4], wb, e4, kAllpassGain), allpass(B[5], rb[5], wb, o5, kAllpassGain)};

        // Each pair feeds back into itself, the second line crossing into the first; the later pairs lose a
        // little more per round trip so the tail thins out.
        const float h[3] = {1.0f, 0.975f, 0.95f};
        for (int j = 0; j < 3; ++j) {
            const float hl = h[j] * loop;
            A[2 * j][wa] = in + hl * (u[2 * j] + cross * u[2 * j + 1]);
            A[2 * j + 1][wa] = u[2 * j] + hl * u[2 * j + 1];
        }

        const float s1 = A[3][ra[1]] + A[1][wa] + A[5][wa];
        const float s2 = A[1][ra[1]] + A[3][wa] + A[5][wa];
        sumL = allpass(C[2], rc[2], wb, allpass(C[0], rc[0], wb, s1, kAllpassGain), kAllpassGain);
        sumR = allpass(C[3], rc[3], wb, allpass(C[1], rc[1], wb, s2, kAllpassGain), kAllpassGain);
        outGain = kSpringOutGain;
    } else {
        // Input diffusion: four allpasses of alternating sign in series.
        const float g1 = 0.7f * cross;
        const float p0 = allpass(C[0], rc[0], wb, in, g1);
        const float p1 = allpass(C[1], rc[1], wb, p0, -g1);
        const float p2 = allpass(C[2], rc[2], wb, p1, g1);
        const float p3 = allpass(C[3], rc[3], wb, p2, -g1);

        // Tank: six damped feedback lines in parallel, alternately with negative and positive feedback.
        const float x = p3;
        const float g2 = 0.7f * loop;
        for (int k = 0; k < 6; ++k) {
            const float d = dampedRead(B[k], rb[k], st[k], dc);
            B[k][wb] = (k & 1) == 0 ? x - g2 * (d + g2 * x) : x + g2 * (d - g2 * x);
        }

        sumL = B[3][rc[2]] + B[0][rc[0]] + B[4][wb];
        sumR = B[2][rc[3]] + B[1][rc[1]] + B[5][wb];
        outGain = kPlateOutGain;
    }

    const float bpL = bandpass(r.bpCoef, r.bpState[0], sumL);
    const float bpR = bandpass(r.bpCoef, r.bpState[1], sumR);
    yL = wL + amount * (outGain * bpL - wL);
    yR = wR + amount * (outGain * bpR - wR);
    r.write = (wb + 1) & mask;
}

} // namespace ferrox
