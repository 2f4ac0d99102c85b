// processBlock cost at 44.1 kHz for the construction state and for a plain delay with feedback, at rest and
// with a feedback knob moved every block (the smoothers then never settle); and for the construction state in
// the silence after a burst of noise, which would be slower than on noise if a recursive state ran in
// denormal numbers.
#include "engine/Engine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace ferrox {
namespace {

class BenchHost : public EngineHost {
public:
    bool isInputConnected(int) override { return true; }
    bool isOutputConnected(int) override { return true; }
    bool getTempo(double& bpm) override {
        bpm = 120.0;
        return true;
    }
    bool getPpqPosition(double& ppq) override {
        ppq = 0.0;
        return true;
    }
    void tempoSynced(float) override {}
};

enum Setup { kConstruction, kPlainFeedback, kPlainAutomated, kConstructionSilence };

void runBlocks(benchmark::State& state, Setup setup) {
    const int block = static_cast<int>(state.range(0));
    auto s = std::make_unique<EngineState>();
    BenchHost host;
    engineConstruct(*s);
    engineResume(*s, &host, 44100.0f, 1024);
    if (setup == kPlainFeedback || setup == kPlainAutomated) {
        for (int i : {kFltOn, kDrvOn, kModOn, kVcoOn, kRvbOn})
            engineSetParameter(*s, &host, i, 0.0f);
        engineSetParameter(*s, &host, kDlyLFb, 0.7f);
        engineSetParameter(*s, &host, kDlyRFb, 0.7f);
        engineSetParameter(*s, &host, kDlyRFbPan, 1.0f);
        engineSetParameter(*s, &host, kDlyLTime, 0.1f);
        engineSetParameter(*s, &host, kDlyRTime, 0.15f);
        engineSuspend(*s);
    }
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> inL(block), inR(block), outL(block), outR(block);
    for (int n = 0; n < block; ++n) {
        inL[n] = dist(gen);
        inR[n] = dist(gen);
    }
    float* ins[2] = {inL.data(), inR.data()};
    float* outs[2] = {outL.data(), outR.data()};
    if (setup == kConstructionSilence) {
        // Two seconds of the noise, then a minute of silence: every echo has died away.
        for (int n = 0; n < 2 * 44100; n += block)
            processBlock(*s, host, ins, outs, block);
        std::fill(inL.begin(), inL.end(), 0.0f);
        std::fill(inR.begin(), inR.end(), 0.0f);
        for (int n = 0; n < 60 * 44100; n += block)
            processBlock(*s, host, ins, outs, block);
    }
    int blocks = 0;
    for (auto _ : state) {
        if (setup == kPlainAutomated) engineSetParameter(*s, &host, kDlyLFb, (++blocks & 1) ? 0.6f : 0.7f);
        processBlock(*s, host, ins, outs, block);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * block);
    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * block,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ProcessBlockConstruction(benchmark::State& state) {
    runBlocks(state, kConstruction);
}
void BM_ProcessBlockConstructionSilenceAfterBurst(benchmark::State& state) {
    runBlocks(state, kConstructionSilence);
}
void BM_ProcessBlockPlainFeedback(benchmark::State& state) {
    runBlocks(state, kPlainFeedback);
}

void BM_ProcessBlockPlainAutomated(benchmark::State& state) {
    runBlocks(state, kPlainAutomated);
}

BENCHMARK(BM_ProcessBlockConstruction)->Arg(512)->Arg(64)->Arg(16);
BENCHMARK(BM_ProcessBlockConstructionSilenceAfterBurst)->Arg(512);
BENCHMARK(BM_ProcessBlockPlainFeedback)->Arg(512)->Arg(64)->Arg(16);
BENCHMARK(BM_ProcessBlockPlainAutomated)->Arg(512)->Arg(64);

} // namespace
} // namespace ferrox
