// The output stages: the wet level, the dry signal's mix before or after the reverb, the output gain and the
// store, for one sample or four (T a float or four samples in lanes).
#pragma once

#include "engine/Lanes.h"
#include "engine/Target.h"

namespace ferrox {
inline namespace FERROX_TARGET {

// The dry signal's share of the mix, dry (1 - mix).
template <typename T> inline T dryShare(T dry, T mix) {
    return dry * (lanes::splat(mix, 1.0f) - mix);
}

// Wet level for one sample or four: the wet signal at the mix, the dry one added before the reverb ("Rvb
// Mode" 1), the output bias.
template <bool kDryThrough, typename T> inline T wetLevel(T wet, T dry, T mix, T bias) {
    wet = wet * mix;
    if (kDryThrough) wet = wet + dryShare(dry, mix);
    return wet + bias;
}

// Output level: the dry signal added after the reverb ("Rvb Mode" 0), the output gain.
template <bool kDryAfter, typename T> inline T outputLevel(T y, T dry, T mix, T outGain) {
    if (kDryAfter) y = y + dryShare(dry, mix);
    return y * outGain;
}

// Output store: bypass hands the input through; without a right output the left one gets the
// average of both sides.
template <bool kBypass, bool kStereo, typename T>
inline void storeOutput(float* outL, float* outR, T yL, T yR, T inL, T inR) {
    if (kBypass) {
        yL = inL;
        yR = inR;
    }
    if (kStereo) {
        lanes::store(outL, yL);
        lanes::store(outR, yR);
    } else {
        lanes::store(outL, (yL + yR) * lanes::splat(yL, 0.5f));
    }
}

} // namespace FERROX_TARGET
} // namespace ferrox
