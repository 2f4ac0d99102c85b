// Effect base of the preset system: the program bank and its host-facing side, and the MIDI controller map.
#include "presets/PresetSystemEffect.h"

#include "presets/EditorHooks.h"

namespace ferrox {

CPresetSystemEffect::CPresetSystemEffect(vst::HostCallback audioMaster)
    : AudioEffectX(audioMaster, 1, kNumParameters) {
    currentProgram = 0;
    installFactoryPrograms();
    for (int& c : controllerOfParameter)
        c = kNotAssigned;
    for (int& p : parameterOfController)
        p = kNotAssigned;
    setDefaultControllerMap();
    learnArmed = false;
    learnTarget = -1;
    unlearnArmed = false;
    loadingProgram = false;
}

CPresetSystemEffect::~CPresetSystemEffect() = default;

CProgram* CPresetSystemEffect::getProgramRecord(int index) {
    if (index < 0 || index >= kNumPrograms) return nullptr;
    return &programs[index];
}

void CPresetSystemEffect::setParameter(vst::int32 index, float value) {
    if (index >= 0 && index < kNumOwnParameters) {
        programs[currentProgram.load(std::memory_order_relaxed)].setParameter(static_cast<unsigned>(index),
                                                                              value);
        serveLearn(index);
    } else if (index >= kNumOwnParameters && index < kNumParameters) {
        setAssignmentParameter(index - kNumOwnParameters, value);
    }
}

float CPresetSystemEffect::getParameter(vst::int32 index) {
    if (index >= kNumOwnParameters && index < kNumParameters)
        return getAssignmentParameter(index - kNumOwnParameters);
    return 0.0f;
}

void CPresetSystemEffect::setProgramName(char* name) {
    const int current = currentProgram.load(std::memory_order_relaxed);
    programs[current].setName(name);
    if (editorHooks) editorHooks->programNameChanged(current, programs[current].name());
}

void CPresetSystemEffect::getProgramName(char* name) {
    programs[currentProgram.load(std::memory_order_relaxed)].getName(name);
}

bool CPresetSystemEffect::getProgramNameIndexed(vst::int32 category, vst::int32 index, char* text) {
    (void)category;
    if (index < 0 || index >= kNumPrograms || !text) return false;
    programs[index].getName(text);
    return true;
}

vst::int32 CPresetSystemEffect::getChunk(void** data, bool isPreset) {
    (void)data;
    (void)isPreset;
    return 0;
}

vst::int32 CPresetSystemEffect::setChunk(void* data, vst::int32 byteSize, bool isPreset) {
    (void)data;
    (void)byteSize;
    (void)isPreset;
    return 0;
}

int CPresetSystemEffect::getCurrentProgram() {
    return currentProgram.load(std::memory_order_relaxed);
}

void CPresetSystemEffect::selectProgram(int index) {
    // Every caller passes 0..60; anything else would read outside the bank, so it selects nothing.
    if (index < 0 || index >= kNumPrograms) return;
    loadingProgram = true;
    currentProgram = index;
    for (int i = 0; i < kNumOwnParameters; ++i)
        setParameterNotifyHost(i, programs[index].getParameter(static_cast<unsigned>(i)));
    updateDisplay();
    loadingProgram = false;
}

void CPresetSystemEffect::renameCurrentProgram(const char* text) {
    if (text) programs[currentProgram.load(std::memory_order_relaxed)].setName(text);
    updateDisplay();
}

void CPresetSystemEffect::setParameterNotifyHost(int index, float value) {
    setParameter(index, value);
    if (!audioMaster) return;
    beginEdit(index);
    callHost(vst::audioMasterAutomate, index, 0, nullptr, getParameter(index));
    callHost(vst::audioMasterAutomate, index, 0, nullptr, value);
    endEdit(index);
}

void CPresetSystemEffect::installFactoryPrograms() {}

// ---------------------------------------------------------------------------------------------------------------
// MIDI controller mapping and learn.

void CPresetSystemEffect::resume() {
    wantEvents(1);
}

void CPresetSystemEffect::serveLearn(int parameter) {
    (void)parameter;
}

void CPresetSystemEffect::setAssignmentParameter(int parameter, float value) {
    (void)parameter;
    (void)value;
}

float CPresetSystemEffect::getAssignmentParameter(int parameter) {
    const int cc = getControllerOfParameter(parameter);
    if (cc < 0 || cc >= kNumControllers) return 1.0f;
    return (static_cast<float>(cc) + 0.5f) / 129.0f;
}

vst::int32 CPresetSystemEffect::processEvents(vst::VstEvents* events) {
    (void)events;
    return 1;
}

vst::int32 CPresetSystemEffect::canDo(char* text) {
    (void)text;
    return 0;
}

void CPresetSystemEffect::assignController(int parameter, int controller) {
    (void)parameter;
    (void)controller;
}

void CPresetSystemEffect::clearParameterAssignment(int parameter) {
    (void)parameter;
}

void CPresetSystemEffect::clearControllerAssignment(int controller) {
    (void)controller;
}

int CPresetSystemEffect::getControllerOfParameter(int parameter) {
    if (parameter < 0 || parameter >= kNumOwnParameters) return kNotAssigned;
    return controllerOfParameter[parameter];
}

int CPresetSystemEffect::getParameterOfController(int controller) {
    if (controller < 0 || controller >= kNumControllers) return kNotAssigned;
    return parameterOfController[controller];
}

void CPresetSystemEffect::startLearn() {}

void CPresetSystemEffect::stopLearn() {}

void CPresetSystemEffect::setLearnTarget(int parameter) {
    (void)parameter;
}

void CPresetSystemEffect::startUnlearn() {}

void CPresetSystemEffect::stopUnlearn() {}

void CPresetSystemEffect::loadMidiSettingsFromRegistry() {}

void CPresetSystemEffect::saveMidiSettingsToRegistry() {}

void CPresetSystemEffect::setDefaultControllerMap() {}

} // namespace ferrox
