// The cost of the LV2 layer: the same effect run through the LV2 module's descriptor and through the VST
// module by the test host, fed the same noise in one run, at the construction state and on the plain delay
// path, in blocks of 512 and 16 frames at 44.1 kHz. cpu_per_audio_s is the CPU time per second of audio.
#include "bench/BenchNoise.h"
#include "effect/Vesk.h"
#include "lv2/Instance.h"
#include "tools/TestHost.h"

#include <benchmark/benchmark.h>

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 44100.0;
// Normalised values by parameter index, and the same in the LV2 module's port units.
struct Setting {
    int index;
    float normalised;
    float port;
};
// "Vco On", the filter, drive, modulation and reverb off; 375 ms and 500 ms with feedback 0.5, half mix.
const std::vector<Setting> kPlain = {
    {45, 0.0f, 0.0f},     {42, 0.0f, 0.0f}, {43, 0.0f, 0.0f},    {44, 0.0f, 0.0f},    {46, 0.0f, 0.0f},
    {35, 0.075f, 0.075f}, {36, 0.1f, 0.1f}, {3, 0.5f, -6.0206f}, {4, 0.5f, -6.0206f}, {2, 0.5f, 50.0f}};
const std::vector<Setting> kConstruction = {};

void runVst(benchmark::State& state, const std::vector<Setting>* settings, int block) {
    ferrox::TestHost host;
    if (!host.load(FERROX_PLUGIN_PATH)) {
        state.SkipWithError(host.lastError().c_str());
        return;
    }
    host.start(static_cast<float>(kRate), block);
    for (const Setting& s : *settings)
        host.setParameter(s.index, s.normalised);
    host.suspend();
    host.resume();
    std::vector<float> outL(static_cast<size_t>(block)), outR(static_cast<size_t>(block));
    bench::timeOnNoise(state, block, kRate, [&](const float* left, const float* right, int frames) {
        float* in[2] = {const_cast<float*>(left), const_cast<float*>(right)};
        float* out[2] = {outL.data(), outR.data()};
        host.processReplacing(in, out, frames);
        benchmark::DoNotOptimize(outL.data());
    });
}

struct Urids {
    std::vector<std::string> uris;
    static LV2_URID map(LV2_URID_Map_Handle h, const char* uri) {
        auto* self = static_cast<Urids*>(h);
        for (size_t i = 0; i < self->uris.size(); ++i)
            if (self->uris[i] == uri) return static_cast<LV2_URID>(i + 1);
        self->uris.emplace_back(uri);
        return static_cast<LV2_URID>(self->uris.size());
    }
};

void runLv2(benchmark::State& state, const std::vector<Setting>* settings, int block) {
    void* library = dlopen(FERROX_LV2_MODULE, RTLD_NOW | RTLD_LOCAL);
    auto entry = library
                     ? reinterpret_cast<const LV2_Descriptor* (*)(uint32_t)>(dlsym(library, "lv2_descriptor"))
                     : nullptr;
    const LV2_Descriptor* d = entry ? entry(0) : nullptr;
    if (!d) {
        state.SkipWithError("the LV2 module does not load");
        return;
    }
    Urids urids;
    LV2_URID_Map map{&urids, &Urids::map};
    const LV2_Feature mapFeature{LV2_URID__map, &map};
    const LV2_Feature* features[] = {&mapFeature, nullptr};
    LV2_Handle h = d->instantiate(d, kRate, FERROX_LV2_BUNDLE, features);
    if (!h) {
        state.SkipWithError("the LV2 module makes no instance");
        return;
    }
    // Every port at the value the new effect has, as a host starts from the defaults.
    vst::AEffect* effect = static_cast<ferrox::lv2::Instance*>(h)->effect().getAeffect();
    std::vector<float> ports(ferrox::kNumOwnParameters);
    for (int i = 0; i < ferrox::kNumOwnParameters; ++i)
        ports[static_cast<size_t>(i)] = ferrox::lv2::portValue(i, effect->getParameter(effect, i));
    for (const Setting& s : *settings)
        ports[static_cast<size_t>(s.index)] = s.port;
    std::vector<float> inL(static_cast<size_t>(block)), inR(static_cast<size_t>(block));
    std::vector<float> outL(static_cast<size_t>(block)), outR(static_cast<size_t>(block));
    // An empty event sequence each block, as a host sends with no MIDI and no transport change.
    LV2_Atom_Sequence sequence{{sizeof(LV2_Atom_Sequence_Body), Urids::map(&urids, LV2_ATOM__Sequence)},
                               {0, 0}};
    d->connect_port(h, ferrox::lv2::kAudioInLeft, inL.data());
    d->connect_port(h, ferrox::lv2::kAudioInRight, inR.data());
    d->connect_port(h, ferrox::lv2::kAudioOutLeft, outL.data());
    d->connect_port(h, ferrox::lv2::kAudioOutRight, outR.data());
    d->connect_port(h, ferrox::lv2::kEventsIn, &sequence);
    for (int i = 0; i < ferrox::kNumOwnParameters; ++i)
        d->connect_port(h, ferrox::lv2::parameterPort(i), &ports[static_cast<size_t>(i)]);
    d->activate(h);
    bench::timeOnNoise(state, block, kRate, [&](const float* left, const float* right, int frames) {
        // The host's copy into the port buffers, as the VST run reads the noise in place.
        std::memcpy(inL.data(), left, sizeof(float) * static_cast<size_t>(frames));
        std::memcpy(inR.data(), right, sizeof(float) * static_cast<size_t>(frames));
        d->run(h, static_cast<uint32_t>(frames));
        benchmark::DoNotOptimize(outL.data());
    });
    d->deactivate(h);
    d->cleanup(h);
}

void registerAll() {
    struct Setup {
        const char* name;
        const std::vector<Setting>* settings;
    };
    for (const Setup& s : {Setup{"Construction", &kConstruction}, Setup{"PlainDelay", &kPlain}})
        for (int block : {512, 16}) {
            const std::string suffix = std::string(s.name) + "/block:" + std::to_string(block);
            benchmark::RegisterBenchmark(("Vst_" + suffix).c_str(), runVst, s.settings, block)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("Lv2_" + suffix).c_str(), runLv2, s.settings, block)
                ->Unit(benchmark::kMicrosecond);
        }
}

} // namespace

int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
