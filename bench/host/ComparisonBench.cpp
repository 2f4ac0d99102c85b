// Ferrox against two packaged plug-ins, all loaded through the test host and fed the same noise in one run.
//
// Pairs: Ferrox's plain delay path against LSP's "Slapback Delay Stereo" with one tap, and every other Ferrox
// set-up (the construction state, the full chain, each factory program) against "Dragonfly Plate Reverb".
// Each benchmark processes blocks of 512 frames at 44.1 kHz, the main set-ups also blocks of 16; the counter
// cpu_per_audio_s is the CPU time spent per second of audio (lower is cheaper). The ratios are printed at the
// end, since only figures taken in the same run on this machine compare fairly.
#include "bench/BenchNoise.h"
#include "tools/ProgramValues.h"
#include "tools/TestHost.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr float kRate = 44100.0f;
constexpr int kBlock = 512;
constexpr int kSmallBlock = 16;
using Settings = std::vector<std::pair<std::string, float>>;

// Loads a plug-in, pushes a factory program's values (program >= 0) as the renderer does, applies parameters
// by name, settles them, and processes noise in blocks of block frames.
void runPlugin(benchmark::State& state, const char* path, const Settings& settings, int block = kBlock,
               int program = -1) {
    ferrox::TestHost host;
    host.setKeepLibraryLoaded(true); // third-party plug-ins may keep threads or static state past unload
    host.setTransportPlaying(true);
    if (!host.load(path)) {
        state.SkipWithError(host.lastError().c_str());
        return;
    }
    host.start(kRate, block);
    if (program >= 0) {
        std::string name;
        float values[ferrox::kProgramValueCount];
        if (!host.programNameIndexed(program, name) || !ferrox::programValues(program, name, values)) {
            state.SkipWithError(("no factory program " + std::to_string(program)).c_str());
            return;
        }
        for (int p = 0; p < ferrox::kProgramValueCount; ++p)
            host.setParameter(p, values[p]);
    }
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

    std::vector<float> outL(static_cast<size_t>(block)), outR(static_cast<size_t>(block));
    bench::timeOnNoise(state, block, kRate, [&](const float* left, const float* right, int frames) {
        float* in[2] = {const_cast<float*>(left), const_cast<float*>(right)};
        float* out[2] = {outL.data(), outR.data()};
        host.processReplacing(in, out, frames);
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
    });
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

// The set-ups timed at both block sizes, as (benchmark name, plug-in, settings).
struct Setup {
    const char* name;
    const char* path;
    const Settings* settings;
};
const Settings kNone = {};
const Setup kSetups[] = {
    {"Ferrox_PlainDelay", FERROX_PLUGIN_PATH, &kFerroxPlain},
    {"LSP_SlapbackStereo_OneTap", LSP_SLAPBACK_PATH, &kLspOneTap},
    {"Ferrox_Construction", FERROX_PLUGIN_PATH, &kNone}, // a new instance as it is: "Vco On", the rest off
    {"Ferrox_FullChain", FERROX_PLUGIN_PATH, &kFerroxFull},
    {"Dragonfly_PlateReverb", DRAGONFLY_PLATE_PATH, &kNone},
};

// The heaviest factory programs (every section or nearly every one on) are also timed at block 16.
const char* const kSmallBlockPrograms[] = {"Overload", "Helium", "Loose And Lazy"};

// Each program's benchmark takes less time than the main set-ups' so that the whole bank fits in one run.
constexpr double kProgramMinTime = 0.2;

std::string blockSuffix(int block) {
    return "/block:" + std::to_string(block);
}

// Benchmark name of factory program index: Ferrox_Program_NN_Name with the name's blanks as underscores.
std::string programBenchmarkName(int index, const std::string& name) {
    std::string cleaned;
    for (char ch : name)
        cleaned += (ch == ' ' || ch == '/') ? '_' : ch;
    while (!cleaned.empty() && cleaned.back() == '_')
        cleaned.pop_back();
    char number[16];
    std::snprintf(number, sizeof number, "%02d", index);
    return std::string("Ferrox_Program_") + number + "_" + cleaned;
}

struct ProgramEntry {
    int index;
    std::string benchmark; // without the block suffix
    bool smallBlock;
};

// The plug-in's factory programs, by the names it reports.
std::vector<ProgramEntry> factoryPrograms() {
    std::vector<ProgramEntry> programs;
    ferrox::TestHost host;
    if (!host.load(FERROX_PLUGIN_PATH)) return programs;
    // The plug-in may keep more programs than it declares to the host; ask until it answers no.
    std::string name;
    for (int i = 0; i < 4096 && host.programNameIndexed(i, name); ++i) {
        float values[ferrox::kProgramValueCount];
        if (!ferrox::programValues(i, name, values)) continue;
        bool small = false;
        for (const char* heavy : kSmallBlockPrograms)
            small = small || name == heavy;
        programs.push_back({i, programBenchmarkName(i, name), small});
    }
    return programs;
}

// A benchmark's name without the "/min_time:..." part that a benchmark of its own minimum time carries.
std::string withoutMinTime(std::string name) {
    const size_t at = name.find("/min_time:");
    if (at == std::string::npos) return name;
    const size_t end = name.find('_', at + std::strlen("/min_time:"));
    return name.erase(at, end == std::string::npos ? std::string::npos : end - at);
}

// The console report, keeping each benchmark's CPU per second of audio for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> cpuPerAudioSecond;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            auto it = run.counters.find("cpu_per_audio_s");
            if (it != run.counters.end())
                cpuPerAudioSecond[withoutMinTime(run.benchmark_name())] = it->second.value;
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

    for (int block : {kBlock, kSmallBlock})
        for (const Setup& setup : kSetups)
            benchmark::RegisterBenchmark((setup.name + blockSuffix(block)).c_str(),
                                         [setup, block](benchmark::State& state) {
                                             runPlugin(state, setup.path, *setup.settings, block);
                                         })
                ->Unit(benchmark::kMicrosecond);
    const std::vector<ProgramEntry> programs = factoryPrograms();
    for (const ProgramEntry& program : programs)
        for (int block : {kBlock, kSmallBlock}) {
            if (block == kSmallBlock && !program.smallBlock) continue;
            const int index = program.index;
            benchmark::RegisterBenchmark((program.benchmark + blockSuffix(block)).c_str(),
                                         [index, block](benchmark::State& state) {
                                             runPlugin(state, FERROX_PLUGIN_PATH, kNone, block, index);
                                         })
                ->Unit(benchmark::kMicrosecond)
                ->MinTime(kProgramMinTime);
        }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nCPU per second of audio, ratios (below 1: Ferrox is cheaper):\n");
    for (int block : {kBlock, kSmallBlock}) {
        const std::string b = blockSuffix(block);
        printRatio(reporter, "Ferrox_PlainDelay" + b, "LSP_SlapbackStereo_OneTap" + b);
        printRatio(reporter, "Ferrox_Construction" + b, "Ferrox_PlainDelay" + b);
        printRatio(reporter, "Ferrox_FullChain" + b, "Dragonfly_PlateReverb" + b);
        for (const ProgramEntry& program : programs)
            if (block == kBlock || program.smallBlock)
                printRatio(reporter, program.benchmark + b, "Dragonfly_PlateReverb" + b);
    }
    std::printf("\nBlock 16 against block 512 of the same set-up:\n");
    for (const Setup& setup : kSetups)
        printRatio(reporter, setup.name + blockSuffix(kSmallBlock), setup.name + blockSuffix(kBlock));
    for (const ProgramEntry& program : programs)
        if (program.smallBlock)
            printRatio(reporter, program.benchmark + blockSuffix(kSmallBlock),
                       program.benchmark + blockSuffix(kBlock));
    benchmark::Shutdown();
    return 0;
}
