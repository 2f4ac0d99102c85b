// A scripted VST host for in-process tests.
#include "tests/effect/FakeHost.h"

#include <cstring>

namespace ferrox::test {

namespace {
FakeHost* activeHost = nullptr;
}

FakeHost::FakeHost() {
    activeHost = this;
}

FakeHost::~FakeHost() {
    // A host made later takes over the pointer, so destroying the earlier one must not clear it.
    // Destroying the later one leaves null; the earlier is not restored.
    if (activeHost == this) activeHost = nullptr;
}

vst::intptr FakeHost::callback(vst::AEffect* effect, vst::int32 opcode, vst::int32 index, vst::intptr value,
                               void* ptr, float opt) {
    (void)effect;
    if (!activeHost) return 0;
    return activeHost->answer(opcode, index, value, ptr, opt);
}

vst::intptr FakeHost::answer(vst::int32 opcode, vst::int32 index, vst::intptr value, void* ptr, float opt) {
    std::unique_lock<std::mutex> guard(mutex);
    // Logged before the answer is chosen, so calls() already shows a query that is still held or
    // gets 0.
    log.push_back({opcode, index, value, opt});
    switch (opcode) {
    case vst::audioMasterVersion:
        return version;
    case vst::audioMasterGetProductString:
        if (!answersProductString) return 0;
        // Copies the terminator too, so ptr needs size() + 1 bytes: 10 for "Fake Host".
        std::memcpy(ptr, productString.c_str(), productString.size() + 1);
        return 1;
    case vst::audioMasterGetTime:
        if (holding) {
            held = true;
            changed.notify_all();
            // The wait gives up the mutex, so release(), waitUntilHeld() and calls from other
            // threads can go on while this query blocks.
            changed.wait(guard, [this] { return !holding; });
            held = false;
        }
        if (!givesTimeInfo) return 0;
        std::memset(&timeInfo, 0, sizeof(timeInfo));
        timeInfo.sampleRate = 44100.0;
        timeInfo.tempo = tempo;
        timeInfo.ppqPos = ppqPos;
        timeInfo.flags = vst::kVstTempoValid | vst::kVstPpqPosValid;
        // Points into this host: the next time query overwrites it, and it dies with the host.
        return reinterpret_cast<vst::intptr>(&timeInfo);
    case vst::audioMasterPinConnected:
        // 0 answers "connected".
        if (index == 1) return (value == 0 ? secondInputConnected : secondOutputConnected) ? 0 : 1;
        return 0;
    case vst::audioMasterGetOutputLatency:
        return outputLatency;
    case vst::audioMasterCanDo:
        return canDoAnswer;
    case vst::audioMasterAutomate:
    case vst::audioMasterBeginEdit:
    case vst::audioMasterEndEdit:
    case vst::audioMasterUpdateDisplay:
    case vst::audioMasterWantMidi:
        return 1;
    default:
        return 0;
    }
}

void FakeHost::holdTimeQueries() {
    std::lock_guard<std::mutex> guard(mutex);
    holding = true;
}

void FakeHost::waitUntilHeld() {
    std::unique_lock<std::mutex> guard(mutex);
    // The predicate returns at once if a query was held before this call, so no wake-up is missed.
    changed.wait(guard, [this] { return held; });
}

void FakeHost::release() {
    std::lock_guard<std::mutex> guard(mutex);
    holding = false;
    changed.notify_all();
}

std::vector<HostCall> FakeHost::calls() const {
    std::lock_guard<std::mutex> guard(mutex);
    return log;
}

std::vector<HostCall> FakeHost::callsOf(vst::int32 opcode) const {
    std::lock_guard<std::mutex> guard(mutex);
    std::vector<HostCall> out;
    for (const HostCall& c : log)
        if (c.opcode == opcode) out.push_back(c);
    return out;
}

void FakeHost::clearCalls() {
    std::lock_guard<std::mutex> guard(mutex);
    log.clear();
}

} // namespace ferrox::test
