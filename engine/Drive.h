// Drive: a level-dependent gain on what enters the delay lines, from a short window of absolute values.
#pragma once

#include "engine/Denormal.h"
#include "engine/Lanes.h"
#include "engine/Target.h"

namespace ferrox {

constexpr int kDriveRingSize = 16; // the longest window, so a sample-rate change never reallocates

// Window ring and running sums of both sides. The ring is updated every sample whether or not the drive is
// on.
struct DriveState {
    float driveRing[2][kDriveRingSize] = {};
    int drivePos = 0;                 // common position in both rings, 0 .. driveWindow - 1
    float driveSum[2] = {0.0f, 0.0f}; // running sum of the driveWindow ring entries of each side
    int driveWindow = 4;              // window length N in samples (4 at 44.1 kHz)
};

// Block-local constants of the gain curve: the knee at s = 2N and the slope 0.25/N of the soft part.
struct DriveBlock {
    float threshold;
    float slope;
    float window; // N as a float, the numerator of the hard branch
};

// Window length for a sample rate: 2 up to 25 kHz, 4 up to 50 kHz, 8 up to 100 kHz, 16 above, so the
// window spans about 80..90 microseconds at the common rates (44.1, 48, 88.2, 96, 176.4, 192 kHz).
int driveWindowFor(int sampleRateInt);

// Zeroes the rings and the sums; the position and the window stay.
void driveReset(DriveState& d);

// New sample rate: window length by driveWindowFor and the position back to the ring start.
void driveSetSampleRate(DriveState& d, int sampleRateInt);

// Block set-up: re-sums the running sums from the rings (so the drift of single-precision add-and-subtract
// cannot build up across blocks) and returns the block's curve constants. Audio thread, never blocks.
DriveBlock driveBeginBlock(DriveState& d);

inline namespace FERROX_TARGET {

// The drive window's running sum after one step: the value leaving the window subtracted, then the one
// entering added, for the sums of one side, of both sides in lanes or in pairs.
template <typename T> FERROX_SAMPLE_STEP T windowSumStep(T sum, T leaving, T entering) {
    return (sum - leaving) + entering;
}

// The running sums of both sides in the lanes 0 (left) and 1 (right) of four (lanes 2 and 3 carry zeros), for
// a run of samples: the drive's one arithmetic, which driveWindowStep, driveGainFor and driveGainStep also
// run for a single sample. The rings stay in the state.
struct DriveLanes {
    lanes::F4 sum;

    DriveLanes() = default;
    explicit DriveLanes(const DriveState& d) : sum{d.driveSum[0], d.driveSum[1], 0.0f, 0.0f} {}
    void storeTo(DriveState& d) const {
        d.driveSum[0] = sum[0];
        d.driveSum[1] = sum[1];
    }

    // Window step, every sample: |xL|, |xR| before the gain in the lanes 0 and 1 of magnitude; driveGain is
    // the smoothed 2^(4v).
    void windowStep(DriveState& d, lanes::F4 magnitude, float driveGain) {
        const int p = d.drivePos;
        const lanes::F4 v = magnitude * driveGain;
        sum = windowSumStep(sum, lanes::F4{d.driveRing[0][p], d.driveRing[1][p], 0.0f, 0.0f}, v);
        d.driveRing[0][p] = v[0];
        d.driveRing[1][p] = v[1];
        d.drivePos = p + 1 < d.driveWindow ? p + 1 : 0;
    }

    // len windowSteps at once, for a run where nothing reads the sums in between (the drive off): sample j
    // of the run has |xL|, |xR| in the lanes 0 and 1 of magnitude[j] and the drive gain gain[j]. The same
    // operations in the same order, lane by lane; the value leaving the window is the ring's for the first N
    // samples and the run's own from N samples back after them, so the ring is written only at the end.
    // magnitude[j] is left holding the value that entered at sample j.
    void windowRun(DriveState& d, lanes::F4* magnitude, const float* gain, int len) {
        const int window = d.driveWindow;
        int q = d.drivePos;
        int j = 0;
        for (; j < len && j < window; ++j) {
            const lanes::F4 v = magnitude[j] * gain[j];
            sum = windowSumStep(sum, lanes::F4{d.driveRing[0][q], d.driveRing[1][q], 0.0f, 0.0f}, v);
            magnitude[j] = v;
            q = q + 1 < window ? q + 1 : 0;
        }
        for (; j < len; ++j) {
            const lanes::F4 v = magnitude[j] * gain[j];
            sum = windowSumStep(sum, magnitude[j - window], v);
            magnitude[j] = v;
        }
        // The ring keeps the newest N values: after the run, entry (pos + len + i) mod N holds the value of
        // sample len - N + i where that lies in the run (the others stay as they were).
        q = (d.drivePos + len) % window;
        d.drivePos = q;
        for (int i = 0; i < window; ++i) {
            const int t = len - window + i;
            if (t >= 0) {
                d.driveRing[0][q] = magnitude[t][0];
                d.driveRing[1][q] = magnitude[t][1];
            }
            q = q + 1 < window ? q + 1 : 0;
        }
    }

    // The gain of each side for its running sum s. Below the knee 1 - s/(4N), above it N/s: both give 0.5
    // with the same slope at s = 2N. A steady level A with gain G gives s = N A G, so the output is
    // A - G A^2 / 4 up to A G = 2 and exactly 1/G above. Lanes 2 and 3 give infinities, which nothing reads.
    lanes::F4 gain(const DriveBlock& b) const {
        const lanes::F4 soft = 1.0f - sum * b.slope;
        const lanes::F4 hard = b.window / sum;
        const lanes::I4 below = sum <= b.threshold;
        return lanes::select(below, soft, hard);
    }
};

// One sample of DriveLanes: the window step (absL, absR are |xL|, |xR| before the gain, driveGain the
// smoothed 2^(4v)), the gain of one running sum, and the gain step multiplying xL, xR by the gain of their
// side. Audio thread, never blocks.
inline void driveWindowStep(DriveState& d, float absL, float absR, float driveGain) {
    DriveLanes lanes(d);
    lanes.windowStep(d, lanes::F4{absL, absR, 0.0f, 0.0f}, driveGain);
    lanes.storeTo(d);
}
inline float driveGainFor(float s, const DriveBlock& b) {
    DriveLanes lanes;
    lanes.sum = lanes::F4{s, s, s, s};
    return lanes.gain(b)[0];
}
inline void driveGainStep(const DriveState& d, const DriveBlock& b, float& xL, float& xR) {
    const lanes::F4 gain = DriveLanes(d).gain(b);
    xL *= gain[0];
    xR *= gain[1];
}

} // namespace FERROX_TARGET

} // namespace ferrox
