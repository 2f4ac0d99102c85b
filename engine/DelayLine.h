// Delay lines and feedback network: feedback sum, plain delay, read fade, tap assignment and feedback limit.
#pragma once

#include "engine/EngineState.h"

namespace ferrox {

// Delay in whole buffer samples for a time in ms: trunc(t fs / 1000). At most 5 fs for t <= 5000, so always
// shorter than the 5 fs + 1 line.
inline int delaySamplesFor(float timeMs, float sampleRate) {
    const float d = timeMs * sampleRate / 1000.0f;
    if (!(d > 0.0f)) return 0;
    return static_cast<int>(d);
}

// Puts the read position of side k the current delay time behind its write position. Audio thread or under
// the engine lock.
void placeReadPosition(EngineState& s, int k);

// Hands a new delay time to side k: the time first, then the flag with release, so the audio thread that
// takes the flag sees the time (see readFade). Any thread, never blocks. The flag is set even when the time
// is equal.
inline void requestDelayTime(EngineState& s, int k, float timeMs) {
    s.delayTimeMs[k] = timeMs;
    s.timeChanged[k].store(true, std::memory_order_release);
}

// Feedback sum: adds the previous sample's taps, scaled by the smoothed feedback gains fb, to the line
// inputs. A pan (smoothed, fbPan) of 0 keeps a side's feedback on the left line, 1 sends it to the right
// line.
inline void feedbackSum(const EngineState& s, const float fb[kSides], const float fbPan[kSides], float& xL,
                        float& xR) {
    const float tL = flushTiny(s.fbTap[0] * fb[0]);
    const float tR = flushTiny(s.fbTap[1] * fb[1]);
    const float cross = fbPan[0] * tL + fbPan[1] * tR;
    xL = xL + ((tL + tR) - cross);
    xR = xR + cross;
}

// Plain delay: write, then read (so a delay of 0 returns the sample just written), then advance all four
// positions. Two stores, two loads, four increments.
inline void plainDelay(EngineState& s, float xL, float xR, float& rL, float& rR) {
    const int len = s.delayLen;
    float* bufL = s.delayBuf[0].data();
    float* bufR = s.delayBuf[1].data();
    bufL[s.writePos[0]] = xL;
    bufR[s.writePos[1]] = xR;
    rL = bufL[s.readPos[0]];
    rR = bufR[s.readPos[1]];
    for (int k = 0; k < kSides; ++k) {
        if (++s.writePos[k] == len) s.writePos[k] = 0;
        if (++s.readPos[k] == len) s.readPos[k] = 0;
    }
}

// Read fade of side k after the delay step of either mode. While a time change is pending the gain falls by
// fadeFactor per sample (60 dB in 0.1 s); at the floor of 0.001 the read position jumps to the newest delay
// time while the output is silent, then the gain climbs back at the same rate.
inline float readFade(EngineState& s, int k, float r) {
    float g = s.readGain[k];
    if (s.timeChanged[k]) {
        g *= s.fadeFactor;
        if (g <= 0.001f) {
            // Taking the flag with acquire pairs with the writer's release after it stored the new time:
            // either this jump sees that time or the flag is set again and the next fade does.
            s.timeChanged[k].exchange(false, std::memory_order_acq_rel);
            placeReadPosition(s, k);
        }
    } else if (g < 1.0f) { // at full level the division would only be limited back to 1
        g /= s.fadeFactor;
        if (g > 1.0f) g = 1.0f;
    }
    s.readGain[k] = g;
    return r * g;
}

// Tap assignment for side k: dk is the faded delay output, fk the filtered one (used in "fb" and "fx" only).
// useFilteredTap / useFilteredWet select the sources: both false with the filter off or at "in", both true at
// "fb", wet only at "fx". Returns the wet signal of the side.
inline float assignTap(EngineState& s, int k, float dk, float fk, bool useFilteredTap, bool useFilteredWet) {
    s.fbTap[k] = (useFilteredTap ? fk : dk) * s.fbInvSign[k];
    return (useFilteredWet ? fk : dk) * s.dlyInvSign[k];
}

// Feedback limit, when the drive is off: a tap beyond +-1 is replaced by its sign.
inline void limitFeedback(EngineState& s) {
    for (float& t : s.fbTap) {
        if (t > 1.0f)
            t = 1.0f;
        else if (t < -1.0f)
            t = -1.0f;
    }
}

} // namespace ferrox
