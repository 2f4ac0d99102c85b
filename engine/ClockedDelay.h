// Clocked ("Vco") delay: the variable-clock write and read of the delay lines (the anti-alias low-pass before
// it is engine/AntiAlias.h).
#pragma once

#include <cmath>
#include <type_traits>

#include "engine/Denormal.h"
#include "engine/Lanes.h"
#include "engine/Target.h"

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

// Clock limits: the manual term spans 1/4 .. 4 and the modulation one octave either way.
inline constexpr float kClockMin = 0.125f;
inline constexpr float kClockMax = 8.0f;

inline namespace FERROX_TARGET {

namespace clock_detail {
// Catmull-Rom between y1 (u = 0) and y2 (u = 1), as polynomial coefficients for Horner evaluation. Built from
// values, not from the history arrays, so freshly stored samples are not reloaded through memory. T is float
// or a lane vector (both sides, or four samples, at once: the same operations lane by lane). The one cubic of
// the clocked line's write and read sides and of the plain-line chunk's steady clock.
template <typename T> struct CubicOf {
    // It reads four inputs, y3 the newest, and at u its output lies 2 - u inputs behind y3: two samples of
    // latency at u = 0, where it gives y1 exactly.
    static constexpr int kInputLength = 4;
    static constexpr int kLatencyAtZero = 2;
    T c0, c1, c2, c3;
    CubicOf() = default;
    CubicOf(T y0, T y1, T y2, T y3)
        : c0(y1), c1(0.5f * (y2 - y0)), c2(0.5f * (2.0f * y0 - 5.0f * y1 + 4.0f * y2 - y3)),
          c3(0.5f * (-y0 + 3.0f * y1 - 3.0f * y2 + y3)) {}
    T at(T u) const { return ((c3 * u + c2) * u + c1) * u + c0; }
};
using Cubic = CubicOf<float>;
} // namespace clock_detail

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

// The exponent of the clock's manual part, shared by both sides: the clock is 2^((1 - vcoMod) vcoManual)
// times the modulation's ratio. T is a float or four samples in lanes.
template <typename T> inline T manualClockExponent(T vcoMod, float vcoManual) {
    return (1.0f - vcoMod) * vcoManual;
}

// The clock limited to kClockMin .. kClockMax; NaN runs at the neutral clock.
inline float limitClock(float r) {
    if (r > kClockMax) return kClockMax;
    if (r >= kClockMin) return r;
    return r < kClockMin ? kClockMin : 1.0f;
}

namespace clock_detail {
// Whether n buffer samples from the write position w and the read position r can go as two plain runs, the
// writes and then the reads (see writeReadRun).
inline bool plainRuns(int w, int r, int n, int delayLen) {
    int ahead = r - w;
    if (ahead < 0) ahead += delayLen;
    return (ahead == 0 || ahead >= n) && w + n <= delayLen && r + n <= delayLen;
}

// Buffer samples 0 .. n - 1 (n >= 4) of a run of writes into dst, four at a time: sample j at u = (from + j)
// scale through the cubic wide, which holds the same coefficients in every lane (as from and scale hold the
// same value), with the operations of one sample at a time lane by lane. Past four, the second group ends at
// sample n - 1 and rewrites the samples it shares with the first with the same values.
FERROX_SAMPLE_STEP void writeGroups(const CubicOf<lanes::F4>& wide, lanes::F4 from, lanes::F4 scale, int n,
                                    float* dst) {
    using lanes::F4;
    const F4 first{0.0f, 1.0f, 2.0f, 3.0f};
    lanes::store(dst, wide.at((from + first) * scale));
    if (n > 4) {
        const F4 last = lanes::splat(F4{}, static_cast<float>(n - 4)) + first;
        lanes::store(dst + n - 4, wide.at((from + last) * scale));
    }
}

// The buffer samples of one side for one input sample, n >= 1 of them: sample j written at u = (t + j) /
// clock (perClock is 1 / clock) from the write cubic through the inputs x1, x2 (x2 its value at u = 1), each
// followed by its read into the output history y0 .. y3; writePos and readPos advance by n, wrapping at
// delayLen.
FERROX_SAMPLE_STEP void writeReadRun(const Cubic& write, float x2, float t, float perClock, int n, float* buf,
                                     int& writePos, int& readPos, int delayLen, float& y0, float& y1,
                                     float& y2, float& y3) {
    int w = writePos;
    int r = readPos;
    // u = (t + j) / clock: where buffer sample j falls between the previous input (0) and the current one
    // (1). Each read follows its write, so a zero delay reads the sample just written and a full-length
    // one the oldest sample before it is overwritten. Only when the read position lies 1 .. n - 1 samples
    // ahead of the write position (a delay within n samples of the line length) can a read meet a later
    // write of the same input sample; otherwise, and when neither run wraps, the writes and reads go as
    // two plain runs.
    // One buffer sample: write it, read the one at r into the history, advance both.
    auto writeRead = [&](float value) {
        buf[w] = value;
        y0 = y1;
        y1 = y2;
        y2 = y3;
        y3 = buf[r];
        if (++w == delayLen) w = 0;
        if (++r == delayLen) r = 0;
    };
    if (n == 1) {
        // The common case near clock 1: both runs below as one step, without their loops. At u = 1
        // (clock 1 with nothing pending) the cubic is its third value, exactly rather than through the
        // rounding of the polynomial: the clocked line at rest is then the plain line, three samples
        // later, bit for bit.
        const float u = (t + 0.0f) * perClock;
        writeRead(u == 1.0f ? x2 : write.at(u));
    } else if (plainRuns(w, r, n, delayLen)) {
        float* dst = buf + w;
        if (n >= 4) {
            using lanes::F4;
            CubicOf<F4> wide;
            wide.c0 = lanes::splat(F4{}, write.c0);
            wide.c1 = lanes::splat(F4{}, write.c1);
            wide.c2 = lanes::splat(F4{}, write.c2);
            wide.c3 = lanes::splat(F4{}, write.c3);
            writeGroups(wide, lanes::splat(F4{}, t), lanes::splat(F4{}, perClock), n, dst);
        } else {
            for (int j = 0; j < n; ++j)
                dst[j] = write.at((t + static_cast<float>(j)) * perClock);
        }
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
        for (int j = 0; j < n; ++j)
            writeRead(write.at((t + static_cast<float>(j)) * perClock));
    }
    writePos = w;
    readPos = r;
}
} // namespace clock_detail

// The input history and clocked delay of both sides in the lanes 0 (left) and 1 (right) of four, for a run
// of samples: pushInputHistory and clockedDelaySide with the same operations lane by lane (lanes 2 and 3
// run a clock of 1 on zeros). The reciprocal of the clock is kept with it and taken again only when the clock
// moves.
struct ClockedLanes {
    lanes::F4 rate, pos, perClock; // clockRate, clockPos, 1 / clockRate
    lanes::F4 x0, x1, x2, x3;      // inHist, oldest first
    lanes::F4 y0, y1, y2, y3;      // outHist, oldest first

    static lanes::F4 pair(float l, float r, float rest) { return lanes::F4{l, r, rest, rest}; }
    ClockedLanes() = default;
    explicit ClockedLanes(const ClockedDelayState& c)
        : rate(pair(c.clockRate[0], c.clockRate[1], 1.0f)), pos(pair(c.clockPos[0], c.clockPos[1], 0.0f)),
          perClock(1.0f / rate), x0(pair(c.inHist[0][0], c.inHist[1][0], 0.0f)),
          x1(pair(c.inHist[0][1], c.inHist[1][1], 0.0f)), x2(pair(c.inHist[0][2], c.inHist[1][2], 0.0f)),
          x3(pair(c.inHist[0][3], c.inHist[1][3], 0.0f)), y0(pair(c.outHist[0][0], c.outHist[1][0], 0.0f)),
          y1(pair(c.outHist[0][1], c.outHist[1][1], 0.0f)), y2(pair(c.outHist[0][2], c.outHist[1][2], 0.0f)),
          y3(pair(c.outHist[0][3], c.outHist[1][3], 0.0f)) {}
    void storeTo(ClockedDelayState& c) const {
        for (int k = 0; k < 2; ++k) {
            c.clockRate[k] = rate[k];
            c.clockPos[k] = pos[k];
            c.inHist[k][0] = x0[k];
            c.inHist[k][1] = x1[k];
            c.inHist[k][2] = x2[k];
            c.inHist[k][3] = x3[k];
            c.outHist[k][0] = y0[k];
            c.outHist[k][1] = y1[k];
            c.outHist[k][2] = y2[k];
            c.outHist[k][3] = y3[k];
        }
    }

    // Side k of c in lanes 0 and 1 alike (lanes 2 and 3 as the constructor sets them), and lane 0 back into
    // side k: for the one-sided step, clockedDelaySide.
    static ClockedLanes ofSide(const ClockedDelayState& c, int k) {
        ClockedDelayState both = c;
        const int other = 1 - k;
        both.clockRate[other] = c.clockRate[k];
        both.clockPos[other] = c.clockPos[k];
        for (int i = 0; i < 4; ++i) {
            both.inHist[other][i] = c.inHist[k][i];
            both.outHist[other][i] = c.outHist[k][i];
        }
        return ClockedLanes(both);
    }
    void storeSideTo(ClockedDelayState& c, int k) const {
        c.clockRate[k] = rate[0];
        c.clockPos[k] = pos[0];
        c.outHist[k][0] = y0[0];
        c.outHist[k][1] = y1[0];
        c.outHist[k][2] = y2[0];
        c.outHist[k][3] = y3[0];
    }

    // limitClock lane by lane: between the limits as the lane minimum and maximum (which keep a NaN), and a
    // NaN at 1.
    static lanes::F4 limited(lanes::F4 r) {
        const lanes::F4 within =
            lanes::minLanes(lanes::splat(r, kClockMax), lanes::maxLanes(lanes::splat(r, kClockMin), r));
        return lanes::select(r == r, within, lanes::splat(r, 1.0f));
    }

    // pushInputHistory with the inputs in lanes 0 and 1 of x (0 in lanes 2 and 3).
    void pushInput(lanes::F4 x) {
        x0 = x1;
        x1 = x2;
        x2 = x3;
        x3 = x;
    }

    // One buffer sample on each side: the write of lanes 0 and 1 of v, the read at the read positions, and
    // the read's shift into the output history with both positions moved on by one.
    static void writeOne(lanes::F4 v, float* const line[2], const int (&writePos)[2]) {
        line[0][writePos[0]] = v[0];
        line[1][writePos[1]] = v[1];
    }
    static lanes::F4 readOne(float* const line[2], const int (&readPos)[2]) {
        return lanes::F4{line[0][readPos[0]], line[1][readPos[1]], 0.0f, 0.0f};
    }
    void shiftAndAdvance(lanes::F4 read, int (&writePos)[2], int (&readPos)[2], int delayLen) {
        y0 = y1;
        y1 = y2;
        y2 = y3;
        y3 = read;
        for (int k = 0; k < 2; ++k) {
            if (++writePos[k] == delayLen) writePos[k] = 0;
            if (++readPos[k] == delayLen) readPos[k] = 0;
        }
    }

    // The same count m >= 2 of buffer samples on both sides, each side's as two plain runs: writeReadRun's
    // writes and reads with the same operations lane by lane, both sides' in the same vectors. write is
    // the write cubic of both sides (lanes 0 and 1), t their distances to the pending buffer sample.
    FERROX_SAMPLE_STEP void pairedRuns(const clock_detail::CubicOf<lanes::F4>& write, lanes::F4 t, int m,
                                       float* const line[2], int (&writePos)[2], int (&readPos)[2],
                                       int delayLen) {
        using lanes::F4;
        using lanes::pick;
        float* const dstL = line[0] + writePos[0];
        float* const dstR = line[1] + writePos[1];
        const float* const srcL = line[0] + readPos[0];
        const float* const srcR = line[1] + readPos[1];
        auto read = [&](int j) { return F4{srcL[j], srcR[j], 0.0f, 0.0f}; };
        if (m >= 4) {
            // Four writes at a time on each side.
            auto side = [&](auto k, float* dst) {
                constexpr int i = decltype(k)::value;
                clock_detail::CubicOf<F4> wide;
                wide.c0 = pick<i, i, i, i>(write.c0, write.c0);
                wide.c1 = pick<i, i, i, i>(write.c1, write.c1);
                wide.c2 = pick<i, i, i, i>(write.c2, write.c2);
                wide.c3 = pick<i, i, i, i>(write.c3, write.c3);
                clock_detail::writeGroups(wide, pick<i, i, i, i>(t, t), pick<i, i, i, i>(perClock, perClock),
                                          m, dst);
            };
            side(std::integral_constant<int, 0>{}, dstL);
            side(std::integral_constant<int, 1>{}, dstR);
            // The last four reads of both sides as two loads, paired up side by side.
            F4 l, r, lo, hi;
            lanes::load(l, srcL + m - 4);
            lanes::load(r, srcR + m - 4);
            lanes::interleave(l, r, lo, hi);
            const F4 zero{};
            y0 = pick<0, 1, 0, 1>(lo, zero);
            y1 = pick<2, 3, 2, 3>(lo, zero);
            y2 = pick<0, 1, 0, 1>(hi, zero);
            y3 = pick<2, 3, 2, 3>(hi, zero);
        } else {
            // Samples 0 and 1 of both sides in one cubic (lanes: left 0, left 1, right 0, right 1), and
            // sample 2 in a second one where m is 3.
            clock_detail::CubicOf<F4> both;
            both.c0 = pick<0, 0, 1, 1>(write.c0, write.c0);
            both.c1 = pick<0, 0, 1, 1>(write.c1, write.c1);
            both.c2 = pick<0, 0, 1, 1>(write.c2, write.c2);
            both.c3 = pick<0, 0, 1, 1>(write.c3, write.c3);
            const F4 from = pick<0, 0, 1, 1>(t, t);
            const F4 scale = pick<0, 0, 1, 1>(perClock, perClock);
            const F4 v = both.at((from + F4{0.0f, 1.0f, 0.0f, 1.0f}) * scale);
            dstL[0] = v[0];
            dstL[1] = v[1];
            dstR[0] = v[2];
            dstR[1] = v[3];
            if (m == 3) {
                const F4 v2 = both.at((from + lanes::splat(F4{}, 2.0f)) * scale);
                dstL[2] = v2[0];
                dstR[2] = v2[2];
                y0 = y3;
                y1 = read(0);
                y2 = read(1);
                y3 = read(2);
            } else {
                y0 = y2;
                y1 = y3;
                y2 = read(0);
                y3 = read(1);
            }
        }
        for (int k = 0; k < 2; ++k) {
            writePos[k] += m;
            readPos[k] += m;
            if (writePos[k] == delayLen) writePos[k] = 0;
            if (readPos[k] == delayLen) readPos[k] = 0;
        }
    }

    // pushInput, then delay.
    FERROX_SAMPLE_STEP lanes::F4 step(lanes::F4 clock, lanes::F4 x, float* const line[2], int (&writePos)[2],
                                      int (&readPos)[2], int delayLen) {
        pushInput(x);
        return delay(clock, line, writePos, readPos, delayLen);
    }

    // The clocked delay of both sides for one input sample, with the clocks in lanes 0 and 1 of clock (1 in
    // lanes 2 and 3), limited to kClockMin .. kClockMax. Writes the buffer samples due, resampled from the
    // input history by the write cubic, into each side's line at its write position, reads each at its read
    // position, advancing both together (wrapping at delayLen) once per buffer sample, and returns the read
    // cubic's outputs in lanes 0 and 1. The delay heard is about D / clock input samples plus three samples
    // of interpolation latency. Audio thread, never blocks.
    FERROX_SAMPLE_STEP lanes::F4 delay(lanes::F4 clock, float* const line[2], int (&writePos)[2],
                                       int (&readPos)[2], int delayLen) {
        using lanes::F4;
        using lanes::I4;
        clock = limited(clock);
        F4 p = pos;
        const I4 moved = clock != rate;
        if ((moved[0] | moved[1]) != 0) {
            const F4 one = lanes::splat(clock, 1.0f);
            p = lanes::select(moved, one - (one - pos) * clock / rate, pos);
            perClock = one / clock;
            rate = clock;
        }
        // p > 0 ? p : 0 (NaN to 0), then p > 1 ? 1 : p, as the lane maximum and minimum.
        p = lanes::minLanes(lanes::maxLanes(p, lanes::splat(p, 0.0f)), lanes::splat(p, 1.0f));
        const F4 at = p + clock;
        // at lies in 0 .. 1 + kClockMax: its truncation is the count of buffer samples due, and taking it
        // away leaves a position below 1 unchanged.
        const I4 n = __builtin_convertvector(at, I4);
        pos = at - __builtin_convertvector(n, F4);
        if (n[0] == 1 && n[1] == 1 && readPos[0] != writePos[0] && readPos[1] != writePos[1]) {
            // One buffer sample on each side, whose read is not the sample just written: the read goes
            // first, and the write cubic (lanes 0 and 1) and the read cubic (lanes 2 and 3) are one cubic of
            // four lanes, evaluated at u and at the new position at once. At u = 1 the write is the third
            // input, as in writeReadRun.
            const F4 read = readOne(line, readPos);
            const F4 u = ((lanes::splat(p, 1.0f) - p) + 0.0f) * perClock;
            const clock_detail::CubicOf<F4> both(
                lanes::pick<0, 1, 0, 1>(x0, y1), lanes::pick<0, 1, 0, 1>(x1, y2),
                lanes::pick<0, 1, 0, 1>(x2, y3), lanes::pick<0, 1, 0, 1>(x3, read));
            const F4 values = both.at(lanes::pick<0, 1, 0, 1>(u, pos));
            writeOne(lanes::select(u == lanes::splat(u, 1.0f), x2, values), line, writePos);
            shiftAndAdvance(read, writePos, readPos, delayLen);
            return lanes::pick<2, 3, 2, 3>(values, F4{});
        }
        if (n[0] != 0 || n[1] != 0) {
            const clock_detail::CubicOf<F4> write(x0, x1, x2, x3);
            const F4 t = lanes::splat(p, 1.0f) - p;
            if (n[0] == 1 && n[1] == 1) {
                // At u = 1 the third input, as in writeReadRun.
                const F4 u = (t + 0.0f) * perClock;
                writeOne(lanes::select(u == lanes::splat(u, 1.0f), x2, write.at(u)), line, writePos);
                shiftAndAdvance(readOne(line, readPos), writePos, readPos, delayLen);
            } else if (n[0] == n[1] && clock_detail::plainRuns(writePos[0], readPos[0], n[0], delayLen) &&
                       clock_detail::plainRuns(writePos[1], readPos[1], n[1], delayLen)) {
                pairedRuns(write, t, n[0], line, writePos, readPos, delayLen);
            } else {
                // Each side's run on its own, its history in scalars that go back into the lanes as whole
                // vectors (a lane written on its own would be read back through memory).
                float h[2][4];
                for (int k = 0; k < 2; ++k) {
                    h[k][0] = y0[k];
                    h[k][1] = y1[k];
                    h[k][2] = y2[k];
                    h[k][3] = y3[k];
                    if (n[k] == 0) continue;
                    clock_detail::Cubic side;
                    side.c0 = write.c0[k];
                    side.c1 = write.c1[k];
                    side.c2 = write.c2[k];
                    side.c3 = write.c3[k];
                    clock_detail::writeReadRun(side, x2[k], t[k], perClock[k], n[k], line[k], writePos[k],
                                               readPos[k], delayLen, h[k][0], h[k][1], h[k][2], h[k][3]);
                }
                y0 = F4{h[0][0], h[1][0], 0.0f, 0.0f};
                y1 = F4{h[0][1], h[1][1], 0.0f, 0.0f};
                y2 = F4{h[0][2], h[1][2], 0.0f, 0.0f};
                y3 = F4{h[0][3], h[1][3], 0.0f, 0.0f};
            }
        }
        return clock_detail::CubicOf<F4>(y0, y1, y2, y3).at(pos);
    }
};

} // namespace FERROX_TARGET

// The clocked delay of side k alone: ClockedLanes::delay with that side in both lanes, over one line, and
// lane 0 taken (both lanes write the same values at the same positions; lane 1's reads may meet lane 0's
// writes, and its output is dropped). Its input history comes from pushInputHistory. For the stage's tests
// and one-sided uses; the chain runs both sides in one ClockedLanes. Audio thread, never blocks.
FERROX_SAMPLE_STEP float clockedDelaySide(ClockedDelayState& c, int k, float clock, float* buf, int& writePos,
                                          int& readPos, int delayLen) {
    ClockedLanes side = ClockedLanes::ofSide(c, k);
    float* const line[2] = {buf, buf};
    int w[2] = {writePos, writePos};
    int r[2] = {readPos, readPos};
    const float y = side.delay(lanes::F4{clock, clock, 1.0f, 1.0f}, line, w, r, delayLen)[0];
    side.storeSideTo(c, k);
    writePos = w[0];
    readPos = r[0];
    return y;
}

// Zeroes histories, anti-alias states and clock positions; both clock rates 1. The coefficients stay.
// Called with the engine lock held.
void resetClockedDelay(ClockedDelayState& c);

} // namespace ferrox
