// The VST 2.x half of the plug-in base: 2.x host requests as virtual calls, and the calls the effect makes on
// its host.
#pragma once

#include "vst/AudioEffect.h"

namespace vst {

// Answers of getPlugCategory used here.
constexpr int32 kPlugCategUnknown = 0;
// Version answered by getVstVersion: 2.4.
constexpr int32 kVstVersion = 2400;

class AudioEffectX : public AudioEffect {
public:
    AudioEffectX(HostCallback audioMaster, int32 numPrograms, int32 numParams);
    ~AudioEffectX() override = default;

    intptr dispatcher(int32 opcode, int32 index, intptr value, void* ptr, float opt) override;

    // Host thread (normally the audio thread, before the block the events belong to). Answer 1: events taken.
    virtual int32 processEvents(VstEvents* events);

    // Any host thread. Defaults: every parameter automatable, no text entry, no program names beyond the
    // host's.
    virtual bool canParameterBeAutomated(int32 index);
    virtual bool string2parameter(int32 index, char* text);
    virtual bool getProgramNameIndexed(int32 category, int32 index, char* text);
    virtual int32 getPlugCategory();
    virtual bool setBypass(bool onOff);

    // Identity texts, copied into host buffers. Any host thread.
    virtual bool getEffectName(char* name);
    virtual bool getVendorString(char* text);
    virtual bool getProductString(char* text);
    virtual int32 getVendorVersion();
    virtual intptr vendorSpecific(int32 lArg, intptr lArg2, void* ptrArg, float floatArg);
    // Any host thread. Answer 1 yes, -1 no, 0 do not know.
    virtual int32 canDo(char* text);
    virtual int32 getTailSize();
    virtual bool getParameterProperties(int32 index, VstParameterProperties* properties);
    virtual int32 getVstVersion();

    virtual bool beginSetProgram();
    virtual bool endSetProgram();
    virtual int32 startProcess();
    virtual int32 stopProcess();
    virtual bool setProcessPrecision(int32 precision);

    // Calls on the host. Any thread unless noted; none blocks beyond the host's own answer.
    virtual bool getHostProductString(char* text);
    virtual bool getHostVendorString(char* text);
    virtual int32 getHostVendorVersion();
    // Time record for the fields the filter asks for (kVst*Valid bits); null when the host gives none.
    virtual VstTimeInfo* getTimeInfo(int32 filter);
    // audioMasterPinConnected answers 0 when the pin IS connected; no host counts as connected.
    virtual bool isInputConnected(int32 input);
    virtual bool isOutputConnected(int32 output);
    virtual int32 getInputLatency();
    virtual int32 getOutputLatency();
    virtual bool wantEvents(int32 filter = 1);
    // The host's raw answer: 1 yes, -1 no, 0 do not know (or no host).
    virtual int32 canHostDo(char* text);
    virtual bool beginEdit(int32 index);
    virtual bool endEdit(int32 index);
    virtual bool updateDisplay();
    virtual bool ioChanged();
    // Editor thread: asks the host to resize the editor window.
    virtual bool sizeWindow(int32 width, int32 height);
};

} // namespace vst
