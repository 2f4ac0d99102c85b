// A Vesk made in-process against the scripted host, with helpers for dispatcher calls and texts.
#pragma once

#include "effect/Vesk.h"
#include "tests/effect/FakeEditor.h"
#include "tests/effect/FakeHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ferrox::test {

class EffectTest : public ::testing::Test {
protected:
    // Makes the effect with the host as scripted so far (tests adjust `host` first, then call make()).
    Vesk& make() {
        effect.reset(new Vesk(host.hostCallback(), makeRecordingEditor));
        return *effect;
    }
    Vesk& vesk() {
        if (!effect) make();
        return *effect;
    }
    vst::AEffect* record() { return vesk().getAeffect(); }
    vst::intptr dispatch(vst::int32 opcode, vst::int32 index = 0, vst::intptr value = 0, void* ptr = nullptr,
                         float opt = 0.0f) {
        vst::AEffect* e = record();
        return e->dispatcher(e, opcode, index, value, ptr, opt);
    }
    std::string text(vst::int32 opcode, vst::int32 index) {
        char buffer[256] = {};
        dispatch(opcode, index, 0, buffer);
        return buffer;
    }
    std::string display(int index) { return text(vst::effGetParamDisplay, index); }
    void setParameter(int index, float value) {
        vst::AEffect* e = record();
        e->setParameter(e, index, value);
    }
    float getParameter(int index) {
        vst::AEffect* e = record();
        return e->getParameter(e, index);
    }
    // One block of silence (or of the given buffers) through the record's process entry.
    void process(int frames = 64) {
        std::vector<float> in0(frames), in1(frames), out0(frames), out1(frames);
        float* in[2] = {in0.data(), in1.data()};
        float* out[2] = {out0.data(), out1.data()};
        vst::AEffect* e = record();
        e->processReplacing(e, in, out, frames);
    }

    FakeHost host;
    std::unique_ptr<Vesk> effect;
};

} // namespace ferrox::test
