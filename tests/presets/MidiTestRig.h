// Test rig for the MIDI side of the preset-system effect: a scripted host, event builders and an effect that
// records what reaches its setParameter, with the settings store and notices replaced by fakes.
#pragma once

#include "platform/Notice.h"
#include "platform/SettingsStore.h"
#include "presets/EditorHooks.h"
#include "presets/PresetSystemEffect.h"

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace ferrox::test {

// The host side: answers can-do queries from a script and records the requests the effect makes.
struct ScriptedHost {
    vst::intptr canDoAnswer = 1; // answer to "sendVstMidiEvent"
    std::vector<std::string> canDoQueries;
    std::vector<vst::intptr> wantMidi; // value of every audioMasterWantMidi
    int automations = 0;

    static ScriptedHost*& current() {
        static ScriptedHost* host = nullptr;
        return host;
    }
    static vst::intptr callback(vst::AEffect*, vst::int32 opcode, vst::int32, vst::intptr value, void* ptr,
                                float) {
        ScriptedHost* h = current();
        if (!h) return 0;
        switch (opcode) {
        case vst::audioMasterVersion:
            return 2400;
        case vst::audioMasterWantMidi:
            h->wantMidi.push_back(value);
            return 1;
        case vst::audioMasterAutomate:
            ++h->automations;
            return 0;
        case vst::audioMasterCanDo: {
            const char* text = static_cast<const char*>(ptr);
            h->canDoQueries.push_back(text ? text : "");
            return (text && std::strcmp(text, "sendVstMidiEvent") == 0) ? h->canDoAnswer : 0;
        }
        default:
            return 0;
        }
    }
};

// Records the editor calls the MIDI side makes.
struct RecordingHooks : EditorHooks {
    int learnStops = 0;
    int unlearnStops = 0;
    void setParameter(int, float) override {}
    void programWillLoad() override {}
    void tempoChanged(float) override {}
    void programNameChanged(int, const char*) override {}
    void learnStopped() override { ++learnStops; }
    void unlearnStopped() override { ++unlearnStops; }
};

// The effect as a derived plug-in sees it: every setParameter is recorded and then passed to the base.
class RecordingEffect : public CPresetSystemEffect {
public:
    struct Call {
        int index;
        float value;
    };
    explicit RecordingEffect(vst::HostCallback host = ScriptedHost::callback) : CPresetSystemEffect(host) {}
    void setParameter(vst::int32 index, float value) override {
        calls.push_back({index, value});
        CPresetSystemEffect::setParameter(index, value);
    }
    float programValue(int index) { return getProgramRecord(getCurrentProgram())->getParameter(index); }
    std::vector<Call> calls;
};

// One MIDI event of three bytes (status, data 1, data 2).
inline vst::VstMidiEvent midiEvent(int status, int data1, int data2) {
    vst::VstMidiEvent e;
    std::memset(&e, 0, sizeof e);
    e.type = vst::kVstMidiType;
    e.byteSize = sizeof e;
    e.midiData[0] = static_cast<char>(status);
    e.midiData[1] = static_cast<char>(data1);
    e.midiData[2] = static_cast<char>(data2);
    return e;
}

// Owns a list of events in the layout the host hands over (a count, then that many event pointers).
class EventList {
public:
    void add(const vst::VstMidiEvent& e) {
        midi_.push_back(e);
        generic_.push_back(nullptr);
    }
    void addGeneric(const vst::VstEvent& e) {
        midi_.push_back({});
        generic_.push_back(std::make_unique<vst::VstEvent>(e));
    }
    vst::VstEvents* events() {
        storage_.assign(sizeof(vst::VstEvents) + midi_.size() * sizeof(vst::VstEvent*), 0);
        auto* list = reinterpret_cast<vst::VstEvents*>(storage_.data());
        list->numEvents = static_cast<vst::int32>(midi_.size());
        for (size_t i = 0; i < midi_.size(); ++i)
            vst::eventAt(list, i) =
                generic_[i] ? generic_[i].get() : reinterpret_cast<vst::VstEvent*>(&midi_[i]);
        return list;
    }

private:
    std::vector<vst::VstMidiEvent> midi_;
    std::vector<std::unique_ptr<vst::VstEvent>> generic_;
    std::vector<unsigned char> storage_;
};

inline vst::int32 sendMidi(CPresetSystemEffect& effect, std::initializer_list<vst::VstMidiEvent> events) {
    EventList list;
    for (const auto& e : events)
        list.add(e);
    return effect.processEvents(list.events());
}

// Installs the fakes for one test and restores the process-wide services afterwards.
class MidiFixtureBase {
public:
    MidiFixtureBase() {
        setSettingsStore(&store);
        setNoticeService(&notices);
        ScriptedHost::current() = &host;
    }
    ~MidiFixtureBase() {
        setSettingsStore(nullptr);
        setNoticeService(nullptr);
        ScriptedHost::current() = nullptr;
    }
    MemorySettingsStore store;
    RecordingNotice notices;
    ScriptedHost host;
};

} // namespace ferrox::test
