// The plug-in object's process call on awkward input: denormal noise against normal noise on the plain path
// and the full chain, and a factory program after one runaway sample against the same program without it.
// Through the VST record, as a host calls it, so the process call's own measures (flush-to-zero, the input
// bound) count. The counter cpu_per_audio_s is the CPU time per second of audio at 44.1 kHz.
#include "effect/Vesk.h"
#include "engine/Parameters.h"
#include "platform/SettingsStore.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr float kRate = 44100.0f;
constexpr int kBlock = 512;
constexpr int kNoiseBlocks = 64;

vst::intptr hostCallback(vst::AEffect*, vst::int32 opcode, vst::int32, vst::intptr, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// Seeded noise of amplitude a: 64 blocks of both sides, cycled.
struct Input {
    std::vector<float> left, right;
    explicit Input(float a) : left(kBlock * kNoiseBlocks), right(kBlock * kNoiseBlocks) {
        std::uint32_t state = 12345u;
        auto next = [&state, a] {
            state = state * 1664525u + 1013904223u;
            return a * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
        };
        for (size_t i = 0; i < left.size(); ++i) {
            left[i] = next();
            right[i] = next();
        }
    }
};

enum Setup { kPlainPath, kFullChain, kProgram55 };
enum Feed { kNormal, kDenormal, kAfterRunaway };

void processCall(benchmark::State& state) {
    const auto setup = static_cast<Setup>(state.range(0));
    const auto feed = static_cast<Feed>(state.range(1));
    ferrox::MemorySettingsStore store;
    ferrox::setSettingsStore(&store);
    vst::AEffect* e = ferrox::pluginMain(&hostCallback, nullptr);
    auto* effect = static_cast<ferrox::Vesk*>(static_cast<vst::AudioEffect*>(e->object));
    e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, kRate);
    e->dispatcher(e, vst::effSetBlockSize, 0, kBlock, nullptr, 0.0f);
    if (setup == kProgram55) {
        effect->selectProgram(55);
    } else {
        const float on = setup == kFullChain ? 1.0f : 0.0f;
        for (int i : {ferrox::kFltOn, ferrox::kDrvOn, ferrox::kModOn, ferrox::kVcoOn, ferrox::kRvbOn})
            e->setParameter(e, i, on);
        e->setParameter(e, ferrox::kRvbAmt, 0.5f);
        e->setParameter(e, ferrox::kDlyLFb, 0.5f);
        e->setParameter(e, ferrox::kDlyRFb, 0.5f);
        e->setParameter(e, ferrox::kDlyLTime, 0.05f);
        e->setParameter(e, ferrox::kDlyRTime, 0.07f);
    }
    e->dispatcher(e, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
    e->dispatcher(e, vst::effMainsChanged, 0, 1, nullptr, 0.0f);

    const Input input(feed == kDenormal ? 1e-39f : 0.5f);
    std::vector<float> out[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
    float* outs[2] = {out[0].data(), out[1].data()};
    auto block = [&](int b) {
        float* ins[2] = {const_cast<float*>(input.left.data()) + b * kBlock,
                         const_cast<float*>(input.right.data()) + b * kBlock};
        e->processReplacing(e, ins, outs, kBlock);
    };
    // Two seconds of the feed before timing, so the lines, the feedback and the reverb hold what the feed
    // leaves in them; after the runaway sample, whatever it left.
    if (feed == kAfterRunaway) {
        std::vector<float> spike(input.left.begin(), input.left.begin() + kBlock);
        spike[100] = 1e30f;
        float* ins[2] = {spike.data(), spike.data()};
        e->processReplacing(e, ins, outs, kBlock);
    }
    for (int b = 0; b < 172; ++b)
        block(b % kNoiseBlocks);

    int b = 0;
    for (auto _ : state) {
        block(b);
        b = (b + 1) % kNoiseBlocks;
        benchmark::DoNotOptimize(out[0][0]);
    }
    const double audioSeconds = static_cast<double>(state.iterations()) * kBlock / kRate;
    state.counters["cpu_per_audio_s"] =
        benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
    ferrox::setSettingsStore(nullptr);
}

// Rows: set-up (0 plain path, 1 full chain, 2 factory program 55) x feed (0 normal noise at 0.5, 1 noise at
// 1e-39, 2 normal noise after one sample of 1e30).
BENCHMARK(processCall)
    ->ArgNames({"setup", "feed"})
    ->Args({kPlainPath, kNormal})
    ->Args({kPlainPath, kDenormal})
    ->Args({kFullChain, kNormal})
    ->Args({kFullChain, kDenormal})
    ->Args({kProgram55, kNormal})
    ->Args({kProgram55, kAfterRunaway});

} // namespace
