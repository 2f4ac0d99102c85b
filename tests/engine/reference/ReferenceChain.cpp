// The naive chain: parameter mapping, lifecycle and the per-sample stages, each as its formula reads.
#include "reference/ReferenceChain.h"

#include <cmath>
#include <cstring>

namespace ferrox::reference {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kSineScale = 158.99579f; // 999 / (2 pi) in single precision
constexpr float kRangeMs[3] = {100.0f, 1000.0f, 5000.0f};

int stepOf(float v, int n) {
    int i = static_cast<int>(std::floor(static_cast<float>(n) * v));
    if (i < 0) i = 0;
    if (i > n - 1) i = n - 1;
    return i;
}
float centerOf(int i, int n) {
    return (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
}
float wrap(float x) {
    if (x < -kPi) return x + kTwoPi;
    if (x > kPi) return x - kTwoPi;
    return x;
}
// Add 1e-18, keep the sum in single precision, take 1e-18 away.
float flush(float x) {
    volatile float sum = x + 1e-18f;
    return sum - 1e-18f;
}
// A value whose exponent bits are all zero (zero or denormal) becomes 0.
void flushDenormal(float& v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    if ((bits & 0x7f800000u) == 0) v = 0.0f;
}
// Catmull-Rom between y1 (u = 0) and y2 (u = 1), in the form of the formula.
float catmullRom(const float y[4], float u) {
    const float y0 = y[0], y1 = y[1], y2 = y[2], y3 = y[3];
    return 0.5f * (2.0f * y1 + (y2 - y0) * u + (2.0f * y0 - 5.0f * y1 + 4.0f * y2 - y3) * (u * u) +
                   (-y0 + 3.0f * y1 - 3.0f * y2 + y3) * (u * u * u));
}

// Reverb tap lengths in units (constant x factor).
constexpr double kSpringA[6] = {32767.0 * 0.5,           32767.0 * 0.5,           39513.06570839413 * 0.5,
                                39513.06570839413 * 0.5, 47647.92275589291 * 0.5, 47647.92275589291 * 0.5};
constexpr double kSpringB[6] = {515.4478875, 515.4478875, 427.4463375, 427.4463375, 389.250225, 389.250225};
constexpr double kSpringC[4] = {2606.01705, 2568.42495, 2129.11335, 2160.07155};
constexpr double kPlateB[6] = {3182331.04 * 0.5,   2662541.5656 * 0.5, 3295698.3066 * 0.5,
                               2506079.1406 * 0.5, 3064032.3399 * 0.5, 2924267.9781 * 0.5};
constexpr double kPlateC[4] = {417287.745 * 0.75, 156341.1871 * 0.75, 304978.8525 * 0.75, 117807.1951 * 0.75};

} // namespace

const float kInitValue[param::Count] = {
    0.5f,        0.5f,        0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, // 0..9
    0.5f,        0.5f,        1.0f, 0.5f, 0.0f, 1.0f, 0.0f, 0.5f, 0.5f, 0.0f, // 10..19
    0.0f,        0.0f,        0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, // 20..29
    2.5f / 3.0f, 2.5f / 3.0f, 0.0f, 0.0f, 0.0f, 0.4f, 0.4f, 0.0f, 0.0f, 0.1f, // 30..39
    0.0f,        0.0f,        0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,             // 40..47
};

ReferenceChain::ReferenceChain(float sampleRate) {
    for (int i = 0; i < 1000; ++i)
        sineTable_[i] = static_cast<float>(std::sin(static_cast<double>(i) / kSineScale));

    sampleRate_ = sampleRate;
    sampleRateInt_ = static_cast<int>(sampleRate);
    smoothCoef_ = static_cast<float>(std::exp(-2.0 * M_PI * 30.0 / sampleRate));
    smoothComp_ = 1.0f - smoothCoef_;
    fadeFactor_ = static_cast<float>(std::pow(0.001, 10.0 / sampleRate));
    cutoffCeiling_ = sampleRate / 2.75f;
    delayLen_ = 5 * sampleRateInt_ + 1;
    driveWindow_ = sampleRateInt_ <= 25000    ? 2
                   : sampleRateInt_ <= 50000  ? 4
                   : sampleRateInt_ <= 100000 ? 8
                                              : 16;
    reverbMask_ = sampleRate < 50000.0f ? 0x7fff : sampleRate < 100000.0f ? 0xffff : 0x1ffff;

    // Second-order Butterworth low-pass at 14 kHz by the bilinear transform (designed in double).
    const double w = 1.0 / std::tan(M_PI * 14000.0 / sampleRate);
    const double d = 1.0 + std::sqrt(2.0) * w + w * w;
    aaCoef_[0] = static_cast<float>(1.0 / d);
    aaCoef_[1] = static_cast<float>(2.0 / d);
    aaCoef_[2] = static_cast<float>(1.0 / d);
    aaCoef_[3] = static_cast<float>(2.0 * (1.0 - w * w) / d);
    aaCoef_[4] = static_cast<float>((1.0 - std::sqrt(2.0) * w + w * w) / d);

    for (int k = 0; k < 2; ++k)
        delayBuf_[k].assign(static_cast<size_t>(delayLen_), 0.0f);
    for (auto& l : lineA_)
        l.assign(static_cast<size_t>(reverbMask_) + 1, 0.0f);
    for (auto& l : lineB_)
        l.assign(static_cast<size_t>(reverbMask_) + 1, 0.0f);
    for (auto& l : lineC_)
        l.assign(static_cast<size_t>(reverbMask_) + 1, 0.0f);

    for (int i = 0; i < param::Count; ++i)
        if (i != param::RvbType) setParameter(i, kInitValue[i]);
    setParameter(param::RvbType, kInitValue[param::RvbType]);
    suspend();
}

void ReferenceChain::placeReadPosition(int k) {
    // trunc(t fs / 1000), taken in double: the engine does so on purpose, since a float product is one
    // sample short for some times at high rates.
    const int delay = static_cast<int>(static_cast<double>(delayTimeMs_[k]) * sampleRate_ / 1000.0);
    readPos_[k] = writePos_[k] - delay;
    if (readPos_[k] < 0) readPos_[k] += delayLen_;
}

void ReferenceChain::mapDelayRange(int k, float v) {
    const float old = delayRangeMs_[k];
    delayRange_[k] = stepOf(v, 3);
    delayRangeMs_[k] = kRangeMs[delayRange_[k]];
    float time = old * paramValue_[param::DlyLTime + k] / delayRangeMs_[k];
    if (time > 1.0f) time = 1.0f;
    paramValue_[param::DlyLTime + k] = time;
    delayTimeMs_[k] = time * delayRangeMs_[k];
    timeChanged_[k] = true;
}

void ReferenceChain::setParameter(int index, float v) {
    if (index < 0 || index >= param::Count) return;
    v = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    paramValue_[index] = v;
    const bool on = stepOf(v, 2) == 1;
    switch (index) {
    case param::MainIn:
        target_[kIn] = 4.0f * v * v;
        break;
    case param::MainOut:
        target_[kOut] = 4.0f * v * v;
        break;
    case param::MainMix:
        target_[kMix] = v;
        break;
    case param::DlyLFb:
        target_[kFbL] = v;
        break;
    case param::DlyRFb:
        target_[kFbR] = v;
        break;
    case param::DlyLFbPan:
        target_[kPanL] = v;
        break;
    case param::DlyRFbPan:
        target_[kPanR] = v;
        break;
    case param::DlyLFbInv:
        fbInvSign_[0] = on ? -1.0f : 1.0f;
        break;
    case param::DlyRFbInv:
        fbInvSign_[1] = on ? -1.0f : 1.0f;
        break;
    case param::ModLfoWave:
        lfoWave_ = stepOf(v, 5);
        lfoPhase_ = 0.0f;
        lfoPhaseL_ = wrap(-lfoSpread_);
        lfoPhaseR_ = wrap(lfoSpread_);
        break;
    case param::ModLfoRate:
        lfoRateHz_ = std::pow(16.0f, v) - 1.0f;
        if (lfoRateHz_ < 0.01f) lfoRateHz_ = 0.01f;
        lfoIncrement_ = lfoRateHz_ * kTwoPi / sampleRate_;
        break;
    case param::ModLfoOffset:
        lfoSpread_ = (v - 0.5f) * kPi;
        lfoPhaseL_ = wrap(lfoPhase_ - lfoSpread_);
        lfoPhaseR_ = wrap(lfoPhase_ + lfoSpread_);
        break;
    case param::ModSource:
        target_[kModSrc] = v;
        break;
    case param::FltMod:
        target_[kFltMod] = 2.0f * (v - 0.5f);
        break;
    case param::FltType:
        filterType_ = stepOf(v, 3);
        break;
    case param::FltCutoff: {
        float hz = 64.0f * std::exp2(8.0f * v) - 14.0f;
        if (hz > 16000.0f) hz = 16000.0f;
        if (hz > sampleRate_ * 0.5f) hz = sampleRate_ * 0.5f;
        target_[kCutoff] = hz;
        break;
    }
    case param::FltRes:
        target_[kRes] = v < 0.05f ? 0.05f : v;
        break;
    case param::VcoManual:
        vcoManual_ = 2.0f * (v - 0.5f);
        break;
    case param::VcoMod:
        target_[kVcoMod] = 2.0f * (v - 0.5f);
        break;
    case param::DlyLDlyInv:
        dlyInvSign_[0] = on ? -1.0f : 1.0f;
        break;
    case param::DlyRDlyInv:
        dlyInvSign_[1] = on ? -1.0f : 1.0f;
        break;
    case param::DrvGain:
        target_[kDrv] = std::exp2(4.0f * v);
        break;
    case param::ModEnvSpeed:
        envSpeedMs_ = 900.0f * v + 100.0f;
        envCoef_ = std::exp(-kTwoPi * 1000.0f / (envSpeedMs_ * sampleRate_));
        envInGain_ = (1.0f - envCoef_) / static_cast<float>(driveWindow_);
        break;
    case param::FltMode:
        filterMode_ = stepOf(v, 3);
        break;
    case param::DlyLMode:
    case param::DlyRMode: {
        // Free mode only: the current time stays and Range and Time are rewritten to describe it.
        const int k = index - param::DlyLMode;
        const float t = delayTimeMs_[k];
        delayRange_[k] = t > 1000.0f ? 2 : (t > 100.0f ? 1 : 0);
        delayRangeMs_[k] = kRangeMs[delayRange_[k]];
        paramValue_[param::DlyLRange + k] = centerOf(delayRange_[k], 3);
        paramValue_[param::DlyLTime + k] = t / delayRangeMs_[k];
        break;
    }
    case param::DlyLRange:
        mapDelayRange(0, v);
        break;
    case param::DlyRRange:
        mapDelayRange(1, v);
        break;
    case param::DlyLTime:
    case param::DlyRTime: {
        const int k = index - param::DlyLTime;
        delayTimeMs_[k] = delayRangeMs_[k] * v;
        timeChanged_[k] = true;
        break;
    }
    case param::RvbMode:
        reverbMode_ = stepOf(v, 2);
        break;
    case param::RvbType:
        reverbType_ = stepOf(v, 2);
        reverbTypeSetUp();
        break;
    case param::RvbDamp:
        reverbDampingSetUp();
        break;
    case param::RvbAmt:
        reverbAmount_ = v;
        break;
    case param::MainBypass:
        bypass_ = on;
        break;
    case param::FltOn:
        filterOn_ = on;
        break;
    case param::DrvOn:
        driveOn_ = on;
        break;
    case param::ModOn:
        modOn_ = on;
        break;
    case param::VcoOn:
        vcoOn_ = on;
        break;
    case param::RvbOn:
        reverbOn_ = on;
        break;
    case param::ModSens:
        sensGain_ = std::exp2(4.0f * v);
        break;
    default:
        break; // the synchronisation selectors: stored only
    }
}

void ReferenceChain::reverbTypeSetUp() {
    tapScale_ = reverbType_ == 0 ? sampleRate_ / 303187.5f : sampleRate_ * 44.1f * 5.0f / 1445024700.0f;
    writeA_ = writeB_ = reverbMask_;
    const double* b = reverbType_ == 0 ? kSpringB : kPlateB;
    const double* c = reverbType_ == 0 ? kSpringC : kPlateC;
    const float mask = static_cast<float>(reverbMask_);
    for (int i = 0; i < 6; ++i) {
        readA_[i] = static_cast<int>(mask - static_cast<float>(kSpringA[i]) * tapScale_);
        readB_[i] = static_cast<int>(mask - static_cast<float>(b[i]) * tapScale_);
    }
    for (int i = 0; i < 4; ++i)
        readC_[i] = static_cast<int>(mask - static_cast<float>(c[i]) * tapScale_);
    // Audio-EQ cookbook band-pass, 0 dB peak gain.
    const float w0 = (reverbType_ == 0 ? 5026.4f : 12566.0f) / sampleRate_;
    const float alpha = std::sin(w0) / (reverbType_ == 0 ? 0.2f : 0.12f);
    bp_[0] = alpha / (1.0f + alpha);
    bp_[1] = -alpha / (1.0f + alpha);
    bp_[2] = -2.0f * std::cos(w0) / (1.0f + alpha);
    bp_[3] = (1.0f - alpha) / (1.0f + alpha);
    reverbDampingSetUp();
}

void ReferenceChain::reverbDampingSetUp() {
    const float d = paramValue_[param::RvbDamp];
    const float q = std::pow(0.5f, 0.01f * std::pow(100.0f, d));
    if (reverbType_ == 0) {
        loopGain_ = 0.7f * std::sqrt(0.56f) * q;
        crossGain_ = 0.3f * std::sqrt(0.56f) * q;
        dampCoef_ = (1.0f - d) * 0.52f + 0.2f;
    } else {
        loopGain_ = q;
        crossGain_ = std::pow(q, 0.25f);
        dampCoef_ = (1.0f - d) * 0.4f + 0.4f;
    }
}

void ReferenceChain::suspend() {
    for (int i = 0; i < kSmooth; ++i)
        value_[i] = target_[i];
    for (int k = 0; k < 2; ++k) {
        timeChanged_[k] = false;
        readGain_[k] = 1.0f;
        placeReadPosition(k);
    }
    resetSignal();
}

void ReferenceChain::resetSignal() {
    for (auto* lines : {lineA_, lineB_})
        for (int i = 0; i < 6; ++i)
            std::fill(lines[i].begin(), lines[i].end(), 0.0f);
    for (auto& l : lineC_)
        std::fill(l.begin(), l.end(), 0.0f);
    for (float& s : dampState_)
        s = 0.0f;
    std::memset(bpState_, 0, sizeof bpState_);
    for (int k = 0; k < 2; ++k) {
        svfLow_[k] = svfBand_[k] = svfHigh_[k] = 0.0f;
        std::fill(delayBuf_[k].begin(), delayBuf_[k].end(), 0.0f);
        driveSum_[k] = 0.0f;
        lfoValue_[k] = envMod_[k] = envState_[k] = clockMod_[k] = 0.0f;
        fbTap_[k] = 0.0f;
        clockPos_[k] = 0.0f;
        clockRate_[k] = 1.0f;
    }
    svfF_ = svfDamp_ = 0.0f;
    std::memset(driveRing_, 0, sizeof driveRing_);
    std::memset(aaState_, 0, sizeof aaState_);
    std::memset(inHist_, 0, sizeof inHist_);
    std::memset(outHist_, 0, sizeof outHist_);
    lfoPhase_ = randomPhase_ = 0.0f;
    lfoPhaseL_ = -lfoSpread_;
    lfoPhaseR_ = lfoSpread_;
    // The engine restarts its generator with the state clear, so a reset replays the same draws.
    random_ = 1;
}

// The classic portable rand(): range 0 .. 32767.
int ReferenceChain::randomDraw() {
    random_ = random_ * 1103515245u + 12345u;
    return static_cast<int>((random_ >> 16) & 0x7fffu);
}

void ReferenceChain::process(const float* inL, const float* inR, float* outL, float* outR, int frames) {
    // Block set-up: drive constants and re-summed windows, the cutoff limit.
    driveThreshold_ = 2.0f * static_cast<float>(driveWindow_);
    driveSlope_ = 0.25f / static_cast<float>(driveWindow_);
    for (int k = 0; k < 2; ++k) {
        float sum = 0.0f;
        for (int i = 0; i < driveWindow_; ++i)
            sum += driveRing_[k][i];
        driveSum_[k] = sum;
    }
    if (value_[kCutoff] > sampleRate_ * 0.5f) value_[kCutoff] = sampleRate_ * 0.5f;

    float lastX[2] = {0.0f, 0.0f};
    for (int n = 0; n < frames; ++n) {
        sample(inL[n], inR[n], outL[n], outR[n]);
        lastX[0] = inHist_[0][3];
        lastX[1] = inHist_[1][3];
    }
    // Priming of the anti-alias histories with the last line input while the clocked line is off.
    if (!vcoOn_ && frames > 0)
        for (int k = 0; k < 2; ++k)
            for (int st = 0; st < 2; ++st)
                for (int i = 0; i < 4; ++i)
                    aaState_[k][st][i] = lastX[k];
}

void ReferenceChain::filterCoefficients() {
    flushDenormal(svfBand_[0]);
    flushDenormal(svfBand_[1]);
    flushDenormal(svfLow_[0]);
    flushDenormal(svfLow_[1]);
    float fc = value_[kCutoff] * cutoffMod_;
    if (fc > cutoffCeiling_) fc = cutoffCeiling_;
    svfF_ = 2.0f * std::sin(kTwoPi * fc / sampleRate_ * 0.25f);
    svfDamp_ = 2.0f * (1.0f - std::pow(value_[kRes], 0.25f));
    float limit = 2.0f / svfF_ - svfF_ * 0.5f;
    if (limit > 2.0f) limit = 2.0f;
    if (svfDamp_ > limit) svfDamp_ = limit;
}

float ReferenceChain::filterSide(int k, float x) {
    float out = 0.0f;
    for (int pass = 0; pass < 2; ++pass) {
        float band = svfBand_[k];
        // Two guards the engine adds to the formula on purpose: the band state is held at the turning point
        // of b - 0.075 b^3 (2.1081851), past which the cubic limit would throw a loud input ever further
        // out; and the cube is taken of 0 below 1e-10, where it is far below half an ulp but denormal.
        if (band > 2.1081851f) band = 2.1081851f;
        if (band < -2.1081851f) band = -2.1081851f;
        const float cubed = std::fabs(band) > 1e-10f ? band * band * band : 0.0f;
        svfLow_[k] = svfLow_[k] + svfF_ * band;
        svfHigh_[k] = x - svfDamp_ * band - svfLow_[k];
        svfBand_[k] = band + svfF_ * svfHigh_[k] - 0.075f * cubed;
        out += filterType_ == 0 ? svfLow_[k] : (filterType_ == 1 ? svfBand_[k] : svfHigh_[k]);
    }
    return out * 0.5f;
}

float ReferenceChain::antiAlias(int k, float x) {
    const float* c = aaCoef_;
    for (int st = 0; st < 2; ++st) {
        float* h = aaState_[k][st];
        // The engine sums the newest output last, (((b0 x + b1 x1) + b2 x2) - a2 y2) - a1 y1, on purpose (the
        // recursion is then one multiply and one subtraction); the same terms in the same order here, so that
        // the envelope of the line input, which bends the clock, sees the same roundings (see the test).
        const float y = (((c[0] * x + c[1] * h[0]) + c[2] * h[1]) - c[4] * h[3]) - c[3] * h[2];
        h[1] = h[0];
        h[0] = x;
        h[3] = h[2];
        // The first stage's newest output passes through the flush; the engine flushes the second stage's
        // too, on purpose (without it that stage rings down into denormals in silence).
        h[2] = flush(y);
        x = y;
    }
    return x;
}

float ReferenceChain::clockedDelay(int k, float x) {
    (void)x; // the input entered the history already
    const float old = clockRate_[k];
    clockRate_[k] = std::exp2((1.0f - value_[kVcoMod]) * vcoManual_) * clockMod_[k];
    // Rescaling the pending fraction to an unchanged clock is the identity, and the engine keeps the fraction
    // as it is then: taken through 1 - (1 - p) it would lose its low bits on every sample, and the resampling
    // grid of both the writes and the reads would drift by that rounding.
    float p = clockRate_[k] == old ? clockPos_[k] : 1.0f - (1.0f - clockPos_[k]) * clockRate_[k] / old;
    // The engine holds the pending fraction within 0 .. 1 on purpose: a sudden jump of the clock would put it
    // below 0 and evaluate the read cubic far outside its four samples.
    if (p < 0.0f) p = 0.0f;
    if (p > 1.0f) p = 1.0f;
    float t = 1.0f - p;
    clockPos_[k] = p + clockRate_[k];
    std::vector<float>& buf = delayBuf_[k];
    while (clockPos_[k] >= 1.0f) {
        clockPos_[k] -= 1.0f;
        const float u = t / clockRate_[k];
        buf[static_cast<size_t>(writePos_[k])] = catmullRom(inHist_[k], u);
        outHist_[k][0] = outHist_[k][1];
        outHist_[k][1] = outHist_[k][2];
        outHist_[k][2] = outHist_[k][3];
        outHist_[k][3] = buf[static_cast<size_t>(readPos_[k])];
        if (++readPos_[k] == delayLen_) readPos_[k] = 0;
        if (++writePos_[k] == delayLen_) writePos_[k] = 0;
        t += 1.0f;
    }
    return catmullRom(outHist_[k], clockPos_[k]);
}

void ReferenceChain::reverb(float wL, float wR, float& yL, float& yR) {
    const int m = reverbMask_;
    const float in = wL + wR;
    auto allpass = [](std::vector<float>& line, int read, int write, float i, float g) {
        const float z = line[static_cast<size_t>(read)];
        const float o = z - g * i;
        line[static_cast<size_t>(write)] = i + g * o;
        return o;
    };
    auto damped = [&](std::vector<float>& line, int read, int state) {
        dampState_[state] =
            dampState_[state] + (line[static_cast<size_t>(read)] - dampState_[state]) * dampCoef_;
        return dampState_[state];
    };
    auto at = [](std::vector<float>& line, int i) { return line[static_cast<size_t>(i)]; };
    float sumL, sumR, g;
    if (reverbType_ == 0) {
        const float e0 = damped(lineA_[0], readA_[0], 0);
        const float o1 = at(lineA_[1], readA_[1]);
        const float e2 = damped(lineA_[2], readA_[2], 2);
        const float o3 = at(lineA_[3], readA_[3]);
        const float e4 = damped(lineA_[4], readA_[4], 4);
        const float o5 = at(lineA_[5], readA_[5]);
        dampState_[1] = o1;
        dampState_[3] = o3;
        dampState_[5] = o5;
        const float src[6] = {e0, o1, e2, o3, e4, o5};
        float u[6];
        for (int i = 0; i < 6; ++i)
            u[i] = allpass(lineB_[i], readB_[i], writeB_, src[i], 0.7071f);
        const float h[3] = {1.0f, 0.975f, 0.95f};
        for (int j = 0; j < 3; ++j) {
            lineA_[2 * j][static_cast<size_t>(writeA_)] =
                in + h[j] * loopGain_ * (u[2 * j] + crossGain_ * u[2 * j + 1]);
            lineA_[2 * j + 1][static_cast<size_t>(writeA_)] = u[2 * j] + h[j] * loopGain_ * u[2 * j + 1];
        }
        const float s1 = at(lineA_[3], readA_[1]) + at(lineA_[1], writeA_) + at(lineA_[5], writeA_);
        const float s2 = at(lineA_[1], readA_[1]) + at(lineA_[3], writeA_) + at(lineA_[5], writeA_);
        sumL = allpass(lineC_[2], readC_[2], writeB_, allpass(lineC_[0], readC_[0], writeB_, s1, 0.7071f),
                       0.7071f);
        sumR = allpass(lineC_[3], readC_[3], writeB_, allpass(lineC_[1], readC_[1], writeB_, s2, 0.7071f),
                       0.7071f);
        g = 0.1625f;
    } else {
        const float g1 = 0.7f * crossGain_;
        const float p0 = allpass(lineC_[0], readC_[0], writeB_, in, g1);
        const float p1 = allpass(lineC_[1], readC_[1], writeB_, p0, -g1);
        const float p2 = allpass(lineC_[2], readC_[2], writeB_, p1, g1);
        const float p3 = allpass(lineC_[3], readC_[3], writeB_, p2, -g1);
        const float x = p3;
        const float g2 = 0.7f * loopGain_;
        for (int k = 0; k < 6; ++k) {
            const float dk = damped(lineB_[k], readB_[k], k);
            lineB_[k][static_cast<size_t>(writeB_)] =
                k % 2 == 0 ? x - g2 * (dk + g2 * x) : x + g2 * (dk - g2 * x);
        }
        sumL = at(lineB_[3], readC_[2]) + at(lineB_[0], readC_[0]) + at(lineB_[4], writeB_);
        sumR = at(lineB_[2], readC_[3]) + at(lineB_[1], readC_[1]) + at(lineB_[5], writeB_);
        g = 0.3f;
    }
    float bp[2];
    const float sums[2] = {sumL, sumR};
    for (int k = 0; k < 2; ++k) {
        float* h = bpState_[k]; // x1, x2, y1, y2
        const float x = sums[k];
        const float y = bp_[0] * x + bp_[1] * h[1] - bp_[2] * h[2] - bp_[3] * h[3];
        h[1] = h[0];
        h[0] = x;
        h[3] = h[2];
        h[2] = flush(y);
        bp[k] = y;
    }
    yL = wL + reverbAmount_ * (g * bp[0] - wL);
    yR = wR + reverbAmount_ * (g * bp[1] - wR);
    writeA_ = (writeA_ + 1) & m;
    writeB_ = (writeB_ + 1) & m;
    for (int i = 0; i < 6; ++i) {
        readA_[i] = (readA_[i] + 1) & m;
        readB_[i] = (readB_[i] + 1) & m;
    }
    for (int i = 0; i < 4; ++i)
        readC_[i] = (readC_[i] + 1) & m;
}

void ReferenceChain::sample(float inL, float inR, float& outL, float& outR) {
    // 1, 2: biases and smoothers.
    denormBias_ = -denormBias_;
    outputBias_ = -outputBias_;
    for (int i = 0; i < kSmooth; ++i)
        value_[i] = smoothCoef_ * value_[i] + smoothComp_ * target_[i] + denormBias_;

    // 3: input gain. 5: filter coefficients and the filter at "in".
    float s[2] = {inL * value_[kIn], inR * value_[kIn]};
    if (filterOn_) {
        filterCoefficients();
        if (filterMode_ == 0)
            for (int k = 0; k < 2; ++k)
                s[k] = filterSide(k, s[k]);
    }

    // 6: anti-alias. 7: feedback sum.
    float x[2] = {s[0], s[1]};
    if (vcoOn_)
        for (int k = 0; k < 2; ++k)
            x[k] = antiAlias(k, x[k]);
    const float tL = flush(fbTap_[0] * value_[kFbL]);
    const float tR = flush(fbTap_[1] * value_[kFbR]);
    const float cross = value_[kPanL] * tL + value_[kPanR] * tR;
    x[0] = x[0] + ((tL + tR) - cross);
    x[1] = x[1] + cross;

    // 8, 9: drive window and gain.
    float mag[2];
    for (int k = 0; k < 2; ++k) {
        mag[k] = std::fabs(x[k]);
        driveSum_[k] = driveSum_[k] - driveRing_[k][drivePos_];
        driveRing_[k][drivePos_] = mag[k] * value_[kDrv];
        driveSum_[k] = driveSum_[k] + driveRing_[k][drivePos_];
    }
    drivePos_ = drivePos_ + 1 == driveWindow_ ? 0 : drivePos_ + 1;
    if (driveOn_)
        for (int k = 0; k < 2; ++k) {
            const float sum = driveSum_[k];
            const float gain =
                sum <= driveThreshold_ ? 1.0f - sum * driveSlope_ : static_cast<float>(driveWindow_) / sum;
            x[k] = x[k] * gain;
        }

    // 10: envelope follower.
    for (int k = 0; k < 2; ++k) {
        const float e =
            envCoef_ * envState_[k] + mag[k] * (envInGain_ * sensGain_ * static_cast<float>(driveWindow_));
        envState_[k] = flush(e);
        envMod_[k] = 2.0f * value_[kModSrc] * (e - 0.5f);
    }

    // 11: LFO and mix.
    if (modOn_) {
        const float phase[2] = {lfoPhaseL_, lfoPhaseR_};
        for (int k = 0; k < 2 && lfoWave_ != 4; ++k) {
            const float p = phase[k];
            switch (lfoWave_) {
            case 0:
                lfoValue_[k] = sineTable_[static_cast<int>((p + kPi) * kSineScale)];
                break;
            case 1:
                lfoValue_[k] = smoothCoef_ * lfoValue_[k] + smoothComp_ * (p > 0.0f ? 1.0f : -1.0f);
                break;
            case 2: {
                float t = p / kHalfPi;
                if (p < -kHalfPi) t = -t - 2.0f;
                if (p > kHalfPi) t = 2.0f - t;
                lfoValue_[k] = t;
                break;
            }
            case 3:
                lfoValue_[k] = smoothCoef_ * lfoValue_[k] + smoothComp_ * (p / kPi);
                break;
            default:
                break;
            }
        }
        if (lfoWave_ == 4) {
            if (randomPhase_ >= kHalfPi) {
                randomPhase_ -= kHalfPi;
                lfoValue_[0] = 2.0f * static_cast<float>(randomDraw()) / 32767.0f - 1.0f;
                lfoValue_[1] = lfoPhaseL_ == lfoPhaseR_
                                   ? lfoValue_[0]
                                   : 2.0f * static_cast<float>(randomDraw()) / 32767.0f - 1.0f;
            }
            randomPhase_ = randomPhase_ + lfoIncrement_;
        }
        for (float* p : {&lfoPhaseL_, &lfoPhaseR_, &lfoPhase_}) {
            *p = *p + lfoIncrement_;
            if (*p > kPi) *p -= kTwoPi;
        }
        const float m = 1.0f - value_[kModSrc];
        const float a = m * lfoValue_[0];
        const float b = m * lfoValue_[1];
        const float g = a + envMod_[0];
        const float dw = static_cast<float>(driveWindow_);
        const float cL = std::fmin(envMod_[0] / dw + a, 1.0f);
        const float cR = std::fmin(envMod_[1] / dw + b, 1.0f);
        clockMod_[0] = std::exp2(cL * value_[kVcoMod]);
        clockMod_[1] = std::exp2(cR * value_[kVcoMod]);
        cutoffMod_ = std::exp2(value_[kFltMod] * 3.0f * g);
    } else {
        clockMod_[0] = clockMod_[1] = cutoffMod_ = 1.0f;
    }

    // 12: input histories. 13: the line.
    float r[2];
    for (int k = 0; k < 2; ++k) {
        inHist_[k][0] = inHist_[k][1];
        inHist_[k][1] = inHist_[k][2];
        inHist_[k][2] = inHist_[k][3];
        inHist_[k][3] = x[k];
    }
    if (vcoOn_) {
        for (int k = 0; k < 2; ++k)
            r[k] = clockedDelay(k, x[k]);
    } else {
        for (int k = 0; k < 2; ++k) {
            delayBuf_[k][static_cast<size_t>(writePos_[k])] = x[k];
            r[k] = delayBuf_[k][static_cast<size_t>(readPos_[k])];
            if (++writePos_[k] == delayLen_) writePos_[k] = 0;
            if (++readPos_[k] == delayLen_) readPos_[k] = 0;
        }
    }

    // 14: read fade.
    float d[2];
    for (int k = 0; k < 2; ++k) {
        if (timeChanged_[k]) {
            readGain_[k] = readGain_[k] * fadeFactor_;
            if (readGain_[k] <= 0.001f) {
                timeChanged_[k] = false;
                placeReadPosition(k);
            }
        } else {
            readGain_[k] = readGain_[k] / fadeFactor_;
            if (readGain_[k] > 1.0f) readGain_[k] = 1.0f;
        }
        d[k] = r[k] * readGain_[k];
    }

    // 15, 16: filter at "fb" / "fx", taps, feedback limit. 17..19: wet level, dry into the reverb, bias.
    float wet[2];
    for (int k = 0; k < 2; ++k) {
        const bool after = filterOn_ && filterMode_ != 0;
        const float f = after ? filterSide(k, d[k]) : d[k];
        fbTap_[k] = (after && filterMode_ == 1 ? f : d[k]) * fbInvSign_[k];
        wet[k] = (after ? f : d[k]) * dlyInvSign_[k];
        if (!driveOn_ && std::fabs(fbTap_[k]) > 1.0f) fbTap_[k] = fbTap_[k] / std::fabs(fbTap_[k]);
        wet[k] = wet[k] * value_[kMix];
        if (reverbMode_ == 1) wet[k] = wet[k] + s[k] * (1.0f - value_[kMix]);
        wet[k] = wet[k] + outputBias_;
    }

    // 20..24: reverb, dry after it, output gain, bypass.
    float y[2] = {wet[0], wet[1]};
    if (reverbOn_ && reverbMask_ != 0) reverb(wet[0], wet[1], y[0], y[1]);
    for (int k = 0; k < 2; ++k) {
        if (reverbMode_ == 0) y[k] = y[k] + s[k] * (1.0f - value_[kMix]);
        y[k] = y[k] * value_[kOut];
    }
    if (bypass_) {
        y[0] = inL;
        y[1] = inR;
    }
    outL = y[0];
    outR = y[1];
}

} // namespace ferrox::reference
