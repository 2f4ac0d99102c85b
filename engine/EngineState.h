// The engine's whole state record: constants, tables, parameter-derived values, smoothers, buffers, signal
// state.
#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/AntiAlias.h"
#include "engine/ClockedDelay.h"
#include "engine/Constants.h"
#include "engine/DelayModeRule.h"
#include "engine/Denormal.h"
#include "engine/Drive.h"
#include "engine/Filter.h"
#include "engine/Modulation.h"
#include "engine/ParameterDescriptions.h"
#include "engine/Parameters.h"
#include "engine/Reverb.h"
#include "engine/Steps.h"

namespace ferrox {

// A value that one thread writes and another reads while the audio thread runs: a single 32-bit word read and
// written whole. Every access is a relaxed atomic load or store, which on the targets we build for is a plain
// move; nothing is ordered with anything else unless a caller asks for it (see readFade's hand-over of a new
// delay time). Reads convert implicitly, so `float rate = s.sampleRate;` reads once; the per-sample loop
// copies what it needs into locals.
template <typename T> class Relaxed {
public:
    constexpr Relaxed(T v = T()) noexcept : value_(v) {}
    Relaxed(const Relaxed&) = delete;
    Relaxed& operator=(const Relaxed&) = delete;

    operator T() const noexcept { return value_.load(std::memory_order_relaxed); }
    Relaxed& operator=(T v) noexcept {
        value_.store(v, std::memory_order_relaxed);
        return *this;
    }
    T load(std::memory_order order = std::memory_order_relaxed) const noexcept { return value_.load(order); }
    void store(T v, std::memory_order order = std::memory_order_relaxed) noexcept { value_.store(v, order); }
    T exchange(T v, std::memory_order order) noexcept { return value_.exchange(v, order); }

private:
    static_assert(std::atomic<T>::is_always_lock_free, "shared engine values must be lock-free words");
    std::atomic<T> value_;
};

constexpr int kSides = 2;

// What EngineState::requests asks of the engine's owner.
enum EngineRequest : std::uint32_t {
    kRequestReverbType = 1u << 0,    // set up the reverb for the stored "Rvb Type" (taps, band-pass, damping)
    kRequestReverbDamping = 1u << 1, // set up the damping again for the stored "Rvb Damp"
    kRequestRestart = 1u << 2,       // start the signal afresh, as engineSuspend does
};
constexpr int kDefaultMeterDelay = 1024; // samples, used when the host reports no usable output latency
constexpr float kDefaultSampleRate = 44100.0f;
// The host rates the engine takes (others fall back to kDefaultSampleRate); 768 kHz is the highest rate
// interfaces offer. The lines are sized for the rate in use.
constexpr float kMinSampleRate = 4096.0f;
constexpr float kMaxSampleRate = 768000.0f;
// The read fade's floor (-60 dB): a time change moves the read position once the gain has fallen to it. The
// fade factor is worked out in double from the exact value.
inline constexpr double kReadFadeFloorExact = 0.001;
inline constexpr float kReadFadeFloor = static_cast<float>(kReadFadeFloorExact);

// The smoothed values, each a one-pole step per sample toward a target the parameter mapping sets. The ones
// the plain lines read come first (up to kLineSmootherCount); the two sides of a pair are adjacent, so side k
// of a pair is its left index plus k.
enum Smoother : int {
    kSmoothInGain = 0,
    kSmoothOutGain,
    kSmoothMix,
    kSmoothFb,                         // left; kSmoothFb + 1 right
    kSmoothFbPan = kSmoothFb + kSides, // left; kSmoothFbPan + 1 right
    kSmoothDriveGain = kSmoothFbPan + kSides,
    kLineSmootherCount,
    kSmoothModSource = kLineSmootherCount,
    kSmoothFilterMod,
    kSmoothCutoff,
    kSmoothRes,
    kSmoothVcoMod,
    kSmootherCount
};

// The parameter each smoother follows, in Smoother order: the smoother's target is that row's engine value
// (engineValueOf), the cutoff's also kept below Nyquist.
inline constexpr int kSmootherParameter[kSmootherCount] = {
    kMainIn,  kMainOut,   kMainMix, kDlyLFb,    kDlyRFb, kDlyLFbPan, kDlyRFbPan,
    kDrvGain, kModSource, kFltMod,  kFltCutoff, kFltRes, kVcoMod,
};

// The smoother that follows a parameter, or -1.
constexpr int smootherOf(int index) {
    for (int i = 0; i < kSmootherCount; ++i)
        if (kSmootherParameter[i] == index) return i;
    return -1;
}
namespace smoother_checks {
constexpr bool eachParameterOnce() {
    for (int i = 0; i < kSmootherCount; ++i)
        if (smootherOf(kSmootherParameter[i]) != i) return false;
    return true;
}
static_assert(eachParameterOnce() && kSmoothFb + 1 == smootherOf(kDlyRFb) &&
                  kSmoothFbPan + 1 == smootherOf(kDlyRFbPan),
              "a parameter follows two smoothers, or a pair's sides are not adjacent");
} // namespace smoother_checks

// The two latest results of a costly pure function, keyed by the bits of its inputs (bits, not ==, so that
// -0 and +0 stay apart). A settled smoother alternates between two values, because the denormal bias in its
// step alternates in sign; two entries therefore catch a constant parameter on every sample.
template <typename Result> struct Memo {
    std::uint64_t key[2] = {};
    Result value[2] = {};
    bool valid[2] = {false, false};
    int next = 0;

    template <typename F> FERROX_SAMPLE_STEP Result get(std::uint64_t k, F compute) {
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

// The frame's memos of filter designs and modulation ratios. Their results are pure functions of the keys and
// of the sample rate, so they are kept from block to block and emptied when the rate changes. Audio thread
// only, or under the engine lock.
// The ones the chain's loop consults sample by sample (it takes them into locals for a chunk), then the ones
// read once per run. The ratios are exp2 of the mix's exponents: constant while "Vco Mod" or "Flt Mod" is at
// its centre (exponent +-0), or the sources are at rest.
struct ChainPassMemos {
    Memo<FilterDesign> filterDesigns;
    Memo<float> manualRatios;
    Memo<float> cutoffRatios;
};
struct ChainMemos : ChainPassMemos {
    Memo<float> clockRatios[kSides];
};

// The chunked runs of the frame process up to this many samples at a time.
constexpr int kChunk = 64;

// The per-sample values of the smoothers and of the output bias over one chunk of the frame, sample j of the
// chunk at index j. Kept from block to block: a pattern laid out for smoothers at rest (and the output
// bias's) stays valid while they rest, so a short block does not lay it out again. Audio thread only.
struct Tracks {
    alignas(16) float track[kSmootherCount][kChunk];
    alignas(16) float outputBias[kChunk];
    // What the tracks hold now: the resting pattern of patternA / patternB over the first patternCount
    // smoothers and patternLength samples (0: no pattern), and the output bias pattern for biasFor over
    // biasLength samples.
    float patternA[kSmootherCount] = {};
    float patternB[kSmootherCount] = {};
    int patternCount = 0;
    int patternLength = 0;
    float biasFor = 0.0f;
    int biasLength = 0;

    const float* operator[](int i) const { return track[i]; }
};

namespace frame {

// The smoothed values, indexed by Smoother.
struct Smoothed {
    float v[kSmootherCount];
    float& operator[](int i) { return v[i]; }
    float operator[](int i) const { return v[i]; }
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

} // namespace frame

// The delay lines' positions, read fades and feedback taps, side k at index k: the plain line's signal state
// apart from its buffers, loaded into the frame and stored back whole (audio thread).
struct DelayLineState {
    int writePos[kSides] = {0, 0};
    int readPos[kSides] = {0, 0};
    float readGain[kSides] = {1.0f, 1.0f}; // fade gain on the line output, kReadFadeFloor .. 1
    float fbTap[kSides] = {0.0f, 0.0f};    // feedback produced by this sample, consumed by the next
};

// The builds of the process loop (engine/Target.h): the baseline x86-64 one, and one for AVX2 with FMA.
enum class EnginePath : int { kBaseline = 0, kAvx2 = 1 };

// The state record. Values marked "shared" are written by setParameter or tempo synchronisation on other
// threads without the engine lock, or read by the editor: Relaxed words. Everything else is touched only by
// the audio thread or under the engine lock (construction, suspend, resume, "Rvb Type").
struct EngineState {
    // The sine table, set at construction: sin(i / kSineTableScale), one period, entry 999 back at ~0.
    std::array<float, kSineTableSize> sineTable{};

    // Host and sample-rate values (written under the lock).
    Relaxed<float> sampleRate{kDefaultSampleRate}; // shared: setParameter reads it for rates and coefficients
    int sampleRateInt = 44100;
    int meterDelay = kDefaultMeterDelay; // the host's output latency in samples, the meter ring length
    float smoothCoef = 0.0f;             // exp(-2 pi 30 / sampleRate): the 30 Hz smoothing pole
    float smoothComp = 0.0f;             // 1 - smoothCoef
    float fadeFactor = 0.0f;             // kReadFadeFloor^(10 / sampleRate): 60 dB in a tenth of a second
    float cutoffCeiling = 0.0f;          // sampleRate / 2.75
    int delayLen = 220501;               // 5 sampleRateInt + 1

    // Biases, flipped every sample (audio thread).
    float denormBias = kDenormBiasStart;
    float outputBias = kOutputBiasStart;

    // Tempo (shared: block start, resume, and the editor's tempo control).
    Relaxed<float> tempoBpm;  // BPM, kMinTempoBpm .. kMaxTempoBpm; from kStartTempoBpm (startTempoAndLines)
    Relaxed<float> tempoNorm; // mapping::kTempoBpm's normalised tempo of tempoBpm

    // Stored parameter values (shared), returned by getParameter.
    Relaxed<float> paramValue[kNumParams];

    // The smoothed values (audio thread) and their targets (shared), indexed by Smoother.
    frame::Smoothed smoothed;
    Relaxed<float> smoothTarget[kSmootherCount];

    // Parameter-derived values (shared), as the rows' start values give them (the constructor sets the sides'
    // values); what follows the sample rate is set by engineConstruct.
    Relaxed<float> fbInvSign[kSides];
    Relaxed<float> dlyInvSign[kSides];
    Relaxed<int> lfoWave{startStep(kModLfoWave)};            // 0 sine, 1 square, 2 triangle, 3 saw, 4 random
    Relaxed<float> lfoRateHz{startEngineValue(kModLfoRate)}; // kMinLfoRateHz .. kMaxLfoRateHz
    Relaxed<float> lfoIncrement{0.0f};                       // radians per sample
    Relaxed<float> lfoSpread{startEngineValue(kModLfoOffset)}; // radians, (offset - 0.5) pi
    Relaxed<int> filterType{startStep(kFltType)};              // 0 low-pass, 1 band-pass, 2 high-pass
    Relaxed<int> filterMode{startStep(kFltMode)};              // 0 "in", 1 "fb", 2 "fx"
    Relaxed<float> vcoManual{startEngineValue(kVcoManual)};    // -1 .. 1, not smoothed
    Relaxed<float> envSpeedMs{startEngineValue(kModEnvSpeed)};
    Relaxed<float> envCoef{0.0f};
    Relaxed<float> envInGain{0.0f};
    Relaxed<float> sensGain{startEngineValue(kModSens)};
    Relaxed<bool> delaySync[kSides];
    Relaxed<int> delayNumIndex[kSides];
    Relaxed<int> delayDenIndex[kSides];
    Relaxed<int> delayRange[kSides];
    Relaxed<float> delayRangeMs[kSides];
    Relaxed<float> delayTimeMs[kSides]; // requested time, 0 .. 5000 ms
    Relaxed<bool> timeChanged[kSides];  // a new time waits for the read fade to reach its floor
    Relaxed<bool> lfoSync{startStep(kModLfoMode) == 1};
    Relaxed<int> lfoNumIndex{startStep(kModLfoNum)};
    Relaxed<int> lfoDenIndex{startStep(kModLfoDen)};
    Relaxed<int> reverbMode{startStep(kRvbMode)}; // 0 dry added after the reverb, 1 dry through it
    // Written only by the engine's owner: it moves the reverb's read indices.
    int reverbType = startStep(kRvbType);
    Relaxed<float> reverbAmount{startEngineValue(kRvbAmt)};
    Relaxed<bool> bypass{startStep(kMainBypass) == 1};
    Relaxed<bool> filterOn{startStep(kFltOn) == 1};
    Relaxed<bool> driveOn{startStep(kDrvOn) == 1};
    Relaxed<bool> modOn{startStep(kModOn) == 1};
    Relaxed<bool> vcoOn{startStep(kVcoOn) == 1};
    Relaxed<bool> reverbOn{startStep(kRvbOn) == 1};

    // Delay lines and feedback network (audio thread; replaced only by resume).
    std::vector<float> delayBuf[kSides];
    DelayLineState lines;

    // Meters: a ring of meterDelay samples per side, peaks read and reset by the editor.
    std::vector<float> meterRing[kSides];
    int meterPos = 0;
    Relaxed<float> peakMax[kSides];
    Relaxed<float> peakMin[kSides];

    // Changes handed to the engine's owner (the audio thread at the start of its next block, or a thread that
    // has the engine to itself), one EngineRequest bit each: set with release by any thread, taken whole with
    // acquire by engineTakeRequests.
    std::atomic<std::uint32_t> requests{0};

    // Moves (release) after every change another thread makes to a value the per-sample frame reads: the
    // parameter rows, delay-time requests and tempo synchronisation. The frame holds those values in
    // registers for a run of samples and re-reads them only when this number has moved (acquire), so a change
    // still lands between two samples without the frame reloading every shared word on every sample.
    std::atomic<std::uint32_t> changeSerial{0};

    // With the stage switches off (or only the clocked line on, at a steady clock of 1) the frame may run the
    // chain as element-wise passes over chunks of samples, and it may run the clocked line's anti-alias
    // low-pass and the LFO's waveform over a chunk ahead of the chain; all give the same output as the
    // per-sample chain. Off, every sample goes through the per-sample chain: the reference the chunked passes
    // are compared against. Set under the engine lock.
    bool chunkedPasses = true;

    // Stage signal state, each record owned by its stage file. Some sample-rate values live with their stage:
    // drive.driveWindow, reverb.reverbMask and the reverb coefficients; the modulation outputs cutoffMod and
    // clockMod are mod.cutoffMod and mod.clockMod.
    ModulationState mod;
    ClockedDelayState clock;
    FilterState filter;
    DriveState drive;
    ReverbState reverb;

    // The frame's smoother tracks (see Tracks) and memos.
    Tracks tracks;
    ChainMemos memos;

    // The run parameters as the frame last read them. They hold while changeSerial stays at their serial,
    // except timeChanged, which the audio thread clears itself and which is read for every run; construction,
    // suspend and resume change values under the lock without moving the serial, so they drop them
    // (runParamsValid false). Audio thread, or under the engine lock.
    frame::RunParams runParams{};
    bool runParamsValid = false;

    // The build of the process loop processBlock runs, chosen at construction and at every resume from the
    // processor's features (engineUsePath). Under the engine lock.
    EnginePath path = EnginePath::kBaseline;

    EngineState() {
        for (int i = 0; i < kSmootherCount; ++i) {
            smoothed[i] = startEngineValue(kSmootherParameter[i]);
            smoothTarget[i] = smoothed[i];
        }
        const int fbInv[kSides] = {kDlyLFbInv, kDlyRFbInv}, dlyInv[kSides] = {kDlyLDlyInv, kDlyRDlyInv};
        const int num[kSides] = {kDlyLNum, kDlyRNum}, den[kSides] = {kDlyLDen, kDlyRDen};
        for (int k = 0; k < kSides; ++k) {
            fbInvSign[k] = startStep(fbInv[k]) == 1 ? -1.0f : 1.0f;
            dlyInvSign[k] = startStep(dlyInv[k]) == 1 ? -1.0f : 1.0f;
            delaySync[k] = startStep(kDelayLineParams[k].mode) == 1;
            delayNumIndex[k] = startStep(num[k]);
            delayDenIndex[k] = startStep(den[k]);
        }
        startTempoAndLines();
    }

    // The start tempo, and each line at its Range and Time rows' start values: a range step and its share of
    // it. Also where engineConstruct starts from before its intake of the rows.
    void startTempoAndLines() {
        tempoBpm = kStartTempoBpm;
        tempoNorm = mapping::kTempoBpm.fromUnit(kStartTempoBpm);
        for (int k = 0; k < kSides; ++k) {
            const int step = startStep(kDelayLineParams[k].range);
            delayRange[k] = step;
            delayRangeMs[k] = kDelayRangeMs[step];
            delayTimeMs[k] = kDelayRangeMs[step] * kParameterDescriptions[kDelayLineParams[k].time].start;
        }
    }
    EngineState(const EngineState&) = delete;
    EngineState& operator=(const EngineState&) = delete;
};

// Tells the frame that values it reads per sample have changed: call after the stores. Any thread, lock-free.
inline void publishChange(EngineState& s) {
    s.changeSerial.fetch_add(1, std::memory_order_release);
}

} // namespace ferrox
