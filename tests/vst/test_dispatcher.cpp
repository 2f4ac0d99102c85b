// The VST layer on its own: opcodes reach the right virtual call, host calls carry the right arguments.
#include "vst/AEffEditor.h"
#include "vst/AudioEffectX.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace vst {
namespace {

// One host callback as the plug-in side made it. The AEffect and the pointer argument are dropped,
// so tests can check opcode, index, value and opt but not what a pointer led to.
struct Call {
    int32 opcode;
    int32 index;
    intptr value;
    float opt;
};
std::vector<Call> hostCalls;
intptr pinAnswer = 0;

// Stands in for the host. Each call is appended before the answer is chosen, so a query such as
// canHostDo is counted like a notification. Opcodes without their own branch get 0, which
// getTimeInfo hands back as a null pointer.
intptr recordingHost(AEffect*, int32 opcode, int32 index, intptr value, void*, float opt) {
    hostCalls.push_back({opcode, index, value, opt});
    if (opcode == audioMasterPinConnected) return pinAnswer;
    if (opcode == audioMasterCanDo) return -1;
    return 0;
}

// Shared by the effect and the editor so that their entries interleave in call order. It is a
// global because the destructors write to it too, and a test reads those entries after both
// objects are gone.
std::vector<std::string> log;

class ProbeEditor : public AEffEditor {
public:
    explicit ProbeEditor(AudioEffect* e) : AEffEditor(e) {}
    ~ProbeEditor() override { log.push_back("~editor"); }
    bool getRect(ERect** r) override {
        *r = &rect;
        return true;
    }
    bool open(void* parent) override {
        log.push_back(parent ? "open" : "open null");
        return true;
    }
    void close() override { log.push_back("close"); }
    void idle() override { log.push_back("idle"); }
    bool onKeyDown(int32 c, int32 k, int32 m) override {
        log.push_back("key " + std::to_string(c) + " " + std::to_string(k) + " " + std::to_string(m));
        return true;
    }
    bool setKnobMode(int32 mode) override {
        log.push_back("knob " + std::to_string(mode));
        return true;
    }
    ERect rect{0, 0, 171, 875};
};

class ProbeEffect : public AudioEffectX {
public:
    explicit ProbeEffect(HostCallback host) : AudioEffectX(host, 1, 4) {}
    ~ProbeEffect() override { log.push_back("~effect"); }
    void suspend() override { log.push_back("suspend"); }
    void resume() override { log.push_back("resume"); }
    void close() override { log.push_back("close effect"); }
    void setParameter(int32 index, float value) override {
        log.push_back("set " + std::to_string(index));
        // A snapshot of how many host calls had arrived when the value came in. It stays 0 if the
        // effect is set before the host is told and would be 1 the other way round.
        hostCallsAtSet = hostCalls.size();
        last = value;
    }
    // Multiples of 0.25 are exact in a float, so index 3 gives 0.75 and can be compared with
    // EXPECT_EQ.
    float getParameter(int32 index) override { return static_cast<float>(index) * 0.25f; }
    void processReplacing(float**, float** outputs, int32 frames) override {
        for (int32 n = 0; n < frames; ++n)
            outputs[0][n] = 1.0f;
        log.push_back("process " + std::to_string(frames));
    }
    int32 processEvents(VstEvents* events) override { return events->numEvents; }
    int32 canDo(char* text) override { return std::strcmp(text, "yes") == 0 ? 1 : -1; }
    bool getEffectName(char* name) override {
        std::strcpy(name, "Probe");
        return true;
    }
    void getParameterName(int32 index, char* text) override {
        std::strcpy(text, index == 2 ? "two" : "other");
    }
    void setProgramName(char* name) override { programName = name; }
    // Writes flags whatever the index but accepts only 3, so the dispatcher's result must come
    // from this return value: index 3 gives 1 and index 2 gives 0.
    bool getParameterProperties(int32 index, VstParameterProperties* p) override {
        p->flags = index;
        return index == 3;
    }
    using AudioEffect::setEditor;
    float last = 0.0f;
    size_t hostCallsAtSet = 0;
    std::string programName;
};

class DispatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The recorders are globals and keep what the previous test left, including the entries
        // its TearDown logs. Clearing comes before construction, so a host call made by a
        // constructor would still show up in the counts.
        hostCalls.clear();
        log.clear();
        pinAnswer = 0;
        effect = new ProbeEffect(recordingHost);
        e = effect->getAeffect();
    }
    void TearDown() override {
        // effClose deletes the effect, so the fixture has no delete of its own. A test that has
        // closed it already sets e to null, since a second dispatch would go through a freed
        // object.
        if (e) e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
    }
    intptr dispatch(int32 op, int32 index = 0, intptr value = 0, void* ptr = nullptr, float opt = 0.0f) {
        return e->dispatcher(e, op, index, value, ptr, opt);
    }
    ProbeEffect* effect = nullptr;
    AEffect* e = nullptr;
};

TEST_F(DispatcherTest, RecordPointsBackAtTheObject) {
    EXPECT_EQ(e->magic, kEffectMagic);
    EXPECT_EQ(e->object, effect);
    EXPECT_EQ(e->numParams, 4);
    EXPECT_EQ(e->numPrograms, 1);
    EXPECT_EQ(e->flags, 0);
    effect->canProcessReplacing();
    EXPECT_EQ(e->flags, effFlagsCanReplacing);
    effect->setUniqueID(fourCC('A', 'b', 'c', 'd'));
    // The first character lands in the top byte: 'A' is 0x41, then 0x62, 0x63 and 0x64.
    EXPECT_EQ(e->uniqueID, 0x41626364);
}

TEST_F(DispatcherTest, MainsChangedSuspendsOnZeroAndResumesOtherwise) {
    dispatch(effMainsChanged, 0, 0);
    dispatch(effMainsChanged, 0, 1);
    // 2 resumes as well, so the test is against zero and not for the value 1.
    dispatch(effMainsChanged, 0, 2);
    EXPECT_EQ(log, (std::vector<std::string>{"suspend", "resume", "resume"}));
}

TEST_F(DispatcherTest, StoresSampleRateAndBlockSize) {
    // The rate travels in opt because it is a float; the block size goes in value.
    dispatch(effSetSampleRate, 0, 0, nullptr, 96000.0f);
    dispatch(effSetBlockSize, 0, 256);
    EXPECT_EQ(effect->getSampleRate(), 96000.0f);
    EXPECT_EQ(effect->getBlockSize(), 256);
}

TEST_F(DispatcherTest, TextAndQueryOpcodes) {
    char text[64] = {};
    EXPECT_EQ(dispatch(effGetEffectName, 0, 0, text), 1);
    EXPECT_STREQ(text, "Probe");
    dispatch(effGetParamName, 2, 0, text);
    EXPECT_STREQ(text, "two");
    char yes[] = "yes", no[] = "no";
    EXPECT_EQ(dispatch(effCanDo, 0, 0, yes), 1);
    EXPECT_EQ(dispatch(effCanDo, 0, 0, no), -1);
    EXPECT_EQ(dispatch(effGetVstVersion), 2400);
    EXPECT_EQ(dispatch(effCanBeAutomated, 1), 1);
    VstParameterProperties p{};
    EXPECT_EQ(dispatch(effGetParameterProperties, 3, 0, &p), 1);
    EXPECT_EQ(p.flags, 3);
    EXPECT_EQ(dispatch(effGetParameterProperties, 2, 0, &p), 0);
    char name[] = "renamed";
    dispatch(effSetProgramName, 0, 0, name);
    EXPECT_EQ(effect->programName, "renamed");
    VstEvents events{};
    events.numEvents = 2;
    EXPECT_EQ(dispatch(effProcessEvents, 0, 0, &events), 2);
}

TEST_F(DispatcherTest, NullBuffersAreNotWrittenThrough) {
    // One call per opcode with a null pointer; a write through it would crash the test, and the
    // opcode is printed so a wrong answer can be traced to its entry.
    for (int32 op :
         {effGetEffectName, effGetVendorString, effGetProductString, effGetParamName, effGetParamLabel,
          effGetParamDisplay, effGetProgramName, effSetProgramName, effCanDo, effProcessEvents,
          effGetParameterProperties, effGetProgramNameIndexed, effGetChunk, effEditGetRect})
        EXPECT_EQ(dispatch(op, 0, 0, nullptr), 0) << op;
}

TEST_F(DispatcherTest, ProcessAndParameterEntries) {
    float out[4] = {};
    float* outputs[1] = {out};
    float* inputs[1] = {out};
    e->processReplacing(e, inputs, outputs, 4);
    EXPECT_EQ(out[3], 1.0f);
    e->setParameter(e, 1, 0.5f);
    EXPECT_EQ(effect->last, 0.5f);
    EXPECT_EQ(e->getParameter(e, 3), 0.75f);
}

TEST_F(DispatcherTest, AutomatedParameterSetsFirstThenTellsTheHost) {
    effect->setParameterAutomated(2, 0.3f);
    ASSERT_EQ(log, (std::vector<std::string>{"set 2"}));
    EXPECT_EQ(effect->hostCallsAtSet, 0u); // the host heard nothing before the effect had the value
    ASSERT_EQ(hostCalls.size(), 1u);
    EXPECT_EQ(hostCalls[0].opcode, audioMasterAutomate);
    EXPECT_EQ(hostCalls[0].index, 2);
    EXPECT_FLOAT_EQ(hostCalls[0].opt, 0.3f);
}

TEST_F(DispatcherTest, PinConnectedAnswersZeroForAConnectedPin) {
    // 0 means connected, so a host that answers 0 to opcodes it does not know leaves its pins
    // counted as connected.
    pinAnswer = 0;
    EXPECT_TRUE(effect->isInputConnected(1));
    EXPECT_TRUE(effect->isOutputConnected(1));
    pinAnswer = 1;
    EXPECT_FALSE(effect->isInputConnected(1));
    EXPECT_FALSE(effect->isOutputConnected(1));
    ASSERT_EQ(hostCalls.size(), 4u);
    EXPECT_EQ(hostCalls[0].index, 1);
    EXPECT_EQ(hostCalls[0].value, 0); // input
    EXPECT_EQ(hostCalls[1].value, 1); // output
}

TEST_F(DispatcherTest, HostCallWrappersPassTheirArguments) {
    effect->getTimeInfo(kVstTempoValid);
    effect->beginEdit(5);
    effect->endEdit(5);
    effect->updateDisplay();
    effect->wantEvents(1);
    char what[] = "sendVstMidiEvent";
    EXPECT_EQ(effect->canHostDo(what), -1); // the host's raw answer
    effect->getOutputLatency();
    // Checked with ASSERT because the lines below index up to 6, which would run past the vector
    // if a wrapper had stayed silent.
    ASSERT_EQ(hostCalls.size(), 7u);
    EXPECT_EQ(hostCalls[0].opcode, audioMasterGetTime);
    EXPECT_EQ(hostCalls[0].value, kVstTempoValid);
    EXPECT_EQ(hostCalls[1].opcode, audioMasterBeginEdit);
    EXPECT_EQ(hostCalls[1].index, 5);
    EXPECT_EQ(hostCalls[2].opcode, audioMasterEndEdit);
    EXPECT_EQ(hostCalls[3].opcode, audioMasterUpdateDisplay);
    EXPECT_EQ(hostCalls[4].opcode, audioMasterWantMidi);
    EXPECT_EQ(hostCalls[4].value, 1);
    EXPECT_EQ(hostCalls[5].opcode, audioMasterCanDo);
    EXPECT_EQ(hostCalls[6].opcode, audioMasterGetOutputLatency);
    EXPECT_EQ(effect->getTimeInfo(kVstPpqPosValid), nullptr);
}

TEST_F(DispatcherTest, EditorOpcodesReachTheEditorAndTheFlagFollowsIt) {
    EXPECT_EQ(dispatch(effEditOpen, 0, 0, this), 0); // no editor yet
    effect->setEditor(new ProbeEditor(effect));
    EXPECT_EQ(e->flags & effFlagsHasEditor, effFlagsHasEditor);
    ERect* rect = nullptr;
    EXPECT_EQ(dispatch(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right, 875);
    EXPECT_EQ(dispatch(effEditOpen, 0, 0, this), 1);
    dispatch(effEditIdle);
    // The character goes in index, the key in value and the modifiers in opt, so 'a', 3 and 4.0
    // come out as 97, 3 and 4.
    dispatch(effEditKeyDown, 'a', 3, nullptr, 4.0f);
    dispatch(effSetEditKnob, 0, 2);
    dispatch(effEditClose);
    EXPECT_EQ(log, (std::vector<std::string>{"open", "idle", "key 97 3 4", "knob 2", "close"}));
}

TEST_F(DispatcherTest, EffCloseClosesThenDeletesEffectAndEditor) {
    effect->setEditor(new ProbeEditor(effect));
    EXPECT_EQ(dispatch(effClose), 1);
    e = nullptr;
    // The body of ~ProbeEffect runs before the base destructors, so the editor goes only after the
    // effect has logged its own end.
    EXPECT_EQ(log, (std::vector<std::string>{"close effect", "~effect", "~editor"}));
}

} // namespace
} // namespace vst
