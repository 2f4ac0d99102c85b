// Clocked delay: anti-alias biquads, Catmull-Rom resampled writes and reads at a variable clock.
#include "engine/ClockedDelay.h"

#include <cmath>

namespace ferrox {

namespace {

// Highest corner as a fraction of the sample rate. Below half the sample rate the bilinear design is stable
// (w = 1/tan(pi f / fs) > 0 puts both poles inside the unit circle); 0.45 keeps a margin from the pole pair
// at -1 that the design approaches at half the sample rate, and still leaves 14 kHz untouched at 32 kHz.
constexpr float kAntiAliasMaxFraction = 0.45f;

inline float flushTiny(float v) {
    const float biased = v + 1e-18f;
    return biased - 1e-18f;
}

// One biquad of the anti-alias pair, direct form I; s = x1, x2, y1, y2.
inline float biquad(const float* k, float* s, float x) {
    const float y = k[0] * x + k[1] * s[0] + k[2] * s[1] - k[3] * s[2] - k[4] * s[3];
    s[1] = s[0];
    s[0] = x;
    s[3] = s[2];
    s[2] = y;
    return y;
}

// Catmull-Rom between y1 (u = 0) and y2 (u = 1), as polynomial coefficients for Horner evaluation. Built from
// values, not from the history arrays, so freshly stored samples are not reloaded through memory.
struct Cubic {
    float c0, c1, c2, c3;
    Cubic(float y0, float y1, float y2, float y3)
        : c0(y1), c1(0.5f * (y2 - y0)), c2(0.5f * (2.0f * y0 - 5.0f * y1 + 4.0f * y2 - y3)),
          c3(0.5f * (-y0 + 3.0f * y1 - 3.0f * y2 + y3)) {}
    float at(float u) const { return ((c3 * u + c2) * u + c1) * u + c0; }
};

inline float limitClock(float r) {
    if (r > kClockMax) return kClockMax;
    if (r >= kClockMin) return r;
    return r < kClockMin ? kClockMin : 1.0f; // NaN runs at the neutral clock
}

} // namespace

float antiAliasDesignHz(float freqHz, float sampleRate) {
    const float limit = kAntiAliasMaxFraction * sampleRate;
    return freqHz < limit ? freqHz : limit;
}

void designAntiAliasFilter(ClockedDelayState& c, float freqHz, float sampleRate) {
    const double f = antiAliasDesignHz(freqHz, sampleRate);
    const double w = 1.0 / std::tan(M_PI * f / sampleRate);
    const double sqrt2 = std::sqrt(2.0);
    const double d = 1.0 + sqrt2 * w + w * w;
    c.aaCoef[0] = static_cast<float>(1.0 / d);
    c.aaCoef[1] = static_cast<float>(2.0 / d);
    c.aaCoef[2] = static_cast<float>(1.0 / d);
    c.aaCoef[3] = static_cast<float>(2.0 * (1.0 - w * w) / d);
    c.aaCoef[4] = static_cast<float>((1.0 - sqrt2 * w + w * w) / d);
}

void antiAliasStep(ClockedDelayState& c, float& xL, float& xR) {
    // Each stage's newest output is flushed: once the first stage has reached an exact 0 in silence, the
    // second would otherwise ring down into subnormal numbers and stay there (it settles on +-1.4e-45, where
    // the recursion no longer shrinks), costing a slow path on every sample.
    float* sL = c.aaState[0][0];
    float* sR = c.aaState[1][0];
    xL = biquad(c.aaCoef, sL, xL);
    xR = biquad(c.aaCoef, sR, xR);
    sL[2] = flushTiny(sL[2]);
    sR[2] = flushTiny(sR[2]);
    float* tL = c.aaState[0][1];
    float* tR = c.aaState[1][1];
    xL = biquad(c.aaCoef, tL, xL);
    xR = biquad(c.aaCoef, tR, xR);
    tL[2] = flushTiny(tL[2]);
    tR[2] = flushTiny(tR[2]);
}

void primeAntiAlias(ClockedDelayState& c, float lastL, float lastR) {
    for (int stage = 0; stage < 2; ++stage) {
        for (int i = 0; i < 4; ++i) {
            c.aaState[0][stage][i] = lastL;
            c.aaState[1][stage][i] = lastR;
        }
    }
}

float clockManualRatio(float vcoManual, float vcoMod) {
    return std::exp2((1.0f - vcoMod) * vcoManual);
}

float clockedDelaySide(ClockedDelayState& c, int k, float clock, float* buf, int& writePos, int& readPos,
                       int delayLen) {
    clock = limitClock(clock);
    const float old = c.clockRate[k];
    c.clockRate[k] = clock;
    // Keep the time to the pending buffer sample while the rate changes: p is its new fraction, t its
    // distance in buffer samples from the last input sample.
    const float p = clock == old ? c.clockPos[k] : 1.0f - (1.0f - c.clockPos[k]) * clock / old;
    float pos = p + clock;
    float* hist = c.outHist[k];
    float y0 = hist[0], y1 = hist[1], y2 = hist[2], y3 = hist[3];
    if (pos >= 1.0f) {
        // pos < 1 + kClockMax, so at most eight buffer samples per input sample.
        const int n = static_cast<int>(pos);
        pos -= static_cast<float>(n);
        const float* x = c.inHist[k];
        const Cubic write(x[0], x[1], x[2], x[3]);
        const float t = 1.0f - p;
        const float perClock = 1.0f / clock;
        int w = writePos;
        int r = readPos;
        // u = (t + j) / clock: where buffer sample j falls between the previous input (0) and the current one
        // (1). Each read follows its write, so a zero delay reads the sample just written and a full-length
        // one the oldest sample before it is overwritten. Only when the read position lies 1 .. n - 1 samples
        // ahead of the write position (a delay within n samples of the line length) can a read meet a later
        // write of the same input sample; otherwise, and when neither run wraps, the writes and reads go as
        // two plain runs.
        int ahead = r - w;
        if (ahead < 0) ahead += delayLen;
        if ((ahead == 0 || ahead >= n) && w + n <= delayLen && r + n <= delayLen) {
            float* dst = buf + w;
            for (int j = 0; j < n; ++j)
                dst[j] = write.at((t + static_cast<float>(j)) * perClock);
            const float* src = buf + r;
            if (n >= 4) {
                y0 = src[n - 4];
                y1 = src[n - 3];
                y2 = src[n - 2];
                y3 = src[n - 1];
            } else {
                for (int j = 0; j < n; ++j) {
                    y0 = y1;
                    y1 = y2;
                    y2 = y3;
                    y3 = src[j];
                }
            }
            w += n;
            r += n;
            if (w == delayLen) w = 0;
            if (r == delayLen) r = 0;
        } else {
            for (int j = 0; j < n; ++j) {
                buf[w] = write.at((t + static_cast<float>(j)) * perClock);
                y0 = y1;
                y1 = y2;
                y2 = y3;
                y3 = buf[r];
                if (++w == delayLen) w = 0;
                if (++r == delayLen) r = 0;
            }
        }
        writePos = w;
        readPos = r;
    }
    hist[0] = y0;
    hist[1] = y1;
    hist[2] = y2;
    hist[3] = y3;
    c.clockPos[k] = pos;
    return Cubic(y0, y1, y2, y3).at(pos);
}

void resetClockedDelay(ClockedDelayState& c) {
    for (int k = 0; k < 2; ++k) {
        c.clockRate[k] = 1.0f;
        c.clockPos[k] = 0.0f;
        for (int i = 0; i < 4; ++i) {
            c.inHist[k][i] = 0.0f;
            c.outHist[k][i] = 0.0f;
            c.aaState[k][0][i] = 0.0f;
            c.aaState[k][1][i] = 0.0f;
        }
    }
}

} // namespace ferrox
