// Test harness for the filter, drive and reverb tests: an engine with a silent fake host, rendered in blocks.
#pragma once

#include "engine/Engine.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace ferrox {
namespace fxtest {

// A host with both channels connected and no time information.
class SilentHost : public EngineHost {
public:
    bool isInputConnected(int) override { return true; }
    bool isOutputConnected(int) override { return true; }
    bool getTempo(double&) override { return false; }
    bool getPpqPosition(double&) override { return false; }
    void tempoSynced(float) override {}
};

struct Stereo {
    std::vector<float> left, right;
    explicit Stereo(size_t n = 0, float value = 0.0f) : left(n, value), right(n, value) {}
    size_t size() const { return left.size(); }
};

class EngineHarness {
public:
    explicit EngineHarness(float sampleRate = 44100.0f) : state_(std::make_unique<EngineState>()) {
        engineConstruct(*state_);
        engineResume(*state_, &host_, sampleRate, 1024);
    }

    EngineState& state() { return *state_; }
    void set(int index, float value) { engineSetParameter(*state_, &host_, index, value); }
    void setSwitch(int index, bool on) { set(index, on ? 1.0f : 0.0f); }
    // Snaps the smoothers to their targets, ends pending delay-time fades and clears the signal state, so a
    // render starts from a known point with the parameters already in force.
    void settle() { engineSuspend(*state_); }

    // Plain line (no clocked delay), dry-free wet output, everything else at construction values.
    void plainWetOnly() {
        setSwitch(kVcoOn, false);
        set(kMainMix, 1.0f);
    }
    // Left and right delay of `ms` in the 100 ms range.
    void delayMs(float ms) {
        set(kDlyLRange, 0.0f);
        set(kDlyRRange, 0.0f);
        set(kDlyLTime, ms / 100.0f);
        set(kDlyRTime, ms / 100.0f);
    }

    Stereo render(const Stereo& in, int blockSize = 256) {
        Stereo out(in.size());
        for (size_t start = 0; start < in.size(); start += blockSize) {
            const int frames = static_cast<int>(std::min<size_t>(blockSize, in.size() - start));
            float* inputs[2] = {const_cast<float*>(in.left.data() + start),
                                const_cast<float*>(in.right.data() + start)};
            float* outputs[2] = {out.left.data() + start, out.right.data() + start};
            processBlock(*state_, host_, inputs, outputs, frames);
        }
        return out;
    }

private:
    std::unique_ptr<EngineState> state_;
    SilentHost host_;
};

} // namespace fxtest
} // namespace ferrox
