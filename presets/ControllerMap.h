// MIDI controller map: parameter -> controller and its inverse, the assignment encoding, learn state,
// defaults.
#pragma once

#include "presets/Program.h"
#include "vst/VstInterface.h"

#include <atomic>
#include <cstdint>

namespace ferrox {

constexpr int kNumMappedParameters = kNumOwnParameters;
constexpr int kNumControllers = 128; // MIDI control-change numbers 0..127
// No controller for a parameter, or no parameter for a controller (in memory, in files and in the store).
constexpr int kNotAssigned = 999;
// Parameter 48 + p is the assignment of own parameter p.
constexpr int kFirstAssignmentParameter = kNumMappedParameters;
// The assignment value encodes 128 controllers and "not assigned" on 129 steps.
constexpr int kAssignmentSteps = kNumControllers + 1;
// Controllers 120..127 are the channel-mode messages (all sound off, reset, local, notes off, omni, mono,
// poly): they can drive a parameter assigned to them but are never learned.
constexpr int kFirstUnlearnableController = 120;

// The default controller of each own parameter, in parameter order. The table lives in ControllerMap.cpp.
extern const int kDefaultControllerOfParameter[kNumMappedParameters];

// Assignment value -> controller: quantizeStep(v, 129) with v limited to 0..1; the last step means
// kNotAssigned.
int assignmentValueToController(float value);
// Controller -> assignment value: stepCenter(cc, 129); anything outside 0..127 gives exactly 1.0.
float controllerToAssignmentValue(int controller);

// A MIDI control change read from a host event.
struct ControlChange {
    int controller; // 0..127
    float value;    // data byte limited to 0..127 (a byte with its top bit set counts as 0), divided by 127
};
// True when the event is a MIDI event with a control-change status on any of the 16 channels and a controller
// number 0..127. Any thread; touches only the event.
bool decodeControlChange(const vst::VstEvent* event, ControlChange& change);

// Both maps and the learn state. Every field is one 32-bit (or byte) value that host threads, the audio
// thread and the editor read and write without a lock; each access is whole, and no order between threads is
// kept. Every operation is safe to call on any thread and never blocks or allocates.
//
// Invariant: parameterOf(cc) = p implies controllerOf(p) = cc. Two parameters may name the same controller
// (set through their assignment parameters or a file); the reverse entry names the one that got it last.
class ControllerMap {
public:
    // Everything unassigned, learn and unlearn disarmed.
    ControllerMap();

    // Changes p's controller: the reverse entry of its old controller is cleared when it names p, the forward
    // entry is written, and a controller 0..127 gets p as its reverse entry. A controller outside 0..127 (999
    // among them) leaves p unassigned. p outside 0..47: nothing.
    void assign(int parameter, int controller);
    void clearParameter(int parameter) { assign(parameter, kNotAssigned); }
    // The controller drives nothing afterwards; the parameter it drove becomes unassigned.
    void clearController(int controller);
    // p's controller, or kNotAssigned (also for p outside 0..47).
    int controllerOf(int parameter) const;
    // The parameter cc drives, or kNotAssigned (also for cc outside 0..127).
    int parameterOf(int controller) const;
    // All reverse entries cleared, then every parameter given its default controller.
    void setDefault();

    // The assignment parameter 48 + p. Setting ignores a value that is not a number.
    void setAssignmentValue(int parameter, float value);
    float assignmentValue(int parameter) const;

    // Learn and unlearn state.
    void armLearn();    // no target, then armed
    void disarmLearn(); // disarmed, no target
    void setLearnTarget(int parameter) { learnTarget_.store(parameter, std::memory_order_relaxed); }
    bool learnArmed() const { return learnArmed_.load(std::memory_order_relaxed); }
    int learnTarget() const { return learnTarget_.load(std::memory_order_relaxed); }
    void armUnlearn() { unlearnArmed_.store(true, std::memory_order_relaxed); }
    void disarmUnlearn() { unlearnArmed_.store(false, std::memory_order_relaxed); }
    bool unlearnArmed() const { return unlearnArmed_.load(std::memory_order_relaxed); }

    // The parameter a control change on cc assigns now, or -1: learn armed, a target 0..47 and cc below 120.
    int learnTargetFor(int controller) const;
    // The assignment of a completed learn: every parameter on cc becomes unassigned, then the target gets cc.
    // The caller ends the learn (which also tells the editor). Only this scans the 48 forward entries.
    void learn(int target, int controller);

private:
    std::atomic<std::int32_t> controllerOfParameter_[kNumMappedParameters];
    std::atomic<std::int32_t> parameterOfController_[kNumControllers];
    std::atomic<bool> learnArmed_{false};
    std::atomic<std::int32_t> learnTarget_{-1};
    std::atomic<bool> unlearnArmed_{false};
};

} // namespace ferrox
