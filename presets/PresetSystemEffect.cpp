// Effect base of the preset system: the program bank and its host-facing side, and the MIDI controller map.
#include "presets/PresetSystemEffect.h"

#include "platform/Notice.h"
#include "platform/SettingsStore.h"
#include "presets/EditorHooks.h"
#include "presets/FactoryPrograms.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace ferrox {

// Holds the program bank and the map between MIDI controllers and parameters, and serves the
// host's calls on both. Values arrive through setParameter, from the host, from MIDI in
// processEvents or from selectProgram, and are written into the current program. The indices after
// the own parameters carry the controller assignments instead. Learn and unlearn meet in the same
// path: setParameter tells serveLearn which parameter moved, and processEvents supplies the
// controller. The constructor fills the bank first, then sets the default map, which the stored
// settings may replace.
CPresetSystemEffect::CPresetSystemEffect(vst::HostCallback audioMaster)
    : AudioEffectX(audioMaster, 1, kNumParameters) {
    currentProgram = 0;
    installFactoryPrograms();
    setDefaultControllerMap();
    controllerMap.disarmLearn();
    controllerMap.disarmUnlearn();
    loadingProgram = false;
}

CPresetSystemEffect::~CPresetSystemEffect() = default;

// Gives a pointer into the bank itself, so changes through it take effect at once. An index
// outside the bank gives null, which callers have to check.
CProgram* CPresetSystemEffect::getProgramRecord(int index) {
    if (index < 0 || index >= kNumPrograms) return nullptr;
    return &programs[index];
}

// Splits the index range in two: 0 to 47 write a value into the current program, and the following
// indices set controllers, so index 48 assigns the controller of parameter 0. Other indices are
// ignored.
void CPresetSystemEffect::setParameter(vst::int32 index, float value) {
    if (index >= 0 && index < kNumOwnParameters) {
        programs[currentProgram.load(std::memory_order_relaxed)].setParameter(static_cast<unsigned>(index),
                                                                              value);
        // Comes after the value is stored, so the move that picks a parameter for learn or unlearn
        // also changes its value.
        serveLearn(index);
    } else if (index >= kNumOwnParameters && index < kNumParameters) {
        setAssignmentParameter(index - kNumOwnParameters, value);
    }
}

// Only the assignment indices have a value in this base class; own parameters and indices out of
// range give 0.
float CPresetSystemEffect::getParameter(vst::int32 index) {
    if (index >= kNumOwnParameters && index < kNumParameters)
        return getAssignmentParameter(index - kNumOwnParameters);
    return 0.0f;
}

void CPresetSystemEffect::setProgramName(char* name) {
    // Read once, so the rename and the hook below speak of the same program even if the selection
    // changes in between.
    const int current = currentProgram.load(std::memory_order_relaxed);
    programs[current].setName(name);
    // Passes on the name as the record stored it, not the argument.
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
    // The editor's name field shows the selected program's name (stored there, shown at its next idle).
    if (editorHooks) editorHooks->programNameChanged(index, programs[index].name());
    for (int i = 0; i < kNumOwnParameters; ++i)
        setParameterNotifyHost(i, programs[index].getParameter(static_cast<unsigned>(i)));
    updateDisplay();
    loadingProgram = false;
}

void CPresetSystemEffect::renameCurrentProgram(const char* text) {
    if (text) programs[currentProgram.load(std::memory_order_relaxed)].setName(text);
    updateDisplay();
}

// Stores the value first, so it takes effect even without a host callback. With one, both
// automation calls sit between beginEdit and endEdit, which mark them for the host as one edit.
void CPresetSystemEffect::setParameterNotifyHost(int index, float value) {
    setParameter(index, value);
    if (!audioMaster) return;
    beginEdit(index);
    callHost(vst::audioMasterAutomate, index, 0, nullptr, getParameter(index));
    callHost(vst::audioMasterAutomate, index, 0, nullptr, value);
    endEdit(index);
}

void CPresetSystemEffect::installFactoryPrograms() {
    ferrox::installFactoryPrograms(programs, kNumPrograms);
}

// ---------------------------------------------------------------------------------------------------------------
// MIDI controller mapping and learn.

namespace {
constexpr const char* kErrorCaption = "Error...";
constexpr const char* kKeyNotCreated = "Could not create registry key for storing MIDI settings!";
constexpr const char* kValueNotCreated = "Could not create registry value for storing MIDI settings!";

// "param000" .. "param047": the stored value of parameter p's controller.
void midiValueName(int parameter, char (&name)[16]) {
    std::snprintf(name, sizeof name, "param%03d", parameter);
}
} // namespace

void CPresetSystemEffect::resume() {
    wantEvents(1);
}

// Learn only notes the parameter here and stays armed until processEvents sees a controller for
// it. Unlearn needs no second half, so it clears the assignment and ends at once.
void CPresetSystemEffect::serveLearn(int parameter) {
    if (controllerMap.learnArmed()) setLearnTarget(parameter);
    if (controllerMap.unlearnArmed()) {
        clearParameterAssignment(parameter);
        stopUnlearn();
    }
}

void CPresetSystemEffect::setAssignmentParameter(int parameter, float value) {
    if (std::isnan(value)) return; // a NaN names no controller: the assignment stays
    assignController(parameter, assignmentValueToController(value));
}

float CPresetSystemEffect::getAssignmentParameter(int parameter) {
    return controllerToAssignmentValue(getControllerOfParameter(parameter));
}

vst::int32 CPresetSystemEffect::processEvents(vst::VstEvents* events) {
    if (!events) return 1;
    for (vst::int32 i = 0; i < events->numEvents; ++i) {
        ControlChange change;
        if (!decodeControlChange(vst::eventAt(events, i), change)) continue;
        // A result of 0 or more means that a learn was waiting for this controller. The assignment
        // is made before learn is disarmed and before the lookup below.
        const int target = controllerMap.learnTargetFor(change.controller);
        if (target >= 0) {
            controllerMap.learn(target, change.controller);
            stopLearn();
        }
        // Looked up after the learn step, so the message that completes a learn is matched against
        // the new map. A controller without a parameter is skipped.
        const int parameter = getParameterOfController(change.controller);
        if (parameter < 0 || parameter >= kNumOwnParameters) continue;
        // Takes the same way as a host change, so while unlearn is armed, moving an assigned
        // controller clears the assignment of its parameter.
        setParameter(parameter, change.value);
    }
    return 1;
}

vst::int32 CPresetSystemEffect::canDo(char* text) {
    if (!text || std::strcmp(text, "receiveVstMidiEvent") != 0) return 0;
    // A host that scans (or does not know) answers 0 here and still sends MIDI to a plug-in that takes it:
    // only a host that says it cannot send MIDI (-1) is told the effect takes none.
    char hostQuery[] = "sendVstMidiEvent";
    return canHostDo(hostQuery) < 0 ? 0 : 1;
}

void CPresetSystemEffect::assignController(int parameter, int controller) {
    controllerMap.assign(parameter, controller);
}

void CPresetSystemEffect::clearParameterAssignment(int parameter) {
    controllerMap.clearParameter(parameter);
}

void CPresetSystemEffect::clearControllerAssignment(int controller) {
    controllerMap.clearController(controller);
}

int CPresetSystemEffect::getControllerOfParameter(int parameter) {
    return controllerMap.controllerOf(parameter);
}

int CPresetSystemEffect::getParameterOfController(int controller) {
    return controllerMap.parameterOf(controller);
}

void CPresetSystemEffect::startLearn() {
    controllerMap.armLearn();
}

// Disarms before calling the hook, so the editor hears of it when the map has already left learn
// mode.
void CPresetSystemEffect::stopLearn() {
    controllerMap.disarmLearn();
    if (editorHooks) editorHooks->learnStopped();
}

void CPresetSystemEffect::setLearnTarget(int parameter) {
    controllerMap.setLearnTarget(parameter);
}

void CPresetSystemEffect::startUnlearn() {
    controllerMap.armUnlearn();
}

void CPresetSystemEffect::stopUnlearn() {
    controllerMap.disarmUnlearn();
    if (editorHooks) editorHooks->unlearnStopped();
}

void CPresetSystemEffect::loadMidiSettingsFromRegistry() {
    std::vector<SettingValue> values;
    if (!settingsStore().readKey(kMidiSettingsKey, values)) {
        // First start (or a store that has lost the key): the map in force becomes the stored one.
        storeControllerMap(true);
        return;
    }
    for (int p = 0; p < kNumOwnParameters; ++p) {
        char name[16];
        midiValueName(p, name);
        const SettingValue* stored = SettingsStore::findValue(values, name);
        int controller = kNotAssigned;
        if (stored && stored->type == SettingValue::Type::Dword && stored->dword < kNumControllers)
            controller = static_cast<int>(stored->dword);
        assignController(p, controller);
    }
}

void CPresetSystemEffect::saveMidiSettingsToRegistry() {
    storeControllerMap(false);
}

void CPresetSystemEffect::storeControllerMap(bool firstStart) {
    SettingsStore& store = settingsStore();
    // A notice names the store's file and the reason on a line of its own under the message.
    auto report = [](const char* message, const FileResult& why) {
        const std::string text = std::string(message) + "\n" + why.path + ": " + why.reason() + ".";
        noticeService().showError(kErrorCaption, text.c_str());
    };
    std::vector<SettingValue> values;
    values.reserve(kNumOwnParameters);
    for (int p = 0; p < kNumOwnParameters; ++p) {
        char name[16];
        midiValueName(p, name);
        values.push_back(
            SettingValue::makeDword(name, static_cast<std::uint32_t>(getControllerOfParameter(p))));
    }
    // One durable write of the key and all 48 values: a failure stores none of them.
    const FileResult written = store.writeValues(
        kMidiSettingsKey, values, firstStart ? SettingsStore::Wait::Brief : SettingsStore::Wait::Patient);
    if (written) return;
    // Another program holds the store's lock past the store's short wait: this instance starts with the map
    // in force (the default) and does not store it at all. Nothing is lost: the key stays missing, and the
    // next instance that finds it so stores the map then.
    if (firstStart && written.fault == FileFault::Busy) return;
    // The key and its values go in one write, so the message says what was there before: no key yet, or a
    // key whose values could not be written. (No second write probes for the key: on a nearly full disk it
    // could leave a key without values, which the next instance would read as a map with no controllers.)
    report(store.hasKey(kMidiSettingsKey) ? kValueNotCreated : kKeyNotCreated, written);
}

// The built-in map has to be set before the stored one is read: if the settings key does not exist
// yet, loadMidiSettingsFromRegistry saves the map it finds in force.
void CPresetSystemEffect::setDefaultControllerMap() {
    controllerMap.setDefault();
    loadMidiSettingsFromRegistry();
}

} // namespace ferrox
