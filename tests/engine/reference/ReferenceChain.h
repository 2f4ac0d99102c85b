// A naive model of the whole signal chain, one sample at a time, written from the stage formulas alone.
//
// It shares no code with the engine: it takes the 48 normalised parameter values and the sample rate, maps
// them itself and runs every stage as plainly as it can be written down, one side after the other, with the
// fields and operation order of the formulas. It exists to hold the engine's fast forms (chunks, lanes,
// memos, polynomial powers) to account, so it is slow on purpose and must stay free of shortcuts.
//
// Where the engine departs on purpose from the plain formulas, the model follows the engine and says so at
// the place; see ReferenceChain.cpp. Not modelled: tempo synchronisation (times and the LFO rate run free),
// the host's musical position (the random waveform never re-aligns), the meters and a missing right channel.
#pragma once

#include <cstdint>
#include <vector>

namespace ferrox::reference {

// Parameter indices in the host's order (0 "Main In" .. 47 "Mod Sens").
namespace param {
enum : int {
    MainIn = 0,
    MainOut,
    MainMix,
    DlyLFb,
    DlyRFb,
    DlyLFbPan,
    DlyRFbPan,
    DlyLFbInv,
    DlyRFbInv,
    ModLfoWave,
    ModLfoRate,
    ModLfoOffset,
    ModSource,
    FltMod,
    FltType,
    FltCutoff,
    FltRes,
    VcoManual,
    VcoMod,
    DlyLDlyInv,
    DlyRDlyInv,
    DrvGain,
    ModEnvSpeed,
    FltMode,
    DlyLMode,
    DlyRMode,
    DlyLNum,
    DlyRNum,
    DlyLDen,
    DlyRDen,
    DlyLRange,
    DlyRRange,
    ModLfoMode,
    ModLfoNum,
    ModLfoDen,
    DlyLTime,
    DlyRTime,
    RvbMode,
    RvbType,
    RvbDamp,
    RvbAmt,
    MainBypass,
    FltOn,
    DrvOn,
    ModOn,
    VcoOn,
    RvbOn,
    ModSens,
    Count
};
} // namespace param

// The construction value of every parameter, in index order.
extern const float kInitValue[param::Count];

class ReferenceChain {
public:
    // Construction at 44100 Hz with every parameter at its construction value, then a resume at sampleRate
    // (44100 to 200000 Hz): the state an engine has after construction and resume.
    explicit ReferenceChain(float sampleRate);

    // The parameter mapping for index 0..47 (v limited to 0..1). Synchronised modes are not modelled.
    void setParameter(int index, float v);
    // Smoothers to their targets, pending time changes dropped, read positions re-placed, signal state
    // cleared.
    void suspend();
    // One block: block set-up, then the per-sample chain. Both inputs and outputs connected.
    void process(const float* inL, const float* inR, float* outL, float* outR, int frames);

private:
    void resetSignal();
    void placeReadPosition(int k);
    void mapDelayRange(int k, float v);
    void reverbTypeSetUp();
    void reverbDampingSetUp();
    void sample(float inL, float inR, float& outL, float& outR);
    void filterCoefficients();
    float filterSide(int k, float x);
    float antiAlias(int k, float x);
    float clockedDelay(int k, float x);
    void reverb(float wL, float wR, float& yL, float& yR);
    int randomDraw();

    // Host and rate values.
    float sampleRate_ = 44100.0f;
    int sampleRateInt_ = 44100;
    float smoothCoef_ = 0, smoothComp_ = 0, fadeFactor_ = 0, cutoffCeiling_ = 0;
    int delayLen_ = 0;
    int driveWindow_ = 4;
    float denormBias_ = 1e-10f, outputBias_ = 1e-8f;
    float sineTable_[1000];
    float paramValue_[param::Count] = {};

    // Smoothed values and targets, in the order in, out, mix, fb L, fb R, pan L, pan R, mod source,
    // filter mod, cutoff, res, vco mod, drive gain.
    enum {
        kIn,
        kOut,
        kMix,
        kFbL,
        kFbR,
        kPanL,
        kPanR,
        kModSrc,
        kFltMod,
        kCutoff,
        kRes,
        kVcoMod,
        kDrv,
        kSmooth
    };
    float value_[kSmooth] = {};
    float target_[kSmooth] = {};

    // Derived parameter fields.
    float fbInvSign_[2] = {1, 1}, dlyInvSign_[2] = {1, 1};
    int lfoWave_ = 0;
    float lfoRateHz_ = 3, lfoIncrement_ = 0, lfoSpread_ = 0;
    int filterType_ = 0, filterMode_ = 0;
    float vcoManual_ = 0, envSpeedMs_ = 100, envCoef_ = 0, envInGain_ = 0, sensGain_ = 1;
    int delayRange_[2] = {2, 2};
    float delayRangeMs_[2] = {5000, 5000}, delayTimeMs_[2] = {2000, 2000};
    bool timeChanged_[2] = {false, false};
    int reverbMode_ = 0, reverbType_ = 0;
    float reverbAmount_ = 0;
    bool bypass_ = false, filterOn_ = false, driveOn_ = false, modOn_ = false, vcoOn_ = true,
         reverbOn_ = false;

    // Delay lines and feedback.
    std::vector<float> delayBuf_[2];
    int writePos_[2] = {0, 0}, readPos_[2] = {0, 0};
    float readGain_[2] = {1, 1}, fbTap_[2] = {0, 0};

    // Modulation.
    float lfoPhase_ = 0, lfoPhaseL_ = 0, lfoPhaseR_ = 0, randomPhase_ = 0;
    float lfoValue_[2] = {0, 0}, envState_[2] = {0, 0}, envMod_[2] = {0, 0};
    float clockMod_[2] = {0, 0}, cutoffMod_ = 1;
    std::uint32_t random_ = 1;

    // Filter.
    float svfLow_[2] = {0, 0}, svfBand_[2] = {0, 0}, svfHigh_[2] = {0, 0};
    float svfF_ = 0, svfDamp_ = 0;

    // Drive.
    float driveRing_[2][16] = {};
    int drivePos_ = 0;
    float driveSum_[2] = {0, 0};
    float driveThreshold_ = 0, driveSlope_ = 0;

    // Clocked delay.
    float clockRate_[2] = {1, 1}, clockPos_[2] = {0, 0};
    float inHist_[2][4] = {}, outHist_[2][4] = {};
    float aaCoef_[5] = {};
    float aaState_[2][2][4] = {}; // side, stage: x1, x2, y1, y2

    // Reverb.
    int reverbMask_ = 0;
    std::vector<float> lineA_[6], lineB_[6], lineC_[4];
    int writeA_ = 0, writeB_ = 0, readA_[6] = {}, readB_[6] = {}, readC_[4] = {};
    float tapScale_ = 0;
    float dampState_[6] = {};
    float dampCoef_ = 0, loopGain_ = 0, crossGain_ = 0;
    float bp_[4] = {}; // b0, b2, a1, a2
    float bpState_[2][4] = {};
};

} // namespace ferrox::reference
