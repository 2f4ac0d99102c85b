// The process frame's working records, shared by the general chain (Frame.cpp) and the chunked plain-line
// run (PlainRun.cpp). Internal to the engine.
#pragma once

#include "engine/EngineHost.h"
#include "engine/EngineState.h"
#include "engine/Lanes.h"
#include "engine/Meter.h"
#include "engine/Output.h"
#include "engine/Target.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ferrox::frame {
inline namespace FERROX_TARGET {

using namespace lanes;

// The frame's fields that the chain's recursive loop reads and writes sample by sample. The loop takes them
// into a local record (ChainFrame) for a chunk, whole, and gives back the ones it changes (storeSignalTo), so
// a field added here reaches the loop with that one edit, or two where the loop changes it. It leaves out
// what the loop does not touch (the smoothers, the meter, the reverb, the clocked line's states, which it
// holds in lanes), a third of the frame's size.
struct ChainFields {
    // The stage states start as copies of the engine's; the members set field by field in beginFrame are
    // left uninitialised until then, so a block does not first lay out defaults it overwrites.
    ChainFields(const ModulationSignal& m, const FilterState& fs, const DriveState& ds,
                const DelayLineState& l)
        : mod(m), filter(fs), drive(ds), lines(l) {}

    ModulationSignal mod;
    RandomResync resync;
    FilterState filter;
    DriveState drive;
    DriveBlock driveBlock; // block constant
    float* line[kSides];   // block constant
    DelayLineState lines;
    float lastX[kSides]; // the latest line inputs, for priming the anti-alias filter
    bool fading[kSides]; // timeChanged as the current run read it
    // Block constants.
    int delayLen;
    float sampleRate, cutoffCeiling, fadeFactor, smoothCoef, smoothComp;
    float window; // the drive window length as a float
    const float* sineTable;

    // The signal state into f, field by field: an assignment of the whole record would keep the loop's copy
    // in memory rather than in registers (and the constants need no store).
    void storeSignalTo(ChainFields& f) const {
        f.mod = mod;
        f.resync = resync;
        f.filter = filter;
        f.drive = drive;
        f.lines = lines;
        for (int k = 0; k < kSides; ++k) {
            f.lastX[k] = lastX[k];
            f.fading[k] = fading[k];
        }
    }
};

// The block's constants and the signal state, as the chain carries them from sample to sample. The run
// functions work on a local copy, so the compiler can keep the hot fields in registers: nothing outside the
// copy can alias them, unlike the fields of EngineState, which every store into a buffer might overwrite as
// far as the compiler knows.
struct Frame : ChainFields {
    // The stages' signal records as the engine holds them, each loaded whole (storeSignalTo in Frame.cpp
    // stores them back); the block constants are set by the block's set-up.
    explicit Frame(const EngineState& s)
        : ChainFields(s.mod, s.filter, s.drive, s.lines), sm(s.smoothed), denormBias(s.denormBias),
          outputBias(s.outputBias), clock(s.clock) {}

    // Block constants.
    const float* inL;
    const float* inR;
    float* outL;
    float* outR; // null: no right output, the left one gets the average

    // Signal state.
    Smoothed sm;
    float denormBias, outputBias;
    MeterRun meter;
    ClockedDelayState clock;
    ReverbRun reverb;
    bool reverbBegun; // reverb holds the reverb's indices and states for this block
};

// The switches that choose a compiled variant, as named bits of one word that every table of variants is
// indexed by: the five stage switches (the chain's runs), then the output's (the dry signal's place, bypass,
// a right output) and whether the plain-line chunk cleans its gained input. A table holds the variants of the
// bits it depends on, in the order of variantIndex.
enum Variant : unsigned {
    kVariantFilter = 1u << 0,
    kVariantDrive = 1u << 1,
    kVariantMod = 1u << 2,
    kVariantVco = 1u << 3,
    kVariantReverb = 1u << 4,
    kVariantDryThrough = 1u << 5, // "Rvb Mode" 1: the dry signal goes through the reverb
    kVariantDryAfter = 1u << 6,   // "Rvb Mode" 0: the dry signal is added after it
    kVariantBypass = 1u << 7,
    kVariantStereo = 1u << 8, // a right output is connected
    kVariantSanitize = 1u << 9,
};
inline constexpr unsigned kStageBits =
    kVariantFilter | kVariantDrive | kVariantMod | kVariantVco | kVariantReverb;
inline constexpr unsigned kOutputBits =
    kVariantDryThrough | kVariantDryAfter | kVariantBypass | kVariantStereo | kVariantReverb;
inline constexpr unsigned kPlainChunkBits =
    kVariantDryThrough | kVariantDryAfter | kVariantBypass | kVariantStereo | kVariantVco | kVariantSanitize;

// The variant's bits of mask, packed from the lowest: the variant's place in a table over mask.
constexpr unsigned variantIndex(unsigned variant, unsigned mask) {
    unsigned index = 0, out = 1;
    for (unsigned bit = 1; bit != 0 && bit <= mask; bit <<= 1)
        if ((mask & bit) != 0) {
            if ((variant & bit) != 0) index |= out;
            out <<= 1;
        }
    return index;
}
// The variant at place index of a table over mask (the inverse of variantIndex).
constexpr unsigned variantAt(unsigned index, unsigned mask) {
    unsigned variant = 0, in = 1;
    for (unsigned bit = 1; bit != 0 && bit <= mask; bit <<= 1)
        if ((mask & bit) != 0) {
            if ((index & in) != 0) variant |= bit;
            in <<= 1;
        }
    return variant;
}
constexpr std::size_t variantCount(unsigned mask) {
    return std::size_t{1} << __builtin_popcount(mask);
}

// The stage switches of a run.
inline unsigned stageVariant(const RunParams& p) {
    return (p.filterOn ? kVariantFilter : 0u) | (p.driveOn ? kVariantDrive : 0u) |
           (p.modOn ? kVariantMod : 0u) | (p.vcoOn ? kVariantVco : 0u) | (p.reverbOn ? kVariantReverb : 0u);
}
// The output's switches of a run ("Rvb Mode" 0 and 1 have their bit; other values neither).
inline unsigned outputVariant(const RunParams& p, bool stereo) {
    return (p.reverbMode == 1 ? kVariantDryThrough : 0u) | (p.reverbMode == 0 ? kVariantDryAfter : 0u) |
           (p.bypass ? kVariantBypass : 0u) | (stereo ? kVariantStereo : 0u);
}

// Whether the read fade has work on either side: a time change pending or a gain below full. F is the
// frame or the chain's record of it.
template <typename F> inline bool readFadeActive(const F& f) {
    return f.fading[0] || f.fading[1] || f.lines.readGain[0] != 1.0f || f.lines.readGain[1] != 1.0f;
}

// The signals a chunk hands from pass to pass, sample j of the chunk at index j.
struct ChunkScratch {
    alignas(16) float gained[kSides][kChunk]; // input after the gain, for the meter and the chain
    alignas(16) float dry[kSides][kChunk];    // the dry signal, after the filter at "in", for the dry mixes
    alignas(16) float wet[kSides][kChunk];    // the wet signal from the line taps, before the wet level
    // The anti-aliased line inputs, where the low-pass runs ahead of the chain (see chainPass), and the
    // low-pass's scratch.
    alignas(16) float antiAliased[kSides][kChunk];
    alignas(16) float antiAliasScratch[kSides * kChunk + 2];
    // The LFO's values, where its waveform runs ahead of the chain.
    alignas(16) float lfo[kSides][kChunk];
    // Where the LFO alone drives the modulation, what it gives each sample, made ahead of the chain: the
    // clocks of both sides before their limits, and the filter design.
    alignas(16) float clock[kSides][kChunk];
    alignas(16) FilterDesign design[kChunk];
    // The line inputs' magnitudes {|xL|, |xR|, 0, 0}, for the drive window after the chain where the drive is
    // off.
    alignas(16) lanes::F4 magnitude[kChunk];
};

// A ring position moved on by steps (at most a chunk): a subtraction loop, not a division per chunk.
inline int ringPosAfter(int pos, int steps, int size) {
    pos += steps;
    while (pos >= size)
        pos -= size;
    return pos;
}

// Whether a run goes to the chunked plain lines: every stage switch off, or the clocked line alone at a
// steady clock of 1, and "Rvb Mode" 0 or 1. See PlainRun.cpp.
bool plainLinesApply(const Frame& f, const RunParams& p);
// The chunked run of the plain lines, for a run plainLinesApply takes: processes from sample n while the
// chunks' conditions hold (no read fade, a delay of more than a few samples) and returns where it stopped,
// n itself when they do not hold at n.
int runPlainLines(EngineState& s, Frame& frame, const RunParams& p, int n, int end);

// processBlock of this build (engine/Target.h): processBlock calls the one the engine runs on.
void processFrame(EngineState& s, EngineHost& host, float** inputs, float** outputs, int sampleFrames);

} // namespace FERROX_TARGET
} // namespace ferrox::frame
