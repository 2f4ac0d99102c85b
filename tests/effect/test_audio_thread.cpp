// The process call as the audio thread sees it: it never waits for another thread, hands "Rvb Type" over to
// its next block, flushes denormals only for its own duration, and survives missing buffers and runaway
// input.
#include "engine/FiniteGuard.h"
#include "engine/Parameters.h"
#include "tests/common/TestHelpers.h"
#include "tests/effect/EffectFixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <vector>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace ferrox::test {
namespace {

using namespace std::chrono_literals;

constexpr int kFrames = 256;

// Seeded noise of the given amplitude, n samples.
// "Rvb Type" moves the reverb's read indices, so the audio thread sets it up itself: a change from another
// thread returns while a block is under way (the block below is held inside its host time query, so a setter
// that waited for it would never return), and the type lands at the start of the next block, not inside the
// one already running.
TEST_F(EffectTest, ReverbTypeReturnsAtOnceAndLandsAtTheNextBlockStart) {
    make();
    dispatch(vst::effMainsChanged, 0, 1);
    host.holdTimeQueries();
    auto block = std::async(std::launch::async, [this] { process(64); });
    host.waitUntilHeld();

    auto reverb = std::async(std::launch::async, [this] { setParameter(kRvbType, 1.0f); });
    ASSERT_EQ(reverb.wait_for(5s), std::future_status::ready);
    EXPECT_FLOAT_EQ(getParameter(kRvbType), 1.0f);
    EXPECT_EQ(display(kRvbType), "plate");
    auto feedback = std::async(std::launch::async, [this] { setParameter(kDlyLFb, 0.75f); });
    ASSERT_EQ(feedback.wait_for(5s), std::future_status::ready);

    host.release();
    ASSERT_EQ(block.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(vesk().engineState().reverbType, 0); // that block had started before the change
    process(64);
    EXPECT_EQ(vesk().engineState().reverbType, 1);
    EXPECT_EQ(vesk().engineState().reverb.type.load(), kReverbPlate);
}

// A host that processes while another of its threads resumes gets silence, never a wait. The resume is held
// inside its own tempo query with the engine to itself; a block meanwhile must return, with silence, and a
// "Rvb Type" change meanwhile must return too. Once the resume is done, blocks process again and the type
// has landed.
TEST_F(EffectTest, ABlockWhileAResumeHasTheEngineGivesSilenceAndReturns) {
    make();
    setParameter(kMainMix, 0.0f);         // dry: the output is the input
    dispatch(vst::effMainsChanged, 0, 0); // the mix at 0 from the first sample
    dispatch(vst::effMainsChanged, 0, 1);
    host.holdTimeQueries();
    auto resume = std::async(std::launch::async, [this] { dispatch(vst::effMainsChanged, 0, 1); });
    host.waitUntilHeld();

    const std::vector<float> in = ferrox_test::lcgNoise(kFrames, 7u, 0.5f);
    std::vector<float> out0(kFrames, 1.0f), out1(kFrames, 1.0f);
    auto block = std::async(std::launch::async, [&] {
        float* ins[2] = {const_cast<float*>(in.data()), const_cast<float*>(in.data())};
        float* outs[2] = {out0.data(), out1.data()};
        record()->processReplacing(record(), ins, outs, kFrames);
    });
    ASSERT_EQ(block.wait_for(5s), std::future_status::ready);
    for (int n = 0; n < kFrames; ++n) {
        ASSERT_EQ(out0[n], 0.0f) << n;
        ASSERT_EQ(out1[n], 0.0f) << n;
    }
    auto reverb = std::async(std::launch::async, [this] { setParameter(kRvbType, 1.0f); });
    ASSERT_EQ(reverb.wait_for(5s), std::future_status::ready);

    host.release();
    ASSERT_EQ(resume.wait_for(5s), std::future_status::ready);
    float* ins[2] = {const_cast<float*>(in.data()), const_cast<float*>(in.data())};
    float* outs[2] = {out0.data(), out1.data()};
    record()->processReplacing(record(), ins, outs, kFrames);
    EXPECT_NEAR(out0[kFrames - 1], in[kFrames - 1], 1e-6f);
    EXPECT_EQ(vesk().engineState().reverbType, 1);
}

// restartSignal (the LV2 plug-in's start of a first block) clears the signal at the next block start, as a
// suspend and a resume would, without waiting for anything.
TEST_F(EffectTest, RestartSignalClearsTheLinesAtTheNextBlock) {
    make();
    dispatch(vst::effMainsChanged, 0, 1);
    const std::vector<float> in = ferrox_test::lcgNoise(kFrames, 3u, 0.5f);
    std::vector<float> out0(kFrames), out1(kFrames);
    float* ins[2] = {const_cast<float*>(in.data()), const_cast<float*>(in.data())};
    float* outs[2] = {out0.data(), out1.data()};
    record()->processReplacing(record(), ins, outs, kFrames);
    auto written = [this] {
        int n = 0;
        for (float v : vesk().engineState().delayBuf[0])
            n += v != 0.0f;
        return n;
    };
    ASSERT_GT(written(), 0);
    vesk().restartSignal();
    EXPECT_GT(written(), 0); // nothing happens until a block starts
    process(0);
    EXPECT_EQ(written(), 0);
}

// A rate change while running makes its lines before it takes the engine and swaps them in: every line is
// sized for the new rate, and the blocks after it run on them.
TEST_F(EffectTest, RateChangeWhileRunningSwapsInLinesSizedForTheNewRate) {
    make();
    setParameter(kRvbOn, 1.0f);
    dispatch(vst::effMainsChanged, 0, 1);
    process(kFrames);
    dispatch(vst::effSetSampleRate, 0, 0, nullptr, 96000.0f);
    const EngineState& s = vesk().engineState();
    EXPECT_EQ(s.delayBuf[0].size(), 480001u);
    EXPECT_EQ(s.delayBuf[1].size(), 480001u);
    EXPECT_EQ(s.reverb.reverbMask, 0xffff);
    for (const auto* lines : {&s.reverb.lineA[0], &s.reverb.lineB[0]})
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(lines[i].size(), 0x10000u);
    for (const auto& line : s.reverb.lineC)
        EXPECT_EQ(line.size(), 0x10000u);
    const std::vector<float> in = ferrox_test::lcgNoise(kFrames, 5u, 0.5f);
    std::vector<float> out0(kFrames), out1(kFrames);
    float* ins[2] = {const_cast<float*>(in.data()), const_cast<float*>(in.data())};
    float* outs[2] = {out0.data(), out1.data()};
    for (int b = 0; b < 50; ++b) {
        record()->processReplacing(record(), ins, outs, kFrames);
        for (int n = 0; n < kFrames; ++n)
            ASSERT_TRUE(std::isfinite(out0[n]) && std::isfinite(out1[n]));
    }
}

// The host's missing buffers, one table row each: a null buffer array or channel. A missing input reads as
// silence and a missing output is not written, so every output that is there carries what an effect given
// silence (and a scratch output) produces, sample for sample.
struct NullCase {
    const char* name;
    bool noInputs, noIn0, noIn1, noOutputs, noOut0, noOut1;
};

class NullBufferTest : public EffectTest, public ::testing::WithParamInterface<NullCase> {};

TEST_P(NullBufferTest, MissingBuffersReadAsSilenceAndAreNotWritten) {
    const NullCase& c = GetParam();
    make();
    Vesk twin(host.hostCallback(), nullptr);
    for (Vesk* e : {&vesk(), &twin}) {
        e->setParameter(kDlyLFb, 0.6f);
        e->setParameter(kDlyLTime, 0.002f);
        e->getAeffect()->dispatcher(e->getAeffect(), vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    }
    for (int b = 0; b < 4; ++b) {
        std::vector<float> in[2] = {ferrox_test::lcgNoise(kFrames, 11u + b, 0.5f),
                                    ferrox_test::lcgNoise(kFrames, 23u + b, 0.5f)};
        std::vector<float> out[2] = {std::vector<float>(kFrames, 7.0f), std::vector<float>(kFrames, 7.0f)};
        std::vector<float> twinIn[2] = {c.noInputs || c.noIn0 ? std::vector<float>(kFrames, 0.0f) : in[0],
                                        c.noInputs || c.noIn1 ? std::vector<float>(kFrames, 0.0f) : in[1]};
        std::vector<float> twinOut[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};

        float* ins[2] = {c.noIn0 ? nullptr : in[0].data(), c.noIn1 ? nullptr : in[1].data()};
        float* outs[2] = {c.noOut0 ? nullptr : out[0].data(), c.noOut1 ? nullptr : out[1].data()};
        record()->processReplacing(record(), c.noInputs ? nullptr : ins, c.noOutputs ? nullptr : outs,
                                   kFrames);
        float* twinIns[2] = {twinIn[0].data(), twinIn[1].data()};
        float* twinOuts[2] = {twinOut[0].data(), twinOut[1].data()};
        twin.getAeffect()->processReplacing(twin.getAeffect(), twinIns, twinOuts, kFrames);

        for (int k = 0; k < 2; ++k) {
            const bool written = !c.noOutputs && !(k == 0 ? c.noOut0 : c.noOut1);
            for (int n = 0; n < kFrames; ++n)
                ASSERT_EQ(out[k][n], written ? twinOut[k][n] : 7.0f)
                    << "block " << b << " side " << k << " " << n;
        }
    }
    // The accumulating entry of hosts before 2.4 is not offered, and takes null buffers too.
    record()->process(record(), nullptr, nullptr, kFrames);
}

INSTANTIATE_TEST_SUITE_P(
    Buffers, NullBufferTest,
    ::testing::Values(NullCase{"NoInputArray", true, false, false, false, false, false},
                      NullCase{"NoLeftInput", false, true, false, false, false, false},
                      NullCase{"NoRightInput", false, false, true, false, false, false},
                      NullCase{"NoInputChannels", false, true, true, false, false, false},
                      NullCase{"NoOutputArray", false, false, false, true, false, false},
                      NullCase{"NoLeftOutput", false, false, false, false, true, false},
                      NullCase{"NoRightOutput", false, false, false, false, false, true},
                      NullCase{"NoBuffersAtAll", true, false, false, true, false, false}),
    [](const ::testing::TestParamInfo<NullCase>& info) { return std::string(info.param.name); });

// One sample at the input bound and around it, through "Main Bypass" (which hands the input to the output
// as the engine received it): within +-1000 it stays as it is; beyond, or not a number, it enters as silence.
TEST_F(EffectTest, InputBeyondTheBoundEntersAsSilence) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float in, out;
    } cases[] = {{999.9f, 999.9f},
                 {-999.9f, -999.9f},
                 {kInputBound, kInputBound},
                 {-kInputBound, -kInputBound},
                 {1000.1f, 0.0f},
                 {-2000.0f, 0.0f},
                 {1e30f, 0.0f},
                 {-1e30f, 0.0f},
                 {inf, 0.0f},
                 {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    make();
    setParameter(kMainBypass, 1.0f);
    dispatch(vst::effMainsChanged, 0, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        std::vector<float> in(kFrames, 0.25f), out0(kFrames), out1(kFrames);
        in[10] = c.in;
        float* ins[2] = {in.data(), in.data()};
        float* outs[2] = {out0.data(), out1.data()};
        record()->processReplacing(record(), ins, outs, kFrames);
        EXPECT_EQ(out0[10], c.out);
        EXPECT_EQ(out1[10], c.out);
        EXPECT_EQ(out0[11], 0.25f); // the samples around it pass as they are
    }
}

// One sample of 1e30 into each factory program leaves no trace: the output is, sample for sample, what the
// same noise with a 0 in its place gives (bounded, decaying as that does), where without the bound some
// programs run past the float range and stay there.
TEST_F(EffectTest, OneRunawaySampleLeavesNoTraceInAnyFactoryProgram) {
    constexpr int kBlocks = 60; // 0.7 s at 44.1 kHz
    auto render = [this](int program, float spike) {
        Vesk e(host.hostCallback(), nullptr);
        e.selectProgram(program);
        e.getAeffect()->dispatcher(e.getAeffect(), vst::effMainsChanged, 0, 1, nullptr, 0.0f);
        std::vector<float> all;
        for (int b = 0; b < kBlocks; ++b) {
            std::vector<float> in[2] = {ferrox_test::lcgNoise(kFrames, 100u + b, 0.05f),
                                        ferrox_test::lcgNoise(kFrames, 200u + b, 0.05f)};
            if (b == 1) in[0][17] = in[1][17] = spike;
            std::vector<float> out[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
            float* ins[2] = {in[0].data(), in[1].data()};
            float* outs[2] = {out[0].data(), out[1].data()};
            e.getAeffect()->processReplacing(e.getAeffect(), ins, outs, kFrames);
            all.insert(all.end(), out[0].begin(), out[0].end());
            all.insert(all.end(), out[1].begin(), out[1].end());
        }
        return all;
    };
    for (int p = 0; p < kNumPrograms; ++p) {
        SCOPED_TRACE(p);
        const std::vector<float> spiked = render(p, 1e30f);
        const std::vector<float> plain = render(p, 0.0f);
        float peak = 0.0f;
        for (size_t i = 0; i < spiked.size(); ++i) {
            ASSERT_EQ(spiked[i], plain[i]) << "sample " << i;
            peak = std::max(peak, std::fabs(spiked[i]));
        }
        EXPECT_LT(peak, 100.0f);
    }
}

#if defined(__x86_64__)
// The control word a host callback sees from inside the block (the time query comes from the block set-up).
std::atomic<unsigned> g_blockMxcsr{0};

vst::intptr controlWordHost(vst::AEffect*, vst::int32 opcode, vst::int32, vst::intptr, void*, float) {
    if (opcode == vst::audioMasterVersion) return 2400;
    if (opcode == vst::audioMasterGetTime) g_blockMxcsr.store(_mm_getcsr());
    return 0;
}

// Flush-to-zero (bit 15) and denormals-are-zero (bit 6) hold inside each block, and the host gets its own
// control word back afterwards, whether it had them off or on.
TEST(DenormalMode, EachBlockFlushesDenormalsAndGivesTheHostItsModeBack) {
    constexpr unsigned kFlushBits = 0x8000u | 0x0040u;
    Vesk effect(&controlWordHost, nullptr);
    vst::AEffect* e = effect.getAeffect();
    e->dispatcher(e, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    const unsigned original = _mm_getcsr();
    for (unsigned hostMode : {original & ~kFlushBits, original | kFlushBits}) {
        std::vector<float> in(kFrames, 1e-39f), out0(kFrames), out1(kFrames);
        float* ins[2] = {in.data(), in.data()};
        float* outs[2] = {out0.data(), out1.data()};
        g_blockMxcsr.store(0);
        _mm_setcsr(hostMode);
        e->processReplacing(e, ins, outs, kFrames);
        const unsigned after = _mm_getcsr();
        _mm_setcsr(original);
        EXPECT_EQ(after, hostMode);
        EXPECT_EQ(g_blockMxcsr.load() & kFlushBits, kFlushBits);
    }
}
#endif

} // namespace
} // namespace ferrox::test
