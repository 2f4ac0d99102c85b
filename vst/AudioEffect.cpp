// The VST 1.0 half of the plug-in base: the effect record, its trampolines and the basic opcodes.
#include "vst/AudioEffect.h"

#include "vst/AEffEditor.h"

#include <cstring>

namespace vst {

namespace {

// The record's process entry for hosts older than 2.4 (accumulating). Not offered: such hosts call
// processReplacing once they see effFlagsCanReplacing.
void ignoreAccumulatingProcess(float**, float**, int32) {}

} // namespace

// Fills the record the host will work with. It is a member of this object, so it lives exactly as
// long as the effect. One input and two outputs are only starting values.
AudioEffect::AudioEffect(HostCallback audioMaster, int32 numPrograms, int32 numParams)
    : audioMaster(audioMaster), numPrograms(numPrograms), numParams(numParams) {
    // Has to come before the assignments below, which it would otherwise wipe; it leaves fields
    // not set here, such as user, at zero.
    std::memset(&cEffect, 0, sizeof(cEffect));
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchEffectClass;
    cEffect.process = processClass;
    cEffect.setParameter = setParameterClass;
    cEffect.getParameter = getParameterClass;
    cEffect.numPrograms = numPrograms;
    cEffect.numParams = numParams;
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.flags = 0;
    cEffect.ioRatio = 1.0f;
    // The static trampolines receive only the record and find their way back to the effect through
    // this pointer.
    cEffect.object = this;
    cEffect.uniqueID = fourCC('N', 'o', 'E', 'f');
    cEffect.version = 1;
    cEffect.processReplacing = processClassReplacing;
    // Null tells the host that there is no double-precision processing to call.
    cEffect.processDoubleReplacing = nullptr;
}

// The effect owns its editor. The derived effect's destructor has already finished at this point,
// so an editor deleted here must not use derived members while it is being destroyed.
AudioEffect::~AudioEffect() {
    delete editor;
    editor = nullptr;
}

void AudioEffect::setFlag(int32 flag, bool state) {
    if (state)
        cEffect.flags |= flag;
    else
        cEffect.flags &= ~flag;
}

// Keeps effFlagsHasEditor in step with the pointer, since hosts read the flag to decide whether to
// offer an editor; passing null clears it.
void AudioEffect::setEditor(AEffEditor* newEditor) {
    editor = newEditor;
    setFlag(effFlagsHasEditor, editor != nullptr);
}

// Every request to the host passes here with the address of the record, which lets the host tell
// its instances apart. Without a callback the answer is 0, so the master version then reads as 0.
intptr AudioEffect::callHost(int32 opcode, int32 index, intptr value, void* ptr, float opt) {
    if (!audioMaster) return 0;
    return audioMaster(&cEffect, opcode, index, value, ptr, opt);
}

int32 AudioEffect::getMasterVersion() {
    return static_cast<int32>(callHost(audioMasterVersion));
}

int32 AudioEffect::getCurrentUniqueId() {
    return static_cast<int32>(callHost(audioMasterCurrentId));
}

void AudioEffect::masterIdle() {
    callHost(audioMasterIdle);
}

// Leaves the output buffers as they were; an effect that makes sound has to override this and
// write them.
void AudioEffect::processReplacing(float** inputs, float** outputs, int32 sampleFrames) {
    (void)inputs;
    (void)outputs;
    (void)sampleFrames;
}

void AudioEffect::setParameter(int32 index, float value) {
    (void)index;
    (void)value;
}

float AudioEffect::getParameter(int32 index) {
    (void)index;
    return 0.0f;
}

// The effect takes the value before the host hears of it, so a host that reads the parameter back
// from inside the callback gets the new one.
void AudioEffect::setParameterAutomated(int32 index, float value) {
    setParameter(index, value);
    callHost(audioMasterAutomate, index, 0, nullptr, value);
}

void AudioEffect::setProgramName(char* name) {
    (void)name;
}

// Like the label, display and name defaults below, this writes an empty string, so a host that
// passed an uninitialised buffer does not read garbage.
void AudioEffect::getProgramName(char* name) {
    if (name) *name = 0;
}

void AudioEffect::getParameterLabel(int32 index, char* label) {
    (void)index;
    if (label) *label = 0;
}

void AudioEffect::getParameterDisplay(int32 index, char* text) {
    (void)index;
    if (text) *text = 0;
}

void AudioEffect::getParameterName(int32 index, char* text) {
    (void)index;
    if (text) *text = 0;
}

// Zero bytes means there is no chunk; *data is not set, so the caller must go by the size.
int32 AudioEffect::getChunk(void** data, bool isPreset) {
    (void)data;
    (void)isPreset;
    return 0;
}

int32 AudioEffect::setChunk(void* data, int32 byteSize, bool isPreset) {
    (void)data;
    (void)byteSize;
    (void)isPreset;
    return 0;
}

// Unpacks the host's untyped arguments for the virtual methods: the sample rate arrives in opt,
// the block size and program number in value, and texts in ptr. Text opcodes without a buffer are
// skipped, so the methods are not called with null from here.
intptr AudioEffect::dispatcher(int32 opcode, int32 index, intptr value, void* ptr, float opt) {
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case effOpen:
        open();
        return 0;
    case effClose:
        // The host lets go of the record with this call: nothing of the object may be touched afterwards.
        close();
        // This requires the effect to have been created with new. The host's AEffect pointer dies
        // too, since the record is a member.
        delete this;
        return 1;
    case effSetProgram:
        if (value < numPrograms) setProgram(static_cast<int32>(value));
        return 0;
    case effGetProgram:
        return getProgram();
    case effSetProgramName:
        if (text) setProgramName(text);
        return 0;
    case effGetProgramName:
        if (text) getProgramName(text);
        return 0;
    case effGetParamLabel:
        if (text) getParameterLabel(index, text);
        return 0;
    case effGetParamDisplay:
        if (text) getParameterDisplay(index, text);
        return 0;
    case effGetParamName:
        if (text) getParameterName(index, text);
        return 0;
    case effSetSampleRate:
        setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        setBlockSize(static_cast<int32>(value));
        return 0;
    case effMainsChanged:
        if (value == 0)
            suspend();
        else
            resume();
        return 0;
    case effEditGetRect:
        // Needs both an editor and a place for the rectangle pointer; the editor keeps ownership
        // of the rectangle.
        if (editor && ptr) return editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
        return 0;
    case effEditOpen:
        if (editor) return editor->open(ptr) ? 1 : 0;
        return 0;
    case effEditClose:
        if (editor) editor->close();
        return 0;
    case effEditIdle:
        if (editor) editor->idle();
        return 0;
    case effIdentify:
        return fourCC('N', 'v', 'E', 'f');
    case effGetChunk:
        if (!ptr) return 0;
        return getChunk(static_cast<void**>(ptr), index != 0);
    case effSetChunk:
        // value carries the byte count, and a non-zero index means one preset instead of the whole
        // bank. A null ptr is passed on here, unlike for effGetChunk, so setChunk has to cope with
        // it.
        return setChunk(ptr, static_cast<int32>(value), index != 0);
    default:
        return 0;
    }
}

// Keeps nothing of the record after the call, because effClose deletes the object that contains
// it.
intptr AudioEffect::dispatchEffectClass(AEffect* e, int32 opcode, int32 index, intptr value, void* ptr,
                                        float opt) {
    if (!e || !e->object) return 0;
    return static_cast<AudioEffect*>(e->object)->dispatcher(opcode, index, value, ptr, opt);
}

// Adds nothing to the outputs, so a host that uses this entry hears no contribution from the
// effect.
void AudioEffect::processClass(AEffect* e, float** inputs, float** outputs, int32 sampleFrames) {
    (void)e;
    ignoreAccumulatingProcess(inputs, outputs, sampleFrames);
}

void AudioEffect::processClassReplacing(AEffect* e, float** inputs, float** outputs, int32 sampleFrames) {
    // A block of 0 frames still reaches the effect: its block set-up (host queries) runs without audio. Null
    // buffer arrays reach it too: the effect decides what a missing input or output means.
    if (!e || !e->object || sampleFrames < 0) return;
    static_cast<AudioEffect*>(e->object)->processReplacing(inputs, outputs, sampleFrames);
}

// Comes straight from the host without passing the dispatcher. The index is not range-checked here
// or in getParameterClass, so the effect has to do that itself.
void AudioEffect::setParameterClass(AEffect* e, int32 index, float value) {
    if (!e || !e->object) return;
    static_cast<AudioEffect*>(e->object)->setParameter(index, value);
}

float AudioEffect::getParameterClass(AEffect* e, int32 index) {
    if (!e || !e->object) return 0.0f;
    return static_cast<AudioEffect*>(e->object)->getParameter(index);
}

} // namespace vst
