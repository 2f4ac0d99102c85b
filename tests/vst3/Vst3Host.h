// A small headless VST3 host for the tests: the module loaded from its bundle, and the host's side of the
// interfaces a component calls (streams, parameter changes, events, the component handler, the editor's
// frame and run loop), each recording what it was told.
#pragma once

#include "vst3/Faces.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ferrox_test {

// Host objects are static in their lifetime (the test owns them), so their reference counts are counted only
// to see that the plug-in gives back what it takes.
struct Counted {
    int refs = 1;
};

// The bundle's module: dlopen, ModuleEntry, GetPluginFactory; ModuleExit and dlclose at destruction.
class Vst3Module {
public:
    explicit Vst3Module(const std::string& bundle);
    ~Vst3Module();
    Vst3Module(const Vst3Module&) = delete;
    Vst3Module& operator=(const Vst3Module&) = delete;

    bool ok() const { return factory_ != nullptr; }
    const std::string& error() const { return error_; }
    v3_plugin_factory_3** factory() const { return factory_; }
    static std::string binaryPath(const std::string& bundle);

private:
    void* handle_ = nullptr;
    v3_plugin_factory_3** factory_ = nullptr;
    std::string error_;
};

// An IBStream over bytes in memory.
class MemoryStream {
public:
    MemoryStream();
    explicit MemoryStream(std::vector<unsigned char> bytes);
    v3_bstream** stream() { return reinterpret_cast<v3_bstream**>(&face_); }
    std::vector<unsigned char> bytes;
    size_t position = 0;
    // The largest number of bytes one read or write may move: a host may hand over state in pieces.
    int32_t chunk = 1 << 30;

private:
    ferrox::vst3::Face<MemoryStream> face_;
};

// One block's parameter changes: a queue per parameter id, each with its points (sample offset, value).
class ParameterChanges {
public:
    ParameterChanges();
    void add(uint32_t id, int32_t offset, double value);
    void clear() { queues_.clear(); }
    v3_param_changes** changes() { return reinterpret_cast<v3_param_changes**>(&face_); }

    struct Queue {
        Queue() = default;
        Queue(const Queue& other) : id(other.id), points(other.points) { face.owner = this; }
        ferrox::vst3::Face<Queue> face{nullptr, this};
        uint32_t id = 0;
        std::vector<std::pair<int32_t, double>> points;
    };

private:
    ferrox::vst3::Face<ParameterChanges> face_;
    std::vector<Queue> queues_;
    friend struct ParameterChangesCalls;
};

// One block's input events.
class EventList {
public:
    EventList();
    void add(const v3_event& e) { events.push_back(e); }
    v3_event_list** list() { return reinterpret_cast<v3_event_list**>(&face_); }
    std::vector<v3_event> events;

private:
    ferrox::vst3::Face<EventList> face_;
};

// The host application and the component handler: the edits and restarts the component reports.
class HostContext {
public:
    HostContext();
    v3_funknown** host() { return reinterpret_cast<v3_funknown**>(&application_); }
    v3_component_handler** handler() { return reinterpret_cast<v3_component_handler**>(&handler_); }

    struct Edit {
        char kind; // 'b' begin, 'p' perform, 'e' end
        uint32_t id;
        double value;
    };
    std::vector<Edit> edits;
    std::vector<int32_t> restarts;
    int handlerRefs = 1;

private:
    ferrox::vst3::Face<HostContext> application_;
    ferrox::vst3::Face<HostContext> handler_;
};

// The editor's frame and the host's run loop: the timers and file descriptors the view registers, which the
// test fires by hand.
class HostFrame {
public:
    HostFrame();
    v3_plugin_frame** frame() { return reinterpret_cast<v3_plugin_frame**>(&frame_); }
    // Fires each registered timer once and each registered descriptor that is readable.
    void runOnce();

    std::map<v3_timer_handler**, uint64_t> timers;
    std::map<v3_event_handler**, int> fds;
    int resizes = 0;
    int refs = 1;

private:
    ferrox::vst3::Face<HostFrame> frame_;
    ferrox::vst3::Face<HostFrame> runLoop_;
    friend struct HostFrameCalls;
};

} // namespace ferrox_test
