// The plug-in object: identity, the hand-over of the engine between threads, process frame, suspend/resume,
// parameters, tempo and the editor services.
#pragma once

#include "engine/Engine.h"
#include "presets/EditorServices.h"
#include "presets/PresetSystemEffect.h"

#include <atomic>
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
    // Host thread that creates the effect (through the entry point). makeEditor gives the effect its editor,
    // null none.
    Vesk(vst::HostCallback audioMaster, EditorFactory makeEditor);
    // Host thread, from effClose.
    ~Vesk() override;

    // Host thread (effMainsChanged), never the audio thread; may block: waits for another suspend, resume or
    // rate change, and for a block under way to end. A block that starts meanwhile gives silence.
    void suspend() override;
    void resume() override;
    // Host thread (effSetSampleRate), as suspend. While running, a rate other than the one the engine was
    // resumed with is applied at once (suspend and resume in one hold of the engine), so the next block runs
    // at it with its lines sized for it; while suspended it is only stored for the next resume.
    void setSampleRate(float newRate) override;
    // Audio thread; never waits, allocates or takes a lock. Carries out what was handed over since the last
    // block, then processes; gives silence while a suspend, resume or rate change has the engine. A null
    // input array or channel reads as silence, a null output array or channel is not written, and an input
    // sample beyond +-1000 enters as silence. Flush-to-zero for its duration.
    void processReplacing(float** inputs, float** outputs, vst::int32 sampleFrames) override;
    // Any thread, the audio thread included (MIDI); never blocks. "Rvb Type" is set up at the start of the
    // next block (or by the next suspend or resume, whichever comes first); every other value lands between
    // two samples.
    void setParameter(vst::int32 index, float value) override;
    // Any thread; never blocks: the next block starts the signal afresh at the values set by then, as a
    // suspend and a resume at an unchanged rate would, without either's wait.
    void restartSignal();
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

    // Host services for the engine (audio thread, or the thread that has the engine); answers come from the
    // host.
    bool isInputConnected(int input) override;
    bool isOutputConnected(int output) override;
    bool getTempo(double& bpm) override;
    bool getPpqPosition(double& ppq) override;
    // Any thread, the audio thread included: tells the editor the tempo.
    void tempoSynced(float tempoNorm) override;

private:
    class EngineHold;
    void suspendHeld();
    void resumeHeld(EngineBuffers& lines);
    // The block with every channel present and every input sample within the bound goes to the engine as
    // it is; otherwise in pieces through the staging buffers below.
    void processChannels(float** inputs, float** outputs, int sampleFrames);

    bool hostIsAUAdapter = false;
    // Between resume and suspend, and the host's rate that resume read; both change only in a hold.
    bool running = false;
    float resumedSampleRate = 0.0f;

    // Who has the engine. The audio thread takes it for a block by setting audioInBlock and then finding
    // engineHeld clear; a suspend, resume or rate change takes it by setting engineHeld and then waiting
    // until audioInBlock is clear (both sequentially consistent, so one of the two always sees the other).
    // The audio thread never waits: finding the engine held, it gives a block of silence. setters serialises
    // the holders among themselves; the audio thread never touches it.
    std::mutex setters;
    std::atomic<bool> engineHeld{false};
    std::atomic<bool> audioInBlock{false};

    EngineState engine;

    // Staging for the blocks processChannels cannot hand over as they are (audio thread only).
    static constexpr int kStageFrames = 512;
    float silentInput[kStageFrames] = {};
    float boundedInput[2][kStageFrames] = {};
    float discardedOutput[2][kStageFrames] = {};
};

// Host thread: asks the host's version (0: none), then makes the effect with the editor makeEditor makes
// (null: none). Null when either fails.
vst::AudioEffect* createEffectInstance(vst::HostCallback audioMaster, EditorFactory makeEditor);
// The entry point's whole work (VSTPluginMain and main forward here): null without a VST 2 host or an effect.
vst::AEffect* pluginMain(vst::HostCallback audioMaster, EditorFactory makeEditor);

} // namespace ferrox
