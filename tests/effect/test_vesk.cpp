// The plug-in object as the host sees it: identity, entry point, construction, resume, programs, NaN.
#include "effect/ParameterTable.h"
#include "engine/ParameterDescriptions.h"
#include "engine/TempoSync.h"
#include "tests/effect/EffectFixture.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <limits>
#include <thread>

namespace ferrox::test {
namespace {

using namespace std::chrono_literals;

TEST_F(EffectTest, IdentityAndLayoutTowardsTheHost) {
    vst::AEffect* e = record();
    EXPECT_EQ(e->magic, vst::kEffectMagic);
    EXPECT_EQ(e->uniqueID, vst::fourCC('V', 'k', 'f', 'x'));
    EXPECT_EQ(e->uniqueID, 0x566b6678);
    EXPECT_EQ(e->version, 1);
    EXPECT_EQ(e->numPrograms, 1);
    EXPECT_EQ(e->numParams, 96);
    EXPECT_EQ(e->numInputs, 2);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->initialDelay, 0);
    EXPECT_EQ(e->flags, vst::effFlagsHasEditor | vst::effFlagsCanReplacing);
    EXPECT_NE(e->processReplacing, nullptr);
    EXPECT_EQ(e->processDoubleReplacing, nullptr);

    char name[vst::kVstMaxEffectNameLen] = {};
    EXPECT_EQ(dispatch(vst::effGetEffectName, 0, 0, name), 1);
    EXPECT_STREQ(name, "Ferrox");
    char vendor[vst::kVstMaxVendorStrLen] = {};
    EXPECT_EQ(dispatch(vst::effGetVendorString, 0, 0, vendor), 1);
    EXPECT_EQ(std::strlen(vendor), 16u);
    char product[vst::kVstMaxProductStrLen] = {};
    EXPECT_EQ(dispatch(vst::effGetProductString, 0, 0, product), 1);
    EXPECT_EQ(std::strlen(product), 36u);

    EXPECT_EQ(dispatch(vst::effGetVstVersion), 2400);
    EXPECT_EQ(dispatch(vst::effGetVendorVersion), 0);
    EXPECT_EQ(dispatch(vst::effGetPlugCategory), 0);
    EXPECT_EQ(dispatch(vst::effGetTailSize), 0);
    EXPECT_EQ(dispatch(vst::effCanBeAutomated, 17), 1);
    char number[] = "0.5";
    EXPECT_EQ(dispatch(vst::effString2Parameter, 0, 0, number), 0);
    void* chunk = nullptr;
    EXPECT_EQ(dispatch(vst::effGetChunk, 0, 0, &chunk), 0);
    EXPECT_EQ(dispatch(vst::effSetChunk, 0, 16, number), 0);
}

TEST_F(EffectTest, WithoutAnEditorTheFlagStaysClear) {
    RecordingEditor::makeEditors = false;
    make();
    RecordingEditor::makeEditors = true;
    EXPECT_EQ(record()->flags, vst::effFlagsCanReplacing);
    EXPECT_EQ(vesk().getEditor(), nullptr);
    setParameter(kDlyLFb, 0.5f); // no editor to tell
    EXPECT_FLOAT_EQ(getParameter(kDlyLFb), 0.5f);
}

TEST_F(EffectTest, HostThatAnswersVersionZeroGetsNoEffect) {
    host.version = 0;
    EXPECT_EQ(pluginMain(host.hostCallback(), makeRecordingEditor), nullptr);
    EXPECT_EQ(createEffectInstance(host.hostCallback(), makeRecordingEditor), nullptr);
    EXPECT_EQ(pluginMain(nullptr, makeRecordingEditor), nullptr);
}

TEST_F(EffectTest, EntryPointMakesAnEffectThatEffCloseDeletes) {
    const int deletedBefore = RecordingEditor::deleted;
    vst::AEffect* e = pluginMain(host.hostCallback(), makeRecordingEditor);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->magic, vst::kEffectMagic);
    EXPECT_EQ(e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(RecordingEditor::deleted, deletedBefore + 1); // the effect took its editor with it
}

// Construction runs suspend and "Rvb Type" itself and keeps no hold of the engine: a suspend from another
// thread then completes at once.
TEST_F(EffectTest, ConstructionKeepsNoHoldOfTheEngine) {
    make();
    auto other = std::async(std::launch::async, [this] { vesk().suspend(); });
    EXPECT_EQ(other.wait_for(5s), std::future_status::ready);
}

TEST_F(EffectTest, ConstructionValuesWhateverProgramZeroHolds) {
    make();
    // Program 0 holds something else at a few indices (new-record defaults or the factory set)...
    int differing = 0;
    for (int i = 0; i < kNumOwnParameters; ++i)
        if (vesk().getProgramRecord(0)->getParameter(i) != kParameterDescriptions[i].start) ++differing;
    EXPECT_GT(differing, 0);
    // ...and the engine starts from the construction values all the same.
    for (int i = 0; i < kNumOwnParameters; ++i)
        EXPECT_FLOAT_EQ(getParameter(i), kParameterDescriptions[i].start) << "parameter " << i;
    EXPECT_FLOAT_EQ(getParameter(kVcoOn), 1.0f);
    EXPECT_FLOAT_EQ(getParameter(kRvbDamp), 0.1f);
    EXPECT_FLOAT_EQ(getParameter(kDlyLRange), 2.5f / 3.0f);
    EXPECT_EQ(vesk().getCurrentProgram(), 0);
    EXPECT_FLOAT_EQ(vesk().getTempoNormalized(), 90.0f / 370.0f);
}

// Suspend and resume wait for a block under way (the audio thread never waits for them: see
// test_audio_thread.cpp).
TEST_F(EffectTest, SuspendAndResumeWaitForARunningBlock) {
    make();
    host.holdTimeQueries();
    auto block = std::async(std::launch::async, [this] { process(64); });
    host.waitUntilHeld();
    auto suspend = std::async(std::launch::async, [this] { dispatch(vst::effMainsChanged, 0, 0); });
    EXPECT_EQ(suspend.wait_for(200ms), std::future_status::timeout);
    host.release();
    EXPECT_EQ(block.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(suspend.wait_for(5s), std::future_status::ready);
}

struct ResumeCase {
    float sampleRate;
    vst::intptr latency;
    float expectRate;
    int expectMeterDelay;
};

class ResumeTest : public EffectTest, public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(ResumeTest, ReadsSampleRateAndLatencyReplacingOutOfRangeValues) {
    const ResumeCase& c = GetParam();
    host.outputLatency = c.latency;
    make();
    dispatch(vst::effSetSampleRate, 0, 0, nullptr, c.sampleRate);
    dispatch(vst::effSetBlockSize, 0, 512);
    dispatch(vst::effMainsChanged, 0, 1);
    EXPECT_FLOAT_EQ(vesk().engineState().sampleRate, c.expectRate);
    EXPECT_EQ(vesk().engineState().sampleRateInt, static_cast<int>(c.expectRate));
    EXPECT_EQ(vesk().engineState().meterDelay, c.expectMeterDelay);
    EXPECT_EQ(vesk().engineState().delayBuf[0].size(), static_cast<size_t>(5 * c.expectRate + 1));
}

INSTANTIATE_TEST_SUITE_P(
    RatesAndLatencies, ResumeTest,
    ::testing::Values(ResumeCase{48000.0f, 256, 48000.0f, 256}, ResumeCase{96000.0f, 44100, 96000.0f, 44100},
                      ResumeCase{4096.0f, 1, 4096.0f, 1}, ResumeCase{200000.0f, 0, 200000.0f, 1024},
                      ResumeCase{352800.0f, 512, 352800.0f, 512}, ResumeCase{768000.0f, 64, 768000.0f, 64},
                      ResumeCase{4095.0f, 44101, 44100.0f, 1024}, ResumeCase{768001.0f, -5, 44100.0f, 1024},
                      ResumeCase{0.0f, 512, 44100.0f, 512}));

TEST_F(EffectTest, EveryResumeReReadsRateAndLatency) {
    make();
    host.outputLatency = 300;
    dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    dispatch(vst::effMainsChanged, 0, 1);
    EXPECT_EQ(vesk().engineState().meterDelay, 300);
    dispatch(vst::effMainsChanged, 0, 0);
    host.outputLatency = 64;
    dispatch(vst::effSetSampleRate, 0, 0, nullptr, 88200.0f);
    dispatch(vst::effMainsChanged, 0, 2); // any non-zero value resumes
    EXPECT_FLOAT_EQ(vesk().engineState().sampleRate, 88200.0f);
    EXPECT_EQ(vesk().engineState().meterDelay, 64);
}

// A host that resumes at its project rate and then, already running, sets the rate of the material it is
// about to process. The order is an audio editor's applying an effect to a 48 kHz track in a 44.1 kHz project
// (queries of names, texts and properties left out). On the plain path (no clocked delay, fully wet, no
// feedback) each side's impulse must come out after exactly trunc(t fs / 1000) samples at the new rate.
struct RunningRateCase {
    const char* name;
    float projectRate;    // the rate of the resume
    float trackRate;      // the rate set while running
    bool repeatTrackRate; // the track rate is set again after the first block
};

class RunningRateTest : public EffectTest, public ::testing::WithParamInterface<RunningRateCase> {};

TEST_P(RunningRateTest, RateSetWhileRunningHoldsFromTheNextBlockToTheSample) {
    const RunningRateCase& c = GetParam();
    constexpr int kBlock = 8192;
    // 61.55 ms and 501.65 ms of the 5000 ms range: never near a whole number of samples at these rates.
    const float leftValue = 0.01231f, rightValue = 0.10033f;
    make();
    dispatch(vst::effSetSampleRate, 0, 0, nullptr, c.trackRate);
    dispatch(vst::effSetBlockSize, 0, 512);
    dispatch(vst::effIdentify);
    dispatch(vst::effOpen);
    dispatch(vst::effSetSampleRate, 0, 0, nullptr, c.trackRate);
    dispatch(vst::effSetBlockSize, 0, 512);
    dispatch(vst::effSetProgram, 0, 0);
    dispatch(vst::effSetSampleRate, 0, 0, nullptr, c.projectRate);
    dispatch(vst::effSetBlockSize, 0, kBlock);
    dispatch(vst::effMainsChanged, 0, 1);
    dispatch(vst::effStartProcess);
    const struct {
        int index;
        float value;
    } settings[] = {{kVcoOn, 0.0f},  {kMainMix, 1.0f},       {kDlyLFb, 0.0f},
                    {kDlyRFb, 0.0f}, {kDlyLTime, leftValue}, {kDlyRTime, rightValue}};
    for (const auto& s : settings)
        setParameter(s.index, s.value);
    dispatch(vst::effSetSampleRate, 0, 0, nullptr, c.trackRate);
    dispatch(vst::effSetBlockSize, 0, kBlock);

    const float fs = c.trackRate;
    EXPECT_FLOAT_EQ(vesk().engineState().sampleRate, fs);
    EXPECT_EQ(vesk().engineState().delayBuf[0].size(), static_cast<size_t>(5 * fs + 1));
    long expected[2];
    for (int side = 0; side < 2; ++side) {
        const double samples = 5000.0 * (side ? rightValue : leftValue) * fs / 1000.0;
        const double fraction = samples - std::floor(samples);
        ASSERT_TRUE(fraction > 0.05 && fraction < 0.95) << "case too close to an integer: " << samples;
        expected[side] = static_cast<long>(samples);
    }

    const int blocks = static_cast<int>(std::max(expected[0], expected[1]) / kBlock) + 2;
    std::vector<float> in[2], out[2];
    for (int side = 0; side < 2; ++side) {
        in[side].assign(static_cast<size_t>(blocks) * kBlock, 0.0f);
        out[side].assign(in[side].size(), 0.0f);
        in[side][0] = 1.0f;
    }
    vst::AEffect* e = record();
    for (int b = 0; b < blocks; ++b) {
        if (c.repeatTrackRate && b == 1) dispatch(vst::effSetSampleRate, 0, 0, nullptr, c.trackRate);
        const size_t at = static_cast<size_t>(b) * kBlock;
        float* ins[2] = {in[0].data() + at, in[1].data() + at};
        float* outs[2] = {out[0].data() + at, out[1].data() + at};
        e->processReplacing(e, ins, outs, kBlock);
    }
    dispatch(vst::effStopProcess);
    dispatch(vst::effMainsChanged, 0, 0);
    for (int side = 0; side < 2; ++side) {
        long first = -1;
        for (size_t i = 0; i < out[side].size() && first < 0; ++i)
            if (std::fabs(out[side][i]) > 1e-4f) first = static_cast<long>(i);
        EXPECT_EQ(first, expected[side]) << "side " << side;
    }
}

INSTANTIATE_TEST_SUITE_P(
    HostOrders, RunningRateTest,
    ::testing::Values(RunningRateCase{"ProjectAt44k1TrackAt48k", 44100.0f, 48000.0f, false},
                      RunningRateCase{"ProjectAt96kTrackAt44k1", 96000.0f, 44100.0f, false},
                      // The same rate again while running must not clear the line holding the impulse.
                      RunningRateCase{"TrackRateSetAgainInsideTheEcho", 44100.0f, 48000.0f, true}),
    [](const ::testing::TestParamInfo<RunningRateCase>& info) { return std::string(info.param.name); });

TEST_F(EffectTest, RateSetWhileSuspendedWaitsForTheResume) {
    make();
    dispatch(vst::effMainsChanged, 0, 1);
    dispatch(vst::effMainsChanged, 0, 0);
    dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    EXPECT_FLOAT_EQ(vesk().engineState().sampleRate, 44100.0f);
    dispatch(vst::effMainsChanged, 0, 1);
    EXPECT_FLOAT_EQ(vesk().engineState().sampleRate, 48000.0f);
}

TEST_F(EffectTest, ResumeAsksForMidiThenTheTempoClampedIntoRange) {
    host.tempo = 20.0;
    make();
    host.clearCalls();
    dispatch(vst::effMainsChanged, 0, 1);
    const auto calls = host.calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0].opcode, vst::audioMasterWantMidi);
    EXPECT_EQ(calls[0].value, 1);
    EXPECT_EQ(calls[1].opcode, vst::audioMasterGetTime);
    EXPECT_EQ(calls[1].value, vst::kVstTempoValid);
    EXPECT_EQ(host.callsOf(vst::audioMasterGetTime).size(), 1u);
    EXPECT_FLOAT_EQ(vesk().engineState().tempoBpm, 30.0f);
    EXPECT_FLOAT_EQ(vesk().getTempoNormalized(), 0.0f);
}

struct ProductCase {
    bool answers;
    const char* product;
    bool isAUAdapter;
};

class HostDetectionTest : public EffectTest, public ::testing::WithParamInterface<ProductCase> {};

// The AU adapter is recognised by the exact product name only; it is not asked for the tempo at resume,
// while every block still asks, as with any host.
TEST_P(HostDetectionTest, ExactProductNameDecidesTheResumeTempoQuery) {
    const ProductCase& c = GetParam();
    host.answersProductString = c.answers;
    host.productString = c.product;
    host.tempo = 90.0;
    make();
    EXPECT_EQ(vesk().isAUAdapterHost(), c.isAUAdapter);

    host.clearCalls();
    dispatch(vst::effMainsChanged, 0, 1);
    EXPECT_EQ(host.callsOf(vst::audioMasterGetTime).size(), c.isAUAdapter ? 0u : 1u);
    EXPECT_FLOAT_EQ(vesk().engineState().tempoBpm, c.isAUAdapter ? 120.0f : 90.0f);

    host.clearCalls();
    process(32);
    const auto times = host.callsOf(vst::audioMasterGetTime);
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[0].value, vst::kVstTempoValid);
    EXPECT_EQ(times[1].value, vst::kVstPpqPosValid);
    EXPECT_FLOAT_EQ(vesk().engineState().tempoBpm, 90.0f);
}

INSTANTIATE_TEST_SUITE_P(Products, HostDetectionTest,
                         ::testing::Values(ProductCase{true, "VSTAUAdapter", true},
                                           ProductCase{true, "VSTAUAdapter2", false},
                                           ProductCase{true, "vstauadapter", false},
                                           ProductCase{true, "VSTAUAdapte", false},
                                           ProductCase{true, "", false}, ProductCase{false, "", false},
                                           ProductCase{true, "Some DAW", false}));

// Selecting a program: the editor hears first; the host gets 48 bracketed automation groups in index order
// and one display refresh; the program itself is not written back.
TEST_F(EffectTest, SelectProgramNotifiesEditorThenHostInOrder) {
    make();
    CProgram* program = vesk().getProgramRecord(7);
    ASSERT_NE(program, nullptr);
    for (int i = 0; i < kNumOwnParameters; ++i)
        program->setParameter(i, static_cast<float>((i * 7) % 10) / 9.0f);
    float before[kNumOwnParameters];
    for (int i = 0; i < kNumOwnParameters; ++i)
        before[i] = program->getParameter(i);

    RecordingEditor* editor = RecordingEditor::last;
    ASSERT_NE(editor, nullptr);
    editor->clear();
    host.clearCalls();
    vesk().selectProgram(7);

    EXPECT_EQ(vesk().getCurrentProgram(), 7);
    EXPECT_EQ(dispatch(vst::effGetProgram), 0);
    const auto calls = host.calls();
    ASSERT_EQ(calls.size(), 48u * 4u + 1u);
    for (int i = 0; i < kNumOwnParameters; ++i) {
        const HostCall* g = &calls[4 * i];
        EXPECT_EQ(g[0].opcode, vst::audioMasterBeginEdit);
        EXPECT_EQ(g[1].opcode, vst::audioMasterAutomate);
        EXPECT_EQ(g[2].opcode, vst::audioMasterAutomate);
        EXPECT_EQ(g[3].opcode, vst::audioMasterEndEdit);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(g[k].index, i);
        EXPECT_FLOAT_EQ(g[1].opt, getParameter(i)) << i; // the value read back from the effect
        EXPECT_FLOAT_EQ(g[2].opt, before[i]) << i;       // the program's value
    }
    EXPECT_EQ(calls.back().opcode, vst::audioMasterUpdateDisplay);
    for (int i = 0; i < kNumOwnParameters; ++i)
        EXPECT_EQ(program->getParameter(i), before[i]) << i;

    const auto events = editor->events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().what, "programWillLoad");
    int pushed = 0;
    for (const EditorEvent& ev : events)
        if (ev.what == "setParameter") {
            EXPECT_EQ(ev.index, pushed++);
        }
    EXPECT_EQ(pushed, kNumOwnParameters);
    EXPECT_EQ(events.back().what, "tempoChanged"); // tempo sync for all three targets at the end
}

// The pushed values bypass the preset-system base: with learn armed no learn target is taken, with unlearn
// armed no assignment is removed. An ordinary change does both, so the two checks can tell.
TEST_F(EffectTest, SelectProgramLeavesLearnAndUnlearnAlone) {
    make();
    vesk().startLearn();
    vesk().selectProgram(7);
    EXPECT_TRUE(vesk().getControllerMap().learnArmed());
    EXPECT_EQ(vesk().getControllerMap().learnTarget(), -1);
    setParameter(kDlyLFbPan, 0.3f);
    EXPECT_EQ(vesk().getControllerMap().learnTarget(), kDlyLFbPan);
    vesk().stopLearn();

    vesk().assignController(kDlyLFbPan, 20);
    vesk().startUnlearn();
    vesk().selectProgram(7);
    EXPECT_TRUE(vesk().getControllerMap().unlearnArmed());
    EXPECT_EQ(vesk().getControllerOfParameter(kDlyLFbPan), 20);
    setParameter(kDlyLFbPan, 0.3f);
    EXPECT_EQ(vesk().getControllerOfParameter(kDlyLFbPan), kNotAssigned);
    EXPECT_FALSE(vesk().getControllerMap().unlearnArmed());
}

TEST_F(EffectTest, SelectProgramOutsideTheBankDoesNothing) {
    make();
    host.clearCalls();
    vesk().selectProgram(61);
    vesk().selectProgram(-1);
    EXPECT_TRUE(host.calls().empty());
    EXPECT_EQ(vesk().getCurrentProgram(), 0);
}

// A tempo-synchronised program: the synchronised time shows, and Time values sent in "note" mode change
// nothing.
TEST_F(EffectTest, NoteModeTimeShowsTheSynchronisedTime) {
    make();
    setParameter(kDlyLNum, 0.0f);              // numerator 1
    setParameter(kDlyLDen, stepCenter(3, 13)); // denominator 4
    setParameter(kDlyLMode, 1.0f);             // "note"
    EXPECT_EQ(display(35), "500.000000");      // a quarter note at 120 BPM
    const float stored = getParameter(kDlyLTime);
    setParameter(kDlyLTime, 0.9f);
    EXPECT_EQ(getParameter(kDlyLTime), stored);
    EXPECT_EQ(display(35), "500.000000");
    vesk().setTempoNormalized(0.5f); // 215 BPM
    EXPECT_FLOAT_EQ(vesk().engineState().tempoBpm, 215.0f);
    EXPECT_EQ(display(35), "279.069763"); // 240000 / (4 * 215) in single precision
}

TEST_F(EffectTest, ManualTempoTellsTheEditor) {
    make();
    RecordingEditor* editor = RecordingEditor::last;
    editor->clear();
    vesk().setTempoNormalized(1.0f);
    EXPECT_FLOAT_EQ(vesk().engineState().tempoBpm, 400.0f);
    EXPECT_FLOAT_EQ(vesk().getTempoNormalized(), 1.0f);
    vesk().setTempoNormalized(0.0f);
    EXPECT_FLOAT_EQ(vesk().engineState().tempoBpm, 30.0f);
    vesk().setTempoNormalized(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(vesk().engineState().tempoBpm, 30.0f);
    const auto events = editor->events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].what, "tempoChanged");
    EXPECT_FLOAT_EQ(events[0].value, 1.0f);
    EXPECT_FLOAT_EQ(events[1].value, 0.0f);
}

// Every parameter change reaches the editor and the current program; the program keeps the value limited
// to 0..1 while the effect reports it as received.
TEST_F(EffectTest, ParameterChangesReachEditorAndCurrentProgram) {
    make();
    RecordingEditor* editor = RecordingEditor::last;
    editor->clear();
    setParameter(kDlyLFbPan, 1.7f);
    setParameter(kDlyRFbPan, -0.2f);
    EXPECT_FLOAT_EQ(getParameter(kDlyLFbPan), 1.7f);
    EXPECT_FLOAT_EQ(getParameter(kDlyRFbPan), -0.2f);
    EXPECT_FLOAT_EQ(vesk().getProgramRecord(0)->getParameter(kDlyLFbPan), 1.0f);
    EXPECT_FLOAT_EQ(vesk().getProgramRecord(0)->getParameter(kDlyRFbPan), 0.0f);
    const auto events = editor->events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].index, 5);
    EXPECT_FLOAT_EQ(events[0].value, 1.7f);
}

// A host sending NaN, infinities or values far outside 0..1: getParameter reports them as received, the
// program stores limited values, and the audio stays finite.
TEST_F(EffectTest, NonFiniteAndOutOfRangeValuesNeverReachTheAudio) {
    make();
    dispatch(vst::effMainsChanged, 0, 1);
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 1e30f, -1e30f};
    for (float v : values) {
        for (int i = 0; i < kNumOwnParameters; ++i) {
            if (i == 35 || i == 36) continue; // a Time value is kept only in "time" mode; see below
            setParameter(i, v);
            const float back = getParameter(i);
            if (std::isnan(v)) {
                EXPECT_TRUE(std::isnan(back)) << i;
            } else {
                EXPECT_EQ(back, v) << i;
            }
            const float stored = vesk().getProgramRecord(0)->getParameter(i);
            EXPECT_TRUE(stored >= 0.0f && stored <= 1.0f) << i;
        }
        std::vector<float> in0(256), in1(256), out0(256), out1(256);
        for (int n = 0; n < 256; ++n)
            in0[n] = in1[n] = std::sin(0.05f * n);
        float* in[2] = {in0.data(), in1.data()};
        float* out[2] = {out0.data(), out1.data()};
        for (int b = 0; b < 8; ++b) {
            record()->processReplacing(record(), in, out, 256);
            for (int n = 0; n < 256; ++n) {
                ASSERT_TRUE(std::isfinite(out0[n])) << "value " << v << " sample " << n;
                ASSERT_TRUE(std::isfinite(out1[n])) << "value " << v << " sample " << n;
            }
        }
    }
    setParameter(kDlyLMode, 0.0f);
    setParameter(kDlyLTime, std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(std::isnan(getParameter(kDlyLTime)));
    EXPECT_TRUE(std::isfinite(static_cast<float>(vesk().engineState().delayTimeMs[0])));
}

// effSetProgram changes nothing: no program is selected, no parameter moves, the host hears nothing.
TEST_F(EffectTest, HostSeesOneProgramNumberZeroWhateverItAsks) {
    make();
    vesk().selectProgram(3);
    EXPECT_EQ(dispatch(vst::effGetProgram), 0);
    float before[kNumOwnParameters];
    for (int i = 0; i < kNumOwnParameters; ++i)
        before[i] = getParameter(i);
    host.clearCalls();
    for (vst::intptr program : {0, 1, 5, 60})
        dispatch(vst::effSetProgram, 0, program);
    EXPECT_TRUE(host.calls().empty());
    for (int i = 0; i < kNumOwnParameters; ++i)
        EXPECT_EQ(getParameter(i), before[i]) << i;
    EXPECT_EQ(vesk().getCurrentProgram(), 3);
    EXPECT_EQ(dispatch(vst::effGetProgram), 0);
}

TEST_F(EffectTest, ProgramNamesThroughTheHost) {
    make();
    vesk().selectProgram(4);
    RecordingEditor* editor = RecordingEditor::last;
    editor->clear();
    char longName[] = "abcdefghijklmnopqrstuvwxyz1234"; // 30 characters
    dispatch(vst::effSetProgramName, 0, 0, longName);
    EXPECT_EQ(text(vst::effGetProgramName, 0), "abcdefghijklmnopqrstuvwx");
    const auto events = editor->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].what, "programNameChanged");
    EXPECT_EQ(events[0].index, 4);
    EXPECT_EQ(events[0].text, "abcdefghijklmnopqrstuvwx");

    char name[64];
    std::memset(name, 0x7f, sizeof(name));
    EXPECT_EQ(dispatch(vst::effGetProgramNameIndexed, 60, 0, name), 1);
    EXPECT_STREQ(name, vesk().getProgramRecord(60)->name());
    std::memset(name, 0x7f, sizeof(name));
    EXPECT_EQ(dispatch(vst::effGetProgramNameIndexed, 61, 0, name), 0);
    EXPECT_EQ(name[0], 0x7f); // nothing written
    EXPECT_EQ(dispatch(vst::effGetProgramNameIndexed, -1, 0, name), 0);

    host.clearCalls();
    vesk().renameCurrentProgram("short");
    EXPECT_EQ(text(vst::effGetProgramName, 0), "short");
    vesk().renameCurrentProgram(nullptr);
    EXPECT_EQ(text(vst::effGetProgramName, 0), "short");
    EXPECT_EQ(host.callsOf(vst::audioMasterUpdateDisplay).size(), 2u);
}

TEST_F(EffectTest, SetParameterNotifyHostBracketsTwoAutomations) {
    make();
    setParameter(kDlyLMode, 1.0f); // "note": a Time value is then ignored by the effect
    host.clearCalls();
    const float before = getParameter(kDlyLTime);
    vesk().setParameterNotifyHost(35, 0.9f);
    const auto calls = host.calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].opcode, vst::audioMasterBeginEdit);
    EXPECT_EQ(calls[1].opcode, vst::audioMasterAutomate);
    EXPECT_FLOAT_EQ(calls[1].opt, before); // what the effect holds
    EXPECT_EQ(calls[2].opcode, vst::audioMasterAutomate);
    EXPECT_FLOAT_EQ(calls[2].opt, 0.9f); // what was asked
    EXPECT_EQ(calls[3].opcode, vst::audioMasterEndEdit);
}

TEST_F(EffectTest, ZeroFrameBlockStillAsksTheHost) {
    make();
    host.tempo = 140.0;
    host.clearCalls();
    process(0);
    EXPECT_EQ(host.callsOf(vst::audioMasterGetTime).size(), 2u);
    EXPECT_FLOAT_EQ(vesk().engineState().tempoBpm, 140.0f);
}

} // namespace
} // namespace ferrox::test
