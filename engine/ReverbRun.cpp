// Spring and plate reverbs: the networks over runs of samples (built once per build of the process loop, see
// engine/Target.h).
#include "engine/Reverb.h"

#include "engine/Lanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace ferrox {
inline namespace FERROX_TARGET {

namespace {

using namespace lanes;

constexpr float kAllpassGain = 0.7071f;
constexpr float kSpringOutGain = 0.1625f;
constexpr float kPlateOutGain = 0.3f;

// Allpass on a line for one sample or four: z is the value one delay back, o = z - g i, and i + g o is
// written.
template <typename T> inline T allpassAt(const float* read, float* write, T in, float g) {
    T z;
    load(z, read);
    const T gain = splat(z, g);
    const T out = z - gain * in;
    store(write, in + gain * out);
    return out;
}

// One-pole lowpass read: the state follows the line value by coef per sample.
inline float dampedRead(float value, float& state, float coef) {
    state = state + (value - state) * coef;
    return state;
}

// The output band-pass of one side, direct form I, h = x1, x2, y1, y2.
inline float bandpass(const float* c, float* h, float x) {
    const float y = c[0] * x + c[1] * h[1] - c[2] * h[2] - c[3] * h[3];
    h[1] = h[0];
    h[0] = x;
    h[3] = h[2];
    // Add-and-subtract through single precision: a tiny tail rounds to an exact 0 instead of going denormal.
    h[2] = flushTiny(y);
    return y;
}

// Both sides' output band-passes with the operations of bandpass, in the order the network's runs produce
// their inputs: four samples at a time and then one at a time. The recursion runs without the flush on it
// (which shortens it by two operations) and is accepted when flushing would have changed no bit of the
// state, so that by induction the states are the flushed ones; otherwise, which happens only while the tail
// rings down to the flush's threshold, bandpassRedo runs the samples again through bandpass from their
// inputs. The runs step it inside their own loops, so its recursion overlaps theirs. Over four samples the
// feed-forward part c0 x + c1 x2 goes along the samples of each side, and the recursion on y1, y2 holds both
// sides twice over in the four lanes of a register.
class BandpassLanes {
public:
    BandpassLanes(const float* c, const float (&h)[2][4])
        : c0_(splat(F4{}, c[0])), c1_(splat(F4{}, c[1])), c2_(splat(F4{}, c[2])),
          c3_(splat(F4{}, c[3])), x_{h[0][1], h[0][0], h[1][1], h[1][0]},
          y1_{h[0][2], h[1][2], h[0][2], h[1][2]}, y2_{h[0][3], h[1][3], h[0][3], h[1][3]} {}

    // Four samples: the inputs as left and right rows, the outputs stored as left/right pairs at out.
    void stepFour(F4 left, F4 right, float* out) {
        // Each sample's input two samples back.
        const F4 l2 = pick<0, 1, 0, 1>(x_, left), r2 = pick<2, 3, 0, 1>(x_, right);
        x_ = pick<2, 3, 2, 3>(left, right);
        F4 lo, hi;
        interleave(c0_ * left + c1_ * l2, c0_ * right + c1_ * r2, lo, hi);
        const F4 a[4] = {pick<0, 1, 0, 1>(lo, lo), pick<2, 3, 2, 3>(lo, lo), pick<0, 1, 0, 1>(hi, hi),
                         pick<2, 3, 2, 3>(hi, hi)};
        F4 y[4];
        for (int s = 0; s < 4; ++s) {
            y[s] = (a[s] - c2_ * y1_) - c3_ * y2_;
            y2_ = y1_;
            y1_ = y[s];
        }
        store(out, pick<0, 1, 0, 1>(y[0], y[1]));
        store(out + 4, pick<0, 1, 0, 1>(y[2], y[3]));
    }

    // One sample of both sides, the outputs stored as a left/right pair at out.
    void step(float left, float right, float* out) {
        const F4 x{left, right, left, right};
        const F4 x2{x_[0], x_[2], x_[0], x_[2]};
        x_ = F4{x_[1], left, x_[3], right};
        const F4 y = ((c0_ * x + c1_ * x2) - c2_ * y1_) - c3_ * y2_;
        y2_ = y1_;
        y1_ = y;
        out[0] = y[0];
        out[1] = y[1];
    }

    // Hands the states back to h when no flush of the len output pairs at out would have changed a bit of
    // them, and says so; otherwise leaves h as it was before the run.
    bool finish(float (&h)[2][4], const float* out, int len) const {
        I4 changed{0, 0, 0, 0};
        int i = 0;
        for (; i + 4 <= 2 * len; i += 4) {
            F4 y;
            load(y, out + i);
            changed |= (I4)flushLanes(y) != (I4)y;
        }
        for (; i < 2 * len; ++i) {
            const float y = out[i];
            const float flushed = flushLanes(y);
            changed[0] |= std::memcmp(&y, &flushed, sizeof y) != 0;
        }
        if ((changed[0] | changed[1] | changed[2] | changed[3]) != 0) return false;
        for (int k = 0; k < 2; ++k) {
            h[k][0] = x_[2 * k + 1];
            h[k][1] = x_[2 * k];
            h[k][2] = y1_[k];
            h[k][3] = y2_[k];
        }
        return true;
    }

private:
    F4 c0_, c1_, c2_, c3_;
    F4 x_;       // left two samples back, one back, right two back, one back
    F4 y1_, y2_; // left, right, left, right
};

// The band-passes of a run again, through bandpass from the states h before it: in0, in1 the inputs, out
// the outputs as left/right pairs.
void bandpassRedo(const float* c, float (&h)[2][4], const float* in0, const float* in1, float* out, int len) {
    for (int j = 0; j < len; ++j) {
        out[2 * j] = bandpass(c, h[0], in0[j]);
        out[2 * j + 1] = bandpass(c, h[1], in1[j]);
    }
}

// Four rows of four lanes turned into four columns: on return a holds lane 0 of the four rows, b lane 1 and
// so on (moves only, no arithmetic).
inline void transpose(F4& a, F4& b, F4& c, F4& d) {
    F4 ab0, ab1, cd0, cd1;
    interleave(a, b, ab0, ab1);
    interleave(c, d, cd0, cd1);
    a = pick<0, 1, 0, 1>(ab0, cd0);
    b = pick<2, 3, 2, 3>(ab0, cd0);
    c = pick<0, 1, 0, 1>(ab1, cd1);
    d = pick<2, 3, 2, 3>(ab1, cd1);
}

// The output crossfade of both sides over a run: yk = wk + amount (outGain bpk - wk), with the band-passed
// outputs bp as left/right pairs.
void crossfade(float amount, float outGain, const float* wL, const float* wR, const float* bp, float* yL,
               float* yR, int len) {
    const F4 a = splat(F4{}, amount), g = splat(F4{}, outGain);
    int j = 0;
    for (; j + 4 <= len; j += 4) {
        F4 lo, hi, w;
        load(lo, bp + 2 * j);
        load(hi, bp + 2 * j + 4);
        load(w, wL + j);
        store(yL + j, w + a * (g * pick<0, 2, 0, 2>(lo, hi) - w));
        load(w, wR + j);
        store(yR + j, w + a * (g * pick<1, 3, 1, 3>(lo, hi) - w));
    }
    for (; j < len; ++j) {
        yL[j] = wL[j] + amount * (outGain * bp[2 * j] - wL[j]);
        yR[j] = wR[j] + amount * (outGain * bp[2 * j + 1] - wR[j]);
    }
}

// A run of the spring without index wraps, len <= chunkLimit (see chunkLimitOf).
void springRun(ReverbRun& r, float amount, const float* wL, const float* wR, float* yL, float* yR, int len) {
    const int mask = r.mask;
    const int wb = r.write;
    const int wa = (wb + r.offWriteA) & mask;
    const float dc = r.dampCoef;
    const float loop = r.loopGain;
    const float cross = r.crossGain;
    const float* readA[6];
    for (int i = 0; i < 6; ++i)
        readA[i] = r.A[i] + ((wb + r.offA[i]) & mask);
    // A3 and A1 are also read at A1's read index.
    const float* readA3atA1 = r.A[3] + ((wb + r.offA[1]) & mask);
    float* writeA[6];
    const float* readB[6];
    float* writeB[6];
    for (int i = 0; i < 6; ++i) {
        writeA[i] = r.A[i] + wa;
        readB[i] = r.B[i] + ((wb + r.offB[i]) & mask);
        writeB[i] = r.B[i] + wb;
    }
    const float* readC[4];
    float* writeC[4];
    for (int i = 0; i < 4; ++i) {
        readC[i] = r.C[i] + ((wb + r.offC[i]) & mask);
        writeC[i] = r.C[i] + wb;
    }

    // The samples go four at a time (see chunkLimitOf) except for the recursions: the damping one-poles of
    // the three pairs' first lines, which go four samples in a row with the three lines in lanes, and the
    // output band-passes.
    alignas(16) float sums[2][kReverbMaxRun];
    alignas(16) float bp[2 * kReverbMaxRun];
    BandpassLanes band(r.bpCoef, r.bpState);
    float* st = r.dampState;
    const float h[3] = {1.0f, 0.975f, 0.95f};
    // The network after the damped reads e0, e2, e4, for one sample or four.
    auto network = [&](auto in, auto e0, auto e2, auto e4, int j) {
        using T = decltype(in);
        T e[6] = {e0, {}, e2, {}, e4, {}};
        for (int q = 0; q < 3; ++q)
            load(e[2 * q + 1], readA[2 * q + 1] + j);
        // Short allpasses give the dispersive chirp of a spring.
        T u[6];
        for (int i = 0; i < 6; ++i)
            u[i] = allpassAt(readB[i] + j, writeB[i] + j, e[i], kAllpassGain);
        // Each pair feeds back into itself, the second line crossing into the first; the later pairs lose a
        // little more per round trip so the tail thins out.
        for (int q = 0; q < 3; ++q) {
            const T hl = splat(in, h[q] * loop);
            store(writeA[2 * q] + j, in + hl * (u[2 * q] + splat(in, cross) * u[2 * q + 1]));
            store(writeA[2 * q + 1] + j, u[2 * q] + hl * u[2 * q + 1]);
        }
        T a3r, a1w, a5w, a1r, a3w;
        load(a3r, readA3atA1 + j);
        load(a1w, writeA[1] + j);
        load(a5w, writeA[5] + j);
        load(a1r, readA[1] + j);
        load(a3w, writeA[3] + j);
        const T s1 = a3r + a1w + a5w;
        const T s2 = a1r + a3w + a5w;
        const T o1 = allpassAt(readC[2] + j, writeC[2] + j,
                               allpassAt(readC[0] + j, writeC[0] + j, s1, kAllpassGain), kAllpassGain);
        const T o2 = allpassAt(readC[3] + j, writeC[3] + j,
                               allpassAt(readC[1] + j, writeC[1] + j, s2, kAllpassGain), kAllpassGain);
        store(sums[0] + j, o1);
        store(sums[1] + j, o2);
        return std::pair<T, T>{o1, o2};
    };
    int j = 0;
    if (len >= 4) {
        const F4 dc4 = splat(F4{}, dc);
        // Lanes: A0, A2, A4 and A4 again, so that every lane holds one of the recursions.
        F4 s{st[0], st[2], st[4], st[4]};
        for (; j + 4 <= len; j += 4) {
            F4 x0, x1;
            load(x0, wL + j);
            load(x1, wR + j);
            F4 d[4];
            load(d[0], readA[0] + j);
            load(d[1], readA[2] + j);
            load(d[2], readA[4] + j);
            d[3] = d[2];
            transpose(d[0], d[1], d[2], d[3]);
            for (int k = 0; k < 4; ++k) {
                s = s + (d[k] - s) * dc4;
                d[k] = s;
            }
            transpose(d[0], d[1], d[2], d[3]);
            const auto out = network(x0 + x1, d[0], d[1], d[2], j);
            band.stepFour(out.first, out.second, bp + 2 * j);
        }
        st[0] = s[0];
        st[2] = s[1];
        st[4] = s[2];
    }
    for (; j < len; ++j) {
        const float e0 = dampedRead(readA[0][j], st[0], dc);
        const float e2 = dampedRead(readA[2][j], st[2], dc);
        const float e4 = dampedRead(readA[4][j], st[4], dc);
        const auto out = network(wL[j] + wR[j], e0, e2, e4, j);
        band.step(out.first, out.second, bp + 2 * j);
    }
    // The second line of each pair is read raw; its state slot holds the last read.
    for (int q = 0; q < 3; ++q)
        st[2 * q + 1] = readA[2 * q + 1][len - 1];

    if (!band.finish(r.bpState, bp, len)) bandpassRedo(r.bpCoef, r.bpState, sums[0], sums[1], bp, len);
    crossfade(amount, kSpringOutGain, wL, wR, bp, yL, yR, len);
}

// A run of the plate without index wraps, len <= chunkLimit (see chunkLimitOf).
void plateRun(ReverbRun& r, float amount, const float* wL, const float* wR, float* yL, float* yR, int len) {
    const int mask = r.mask;
    const int wb = r.write;
    const float dc = r.dampCoef;
    const float loop = r.loopGain;
    const float cross = r.crossGain;
    const float* readB[6];
    float* writeB[6];
    for (int i = 0; i < 6; ++i) {
        readB[i] = r.B[i] + ((wb + r.offB[i]) & mask);
        writeB[i] = r.B[i] + wb;
    }
    int rc[4];
    const float* readC[4];
    float* writeC[4];
    for (int i = 0; i < 4; ++i) {
        rc[i] = (wb + r.offC[i]) & mask;
        readC[i] = r.C[i] + rc[i];
        writeC[i] = r.C[i] + wb;
    }

    // Input diffusion: four allpasses of alternating sign in series.
    alignas(16) float diffused[kReverbMaxRun];
    const float g1 = 0.7f * cross;
    overLanes(len, [&](auto v, int j) {
        using T = decltype(v);
        T x0, x1;
        load(x0, wL + j);
        load(x1, wR + j);
        const T p0 = allpassAt(readC[0] + j, writeC[0] + j, x0 + x1, g1);
        const T p1 = allpassAt(readC[1] + j, writeC[1] + j, p0, -g1);
        const T p2 = allpassAt(readC[2] + j, writeC[2] + j, p1, g1);
        store(diffused + j, allpassAt(readC[3] + j, writeC[3] + j, p2, -g1));
    });

    // Tank: six damped feedback lines in parallel, alternately with negative and positive feedback, even k
    // x - g2 (d + g2 x), odd k x + g2 (d - g2 x). The damping is a one-pole recursion per line: four samples
    // in a row with lines 0 .. 3 in the lanes of one register and lines 4, 5 (twice over) in another. The
    // outputs tap B3, B0, B1 and B2 at the diffusers' read indices and B4, B5 at the sample just written;
    // their band-passes run in the same loop.
    const float g2 = 0.7f * loop;
    float* st = r.dampState;
    const float* tap[4] = {r.B[3] + rc[2], r.B[0] + rc[0], r.B[2] + rc[3], r.B[1] + rc[1]};
    alignas(16) float sums[2][kReverbMaxRun];
    alignas(16) float bp[2 * kReverbMaxRun];
    BandpassLanes band(r.bpCoef, r.bpState);
    int j = 0;
    if (len >= 4) {
        const F4 dc4 = splat(F4{}, dc), g = splat(F4{}, g2);
        F4 s03{st[0], st[1], st[2], st[3]};
        F4 s45{st[4], st[5], st[4], st[5]};
        for (; j + 4 <= len; j += 4) {
            F4 d[6];
            for (int k = 0; k < 4; ++k)
                load(d[k], readB[k] + j);
            transpose(d[0], d[1], d[2], d[3]);
            for (int k = 0; k < 4; ++k) {
                s03 = s03 + (d[k] - s03) * dc4;
                d[k] = s03;
            }
            transpose(d[0], d[1], d[2], d[3]);
            F4 v4, v5, lo, hi;
            load(v4, readB[4] + j);
            load(v5, readB[5] + j);
            interleave(v4, v5, lo, hi);
            const F4 v45[4] = {pick<0, 1, 0, 1>(lo, lo), pick<2, 3, 2, 3>(lo, lo), pick<0, 1, 0, 1>(hi, hi),
                               pick<2, 3, 2, 3>(hi, hi)};
            F4 e[4];
            for (int k = 0; k < 4; ++k) {
                s45 = s45 + (v45[k] - s45) * dc4;
                e[k] = s45;
            }
            const F4 e01 = pick<0, 1, 0, 1>(e[0], e[1]), e23 = pick<0, 1, 0, 1>(e[2], e[3]);
            d[4] = pick<0, 2, 0, 2>(e01, e23);
            d[5] = pick<1, 3, 1, 3>(e01, e23);
            F4 x;
            load(x, diffused + j);
            F4 w[6];
            for (int k = 0; k < 6; k += 2) {
                w[k] = x - g * (d[k] + g * x);
                w[k + 1] = x + g * (d[k + 1] - g * x);
                store(writeB[k] + j, w[k]);
                store(writeB[k + 1] + j, w[k + 1]);
            }
            F4 t[4];
            for (int k = 0; k < 4; ++k)
                load(t[k], tap[k] + j);
            const F4 s0 = t[0] + t[1] + w[4], s1 = t[2] + t[3] + w[5];
            store(sums[0] + j, s0);
            store(sums[1] + j, s1);
            band.stepFour(s0, s1, bp + 2 * j);
        }
        for (int k = 0; k < 4; ++k)
            st[k] = s03[k];
        st[4] = s45[0];
        st[5] = s45[1];
    }
    for (; j < len; ++j) {
        const float x = diffused[j];
        float w[6];
        for (int k = 0; k < 6; ++k) {
            const float d = dampedRead(readB[k][j], st[k], dc);
            w[k] = (k & 1) == 0 ? x - g2 * (d + g2 * x) : x + g2 * (d - g2 * x);
            writeB[k][j] = w[k];
        }
        sums[0][j] = tap[0][j] + tap[1][j] + w[4];
        sums[1][j] = tap[2][j] + tap[3][j] + w[5];
        band.step(sums[0][j], sums[1][j], bp + 2 * j);
    }

    if (!band.finish(r.bpState, bp, len)) bandpassRedo(r.bpCoef, r.bpState, sums[0], sums[1], bp, len);
    crossfade(amount, kPlateOutGain, wL, wR, bp, yL, yR, len);
}

} // namespace

void reverbRunChunk(ReverbRun& r, float amount, const float* wL, const float* wR, float* yL, float* yR,
                    int len) {
    for (int done = 0; done < len;) {
        const int run = std::min({len - done, r.chunkLimit, r.wrapLeft});
        if (r.type == kReverbSpring)
            springRun(r, amount, wL + done, wR + done, yL + done, yR + done, run);
        else
            plateRun(r, amount, wL + done, wR + done, yL + done, yR + done, run);
        // Every index advances once per processed sample, the A indices under the plate as well.
        r.write = (r.write + run) & r.mask;
        done += run;
        // All indices move together, so each one's distance to its wrap shrinks by run; only when the nearest
        // one has wrapped does the next wrap need a search.
        r.wrapLeft -= run;
        if (r.wrapLeft == 0) r.wrapLeft = reverbSamplesToWrap(r);
    }
}

} // namespace FERROX_TARGET
} // namespace ferrox
