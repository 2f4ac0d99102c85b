// The plain lines (every stage switch off) in chunks of samples, four samples at a time.
//
// Why a variant. With the stages off, the per-sample chain has no recursion shorter than the delay itself:
// sample j's feedback comes from the line read of sample j - 1, which was written D samples earlier. So over
// a chunk of at most D samples every line read is known before the chunk starts, and the chain becomes a set
// of element-wise passes that run four samples per instruction: gain, feedback sum, line write, tap, wet mix
// and output. What stays sequential is the drive window's running sums and the envelope follower, which run
// whatever the switches say; they get a pass of their own over the chunk. The smoothers cost nothing once
// settled: their step alternates the sign of the denormal bias, so a smoother at rest repeats the same two
// values exactly, and the chunk reads them from a pattern instead of stepping every one of them on every
// sample.
//
// Every sample still gets exactly the operations of the general chain (Frame.cpp), in the same order: the
// vector lanes do per-sample arithmetic only, never across samples, and the build does not reassociate
// floating point. The conditions are checked per chunk; where they fail (a read fade in progress, a delay
// shorter than a few samples, a smoother moving and the chunk not yet warmed) the general chain runs.
#include "engine/Frame.h"
#include "engine/FrameChunk.h"

#include "engine/DelayLine.h"
#include "engine/Drive.h"
#include "engine/InputGain.h"
#include "engine/Lanes.h"
#include "engine/Modulation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace ferrox::frame {
inline namespace FERROX_TARGET {

namespace {

// Entry i of a ring of size entries, for 0 <= i < 2 size.
inline int ringIndex(int i, int size) {
    return i < size ? i : i - size;
}

// Below this many samples per chunk (a delay of a few samples) the general chain is as fast.
constexpr int kMinChunk = 8;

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
    float* gainedL; // input after the gain, for the meter pass (with the clocked line: computed before)
    float* gainedR;
    const float* lineInL; // with the clocked line: the anti-aliased input, the base of the line input
    const float* lineInR;
    float* window; // |x| driveGain of both sides in pairs (left, right); the ring's N values precede them
    float* envIn;  // |x| times the envelope's input gain, in pairs likewise
    const Tracks* tracks;
    float fbInvSign[kSides], dlyInvSign[kSides];
    float envGain;
    float envCoef;
    int windowLen; // N
};

// The sequential part of the drive window and the envelope, as pairs of the two sides: the drive window's
// running sums and the envelope levels.
struct SequentialState {
    F2 sum;
    F2 env;
    I2 flushChanges; // nonzero where flushing a level would have changed it (see sequentialSteps)
};

// Input gain, feedback sum, the drive window's values and the envelope's input, the write and read of the
// plain line, tap assignment, wet level, output level and output store for the samples j .. j + lanes - 1,
// with the stage switches off, the read gains at 1 and nothing pending. tapL, tapR are the feedback taps of
// the samples before (the tap assignment of j - 1). With kSanitize a gained input sample that is not finite
// is taken as 0 (see runPlainLines); with the clocked line the gained input comes sanitized.
template <bool kVco, bool kDryThrough, bool kDryAfter, bool kBypass, bool kStereo, bool kSanitize, typename T>
inline void plainSamples(const Chunk& c, int j, T tapL, T tapR) {
    const Tracks& tr = *c.tracks;
    T inL, inR, sL, sR, baseL, baseR;
    load(inL, c.inL + j);
    load(inR, c.inR + j);
    if constexpr (kVco) {
        load(sL, c.gainedL + j);
        load(sR, c.gainedR + j);
        load(baseL, c.lineInL + j);
        load(baseR, c.lineInR + j);
    } else {
        T gain;
        load(gain, tr[kSmoothInGain] + j);
        if constexpr (kSanitize) {
            sL = gainedInput(inL, gain);
            sR = gainedInput(inR, gain);
        } else {
            sL = inL * gain; // a chunk with a sample this makes not finite runs again sanitizing
            sR = inR * gain;
        }
        store(c.gainedL + j, sL);
        store(c.gainedR + j, sR);
        baseL = sL;
        baseR = sR;
    }

    T fbL, fbR, panL, panR;
    load(fbL, tr[kSmoothFb] + j);
    load(fbR, tr[kSmoothFb + 1] + j);
    load(panL, tr[kSmoothFbPan] + j);
    load(panR, tr[kSmoothFbPan + 1] + j);
    T xL = baseL;
    T xR = baseR;
    feedbackSum(fedBack(tapL, fbL), fedBack(tapR, fbR), panL, panR, xL, xR);
    store(c.writeL + j, xL);
    store(c.writeR + j, xR);

    T driveGain;
    load(driveGain, tr[kSmoothDriveGain] + j);
    const T absL = absOf(xL);
    const T absR = absOf(xR);
    storePairs(c.window + 2 * j, absL * driveGain, absR * driveGain);
    const T envGain = splat(absL, c.envGain);
    storePairs(c.envIn + 2 * j, absL * envGain, absR * envGain);

    T rL, rR, mix, bias, outGain;
    load(rL, c.readL + j);
    load(rR, c.readR + j);
    load(mix, tr[kSmoothMix] + j);
    load(bias, tr.outputBias + j);
    load(outGain, tr[kSmoothOutGain] + j);
    const T wetL = wetLevel<kDryThrough>(rL * splat(rL, c.dlyInvSign[0]), sL, mix, bias);
    const T wetR = wetLevel<kDryThrough>(rR * splat(rR, c.dlyInvSign[1]), sR, mix, bias);
    storeOutput<kBypass, kStereo>(c.outL + j, kStereo ? c.outR + j : nullptr,
                                  outputLevel<kDryAfter>(wetL, sL, mix, outGain),
                                  outputLevel<kDryAfter>(wetR, sR, mix, outGain), inL, inR);
}

// The tap of a line read r: the tap assignment with the filter off, then the tap limit (the drive is off).
template <typename T> inline T tapOf(T r, float fbInvSign) {
    return assignedTap<true>(r, splat(r, fbInvSign));
}

// Drive window and envelope for samples from .. to - 1, the part that is sequential in the samples: the drive
// window's running sums (windowSumStep, the drive's own step) and the envelope levels (envelopeLevelStep, the
// envelope's), both sides at once in pairs; the value leaving at sample i is the one N before the one
// entering.
//
// The envelope's flush (an add and a subtract) would double the latency of the longest recursion here, yet
// it changes nothing unless the level is within about 3e-11 of zero. So the levels are run without it and
// checked; the chunk is accepted when flushing each level gives it back bit for bit (by induction every
// level then equals the flushed one), else its levels are run again with the flush (see runPlainLines).
inline void sequentialSteps(const Chunk& c, SequentialState& q, int from, int to) {
    const F2 coef{c.envCoef, c.envCoef};
    for (int i = from; i < to; ++i) {
        q.sum = windowSumStep(q.sum, loadPair(c.window + 2 * (i - c.windowLen)), loadPair(c.window + 2 * i));
        q.env = envelopeLevelStep(q.env, coef, loadPair(c.envIn + 2 * i));
        q.flushChanges |= (I2)flushLanes(q.env) != (I2)q.env;
    }
}

// All samples of a chunk of length len, four at a time from the chunk start and the rest one at a time;
// each lane's tap is recomputed from the read before it, except sample 0's, carried from before the chunk.
// The sequential steps of each group run one group behind it, so their recursions overlap the next group's
// element-wise work and read pairs stored well before (a load right after the store it reads waits for it).
// (Starting the groups at the chunk start keeps them aligned with the scratch arrays, whose later passes then
// load exactly what one store wrote: a load straddling two recent stores stalls for many cycles.)
template <bool kVco, bool kDryThrough, bool kDryAfter, bool kBypass, bool kStereo, bool kSanitize>
SequentialState plainChunk(const Chunk& chunk, int len, float tapL, float tapR, F2 sum, F2 env) {
    // The carried pairs come in registers: a state built in memory just before the call would be read back
    // wider than it was stored, and such a load waits for the stores to retire.
    SequentialState q{sum, env, I2{0, 0}};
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
        plainSamples<kVco, kDryThrough, kDryAfter, kBypass, kStereo, kSanitize>(c, 0, tapsL, tapsR);
        for (j = 4; j + 4 <= len; j += 4) {
            load(prevL, c.readL + j - 1);
            load(prevR, c.readR + j - 1);
            plainSamples<kVco, kDryThrough, kDryAfter, kBypass, kStereo, kSanitize>(
                c, j, tapOf(prevL, c.fbInvSign[0]), tapOf(prevR, c.fbInvSign[1]));
            sequentialSteps(c, q, j - 4, j);
        }
        sequentialSteps(c, q, j - 4, j);
    }
    for (; j < len; ++j) {
        const float prevL = j == 0 ? tapL : tapOf(c.readL[j - 1], c.fbInvSign[0]);
        const float prevR = j == 0 ? tapR : tapOf(c.readR[j - 1], c.fbInvSign[1]);
        plainSamples<kVco, kDryThrough, kDryAfter, kBypass, kStereo, kSanitize>(c, j, prevL, prevR);
        sequentialSteps(c, q, j, j + 1);
    }
    return q;
}

using ChunkFunction = SequentialState (*)(const Chunk&, int, float, float, F2, F2);

template <unsigned kV> constexpr ChunkFunction chunkFunction() {
    return &plainChunk<(kV & kVariantVco) != 0, (kV & kVariantDryThrough) != 0, (kV & kVariantDryAfter) != 0,
                       (kV & kVariantBypass) != 0, (kV & kVariantStereo) != 0, (kV & kVariantSanitize) != 0>;
}

template <std::size_t... I>
constexpr std::array<ChunkFunction, sizeof...(I)> makeChunks(std::index_sequence<I...>) {
    return {{chunkFunction<variantAt(static_cast<unsigned>(I), kPlainChunkBits)>()...}};
}

// Over kPlainChunkBits.
constexpr std::array<ChunkFunction, variantCount(kPlainChunkBits)> kChunks =
    makeChunks(std::make_index_sequence<variantCount(kPlainChunkBits)>{});

// Whether both values of a pair are finite: x - x is 0 for a finite x and NaN otherwise.
inline bool bothFinite(F2 v) {
    const F2 d = v - v;
    return d[0] == 0.0f && d[1] == 0.0f;
}

// The clocked line at a steady clock of 1 (see runPlainLines): the clocked line's Catmull-Rom cubic of four
// values at u, for one value or four.
template <typename T> inline T cubicAt(T y0, T y1, T y2, T y3, T u) {
    return clock_detail::CubicOf<T>(y0, y1, y2, y3).at(u);
}

inline F4 shifted(F4 a, F4 b, int by) {
    // The four values from lane by of a on, continued into b, in one or two shuffles.
    if (by == 2) return pick<2, 3, 0, 1>(a, b);
    const F4 joint = pick<3, 3, 0, 0>(a, b); // a3 a3 b0 b0
    return by == 1 ? pick<1, 2, 0, 2>(a, joint) : pick<0, 2, 1, 2>(joint, b);
}

// out[j] = the cubic through v[j + 1 .. j + 4] at u, for j = 0 .. len - 1; v is 16-byte aligned. The groups
// of four are built from two aligned loads and shuffles rather than loads at every offset: v was just stored
// four values at a time, and a load that straddles two recent stores waits for both.
FERROX_SAMPLE_STEP void cubicRunAt(const float* v, float u, float* out, int len) {
    const F4 uu = splat(F4{}, u);
    int j = 0;
    for (; j + 4 <= len; j += 4) {
        F4 a, b;
        load(a, v + j);
        load(b, v + j + 4);
        store(out + j, cubicAt(shifted(a, b, 1), shifted(a, b, 2), shifted(a, b, 3), b, uu));
    }
    for (; j < len; ++j)
        out[j] = cubicAt(v[j + 1], v[j + 2], v[j + 3], v[j + 4], u);
}

// cubicRunAt, where u = 1 (the write at a fraction of 0) the third value as clockedDelaySide takes it there.
inline void cubicRun(const float* v, float u, float* out, int len) {
    if (u != 1.0f) {
        cubicRunAt(v, u, out, len);
        return;
    }
    int j = 0;
    for (; j + 4 <= len; j += 4) {
        F4 a, b;
        load(a, v + j);
        load(b, v + j + 4);
        store(out + j, shifted(a, b, 3));
    }
    for (; j < len; ++j)
        out[j] = v[j + 3];
}

// The buffer reads of a chunk and the read cubics through them, for one side: sample j's output is the cubic
// at p through the buffer reads j - 3 .. j (the four before the chunk in hist, then the chunk's from line);
// hist then keeps the last four. reads is scratch. At p = 0 the cubic is its second value exactly (all
// other terms are products with 0, and the line holds finite values, none of them -0), so sample j outputs
// the buffer read j - 2.
void readCubics(float* hist, const float* line, float p, float* reads, float* out, int len) {
    if (p == 0.0f && len >= 4) {
        F4 h, v;
        load(h, hist);
        load(v, line);
        store(out, pick<2, 3, 0, 1>(h, v));
        int j = 4;
        for (; j + 4 <= len; j += 4) {
            load(v, line + j - 2);
            store(out + j, v);
        }
        for (; j < len; ++j)
            out[j] = line[j - 2];
        std::memcpy(hist, line + len - 4, 4 * sizeof(float));
        return;
    }
    F4 v;
    load(v, hist);
    store(reads, v);
    int j = 0;
    for (; j + 4 <= len; j += 4) {
        load(v, line + j);
        store(reads + 4 + j, v);
    }
    for (; j < len; ++j)
        reads[4 + j] = line[j];
    cubicRun(reads, p, out, len);
    std::memcpy(hist, reads + len, 4 * sizeof(float));
}

// Whether the clocked line steps exactly one buffer sample per input sample for the whole run, with the
// pending fraction fixed: the modulation off (clockMod 1), the manual exponent (1 - vcoMod) vcoManual a zero
// (vcoManual +-0), the last clock 1, and the fraction p one that p + 1 - 1 gives back (what every step at
// clock 1 leaves). Each sample then writes the cubic through the last four line inputs at u = 1 - p and reads
// the cubic through the last four buffer reads at p.
bool steadyUnitClock(const Frame& f, const RunParams& p) {
    if (!p.vcoOn || p.modOn || bitsOf(p.vcoManual) << 1 != 0) return false;
    for (int k = 0; k < kSides; ++k) {
        const float pos = f.clock.clockPos[k];
        if (f.clock.clockRate[k] != 1.0f || !(pos >= 0.0f && pos < 1.0f) || (pos + 1.0f) - 1.0f != pos)
            return false;
    }
    return true;
}

// The envelope levels of a chunk with the flush, both sides at once, from the levels before it; for a chunk
// whose unflushed levels did not pass (see sequentialSteps).
F2 flushedLevels(F2 level, float envCoef, const float* envInPairs, int len) {
    const F2 coef{envCoef, envCoef};
    for (int j = 0; j < len; ++j)
        level = flushLanes(envelopeLevelStep(level, coef, loadPair(envInPairs + 2 * j)));
    return level;
}

// Input gain and anti-alias low-pass (antiAliasChunk) over a chunk for the clocked line, with the operations
// of gainPass and antiAliasStep.
void gainAndAntiAlias(clock_detail::AntiAliasLanes& aa, AntiAliasWay& way, const float* aaCoef,
                      const float* inL, const float* inR, const float* inGain, float* gainedL, float* gainedR,
                      float* aaL, float* aaR, float* scratch, int len) {
    inputGainRun(inL, inR, inGain, gainedL, gainedR, len);
    antiAliasChunk(aa, way, aaCoef, gainedL, gainedR, aaL, aaR, scratch, len);
}

// The plain lines' chunk, four samples at a time (plainChunk), the block's walk over chunks in runChunks.
struct PlainChunks {
    static constexpr bool kLineOnly = true;
    static constexpr bool kModulated = false;

    PlainChunks(const Frame& f, const RunParams& params, bool clockedLine, ChunkFunction plain,
                ChunkFunction sanitizing)
        : p(params), chunk(plain), sanitizingChunk(sanitizing), clocked(clockedLine), lineLen(f.delayLen),
          window(f.drive.driveWindow) {
        if (clocked) antiAlias = clock_detail::AntiAliasLanes(f.clock);
    }

    // The longest chunk of the plain lines (plainLineChunk; the clocked line at a steady clock of 1 walks its
    // buffer the same way): none while a read fade has work, nor one shorter than kMinChunk unless it ends
    // the run.
    int chunkLength(const Frame& f, int n, int end) const {
        if (readFadeActive(f)) return 0;
        const int len = plainLineChunk(f.lines, lineLen, std::min(kChunk, end - n));
        if (len < kMinChunk && !(len >= 1 && len == end - n)) return 0;
        return len;
    }

    void run(Frame& f, const Tracks& tracks, int n, int len) {
        // The drive window values of the chunk follow the ring's current contents, oldest first.
        for (int i = 0; i < window; ++i) {
            const int q = ringIndex(f.drive.drivePos + i, window);
            const F2 pair{f.drive.driveRing[0][q], f.drive.driveRing[1][q]};
            std::memcpy(windowValues + 2 * i, &pair, sizeof pair);
        }

        Chunk c;
        c.inL = f.inL + n;
        c.inR = f.inR + n;
        c.outL = f.outL + n;
        c.outR = f.outR ? f.outR + n : nullptr;
        c.readL = f.line[0] + f.lines.readPos[0];
        c.readR = f.line[1] + f.lines.readPos[1];
        c.writeL = f.line[0] + f.lines.writePos[0];
        c.writeR = f.line[1] + f.lines.writePos[1];
        c.gainedL = gained[0];
        c.gainedR = gained[1];
        c.lineInL = lineIn[0];
        c.lineInR = lineIn[1];
        const float unitPos[kSides] = {f.clock.clockPos[0], f.clock.clockPos[1]};
        if (clocked) {
            gainAndAntiAlias(antiAlias, antiAliasWay, f.clock.aaCoef, f.inL + n, f.inR + n,
                             tracks[kSmoothInGain], gained[0], gained[1], lineIn[0], lineIn[1], firstStage,
                             len);
            // The buffer reads all lie before the chunk's writes.
            for (int k = 0; k < kSides; ++k) {
                readCubics(f.clock.outHist[k], f.line[k] + f.lines.readPos[k], unitPos[k], reads[k],
                           readOut[k], len);
                F4 v;
                load(v, f.clock.inHist[k]);
                store(lineX[k], v);
            }
            c.readL = readOut[0];
            c.readR = readOut[1];
            c.writeL = lineX[0] + 4;
            c.writeR = lineX[1] + 4;
        }
        c.window = windowValues + 2 * window;
        c.envIn = envIn;
        c.tracks = &tracks;
        for (int k = 0; k < kSides; ++k) {
            c.fbInvSign[k] = p.fbInvSign[k];
            c.dlyInvSign[k] = p.dlyInvSign[k];
        }
        c.envGain = p.envGain;
        c.envCoef = p.envCoef;
        c.windowLen = window;
        const F2 sumBefore{f.drive.driveSum[0], f.drive.driveSum[1]};
        const F2 envBefore{f.mod.envState[0], f.mod.envState[1]};
        SequentialState after = chunk(c, len, f.lines.fbTap[0], f.lines.fbTap[1], sumBefore, envBefore);
        // A NaN or infinite input sample, or one the gain takes beyond the float range, leaves the drive sum
        // of its side non-finite at the chunk's end (its line input is not finite, nor its window value, and
        // the sum keeps a NaN once one has entered): then the plain chunk runs again with such samples taken
        // as silence, from the same state and over the same line reads, so that only a chunk with a bad
        // sample pays for the test of every sample. The clocked line's chunk tests its input as it gains it.
        if (!clocked && !bothFinite(after.sum))
            after = sanitizingChunk(c, len, f.lines.fbTap[0], f.lines.fbTap[1], sumBefore, envBefore);

        // The meter tap over the chunk.
        f.meter.run(gained[0], gained[1], len);

        // Drive window and envelope: the sums as run; the levels as run if their flush would have changed
        // nothing.
        f.drive.driveSum[0] = after.sum[0];
        f.drive.driveSum[1] = after.sum[1];
        if ((after.flushChanges[0] | after.flushChanges[1]) == 0) {
            f.mod.envState[0] = after.env[0];
            f.mod.envState[1] = after.env[1];
        } else {
            const F2 levels = flushedLevels(envBefore, p.envCoef, envIn, len);
            f.mod.envState[0] = levels[0];
            f.mod.envState[1] = levels[1];
        }
        // The ring keeps the newest window values: entry (pos + len + i) mod N holds value len + i.
        const int pos = ringPosAfter(f.drive.drivePos, len, window);
        for (int i = 0; i < window; ++i) {
            const int q = ringIndex(pos + i, window);
            f.drive.driveRing[0][q] = windowValues[2 * (len + i)];
            f.drive.driveRing[1][q] = windowValues[2 * (len + i) + 1];
        }
        f.drive.drivePos = pos;

        if (clocked) {
            // Sample j writes the cubic at 1 - p through the line inputs j - 3 .. j.
            for (int k = 0; k < kSides; ++k)
                cubicRun(lineX[k], 1.0f - unitPos[k], f.line[k] + f.lines.writePos[k], len);
        }
        // Input history: the last four line inputs.
        if (len >= 4) {
            std::memcpy(f.clock.inHist[0], c.writeL + len - 4, 4 * sizeof(float));
            std::memcpy(f.clock.inHist[1], c.writeR + len - 4, 4 * sizeof(float));
        } else {
            for (int j = 0; j < len; ++j)
                pushInputHistory(f.clock, c.writeL[j], c.writeR[j]);
        }
        f.lastX[0] = c.writeL[len - 1];
        f.lastX[1] = c.writeR[len - 1];

        // The tap of the last sample, carried to the next.
        f.lines.fbTap[0] = tapOf(c.readL[len - 1], p.fbInvSign[0]);
        f.lines.fbTap[1] = tapOf(c.readR[len - 1], p.fbInvSign[1]);

        advanceLines(f.lines, len, lineLen);
    }

    // The modulation's neutral ratios (it is off).
    void finish(Frame& f, bool ran) {
        if (clocked) antiAlias.storeTo(f.clock);
        if (ran) {
            f.mod.clockMod[0] = 1.0f;
            f.mod.clockMod[1] = 1.0f;
            f.mod.cutoffMod = 1.0f;
        }
    }

    const RunParams& p;
    const ChunkFunction chunk;
    const ChunkFunction sanitizingChunk;
    const bool clocked;
    const int lineLen;
    const int window;
    clock_detail::AntiAliasLanes antiAlias{};
    AntiAliasWay antiAliasWay = AntiAliasWay::kStaggered;

    alignas(16) float gained[kSides][kChunk];
    alignas(16) float envIn[kSides * kChunk];
    alignas(16) float windowValues[kSides * (kDriveRingSize + kChunk)];
    // The clocked line: anti-aliased inputs; the line inputs after the three before the chunk; the buffer
    // reads after the four before the chunk; the read cubics.
    alignas(16) float lineIn[kSides][kChunk];
    alignas(16) float firstStage[kSides * kChunk + 2];
    alignas(16) float lineX[kSides][4 + kChunk + 4];
    alignas(16) float reads[kSides][4 + kChunk + 4];
    alignas(16) float readOut[kSides][kChunk + 4];
};

} // namespace

bool plainLinesApply(const Frame& f, const RunParams& p) {
    if (p.filterOn || p.driveOn || p.reverbOn) return false;
    if (p.vcoOn ? !steadyUnitClock(f, p) : p.modOn) return false;
    return p.reverbMode == 0 || p.reverbMode == 1;
}

int runPlainLines(EngineState& s, Frame& f, const RunParams& p, int n, int end) {
    const bool clocked = p.vcoOn;
    const unsigned variant = outputVariant(p, f.outR != nullptr) | (clocked ? kVariantVco : 0u);
    PlainChunks body(f, p, clocked, kChunks[variantIndex(variant, kPlainChunkBits)],
                     kChunks[variantIndex(variant | kVariantSanitize, kPlainChunkBits)]);
    return runChunks(s, f, p, n, end, body);
}

} // namespace FERROX_TARGET
} // namespace ferrox::frame
