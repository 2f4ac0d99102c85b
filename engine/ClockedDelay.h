// Clocked ("Vco") delay: the anti-alias pre-filter and the variable-clock write and read of the delay lines.
#pragma once

namespace ferrox {

// Signal state of the clocked delay, per side k (0 left, 1 right).
struct ClockedDelayState {
    float clockRate[2] = {1.0f, 1.0f}; // buffer samples per input sample, last value used
    float clockPos[2] = {0.0f, 0.0f};  // fraction 0 .. 1 of the next buffer sample between input samples
    float inHist[2][4] = {};           // last four delay inputs, oldest first
    float outHist[2][4] = {};          // last four buffer samples read, oldest first
    float aaCoef[5] = {};        // b0, b1, b2, a1, a2 of the anti-alias biquad (both sides, both stages)
    float aaState[2][2][4] = {}; // [side][stage]: x1, x2, y1, y2
};

// Nominal corner of the anti-alias low-pass.
inline constexpr float kAntiAliasHz = 14000.0f;
// Clock limits: the manual term spans 1/4 .. 4 and the modulation one octave either way.
inline constexpr float kClockMin = 0.125f;
inline constexpr float kClockMax = 8.0f;

// Corner actually used at a sample rate: the bilinear Butterworth design is only stable below half the sample
// rate, so the corner is held at or below 0.45 sampleRate (the nominal 14 kHz stays from 31111 Hz upwards).
float antiAliasDesignHz(float freqHz, float sampleRate);

// Second-order Butterworth low-pass by the bilinear transform at antiAliasDesignHz(freqHz, sampleRate).
// Construction and resume, under the engine lock.
void designAntiAliasFilter(ClockedDelayState& c, float freqHz, float sampleRate);

// Anti-alias step while "Vco On": two biquads in series per side, in place. Audio thread, never blocks.
void antiAliasStep(ClockedDelayState& c, float& xL, float& xR);

// End of a block with "Vco On" off: every history value of a side's biquads becomes that side's last input,
// the settled state for a constant input (unit gain at DC). Audio thread.
void primeAntiAlias(ClockedDelayState& c, float lastL, float lastR);

// Shifts the delay inputs into the four-sample histories, every sample in both delay modes. Audio thread.
inline void pushInputHistory(ClockedDelayState& c, float xL, float xR) {
    for (int k = 0; k < 2; ++k) {
        float* h = c.inHist[k];
        h[0] = h[1];
        h[1] = h[2];
        h[2] = h[3];
    }
    c.inHist[0][3] = xL;
    c.inHist[1][3] = xR;
}

// Manual part of the clock, 2^((1 - vcoMod) vcoManual), shared by both sides. Audio thread.
float clockManualRatio(float vcoManual, float vcoMod);

// Clocked delay step of one side: clock = clockManualRatio(...) * clockMod[k], limited to kClockMin ..
// kClockMax. Writes Catmull-Rom resampled inputs into buf at writePos and reads buf at readPos, advancing
// both together (wrapping at delayLen) once per buffer sample; returns the read-side Catmull-Rom output. The
// delay heard is about D / clock input samples plus three samples of interpolation latency. Audio thread,
// never blocks.
float clockedDelaySide(ClockedDelayState& c, int k, float clock, float* buf, int& writePos, int& readPos,
                       int delayLen);

// Zeroes histories, anti-alias states and clock positions; both clock rates 1. The coefficients stay.
// Called with the engine lock held.
void resetClockedDelay(ClockedDelayState& c);

} // namespace ferrox
