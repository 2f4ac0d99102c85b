// Filter, drive and reverb cost per sample: alone, in the frame, full chain, and on silence after a burst.
#include "engine/Drive.h"
#include "engine/Engine.h"
#include "engine/Filter.h"
#include "engine/Reverb.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace ferrox {
namespace {

constexpr int kBlock = 512;

std::vector<float> noiseBlock(unsigned seed, float level, int length = kBlock) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-level, level);
    std::vector<float> v(length);
    for (float& x : v)
        x = dist(rng);
    return v;
}

void perSample(benchmark::State& state, int samplesPerIteration) {
    state.SetItemsProcessed(state.iterations() * samplesPerIteration);
    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * samplesPerIteration,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// --- the stages on their own
// ---------------------------------------------------------------------------------

// Coefficient step (one sine, two square roots) plus the two-pass filter on both sides.
void BM_FilterStage(benchmark::State& state) {
    const int type = static_cast<int>(state.range(0));
    FilterState f;
    filterReset(f);
    const auto inL = noiseBlock(1, 0.5f), inR = noiseBlock(2, 0.5f);
    std::vector<float> out(kBlock);
    float cutoff = 1000.0f;
    for (auto _ : state) {
        for (int n = 0; n < kBlock; ++n) {
            filterCoefficients(f, cutoff, 1.0f, 0.7f, filterCutoffCeiling(44100.0f), 44100.0f);
            float xL = inL[n], xR = inR[n];
            filterProcess(f, type, xL, xR);
            out[n] = xL + xR;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        cutoff = cutoff < 8000.0f ? cutoff * 1.01f : 1000.0f; // keep the sine argument moving
    }
    perSample(state, kBlock);
}
BENCHMARK(BM_FilterStage)->ArgName("type")->Arg(kFilterLowPass)->Arg(kFilterBandPass)->Arg(kFilterHighPass);

// The filter at a normal level and at a level of 3e-21, where the squares and cubes of the band state would
// be denormal numbers: both must cost the same.
void BM_FilterLevel(benchmark::State& state) {
    const float level = state.range(0) == 0 ? 0.3f : 3e-21f;
    FilterState f;
    filterReset(f);
    filterCoefficients(f, 1000.0f, 1.0f, 0.3f, filterCutoffCeiling(44100.0f), 44100.0f);
    std::vector<float> out(kBlock);
    for (auto _ : state) {
        for (int n = 0; n < kBlock; ++n) {
            float xL = (n & 1) ? level : -level, xR = xL;
            filterProcess(f, kFilterBandPass, xL, xR);
            out[n] = xL + xR;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    perSample(state, kBlock);
}
BENCHMARK(BM_FilterLevel)->ArgName("tiny")->Arg(0)->Arg(1);

// Window step and gain step, with the block re-sum.
void BM_DriveStage(benchmark::State& state) {
    DriveState d;
    driveSetSampleRate(d, 44100);
    const auto inL = noiseBlock(3, 2.0f), inR = noiseBlock(4, 2.0f);
    std::vector<float> out(kBlock);
    for (auto _ : state) {
        const DriveBlock b = driveBeginBlock(d);
        for (int n = 0; n < kBlock; ++n) {
            float xL = inL[n], xR = inR[n];
            driveWindowStep(d, std::fabs(xL), std::fabs(xR), 4.0f);
            driveGainStep(d, b, xL, xR);
            out[n] = xL + xR;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    perSample(state, kBlock);
}
BENCHMARK(BM_DriveStage);

// The reverb alone as the frame runs it: one run per host block, of kBlock frames or of 16, where the run's
// set-up per block weighs in.
void BM_ReverbStage(benchmark::State& state) {
    const int type = static_cast<int>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    ReverbState r;
    reverbAllocate(r, 44100.0f);
    reverbSetType(r, type, 44100.0f, 0.1f);
    const auto inL = noiseBlock(5, 0.5f), inR = noiseBlock(6, 0.5f);
    std::vector<float> outL(kBlock), outR(kBlock);
    for (auto _ : state) {
        for (int n = 0; n < kBlock; n += block) {
            ReverbRun run = reverbBeginRun(r);
            reverbRunChunk(run, 0.5f, inL.data() + n, inR.data() + n, outL.data() + n, outR.data() + n,
                           block);
            reverbEndRun(r, run);
        }
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
        benchmark::ClobberMemory();
    }
    perSample(state, kBlock);
}
BENCHMARK(BM_ReverbStage)
    ->ArgNames({"type", "block"})
    ->ArgsProduct({{kReverbSpring, kReverbPlate}, {kBlock, 16}});

// --- the stages inside the frame
// -------------------------------------------------------------------------------

class BenchHost : public EngineHost {
public:
    bool isInputConnected(int) override { return true; }
    bool isOutputConnected(int) override { return true; }
    bool getTempo(double&) override { return false; }
    bool getPpqPosition(double&) override { return false; }
    void tempoSynced(float) override {}
};

enum FrameSetup {
    kBaseline,   // plain line with feedback, every switch off
    kFilterOnly, // plus the filter in the loop
    kDriveOnly,  // plus the drive
    kSpringOnly, // plus the spring reverb
    kPlateOnly,  // plus the plate reverb
    kFullChain,  // filter, drive, modulation, clocked delay and plate all on
};

struct Frame {
    std::unique_ptr<EngineState> s = std::make_unique<EngineState>();
    BenchHost host;
    std::vector<float> inL, inR, outL, outR;

    explicit Frame(FrameSetup setup, float feedback = 0.7f, float resonance = 0.8f)
        : inL(noiseBlock(7, 0.5f)), inR(noiseBlock(8, 0.5f)), outL(kBlock), outR(kBlock) {
        engineConstruct(*s);
        engineResume(*s, &host, 44100.0f, 1024);
        auto set = [this](int i, float v) { engineSetParameter(*s, &host, i, v); };
        for (int i : {kFltOn, kDrvOn, kModOn, kVcoOn, kRvbOn})
            set(i, 0.0f);
        set(kDlyLFb, feedback);
        set(kDlyRFb, feedback);
        set(kDlyRFbPan, 1.0f);
        set(kDlyLTime, 0.1f);
        set(kDlyRTime, 0.15f);
        set(kMainMix, 0.6f);
        const bool full = setup == kFullChain;
        if (setup == kFilterOnly || full) {
            set(kFltOn, 1.0f);
            set(kFltMode, 0.5f); // "fb"
            set(kFltCutoff, 0.6f);
            set(kFltRes, resonance);
        }
        if (setup == kDriveOnly || full) {
            set(kDrvOn, 1.0f);
            set(kDrvGain, 0.5f);
        }
        if (full) {
            set(kModOn, 1.0f);
            set(kModSource, 0.5f);
            set(kFltMod, 0.8f);
            set(kVcoOn, 1.0f);
            set(kVcoMod, 0.7f);
        }
        if (setup == kSpringOnly || setup == kPlateOnly || full) {
            set(kRvbOn, 1.0f);
            set(kRvbType, setup == kSpringOnly ? 0.0f : 1.0f);
            set(kRvbAmt, 0.5f);
        }
        engineSuspend(*s);
    }

    // The noise block in host blocks of block frames.
    void process(int block = kBlock) {
        for (int n = 0; n < kBlock; n += block) {
            float* ins[2] = {inL.data() + n, inR.data() + n};
            float* outs[2] = {outL.data() + n, outR.data() + n};
            processBlock(*s, host, ins, outs, std::min(block, kBlock - n));
        }
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
    }
};

void BM_Frame(benchmark::State& state) {
    Frame frame(static_cast<FrameSetup>(state.range(0)));
    for (auto _ : state)
        frame.process();
    perSample(state, kBlock);
}
BENCHMARK(BM_Frame)
    ->ArgName("setup")
    ->Arg(kBaseline)
    ->Arg(kFilterOnly)
    ->Arg(kDriveOnly)
    ->Arg(kSpringOnly)
    ->Arg(kPlateOnly)
    ->Arg(kFullChain);

// The full chain with a loop that dies away (feedback 0.5, moderate resonance, so the filter peak keeps the
// loop gain below 1), fed two seconds of loud noise and then left in silence for a minute of audio before
// timing starts: every tail has decayed by hundreds of decibels. If any recursive state were running in
// denormal numbers this would be several times slower than the same chain on noise (BM_FullChainOnNoise).
void BM_FullChainSilenceAfterBurst(benchmark::State& state) {
    Frame frame(kFullChain, 0.5f, 0.2f);
    const auto loudL = noiseBlock(9, 1.0f), loudR = noiseBlock(10, 1.0f);
    frame.inL = loudL;
    frame.inR = loudR;
    for (int i = 0; i < 2 * 44100 / kBlock; ++i)
        frame.process();
    std::fill(frame.inL.begin(), frame.inL.end(), 0.0f);
    std::fill(frame.inR.begin(), frame.inR.end(), 0.0f);
    for (int i = 0; i < 60 * 44100 / kBlock; ++i)
        frame.process();
    for (auto _ : state)
        frame.process();
    perSample(state, kBlock);
}
BENCHMARK(BM_FullChainSilenceAfterBurst);

void BM_FullChainOnNoise(benchmark::State& state) {
    Frame frame(kFullChain, 0.5f, 0.2f);
    for (auto _ : state)
        frame.process();
    perSample(state, kBlock);
}
BENCHMARK(BM_FullChainOnNoise);

// The same in host blocks of 16 frames, where each stage's set-up per block weighs in.
void BM_FullChainOnNoiseBlock16(benchmark::State& state) {
    Frame frame(kFullChain, 0.5f, 0.2f);
    for (auto _ : state)
        frame.process(16);
    perSample(state, kBlock);
}
BENCHMARK(BM_FullChainOnNoiseBlock16);

// The same check on the stages alone: the filter at full resonance and the plate at its longest decay, after
// a burst, timed on silence.
void BM_StagesSilenceAfterBurst(benchmark::State& state) {
    FilterState f;
    filterReset(f);
    ReverbState r;
    reverbAllocate(r, 44100.0f);
    reverbSetType(r, kReverbPlate, 44100.0f, 0.0f);
    const auto burst = noiseBlock(11, 1.0f);
    std::vector<float> out(kBlock), wL(kBlock), wR(kBlock), yL(kBlock), yR(kBlock);
    float bias = 1e-8f;
    auto run = [&](const float* in) {
        for (int n = 0; n < kBlock; ++n) {
            float xL = in ? in[n] : 0.0f, xR = xL;
            filterCoefficients(f, 2000.0f, 1.0f, 0.98f, filterCutoffCeiling(44100.0f), 44100.0f);
            filterProcess(f, kFilterLowPass, xL, xR);
            bias = -bias;
            wL[n] = xL + bias;
            wR[n] = xR + bias;
        }
        ReverbRun reverb = reverbBeginRun(r);
        reverbRunChunk(reverb, 1.0f, wL.data(), wR.data(), yL.data(), yR.data(), kBlock);
        reverbEndRun(r, reverb);
        for (int n = 0; n < kBlock; ++n)
            out[n] = yL[n] + yR[n];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    };
    for (int i = 0; i < 100; ++i)
        run(burst.data());
    for (int i = 0; i < 60 * 44100 / kBlock; ++i)
        run(nullptr);
    for (auto _ : state)
        run(nullptr);
    perSample(state, kBlock);
}
BENCHMARK(BM_StagesSilenceAfterBurst);

// The same stages timed on noise, for comparison with the silence figure above.
void BM_StagesOnNoise(benchmark::State& state) {
    FilterState f;
    filterReset(f);
    ReverbState r;
    reverbAllocate(r, 44100.0f);
    reverbSetType(r, kReverbPlate, 44100.0f, 0.0f);
    const auto in = noiseBlock(12, 0.5f);
    std::vector<float> out(kBlock), wL(kBlock), wR(kBlock), yL(kBlock), yR(kBlock);
    for (auto _ : state) {
        for (int n = 0; n < kBlock; ++n) {
            float xL = in[n], xR = xL;
            filterCoefficients(f, 2000.0f, 1.0f, 0.98f, filterCutoffCeiling(44100.0f), 44100.0f);
            filterProcess(f, kFilterLowPass, xL, xR);
            wL[n] = xL;
            wR[n] = xR;
        }
        ReverbRun reverb = reverbBeginRun(r);
        reverbRunChunk(reverb, 1.0f, wL.data(), wR.data(), yL.data(), yR.data(), kBlock);
        reverbEndRun(r, reverb);
        for (int n = 0; n < kBlock; ++n)
            out[n] = yL[n] + yR[n];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    perSample(state, kBlock);
}
BENCHMARK(BM_StagesOnNoise);

} // namespace
} // namespace ferrox
