// A scripted VST host for in-process tests: answers the plug-in's host calls as configured and records them.
#pragma once

#include "vst/VstInterface.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace ferrox::test {

struct HostCall {
    vst::int32 opcode;
    vst::int32 index;
    vst::intptr value;
    float opt;
};

// One fake host at a time: the callback is a plain function, so it reaches the active FakeHost through a
// process-wide pointer that the constructor sets and the destructor clears.
class FakeHost {
public:
    FakeHost();
    ~FakeHost();
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    static vst::intptr callback(vst::AEffect* effect, vst::int32 opcode, vst::int32 index, vst::intptr value,
                                void* ptr, float opt);
    vst::HostCallback hostCallback() const { return &FakeHost::callback; }

    // Script (set before the plug-in asks).
    vst::intptr version = 2400;
    bool answersProductString = true;
    std::string productString = "Fake Host";
    bool givesTimeInfo = true;
    double tempo = 120.0;
    double ppqPos = 0.0;
    bool secondInputConnected = true;
    bool secondOutputConnected = true;
    vst::intptr outputLatency = 0;
    vst::intptr canDoAnswer = 0;

    // While set, audioMasterGetTime waits until release() is called: a block is held open.
    void holdTimeQueries();
    // Waits until a time query is being held.
    void waitUntilHeld();
    void release();

    std::vector<HostCall> calls() const;
    std::vector<HostCall> callsOf(vst::int32 opcode) const;
    void clearCalls();

private:
    vst::intptr answer(vst::int32 opcode, vst::int32 index, vst::intptr value, void* ptr, float opt);

    mutable std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool held = false;
    std::vector<HostCall> log;
    vst::VstTimeInfo timeInfo{};
};

} // namespace ferrox::test
