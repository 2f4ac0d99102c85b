// host_count: one set-up of the plug-in through the test host, fed the benchmarks' noise for a given length
// of audio, with nothing else timed or printed; scripts/count-instructions.sh runs it under a counting tool
// at two lengths and takes the difference, which leaves the instructions per sample with loading and set-up
// removed.
#include "bench/BenchNoise.h"
#include "tools/ProgramValues.h"
#include "tools/TestHost.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using Settings = std::vector<std::pair<std::string, float>>;

// The same set-ups as host_bench's Ferrox_PlainDelay and Ferrox_FullChain.
const Settings kPlain = {
    {"Vco On", 0.0f},      {"Flt On", 0.0f},    {"Drv On", 0.0f},  {"Mod On", 0.0f},  {"Rvb On", 0.0f},
    {"DlyL Time", 0.075f}, {"DlyR Time", 0.1f}, {"DlyL Fb", 0.5f}, {"DlyR Fb", 0.5f}, {"Main Mix", 0.5f},
};
const Settings kFull = {
    {"Vco On", 1.0f},    {"Flt On", 1.0f},  {"Drv On", 1.0f},   {"Mod On", 1.0f},     {"Rvb On", 1.0f},
    {"Rvb Type", 1.0f},  {"Rvb Amt", 0.5f}, {"Drv Gain", 0.5f}, {"Flt Cutoff", 0.6f}, {"DlyL Time", 0.075f},
    {"DlyR Time", 0.1f}, {"DlyL Fb", 0.5f}, {"DlyR Fb", 0.5f},  {"Main Mix", 0.5f},
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: host_count PLUGIN plain|construction|full|program:N BLOCK SECONDS\n");
        return 2;
    }
    const std::string setup = argv[2];
    const int block = std::atoi(argv[3]);
    const double seconds = std::atof(argv[4]);
    if (block < 1 || block > 4096 || !(seconds > 0.0)) {
        std::fprintf(stderr, "host_count: BLOCK must be 1..4096 and SECONDS above 0\n");
        return 2;
    }
    ferrox::TestHost host;
    host.setKeepLibraryLoaded(true);
    host.setTransportPlaying(true);
    if (!host.load(argv[1])) {
        std::fprintf(stderr, "host_count: %s\n", host.lastError().c_str());
        return 1;
    }
    host.start(44100.0f, block);
    const Settings* settings = nullptr;
    if (setup == "plain") {
        settings = &kPlain;
    } else if (setup == "full") {
        settings = &kFull;
    } else if (setup.rfind("program:", 0) == 0) {
        const int program = std::atoi(setup.c_str() + 8);
        std::string name;
        float values[ferrox::kProgramValueCount];
        if (!host.programNameIndexed(program, name) || !ferrox::programValues(program, name, values)) {
            std::fprintf(stderr, "host_count: no factory program %d\n", program);
            return 1;
        }
        for (int p = 0; p < ferrox::kProgramValueCount; ++p)
            host.setParameter(p, values[p]);
    } else if (setup != "construction") {
        std::fprintf(stderr, "host_count: unknown set-up %s\n", setup.c_str());
        return 2;
    }
    if (settings)
        for (const auto& s : *settings)
            host.setParameter(host.findParameter(s.first), s.second);
    host.suspend();
    host.resume();

    const bench::Noise& n = bench::noise();
    std::vector<float> outL(static_cast<size_t>(block)), outR(static_cast<size_t>(block));
    const long blocks = static_cast<long>(seconds * 44100.0 / block);
    size_t offset = 0;
    double sum = 0.0;
    for (long b = 0; b < blocks; ++b) {
        float* in[2] = {const_cast<float*>(n.left.data() + offset),
                        const_cast<float*>(n.right.data() + offset)};
        float* out[2] = {outL.data(), outR.data()};
        host.processReplacing(in, out, block);
        sum += outL[0];
        offset = (offset + static_cast<size_t>(block)) % (bench::kNoiseFrames - static_cast<size_t>(block));
    }
    std::printf("%ld blocks of %d, checksum %g\n", blocks, block, sum);
    return 0;
}
