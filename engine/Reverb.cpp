// Spring and plate reverbs: line allocation, type and damping set-up, and the per-sample networks.
#include "engine/Reverb.h"

#include <cmath>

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

constexpr float kAllpassGain = 0.7071f;
constexpr float kSpringOutGain = 0.1625f;
constexpr float kPlateOutGain = 0.3f;
// sqrt(0.56): the spring's loop and cross gains are 0.7 and 0.3 of it.
constexpr float kSpringGainScale = 0.74833148f;

int readIndex(int mask, double units, float tapScale) {
    const float length = static_cast<float>(units) * tapScale;
    // trunc(mask - L): a read of length L lies ceil(L) samples behind the write index.
    return static_cast<int>(static_cast<float>(mask) - length);
}

// One-pole lowpass read: the state follows the line value by coef per sample.
inline float dampedRead(const float* line, int index, float& state, float coef) {
    state = state + (line[index] - state) * coef;
    return state;
}

// Allpass on a line: z is the value one delay back, o = z - g i, and i + g o is written.
inline float allpass(float* line, int readIdx, int writeIdx, float in, float g) {
    const float z = line[readIdx];
    const float out = z - g * in;
    line[writeIdx] = in + g * out;
    return out;
}

inline float bandpass(const float* c, float* h, float x) {
    const float y = c[0] * x + c[1] * h[1] - c[2] * h[2] - c[3] * h[3];
    h[1] = h[0];
    h[0] = x;
    h[3] = h[2];
    // Add-and-subtract through single precision: a tiny tail rounds to an exact 0 instead of going denormal.
    const float biased = y + 1e-18f;
    h[2] = biased - 1e-18f;
    return y;
}

} // namespace

int reverbMaskFor(float sampleRate) {
    if (sampleRate < 50000.0f) return 0x7fff;
    if (sampleRate < 100000.0f) return 0xffff;
    return 0x1ffff;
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
    const int mask = r.reverbMask;
    const int wb = r.writeB;
    const float in = wL + wR;
    const float dc = r.dampCoef.load(std::memory_order_relaxed);
    const float loop = r.loopGain.load(std::memory_order_relaxed);
    const float cross = r.crossGain.load(std::memory_order_relaxed);
    float* const B[6] = {r.lineB[0].data(), r.lineB[1].data(), r.lineB[2].data(),
                         r.lineB[3].data(), r.lineB[4].data(), r.lineB[5].data()};
    float* const C[4] = {r.lineC[0].data(), r.lineC[1].data(), r.lineC[2].data(), r.lineC[3].data()};
    float* st = r.dampState;
    const int* rb = r.readB;
    const int* rc = r.readC;

    float sumL, sumR, outGain;
    if (r.type.load(std::memory_order_relaxed) == kReverbSpring) {
        float* const A[6] = {r.lineA[0].data(), r.lineA[1].data(), r.lineA[2].data(),
                             r.lineA[3].data(), r.lineA[4].data(), r.lineA[5].data()};
        const int wa = r.writeA;
        const int* ra = r.readA;

        // Three pairs of long lines; the first of each pair is damped, the second read raw.
        const float e0 = dampedRead(A[0], ra[0], st[0], dc);
        const float o1 = A[1][ra[1]];
        const float e2 = dampedRead(A[2], ra[2], st[2], dc);
        const float o3 = A[3][ra[3]];
        const float e4 = dampedRead(A[4], ra[4], st[4], dc);
        const float o5 = A[5][ra[5]];
        st[1] = o1;
        st[3] = o3;
        st[5] = o5;

        // Short allpasses give the dispersive chirp of a spring.
        const float u[6] = {
            allpass(B[0], rb[0], wb, e0, kAllpassGain), allpass(B[1], rb[1], wb, o1, kAllpassGain),
            allpass(B[2], rb[2], wb, e2, kAllpassGain), allpass(B[3], rb[3], wb, o3, kAllpassGain),
            allpass(B[4], rb[4], wb, e4, kAllpassGain), allpass(B[5], rb[5], wb, o5, kAllpassGain)};

        // Each pair feeds back into itself, the second line crossing into the first; the later pairs lose a
        // little more per round trip so the tail thins out.
        const float h[3] = {1.0f, 0.975f, 0.95f};
        for (int j = 0; j < 3; ++j) {
            const float hl = h[j] * loop;
            A[2 * j][wa] = in + hl * (u[2 * j] + cross * u[2 * j + 1]);
            A[2 * j + 1][wa] = u[2 * j] + hl * u[2 * j + 1];
        }

        const float s1 = A[3][ra[1]] + A[1][wa] + A[5][wa];
        const float s2 = A[1][ra[1]] + A[3][wa] + A[5][wa];
        sumL = allpass(C[2], rc[2], wb, allpass(C[0], rc[0], wb, s1, kAllpassGain), kAllpassGain);
        sumR = allpass(C[3], rc[3], wb, allpass(C[1], rc[1], wb, s2, kAllpassGain), kAllpassGain);
        outGain = kSpringOutGain;
    } else {
        // Input diffusion: four allpasses of alternating sign in series.
        const float g1 = 0.7f * cross;
        const float p0 = allpass(C[0], rc[0], wb, in, g1);
        const float p1 = allpass(C[1], rc[1], wb, p0, -g1);
        const float p2 = allpass(C[2], rc[2], wb, p1, g1);
        const float p3 = allpass(C[3], rc[3], wb, p2, -g1);

        // Tank: six damped feedback lines in parallel, alternately with negative and positive feedback.
        const float x = p3;
        const float g2 = 0.7f * loop;
        for (int k = 0; k < 6; ++k) {
            const float d = dampedRead(B[k], rb[k], st[k], dc);
            B[k][wb] = (k & 1) == 0 ? x - g2 * (d + g2 * x) : x + g2 * (d - g2 * x);
        }

        sumL = B[3][rc[2]] + B[0][rc[0]] + B[4][wb];
        sumR = B[2][rc[3]] + B[1][rc[1]] + B[5][wb];
        outGain = kPlateOutGain;
    }

    const float bpL = bandpass(r.bpCoef, r.bpState[0], sumL);
    const float bpR = bandpass(r.bpCoef, r.bpState[1], sumR);
    yL = wL + amount * (outGain * bpL - wL);
    yR = wR + amount * (outGain * bpR - wR);

    // Every index advances once per processed sample, the A indices under the plate as well.
    r.writeA = (r.writeA + 1) & mask;
    for (int i = 0; i < 6; ++i)
        r.readA[i] = (r.readA[i] + 1) & mask;
    r.writeB = (wb + 1) & mask;
    for (int i = 0; i < 6; ++i)
        r.readB[i] = (rb[i] + 1) & mask;
    for (int i = 0; i < 4; ++i)
        r.readC[i] = (rc[i] + 1) & mask;
}

} // namespace ferrox
