// The scripted VST 2.4 host: dlopen, the host callback and the dispatcher wrappers.
#include "tools/TestHost.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <set>

namespace ferrox {

namespace {

using EntryPoint = vst::AEffect* (*)(vst::HostCallback);

// The host whose plug-in is being created on this thread: the plug-in may call back from inside its entry
// point, before the host has its AEffect and could set AEffect::user.
thread_local TestHost* t_loading = nullptr;

// Every live host, for callbacks that arrive with no effect pointer from a thread that is not loading.
std::mutex g_hostsMutex;
// Holds plain pointers that the set does not own: each constructor adds its host and each
// destructor removes it. Every access must hold g_hostsMutex, because hostCallback may walk the
// set on a plug-in thread.
std::set<TestHost*> g_hosts;

// Texts the plug-in writes into host buffers; large enough for any name a plug-in writes past the nominal
// bounds.
constexpr size_t kTextBufferSize = 256;

// Truncates rather than overruns: with a capacity of 64 and a text of 70 characters, 63 are copied
// and the terminator lands at index 63. The early return on zero capacity matters because capacity
// - 1 would wrap to a huge unsigned value.
void copyText(void* ptr, const std::string& text, size_t capacity) {
    if (!ptr || capacity == 0) return;
    const size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(ptr, text.data(), n);
    static_cast<char*>(ptr)[n] = '\0';
}

} // namespace

// The loops are needed because, before C++20, a default-initialised atomic holds no defined value.
// Registration comes last, so a callback that finds this host through g_hosts sees it completely
// set up.
TestHost::TestHost() {
    for (auto& c : inputConnected_)
        c = true;
    for (auto& c : outputConnected_)
        c = true;
    for (auto& c : counts_)
        c = 0;
    time_.sampleRate = 44100.0;
    time_.tempo = 120.0;
    time_.timeSigNumerator = 4;
    time_.timeSigDenominator = 4;
    std::lock_guard<std::mutex> lock(g_hostsMutex);
    g_hosts.insert(this);
}

// unload runs while the host is still registered, so a callback made during effClose can be
// matched through g_hosts. It also runs before the lock is taken, since hostCallback may need
// g_hostsMutex and would deadlock on this thread.
TestHost::~TestHost() {
    unload();
    std::lock_guard<std::mutex> lock(g_hostsMutex);
    g_hosts.erase(this);
}

// Replaces whatever was loaded before. Each failure after dlopen sets error_ and calls unload;
// effect_ is still null then, so only the library handle is released and no plug-in code is
// called.
bool TestHost::load(const std::string& path) {
    unload();
    error_.clear();
    // RTLD_NOW resolves every symbol here, so a missing dependency shows up as a load error and
    // not in the middle of a later call. RTLD_LOCAL keeps the plug-in's symbols from satisfying
    // references in libraries loaded afterwards.
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) {
        // dlerror clears its message when read, so it is called once and the result kept; it may
        // also be null.
        const char* why = dlerror();
        error_ = "cannot load plug-in " + path + ": " + (why ? why : "unknown error");
        return false;
    }
    void* symbol = dlsym(library_, "VSTPluginMain");
    if (!symbol) symbol = dlsym(library_, "main");
    if (!symbol) {
        error_ = "plug-in " + path + " exports neither VSTPluginMain nor main";
        unload();
        return false;
    }
    EntryPoint entry = reinterpret_cast<EntryPoint>(symbol);
    // The old value is put back instead of null, so a load nested inside another plug-in's entry
    // point on this thread does not lose the outer host.
    TestHost* previous = t_loading;
    t_loading = this;
    vst::AEffect* created = entry(&TestHost::hostCallback);
    t_loading = previous;
    if (!created) {
        error_ = "plug-in " + path + " returned no effect";
        unload();
        return false;
    }
    // The record is checked before it is stored in effect_, so unload never calls through a
    // dispatcher that may be null.
    if (created->magic != vst::kEffectMagic || !created->dispatcher) {
        error_ = "plug-in " + path + " returned an effect record without the VST magic";
        unload();
        return false;
    }
    // From here on hostCallback finds this host directly through the record and no longer depends
    // on t_loading or the registry.
    created->user = this;
    effect_ = created;
    return true;
}

// The order is fixed: switch off, close, then unmap. The dispatcher is code inside the library, so
// dlclose has to come last. effect_ stays set until effClose returns, because suspend goes through
// dispatch and callbacks made while closing may still ask for the current id.
void TestHost::unload() {
    if (effect_) {
        if (mainsOn_) suspend();
        vst::AEffect* e = effect_;
        e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
        effect_ = nullptr;
    }
    mainsOn_ = false;
    if (library_) {
        // With keepLoaded_ the handle is dropped without dlclose, so the mapping and its static
        // data stay for the life of the process; loading the same library again reuses them.
        if (!keepLoaded_) dlclose(library_);
        library_ = nullptr;
    }
}

// The new tempo reaches the plug-in at its next audioMasterGetTime request; a record already
// handed out does not change.
void TestHost::setTempo(double bpm) {
    std::lock_guard<std::mutex> lock(timeMutex_);
    time_.tempo = bpm;
}

void TestHost::setPpqPosition(double ppq) {
    std::lock_guard<std::mutex> lock(timeMutex_);
    time_.ppqPos = ppq;
}

void TestHost::setSamplePosition(double samples) {
    std::lock_guard<std::mutex> lock(timeMutex_);
    time_.samplePos = samples;
}

// playing_ is a plain bool, so it shares timeMutex_ with time_; the time answer and the transport
// step both read it under that lock.
void TestHost::setTransportPlaying(bool playing) {
    std::lock_guard<std::mutex> lock(timeMutex_);
    playing_ = playing;
}

// Pins 0 to 15 exist on each side; any other number is ignored.
void TestHost::setPinConnected(bool input, int pin, bool connected) {
    if (pin < 0 || pin >= static_cast<int>(inputConnected_.size())) return;
    (input ? inputConnected_ : outputConnected_)[pin] = connected;
}

void TestHost::setCanDo(const std::string& what, vst::intptr answer) {
    std::lock_guard<std::mutex> lock(recordMutex_);
    canDo_[what] = answer;
}

std::vector<TestHost::EditCall> TestHost::editCalls() const {
    std::lock_guard<std::mutex> lock(recordMutex_);
    return edits_;
}

void TestHost::clearEditCalls() {
    std::lock_guard<std::mutex> lock(recordMutex_);
    edits_.clear();
}

// Uses the same slot rule as answer: opcode 62 has its own counter, while 63, 100 and -1 all share
// slot 63.
int TestHost::callCount(vst::int32 opcode) const {
    const size_t slot = opcode >= 0 && opcode < 63 ? static_cast<size_t>(opcode) : 63;
    return counts_[slot];
}

// Also forgets the recorded time requests, but leaves the edit calls alone. The counters are reset
// one at a time, so a callback running meanwhile may be counted or lost.
void TestHost::clearCallCounts() {
    for (auto& c : counts_)
        c = 0;
    std::lock_guard<std::mutex> lock(recordMutex_);
    timeRequests_.clear();
}

std::vector<vst::intptr> TestHost::timeRequests() const {
    std::lock_guard<std::mutex> lock(recordMutex_);
    return timeRequests_;
}

// Tries the sources from surest to weakest: the record's user pointer, the host loading on this
// thread, the registered host that holds this record, and finally the only live host. The registry
// lock ends before answer is called, so it is never held together with a host's own locks.
vst::intptr TestHost::hostCallback(vst::AEffect* effect, vst::int32 opcode, vst::int32 index,
                                   vst::intptr value, void* ptr, float opt) {
    TestHost* host = effect ? static_cast<TestHost*>(effect->user) : nullptr;
    if (!host) host = t_loading;
    if (!host) {
        std::lock_guard<std::mutex> lock(g_hostsMutex);
        for (TestHost* h : g_hosts) {
            if (effect && h->effect_ == effect) host = h;
        }
        // With two or more hosts alive the caller cannot be told apart, so no host is chosen.
        if (!host && g_hosts.size() == 1) host = *g_hosts.begin();
    }
    // A plug-in commonly asks for the version first and gives up on 0, so a caller that matches no
    // host still hears 2400.
    if (!host) return opcode == vst::audioMasterVersion ? 2400 : 0;
    return host->answer(opcode, index, value, ptr, opt);
}

// Counts the request before looking at it, so opcodes that fall through to the default are counted
// too.
vst::intptr TestHost::answer(vst::int32 opcode, vst::int32 index, vst::intptr value, void* ptr, float opt) {
    const size_t slot = opcode >= 0 && opcode < 63 ? static_cast<size_t>(opcode) : 63;
    ++counts_[slot];
    switch (opcode) {
    case vst::audioMasterVersion:
        return hostVersion_;
    case vst::audioMasterCurrentId:
        return effect_ ? effect_->uniqueID : 0;
    case vst::audioMasterAutomate:
    case vst::audioMasterBeginEdit:
    case vst::audioMasterEndEdit:
    case vst::audioMasterUpdateDisplay: {
        std::lock_guard<std::mutex> lock(recordMutex_);
        // Index and value are stored as 0 where the opcode does not use them, so stray arguments
        // cannot make two EditCall records compare unequal.
        edits_.push_back({opcode, opcode == vst::audioMasterUpdateDisplay ? 0 : index,
                          opcode == vst::audioMasterAutomate ? opt : 0.0f});
        return opcode == vst::audioMasterUpdateDisplay ? 1 : 0;
    }
    case vst::audioMasterGetTime: {
        // Recorded before the availability check, so requests answered with null are listed as
        // well. The inner scope releases recordMutex_ before timeMutex_ is taken.
        if (recordTime_) {
            std::lock_guard<std::mutex> lock(recordMutex_);
            timeRequests_.push_back(value);
        }
        if (!timeAvailable_) return 0;
        std::lock_guard<std::mutex> lock(timeMutex_);
        // Rate and flags are written over the copy at every request: the rate comes from
        // hostSampleRate_, whatever time_.sampleRate holds, and the playing bit follows playing_.
        timeAnswer_ = time_;
        timeAnswer_.sampleRate = hostSampleRate_;
        timeAnswer_.flags = vst::kVstTempoValid | vst::kVstPpqPosValid | vst::kVstTimeSigValid |
                            (playing_ ? vst::kVstTransportPlaying : 0);
        return reinterpret_cast<vst::intptr>(&timeAnswer_);
    }
    case vst::audioMasterPinConnected: {
        // The interface's odd convention: 0 means connected.
        if (index < 0 || index >= static_cast<int>(inputConnected_.size())) return 1;
        const bool connected = value ? inputConnected_[index].load() : outputConnected_[index].load();
        return connected ? 0 : 1;
    }
    case vst::audioMasterWantMidi:
        return wantMidiAnswer_;
    case vst::audioMasterGetSampleRate:
        return static_cast<vst::intptr>(hostSampleRate_.load());
    case vst::audioMasterGetBlockSize:
        return hostBlockSize_;
    case vst::audioMasterGetInputLatency:
        return inputLatency_;
    case vst::audioMasterGetOutputLatency:
        return outputLatency_;
    case vst::audioMasterGetCurrentProcessLevel:
        return 0;
    case vst::audioMasterGetAutomationState:
        return 1; // automation off
    case vst::audioMasterGetProductString:
        copyText(ptr, product_, vst::kVstMaxProductStrLen);
        return 1;
    case vst::audioMasterGetVendorString:
        copyText(ptr, vendor_, vst::kVstMaxVendorStrLen);
        return 1;
    case vst::audioMasterGetVendorVersion:
        return 1;
    case vst::audioMasterCanDo: {
        if (!ptr) return 0;
        std::lock_guard<std::mutex> lock(recordMutex_);
        auto it = canDo_.find(static_cast<const char*>(ptr));
        return it == canDo_.end() ? 0 : it->second;
    }
    case vst::audioMasterGetLanguage:
        return 1; // English
    default:
        (void)opt;
        return 0;
    }
}

// Answers 0 when nothing is loaded, so the wrappers built on it need no check of their own.
vst::intptr TestHost::dispatch(vst::int32 opcode, vst::int32 index, vst::intptr value, void* ptr, float opt) {
    if (!effect_) return 0;
    // Whichever way the plug-in is switched on, unload switches it off before closing it.
    if (opcode == vst::effMainsChanged) mainsOn_ = value != 0;
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

// The host's own answer changes first, so a plug-in that asks for the sample rate from inside
// effSetSampleRate already gets the new one.
void TestHost::setSampleRate(float rate) {
    hostSampleRate_ = rate;
    dispatch(vst::effSetSampleRate, 0, 0, nullptr, rate);
}

void TestHost::setBlockSize(int frames) {
    hostBlockSize_ = frames;
    dispatch(vst::effSetBlockSize, 0, frames);
}

// Rate and block size go out before resume, so the plug-in knows both when it is switched on.
void TestHost::start(float sampleRate, int blockSize) {
    open();
    setSampleRate(sampleRate);
    setBlockSize(blockSize);
    resume();
}

// The zeroed buffer yields an empty string when the plug-in writes nothing or none is loaded, and
// the forced last byte bounds the text if the plug-in left no terminator.
std::string TestHost::queryText(vst::int32 opcode, vst::int32 index) {
    char text[kTextBufferSize] = {};
    dispatch(opcode, index, 0, text);
    text[kTextBufferSize - 1] = '\0';
    return text;
}

std::string TestHost::parameterName(int index) {
    return queryText(vst::effGetParamName, index);
}
std::string TestHost::parameterLabel(int index) {
    return queryText(vst::effGetParamLabel, index);
}
std::string TestHost::parameterDisplay(int index) {
    return queryText(vst::effGetParamDisplay, index);
}
std::string TestHost::effectName() {
    return queryText(vst::effGetEffectName, 0);
}
std::string TestHost::vendorString() {
    return queryText(vst::effGetVendorString, 0);
}
std::string TestHost::productString() {
    return queryText(vst::effGetProductString, 0);
}
std::string TestHost::programName() {
    return queryText(vst::effGetProgramName, 0);
}

bool TestHost::parameterProperties(int index, vst::VstParameterProperties& props) {
    return dispatch(vst::effGetParameterProperties, index, 0, &props) != 0;
}

// Parameters go through the record's own function pointers, not the dispatcher, so dispatch sees
// nothing of them.
void TestHost::setParameter(int index, float value) {
    if (effect_ && effect_->setParameter) effect_->setParameter(effect_, index, value);
}

float TestHost::getParameter(int index) {
    return effect_ && effect_->getParameter ? effect_->getParameter(effect_, index) : 0.0f;
}

// Asks the plug-in for each name in turn; when two parameters share a name, the lowest index wins.
int TestHost::findParameter(const std::string& name) {
    for (int i = 0; i < numParams(); ++i) {
        if (parameterName(i) == name) return i;
    }
    return -1;
}

vst::intptr TestHost::canDo(const std::string& what) {
    return dispatch(vst::effCanDo, 0, 0, const_cast<char*>(what.c_str()));
}

void TestHost::setProgramName(const std::string& name) {
    char text[kTextBufferSize] = {};
    copyText(text, name, sizeof text);
    dispatch(vst::effSetProgramName, 0, 0, text);
}

// name is left untouched when the answer is false.
bool TestHost::programNameIndexed(int index, std::string& name) {
    char text[kTextBufferSize] = {};
    if (!dispatch(vst::effGetProgramNameIndexed, index, -1, text)) return false;
    text[kTextBufferSize - 1] = '\0';
    name = text;
    return true;
}

vst::intptr TestHost::processEvents(const std::vector<vst::VstMidiEvent>& events) {
    // VstEvents ends in a variable-length array of pointers; lay one out in a buffer of the needed size.
    const size_t count = events.size();
    // The struct itself already has room for two pointers, so five events add three more and one
    // or two add none.
    const size_t bytes = sizeof(vst::VstEvents) + (count > 2 ? count - 2 : 0) * sizeof(vst::VstEvent*);
    std::vector<unsigned char> storage(bytes, 0);
    // The events are copied so that type and size can be filled in without changing the caller's.
    // The list points into copies, which must not be resized after this, and both buffers end with
    // the call: a plug-in has to copy what it wants to keep.
    std::vector<vst::VstMidiEvent> copies(events);
    auto* list = reinterpret_cast<vst::VstEvents*>(storage.data());
    list->numEvents = static_cast<vst::int32>(count);
    for (size_t i = 0; i < count; ++i) {
        copies[i].type = vst::kVstMidiType;
        copies[i].byteSize = sizeof(vst::VstMidiEvent);
        vst::eventAt(list, static_cast<vst::int32>(i)) = reinterpret_cast<vst::VstEvent*>(&copies[i]);
    }
    return dispatch(vst::effProcessEvents, 0, 0, list);
}

// The rectangle belongs to the plug-in, so its contents are copied out. Success is judged by the
// pointer, not by the dispatcher's return value.
bool TestHost::editorRect(vst::ERect& rect) {
    vst::ERect* answer = nullptr;
    dispatch(vst::effEditGetRect, 0, 0, &answer);
    if (!answer) return false;
    rect = *answer;
    return true;
}

void TestHost::advanceTransport(int frames) {
    std::lock_guard<std::mutex> lock(timeMutex_);
    time_.samplePos += frames;
    // Quarter notes are frames times beats per minute over 60 times the rate: at 120 bpm and 44100
    // Hz, 22050 frames move the position by exactly 1. The rate test prevents a division by zero.
    if (playing_ && hostSampleRate_ > 0.0f) time_.ppqPos += frames * time_.tempo / (60.0 * hostSampleRate_);
}

// The transport moves only after the block, so a time request made during processing gets the
// position of the block's first frame.
void TestHost::processReplacing(float** inputs, float** outputs, int frames) {
    if (!effect_ || !effect_->processReplacing || frames <= 0) return;
    effect_->processReplacing(effect_, inputs, outputs, frames);
    advanceTransport(frames);
}

// The last block may be shorter: 1200 frames in blocks of 512 run as 512, 512 and 176. Each block
// advances the transport separately.
void TestHost::processStereo(const float* inL, const float* inR, float* outL, float* outR, long frames,
                             int blockSize) {
    if (blockSize <= 0) blockSize = 512;
    for (long done = 0; done < frames;) {
        const int n = static_cast<int>(std::min<long>(blockSize, frames - done));
        float* in[2] = {const_cast<float*>(inL + done), const_cast<float*>(inR + done)};
        float* out[2] = {outL + done, outR + done};
        processReplacing(in, out, n);
        done += n;
    }
}

} // namespace ferrox
