// The builds of the process loop: resume picks the one the processor runs (the environment can keep the
// baseline), and the AVX2 build gives the baseline build's output bit for bit, whatever the set-up.
#include "EngineRig.h"
#include "tests/common/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace ferrox::test {
namespace {

bool baselineAsked() {
    const char* asked = std::getenv("FERROX_ENGINE_PATH");
    return asked != nullptr && std::strcmp(asked, "baseline") == 0;
}

// Whether this library and processor have the AVX2 build: engineUsePath gives it only then.
bool avx2Available() {
    Rig rig;
    engineUsePath(rig.s, EnginePath::kAvx2);
    return rig.s.path == EnginePath::kAvx2;
}

TEST(EngineDispatch, ResumeChoosesTheBuildTheProcessorRunsUnlessTheBaselineIsAsked) {
    Rig rig;
    const EnginePath expected =
        !baselineAsked() && avx2Available() ? EnginePath::kAvx2 : EnginePath::kBaseline;
    EXPECT_EQ(rig.s.path, expected);
    engineUsePath(rig.s, EnginePath::kBaseline);
    engineResume(rig.s, nullptr, 48000.0f, 512);
    EXPECT_EQ(rig.s.path, expected) << "a resume chooses again";
    engineUsePath(rig.s, EnginePath::kBaseline);
    EXPECT_EQ(rig.s.path, EnginePath::kBaseline);
}

struct Case {
    const char* name;
    void (*apply)(Rig&);
};

const Case kCases[] = {
    {"plain lines",
     [](Rig& r) {
         r.set(kVcoOn, 0.0f);
         r.set(kDlyLFb, 0.6f);
         r.times(0, 0.3f, 0, 0.2f);
     }},
    {"construction state", [](Rig&) {}},
    {"full chain, envelope and LFO on filter and clock",
     [](Rig& r) {
         for (int i : {kFltOn, kDrvOn, kModOn, kRvbOn})
             r.set(i, 1.0f);
         r.setStep(kFltMode, 1, 3);
         r.set(kFltCutoff, 0.6f);
         r.set(kFltRes, 0.7f);
         r.set(kModSource, 0.5f);
         r.set(kFltMod, 0.8f);
         r.set(kVcoMod, 0.7f);
         r.set(kRvbType, 1.0f);
         r.set(kRvbAmt, 0.5f);
         r.set(kDlyLFb, 0.6f);
         r.set(kDlyRFb, 0.5f);
         r.times(0, 0.3f, 0, 0.5f);
     }},
    {"LFO alone on a fast clock, spring, filter at the input",
     [](Rig& r) {
         for (int i : {kFltOn, kModOn, kRvbOn})
             r.set(i, 1.0f);
         r.setStep(kFltMode, 0, 3);
         r.set(kModSource, 0.0f);
         r.set(kVcoMod, 0.9f);
         r.set(kVcoManual, 0.9f);
         r.set(kRvbAmt, 0.7f);
         r.set(kDlyLFb, 0.4f);
         r.times(0, 0.2f, 0, 0.1f);
     }},
};

TEST(EngineDispatch, TheAvx2BuildGivesTheBaselineOutputBitForBit) {
    if (!avx2Available()) GTEST_SKIP() << "no AVX2 build on this processor";
    const std::vector<float> inL = ferrox_test::uniformNoise(20000, 11);
    const std::vector<float> inR = ferrox_test::uniformNoise(20000, 12);
    for (const Case& c : kCases)
        for (int block : {16, 61, 512}) {
            Stereo out[2];
            for (EnginePath path : {EnginePath::kBaseline, EnginePath::kAvx2}) {
                Rig rig;
                c.apply(rig);
                engineUsePath(rig.s, path);
                out[static_cast<int>(path)] = rig.render(inL, inR, block);
            }
            const auto same = [](const std::vector<float>& a, const std::vector<float>& b) {
                return std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
            };
            EXPECT_TRUE(same(out[0].left, out[1].left) && same(out[0].right, out[1].right))
                << c.name << ", block " << block;
        }
}

} // namespace
} // namespace ferrox::test
