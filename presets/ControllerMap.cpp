// MIDI controller map: the change rule that keeps both maps consistent, the encoding, learn and the defaults.
#include "presets/ControllerMap.h"

#include "engine/Steps.h"

#include <cmath>

namespace ferrox {

// Default controller of each own parameter, in parameter order (index: parameter name -> CC). Most run
// upwards from 20 through the controllers that carry no fixed meaning; Main Out and Main Mix swap 22 and 21.
const int kDefaultControllerOfParameter[kNumMappedParameters] = {
    20,  //  0 Main In
    22,  //  1 Main Out
    21,  //  2 Main Mix
    23,  //  3 DlyL Fb
    24,  //  4 DlyR Fb
    25,  //  5 DlyL FbPan
    26,  //  6 DlyR FbPan
    27,  //  7 DlyL FbInv
    28,  //  8 DlyR FbInv
    29,  //  9 Mod LfoWave
    30,  // 10 Mod LfoRate
    31,  // 11 Mod LfoOffset
    41,  // 12 Mod Source
    44,  // 13 Flt Mod
    45,  // 14 Flt Type
    46,  // 15 Flt Cutoff
    47,  // 16 Flt Res
    48,  // 17 Vco Manual
    49,  // 18 Vco Mod
    50,  // 19 DlyL DlyInv
    51,  // 20 DlyR DlyInv
    52,  // 21 Drv Gain
    53,  // 22 Mod EnvSpeed
    54,  // 23 Flt Mode
    56,  // 24 DlyL Mode
    57,  // 25 DlyR Mode
    58,  // 26 DlyL Num
    59,  // 27 DlyR Num
    60,  // 28 DlyL Den
    61,  // 29 DlyR Den
    62,  // 30 DlyL Range
    63,  // 31 DlyR Range
    75,  // 32 Mod LfoMode
    76,  // 33 Mod LfoNum
    77,  // 34 Mod LfoDen
    78,  // 35 DlyL Time
    79,  // 36 DlyR Time
    85,  // 37 Rvb Mode
    86,  // 38 Rvb Type
    87,  // 39 Rvb Damp
    88,  // 40 Rvb Amt
    89,  // 41 Main Bypass
    90,  // 42 Flt On
    102, // 43 Drv On
    103, // 44 Mod On
    104, // 45 Vco On
    105, // 46 Rvb On
    106, // 47 Mod Sens
};

namespace {
bool isController(int cc) {
    return cc >= 0 && cc < kNumControllers;
}
bool isParameter(int p) {
    return p >= 0 && p < kNumMappedParameters;
}
} // namespace

int assignmentValueToController(float value) {
    const float v = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
    const int step = quantizeStep(v, kAssignmentSteps);
    return step < kNumControllers ? step : kNotAssigned;
}

float controllerToAssignmentValue(int controller) {
    if (!isController(controller)) return 1.0f;
    return stepCenter(controller, kAssignmentSteps);
}

bool decodeControlChange(const vst::VstEvent* event, ControlChange& change) {
    if (!event || event->type != vst::kVstMidiType) return false;
    const auto* midi = reinterpret_cast<const vst::VstMidiEvent*>(event);
    const auto status = static_cast<unsigned char>(midi->midiData[0]);
    if ((status & 0xf0) != 0xb0) return false; // control change, any of the 16 channels
    const int controller = static_cast<unsigned char>(midi->midiData[1]);
    if (!isController(controller)) return false;
    int data = static_cast<unsigned char>(midi->midiData[2]);
    if (data > 127) data = 0; // a data byte with the status bit set is malformed
    change.controller = controller;
    change.value = static_cast<float>(data) / 127.0f;
    return true;
}

ControllerMap::ControllerMap() {
    for (auto& c : controllerOfParameter_)
        c.store(kNotAssigned, std::memory_order_relaxed);
    for (auto& p : parameterOfController_)
        p.store(kNotAssigned, std::memory_order_relaxed);
}

void ControllerMap::assign(int parameter, int controller) {
    if (!isParameter(parameter)) return;
    const int old = controllerOfParameter_[parameter].load(std::memory_order_relaxed);
    if (isController(old) && parameterOfController_[old].load(std::memory_order_relaxed) == parameter)
        parameterOfController_[old].store(kNotAssigned, std::memory_order_relaxed);
    const int cc = isController(controller) ? controller : kNotAssigned;
    controllerOfParameter_[parameter].store(cc, std::memory_order_relaxed);
    if (isController(cc)) parameterOfController_[cc].store(parameter, std::memory_order_relaxed);
}

void ControllerMap::clearController(int controller) {
    if (!isController(controller)) return;
    const int p = parameterOfController_[controller].load(std::memory_order_relaxed);
    if (isParameter(p)) assign(p, kNotAssigned);
    parameterOfController_[controller].store(kNotAssigned, std::memory_order_relaxed);
}

int ControllerMap::controllerOf(int parameter) const {
    if (!isParameter(parameter)) return kNotAssigned;
    return controllerOfParameter_[parameter].load(std::memory_order_relaxed);
}

int ControllerMap::parameterOf(int controller) const {
    if (!isController(controller)) return kNotAssigned;
    return parameterOfController_[controller].load(std::memory_order_relaxed);
}

void ControllerMap::setDefault() {
    for (auto& p : parameterOfController_)
        p.store(kNotAssigned, std::memory_order_relaxed);
    for (int p = 0; p < kNumMappedParameters; ++p) {
        controllerOfParameter_[p].store(kDefaultControllerOfParameter[p], std::memory_order_relaxed);
        parameterOfController_[kDefaultControllerOfParameter[p]].store(p, std::memory_order_relaxed);
    }
}

void ControllerMap::setAssignmentValue(int parameter, float value) {
    if (std::isnan(value)) return;
    assign(parameter, assignmentValueToController(value));
}

float ControllerMap::assignmentValue(int parameter) const {
    return controllerToAssignmentValue(controllerOf(parameter));
}

void ControllerMap::armLearn() {
    learnTarget_.store(-1, std::memory_order_relaxed);
    learnArmed_.store(true, std::memory_order_relaxed);
}

void ControllerMap::disarmLearn() {
    learnArmed_.store(false, std::memory_order_relaxed);
    learnTarget_.store(-1, std::memory_order_relaxed);
}

int ControllerMap::learnTargetFor(int controller) const {
    const int target = learnTarget(); // read once: the editor thread may move it meanwhile
    if (!learnArmed() || !isParameter(target) || !isController(controller)) return -1;
    return controller < kFirstUnlearnableController ? target : -1;
}

void ControllerMap::learn(int target, int controller) {
    if (!isParameter(target) || !isController(controller)) return;
    for (int p = 0; p < kNumMappedParameters; ++p)
        if (controllerOfParameter_[p].load(std::memory_order_relaxed) == controller) assign(p, kNotAssigned);
    assign(target, controller);
}

} // namespace ferrox
