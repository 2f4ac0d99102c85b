// Process-call latency of the plug-in object under setter threads: the longest and the 99.9th-percentile
// processReplacing call while another thread changes "Main Mix", toggles "Rvb Type" or changes the sample
// rate, with busy threads sharing the same CPUs.
//
// Every thread of the program (the audio thread, the setter, the busy threads) is pinned to the CPUs given
// with --cpus (default: the last two this process may use), so the threads compete as they would on a loaded
// machine whatever else runs elsewhere on it. The audio thread processes 512-frame blocks at 48 kHz back to
// back (one block lasts 10.7 ms of audio); each call is timed on its own. A scenario runs for --seconds
// seconds (or until --calls calls, if that comes first); the count of calls done is printed with the figures,
// the count of calls that gave silence because a setter held the engine (left out of the figures: they cost
// nothing), and the longest setter call (for the rate change, the longest the blocks can have given silence).
#include "effect/Vesk.h"
#include "engine/Parameters.h"
#include "platform/SettingsStore.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBlock = 512;
constexpr float kRate = 48000.0f;
constexpr float kOtherRate = 96000.0f; // the reverb lines and the delay lines change size

struct Options {
    std::vector<int> cpus;
    int busy = 2;
    long calls = 5000000;
    double seconds = 10.0;
    int ratePauseMs = 20;
};

vst::intptr hostCallback(vst::AEffect*, vst::int32 opcode, vst::int32, vst::intptr, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

void pinTo(const std::vector<int>& cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cpus)
        CPU_SET(c, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

std::vector<int> lastTwoCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    std::vector<int> all;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) all.push_back(c);
    if (all.size() > 2) all.erase(all.begin(), all.end() - 2);
    return all;
}

enum class Setter { None, MainMix, RvbType, RateChange };

struct Result {
    long calls = 0;
    long silent = 0; // calls that gave a block of silence (the engine held by a setter): not in the figures
    long changes = 0;
    double medianUs = 0, p999Us = 0, maxUs = 0;
    double setterMaxUs = 0; // the longest setter call
};

Result runScenario(const Options& o, Setter setter) {
    vst::AEffect* e = ferrox::pluginMain(&hostCallback, nullptr);
    if (!e) {
        std::fprintf(stderr, "no effect\n");
        std::exit(1);
    }
    auto dispatch = [e](vst::int32 op, vst::intptr value, float opt) {
        return e->dispatcher(e, op, 0, value, nullptr, opt);
    };
    dispatch(vst::effSetSampleRate, 0, kRate);
    dispatch(vst::effSetBlockSize, kBlock, 0.0f);
    // The full chain with some feedback, so every stage (and the reverb whose taps "Rvb Type" moves) runs.
    const std::pair<int, float> settings[] = {
        {ferrox::kFltOn, 1.0f}, {ferrox::kDrvOn, 1.0f},  {ferrox::kModOn, 1.0f},  {ferrox::kVcoOn, 1.0f},
        {ferrox::kRvbOn, 1.0f}, {ferrox::kRvbAmt, 0.5f}, {ferrox::kDlyLFb, 0.5f}, {ferrox::kDlyRFb, 0.5f}};
    for (const auto& s : settings)
        e->setParameter(e, s.first, s.second);
    dispatch(vst::effMainsChanged, 1, 0.0f);

    std::vector<float> in[2], out[2];
    std::uint32_t seed = 12345u;
    for (int c = 0; c < 2; ++c) {
        in[c].resize(kBlock);
        out[c].resize(kBlock);
        for (float& x : in[c]) {
            seed = seed * 1664525u + 1013904223u;
            x = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        }
    }
    float* ins[2] = {in[0].data(), in[1].data()};
    float* outs[2] = {out[0].data(), out[1].data()};
    for (int b = 0; b < 200; ++b)
        e->processReplacing(e, ins, outs, kBlock);

    std::atomic<bool> stop{false};
    std::atomic<long> changes{0};
    double setterMaxUs = 0; // written by the setter, read after the join
    std::vector<std::thread> others;
    for (int i = 0; i < o.busy; ++i)
        others.emplace_back([&] {
            pinTo(o.cpus);
            volatile std::uint64_t x = 0;
            while (!stop.load(std::memory_order_relaxed))
                x = x + 1;
        });
    if (setter != Setter::None)
        others.emplace_back([&] {
            pinTo(o.cpus);
            for (long i = 0; !stop.load(std::memory_order_relaxed); ++i) {
                const auto t0 = Clock::now();
                switch (setter) {
                case Setter::MainMix:
                    e->setParameter(e, ferrox::kMainMix, (i & 1) ? 0.7f : 0.3f);
                    break;
                case Setter::RvbType:
                    e->setParameter(e, ferrox::kRvbType, (i & 1) ? 1.0f : 0.0f);
                    break;
                case Setter::RateChange:
                    dispatch(vst::effSetSampleRate, 0, (i & 1) ? kOtherRate : kRate);
                    break;
                case Setter::None:
                    break;
                }
                setterMaxUs = std::max(setterMaxUs,
                                       std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
                if (setter == Setter::RateChange)
                    std::this_thread::sleep_for(std::chrono::milliseconds(o.ratePauseMs));
                changes.fetch_add(1, std::memory_order_relaxed);
            }
        });

    std::vector<double> us;
    us.reserve(static_cast<size_t>(o.calls));
    long calls = 0, silent = 0;
    const auto end = Clock::now() + std::chrono::duration<double>(o.seconds);
    while (calls < o.calls) {
        const auto t0 = Clock::now();
        e->processReplacing(e, ins, outs, kBlock);
        const auto t1 = Clock::now();
        ++calls;
        // The full chain on noise never gives exact zeros at both ends of a block; a held engine gives them
        // throughout.
        if (out[0][0] == 0.0f && out[0][kBlock - 1] == 0.0f && out[1][kBlock - 1] == 0.0f)
            ++silent;
        else
            us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        if (t1 > end) break;
    }
    stop.store(true);
    for (auto& t : others)
        t.join();
    dispatch(vst::effMainsChanged, 0, 0.0f);
    dispatch(vst::effClose, 0, 0.0f);

    Result r;
    r.calls = calls;
    r.silent = silent;
    if (us.empty()) us.push_back(0.0);
    r.changes = changes.load();
    std::sort(us.begin(), us.end());
    r.medianUs = us[us.size() / 2];
    r.p999Us = us[std::min(us.size() - 1, static_cast<size_t>(static_cast<double>(us.size()) * 0.999))];
    r.maxUs = us.back();
    r.setterMaxUs = setterMaxUs;
    return r;
}

void usage() {
    std::printf("audio_stress [--cpus A,B,...] [--busy N] [--calls N] [--seconds S] [--rate-pause-ms MS]\n"
                "  [--only main-mix|rvb-type|rate|none]\n");
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--help" || !v) {
            usage();
            return a == "--help" ? 0 : 1;
        }
        ++i;
        if (a == "--cpus") {
            for (const char* p = v; *p;) {
                o.cpus.push_back(std::atoi(p));
                const char* comma = std::strchr(p, ',');
                if (!comma) break;
                p = comma + 1;
            }
        } else if (a == "--busy") {
            o.busy = std::atoi(v);
        } else if (a == "--calls") {
            o.calls = std::atol(v);
        } else if (a == "--seconds") {
            o.seconds = std::atof(v);
        } else if (a == "--rate-pause-ms") {
            o.ratePauseMs = std::atoi(v);
        } else if (a == "--only") {
            only = v;
        } else {
            usage();
            return 1;
        }
    }
    if (o.cpus.empty()) o.cpus = lastTwoCpus();
    if (o.calls < 1) o.calls = 1;

    ferrox::MemorySettingsStore store; // keeps the user's settings out of it
    ferrox::setSettingsStore(&store);
    pinTo(o.cpus);

    std::printf("CPUs");
    for (int c : o.cpus)
        std::printf(" %d", c);
    std::printf(", %d busy threads, %d frames at %.0f Hz (a block lasts %.0f us)\n", o.busy, kBlock, kRate,
                kBlock / kRate * 1e6);
    std::printf("%-12s %8s %8s %9s %11s %11s %11s %15s\n", "setter", "calls", "silent", "changes",
                "median_us", "p99.9_us", "longest_us", "setter_max_us");
    const struct {
        const char* name;
        const char* key;
        Setter setter;
    } scenarios[] = {{"none", "none", Setter::None},
                     {"Main Mix", "main-mix", Setter::MainMix},
                     {"Rvb Type", "rvb-type", Setter::RvbType},
                     {"rate change", "rate", Setter::RateChange}};
    for (const auto& s : scenarios) {
        if (!only.empty() && only != s.key) continue;
        const Result r = runScenario(o, s.setter);
        std::printf("%-12s %8ld %8ld %9ld %11.1f %11.1f %11.1f %15.1f\n", s.name, r.calls, r.silent,
                    r.changes, r.medianUs, r.p999Us, r.maxUs, r.setterMaxUs);
        std::fflush(stdout);
    }
    ferrox::setSettingsStore(nullptr);
    return 0;
}
