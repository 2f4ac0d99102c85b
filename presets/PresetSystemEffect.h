// Effect base of the preset system: the bank of 61 programs, program selection and names, the MIDI controller
// map.
#pragma once

#include "presets/ControllerMap.h"
#include "presets/FactoryPrograms.h"
#include "presets/Program.h"
#include "vst/AudioEffectX.h"

#include <atomic>

namespace ferrox {

class EditorHooks;

constexpr int kNumPrograms = kNumFactoryPrograms; // the bank holds the factory set
// Parameters 48 + p carry the controller assignment of own parameter p.
constexpr int kNumParameters = 2 * kNumOwnParameters;

class CPresetSystemEffect : public vst::AudioEffectX {
public:
    // Host thread that creates the effect: 1 host-visible program, 96 parameters, 61 programs, factory set,
    // map.
    explicit CPresetSystemEffect(vst::HostCallback audioMaster);
    ~CPresetSystemEffect() override;

    // Host-facing (AudioEffect / AudioEffectX overrides).
    // Any thread; never blocks. 0..47: into the current program, then learn and unlearn; 48..95: assignment.
    void setParameter(vst::int32 index, float value) override;
    // Any thread. 48..95: the assignment's value; 96 and above: 0.
    float getParameter(vst::int32 index) override;
    // The host sees one program, number 0; selecting programs is the editor's business.
    vst::int32 getProgram() override { return 0; }
    void setProgram(vst::int32 program) override { (void)program; }
    // Any host thread: the current program's name (first 24 characters kept; the editor is told).
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    bool getProgramNameIndexed(vst::int32 category, vst::int32 index, char* text) override;
    // No chunk programs: both refused.
    vst::int32 getChunk(void** data, bool isPreset = false) override;
    vst::int32 setChunk(void* data, vst::int32 byteSize, bool isPreset = false) override;
    // Host thread (normally the audio thread): control changes drive the mapped parameters. Never blocks.
    vst::int32 processEvents(vst::VstEvents* events) override;
    // Any host thread.
    vst::int32 canDo(char* text) override;
    // Host thread, under the derived effect's lock: asks the host for MIDI input.
    void resume() override;

    // Program operations for the derived effect and the editor. Editor thread unless noted; never block.
    virtual int getCurrentProgram();
    // Pushes program index's 48 values through setParameterNotifyHost, then asks the host to redraw.
    virtual void selectProgram(int index);
    // Null keeps the name; either way the host is asked to redraw.
    virtual void renameCurrentProgram(const char* text);

    // MIDI controller map and learn. Any thread (host, audio, editor); never block.
    // A controller outside 0..127 (999 among them) leaves the parameter unassigned.
    virtual void assignController(int parameter, int controller);
    virtual void clearParameterAssignment(int parameter);
    virtual void clearControllerAssignment(int controller);
    // kNotAssigned for no controller, no parameter, or an index out of range.
    virtual int getControllerOfParameter(int parameter);
    virtual int getParameterOfController(int controller);
    virtual void startLearn();
    // Disarms learn and tells the editor (its learn button goes off).
    virtual void stopLearn();
    virtual void setLearnTarget(int parameter);
    virtual void startUnlearn();
    // Disarms unlearn and tells the editor (its unlearn button goes off).
    virtual void stopUnlearn();
    // Construction or editor thread; block on the settings file (and at most a short bounded time on its
    // lock). The stored map lives under kMidiSettingsKey as "param000" .. "param047": a missing key is
    // created from the map in force, a missing value leaves its parameter unassigned. Saving reports a store
    // it cannot write through the notice service, with the store's file and the reason.
    virtual void loadMidiSettingsFromRegistry();
    virtual void saveMidiSettingsToRegistry();

    // Any thread: setParameter, then begin edit / automate(read back) / automate(value) / end edit to the
    // host.
    virtual void setParameterNotifyHost(int index, float value);
    // Construction: fills the bank with the factory programs.
    virtual void installFactoryPrograms();
    // Construction: the default controller map, then the stored one (blocks on the settings file).
    virtual void setDefaultControllerMap();

    // The editor reads the bank directly. index 0..60; null outside.
    CProgram* getProgramRecord(int index);
    bool isLoadingProgram() const { return loadingProgram.load(std::memory_order_relaxed); }
    // Any thread: the controller map and learn state, read-only.
    const ControllerMap& getControllerMap() const { return controllerMap; }

    // The calls this object and the derived effect make on their editor; null while there is none. The editor
    // object outlives every call made through this pointer (it is deleted with the effect).
    void setEditorHooks(EditorHooks* hooks) { editorHooks = hooks; }
    EditorHooks* getEditorHooks() const { return editorHooks; }

protected:
    CProgram programs[kNumPrograms];
    // Written by selectProgram, read by parameter changes on any thread: whole 32-bit values.
    std::atomic<int> currentProgram{0};
    // Set while selectProgram pushes a program: the derived setParameter then leaves the base out.
    std::atomic<bool> loadingProgram{false};
    EditorHooks* editorHooks = nullptr;

    // MIDI controller map and learn.
    // Own parameter `parameter` (0..47) reached this base: learn takes it as target, unlearn clears it.
    void serveLearn(int parameter);
    // Parameter 48 + parameter: its value encodes the controller on 129 steps (the last: not assigned).
    void setAssignmentParameter(int parameter, float value);
    float getAssignmentParameter(int parameter);
    // Writes the map in force to the store. firstStart: the write that creates a missing key at construction,
    // which gives up without a notice when another program holds the store's lock.
    void storeControllerMap(bool firstStart);

    // Both maps and the learn and unlearn state; every field a whole 32-bit (or byte) value, no lock.
    ControllerMap controllerMap;
};

} // namespace ferrox
