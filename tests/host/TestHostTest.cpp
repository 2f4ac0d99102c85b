// Tests of the scripted test host itself, against the small fake plug-in built next to them.
#include "tools/TestHost.h"

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace ferrox {
namespace {

using test::firstAbove;
using test::peakIndex;

// Checks the scripted host by loading a fake plug-in and comparing what each side saw. Settings
// made on the TestHost are answered to the plug-in through callbacks, and the fake exposes what it
// received as parameter values, which the tests read back with getParameter. Larger quantities
// come back divided by 1000, so a tempo of 93.5 reads as 0.0935. Anything the plug-in asks for
// while loading or starting has to be scripted before that call.
constexpr const char* kFake = FAKE_PLUGIN_PATH;

// A load failure is recorded with EXPECT_TRUE because ASSERT_TRUE cannot be used in a function
// that returns a value. The host is returned even then, so the calling test carries on.
std::unique_ptr<TestHost> loadedFake() {
    auto host = std::make_unique<TestHost>();
    EXPECT_TRUE(host->load(kFake)) << host->lastError();
    return host;
}

TEST(TestHostLoading, ReportsAMissingLibraryByPath) {
    TestHost host;
    EXPECT_FALSE(host.load("/nonexistent/NoSuch.so"));
    // The message must carry the path so that a failed load can be traced to the file that was
    // asked for.
    EXPECT_NE(host.lastError().find("/nonexistent/NoSuch.so"), std::string::npos);
    EXPECT_FALSE(host.isLoaded());
}

TEST(TestHostLoading, ReportsALibraryWithoutEntryPoint) {
    TestHost host;
    // Any shared library without VSTPluginMain: the C library's math part is always there.
    EXPECT_FALSE(host.load("libm.so.6"));
    // Naming the symbol separates a library that opened but lacks the entry point from one that
    // could not be opened at all.
    EXPECT_NE(host.lastError().find("VSTPluginMain"), std::string::npos);
}

TEST(TestHostLoading, VersionZeroGivesNoEffect) {
    TestHost host;
    host.setHostVersion(0);
    EXPECT_FALSE(host.load(kFake));
    EXPECT_NE(host.lastError().find("no effect"), std::string::npos);
    // The single version request proves that the entry point really ran and gave up on the answer
    // 0, rather than the load failing earlier.
    EXPECT_EQ(host.callCount(vst::audioMasterVersion), 1);
}

TEST(TestHostLoading, AnswersCallbacksMadeInsideTheEntryPoint) {
    // The fake asks for the product string before the host has its record; it reports it back.
    TestHost host;
    // The string must be set before load, because the fake asks for it from inside its entry
    // point.
    host.setProductString("Scripted Host 7");
    ASSERT_TRUE(host.load(kFake)) << host.lastError();
    EXPECT_EQ(host.productString(), "Scripted Host 7");
    EXPECT_EQ(host.effectName(), "FakeDelay");
    EXPECT_EQ(host.numParams(), 8);
    EXPECT_EQ(host.numPrograms(), 3);
    EXPECT_EQ(host.vstVersion(), 2400);
}

TEST(TestHostLoading, UnloadAndReloadGiveAFreshInstance) {
    auto host = loadedFake();
    host->setParameter(0, 0.25f);
    host->unload();
    EXPECT_FALSE(host->isLoaded());
    ASSERT_TRUE(host->load(kFake));
    // The 0.25 written before unload is gone, so the second load did not reuse the old plug-in
    // state.
    EXPECT_EQ(host->getParameter(0), 0.0f);
}

TEST(TestHostParameters, FindsParametersByExactName) {
    auto host = loadedFake();
    EXPECT_EQ(host->findParameter("Delay"), 0);
    EXPECT_EQ(host->findParameter("Ppq Seen"), 6);
    EXPECT_EQ(host->findParameter("CanDo Seen"), 7);
    // Lookup is case-sensitive and takes no prefixes: "delay" and "Dela" both give -1.
    EXPECT_EQ(host->findParameter("delay"), -1);
    EXPECT_EQ(host->findParameter("Dela"), -1);
    EXPECT_EQ(host->parameterLabel(0), "smp");
    host->setParameter(1, 0.75f);
    EXPECT_EQ(host->parameterDisplay(1), "0.750");
}

TEST(TestHostParameters, ListsIndexedProgramNamesUntilThePluginSaysNo) {
    auto host = loadedFake();
    std::string name;
    ASSERT_TRUE(host->programNameIndexed(2, name));
    EXPECT_EQ(name, "Fake C");
    EXPECT_FALSE(host->programNameIndexed(3, name));
    // A refused index leaves the caller's string untouched, so it still holds the name from index
    // 2, the last of three programs.
    EXPECT_EQ(name, "Fake C");
}

// The impulse comes out after exactly the plug-in's delay, at every block size, including blocks that do not
// divide the delay.
TEST(TestHostAudio, ImpulseArrivesAfterTheDelayAtEveryBlockSize) {
    struct Case {
        float delayValue;
        long delaySamples;
        int block;
    };
    // The delay in samples is 1000 times the parameter value. With 777 samples and blocks of 64,
    // the impulse comes out after twelve whole blocks and 9 samples more, so the delay line must
    // carry over between calls. Blocks of one sample and a delay of zero cover the extremes.
    const Case cases[] = {
        {0.1f, 100, 512}, {0.1f, 100, 1}, {0.777f, 777, 64}, {0.5f, 500, 333}, {0.0f, 0, 7}};
    for (const Case& c : cases) {
        auto host = loadedFake();
        host->start(48000.0f, c.block);
        host->setParameter(0, c.delayValue);
        std::vector<float> inL(2000, 0.0f), inR(2000, 0.0f), outL(2000), outR(2000);
        // The sides differ in position, sign and height, so swapped or mixed channels would be
        // noticed.
        inL[10] = 1.0f;
        inR[20] = -0.5f;
        host->processStereo(inL.data(), inR.data(), outL.data(), outR.data(), 2000, c.block);
        EXPECT_EQ(peakIndex(outL), 10 + c.delaySamples) << "block " << c.block;
        EXPECT_EQ(peakIndex(outR), 20 + c.delaySamples) << "block " << c.block;
        EXPECT_FLOAT_EQ(outR[static_cast<size_t>(20 + c.delaySamples)], -0.5f);
    }
}

TEST(TestHostAudio, DisconnectedRightInputIsReportedThroughThePinQuery) {
    auto host = loadedFake();
    host->start(44100.0f, 64);
    // The arguments select an input, pin 1, which is the right one, and mark it as not connected.
    host->setPinConnected(true, 1, false);
    std::vector<float> inL(256, 0.0f), inR(256, 0.0f), outL(256), outR(256);
    inL[5] = 1.0f;
    host->processStereo(inL.data(), inR.data(), outL.data(), outR.data(), 256, 64);
    EXPECT_EQ(firstAbove(outR, 0.5f), 5); // the fake copies the left input to a disconnected right
    // 256 frames in blocks of 64 make four calls, so at least one pin query per block is expected.
    EXPECT_GE(host->callCount(vst::audioMasterPinConnected), 4);
}

TEST(TestHostTime, AnswersTempoAndPositionOrNoRecord) {
    auto host = loadedFake();
    host->start(44100.0f, 441);
    host->setTempo(93.5);
    host->setPpqPosition(8.0);
    std::vector<float> in(441, 0.0f), out(441);
    // Both inputs may share one buffer here, as the test looks only at the time information and
    // not at the sound.
    float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {out.data(), out.data()};
    host->processReplacing(ins, outs, 441);
    // The fake stores the tempo it was told in parameter 2 and the position in parameter 6, both
    // divided by 1000: 93.5 becomes 0.0935 and 8 becomes 0.008.
    EXPECT_FLOAT_EQ(host->getParameter(2), 0.0935f);
    EXPECT_FLOAT_EQ(host->getParameter(6), 0.008f);
    host->setTimeInfoAvailable(false);
    host->processReplacing(ins, outs, 441);
    // Without a time record the fake reports -1, which cannot be confused with a real tempo.
    EXPECT_FLOAT_EQ(host->getParameter(2), -1.0f);
}

TEST(TestHostTime, PlayingTransportAdvancesThePpqPositionWithTheTempo) {
    auto host = loadedFake();
    host->start(44100.0f, 441);
    host->setTempo(120.0); // two beats per second: 441 frames are 0.02 beats
    host->setPpqPosition(1.0);
    host->setTransportPlaying(true);
    // Recording is switched on before the first block so that the list below holds one entry for
    // each block.
    host->setRecordTimeRequests(true);
    std::vector<float> in(441, 0.0f), out(441);
    float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {out.data(), out.data()};
    for (int i = 0; i < 50; ++i)
        host->processReplacing(ins, outs, 441);
    // The 50th block asked after 49 blocks had moved the position on.
    EXPECT_NEAR(host->getParameter(6) * 1000.0, 1.0 + 49 * 0.02, 1e-3);
    // One request per block gives 50 entries. Each entry is the set of flags the plug-in asked
    // for, here tempo and position.
    const auto requests = host->timeRequests();
    ASSERT_EQ(requests.size(), 50u);
    EXPECT_EQ(requests[0], vst::kVstTempoValid | vst::kVstPpqPosValid);
}

TEST(TestHostResume, PluginReadsLatencyAndAsksForMidi) {
    auto host = loadedFake();
    // The latency is set before start because the plug-in reads it while starting; 256 samples
    // come back as 0.256.
    host->setOutputLatency(256);
    // Loading alone must not ask for MIDI, so the later true can only come from start.
    EXPECT_FALSE(host->midiWanted());
    host->start(44100.0f, 512);
    EXPECT_FLOAT_EQ(host->getParameter(4), 0.256f);
    EXPECT_TRUE(host->midiWanted());
}

TEST(TestHostResume, CanDoAnswersAreScripted) {
    // Both scripted answers are tried, a yes of 1 and a no of -1. Parameter 7 returns the answer
    // unscaled.
    for (const vst::intptr answer : {vst::intptr{1}, vst::intptr{-1}}) {
        TestHost host;
        host.setCanDo("sendVstMidiEvent", answer);
        ASSERT_TRUE(host.load(kFake));
        host.start(44100.0f, 512);
        EXPECT_FLOAT_EQ(host.getParameter(7), static_cast<float>(answer));
    }
    auto unscripted = loadedFake();
    unscripted->start(44100.0f, 512);
    // A capability that was never scripted is answered with 0, which is neither yes nor no.
    EXPECT_FLOAT_EQ(unscripted->getParameter(7), 0.0f);
}

TEST(TestHostEditor, DrivesTheEditorOpcodes) {
    auto host = loadedFake();
    vst::ERect rect{};
    ASSERT_TRUE(host->editorRect(rect));
    // Size is taken as a difference of edges, so the test does not depend on where the rectangle
    // starts.
    EXPECT_EQ(rect.right - rect.left, 875);
    EXPECT_EQ(rect.bottom - rect.top, 171);
    host->editorOpen(nullptr);
    host->editorIdle();
    host->editorIdle();
    host->editorClose();
    EXPECT_EQ(host->vendorVersion(), 4);
}

TEST(TestHostEvents, DeliversEveryMidiEventOfABlock) {
    auto host = loadedFake();
    host->start(44100.0f, 512);
    std::vector<vst::VstMidiEvent> events(5, vst::VstMidiEvent{});
    for (size_t i = 0; i < events.size(); ++i) {
        // 0xB0 is a MIDI control change on the first channel. The cast is needed because the data
        // bytes are plain char, which cannot hold 0xB0 as a positive value where char is signed.
        events[i].midiData[0] = static_cast<char>(0xB0);
        events[i].midiData[1] = static_cast<char>(i);
        events[i].midiData[2] = 64;
    }
    host->processEvents(events);
    // A second call with one event checks that counting goes on across calls: 5 + 1 = 6 events,
    // read back as 0.006.
    host->processEvents({events[0]});
    EXPECT_FLOAT_EQ(host->getParameter(5), 0.006f);
}

TEST(TestHostEdits, RecordsEditCallsInArrivalOrder) {
    auto host = loadedFake();
    host->setParameter(3, 0.25f);
    host->setParameter(3, 0.5f);
    using E = TestHost::EditCall;
    // Each setParameter makes the fake call back four times: begin, automate, end and display
    // update. Only the automate entry carries the new value; the others are recorded with 0. Two
    // writes therefore give eight entries, and they pile up until clearEditCalls.
    const std::vector<E> expected = {
        {vst::audioMasterBeginEdit, 3, 0.0f}, {vst::audioMasterAutomate, 3, 0.25f},
        {vst::audioMasterEndEdit, 3, 0.0f},   {vst::audioMasterUpdateDisplay, 0, 0.0f},
        {vst::audioMasterBeginEdit, 3, 0.0f}, {vst::audioMasterAutomate, 3, 0.5f},
        {vst::audioMasterEndEdit, 3, 0.0f},   {vst::audioMasterUpdateDisplay, 0, 0.0f},
    };
    EXPECT_EQ(host->editCalls(), expected);
    host->clearEditCalls();
    EXPECT_TRUE(host->editCalls().empty());
}

TEST(TestHostInstances, EachInstanceIsAnsweredByItsOwnHost) {
    // Both hosts load the same library in one process, so each callback has to be matched to its
    // own instance, including those made while b is loading and a already exists.
    TestHost a, b;
    a.setProductString("Host A");
    b.setProductString("Host B");
    ASSERT_TRUE(a.load(kFake));
    ASSERT_TRUE(b.load(kFake));
    a.setTempo(100.0);
    b.setTempo(150.0);
    a.start(44100.0f, 64);
    b.start(44100.0f, 64);
    std::vector<float> in(64, 0.0f), out(64);
    float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {out.data(), out.data()};
    // The calls run back to back on the same buffers, so only the host behind each instance can
    // account for the different tempos, 100 read as 0.1 and 150 as 0.15.
    a.processReplacing(ins, outs, 64);
    b.processReplacing(ins, outs, 64);
    EXPECT_EQ(a.productString(), "Host A");
    EXPECT_EQ(b.productString(), "Host B");
    EXPECT_FLOAT_EQ(a.getParameter(2), 0.1f);
    EXPECT_FLOAT_EQ(b.getParameter(2), 0.15f);
    a.setParameter(3, 1.0f);
    // One parameter write yields the four edit calls on a, and none may reach b.
    EXPECT_EQ(a.editCalls().size(), 4u);
    EXPECT_TRUE(b.editCalls().empty());
}

} // namespace
} // namespace ferrox
