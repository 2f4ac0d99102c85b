// Process frame in runs and chunks: the block size never changes the output, the AVX2 build gives the
// baseline's, and a switch written by another thread while a block runs lands inside that block, between two
// samples.
#include "EngineRig.h"
#include "tests/common/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>

namespace ferrox::test {
namespace {

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Whether this library has the AVX2 build and this processor runs it: engineUsePath gives it only then.
bool avx2Available() {
    Rig rig;
    engineUsePath(rig.s, EnginePath::kAvx2);
    return rig.s.path == EnginePath::kAvx2;
}

struct Config {
    const char* name;
    void (*apply)(Rig&);
};

// Every set-up leaves the drive off: the block start re-sums the drive window, which moves the drive's gain
// by rounding and is the one thing a block boundary changes.
const Config kConfigs[] = {
    {"plain lines, moving smoothers",
     [](Rig& r) {
         r.set(kVcoOn, 0.0f);
         r.times(0, 0.05f, 0, 0.8f);
         r.set(kDlyLFb, 0.7f); // after the suspend: the smoothers glide during the render
         r.set(kDlyRFb, 0.6f);
         r.set(kDlyRFbPan, 1.0f);
         r.set(kMainMix, 0.4f);
         r.set(kMainIn, 0.6f);
     }},
    {"plain lines at rest, mono output",
     [](Rig& r) {
         r.set(kVcoOn, 0.0f);
         r.set(kRvbMode, 1.0f);
         r.set(kDlyLFb, 0.5f);
         r.set(kDlyLFbInv, 1.0f);
         r.times(0, 0.3f, 1, 0.01f);
         r.host.rightOutput = false;
     }},
    {"plain lines through a time change",
     [](Rig& r) {
         r.set(kVcoOn, 0.0f);
         r.set(kDlyLFb, 0.5f);
         r.times(0, 0.2f, 0, 0.4f);
         r.set(kDlyLTime, 0.6f); // fades out, jumps and fades in during the render
     }},
    {"filter in the loop, modulation, clocked line, plate",
     [](Rig& r) {
         r.set(kFltOn, 1.0f);
         r.setStep(kFltMode, 1, 3);
         r.set(kFltCutoff, 0.6f);
         r.set(kFltRes, 0.7f);
         r.set(kModOn, 1.0f);
         r.set(kModSource, 0.5f);
         r.set(kFltMod, 0.8f);
         r.set(kVcoMod, 0.7f);
         r.set(kRvbOn, 1.0f);
         r.set(kRvbType, 1.0f);
         r.set(kRvbAmt, 0.5f);
         r.set(kDlyLFb, 0.6f);
         r.set(kDlyRFb, 0.5f);
         r.times(0, 0.3f, 0, 0.5f);
     }},
    {"filter at the input, spring, modulation reaching nothing",
     [](Rig& r) {
         r.set(kFltOn, 1.0f);
         r.set(kModOn, 1.0f);
         r.set(kRvbOn, 1.0f);
         r.set(kRvbAmt, 0.7f);
         r.set(kRvbMode, 1.0f);
         r.set(kDlyLFb, 0.4f);
         r.times(0, 0.2f, 0, 0.35f);
         r.set(kMainBypass, 1.0f);
     }},
};

TEST(FrameRuns, BlockSizeNeverChangesTheOutput) {
    const std::vector<float> inL = ferrox_test::uniformNoise(12000, 3);
    const std::vector<float> inR = ferrox_test::uniformNoise(12000, 4);
    for (const Config& config : kConfigs) {
        Rig reference;
        config.apply(reference);
        const Stereo expected = reference.render(inL, inR, 512);
        for (int blockSize : {61, 7, 1}) {
            Rig rig;
            config.apply(rig);
            const Stereo out = rig.render(inL, inR, blockSize);
            EXPECT_TRUE(sameBits(out.left, expected.left)) << config.name << ", blocks of " << blockSize;
            EXPECT_TRUE(sameBits(out.right, expected.right)) << config.name << ", blocks of " << blockSize;
            EXPECT_TRUE(rig.s.delayBuf[0] == reference.s.delayBuf[0])
                << config.name << ", blocks of " << blockSize;
            EXPECT_EQ(rig.s.mod.envState[0], reference.s.mod.envState[0]) << config.name;
            EXPECT_EQ(rig.s.lines.fbTap[1], reference.s.lines.fbTap[1]) << config.name;
        }
    }
}

// Set-ups the chunked passes take (every stage switch off, or only the clocked line at a steady clock of 1,
// or the clocked line's low-pass ahead of the general chain), each with something that makes a chunk fall
// back to the per-sample chain for a while or change its variant.
const Config kChunkedConfigs[] = {
    {"plain lines, moving smoothers, ping-pong",
     [](Rig& r) {
         r.set(kVcoOn, 0.0f);
         r.times(0, 0.05f, 0, 0.08f);
         r.set(kDlyLFb, 0.7f);
         r.set(kDlyRFb, 0.6f);
         r.set(kDlyLFbPan, 1.0f);
         r.set(kMainIn, 0.6f);
     }},
    {"plain lines through a time change, dry through the reverb position, mono output",
     [](Rig& r) {
         r.set(kVcoOn, 0.0f);
         r.set(kRvbMode, 1.0f);
         r.set(kDlyLFb, 0.5f);
         r.set(kDlyRDlyInv, 1.0f);
         r.times(0, 0.2f, 0, 0.01f);
         r.set(kDlyLTime, 0.6f);
         r.host.rightOutput = false;
     }},
    {"plain lines, delays of a few samples, bypass",
     [](Rig& r) {
         r.set(kVcoOn, 0.0f);
         r.times(0, 0.0001f, 0, 0.0003f); // 4 and 13 samples: shorter than a chunk
         r.set(kDlyLFb, 0.9f);
         r.set(kMainBypass, 1.0f);
     }},
    {"construction state, moving mix",
     [](Rig& r) {
         r.times(0, 0.05f, 0, 0.07f);
         r.set(kDlyLFb, 0.6f);
         r.set(kDlyRFbInv, 1.0f);
         r.set(kDlyRFb, 0.5f);
         r.set(kMainMix, 0.8f);
     }},
    {"clocked line, clock away from 1 and back",
     [](Rig& r) {
         r.times(0, 0.05f, 0, 0.06f);
         r.set(kDlyLFb, 0.5f);
         r.set(kVcoManual, 0.7f); // glides at clock 2^0.4 while the smoother settles, then back below
         r.set(kVcoManual, 0.5f);
         r.set(kVcoMod, 0.9f);
     }},
    {"clocked line through a time change",
     [](Rig& r) {
         r.times(0, 0.1f, 0, 0.03f);
         r.set(kDlyRFb, 0.7f);
         r.set(kDlyRTime, 0.09f);
     }},
    {"clocked line under the envelope and the LFO, filter in the loop, drive, plate",
     [](Rig& r) {
         r.times(0, 0.05f, 0, 0.08f);
         r.set(kDlyLFb, 0.6f);
         r.set(kDlyRFb, 0.5f);
         r.set(kFltOn, 1.0f);
         r.setStep(kFltMode, 1, 3);
         r.set(kFltRes, 0.6f);
         r.set(kDrvOn, 1.0f);
         r.set(kModOn, 1.0f);
         r.set(kModSource, 0.5f);
         r.set(kFltMod, 0.6f);
         r.set(kVcoMod, 0.8f);
         r.set(kRvbOn, 1.0f);
         r.set(kRvbType, 1.0f);
     }},
    // With "Mod Source" at 0 (set before the suspend, so at rest from the start) the LFO alone drives the
    // modulation, which is then made ahead of the chain.
    {"clock and cutoff under the LFO alone, filter in the loop, drive",
     [](Rig& r) {
         r.set(kModSource, 0.0f);
         r.set(kFltOn, 1.0f);
         r.setStep(kFltMode, 1, 3);
         r.set(kFltRes, 0.6f);
         r.set(kFltMod, 0.8f);
         r.set(kVcoMod, 0.8f);
         r.set(kModLfoRate, 0.4f);
         r.set(kModLfoOffset, 0.8f); // the sides' LFOs apart
         r.set(kDrvOn, 1.0f);
         r.set(kModOn, 1.0f);
         r.times(0, 0.05f, 0, 0.08f);
         r.set(kDlyLFb, 0.6f);
         r.set(kDlyRFb, 0.5f);
     }},
    {"filter at the input, the source gliding down from the envelope to the LFO alone",
     [](Rig& r) {
         r.set(kModSource, 0.002f);
         r.set(kFltOn, 1.0f);
         r.setStep(kFltMode, 0, 3);
         r.set(kFltMod, 0.3f);
         r.set(kVcoMod, 0.6f);
         r.set(kModOn, 1.0f);
         r.times(0, 0.05f, 0, 0.08f);
         r.set(kDlyLFb, 0.5f);
         r.set(kModSource, 0.0f);
     }},
    {"filter on the wet signal under the LFO alone, plain lines",
     [](Rig& r) {
         r.set(kModSource, 0.0f);
         r.set(kVcoOn, 0.0f);
         r.set(kFltOn, 1.0f);
         r.setStep(kFltMode, 2, 3);
         r.set(kFltMod, 0.9f);
         r.set(kModOn, 1.0f);
         r.times(0, 0.05f, 0, 0.08f);
         r.set(kDlyRFb, 0.5f);
     }},
    {"clocked line after the filter at the input, modulated",
     [](Rig& r) {
         r.times(0, 0.05f, 0, 0.08f);
         r.set(kDlyLFb, 0.5f);
         r.set(kFltOn, 1.0f);
         r.setStep(kFltMode, 0, 3);
         r.set(kModOn, 1.0f);
         r.set(kFltMod, 0.7f);
         r.set(kVcoMod, 0.6f);
     }},
};

// The chunked passes against the per-sample chain on the same seeded input: same output, same line contents,
// same states, at every block size.
TEST(FrameRuns, ChunkedPassesGiveThePerSampleChainsOutput) {
    const std::vector<float> inL = ferrox_test::uniformNoise(20000, 7);
    const std::vector<float> inR = ferrox_test::uniformNoise(20000, 8);
    for (const Config& config : kChunkedConfigs) {
        for (int blockSize : {512, 64, 61, 7, 1}) {
            Rig reference;
            reference.s.chunkedPasses = false;
            config.apply(reference);
            const Stereo expected = reference.render(inL, inR, blockSize);
            Rig rig;
            config.apply(rig);
            const Stereo out = rig.render(inL, inR, blockSize);
            const std::string where = std::string(config.name) + ", blocks of " + std::to_string(blockSize);
            EXPECT_TRUE(sameBits(out.left, expected.left)) << where;
            EXPECT_TRUE(sameBits(out.right, expected.right)) << where;
            for (int k = 0; k < 2; ++k) {
                EXPECT_TRUE(rig.s.delayBuf[k] == reference.s.delayBuf[k]) << where;
                EXPECT_EQ(rig.s.lines.fbTap[k], reference.s.lines.fbTap[k]) << where;
                EXPECT_EQ(rig.s.mod.envState[k], reference.s.mod.envState[k]) << where;
                EXPECT_EQ(rig.s.drive.driveSum[k], reference.s.drive.driveSum[k]) << where;
                EXPECT_EQ(rig.s.clock.clockPos[k], reference.s.clock.clockPos[k]) << where;
                EXPECT_EQ(0, std::memcmp(rig.s.clock.outHist[k], reference.s.clock.outHist[k],
                                         sizeof rig.s.clock.outHist[k]))
                    << where;
                EXPECT_EQ(0, std::memcmp(rig.s.clock.aaState[k], reference.s.clock.aaState[k],
                                         sizeof rig.s.clock.aaState[k]))
                    << where;
            }
        }
    }
}

// Resume picks the build of the process loop the processor runs, unless the environment keeps the baseline.
TEST(EngineDispatch, ResumeChoosesTheBuildTheProcessorRunsUnlessTheBaselineIsAsked) {
    const char* asked = std::getenv("FERROX_ENGINE_PATH");
    const bool baselineAsked = asked != nullptr && std::string(asked) == "baseline";
    Rig rig;
    EXPECT_EQ(rig.s.path, !baselineAsked && avx2Available() ? EnginePath::kAvx2 : EnginePath::kBaseline);
    const EnginePath chosen = rig.s.path;
    engineUsePath(rig.s, EnginePath::kBaseline);
    EXPECT_EQ(rig.s.path, EnginePath::kBaseline);
    engineResume(rig.s, nullptr, 48000.0f, 512);
    EXPECT_EQ(rig.s.path, chosen) << "a resume chooses again";
}

// The AVX2 build rounds every operation as the baseline does: the same output and states, bit for bit, for
// every set-up above at every block size.
TEST(EngineDispatch, TheAvx2BuildGivesTheBaselineOutputBitForBit) {
    if (!avx2Available()) GTEST_SKIP() << "no AVX2 build for this processor";
    const std::vector<float> inL = ferrox_test::uniformNoise(20000, 11);
    const std::vector<float> inR = ferrox_test::uniformNoise(20000, 12);
    std::vector<const Config*> configs;
    for (const Config& c : kConfigs)
        configs.push_back(&c);
    for (const Config& c : kChunkedConfigs)
        configs.push_back(&c);
    for (const Config* config : configs)
        for (int blockSize : {512, 61, 16}) {
            Rig baseline, avx2;
            config->apply(baseline);
            config->apply(avx2);
            engineUsePath(baseline.s, EnginePath::kBaseline);
            engineUsePath(avx2.s, EnginePath::kAvx2);
            const Stereo expected = baseline.render(inL, inR, blockSize);
            const Stereo out = avx2.render(inL, inR, blockSize);
            const std::string where = std::string(config->name) + ", blocks of " + std::to_string(blockSize);
            EXPECT_TRUE(sameBits(out.left, expected.left)) << where;
            EXPECT_TRUE(sameBits(out.right, expected.right)) << where;
            for (int k = 0; k < 2; ++k) {
                EXPECT_TRUE(avx2.s.delayBuf[k] == baseline.s.delayBuf[k]) << where;
                EXPECT_EQ(0, std::memcmp(&avx2.s.mod.envState[k], &baseline.s.mod.envState[k], sizeof(float)))
                    << where;
            }
        }
}

// The construction state's anti-alias low-pass takes shortcuts while its levels stay clear of zero; digital
// silence, a sound dying away into silence and a signal at the edge of the float range leave them. Through
// all of it the chunked passes give the per-sample chain's output and states, and silence leaves no subnormal
// number in the filter.
TEST(FrameRuns, ClockedLineThroughSilenceAndDecayGivesThePerSampleChainsOutput) {
    const int kSilence = 3000, kSound = 6000, kDecay = 40000;
    std::vector<float> inL(kSilence, 0.0f), inR(kSilence, 0.0f);
    for (const auto& [amplitude, seed] :
         {std::pair{0.5f, 11u}, std::pair{1e-12f, 12u}, std::pair{1e-36f, 13u}}) {
        const std::vector<float> l = ferrox_test::uniformNoise(kSound, seed, amplitude);
        const std::vector<float> r = ferrox_test::uniformNoise(kSound, seed + 10, amplitude);
        inL.insert(inL.end(), l.begin(), l.end());
        inR.insert(inR.end(), r.begin(), r.end());
        inL.insert(inL.end(), kDecay, 0.0f);
        inR.insert(inR.end(), kDecay, amplitude > 0.1f ? 0.0f : -0.0f);
    }
    // Without feedback the wet output is the low-pass's tail itself, down to its last bits. The construction
    // state runs the chunked plain lines; with the LFO moving the clock the general chain runs, with the
    // low-pass over each chunk ahead of it.
    auto construction = [](Rig& r) {
        r.set(kDlyLFb, 0.0f);
        r.set(kDlyRFb, 0.0f);
        r.times(0, 0.05f, 0, 0.07f);
    };
    auto modulated = [&](Rig& r) {
        construction(r);
        r.set(kModOn, 1.0f);
        r.set(kVcoMod, 0.8f);
    };
    struct Run {
        const char* name;
        std::function<void(Rig&)> setUp;
        int blockSize;
    };
    const Run runs[] = {{"construction state", construction, 512},
                        {"construction state", construction, 61},
                        {"construction state", construction, 16},
                        {"clock under the LFO", modulated, 512},
                        {"clock under the LFO", modulated, 16}};
    for (const auto& [name, setUp, blockSize] : runs) {
        Rig reference;
        reference.s.chunkedPasses = false;
        setUp(reference);
        const Stereo expected = reference.render(inL, inR, blockSize);
        Rig rig;
        setUp(rig);
        const Stereo out = rig.render(inL, inR, blockSize);
        const std::string where = std::string(name) + ", blocks of " + std::to_string(blockSize);
        EXPECT_TRUE(sameBits(out.left, expected.left)) << where;
        EXPECT_TRUE(sameBits(out.right, expected.right)) << where;
        for (int k = 0; k < 2; ++k) {
            EXPECT_TRUE(rig.s.delayBuf[k] == reference.s.delayBuf[k]) << where;
            EXPECT_EQ(0, std::memcmp(&rig.s.mod.envState[k], &reference.s.mod.envState[k], sizeof(float)))
                << where;
            EXPECT_EQ(0, std::memcmp(rig.s.clock.aaState[k], reference.s.clock.aaState[k],
                                     sizeof rig.s.clock.aaState[k]))
                << where;
            for (int stage = 0; stage < 2; ++stage)
                for (float v : rig.s.clock.aaState[k][stage])
                    EXPECT_NE(std::fpclassify(v), FP_SUBNORMAL) << where;
        }
    }
}

// A resume at another rate changes values the runs read (the smoothing pole, the drive window, the LFO
// increment, the envelope's gain) without a parameter change: the blocks after it give what an engine resumed
// at that rate from the start gives.
TEST(FrameRuns, BlocksAfterAResumeAtANewRateRunWithThatRatesValues) {
    const std::vector<float> inL = ferrox_test::uniformNoise(6000, 9);
    const std::vector<float> inR = ferrox_test::uniformNoise(6000, 10);
    for (const Config& config : kConfigs) {
        Rig moved;
        config.apply(moved);
        moved.render(inL, inR, 16); // an even count: the biases' signs are where a resume leaves them
        engineSuspend(moved.s);
        engineResume(moved.s, nullptr, 96000.0f, 1024);
        Rig fresh(96000.0f);
        config.apply(fresh);
        engineSuspend(fresh.s);
        const Stereo expected = fresh.render(inL, inR, 16);
        const Stereo out = moved.render(inL, inR, 16);
        EXPECT_TRUE(sameBits(out.left, expected.left)) << config.name;
        EXPECT_TRUE(sameBits(out.right, expected.right)) << config.name;
    }
}

// The host's position query comes at the start of every block: it tells the writer thread that a block is
// running, and the writer switches "Main Bypass" on while it does.
class SignallingHost : public FakeHost {
public:
    std::atomic<bool> blockStarted{false};
    bool getPpqPosition(double& pos) override {
        blockStarted = true;
        return FakeHost::getPpqPosition(pos);
    }
};

TEST(FrameRuns, ASwitchFromAnotherThreadLandsInsideTheRunningBlockBetweenTwoSamples) {
    constexpr int kFrames = 20 * 44100; // long enough that the writer reacts while the block still runs
    const std::vector<float> inL = ferrox_test::uniformNoise(kFrames, 5);
    const std::vector<float> inR = ferrox_test::uniformNoise(kFrames, 6);
    bool landedInside = false;
    // On a loaded machine the writer may not be scheduled until the block has ended; each try that misses
    // costs one block, and the first that lands ends the loop.
    for (int attempt = 0; attempt < 40 && !landedInside; ++attempt) {
        Rig rig;
        SignallingHost host;
        rig.set(kDlyLFb, 0.5f);
        rig.set(kMainMix, 0.5f);
        std::vector<float> outL(kFrames), outR(kFrames);
        // The writer is running before the block starts (a loaded machine may take milliseconds to schedule a
        // new thread), and changes the switch a millisecond into the block: sooner, it could land before the
        // block's first run reads it.
        std::atomic<bool> writerRunning{false};
        std::thread writer([&] {
            writerRunning = true;
            while (!host.blockStarted)
                std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            engineSetParameter(rig.s, &host, kMainBypass, 1.0f);
        });
        while (!writerRunning)
            std::this_thread::yield();
        float* ins[2] = {const_cast<float*>(inL.data()), const_cast<float*>(inR.data())};
        float* outs[2] = {outL.data(), outR.data()};
        processBlock(rig.s, host, ins, outs, kFrames);
        writer.join();

        // From the first bypassed sample on, every sample is the input: the switch took effect once, between
        // two samples, and stayed.
        int first = kFrames;
        while (first > 0 && outL[first - 1] == inL[first - 1] && outR[first - 1] == inR[first - 1])
            --first;
        for (int n = first; n < kFrames; ++n)
            ASSERT_TRUE(outL[n] == inL[n] && outR[n] == inR[n]) << n;
        landedInside = first > 0 && first < kFrames;
    }
    EXPECT_TRUE(landedInside) << "the switch never landed inside a running block";
}

} // namespace
} // namespace ferrox::test
