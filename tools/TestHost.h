// A scripted VST 2.4 host: loads a plug-in .so with dlopen and drives it through the binary interface only.
//
// The host answers the plug-in's callback from settings the caller chooses (version, product string, tempo
// and position, pin connections, sample rate, block size, output latency, MIDI answers) and records the calls
// that report edits (automate, begin edit, end edit, update display) in the order they arrive. Nothing of the
// plug-in is linked in: every request goes through the AEffect record. Several TestHost objects, each with
// its own instance, may live in one process.
#pragma once

#include "vst/VstInterface.h"

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ferrox {

class TestHost {
public:
    // One recorded host call of the edit kind (automate, begin edit, end edit, update display).
    struct EditCall {
        vst::int32 opcode;
        vst::int32 index;
        float value; // the automated value; 0 for the other kinds
        bool operator==(const EditCall& o) const {
            return opcode == o.opcode && index == o.index && value == o.value;
        }
    };

    TestHost();
    ~TestHost(); // suspends, closes and unloads whatever is loaded
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // --- Loading (any thread; blocks on the dynamic loader and the plug-in's construction) ---
    // dlopen the library, find VSTPluginMain (or main) and call it with this host's callback. False with
    // lastError() set when the file cannot be opened, has no entry point, returns no effect or a bad record.
    bool load(const std::string& path);
    // Closes and unloads; safe to call when nothing is loaded.
    void unload();
    const std::string& lastError() const { return error_; }
    vst::AEffect* effect() const { return effect_; }
    bool isLoaded() const { return effect_ != nullptr; }
    // Keep the library mapped after unload (for plug-ins whose static state does not survive dlclose).
    void setKeepLibraryLoaded(bool keep) { keepLoaded_ = keep; }

    // --- What the host answers (set before or between calls; read from any plug-in thread) ---
    void setHostVersion(vst::int32 version) { hostVersion_ = version; }
    void setProductString(const std::string& product) { product_ = product; }
    void setVendorString(const std::string& vendor) { vendor_ = vendor; }
    void setTempo(double bpm);
    void setPpqPosition(double ppq);
    void setSamplePosition(double samples);
    // false: audioMasterGetTime answers with no record (a null pointer).
    void setTimeInfoAvailable(bool available) { timeAvailable_ = available; }
    // true: after each processReplacing call the sample position and (at the set tempo) the ppq position
    // move on by the block, as a playing transport does.
    void setTransportPlaying(bool playing);
    void setPinConnected(bool input, int pin, bool connected);
    void setHostSampleRate(float rate) { hostSampleRate_ = rate; }
    void setHostBlockSize(int frames) { hostBlockSize_ = frames; }
    void setOutputLatency(int samples) { outputLatency_ = samples; }
    void setInputLatency(int samples) { inputLatency_ = samples; }
    void setWantMidiAnswer(vst::intptr answer) { wantMidiAnswer_ = answer; }
    // Answer for audioMasterCanDo with this text (unlisted texts answer 0).
    void setCanDo(const std::string& what, vst::intptr answer);

    // --- What the plug-in asked ---
    std::vector<EditCall> editCalls() const;
    void clearEditCalls();
    // How often an opcode reached the callback (opcodes 0..63; others count in slot 63).
    int callCount(vst::int32 opcode) const;
    void clearCallCounts();
    // The filter values of audioMasterGetTime requests in arrival order (kept when recording is on).
    std::vector<vst::intptr> timeRequests() const;
    void setRecordTimeRequests(bool on) { recordTime_ = on; }
    // Whether audioMasterWantMidi arrived at least once.
    bool midiWanted() const { return callCount(vst::audioMasterWantMidi) > 0; }

    // --- Driving the dispatcher (caller's thread; whatever the plug-in does there may block) ---
    vst::intptr dispatch(vst::int32 opcode, vst::int32 index = 0, vst::intptr value = 0, void* ptr = nullptr,
                         float opt = 0.0f);
    void open() { dispatch(vst::effOpen); }
    // Tells the plug-in the rate (effSetSampleRate) and makes the host answer it as well.
    void setSampleRate(float rate);
    void setBlockSize(int frames);
    void resume() {
        dispatch(vst::effMainsChanged, 0, 1);
        mainsOn_ = true;
    }
    void suspend() {
        dispatch(vst::effMainsChanged, 0, 0);
        mainsOn_ = false;
    }
    // open, sample rate, block size, resume: the start-up order of common hosts.
    void start(float sampleRate, int blockSize);

    std::string parameterName(int index);
    std::string parameterLabel(int index);
    std::string parameterDisplay(int index);
    bool parameterProperties(int index, vst::VstParameterProperties& props);
    void setParameter(int index, float value);
    float getParameter(int index);
    // Index of the parameter whose name is exactly this text; -1 when there is none.
    int findParameter(const std::string& name);

    std::string effectName();
    std::string vendorString();
    std::string productString();
    vst::intptr vendorVersion() { return dispatch(vst::effGetVendorVersion); }
    vst::intptr vstVersion() { return dispatch(vst::effGetVstVersion); }
    vst::intptr canDo(const std::string& what);

    int numPrograms() const { return effect_ ? effect_->numPrograms : 0; }
    int numParams() const { return effect_ ? effect_->numParams : 0; }
    void setProgram(int index) { dispatch(vst::effSetProgram, 0, index); }
    int getProgram() { return static_cast<int>(dispatch(vst::effGetProgram)); }
    std::string programName();
    void setProgramName(const std::string& name);
    // false when the plug-in has no program at this index.
    bool programNameIndexed(int index, std::string& name);

    // Sends one block of MIDI events through effProcessEvents.
    vst::intptr processEvents(const std::vector<vst::VstMidiEvent>& events);

    bool editorRect(vst::ERect& rect);
    vst::intptr editorOpen(void* parent) { return dispatch(vst::effEditOpen, 0, 0, parent); }
    void editorIdle() { dispatch(vst::effEditIdle); }
    void editorClose() { dispatch(vst::effEditClose); }

    // --- Audio (the caller is the audio thread) ---
    void processReplacing(float** inputs, float** outputs, int frames);
    // Runs stereo buffers through the plug-in in blocks of at most blockSize frames.
    void processStereo(const float* inL, const float* inR, float* outL, float* outR, long frames,
                       int blockSize);

    // The callback every instance is created with; finds its TestHost through AEffect::user. Any plug-in
    // thread; blocks only on the short locks that guard the recorded calls and the time record.
    static vst::intptr hostCallback(vst::AEffect* effect, vst::int32 opcode, vst::int32 index,
                                    vst::intptr value, void* ptr, float opt);

private:
    vst::intptr answer(vst::int32 opcode, vst::int32 index, vst::intptr value, void* ptr, float opt);
    std::string queryText(vst::int32 opcode, vst::int32 index);
    void advanceTransport(int frames);

    void* library_ = nullptr;
    vst::AEffect* effect_ = nullptr;
    std::string error_;
    bool keepLoaded_ = false;
    bool mainsOn_ = false;

    std::atomic<vst::int32> hostVersion_{2400};
    std::string product_ = "Ferrox Test Host";
    std::string vendor_ = "Ferrox";
    mutable std::mutex timeMutex_; // the audio thread asks for time while a test thread may set it
    vst::VstTimeInfo time_{};
    vst::VstTimeInfo timeAnswer_{}; // the copy handed to the plug-in, stable until the next request
    std::atomic<bool> timeAvailable_{true};
    bool playing_ = false;
    std::array<std::atomic<bool>, 16> inputConnected_;
    std::array<std::atomic<bool>, 16> outputConnected_;
    std::atomic<float> hostSampleRate_{44100.0f};
    std::atomic<int> hostBlockSize_{512};
    std::atomic<int> outputLatency_{0};
    std::atomic<int> inputLatency_{0};
    std::atomic<vst::intptr> wantMidiAnswer_{1};
    std::map<std::string, vst::intptr> canDo_;

    mutable std::mutex recordMutex_; // edits may arrive from the editor's thread and the audio thread
    std::vector<EditCall> edits_;
    std::vector<vst::intptr> timeRequests_;
    std::atomic<bool> recordTime_{false};
    std::array<std::atomic<int>, 64> counts_;
};

} // namespace ferrox
