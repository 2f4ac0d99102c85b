// A tiny VST 2.4 plug-in that exercises every path of the test host: a delay, host queries it reports back.
//
// Parameters: 0 "Delay" (trunc(1000 v) samples), 1 "Gain" (2 v), 2 "Tempo Seen" (the tempo of the last
// block's time request / 1000, -1 without a record), 3 "Notify" (setting it sends begin edit, automate, end
// edit and update display), 4 "Latency Seen" (output latency read at resume / 1000), 5 "Events Seen" (MIDI
// events received / 1000), 6 "Ppq Seen" (ppq position of the last block / 1000). Right input disconnected:
// the left input feeds both sides.
#include "vst/VstInterface.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr int kNumParams = 8;
constexpr int kNumPrograms = 3;
constexpr int kLineSize = 4096;
const char* const kParamNames[kNumParams] = {"Delay",        "Gain",        "Tempo Seen", "Notify",
                                             "Latency Seen", "Events Seen", "Ppq Seen",   "CanDo Seen"};
vst::ERect kEditorRect = {0, 0, 171, 875};
const char* const kProgramNames[kNumPrograms] = {"Fake A", "Fake B", "Fake C"};

struct Fake {
    vst::AEffect effect;
    vst::HostCallback host;
    float values[kNumParams];
    float line[2][kLineSize];
    int writePos;
    char hostProduct[64];
    double tempoSeen;
    double ppqSeen;
    long latencySeen;
    long eventsSeen;
    long canDoSeen;
    int editorCalls; // open, idle and close each add one
};

Fake* self(vst::AEffect* e) {
    return static_cast<Fake*>(e->object);
}

void copy(void* ptr, const char* text) {
    if (ptr) std::strcpy(static_cast<char*>(ptr), text);
}

float getParameter(vst::AEffect* e, vst::int32 index) {
    Fake* f = self(e);
    switch (index) {
    case 2:
        return static_cast<float>(f->tempoSeen / 1000.0);
    case 4:
        return static_cast<float>(f->latencySeen / 1000.0);
    case 5:
        return static_cast<float>(f->eventsSeen / 1000.0);
    case 6:
        return static_cast<float>(f->ppqSeen / 1000.0);
    case 7:
        return static_cast<float>(f->canDoSeen);
    default:
        return index >= 0 && index < kNumParams ? f->values[index] : 0.0f;
    }
}

void setParameter(vst::AEffect* e, vst::int32 index, float value) {
    Fake* f = self(e);
    if (index < 0 || index >= kNumParams) return;
    f->values[index] = value;
    if (index == 3) {
        f->host(e, vst::audioMasterBeginEdit, 3, 0, nullptr, 0.0f);
        f->host(e, vst::audioMasterAutomate, 3, 0, nullptr, value);
        f->host(e, vst::audioMasterEndEdit, 3, 0, nullptr, 0.0f);
        f->host(e, vst::audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f);
    }
}

void processReplacing(vst::AEffect* e, float** in, float** out, vst::int32 frames) {
    Fake* f = self(e);
    auto* time = reinterpret_cast<vst::VstTimeInfo*>(
        f->host(e, vst::audioMasterGetTime, 0, vst::kVstTempoValid | vst::kVstPpqPosValid, nullptr, 0.0f));
    f->tempoSeen = time ? time->tempo : -1000.0;
    f->ppqSeen = time ? time->ppqPos : -1000.0;
    // The interface answers 0 for a connected pin.
    const bool rightIn = f->host(e, vst::audioMasterPinConnected, 1, 1, nullptr, 0.0f) == 0;
    const int delay = static_cast<int>(f->values[0] * 1000.0f);
    const float gain = 2.0f * f->values[1];
    for (int i = 0; i < frames; ++i) {
        const float x[2] = {in[0][i], rightIn ? in[1][i] : in[0][i]};
        for (int c = 0; c < 2; ++c) {
            f->line[c][f->writePos] = x[c];
            out[c][i] = gain * f->line[c][(f->writePos - delay + kLineSize) % kLineSize];
        }
        f->writePos = (f->writePos + 1) % kLineSize;
    }
}

vst::intptr dispatcher(vst::AEffect* e, vst::int32 opcode, vst::int32 index, vst::intptr value, void* ptr,
                       float opt) {
    Fake* f = self(e);
    (void)opt;
    switch (opcode) {
    case vst::effClose:
        delete f;
        return 1;
    case vst::effGetParamName:
        if (index >= 0 && index < kNumParams) copy(ptr, kParamNames[index]);
        return 0;
    case vst::effGetParamLabel:
        copy(ptr, index == 0 ? "smp" : "");
        return 0;
    case vst::effGetParamDisplay:
        if (ptr && index >= 0 && index < kNumParams)
            std::snprintf(static_cast<char*>(ptr), 16, "%.3f", getParameter(e, index));
        return 0;
    case vst::effGetProgramNameIndexed:
        if (index < 0 || index >= kNumPrograms) return 0;
        copy(ptr, kProgramNames[index]);
        return 1;
    case vst::effGetProgramName:
        copy(ptr, kProgramNames[0]);
        return 0;
    case vst::effGetEffectName:
        copy(ptr, "FakeDelay");
        return 1;
    case vst::effGetProductString:
        copy(ptr, f->hostProduct); // echoes what the host called itself
        return 1;
    case vst::effMainsChanged:
        if (value) {
            f->latencySeen =
                static_cast<long>(f->host(e, vst::audioMasterGetOutputLatency, 0, 0, nullptr, 0.0f));
            f->host(e, vst::audioMasterWantMidi, 0, 1, nullptr, 0.0f);
            f->canDoSeen = static_cast<long>(
                f->host(e, vst::audioMasterCanDo, 0, 0, const_cast<char*>("sendVstMidiEvent"), 0.0f));
        } else {
            std::memset(f->line, 0, sizeof f->line);
        }
        return 0;
    case vst::effProcessEvents:
        if (ptr) f->eventsSeen += static_cast<vst::VstEvents*>(ptr)->numEvents;
        return 1;
    case vst::effGetVstVersion:
        return 2400;
    case vst::effEditGetRect:
        if (ptr) *static_cast<vst::ERect**>(ptr) = &kEditorRect;
        return 1;
    case vst::effEditOpen:
    case vst::effEditIdle:
    case vst::effEditClose:
        ++f->editorCalls;
        return 1;
    case vst::effGetVendorVersion:
        return f->editorCalls; // lets the host tests see the editor calls arrive
    default:
        return 0;
    }
}

vst::AEffect* create(vst::HostCallback host) {
    if (!host || host(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    Fake* f = new (std::nothrow) Fake{};
    if (!f) return nullptr;
    f->host = host;
    f->values[1] = 0.5f; // unity gain
    vst::AEffect& e = f->effect;
    e.magic = vst::kEffectMagic;
    e.dispatcher = dispatcher;
    e.setParameter = setParameter;
    e.getParameter = getParameter;
    e.processReplacing = processReplacing;
    e.numPrograms = kNumPrograms;
    e.numParams = kNumParams;
    e.numInputs = 2;
    e.numOutputs = 2;
    e.flags = vst::effFlagsCanReplacing;
    e.object = f;
    e.uniqueID = vst::fourCC('F', 'k', 'D', 'l');
    e.version = 1;
    // Called from inside the entry point, before the host has the effect record.
    host(&e, vst::audioMasterGetProductString, 0, 0, f->hostProduct, 0.0f);
    f->hostProduct[sizeof f->hostProduct - 1] = '\0';
    return &e;
}

} // namespace

extern "C" __attribute__((visibility("default"))) vst::AEffect* VSTPluginMain(vst::HostCallback host) {
    return create(host);
}
