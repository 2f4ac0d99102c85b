// The plain lines (every stage switch off) in chunks of samples, four samples at a time.
//
// Why a variant. With the stages off, the per-sample chain has no recursion shorter than the delay itself:
// sample j's feedback comes from the line read of sample j - 1, which was written D samples earlier. So over
// a chunk of at most D samples every line read is known before the chunk starts, and the chain becomes a set
// of element-wise passes that run four samples per instruction: gain, feedback sum, line write, tap, wet mix
// and output. What stays sequential is the drive window's running sums and the envelope follower, which run
// whatever the switches say; they get a pass of their own over the chunk. The smoothers cost nothing once
// settled: their step alternates the sign of the denormal bias, so a smoother at rest repeats the same two
// values exactly, and the chunk reads them from a pattern instead of stepping all thirteen on every sample.
//
// Every sample still gets exactly the operations of the general chain (Frame.cpp), in the same order: the
// vector lanes do per-sample arithmetic only, never across samples, and the build does not reassociate
// floating point. The conditions are checked per chunk; where they fail (a read fade in progress, a delay
// shorter than a few samples, a smoother moving and the chunk not yet warmed) the general chain runs.
#include "engine/Frame.h"

#include "engine/DelayLine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ferrox::frame {

namespace {

constexpr int kChunk = 64;
// Below this many samples per chunk (a delay of a few samples) the general chain is as fast.
constexpr int kMinChunk = 8;

// Four samples in one register where the target has one (SSE2 on x86-64, NEON on AArch64); the compiler
// lowers these element-wise operations to the same single-precision instructions as the scalar code.
typedef float F4 __attribute__((vector_size(16)));
typedef std::int32_t I4 __attribute__((vector_size(16)));

// The lane operations the chunk body uses, for four samples (F4) and for one (float).
inline F4 splat(F4, float x) {
    return F4{x, x, x, x};
}
inline float splat(float, float x) {
    return x;
}
inline void load(F4& v, const float* p) {
    std::memcpy(&v, p, sizeof v);
}
inline void load(float& v, const float* p) {
    v = *p;
}
inline void store(float* p, F4 v) {
    std::memcpy(p, &v, sizeof v);
}
inline void store(float* p, float v) {
    *p = v;
}
inline F4 select(I4 mask, F4 a, F4 b) {
    return (F4)(((I4)a & mask) | ((I4)b & ~mask));
}
inline float absOf(float v) {
    return std::fabs(v);
}
inline F4 absOf(F4 v) {
    return (F4)((I4)v & I4{0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff});
}
// limitTap and flushTiny, lane by lane.
inline float limitLanes(float t) {
    return limitTap(t);
}
inline F4 limitLanes(F4 t) {
    const F4 one = splat(t, 1.0f);
    return select(t > one, one, select(t < -one, -one, t));
}
template <typename T> inline T flushLanes(T x) {
    const T sum = x + splat(x, 1e-18f);
    return sum - splat(x, 1e-18f);
}

// The per-sample values of the smoothers the plain lines read, and the output bias, for one chunk.
struct Tracks {
    float inGain[kChunk], outGain[kChunk], mix[kChunk], fb[kSides][kChunk], fbPan[kSides][kChunk],
        driveGain[kChunk], outputBias[kChunk];

    void set(int j, const Smoothed& v) {
        inGain[j] = v.inGain;
        outGain[j] = v.outGain;
        mix[j] = v.mix;
        driveGain[j] = v.driveGain;
        for (int k = 0; k < kSides; ++k) {
            fb[k][j] = v.fb[k];
            fbPan[k][j] = v.fbPan[k];
        }
    }
};

// Whether every smoother repeats with period two from here: first is the value after the next step (bias
// nextBias), and the step after it must give back v bit for bit.
bool smoothersAtRest(const Smoothed& v, const Smoothed& pull, float c, float nextBias, Smoothed& first) {
    first = v;
    advanceSmoothers(first, pull, c, nextBias);
    Smoothed second = first;
    advanceSmoothers(second, pull, c, -nextBias);
    return std::memcmp(&second, &v, sizeof v) == 0;
}

// Pointers and constants of one chunk; j counts samples from the chunk start.
struct Chunk {
    const float* inL;
    const float* inR;
    float* outL;
    float* outR;
    const float* readL; // the line reads of the chunk: all written before it started
    const float* readR;
    float* writeL; // the line writes of the chunk, disjoint from the reads
    float* writeR;
    float* gainedL; // input after the gain, for the meter pass
    float* gainedR;
    float* windowL; // |x| driveGain, for the drive window pass
    float* windowR;
    float* envInL; // |x| times the envelope's input gain, for the envelope pass
    float* envInR;
    const Tracks* tracks;
    float fbInvSign[kSides], dlyInvSign[kSides];
    float envGain;
};

// Frame steps 3, 7, 8 (the window values), 10 (the envelope input), 13 (write and read of the plain line),
// 15 to 19 and 21 to 24 for the samples j .. j + lanes - 1, with the stage switches off, the read gains at 1
// and nothing pending. tapL, tapR are the feedback taps of the samples before (step 15 of j - 1).
template <bool kDryThrough, bool kDryAfter, bool kBypass, bool kStereo, typename T>
inline void plainSamples(const Chunk& c, int j, T tapL, T tapR) {
    const Tracks& tr = *c.tracks;
    T inL, inR, gain;
    load(inL, c.inL + j);
    load(inR, c.inR + j);
    load(gain, tr.inGain + j);
    const T sL = inL * gain;
    const T sR = inR * gain;
    store(c.gainedL + j, sL);
    store(c.gainedR + j, sR);

    T fbL, fbR, panL, panR;
    load(fbL, tr.fb[0] + j);
    load(fbR, tr.fb[1] + j);
    load(panL, tr.fbPan[0] + j);
    load(panR, tr.fbPan[1] + j);
    const T tL = flushLanes(tapL * fbL);
    const T tR = flushLanes(tapR * fbR);
    const T cross = panL * tL + panR * tR;
    const T xL = sL + ((tL + tR) - cross);
    const T xR = sR + cross;
    store(c.writeL + j, xL);
    store(c.writeR + j, xR);

    T driveGain;
    load(driveGain, tr.driveGain + j);
    const T absL = absOf(xL);
    const T absR = absOf(xR);
    store(c.windowL + j, absL * driveGain);
    store(c.windowR + j, absR * driveGain);
    const T envGain = splat(absL, c.envGain);
    store(c.envInL + j, absL * envGain);
    store(c.envInR + j, absR * envGain);

    T rL, rR, mix, bias, outGain;
    load(rL, c.readL + j);
    load(rR, c.readR + j);
    load(mix, tr.mix + j);
    load(bias, tr.outputBias + j);
    load(outGain, tr.outGain + j);
    const T dryGain = splat(mix, 1.0f) - mix;
    T wetL = rL * splat(rL, c.dlyInvSign[0]);
    T wetR = rR * splat(rR, c.dlyInvSign[1]);
    wetL = wetL * mix;
    wetR = wetR * mix;
    if (kDryThrough) {
        wetL = wetL + sL * dryGain;
        wetR = wetR + sR * dryGain;
    }
    wetL = wetL + bias;
    wetR = wetR + bias;
    T yL = wetL;
    T yR = wetR;
    if (kDryAfter) {
        yL = yL + sL * dryGain;
        yR = yR + sR * dryGain;
    }
    yL = yL * outGain;
    yR = yR * outGain;
    if (kBypass) {
        yL = inL;
        yR = inR;
    }
    if (kStereo) {
        store(c.outL + j, yL);
        store(c.outR + j, yR);
    } else {
        store(c.outL + j, (yL + yR) * splat(yL, 0.5f));
    }
}

// The tap of a line read r (step 15 with the filter off, step 16 with the drive off).
template <typename T> inline T tapOf(T r, float fbInvSign) {
    return limitLanes(r * splat(r, fbInvSign));
}

// All samples of a chunk of length len, four at a time from the chunk start and the rest one at a time;
// each lane's tap is recomputed from the read before it, except sample 0's, carried from before the chunk.
// (Starting the groups at the chunk start keeps them aligned with the scratch arrays, whose later passes
// then load exactly what one store wrote: a load straddling two recent stores stalls for many cycles.)
template <bool kDryThrough, bool kDryAfter, bool kBypass, bool kStereo>
void plainChunk(const Chunk& chunk, int len, float tapL, float tapR) {
    // A local copy: the stores into the buffers could otherwise overwrite, as far as the compiler knows,
    // the pointers and constants they are computed from, and every one would be reloaded per store.
    const Chunk c = chunk;
    int j = 0;
    if (len >= 4) {
        F4 prevL{0.0f, c.readL[0], c.readL[1], c.readL[2]};
        F4 prevR{0.0f, c.readR[0], c.readR[1], c.readR[2]};
        F4 tapsL = tapOf(prevL, c.fbInvSign[0]);
        F4 tapsR = tapOf(prevR, c.fbInvSign[1]);
        tapsL[0] = tapL;
        tapsR[0] = tapR;
        plainSamples<kDryThrough, kDryAfter, kBypass, kStereo>(c, 0, tapsL, tapsR);
        for (j = 4; j + 4 <= len; j += 4) {
            load(prevL, c.readL + j - 1);
            load(prevR, c.readR + j - 1);
            plainSamples<kDryThrough, kDryAfter, kBypass, kStereo>(c, j, tapOf(prevL, c.fbInvSign[0]),
                                                                   tapOf(prevR, c.fbInvSign[1]));
        }
    }
    for (; j < len; ++j) {
        const float prevL = j == 0 ? tapL : tapOf(c.readL[j - 1], c.fbInvSign[0]);
        const float prevR = j == 0 ? tapR : tapOf(c.readR[j - 1], c.fbInvSign[1]);
        plainSamples<kDryThrough, kDryAfter, kBypass, kStereo>(c, j, prevL, prevR);
    }
}

using ChunkFunction = void (*)(const Chunk&, int, float, float);

template <unsigned kIndex> constexpr ChunkFunction chunkFunction() {
    return &plainChunk<(kIndex & 1u) != 0, (kIndex & 2u) != 0, (kIndex & 4u) != 0, (kIndex & 8u) != 0>;
}

// Indexed by dry-through | dry-after << 1 | bypass << 2 | stereo << 3.
constexpr ChunkFunction kChunks[16] = {
    chunkFunction<0>(),  chunkFunction<1>(),  chunkFunction<2>(),  chunkFunction<3>(),
    chunkFunction<4>(),  chunkFunction<5>(),  chunkFunction<6>(),  chunkFunction<7>(),
    chunkFunction<8>(),  chunkFunction<9>(),  chunkFunction<10>(), chunkFunction<11>(),
    chunkFunction<12>(), chunkFunction<13>(), chunkFunction<14>(), chunkFunction<15>(),
};

// Frame step 4 over a chunk: the meter ring and the block's peaks (see meterTap in Frame.cpp). The block's
// peaks start at 0, so a value above the maximum is never below the minimum and the two comparisons are
// independent; maxima and minima are exact in any order, so four lanes keep partial peaks.
void meterPass(Frame& f, const float* gained, int k, int len) {
    float* ring = f.meter[k];
    F4 hi = splat(F4{}, f.peakMax[k]);
    F4 lo = splat(F4{}, f.peakMin[k]);
    float hiTail = f.peakMax[k];
    float loTail = f.peakMin[k];
    int pos = f.meterPos;
    for (int j = 0; j < len;) {
        const int run = std::min(len - j, f.meterDelay - pos);
        int i = 0;
        for (; i + 4 <= run; i += 4) {
            F4 old, in;
            load(old, ring + pos + i);
            load(in, gained + j + i);
            store(ring + pos + i, in);
            hi = select(old > hi, old, hi);
            lo = select(old < lo, old, lo);
        }
        for (; i < run; ++i) {
            const float old = ring[pos + i];
            ring[pos + i] = gained[j + i];
            hiTail = old > hiTail ? old : hiTail;
            loTail = old < loTail ? old : loTail;
        }
        j += run;
        pos += run;
        if (pos == f.meterDelay) pos = 0;
    }
    alignas(16) float lanes[2][4];
    store(lanes[0], hi);
    store(lanes[1], lo);
    for (int l = 0; l < 4; ++l) {
        hiTail = lanes[0][l] > hiTail ? lanes[0][l] : hiTail;
        loTail = lanes[1][l] < loTail ? lanes[1][l] : loTail;
    }
    f.peakMax[k] = hiTail;
    f.peakMin[k] = loTail;
}

// Whether flushTiny returns every one of the len values unchanged, bit for bit.
bool flushKeepsAll(const float* v, int len) {
    I4 differ{0, 0, 0, 0};
    int j = 0;
    for (; j + 4 <= len; j += 4) {
        F4 x;
        load(x, v + j);
        differ |= (I4)flushLanes(x) != (I4)x;
    }
    alignas(16) std::int32_t lanes[4];
    std::memcpy(lanes, &differ, sizeof lanes);
    bool keeps = (lanes[0] | lanes[1] | lanes[2] | lanes[3]) == 0;
    for (; j < len; ++j)
        keeps = keeps && bitsOf(flushTiny(v[j])) == bitsOf(v[j]);
    return keeps;
}

// Frame steps 8 and 10 over a chunk, the part that is sequential in the samples: the drive window's running
// sums (subtract the value leaving, add the one entering, as driveWindowStep does) and the envelope levels
// from their inputs |x| gain. One loop carries all four, so their latencies overlap.
//
// The envelope's flush (an add and a subtract) would double the latency of the longest recursion left here,
// yet it changes nothing unless the level is within about 3e-11 of zero. So the chunk is run without it,
// keeping every level, and accepted when flushing each kept level gives it back bit for bit: by induction
// every level then equals the flushed one. Otherwise (a level decaying through the tiny range) the levels are
// run again with the flush.
void sequentialPass(Frame& f, float envCoef, const float* const window[kSides], int windowLen,
                    const float* const envIn[kSides], int len) {
    float sumL = f.drive.driveSum[0];
    float sumR = f.drive.driveSum[1];
    float envL = f.mod.envState[0];
    float envR = f.mod.envState[1];
    alignas(16) float levels[kSides][kChunk];
    const float* winL = window[0];
    const float* winR = window[1];
    const float* inL = envIn[0];
    const float* inR = envIn[1];
    for (int j = 0; j < len; ++j) {
        sumL = (sumL - winL[j]) + winL[windowLen + j];
        sumR = (sumR - winR[j]) + winR[windowLen + j];
        envL = envCoef * envL + inL[j];
        envR = envCoef * envR + inR[j];
        levels[0][j] = envL;
        levels[1][j] = envR;
    }
    f.drive.driveSum[0] = sumL;
    f.drive.driveSum[1] = sumR;
    if (!flushKeepsAll(levels[0], len) || !flushKeepsAll(levels[1], len)) {
        envL = f.mod.envState[0];
        envR = f.mod.envState[1];
        for (int j = 0; j < len; ++j) {
            envL = flushTiny(envCoef * envL + inL[j]);
            envR = flushTiny(envCoef * envR + inR[j]);
        }
    }
    f.mod.envState[0] = envL;
    f.mod.envState[1] = envR;
}

// A ring position moved on by steps (at most one chunk): a subtraction loop, not a division per chunk.
int ringPosAfter(int pos, int steps, int size) {
    pos += steps;
    while (pos >= size)
        pos -= size;
    return pos;
}

} // namespace

int runPlainLines(EngineState& s, Frame& frame, const RunParams& p, int n, int end) {
    if (p.filterOn || p.driveOn || p.modOn || p.vcoOn || p.reverbOn) return n;
    if (p.reverbMode != 0 && p.reverbMode != 1) return n;
    const unsigned variant = (p.reverbMode == 1 ? 1u : 0u) | (p.reverbMode == 0 ? 2u : 0u) |
                             (p.bypass ? 4u : 0u) | (frame.outR ? 8u : 0u);
    const ChunkFunction chunk = kChunks[variant];

    Frame f = frame;
    const int start = n;
    const int lineLen = f.delayLen;
    const int window = f.drive.driveWindow;

    Tracks tracks;
    Smoothed first;
    bool atRest = smoothersAtRest(f.sm, p.pull, f.smoothCoef, -f.denormBias, first);
    bool patternReady = false; // the tracks hold the resting pattern for the current bias phase
    float patternBias = 0.0f;  // denormBias before the chunk the pattern was laid out for

    alignas(16) float gained[kSides][kChunk];
    alignas(16) float envIn[kSides][kChunk];
    alignas(16) float windowValues[kSides][kDriveRingSize + kChunk];

    while (n < end) {
        if (n > start && s.changeSerial.load(std::memory_order_relaxed) != p.serial) break;
        if (f.fading[0] || f.fading[1] || f.readGain[0] != 1.0f || f.readGain[1] != 1.0f) break;

        // The chunk stays within the shorter delay (so its reads precede its writes), off the far side of
        // the line (so a delay near the full length never has a write land on a later read), and short of
        // every position's wrap.
        int len = std::min(kChunk, end - n);
        for (int k = 0; k < kSides; ++k) {
            int delay = f.writePos[k] - f.readPos[k];
            if (delay < 0) delay += lineLen;
            len =
                std::min({len, delay, lineLen - delay - 4, lineLen - f.writePos[k], lineLen - f.readPos[k]});
        }
        if (len < kMinChunk && !(len >= 1 && len == end - n)) break;

        // Smoother values of the chunk: a pattern while they rest, else stepped one sample at a time.
        if (atRest) {
            if (!patternReady || patternBias != f.denormBias) {
                Smoothed rest = f.sm; // the value of every second sample
                for (int j = 0; j < kChunk; ++j)
                    tracks.set(j, (j & 1) == 0 ? first : rest);
                patternReady = true;
                patternBias = f.denormBias;
            }
            if (len & 1) f.sm = first;
        } else {
            float bias = f.denormBias;
            for (int j = 0; j < len; ++j) {
                bias = -bias;
                advanceSmoothers(f.sm, p.pull, f.smoothCoef, bias);
                tracks.set(j, f.sm);
            }
        }
        // Steps 1 and 19: the output bias of sample j is the block's bias flipped j + 1 times.
        for (int j = 0; j < len; ++j)
            tracks.outputBias[j] = (j & 1) == 0 ? -f.outputBias : f.outputBias;

        // The drive window values of the chunk follow the ring's current contents, oldest first.
        for (int k = 0; k < kSides; ++k)
            for (int i = 0, q = f.drive.drivePos; i < window; ++i, q = q + 1 < window ? q + 1 : 0)
                windowValues[k][i] = f.drive.driveRing[k][q];

        Chunk c;
        c.inL = f.inL + n;
        c.inR = f.inR + n;
        c.outL = f.outL + n;
        c.outR = f.outR ? f.outR + n : nullptr;
        c.readL = f.line[0] + f.readPos[0];
        c.readR = f.line[1] + f.readPos[1];
        c.writeL = f.line[0] + f.writePos[0];
        c.writeR = f.line[1] + f.writePos[1];
        c.gainedL = gained[0];
        c.gainedR = gained[1];
        c.windowL = windowValues[0] + window;
        c.windowR = windowValues[1] + window;
        c.envInL = envIn[0];
        c.envInR = envIn[1];
        c.tracks = &tracks;
        for (int k = 0; k < kSides; ++k) {
            c.fbInvSign[k] = p.fbInvSign[k];
            c.dlyInvSign[k] = p.dlyInvSign[k];
        }
        c.envGain = p.envGain;
        chunk(c, len, f.fbTap[0], f.fbTap[1]);

        // Step 4 over the chunk.
        meterPass(f, gained[0], 0, len);
        meterPass(f, gained[1], 1, len);
        f.meterPos = ringPosAfter(f.meterPos, len, f.meterDelay);

        // Steps 8 and 10, the sequential part.
        const float* const windowSides[kSides] = {windowValues[0], windowValues[1]};
        const float* const envInSides[kSides] = {envIn[0], envIn[1]};
        sequentialPass(f, p.envCoef, windowSides, window, envInSides, len);
        // The ring keeps the newest window values: entry (pos + len + i) mod N holds value len + i.
        const int pos = ringPosAfter(f.drive.drivePos, len, window);
        for (int k = 0; k < kSides; ++k)
            for (int i = 0, q = pos; i < window; ++i, q = q + 1 < window ? q + 1 : 0)
                f.drive.driveRing[k][q] = windowValues[k][len + i];
        f.drive.drivePos = pos;

        // Step 12: the input history is the last four line inputs.
        for (int j = std::max(0, len - 4); j < len; ++j)
            pushInputHistory(f.clock, c.writeL[j], c.writeR[j]);
        f.lastX[0] = c.writeL[len - 1];
        f.lastX[1] = c.writeR[len - 1];

        // Step 15 of the last sample, carried to the next.
        f.fbTap[0] = tapOf(c.readL[len - 1], p.fbInvSign[0]);
        f.fbTap[1] = tapOf(c.readR[len - 1], p.fbInvSign[1]);

        for (int k = 0; k < kSides; ++k) {
            if ((f.writePos[k] += len) == lineLen) f.writePos[k] = 0;
            if ((f.readPos[k] += len) == lineLen) f.readPos[k] = 0;
        }
        if (len & 1) {
            f.denormBias = -f.denormBias;
            f.outputBias = -f.outputBias;
        }
        n += len;

        if (!atRest) {
            atRest = smoothersAtRest(f.sm, p.pull, f.smoothCoef, -f.denormBias, first);
            patternReady = false;
        } else if (len & 1) {
            // The pattern now starts one step later; the resting pair swaps roles.
            smoothersAtRest(f.sm, p.pull, f.smoothCoef, -f.denormBias, first);
        }
    }
    if (n > start) {
        // Step 11 with the modulation off, and the envelope contribution as after the last sample.
        f.mod.clockMod[0] = 1.0f;
        f.mod.clockMod[1] = 1.0f;
        f.mod.cutoffMod = 1.0f;
        envelopeContribution(f.mod, f.sm.modSource);
        frame = f;
    }
    return n;
}

} // namespace ferrox::frame
