// Spring and plate reverbs: line allocation, type and damping set-up, and the reverb run's start and end (the
// networks themselves are ReverbRun.cpp).
#include "engine/Reverb.h"

#include "engine/Lanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace ferrox {

namespace {

// Tap lengths in tap-length units (constant x factor); times tapScale they give samples.
// Spring: A reads (A1's read also taps A3), B allpasses, C output allpasses.
constexpr double kSpringA[6] = {32767.0 * 0.5,           32767.0 * 0.5,           39513.06570839413 * 0.5,
                                39513.06570839413 * 0.5, 47647.92275589291 * 0.5, 47647.92275589291 * 0.5};
constexpr double kSpringB[6] = {515.4478875, 515.4478875, 427.4463375, 427.4463375, 389.250225, 389.250225};
constexpr double kSpringC[4] = {2606.01705, 2568.42495, 2129.11335, 2160.07155};
// Plate: B tank lines, C input diffusers (whose read indices also tap B0, B1, B3, B2 for the outputs).
constexpr double kPlateB[6] = {3182331.04 * 0.5,   2662541.5656 * 0.5, 3295698.3066 * 0.5,
                               2506079.1406 * 0.5, 3064032.3399 * 0.5, 2924267.9781 * 0.5};
constexpr double kPlateC[4] = {417287.745 * 0.75, 156341.1871 * 0.75, 304978.8525 * 0.75, 117807.1951 * 0.75};

// sqrt(0.56): the spring's loop and cross gains are 0.7 and 0.3 of it.
constexpr float kSpringGainScale = 0.74833148f;

int readIndex(int mask, double units, float tapScale) {
    const float length = static_cast<float>(units) * tapScale;
    // trunc(mask - L): a read of length L lies ceil(L) samples behind the write index.
    return static_cast<int>(static_cast<float>(mask) - length);
}

} // namespace

int reverbSamplesToWrap(const ReverbRun& r) {
    const int size = r.mask + 1;
    auto left = [&](int offset) { return size - ((r.write + offset) & r.mask); };
    int n = std::min(left(0), left(r.offWriteA));
    for (int i = 0; i < 6; ++i)
        n = std::min({n, left(r.offA[i]), left(r.offB[i])});
    for (int i = 0; i < 4; ++i)
        n = std::min(n, left(r.offC[i]));
    return n;
}

namespace {

// The longest run the networks take at once. They go through a run four samples after four, each group
// reading its lines before writing them, so a read of a slot the run writes comes after that write as long as
// every read lies at least four samples behind its line's write index; a read closer than that (at very low
// rates) limits the runs to its distance, which the networks then take one sample at a time. Distances of 0
// (a read of the slot about to be written) limit nothing.
int chunkLimitOf(const ReverbRun& r) {
    int limit = kReverbMaxRun;
    auto take = [&](int distance) {
        distance &= r.mask;
        if (distance > 0 && distance < 4 && distance < limit) limit = distance;
    };
    for (int i = 0; i < 6; ++i) {
        if (r.type == kReverbSpring) take(r.offWriteA - r.offA[i]);
        take(-r.offB[i]);
    }
    for (int i = 0; i < 4; ++i)
        take(-r.offC[i]);
    return limit;
}

} // namespace

int reverbMaskFor(float sampleRate) {
    if (sampleRate < 50000.0f) return 0x7fff;
    if (sampleRate < 100000.0f) return 0xffff;
    if (sampleRate <= 200000.0f) return 0x1ffff;
    if (sampleRate <= 400000.0f) return 0x3ffff;
    return 0x7ffff;
}

void reverbAllocate(ReverbState& r, float sampleRate) {
    const int mask = reverbMaskFor(sampleRate);
    const auto size = static_cast<std::size_t>(mask) + 1;
    for (auto& line : r.lineA)
        line.assign(size, 0.0f);
    for (auto& line : r.lineB)
        line.assign(size, 0.0f);
    for (auto& line : r.lineC)
        line.assign(size, 0.0f);
    r.reverbMask = mask;
    r.runChunkLimit = 0;
    r.runWrapLeft = 0;
}

void reverbClear(ReverbState& r) {
    for (auto& line : r.lineA)
        line.assign(line.size(), 0.0f);
    for (auto& line : r.lineB)
        line.assign(line.size(), 0.0f);
    for (auto& line : r.lineC)
        line.assign(line.size(), 0.0f);
    for (float& s : r.dampState)
        s = 0.0f;
    for (auto& side : r.bpState)
        for (float& h : side)
            h = 0.0f;
}

void reverbSetType(ReverbState& r, int type, float sampleRate, float damp) {
    type = type == kReverbPlate ? kReverbPlate : kReverbSpring;
    r.type.store(type, std::memory_order_relaxed);
    // Tap lengths were laid out in units of a reference rate; these scales turn them into samples here.
    r.tapScale = type == kReverbSpring ? sampleRate / 303187.5f : sampleRate * 44.1f * 5.0f / 1445024700.0f;

    const int mask = r.reverbMask;
    r.writeA = mask;
    r.writeB = mask;
    const double* a = kSpringA;
    const double* b = type == kReverbSpring ? kSpringB : kPlateB;
    const double* c = type == kReverbSpring ? kSpringC : kPlateC;
    for (int i = 0; i < 6; ++i) {
        r.readA[i] = readIndex(mask, a[i], r.tapScale);
        r.readB[i] = readIndex(mask, b[i], r.tapScale);
    }
    for (int i = 0; i < 4; ++i)
        r.readC[i] = readIndex(mask, c[i], r.tapScale);
    r.runChunkLimit = 0;
    r.runWrapLeft = 0;

    // Band-pass of the audio-EQ cookbook with 0 dB peak gain: about 800 Hz with Q 0.1 (spring) and about
    // 2000 Hz with Q 0.06 (plate), broad enough to colour rather than ring.
    const float w0 = (type == kReverbSpring ? 5026.4f : 12566.0f) / sampleRate;
    const float alpha = std::sin(w0) / (type == kReverbSpring ? 0.2f : 0.12f);
    const float norm = 1.0f + alpha;
    r.bpCoef[0] = alpha / norm;
    r.bpCoef[1] = -alpha / norm;
    r.bpCoef[2] = -2.0f * std::cos(w0) / norm;
    r.bpCoef[3] = (1.0f - alpha) / norm;

    reverbSetDamping(r, damp);
}

void reverbSetDamping(ReverbState& r, float damp) {
    // q falls from 0.5^0.01 (0.993) at damp 0 to 0.5 at damp 1, exponentially in damp.
    const float q = std::pow(0.5f, 0.01f * std::pow(100.0f, damp));
    float loop, cross, coef;
    if (r.type.load(std::memory_order_relaxed) == kReverbSpring) {
        loop = 0.7f * kSpringGainScale * q;
        cross = 0.3f * kSpringGainScale * q;
        coef = (1.0f - damp) * 0.52f + 0.2f;
    } else {
        loop = q;
        cross = std::sqrt(std::sqrt(q));
        coef = (1.0f - damp) * 0.4f + 0.4f;
    }
    r.loopGain.store(loop, std::memory_order_relaxed);
    r.crossGain.store(cross, std::memory_order_relaxed);
    r.dampCoef.store(coef, std::memory_order_relaxed);
}

void reverbProcess(ReverbState& r, float amount, float wL, float wR, float& yL, float& yR) {
    ReverbRun run = reverbBeginRun(r);
    reverbRunStep(run, amount, wL, wR, yL, yR);
    reverbEndRun(r, run);
}

ReverbRun reverbBeginRun(ReverbState& r) {
    ReverbRun run;
    run.type = r.type.load(std::memory_order_relaxed);
    run.mask = r.reverbMask;
    const int mask = run.mask;
    run.write = r.writeB;
    run.offWriteA = (r.writeA - r.writeB) & mask;
    for (int i = 0; i < 6; ++i) {
        run.A[i] = r.lineA[i].data();
        run.B[i] = r.lineB[i].data();
        run.offA[i] = (r.readA[i] - r.writeB) & mask;
        run.offB[i] = (r.readB[i] - r.writeB) & mask;
        run.dampState[i] = r.dampState[i];
    }
    for (int i = 0; i < 4; ++i) {
        run.C[i] = r.lineC[i].data();
        run.offC[i] = (r.readC[i] - r.writeB) & mask;
        run.bpCoef[i] = r.bpCoef[i];
        run.bpState[0][i] = r.bpState[0][i];
        run.bpState[1][i] = r.bpState[1][i];
    }
    reverbRefreshDamping(run, r);
    // Every index moves by one per sample, so both stay right from one run to the next.
    run.chunkLimit = r.runChunkLimit != 0 ? r.runChunkLimit : chunkLimitOf(run);
    run.wrapLeft = r.runWrapLeft != 0 ? r.runWrapLeft : reverbSamplesToWrap(run);
    return run;
}

void reverbRefreshDamping(ReverbRun& run, const ReverbState& r) {
    run.dampCoef = r.dampCoef.load(std::memory_order_relaxed);
    run.loopGain = r.loopGain.load(std::memory_order_relaxed);
    run.crossGain = r.crossGain.load(std::memory_order_relaxed);
}

void reverbEndRun(ReverbState& r, const ReverbRun& run) {
    const int mask = run.mask;
    const int w = run.write;
    r.runChunkLimit = run.chunkLimit;
    r.runWrapLeft = run.wrapLeft;
    r.writeB = w;
    r.writeA = (w + run.offWriteA) & mask;
    for (int i = 0; i < 6; ++i) {
        r.readA[i] = (w + run.offA[i]) & mask;
        r.readB[i] = (w + run.offB[i]) & mask;
        r.dampState[i] = run.dampState[i];
    }
    for (int i = 0; i < 4; ++i) {
        r.readC[i] = (w + run.offC[i]) & mask;
        r.bpState[0][i] = run.bpState[0][i];
        r.bpState[1][i] = run.bpState[1][i];
    }
}

} // namespace ferrox
