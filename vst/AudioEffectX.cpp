// The VST 2.x half of the plug-in base: opcode translation and host-call wrappers.
#include "vst/AudioEffectX.h"

#include "vst/AEffEditor.h"

namespace vst {

// Translates between the VST host's generic call format and typed virtual methods, in both
// directions. Incoming requests enter dispatcher, which unpacks index, value, ptr and opt into the
// arguments one virtual expects and turns its answer back into an integer; opcodes it does not
// list go on to AudioEffect. The virtuals it calls are neutral defaults that mostly answer 0 or
// false, so a derived effect overrides what it supports. Outgoing requests go the other way: small
// wrappers pack their arguments for callHost and convert the raw result. Without a host callback
// callHost answers 0, and each wrapper turns that into its own fallback.
AudioEffectX::AudioEffectX(HostCallback audioMaster, int32 numPrograms, int32 numParams)
    : AudioEffect(audioMaster, numPrograms, numParams) {}

intptr AudioEffectX::dispatcher(int32 opcode, int32 index, intptr value, void* ptr, float opt) {
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case effProcessEvents:
        if (!ptr) return 0;
        return processEvents(static_cast<VstEvents*>(ptr));
    case effCanBeAutomated:
        return canParameterBeAutomated(index) ? 1 : 0;
    case effString2Parameter:
        // Unlike the text cases below, a null text is passed on, so an override must test it
        // before reading; hosts may send null just to ask whether text entry is supported.
        return string2parameter(index, text) ? 1 : 0;
    case effGetProgramNameIndexed:
        if (!text) return 0;
        // The category travels in value and the program index in index, hence the swapped order.
        return getProgramNameIndexed(static_cast<int32>(value), index, text) ? 1 : 0;
    case effGetPlugCategory:
        return getPlugCategory();
    case effSetBypass:
        return setBypass(value != 0) ? 1 : 0;
    case effGetEffectName:
        if (!text) return 0;
        return getEffectName(text) ? 1 : 0;
    case effGetVendorString:
        if (!text) return 0;
        return getVendorString(text) ? 1 : 0;
    case effGetProductString:
        if (!text) return 0;
        return getProductString(text) ? 1 : 0;
    case effGetVendorVersion:
        return getVendorVersion();
    case effVendorSpecific:
        // Passed through untouched, null ptr and full-width result included, because the meaning
        // is private to host and effect.
        return vendorSpecific(index, value, ptr, opt);
    case effCanDo:
        if (!text) return 0;
        // Returned as is: reducing it to 1 or 0 like the boolean cases would turn -1 (no) into 1
        // (yes).
        return canDo(text);
    case effGetTailSize:
        return getTailSize();
    case effGetParameterProperties:
        if (!ptr) return 0;
        return getParameterProperties(index, static_cast<VstParameterProperties*>(ptr)) ? 1 : 0;
    case effGetVstVersion:
        return getVstVersion();
    case effEditKeyDown:
        // editor stays null until setEditor is called, and the key then counts as not handled. opt
        // is a float in the interface, so its integer content is cast back, 2.0f becoming 2.
        if (editor)
            return editor->onKeyDown(index, static_cast<int32>(value), static_cast<int32>(opt)) ? 1 : 0;
        return 0;
    case effEditKeyUp:
        if (editor) return editor->onKeyUp(index, static_cast<int32>(value), static_cast<int32>(opt)) ? 1 : 0;
        return 0;
    case effSetEditKnob:
        if (editor) return editor->setKnobMode(static_cast<int32>(value)) ? 1 : 0;
        return 0;
    case effBeginSetProgram:
        return beginSetProgram() ? 1 : 0;
    case effEndSetProgram:
        return endSetProgram() ? 1 : 0;
    case effStartProcess:
        return startProcess();
    case effStopProcess:
        return stopProcess();
    case effSetProcessPrecision:
        return setProcessPrecision(static_cast<int32>(value)) ? 1 : 0;
    default:
        // effClose ends up here and deletes this object, so no member may be touched after the
        // call returns.
        return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

int32 AudioEffectX::processEvents(VstEvents* events) {
    (void)events;
    return 0;
}

bool AudioEffectX::canParameterBeAutomated(int32 index) {
    (void)index;
    // Holds for every index; nothing is checked against numParams.
    return true;
}

bool AudioEffectX::string2parameter(int32 index, char* text) {
    (void)index;
    (void)text;
    return false;
}

bool AudioEffectX::getProgramNameIndexed(int32 category, int32 index, char* text) {
    (void)category;
    (void)index;
    (void)text;
    return false;
}

int32 AudioEffectX::getPlugCategory() {
    return kPlugCategUnknown;
}

bool AudioEffectX::setBypass(bool onOff) {
    (void)onOff;
    return false;
}

bool AudioEffectX::getEffectName(char* name) {
    (void)name;
    return false;
}

bool AudioEffectX::getVendorString(char* text) {
    (void)text;
    return false;
}

bool AudioEffectX::getProductString(char* text) {
    (void)text;
    return false;
}

int32 AudioEffectX::getVendorVersion() {
    return 0;
}

intptr AudioEffectX::vendorSpecific(int32 lArg, intptr lArg2, void* ptrArg, float floatArg) {
    (void)lArg;
    (void)lArg2;
    (void)ptrArg;
    (void)floatArg;
    return 0;
}

int32 AudioEffectX::canDo(char* text) {
    (void)text;
    return 0;
}

int32 AudioEffectX::getTailSize() {
    // In VST 2.4, 0 means no particular tail is reported; an effect that wants to state it has
    // none answers 1.
    return 0;
}

bool AudioEffectX::getParameterProperties(int32 index, VstParameterProperties* properties) {
    (void)index;
    (void)properties;
    return false;
}

int32 AudioEffectX::getVstVersion() {
    return kVstVersion;
}

bool AudioEffectX::beginSetProgram() {
    return false;
}

bool AudioEffectX::endSetProgram() {
    return false;
}

int32 AudioEffectX::startProcess() {
    return 0;
}

int32 AudioEffectX::stopProcess() {
    return 0;
}

bool AudioEffectX::setProcessPrecision(int32 precision) {
    (void)precision;
    return false;
}

bool AudioEffectX::getHostProductString(char* text) {
    // The host writes into text, so the caller supplies a buffer with room for
    // kVstMaxProductStrLen characters. On false its content should not be relied on.
    return callHost(audioMasterGetProductString, 0, 0, text) != 0;
}

bool AudioEffectX::getHostVendorString(char* text) {
    return callHost(audioMasterGetVendorString, 0, 0, text) != 0;
}

int32 AudioEffectX::getHostVendorVersion() {
    return static_cast<int32>(callHost(audioMasterGetVendorVersion));
}

VstTimeInfo* AudioEffectX::getTimeInfo(int32 filter) {
    // The filter goes in value, for example kVstPpqPosValid | kVstTempoValid = 512 + 1024 = 1536.
    // The answer is an address carried as an integer, so 0 becomes null. The record belongs to the
    // host, and its flags tell which fields are really filled in.
    return reinterpret_cast<VstTimeInfo*>(callHost(audioMasterGetTime, 0, filter));
}

bool AudioEffectX::isInputConnected(int32 input) {
    // The value argument picks the pin direction: 0 for inputs, 1 for outputs.
    return callHost(audioMasterPinConnected, input, 0) == 0;
}

bool AudioEffectX::isOutputConnected(int32 output) {
    return callHost(audioMasterPinConnected, output, 1) == 0;
}

int32 AudioEffectX::getInputLatency() {
    return static_cast<int32>(callHost(audioMasterGetInputLatency));
}

int32 AudioEffectX::getOutputLatency() {
    return static_cast<int32>(callHost(audioMasterGetOutputLatency));
}

bool AudioEffectX::wantEvents(int32 filter) {
    return callHost(audioMasterWantMidi, 0, filter) != 0;
}

int32 AudioEffectX::canHostDo(char* text) {
    return static_cast<int32>(callHost(audioMasterCanDo, 0, 0, text));
}

bool AudioEffectX::beginEdit(int32 index) {
    // Opens an edit gesture, to be closed by endEdit with the same index; setParameterAutomated
    // calls in between belong to one gesture.
    return callHost(audioMasterBeginEdit, index) != 0;
}

bool AudioEffectX::endEdit(int32 index) {
    return callHost(audioMasterEndEdit, index) != 0;
}

bool AudioEffectX::updateDisplay() {
    return callHost(audioMasterUpdateDisplay) != 0;
}

bool AudioEffectX::ioChanged() {
    // Call after changing the channel counts or initial delay in the effect record, since the
    // setters only store them and do not notify the host.
    return callHost(audioMasterIOChanged) != 0;
}

bool AudioEffectX::sizeWindow(int32 width, int32 height) {
    // Width travels in index and height in value.
    return callHost(audioMasterSizeWindow, width, height) != 0;
}

} // namespace vst
