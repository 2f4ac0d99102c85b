// A small headless CLAP host for the tests: loads a .clap with dlopen and drives one plug-in through CLAP's
// records alone (nothing of the plug-in is linked in). The host offers params, state, timer-support,
// posix-fd-support and gui, and records what the plug-in asks of them.
#pragma once

#include "clap/PosixFdSupport.h"

#include <clap/entry.h>
#include <clap/events.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ferrox::test {

// The module: dlopen, clap_entry->init on load, deinit and dlclose on destruction.
class ClapModule {
public:
    explicit ClapModule(const std::string& path);
    ~ClapModule();
    ClapModule(const ClapModule&) = delete;
    ClapModule& operator=(const ClapModule&) = delete;
    bool ok() const { return factory != nullptr; }
    const std::string& error() const { return problem; }
    const clap_plugin_factory_t* pluginFactory() const { return factory; }

private:
    void* library = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
    std::string problem;
};

// An event list of any CLAP events, in the order added (the caller keeps the frames in order).
class EventList {
public:
    void paramValue(std::uint32_t frame, std::uint32_t id, double value);
    void midi(std::uint32_t frame, std::uint8_t a, std::uint8_t b, std::uint8_t c);
    void clear() { storage.clear(), offsets.clear(); }
    std::uint32_t size() const { return static_cast<std::uint32_t>(offsets.size()); }
    const clap_event_header_t* at(std::uint32_t index) const;
    void add(const clap_event_header_t& event);
    clap_input_events_t* input();

private:
    std::vector<std::uint64_t> storage; // 8-byte aligned event bytes
    std::vector<std::size_t> offsets;   // in bytes
    clap_input_events_t list{};
};

// One instance of the plug-in with a host of its own. Main-thread and audio-thread calls all come from the
// test's thread.
class ClapInstance {
public:
    ClapInstance(const ClapModule& module, const char* pluginId);
    ~ClapInstance();
    ClapInstance(const ClapInstance&) = delete;
    ClapInstance& operator=(const ClapInstance&) = delete;

    bool ok() const { return plugin != nullptr && initialised; }
    const clap_plugin_t* raw() const { return plugin; }
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_audio_ports_t* audioPorts = nullptr;
    const clap_plugin_note_ports_t* notePorts = nullptr;
    const clap_plugin_latency_t* latency = nullptr;
    const clap_plugin_gui_t* gui = nullptr;
    const clap_plugin_timer_support_t* timers = nullptr;
    const clap_plugin_posix_fd_support_t* fds = nullptr;

    bool activate(double rate, std::uint32_t maxFrames);
    void deactivate();
    // Processes in blocks of maxFrames; events go into the first block (their frames within it).
    void process(const std::vector<float>& inL, const std::vector<float>& inR, std::vector<float>& outL,
                 std::vector<float>& outR, const EventList& firstBlockEvents = EventList());
    // The transport each block is given from now on (null: none); it moves on with the blocks while playing.
    void setTransport(double bpm, bool playing);
    void clearTransport() { hasTransport = false; }
    // The events the plug-in sent in its last process or flush.
    const EventList& sent() const { return output; }
    // Params flush with these events; collects what the plug-in sends.
    void flush(const EventList& events);
    // Runs on_main_thread when the plug-in asked for it; true when it did.
    bool serviceCallback();

    double value(std::uint32_t id);
    std::string text(std::uint32_t id, double value);
    bool textToValue(std::uint32_t id, const std::string& text, double& value);

    std::vector<unsigned char> save();
    bool load(const std::vector<unsigned char>& blob);

    // What the plug-in asked of the host.
    std::map<clap_id, std::uint32_t> timers_; // timer id -> period
    std::map<int, clap_posix_fd_flags_t> fds_;
    int rescans = 0;
    int flushRequests = 0;
    int dirtyMarks = 0;
    bool callbackRequested = false;

private:
    static const void* hostExtension(const clap_host_t* host, const char* id);
    static ClapInstance& of(const clap_host_t* host) { return *static_cast<ClapInstance*>(host->host_data); }

    clap_host_t host{};
    const clap_plugin_t* plugin = nullptr;
    bool initialised = false;
    bool active = false;
    std::uint32_t blockFrames = 0;
    double rate = 44100.0;
    EventList output;
    clap_output_events_t outputList{};
    clap_id nextTimer = 1;
    bool hasTransport = false;
    clap_event_transport_t transport{};
};

} // namespace ferrox::test
