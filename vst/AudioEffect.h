// Plug-in base class of the VST 2.4 layer: owns the AEffect record, turns host requests into virtual calls.
#pragma once

#include "vst/VstInterface.h"

namespace vst {

class AEffEditor;

// The host holds an AEffect whose `object` points back here. The static trampolines below receive the record,
// recover the object and call the matching virtual operation; a derived effect overrides what it supports and
// leaves the rest to the defaults (which answer "not supported" the way VST 2.4 hosts expect).
class AudioEffect {
public:
    AudioEffect(HostCallback audioMaster, int32 numPrograms, int32 numParams);
    virtual ~AudioEffect();

    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    // Any host thread: one host request. effClose deletes the object before returning.
    virtual intptr dispatcher(int32 opcode, int32 index, intptr value, void* ptr, float opt);

    // Host thread, once after creation / before deletion.
    virtual void open() {}
    virtual void close() {}
    // Host thread (effMainsChanged 0 / non-zero); may block.
    virtual void suspend() {}
    virtual void resume() {}

    // Host thread; store only.
    virtual void setSampleRate(float newRate) { sampleRate = newRate; }
    virtual void setBlockSize(int32 newSize) { blockSize = newSize; }

    // Audio thread. inputs, outputs and any channel pointer in them may be null (a faulty host).
    virtual void processReplacing(float** inputs, float** outputs, int32 sampleFrames);

    // Any thread.
    virtual void setParameter(int32 index, float value);
    virtual float getParameter(int32 index);
    // Any thread: the effect's own setParameter first, then the host is told (audioMasterAutomate).
    virtual void setParameterAutomated(int32 index, float value);

    // Programs as the host sees them. Any host thread.
    virtual int32 getProgram() { return curProgram; }
    virtual void setProgram(int32 program) { curProgram = program; }
    virtual void setProgramName(char* name);
    virtual void getProgramName(char* name);

    // Parameter texts, written into host buffers. Any host thread.
    virtual void getParameterLabel(int32 index, char* label);
    virtual void getParameterDisplay(int32 index, char* text);
    virtual void getParameterName(int32 index, char* text);

    // Opaque state. Any host thread. Answer: byte size (0: not supported / refused).
    virtual int32 getChunk(void** data, bool isPreset = false);
    virtual int32 setChunk(void* data, int32 byteSize, bool isPreset = false);

    // Set-up of the record, normally from the derived constructor.
    virtual void setUniqueID(int32 id) { cEffect.uniqueID = id; }
    virtual void setNumInputs(int32 inputs) { cEffect.numInputs = inputs; }
    virtual void setNumOutputs(int32 outputs) { cEffect.numOutputs = outputs; }
    virtual void setInitialDelay(int32 delay) { cEffect.initialDelay = delay; }
    virtual void canProcessReplacing(bool state = true) { setFlag(effFlagsCanReplacing, state); }
    virtual void programsAreChunks(bool state = true) { setFlag(effFlagsProgramChunks, state); }
    // Takes ownership of the editor (deleted with the effect) and sets or clears the has-editor flag.
    virtual void setEditor(AEffEditor* newEditor);

    AEffect* getAeffect() { return &cEffect; }
    AEffEditor* getEditor() const { return editor; }
    float getSampleRate() const { return sampleRate; }
    int32 getBlockSize() const { return blockSize; }
    HostCallback getHostCallback() const { return audioMaster; }

    // Calls on the host (any thread; each answers 0 / nothing without a host callback).
    virtual int32 getMasterVersion();
    virtual int32 getCurrentUniqueId();
    virtual void masterIdle();

protected:
    intptr callHost(int32 opcode, int32 index = 0, intptr value = 0, void* ptr = nullptr, float opt = 0.0f);
    void setFlag(int32 flag, bool state);

    static intptr dispatchEffectClass(AEffect* e, int32 opcode, int32 index, intptr value, void* ptr,
                                      float opt);
    static void processClass(AEffect* e, float** inputs, float** outputs, int32 sampleFrames);
    static void processClassReplacing(AEffect* e, float** inputs, float** outputs, int32 sampleFrames);
    static void setParameterClass(AEffect* e, int32 index, float value);
    static float getParameterClass(AEffect* e, int32 index);

    HostCallback audioMaster;
    AEffEditor* editor = nullptr;
    float sampleRate = 44100.0f;
    int32 blockSize = 1024;
    int32 numPrograms;
    int32 numParams;
    int32 curProgram = 0;
    AEffect cEffect;
};

} // namespace vst
