// Delay lines and feedback network: feedback sum, read fade, tap assignment and feedback limit.
#pragma once

#include "engine/Denormal.h"
#include "engine/EngineState.h"
#include "engine/Lanes.h"
#include "engine/Target.h"

namespace ferrox {

// Puts the read position of side k the current delay time behind its write position. Audio thread or under
// the engine lock.
void placeReadPosition(EngineState& s, int k);

inline namespace FERROX_TARGET {

// Delay in whole buffer samples for a time in ms: trunc(t fs / 1000). The line is sized for t = 5000, the
// longest time the parameters and the tempo sync can give. The product goes through double: t fs needs up to
// 32 bits at 768 kHz, and a float's 24 would put a time like 1525 ms at 352.8 kHz (538020 samples) one
// sample short.
inline int delaySamplesFor(float timeMs, float sampleRate) {
    const double d = static_cast<double>(timeMs) * static_cast<double>(sampleRate) / 1000.0;
    if (!(d > 0.0)) return 0;
    return static_cast<int>(d);
}

// The read position timeMs behind writePos on a line of delayLen samples.
inline int readPositionFor(int writePos, float timeMs, float sampleRate, int delayLen) {
    int delay = delaySamplesFor(timeMs, sampleRate);
    if (delay > delayLen - 1) delay = delayLen - 1;
    int pos = writePos - delay;
    if (pos < 0) pos += delayLen;
    return pos;
}

// Hands a new delay time to side k: the time first, then the flag with release, so the audio thread that
// takes the flag sees the time (see takeDelayTime). Any thread, never blocks. The flag is set even when the
// time is equal.
inline void requestDelayTime(EngineState& s, int k, float timeMs) {
    s.delayTimeMs[k] = timeMs;
    s.timeChanged[k].store(true, std::memory_order_release);
    publishChange(s);
}

// The fade-out of side k has reached its floor: takes the request and returns the newest requested time.
// Taking the flag with acquire pairs with the writer's release after it stored the new time: either this
// jump sees that time or the flag is set again and the next fade does. Audio thread.
inline float takeDelayTime(EngineState& s, int k) {
    s.timeChanged[k].exchange(false, std::memory_order_acq_rel);
    return s.delayTimeMs[k];
}

// Feedback sum: the previous sample's taps, scaled by the smoothed feedback gains and flushed (fedBack), are
// added to the line inputs. A pan (smoothed) of 0 keeps a side's feedback on the left line, 1 sends it to the
// right line. T is a float or four lanes (of four samples, or of both sides in fedBack); the one arithmetic
// of the chain and of the plain-line chunks.
template <typename T> inline T fedBack(T tap, T fb) {
    return lanes::flushLanes(tap * fb);
}
// What the feedback adds to the left and the right line input.
template <typename T> inline void feedbackShares(T fedL, T fedR, T panL, T panR, T& toL, T& toR) {
    const T cross = panL * fedL + panR * fedR;
    toL = (fedL + fedR) - cross;
    toR = cross;
}
template <typename T> inline void feedbackSum(T fedL, T fedR, T panL, T panR, T& xL, T& xR) {
    T toL, toR;
    feedbackShares(fedL, fedR, panL, panR, toL, toR);
    xL = xL + toL;
    xR = xR + toR;
}

// feedbackSum with both sides in the lanes 0 and 1: x the line inputs, tap the taps, fb the smoothed feedback
// gains; the pans as they are.
FERROX_SAMPLE_STEP lanes::F4 feedbackSumOfSides(lanes::F4 x, lanes::F4 tap, lanes::F4 fb, float panL,
                                                float panR) {
    const lanes::F4 fed = fedBack(tap, fb);
    float toL, toR;
    feedbackShares(fed[0], fed[1], panL, panR, toL, toR);
    return x + lanes::F4{toL, toR, 0.0f, 0.0f};
}

// The plain lines of both sides, the one line of the per-sample chain and of the plain-line chunks: a write,
// then a read (a delay of 0 returns the sample just written), then both positions advance. The two steps are
// always inlined: left to the compiler, their calls in the chain's variants change what it inlines in the
// heavy variants that do not even call them, and those lose about 1 % in instructions a sample.
//
// Advances the write and the read position of both sides by n samples; n never takes a position past the
// line's end (a chunk stops there, and the position wraps to 0).
FERROX_SAMPLE_STEP void advanceLines(DelayLineState& lines, int n, int delayLen) {
    for (int k = 0; k < kSides; ++k) {
        if ((lines.writePos[k] += n) == delayLen) lines.writePos[k] = 0;
        if ((lines.readPos[k] += n) == delayLen) lines.readPos[k] = 0;
    }
}

// One sample: xL, xR written, the reads of both sides in the lanes 0 and 1.
FERROX_SAMPLE_STEP lanes::F4 plainLineStep(DelayLineState& lines, float* const (&line)[kSides], int delayLen,
                                           float xL, float xR) {
    line[0][lines.writePos[0]] = xL;
    line[1][lines.writePos[1]] = xR;
    const lanes::F4 r{line[0][lines.readPos[0]], line[1][lines.readPos[1]], 0.0f, 0.0f};
    advanceLines(lines, 1, delayLen);
    return r;
}

// The longest chunk of samples, at most limit, whose reads all precede its writes and whose write and read
// each stay one contiguous stretch of the line: within the shorter delay, off the far side of the line (so a
// delay near the full length never has a write land on a later read), and short of every position's wrap.
// Sample j of such a chunk writes line[k][writePos[k] + j] and reads line[k][readPos[k] + j]; advanceLines
// by its length then ends it.
inline int plainLineChunk(const DelayLineState& lines, int delayLen, int limit) {
    int len = limit;
    for (int k = 0; k < kSides; ++k) {
        int delay = lines.writePos[k] - lines.readPos[k];
        if (delay < 0) delay += delayLen;
        const int room[] = {delay, delayLen - delay - 4, delayLen - lines.writePos[k],
                            delayLen - lines.readPos[k]};
        for (int r : room)
            len = r < len ? r : len;
    }
    return len;
}

// Read fade gain of one side, after the delay step of either mode. While a time change is pending the gain
// falls by fadeFactor per sample (60 dB in 0.1 s); at the floor kReadFadeFloor the caller moves the read
// position to the newest delay time (takeDelayTime) while the output is silent, and the gain climbs back at
// the same rate. Returns true at the floor.
inline bool readFadeStep(float& gain, bool pending, float fadeFactor) {
    if (pending) {
        gain *= fadeFactor;
        return gain <= kReadFadeFloor;
    }
    if (gain < 1.0f) { // at full level the division would only be limited back to 1
        gain /= fadeFactor;
        if (gain > 1.0f) gain = 1.0f;
    }
    return false;
}

// Feedback limit, when the drive is off: a tap beyond +-1 is replaced by its sign, for one value or four
// lanes. 1 < u ? 1 : u of u = -1 > t ? -1 : t is t > 1 ? 1 : (t < -1 ? -1 : t), since the inner choice leaves
// anything above 1 unchanged; a NaN stays NaN, as the lane maximum and minimum give it.
template <typename T> inline T limitTap(T t) {
    return lanes::minLanes(lanes::splat(t, 1.0f), lanes::maxLanes(lanes::splat(t, -1.0f), t));
}

// Tap assignment: the line read (or the filtered one) at the side's inverted sign; with kLimit (the drive
// off) the feedback limit after it.
template <bool kLimit, typename T> inline T assignedTap(T r, T fbInvSign) {
    const T t = r * fbInvSign;
    if constexpr (kLimit) return limitTap(t);
    return t;
}

} // namespace FERROX_TARGET
} // namespace ferrox
