// The test host's side of the VST3 interfaces.
#include "tests/vst3/Vst3Host.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <poll.h>

namespace ferrox_test {

using ferrox::vst3::Face;
using ferrox::vst3::ownerOf;

namespace {

bool isAny(const v3_tuid iid, std::initializer_list<const uint8_t*> ids) {
    for (const uint8_t* id : ids)
        if (v3_tuid_match(iid, id)) return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------

std::string Vst3Module::binaryPath(const std::string& bundle) {
    return bundle + "/Contents/x86_64-linux/Ferrox.so";
}

Vst3Module::Vst3Module(const std::string& bundle) {
    handle_ = dlopen(binaryPath(bundle).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        error_ = dlerror();
        return;
    }
    using Entry = bool (*)(void*);
    using GetFactory = v3_plugin_factory_3** (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(handle_, "ModuleEntry"));
    auto get = reinterpret_cast<GetFactory>(dlsym(handle_, "GetPluginFactory"));
    if (!entry || !get || !dlsym(handle_, "ModuleExit")) {
        error_ = "the module lacks ModuleEntry, ModuleExit or GetPluginFactory";
        return;
    }
    if (!entry(handle_)) {
        error_ = "ModuleEntry failed";
        return;
    }
    factory_ = get();
    if (!factory_) error_ = "GetPluginFactory gave no factory";
}

Vst3Module::~Vst3Module() {
    if (!handle_) return;
    using Exit = bool (*)();
    if (auto exit = reinterpret_cast<Exit>(dlsym(handle_, "ModuleExit"))) exit();
    dlclose(handle_);
}

// ---------------------------------------------------------------------------------------------------------------

struct StreamCalls {
    static v3_result V3_API query(void* self, const v3_tuid iid, void** obj) {
        if (isAny(iid, {v3_funknown_iid, v3_bstream_iid})) {
            *obj = self;
            return V3_OK;
        }
        *obj = nullptr;
        return V3_NO_INTERFACE;
    }
    static uint32_t V3_API ref(void*) { return 1; }
    static v3_result V3_API read(void* self, void* buffer, int32_t n, int32_t* done) {
        MemoryStream& s = ownerOf<MemoryStream>(self);
        if (n < 0 || (!buffer && n > 0)) return V3_INVALID_ARG;
        const size_t left = s.bytes.size() - std::min(s.position, s.bytes.size());
        const size_t count = std::min({static_cast<size_t>(n), left, static_cast<size_t>(s.chunk)});
        if (count) std::memcpy(buffer, s.bytes.data() + s.position, count);
        s.position += count;
        if (done) *done = static_cast<int32_t>(count);
        return V3_OK;
    }
    static v3_result V3_API write(void* self, void* buffer, int32_t n, int32_t* done) {
        MemoryStream& s = ownerOf<MemoryStream>(self);
        if (n < 0 || (!buffer && n > 0)) return V3_INVALID_ARG;
        const size_t count = std::min(static_cast<size_t>(n), static_cast<size_t>(s.chunk));
        if (s.bytes.size() < s.position + count) s.bytes.resize(s.position + count);
        if (count) std::memcpy(s.bytes.data() + s.position, buffer, count);
        s.position += count;
        if (done) *done = static_cast<int32_t>(count);
        return V3_OK;
    }
    static v3_result V3_API seek(void* self, int64_t pos, int32_t mode, int64_t* result) {
        MemoryStream& s = ownerOf<MemoryStream>(self);
        int64_t base = mode == V3_SEEK_SET   ? 0
                       : mode == V3_SEEK_CUR ? static_cast<int64_t>(s.position)
                                             : static_cast<int64_t>(s.bytes.size());
        if (base + pos < 0) return V3_INVALID_ARG;
        s.position = static_cast<size_t>(base + pos);
        if (result) *result = static_cast<int64_t>(s.position);
        return V3_OK;
    }
    static v3_result V3_API tell(void* self, int64_t* pos) {
        if (!pos) return V3_INVALID_ARG;
        *pos = static_cast<int64_t>(ownerOf<MemoryStream>(self).position);
        return V3_OK;
    }
};

namespace {
struct StreamTable {
    v3_funknown unknown;
    v3_bstream stream;
};
const StreamTable kStreamTable = {
    {StreamCalls::query, StreamCalls::ref, StreamCalls::ref},
    {StreamCalls::read, StreamCalls::write, StreamCalls::seek, StreamCalls::tell}};
} // namespace

MemoryStream::MemoryStream() : face_{&kStreamTable, this} {}
MemoryStream::MemoryStream(std::vector<unsigned char> b) : bytes(std::move(b)), face_{&kStreamTable, this} {}

// ---------------------------------------------------------------------------------------------------------------

struct ParameterChangesCalls {
    static v3_result V3_API query(void* self, const v3_tuid iid, void** obj) {
        if (isAny(iid, {v3_funknown_iid, v3_param_changes_iid, v3_param_value_queue_iid})) {
            *obj = self;
            return V3_OK;
        }
        *obj = nullptr;
        return V3_NO_INTERFACE;
    }
    static uint32_t V3_API ref(void*) { return 1; }
    static int32_t V3_API count(void* self) {
        return static_cast<int32_t>(ownerOf<ParameterChanges>(self).queues_.size());
    }
    static v3_param_value_queue** V3_API data(void* self, int32_t index) {
        auto& queues = ownerOf<ParameterChanges>(self).queues_;
        if (index < 0 || index >= static_cast<int32_t>(queues.size())) return nullptr;
        return reinterpret_cast<v3_param_value_queue**>(&queues[static_cast<size_t>(index)].face);
    }
    static v3_param_value_queue** V3_API addData(void*, v3_param_id*, int32_t*) { return nullptr; }

    static v3_param_id V3_API queueId(void* self) { return ownerOf<ParameterChanges::Queue>(self).id; }
    static int32_t V3_API pointCount(void* self) {
        return static_cast<int32_t>(ownerOf<ParameterChanges::Queue>(self).points.size());
    }
    static v3_result V3_API point(void* self, int32_t index, int32_t* offset, double* value) {
        auto& points = ownerOf<ParameterChanges::Queue>(self).points;
        if (index < 0 || index >= static_cast<int32_t>(points.size()) || !offset || !value)
            return V3_INVALID_ARG;
        *offset = points[static_cast<size_t>(index)].first;
        *value = points[static_cast<size_t>(index)].second;
        return V3_OK;
    }
    static v3_result V3_API addPoint(void*, int32_t, double, int32_t*) { return V3_NOT_IMPLEMENTED; }
};

namespace {
struct ChangesTable {
    v3_funknown unknown;
    v3_param_changes changes;
};
struct QueueTable {
    v3_funknown unknown;
    v3_param_value_queue queue;
};
const ChangesTable kChangesTable = {
    {ParameterChangesCalls::query, ParameterChangesCalls::ref, ParameterChangesCalls::ref},
    {ParameterChangesCalls::count, ParameterChangesCalls::data, ParameterChangesCalls::addData}};
const QueueTable kQueueTable = {
    {ParameterChangesCalls::query, ParameterChangesCalls::ref, ParameterChangesCalls::ref},
    {ParameterChangesCalls::queueId, ParameterChangesCalls::pointCount, ParameterChangesCalls::point,
     ParameterChangesCalls::addPoint}};
} // namespace

ParameterChanges::ParameterChanges() : face_{&kChangesTable, this} {}

void ParameterChanges::add(uint32_t id, int32_t offset, double value) {
    auto it = std::find_if(queues_.begin(), queues_.end(), [id](const Queue& q) { return q.id == id; });
    if (it == queues_.end()) {
        queues_.emplace_back();
        queues_.back().id = id;
        it = queues_.end() - 1;
    }
    it->points.emplace_back(offset, value);
    // The vector may have moved its queues: every face points at its queue again.
    for (Queue& q : queues_)
        q.face = {&kQueueTable, &q};
}

// ---------------------------------------------------------------------------------------------------------------

namespace {
struct EventCalls {
    static v3_result V3_API query(void* self, const v3_tuid iid, void** obj) {
        if (isAny(iid, {v3_funknown_iid, v3_event_list_iid})) {
            *obj = self;
            return V3_OK;
        }
        *obj = nullptr;
        return V3_NO_INTERFACE;
    }
    static uint32_t V3_API ref(void*) { return 1; }
    static uint32_t V3_API count(void* self) {
        return static_cast<uint32_t>(ownerOf<EventList>(self).events.size());
    }
    static v3_result V3_API get(void* self, int32_t index, v3_event* e) {
        auto& events = ownerOf<EventList>(self).events;
        if (index < 0 || index >= static_cast<int32_t>(events.size()) || !e) return V3_INVALID_ARG;
        *e = events[static_cast<size_t>(index)];
        return V3_OK;
    }
    static v3_result V3_API add(void*, v3_event*) { return V3_NOT_IMPLEMENTED; }
};
struct EventTable {
    v3_funknown unknown;
    v3_event_list list;
};
const EventTable kEventTable = {{EventCalls::query, EventCalls::ref, EventCalls::ref},
                                {EventCalls::count, EventCalls::get, EventCalls::add}};
} // namespace

EventList::EventList() : face_{&kEventTable, this} {}

// ---------------------------------------------------------------------------------------------------------------

namespace {
struct HostCalls {
    static v3_result V3_API queryApplication(void* self, const v3_tuid iid, void** obj) {
        if (isAny(iid, {v3_funknown_iid, v3_host_application_iid})) {
            *obj = self;
            return V3_OK;
        }
        *obj = nullptr;
        return V3_NO_INTERFACE;
    }
    static uint32_t V3_API ref(void*) { return 1; }
    static v3_result V3_API name(void*, v3_str_128 out) {
        ferrox::vst3::toUtf16("Ferrox test host", out, 128);
        return V3_OK;
    }
    static v3_result V3_API create(void*, v3_tuid, v3_tuid, void** obj) {
        if (obj) *obj = nullptr;
        return V3_NOT_IMPLEMENTED;
    }

    static v3_result V3_API queryHandler(void* self, const v3_tuid iid, void** obj) {
        if (isAny(iid, {v3_funknown_iid, v3_component_handler_iid})) {
            *obj = self;
            ++ownerOf<HostContext>(self).handlerRefs;
            return V3_OK;
        }
        *obj = nullptr;
        return V3_NO_INTERFACE;
    }
    static uint32_t V3_API refHandler(void* self) {
        return static_cast<uint32_t>(++ownerOf<HostContext>(self).handlerRefs);
    }
    static uint32_t V3_API unrefHandler(void* self) {
        return static_cast<uint32_t>(--ownerOf<HostContext>(self).handlerRefs);
    }
    static v3_result V3_API begin(void* self, v3_param_id id) {
        ownerOf<HostContext>(self).edits.push_back({'b', id, 0.0});
        return V3_OK;
    }
    static v3_result V3_API perform(void* self, v3_param_id id, double value) {
        ownerOf<HostContext>(self).edits.push_back({'p', id, value});
        return V3_OK;
    }
    static v3_result V3_API end(void* self, v3_param_id id) {
        ownerOf<HostContext>(self).edits.push_back({'e', id, 0.0});
        return V3_OK;
    }
    static v3_result V3_API restart(void* self, int32_t flags) {
        ownerOf<HostContext>(self).restarts.push_back(flags);
        return V3_OK;
    }
};
struct ApplicationTable {
    v3_funknown unknown;
    v3_host_application application;
};
struct HandlerTable {
    v3_funknown unknown;
    v3_component_handler handler;
};
const ApplicationTable kApplicationTable = {{HostCalls::queryApplication, HostCalls::ref, HostCalls::ref},
                                            {HostCalls::name, HostCalls::create}};
const HandlerTable kHandlerTable = {
    {HostCalls::queryHandler, HostCalls::refHandler, HostCalls::unrefHandler},
    {HostCalls::begin, HostCalls::perform, HostCalls::end, HostCalls::restart}};
} // namespace

HostContext::HostContext() : application_{&kApplicationTable, this}, handler_{&kHandlerTable, this} {}

// ---------------------------------------------------------------------------------------------------------------

struct HostFrameCalls {
    static v3_result V3_API query(void* self, const v3_tuid iid, void** obj) {
        HostFrame& f = ownerOf<HostFrame>(self);
        if (isAny(iid, {v3_funknown_iid, v3_plugin_frame_iid})) {
            *obj = &f.frame_;
        } else if (v3_tuid_match(iid, v3_run_loop_iid)) {
            *obj = &f.runLoop_;
        } else {
            *obj = nullptr;
            return V3_NO_INTERFACE;
        }
        ++f.refs;
        return V3_OK;
    }
    static uint32_t V3_API ref(void* self) { return static_cast<uint32_t>(++ownerOf<HostFrame>(self).refs); }
    static uint32_t V3_API unref(void* self) {
        return static_cast<uint32_t>(--ownerOf<HostFrame>(self).refs);
    }
    static v3_result V3_API resize(void* self, v3_plugin_view**, v3_view_rect*) {
        ++ownerOf<HostFrame>(self).resizes;
        return V3_OK;
    }
    static v3_result V3_API registerFd(void* self, v3_event_handler** handler, int fd) {
        if (!handler) return V3_INVALID_ARG;
        ferrox::vst3::retain(handler);
        ownerOf<HostFrame>(self).fds[handler] = fd;
        return V3_OK;
    }
    static v3_result V3_API unregisterFd(void* self, v3_event_handler** handler) {
        if (!ownerOf<HostFrame>(self).fds.erase(handler)) return V3_INVALID_ARG;
        ferrox::vst3::releaseObject(handler);
        return V3_OK;
    }
    static v3_result V3_API registerTimer(void* self, v3_timer_handler** handler, uint64_t ms) {
        if (!handler) return V3_INVALID_ARG;
        ferrox::vst3::retain(handler);
        ownerOf<HostFrame>(self).timers[handler] = ms;
        return V3_OK;
    }
    static v3_result V3_API unregisterTimer(void* self, v3_timer_handler** handler) {
        if (!ownerOf<HostFrame>(self).timers.erase(handler)) return V3_INVALID_ARG;
        ferrox::vst3::releaseObject(handler);
        return V3_OK;
    }
};

namespace {
struct FrameTable {
    v3_funknown unknown;
    v3_plugin_frame frame;
};
struct RunLoopTable {
    v3_funknown unknown;
    v3_run_loop loop;
};
const FrameTable kFrameTable = {{HostFrameCalls::query, HostFrameCalls::ref, HostFrameCalls::unref},
                                {HostFrameCalls::resize}};
const RunLoopTable kRunLoopTable = {{HostFrameCalls::query, HostFrameCalls::ref, HostFrameCalls::unref},
                                    {HostFrameCalls::registerFd, HostFrameCalls::unregisterFd,
                                     HostFrameCalls::registerTimer, HostFrameCalls::unregisterTimer}};
} // namespace

HostFrame::HostFrame() : frame_{&kFrameTable, this}, runLoop_{&kRunLoopTable, this} {}

void HostFrame::runOnce() {
    // Copies: a handler may unregister itself while it runs.
    const auto fdsNow = fds;
    for (const auto& [handler, fd] : fdsNow) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) > 0 && fds.count(handler))
            ferrox::vst3::tableOf<v3_event_handler_cpp>(handler).handler.on_fd_is_set(handler, fd);
    }
    const auto timersNow = timers;
    for (const auto& [handler, ms] : timersNow) {
        (void)ms;
        if (timers.count(handler))
            ferrox::vst3::tableOf<v3_timer_handler_cpp>(handler).timer.on_timer(handler);
    }
}

} // namespace ferrox_test
