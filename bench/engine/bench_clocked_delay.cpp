// Clocked delay cost at clock 1, 2 and 8: the stage alone and the whole engine block with "Vco On".
#include "engine/ClockedDelay.h"
#include "engine/Constants.h"
#include "engine/Engine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace ferrox {
namespace {

constexpr int kBlock = 512;

class QuietHost : public EngineHost {
public:
    bool isInputConnected(int) override { return true; }
    bool isOutputConnected(int) override { return true; }
    bool getTempo(double&) override { return false; }
    bool getPpqPosition(double&) override { return false; }
    void tempoSynced(float) override {}
};

std::vector<float> noise(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> v(static_cast<size_t>(n));
    for (float& x : v)
        x = dist(rng);
    return v;
}

// The stage by itself: input history, both sides' clocked write and read, on 5 s lines at 44100 Hz.
void BM_ClockedDelayStage(benchmark::State& state) {
    const float clock = static_cast<float>(state.range(0));
    const int len = 5 * 44100 + 1;
    std::vector<float> bufL(static_cast<size_t>(len), 0.0f), bufR(static_cast<size_t>(len), 0.0f);
    int w[2] = {0, 0};
    int r[2] = {len - 44100, len - 44100};
    ClockedDelayState c;
    resetClockedDelay(c);
    float* const lines[2] = {bufL.data(), bufR.data()};
    const std::vector<float> in = noise(kBlock, 1);
    for (auto _ : state) {
        // Both sides in the lanes, as the chain runs them.
        ClockedLanes lanes(c);
        lanes::F4 acc{};
        for (int n = 0; n < kBlock; ++n) {
            const float x = in[static_cast<size_t>(n)];
            acc += lanes.step(lanes::F4{clock, clock, 1.0f, 1.0f}, lanes::F4{x, x, 0.0f, 0.0f}, lines, w, r,
                              len);
        }
        lanes.storeTo(c);
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.SetLabel("clock " + std::to_string(static_cast<int>(clock)));
}
BENCHMARK(BM_ClockedDelayStage)->Arg(1)->Arg(2)->Arg(8);

// The whole engine block with the clocked line and the modulation on, the LFO alone as the source.
// Clock 1: "Vco Manual" 0.5, "Vco Mod" 0.5. Clock 2: "Vco Manual" 1, "Vco Mod" 0.5. Clock 8, the worst case:
// "Vco Manual" 1, "Vco Mod" 0 (manual term 4) with the LFO held at its bottom, which bends the inverted clock
// a further octave up.
void BM_EngineClocked(benchmark::State& state) {
    const int clock = static_cast<int>(state.range(0));
    auto s = std::make_unique<EngineState>();
    QuietHost host;
    engineConstruct(*s);
    engineResume(*s, nullptr, 44100.0f, 1024);
    auto set = [&](int index, float v) { engineSetParameter(*s, &host, index, v); };
    set(kVcoOn, 1.0f);
    set(kModOn, 1.0f);
    set(kModSource, 0.0f);
    set(kModLfoRate, 0.0f); // 0.01 Hz: the LFO stays at its bottom for the run
    set(kMainMix, 0.5f);
    set(kDlyLFb, 0.5f);
    set(kDlyRFb, 0.5f);
    set(kVcoManual, clock == 1 ? 0.5f : 1.0f);
    set(kVcoMod, clock == 8 ? 0.0f : 0.5f);
    engineSuspend(*s);
    const std::vector<float> inL = noise(kBlock, 2), inR = noise(kBlock, 3);
    std::vector<float> outL(kBlock), outR(kBlock);
    float* ins[2] = {const_cast<float*>(inL.data()), const_cast<float*>(inR.data())};
    float* outs[2] = {outL.data(), outR.data()};
    const float bottom = kHalfPi; // the table sine is -1 at phase pi/2
    for (auto _ : state) {
        s->mod.lfoPhase = s->mod.lfoPhaseL = s->mod.lfoPhaseR = bottom;
        processBlock(*s, host, ins, outs, kBlock);
        benchmark::DoNotOptimize(outL.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.SetLabel("clock " + std::to_string(s->clock.clockRate[0]).substr(0, 5));
}
BENCHMARK(BM_EngineClocked)->Arg(1)->Arg(2)->Arg(8);

} // namespace
} // namespace ferrox
