// The process frame's working records, shared by the general chain (Frame.cpp) and the chunked plain-line
// run (PlainRun.cpp). Internal to the engine.
#pragma once

#include "engine/EngineState.h"

#include <cstdint>
#include <cstring>

namespace ferrox::frame {

// The thirteen smoothed values, in EngineState's order.
struct Smoothed {
    float inGain, outGain, mix, fb[kSides], fbPan[kSides], modSource, filterMod, cutoffHz, res, vcoMod,
        driveGain;
};

// Everything the per-sample chain reads of the values other threads write, read once per run.
struct RunParams {
    std::uint32_t serial; // changeSerial when the values were read
    bool bypass, filterOn, driveOn, modOn, vcoOn, reverbOn;
    int filterMode, filterType, reverbMode, lfoWave;
    Smoothed pull; // smoothComp x target: the constant term of each smoother step
    float fbInvSign[kSides], dlyInvSign[kSides];
    bool timeChanged[kSides];
    float lfoIncrement;
    float envCoef;
    float envGain; // envInGain sensGain driveWindow, the envelope's input gain
    float vcoManual;
    float reverbAmount;
};

inline std::uint32_t bitsOf(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// The two latest results of a costly pure function, keyed by the bits of its inputs (bits, not ==, so that
// -0 and +0 stay apart). A settled smoother alternates between two values, because the denormal bias in its
// step alternates in sign; two entries therefore catch a constant parameter on every sample.
template <typename Result> struct Memo {
    std::uint64_t key[2] = {};
    Result value[2] = {};
    bool valid[2] = {false, false};
    int next = 0;

    template <typename F> Result get(std::uint64_t k, F compute) {
        if (valid[0] && key[0] == k) return value[0];
        if (valid[1] && key[1] == k) return value[1];
        const int i = next;
        next ^= 1;
        key[i] = k;
        value[i] = compute();
        valid[i] = true;
        return value[i];
    }
};

// The block's constants and the signal state, as the chain carries them from sample to sample. The run
// functions work on a local copy, so the compiler can keep the hot fields in registers: nothing outside the
// copy can alias them, unlike the fields of EngineState, which every store into a buffer might overwrite as
// far as the compiler knows.
struct Frame {
    // Block constants.
    const float* inL;
    const float* inR;
    float* outL;
    float* outR; // null: no right output, the left one gets the average
    float smoothCoef, smoothComp, sampleRate, cutoffCeiling, fadeFactor;
    float window; // the drive window length as a float
    int delayLen, meterDelay;
    float* line[kSides];
    float* meter[kSides];
    const float* sineTable;
    DriveBlock driveBlock;

    // Signal state.
    Smoothed sm;
    float denormBias, outputBias;
    int writePos[kSides], readPos[kSides];
    float readGain[kSides], fbTap[kSides];
    bool fading[kSides]; // timeChanged as the current run read it
    int meterPos;
    float peakMax[kSides], peakMin[kSides]; // peaks of this block, merged into the shared ones at its end
    ModulationSignal mod;
    RandomResync resync;
    FilterState filter;
    Memo<FilterDesign> filterDesigns;
    ClockedDelayState clock;
    Memo<float> manualRatios;
    DriveState drive;
    ReverbRun reverb;
    float lastX[kSides]; // the latest line inputs, for priming the anti-alias filter
};

// Frame steps 1 and 2 for one sample: the biases flip, the smoothers advance.
inline void advanceSmoothers(Smoothed& v, const Smoothed& pull, float c, float bias) {
    auto step = [c, bias](float& value, float p) { value = c * value + p + bias; };
    step(v.inGain, pull.inGain);
    step(v.outGain, pull.outGain);
    step(v.mix, pull.mix);
    step(v.fb[0], pull.fb[0]);
    step(v.fb[1], pull.fb[1]);
    step(v.fbPan[0], pull.fbPan[0]);
    step(v.fbPan[1], pull.fbPan[1]);
    step(v.modSource, pull.modSource);
    step(v.filterMod, pull.filterMod);
    step(v.cutoffHz, pull.cutoffHz);
    step(v.res, pull.res);
    step(v.vcoMod, pull.vcoMod);
    step(v.driveGain, pull.driveGain);
}

// The chunked run of the plain lines (every stage switch off): processes from sample n while its conditions
// hold and returns where it stopped, n itself when they do not hold at n. See PlainRun.cpp.
int runPlainLines(EngineState& s, Frame& frame, const RunParams& p, int n, int end);

} // namespace ferrox::frame
