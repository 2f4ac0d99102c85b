// Delay lines and feedback network: feedback sum, read fade, tap assignment and feedback limit.
#pragma once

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

} // namespace FERROX_TARGET
} // namespace ferrox
