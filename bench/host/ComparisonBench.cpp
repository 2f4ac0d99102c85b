// Ferrox against two packaged plug-ins, all loaded through the test host and fed the same noise in one run.
//
// Pairs: Ferrox's plain delay path against LSP's "Slapback Delay Stereo" with one tap, and Ferrox's full
// chain against "Dragonfly Plate Reverb". Each benchmark processes 512-frame blocks at 44.1 kHz; the counter
// cpu_per_audio_s is the CPU time spent per second of audio (lower is cheaper). The ratios are printed at the
// end, since only figures taken in the same run on this machine compare fairly.
#include "tools/TestHost.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr float kRate = 44100.0f;
constexpr int kBlock = 512;
constexpr size_t kNoiseFrames = 1 << 16; // about 1.5 s, cycled

struct Noise {
    std::vector<float> left, right;
    Noise() : left(kNoiseFrames), right(kNoiseFrames) {
        // Seeded 32-bit LCG (Numerical Recipes constants), -0.5..0.5: every plug-in sees the same samples.
        std::uint32_t state = 12345u;
        auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            return static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
        };
        for (size_t i = 0; i < kNoiseFrames; ++i) {
            left[i] = next();
            right[i] = next();
        }
    }
};

const Noise& noise() {
    static const Noise n;
    return n;
}

using Settings = std::vector<std::pair<std::string, float>>;

// Loads a plug-in, applies parameters by name, settles them, and processes noise block by block.
void runPlugin(benchmark::State& state, const char* path, const Settings& settings) {
    ferrox::TestHost host;
    host.setKeepLibraryLoaded(true); // third-party plug-ins may keep threads or static state past unload
    host.setTransportPlaying(true);
    if (!host.load(path)) {
        state.SkipWithError(host.lastError().c_str());
        return;
    }
    host.start(kRate, kBlock);
    for (const auto& s : settings) {
        const int index = host.findParameter(s.first);
        if (index < 0) {
            state.SkipWithError(("no parameter " + s.first + " in " + path).c_str());
            return;
        }
        host.setParameter(index, s.second);
    }
    host.suspend();
    host.resume();

    const Noise& n = noise();
    std::vector<float> outL(kBlock), outR(kBlock);
    size_t offset = 0;
    for (auto _ : state) {
        float* in[2] = {const_cast<float*>(n.left.data() + offset),
                        const_cast<float*>(n.right.data() + offset)};
        float* out[2] = {outL.data(), outR.data()};
        host.processReplacing(in, out, kBlock);
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
        offset = (offset + kBlock) % (kNoiseFrames - kBlock);
    }
    const double audioSeconds = static_cast<double>(state.iterations()) * kBlock / kRate;
    state.counters["cpu_per_audio_s"] =
        benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Every section off, "Vco On" off: the two plain lines with feedback.
const Settings kFerroxPlain = {
    {"Vco On", 0.0f},      {"Flt On", 0.0f},    {"Drv On", 0.0f},  {"Mod On", 0.0f},  {"Rvb On", 0.0f},
    {"DlyL Time", 0.075f}, {"DlyR Time", 0.1f}, {"DlyL Fb", 0.5f}, {"DlyR Fb", 0.5f}, {"Main Mix", 0.5f},
};

// Filter, drive, modulation, clocked delay and the plate reverb all on.
const Settings kFerroxFull = {
    {"Vco On", 1.0f},    {"Flt On", 1.0f},  {"Drv On", 1.0f},   {"Mod On", 1.0f},     {"Rvb On", 1.0f},
    {"Rvb Type", 1.0f},  {"Rvb Amt", 0.5f}, {"Drv Gain", 0.5f}, {"Flt Cutoff", 0.6f}, {"DlyL Time", 0.075f},
    {"DlyR Time", 0.1f}, {"DlyL Fb", 0.5f}, {"DlyR Fb", 0.5f},  {"Main Mix", 0.5f},
};

// One tap in time mode at 375 ms: "dm0" 0.4 selects "Time", "dt0" 0.375 shows 375 ms.
const Settings kLspOneTap = {{"dm0", 0.4f}, {"dt0", 0.375f}};

void Ferrox_PlainDelay(benchmark::State& state) {
    runPlugin(state, FERROX_PLUGIN_PATH, kFerroxPlain);
}
void LSP_SlapbackStereo_OneTap(benchmark::State& state) {
    runPlugin(state, LSP_SLAPBACK_PATH, kLspOneTap);
}
void Ferrox_FullChain(benchmark::State& state) {
    runPlugin(state, FERROX_PLUGIN_PATH, kFerroxFull);
}
void Dragonfly_PlateReverb(benchmark::State& state) {
    runPlugin(state, DRAGONFLY_PLATE_PATH, {});
}

BENCHMARK(Ferrox_PlainDelay)->Unit(benchmark::kMicrosecond);
BENCHMARK(LSP_SlapbackStereo_OneTap)->Unit(benchmark::kMicrosecond);
BENCHMARK(Ferrox_FullChain)->Unit(benchmark::kMicrosecond);
BENCHMARK(Dragonfly_PlateReverb)->Unit(benchmark::kMicrosecond);

// The console report, keeping each benchmark's CPU per second of audio for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> cpuPerAudioSecond;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            auto it = run.counters.find("cpu_per_audio_s");
            if (it != run.counters.end()) cpuPerAudioSecond[run.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// With --benchmark_repetitions the median of the repetitions is used, else the single run.
const double* findCpu(const RatioReporter& r, const std::string& name) {
    for (const std::string& key : {name + "_median", name}) {
        auto it = r.cpuPerAudioSecond.find(key);
        if (it != r.cpuPerAudioSecond.end()) return &it->second;
    }
    return nullptr;
}

void printRatio(const RatioReporter& r, const std::string& ours, const std::string& theirs) {
    const double* a = findCpu(r, ours);
    const double* b = findCpu(r, theirs);
    if (!a || !b || *b <= 0.0) return;
    std::printf("%s / %s = %.3f  (%.3f%% vs %.3f%% of one core per second of audio)\n", ours.c_str(),
                theirs.c_str(), *a / *b, 100.0 * *a, 100.0 * *b);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nCPU per second of audio, ratios (below 1: Ferrox is cheaper):\n");
    printRatio(reporter, "Ferrox_PlainDelay", "LSP_SlapbackStereo_OneTap");
    printRatio(reporter, "Ferrox_FullChain", "Dragonfly_PlateReverb");
    benchmark::Shutdown();
    return 0;
}
