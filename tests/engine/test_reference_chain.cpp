// The engine against the naive reference chain: the same parameters and the same seeded inputs through both,
// over the stage switches, both modulation sources, the filter positions, block sizes and sample rates.
//
// Tolerance: every output sample of the engine lies within 1e-5 (-100 dB relative to full scale) of the
// reference's over two seconds, so an echo a sample early or late, a gain off by a fraction of a dB or a
// wrong coefficient shows as a failure, while the engine's own forms of the same formulas (lanes, Horner
// cubics, polynomial powers and sines, reordered sums: each a few ulp per sample) stay far below it.
//
// Looser in one place, where the reference is float-exact to the formulas and the engine's forms are not:
// when the modulation bends the clocked line's clock ("Mod On" with "Vco On", from the LFO or the envelope).
// The clock's position is the running sum of its ratios, so a difference of one ulp in a ratio stays in the
// phase of the resampling for good: the engine takes each ratio's power of two in single precision (within
// one ulp of the exact power, where the reference takes it in double), and under the envelope the clock also
// follows the level of the very signal it delays (the engine sums its cubics and biquads in its own order).
// The phase walks away as those roundings add up and the feedback recirculates them. Such cases hold -100 dB
// sample for sample over the first kExactSeconds (the first echoes of both lines), and after it the level of
// every 50 ms window within kLevelDb of the reference's.
//
// For the same reason every case keeps the loop gain below 1 with the filter in the loop: a loop that
// oscillates on its own, held only by the drive or the tap limit, amplifies roundings without bound.
#include "EngineRig.h"
#include "reference/ReferenceChain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace ferrox::test {
namespace {

namespace P = reference::param;

constexpr double kToleranceDb = -100.0;
const float kTolerance = static_cast<float>(std::pow(10.0, kToleranceDb / 20.0));
constexpr float kSeconds = 2.0f;
constexpr float kExactSeconds = 0.15f;
constexpr double kLevelDb = 0.5;
constexpr float kWindowSeconds = 0.05f;

// Stage switch bits of a case.
enum : unsigned { kFlt = 1u, kDrv = 2u, kMod = 4u, kVco = 8u, kRvb = 16u, kAllStages = 31u };

enum class Signal { Noise, Music, Impulses, Decay };

const char* signalName(Signal s) {
    switch (s) {
    case Signal::Noise:
        return "noise";
    case Signal::Music:
        return "music";
    case Signal::Impulses:
        return "impulses";
    case Signal::Decay:
        return "decay";
    }
    return "?";
}

// One side of an input, seeded by side so that left and right differ.
std::vector<float> makeInput(Signal kind, float rate, int frames, unsigned side) {
    std::vector<float> v(static_cast<size_t>(frames), 0.0f);
    std::mt19937 gen(1234u + 77u * side + 5u * static_cast<unsigned>(kind));
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    switch (kind) {
    case Signal::Noise:
        for (float& x : v)
            x = uniform(gen);
        break;
    case Signal::Music: {
        // A note every quarter second from a small scale, three harmonics, a percussive envelope.
        const float notes[] = {220.0f, 261.63f, 329.63f, 392.0f, 440.0f, 523.25f, 659.26f, 783.99f};
        const int noteLength = static_cast<int>(0.25f * rate);
        for (int n = 0; n < frames; ++n) {
            const int note = n / noteLength;
            const float f = notes[(note * 3 + static_cast<int>(side) * 2) % 8];
            const double t = static_cast<double>(n % noteLength) / rate;
            const double env = std::exp(-t * 6.0);
            const double w = 2.0 * M_PI * f * t;
            v[static_cast<size_t>(n)] = static_cast<float>(
                0.6 * env * (std::sin(w) + 0.4 * std::sin(2.0 * w) + 0.2 * std::sin(3.0 * w)));
        }
        break;
    }
    case Signal::Impulses:
        for (int i = 0; i < 6; ++i) {
            const int at = static_cast<int>((0.013f + 0.31f * static_cast<float>(i)) * rate) +
                           static_cast<int>(side) * 17;
            v[static_cast<size_t>(at)] = i % 2 == 0 ? 0.9f : -0.6f;
        }
        break;
    case Signal::Decay: {
        // 40 ms of noise, then silence: the tails of the lines, the filter and the reverb.
        const int burst = static_cast<int>(0.04f * rate);
        for (int n = 0; n < burst; ++n)
            v[static_cast<size_t>(n)] = uniform(gen);
        break;
    }
    }
    return v;
}

struct Case {
    unsigned stages;
    float modSource; // 0: the LFO alone, 1: the envelope alone
    int filterMode;  // 0 "in", 1 "fb", 2 "fx"
    int filterType;  // 0 low, 1 band, 2 high
    int lfoWave;     // 0 sine .. 4 random
    int reverbType;  // 0 spring, 1 plate
    int reverbMode;  // 0 dry after the reverb, 1 through it
    Signal signal;
    float rate;
    int block;
    bool bypass = false;

    // The modulation bends the clock: the phase of the resampling follows the roundings (see the top).
    bool clockFollowsSignal() const { return (stages & kMod) && (stages & kVco) && !bypass; }

    std::string name() const {
        char text[200];
        std::snprintf(
            text, sizeof text,
            "stages %c%c%c%c%c, %s, filter %s/%s, lfo wave %d, reverb %s mode %d, %s, %.0f Hz, block %d%s",
            stages & kFlt ? 'F' : '-', stages & kDrv ? 'D' : '-', stages & kMod ? 'M' : '-',
            stages & kVco ? 'V' : '-', stages & kRvb ? 'R' : '-', modSource > 0.5f ? "envelope" : "lfo",
            filterMode == 0 ? "in" : (filterMode == 1 ? "fb" : "fx"),
            filterType == 0 ? "lp" : (filterType == 1 ? "bp" : "hp"), lfoWave,
            reverbType == 0 ? "spring" : "plate", reverbMode, signalName(signal), static_cast<double>(rate),
            block, bypass ? ", bypass" : "");
        return text;
    }

    // Every parameter of the case in index order. The delay times are short (73 and 210 ms) and the feedback
    // high, so two seconds hold many generations of echoes in both lines and across them.
    std::vector<float> parameters() const {
        std::vector<float> v(reference::kInitValue, reference::kInitValue + P::Count);
        auto step = [](int i, int n) { return (static_cast<float>(i) + 0.5f) / static_cast<float>(n); };
        v[P::MainIn] = 0.55f;
        v[P::MainOut] = 0.5f;
        v[P::MainMix] = 0.6f;
        v[P::DlyLFb] = 0.55f;
        v[P::DlyRFb] = 0.5f;
        v[P::DlyLFbPan] = 0.3f;
        v[P::DlyRFbPan] = 0.8f;
        v[P::DlyRFbInv] = 1.0f;
        v[P::DlyLDlyInv] = 1.0f;
        v[P::ModLfoWave] = step(lfoWave, 5);
        v[P::ModLfoRate] = 0.6f;   // 4.3 Hz
        v[P::ModLfoOffset] = 0.7f; // the sides apart
        v[P::ModSource] = modSource;
        v[P::FltMod] = 0.8f;
        v[P::FltType] = step(filterType, 3);
        v[P::FltCutoff] = 0.6f; // about 1.7 kHz
        v[P::FltRes] = 0.2f;    // Q about 1.5: the loop gain stays below 1 with the filter in the loop
        v[P::VcoManual] = 0.6f;
        v[P::VcoMod] = 0.7f;
        v[P::DrvGain] = 0.5f;
        v[P::ModEnvSpeed] = 0.2f;
        v[P::FltMode] = step(filterMode, 3);
        v[P::DlyLRange] = step(0, 3);
        v[P::DlyRRange] = step(1, 3);
        v[P::DlyLTime] = 0.73f;
        v[P::DlyRTime] = 0.21f;
        v[P::RvbMode] = step(reverbMode, 2);
        v[P::RvbType] = step(reverbType, 2);
        v[P::RvbDamp] = 0.3f;
        v[P::RvbAmt] = 0.5f;
        v[P::MainBypass] = bypass ? 1.0f : 0.0f;
        v[P::FltOn] = stages & kFlt ? 1.0f : 0.0f;
        v[P::DrvOn] = stages & kDrv ? 1.0f : 0.0f;
        v[P::ModOn] = stages & kMod ? 1.0f : 0.0f;
        v[P::VcoOn] = stages & kVco ? 1.0f : 0.0f;
        v[P::RvbOn] = stages & kRvb ? 1.0f : 0.0f;
        v[P::ModSens] = 0.3f;
        return v;
    }
};

// Changes made at a third of the run, between two samples, to both chains: new delay times (the read fades
// and jumps), smoothed values to glide to, a jump of the clock, the LFO's phases and the reverb's damping.
struct Change {
    int index;
    float value;
};
const Change kChanges[] = {
    {P::DlyLTime, 0.41f},     // read fade, jump, fade in on the left
    {P::DlyRRange, 0.1f},     // 1000 to 100 ms: the right time held at the range's end, a fade on the right
    {P::MainMix, 0.8f},       // smoothed
    {P::DlyRFb, 0.6f},        // smoothed
    {P::FltCutoff, 0.7f},     // smoothed, a new design on every sample of the glide
    {P::DrvGain, 0.3f},       // smoothed
    {P::VcoManual, 0.85f},    // not smoothed: the clock jumps up and the pending fraction is rescaled
    {P::ModLfoOffset, 0.35f}, // the side phases move against the base at once
    {P::ModLfoWave, 0.5f},    // the LFO restarts with the triangle
    {P::RvbDamp, 0.6f},       // the damping set-up while the reverb runs
    {P::RvbAmt, 0.7f},
};

struct Outcome {
    float maxDiff = 0.0f;
    int firstOver = -1; // first sample beyond the tolerance (within the exact span)
    float peak = 0.0f;  // largest engine output, to show the run is not silent
    // Largest level difference of a window after the exact span (a clock following the signal).
    double worstLevelDb = 0.0;
    int exactFrames = 0;
};

Outcome runCase(const Case& c) {
    const int frames = static_cast<int>(kSeconds * c.rate);
    const std::vector<float> inL = makeInput(c.signal, c.rate, frames, 0);
    const std::vector<float> inR = makeInput(c.signal, c.rate, frames, 1);
    const std::vector<float> params = c.parameters();

    Rig rig(c.rate);
    reference::ReferenceChain ref(c.rate);
    for (int i = 0; i < P::Count; ++i) {
        rig.set(i, params[static_cast<size_t>(i)]);
        ref.setParameter(i, params[static_cast<size_t>(i)]);
    }
    engineSuspend(rig.s);
    ref.suspend();

    std::vector<float> engL(inL.size()), engR(inL.size()), refL(inL.size()), refR(inL.size());
    const int changeAt = frames / 3;
    auto render = [&](int from, int to) {
        for (int start = from; start < to; start += c.block) {
            const int len = std::min(c.block, to - start);
            float* ins[2] = {const_cast<float*>(inL.data()) + start, const_cast<float*>(inR.data()) + start};
            float* outs[2] = {engL.data() + start, engR.data() + start};
            processBlock(rig.s, rig.host, ins, outs, len);
            ref.process(inL.data() + start, inR.data() + start, refL.data() + start, refR.data() + start,
                        len);
        }
    };
    render(0, changeAt);
    for (const Change& ch : kChanges) {
        rig.set(ch.index, ch.value);
        ref.setParameter(ch.index, ch.value);
    }
    render(changeAt, frames);

    Outcome o;
    o.exactFrames = c.clockFollowsSignal() ? static_cast<int>(kExactSeconds * c.rate) : frames;
    if (o.exactFrames < frames) {
        const int window = static_cast<int>(kWindowSeconds * c.rate);
        for (int start = o.exactFrames; start + window <= frames; start += window) {
            for (const auto* pair : {&engL, &engR}) {
                const std::vector<float>& eng = *pair;
                const std::vector<float>& ref = pair == &engL ? refL : refR;
                double e = 0.0, r = 0.0;
                for (int n = start; n < start + window; ++n) {
                    e += static_cast<double>(eng[static_cast<size_t>(n)]) * eng[static_cast<size_t>(n)];
                    r += static_cast<double>(ref[static_cast<size_t>(n)]) * ref[static_cast<size_t>(n)];
                }
                if (r / window < 1e-6) continue; // below -60 dBFS: the tail's level says little
                const double db = std::fabs(10.0 * std::log10((e + 1e-30) / r));
                if (!(db <= o.worstLevelDb)) o.worstLevelDb = db;
            }
        }
    }
    for (int n = 0; n < o.exactFrames; ++n) {
        const float d = std::max(std::fabs(engL[static_cast<size_t>(n)] - refL[static_cast<size_t>(n)]),
                                 std::fabs(engR[static_cast<size_t>(n)] - refR[static_cast<size_t>(n)]));
        // A NaN in either output counts as a difference beyond any tolerance.
        if (!(d <= kTolerance) && o.firstOver < 0) o.firstOver = n;
        if (!(d <= o.maxDiff)) o.maxDiff = d;
        o.peak = std::max(
            {o.peak, std::fabs(engL[static_cast<size_t>(n)]), std::fabs(engR[static_cast<size_t>(n)])});
    }
    return o;
}

void expectMatches(const Case& c) {
    const Outcome o = runCase(c);
    const double db = o.maxDiff > 0.0f ? 20.0 * std::log10(static_cast<double>(o.maxDiff)) : -400.0;
    EXPECT_LT(o.firstOver, 0) << c.name() << ": first beyond " << kToleranceDb << " dB at sample "
                              << o.firstOver << ", largest difference " << db << " dB";
    EXPECT_LE(o.worstLevelDb, kLevelDb)
        << c.name() << ": a 50 ms window's level differs by " << o.worstLevelDb << " dB";
    EXPECT_GT(o.peak, 0.01f) << c.name() << ": the engine's output is silent";
    // Every case's figures, when FERROX_REFERENCE_VERBOSE is set.
    if (std::getenv("FERROX_REFERENCE_VERBOSE"))
        std::printf("%-100s %8.1f dB over %d, level %.3f dB\n", c.name().c_str(), db, o.exactFrames,
                    o.worstLevelDb);
}

// Every combination of the five stage switches, each with both modulation sources, at one rate and one
// block size (48 kHz, blocks of 61: neither a multiple of the engine's chunks nor of four). The filter's
// position, type, the LFO waveform, the reverb network and mode and the input vary with the combination, so
// each appears with several others. The rates and block sizes come after, over the combinations they
// matter to: the cross product of all of them would take minutes under the sanitizers.
TEST(ReferenceChain, EverySwitchCombinationAndBothSourcesMatchTheReference) {
    const Signal signals[] = {Signal::Music, Signal::Noise, Signal::Impulses, Signal::Decay};
    for (unsigned stages = 0; stages <= kAllStages; ++stages) {
        for (float source : {0.0f, 1.0f}) {
            Case c{};
            c.stages = stages;
            c.modSource = source;
            c.filterMode = static_cast<int>((stages + (source > 0.5f ? 1u : 0u)) % 3u);
            c.filterType = static_cast<int>((stages / 3u) % 3u);
            c.lfoWave = static_cast<int>((stages + (source > 0.5f ? 2u : 0u)) % 5u);
            c.reverbType = static_cast<int>((stages >> 1) & 1u);
            c.reverbMode = static_cast<int>((stages >> 2) & 1u) ^ (source > 0.5f ? 1 : 0);
            c.signal = signals[(stages + (source > 0.5f ? 1u : 0u)) % 4u];
            c.rate = 48000.0f;
            c.block = 61;
            expectMatches(c);
        }
    }
}

// Each filter position with each output type, in the loop with the modulation reaching the cutoff.
TEST(ReferenceChain, EveryFilterPositionAndTypeMatchesTheReference) {
    for (int mode = 0; mode < 3; ++mode)
        for (int type = 0; type < 3; ++type)
            expectMatches(
                Case{kFlt | kMod | kVco | kDrv, 0.0f, mode, type, 0, 0, 0, Signal::Noise, 44100.0f, 16});
}

// Every waveform of the LFO as the only source, bending the clocked line and the filter in the loop.
TEST(ReferenceChain, EveryLfoWaveformMatchesTheReference) {
    for (int wave = 0; wave < 5; ++wave)
        expectMatches(Case{kFlt | kMod | kVco, 0.0f, 1, 0, wave, 0, 0, Signal::Music, 44100.0f, 512});
}

// The rates and the block sizes over the full chain, the bare lines and the clocked line alone: block sizes
// 1 .. 512 move every chunk and run boundary of the engine, and the rates change the drive window, the
// reverb's taps and line length and the anti-alias design.
TEST(ReferenceChain, EveryRateAndBlockSizeMatchesTheReference) {
    const float rates[] = {44100.0f, 48000.0f, 96000.0f};
    const int blocks[] = {1, 7, 16, 61, 512};
    const unsigned stageSets[] = {kAllStages, 0u, kVco | kMod};
    int i = 0;
    for (float rate : rates)
        for (int block : blocks)
            for (unsigned stages : stageSets) {
                const Signal signal = i % 2 == 0 ? Signal::Music : Signal::Impulses;
                expectMatches(Case{stages, i % 3 == 0 ? 1.0f : 0.0f, 1 + i % 2, i % 3, i % 5, i % 2, 0,
                                   signal, rate, block});
                ++i;
            }
}

// Bypass: the input comes out while every stage runs on underneath.
TEST(ReferenceChain, BypassMatchesTheReference) {
    Case c{kAllStages, 0.0f, 1, 0, 0, 1, 1, Signal::Music, 48000.0f, 61};
    c.bypass = true;
    expectMatches(c);
}

} // namespace
} // namespace ferrox::test
