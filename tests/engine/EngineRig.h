// Test rig for the engine: a scriptable fake host and a constructed, resumed engine with helpers to render.
#pragma once

#include "engine/Engine.h"

#include <memory>
#include <vector>

namespace ferrox::test {

// Host services as a test sets them; counts the calls the engine makes.
class FakeHost : public EngineHost {
public:
    bool rightInput = true;
    bool rightOutput = true;
    bool tempoAvailable = false;
    double tempo = 120.0;
    bool ppqAvailable = false;
    double ppq = 0.0;
    int tempoQueries = 0;
    int ppqQueries = 0;
    int tempoSyncedCalls = 0;
    float lastTempoNorm = -1.0f;

    bool isInputConnected(int input) override { return input == 0 || rightInput; }
    bool isOutputConnected(int output) override { return output == 0 || rightOutput; }
    bool getTempo(double& bpm) override {
        ++tempoQueries;
        if (tempoAvailable) bpm = tempo;
        return tempoAvailable;
    }
    bool getPpqPosition(double& pos) override {
        ++ppqQueries;
        if (ppqAvailable) pos = ppq;
        return ppqAvailable;
    }
    void tempoSynced(float tempoNorm) override {
        ++tempoSyncedCalls;
        lastTempoNorm = tempoNorm;
    }
};

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
};

// A constructed engine, resumed at 44100 Hz with the default meter delay.
class Rig {
public:
    std::unique_ptr<EngineState> state = std::make_unique<EngineState>();
    FakeHost host;
    EngineState& s = *state;

    explicit Rig(float sampleRate = 44100.0f, int latency = 1024) {
        engineConstruct(s);
        engineResume(s, nullptr, sampleRate, latency);
    }

    void set(int index, float value) { engineSetParameter(s, &host, index, value); }
    void setStep(int index, int step, int steps) { set(index, stepCenter(step, steps)); }

    // Every section off, the plain line, unity gains, wet only, no feedback: the bare delay line.
    void bareDelay() {
        for (int i : {kFltOn, kDrvOn, kModOn, kVcoOn, kRvbOn, kMainBypass})
            set(i, 0.0f);
        set(kMainIn, 0.5f);
        set(kMainOut, 0.5f);
        set(kMainMix, 1.0f);
    }

    // Left and right times in ms through Range and Time (range index 0 .. 2 = 100, 1000, 5000 ms), then a
    // suspend so the lines start clean at those times with the smoothers at their targets.
    void times(int rangeL, float timeL, int rangeR, float timeR) {
        setStep(kDlyLRange, rangeL, 3);
        setStep(kDlyRRange, rangeR, 3);
        set(kDlyLTime, timeL);
        set(kDlyRTime, timeR);
        engineSuspend(s);
    }

    // Renders in blocks of blockSize; inR may be empty (silence).
    Stereo render(const std::vector<float>& inL, const std::vector<float>& inR, int blockSize = 256) {
        const int n = static_cast<int>(inL.size());
        std::vector<float> r = inR.empty() ? std::vector<float>(inL.size(), 0.0f) : inR;
        Stereo out{std::vector<float>(inL.size(), 0.0f), std::vector<float>(inL.size(), 0.0f)};
        for (int start = 0; start < n; start += blockSize) {
            const int len = start + blockSize <= n ? blockSize : n - start;
            float* ins[2] = {const_cast<float*>(inL.data()) + start, r.data() + start};
            float* outs[2] = {out.left.data() + start, out.right.data() + start};
            processBlock(s, host, ins, outs, len);
        }
        return out;
    }

    Stereo silence(int frames, int blockSize = 256) {
        return render(std::vector<float>(frames, 0.0f), {}, blockSize);
    }

    // One sample through the engine.
    void step(float l, float r, float& outL, float& outR) {
        float* ins[2] = {&l, &r};
        float* outs[2] = {&outL, &outR};
        processBlock(s, host, ins, outs, 1);
    }
};

inline std::vector<float> impulse(int frames, float amplitude = 1.0f, int at = 0) {
    std::vector<float> v(frames, 0.0f);
    v[at] = amplitude;
    return v;
}

// Samples whose magnitude exceeds threshold (far above the +-1e-8 output bias).
inline std::vector<int> eventsOf(const std::vector<float>& x, float threshold = 1e-4f) {
    std::vector<int> at;
    for (int i = 0; i < static_cast<int>(x.size()); ++i)
        if (x[i] > threshold || x[i] < -threshold) at.push_back(i);
    return at;
}

} // namespace ferrox::test
