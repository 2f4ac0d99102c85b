// The plug-in object: identity, lock, process frame, suspend/resume, parameters, tempo and the editor
// services.
#pragma once

#include "engine/Engine.h"
#include "presets/EditorServices.h"
#include "presets/PresetSystemEffect.h"

#include <mutex>

namespace ferrox {

// Identity towards the host.
constexpr const char* kEffectName = "Ferrox";
constexpr const char* kVendorString = "Vesk-sonics Labs";                      // 16 characters
constexpr const char* kProductString = "Ferrox stereo modulated delay & echo"; // 36 characters
constexpr vst::int32 kUniqueId = vst::fourCC('V', 'k', 'f', 'x');
constexpr vst::int32 kEffectVersion = 1;
// The host product that is not asked for time information at resume.
constexpr const char* kAUAdapterHostName = "VSTAUAdapter";

class Vesk : public CPresetSystemEffect, public EngineHost, public EditorServices {
public:
    // Host thread that creates the effect (through the entry point); holds the lock throughout. makeEditor
    // gives the effect its editor, null none.
    Vesk(vst::HostCallback audioMaster, EditorFactory makeEditor);
    // Host thread, from effClose.
    ~Vesk() override;

    // Host thread (effMainsChanged); takes the lock, waits for a running block.
    void suspend() override;
    void resume() override;
    // Host thread (effSetSampleRate); may block. While running, a rate other than the one the engine was
    // resumed with is applied at once (suspend and resume under one hold of the lock), so the next block
    // runs at it with its lines sized for it; while suspended it is only stored for the next resume.
    void setSampleRate(float newRate) override;
    // Audio thread; takes the lock for the whole block.
    void processReplacing(float** inputs, float** outputs, vst::int32 sampleFrames) override;
    // Any thread; never blocks except for "Rvb Type", which waits for a running block.
    void setParameter(vst::int32 index, float value) override;
    // Any thread; never blocks. 0..47: the stored value exactly as received.
    float getParameter(vst::int32 index) override;
    // Any host thread; never block.
    void getParameterLabel(vst::int32 index, char* label) override;
    void getParameterDisplay(vst::int32 index, char* text) override;
    void getParameterName(vst::int32 index, char* text) override;
    bool getParameterProperties(vst::int32 index, vst::VstParameterProperties* properties) override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    // Editor thread (or a file command); never blocks. The editor is told first, tempo sync runs last.
    void selectProgram(int index) override;

    // EditorServices (threads and blocking as stated there).
    bool isAUAdapterHost() override;
    void setTempoNormalized(float t) override;
    float getTempoNormalized() override;
    void getDisplayInfo(int& value, int& pointPos, int index, bool& showSign, int& mode, int& numerator,
                        int& denominator) override;
    bool isSyncTimeOutOfRange(int which) override;
    void readAndResetPeaks(float& left, float& right) override;

    const EngineState& engineState() const { return engine; }

    // Host services for the engine (audio thread, or the thread that holds the lock); answers come from the
    // host.
    bool isInputConnected(int input) override;
    bool isOutputConnected(int output) override;
    bool getTempo(double& bpm) override;
    bool getPpqPosition(double& ppq) override;
    // Any thread, the audio thread included: tells the editor the tempo.
    void tempoSynced(float tempoNorm) override;

private:
    bool hostIsAUAdapter = false;
    // Between resume and suspend, and the host's rate that resume read; both change only under the lock.
    bool running = false;
    float resumedSampleRate = 0.0f;
    // Serialises the block process against construction, suspend, resume and "Rvb Type".
    std::recursive_mutex lock;
    EngineState engine;
};

// Host thread: asks the host's version (0: none), then makes the effect with the editor makeEditor makes
// (null: none). Null when either fails.
vst::AudioEffect* createEffectInstance(vst::HostCallback audioMaster, EditorFactory makeEditor);
// The entry point's whole work (VSTPluginMain and main forward here): null without a VST 2 host or an effect.
vst::AEffect* pluginMain(vst::HostCallback audioMaster, EditorFactory makeEditor);

} // namespace ferrox
