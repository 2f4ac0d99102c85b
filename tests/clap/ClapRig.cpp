#include "tests/clap/ClapRig.h"

#include <clap/fixedpoint.h>
#include <clap/process.h>
#include <clap/version.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dlfcn.h>

namespace ferrox::test {

ClapModule::ClapModule(const std::string& path) {
    library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* e = dlerror();
        problem = e ? e : "dlopen failed";
        return;
    }
    entry = static_cast<const clap_plugin_entry_t*>(dlsym(library, "clap_entry"));
    if (!entry || !clap_version_is_compatible(entry->clap_version) || !entry->init(path.c_str())) {
        problem = "no usable clap_entry";
        entry = nullptr;
        return;
    }
    factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (!factory) problem = "no plug-in factory";
}

ClapModule::~ClapModule() {
    if (entry) entry->deinit();
    if (library) dlclose(library);
}

void EventList::add(const clap_event_header_t& event) {
    offsets.push_back(storage.size() * sizeof(std::uint64_t));
    const std::size_t words = (event.size + 7) / 8;
    const std::size_t at = storage.size();
    storage.resize(at + words);
    std::memcpy(storage.data() + at, &event, event.size);
}

const clap_event_header_t* EventList::at(std::uint32_t index) const {
    if (index >= offsets.size()) return nullptr;
    return reinterpret_cast<const clap_event_header_t*>(reinterpret_cast<const char*>(storage.data()) +
                                                        offsets[index]);
}

void EventList::paramValue(std::uint32_t frame, std::uint32_t id, double value) {
    clap_event_param_value_t e{};
    e.header = {sizeof e, frame, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    e.param_id = id;
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
    add(e.header);
}

void EventList::midi(std::uint32_t frame, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    clap_event_midi_t e{};
    e.header = {sizeof e, frame, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
    e.port_index = 0;
    e.data[0] = a;
    e.data[1] = b;
    e.data[2] = c;
    add(e.header);
}

clap_input_events_t* EventList::input() {
    list.ctx = this;
    list.size = [](const clap_input_events_t* l) { return static_cast<const EventList*>(l->ctx)->size(); };
    list.get = [](const clap_input_events_t* l, std::uint32_t i) {
        return static_cast<const EventList*>(l->ctx)->at(i);
    };
    return &list;
}

// ---------------------------------------------------------------------------------------------------------------

namespace {

const clap_host_params_t kHostParams = {
    [](const clap_host_t* h, clap_param_rescan_flags) {
        ++static_cast<ClapInstance*>(h->host_data)->rescans;
    },
    [](const clap_host_t*, clap_id, clap_param_clear_flags) {},
    [](const clap_host_t* h) { ++static_cast<ClapInstance*>(h->host_data)->flushRequests; },
};

const clap_host_state_t kHostState = {
    [](const clap_host_t* h) { ++static_cast<ClapInstance*>(h->host_data)->dirtyMarks; },
};

} // namespace

const void* ClapInstance::hostExtension(const clap_host_t*, const char* id) {
    static const clap_host_timer_support_t timers = {
        [](const clap_host_t* h, std::uint32_t period, clap_id* id) {
            ClapInstance& self = of(h);
            *id = self.nextTimer++;
            self.timers_[*id] = period;
            return true;
        },
        [](const clap_host_t* h, clap_id id) { return of(h).timers_.erase(id) == 1; },
    };
    static const clap_host_posix_fd_support_t fds = {
        [](const clap_host_t* h, int fd, clap_posix_fd_flags_t flags) {
            of(h).fds_[fd] = flags;
            return true;
        },
        [](const clap_host_t* h, int fd, clap_posix_fd_flags_t flags) {
            of(h).fds_[fd] = flags;
            return true;
        },
        [](const clap_host_t* h, int fd) { return of(h).fds_.erase(fd) == 1; },
    };
    static const clap_host_gui_t gui = {
        [](const clap_host_t*) {},
        [](const clap_host_t*, std::uint32_t, std::uint32_t) { return false; },
        [](const clap_host_t*) { return false; },
        [](const clap_host_t*) { return false; },
        [](const clap_host_t*, bool) {},
    };
    if (!id) return nullptr;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kHostParams;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &kHostState;
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &timers;
    if (std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0) return &fds;
    if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &gui;
    return nullptr;
}

ClapInstance::ClapInstance(const ClapModule& module, const char* pluginId) {
    host.clap_version = CLAP_VERSION;
    host.host_data = this;
    host.name = "Ferrox test host";
    host.vendor = "Vesk-sonics Labs";
    host.url = "";
    host.version = "1";
    host.get_extension = &ClapInstance::hostExtension;
    host.request_restart = [](const clap_host_t*) {};
    host.request_process = [](const clap_host_t*) {};
    host.request_callback = [](const clap_host_t* h) { of(h).callbackRequested = true; };
    outputList.ctx = this;
    outputList.try_push = [](const clap_output_events_t* l, const clap_event_header_t* e) {
        static_cast<ClapInstance*>(l->ctx)->output.add(*e);
        return true;
    };
    if (!module.ok()) return;
    plugin = module.pluginFactory()->create_plugin(module.pluginFactory(), &host, pluginId);
    if (!plugin) return;
    initialised = plugin->init(plugin);
    if (!initialised) return;
    auto ext = [&](const char* id) { return plugin->get_extension(plugin, id); };
    params = static_cast<const clap_plugin_params_t*>(ext(CLAP_EXT_PARAMS));
    state = static_cast<const clap_plugin_state_t*>(ext(CLAP_EXT_STATE));
    audioPorts = static_cast<const clap_plugin_audio_ports_t*>(ext(CLAP_EXT_AUDIO_PORTS));
    notePorts = static_cast<const clap_plugin_note_ports_t*>(ext(CLAP_EXT_NOTE_PORTS));
    latency = static_cast<const clap_plugin_latency_t*>(ext(CLAP_EXT_LATENCY));
    gui = static_cast<const clap_plugin_gui_t*>(ext(CLAP_EXT_GUI));
    timers = static_cast<const clap_plugin_timer_support_t*>(ext(CLAP_EXT_TIMER_SUPPORT));
    fds = static_cast<const clap_plugin_posix_fd_support_t*>(ext(CLAP_EXT_POSIX_FD_SUPPORT));
}

ClapInstance::~ClapInstance() {
    if (!plugin) return;
    deactivate();
    plugin->destroy(plugin);
}

bool ClapInstance::activate(double rate, std::uint32_t maxFrames) {
    if (!ok() || active) return false;
    active = plugin->activate(plugin, rate, 1, maxFrames);
    if (active) {
        blockFrames = maxFrames;
        this->rate = rate;
        plugin->start_processing(plugin);
    }
    return active;
}

void ClapInstance::deactivate() {
    if (!active) return;
    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
    active = false;
}

void ClapInstance::process(const std::vector<float>& inL, const std::vector<float>& inR,
                           std::vector<float>& outL, std::vector<float>& outR,
                           const EventList& firstBlockEvents) {
    const std::size_t n = std::min(inL.size(), inR.size());
    outL.assign(n, 0.0f);
    outR.assign(n, 0.0f);
    EventList none;
    EventList first = firstBlockEvents;
    output.clear();
    for (std::size_t at = 0; at < n; at += blockFrames) {
        const std::uint32_t frames = static_cast<std::uint32_t>(std::min<std::size_t>(blockFrames, n - at));
        float* in[2] = {const_cast<float*>(inL.data() + at), const_cast<float*>(inR.data() + at)};
        float* out[2] = {outL.data() + at, outR.data() + at};
        clap_audio_buffer_t inputs{};
        inputs.data32 = in;
        inputs.channel_count = 2;
        clap_audio_buffer_t outputs{};
        outputs.data32 = out;
        outputs.channel_count = 2;
        clap_process_t p{};
        p.steady_time = static_cast<std::int64_t>(at);
        p.frames_count = frames;
        p.audio_inputs = &inputs;
        p.audio_outputs = &outputs;
        p.audio_inputs_count = 1;
        p.audio_outputs_count = 1;
        p.in_events = at == 0 ? first.input() : none.input();
        p.transport = hasTransport ? &transport : nullptr;
        p.out_events = &outputList;
        plugin->process(plugin, &p);
        if (hasTransport && (transport.flags & CLAP_TRANSPORT_IS_PLAYING))
            transport.song_pos_beats += static_cast<clap_beattime>(std::llround(
                frames / rate * transport.tempo / 60.0 * static_cast<double>(CLAP_BEATTIME_FACTOR)));
    }
}

void ClapInstance::setTransport(double bpm, bool playing) {
    transport = clap_event_transport_t{};
    transport.header = {sizeof transport, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
    transport.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE |
                      CLAP_TRANSPORT_HAS_TIME_SIGNATURE | (playing ? CLAP_TRANSPORT_IS_PLAYING : 0);
    transport.tempo = bpm;
    transport.tsig_num = 4;
    transport.tsig_denom = 4;
    transport.song_pos_beats = 6 * CLAP_BEATTIME_FACTOR;
    hasTransport = true;
}

void ClapInstance::flush(const EventList& events) {
    EventList in = events;
    output.clear();
    params->flush(plugin, in.input(), &outputList);
}

bool ClapInstance::serviceCallback() {
    if (!callbackRequested) return false;
    callbackRequested = false;
    plugin->on_main_thread(plugin);
    return true;
}

double ClapInstance::value(std::uint32_t id) {
    double v = -1;
    if (!params->get_value(plugin, id, &v)) return -1;
    return v;
}

std::string ClapInstance::text(std::uint32_t id, double value) {
    char buffer[CLAP_NAME_SIZE] = {};
    if (!params->value_to_text(plugin, id, value, buffer, sizeof buffer)) return "<none>";
    return buffer;
}

bool ClapInstance::textToValue(std::uint32_t id, const std::string& text, double& value) {
    return params->text_to_value(plugin, id, text.c_str(), &value);
}

std::vector<unsigned char> ClapInstance::save() {
    std::vector<unsigned char> blob;
    clap_ostream_t stream{};
    stream.ctx = &blob;
    // Takes at most 1000 bytes a call, as a host's stream may.
    stream.write = [](const clap_ostream_t* s, const void* data, std::uint64_t size) -> std::int64_t {
        auto* out = static_cast<std::vector<unsigned char>*>(s->ctx);
        const std::uint64_t n = std::min<std::uint64_t>(size, 1000);
        out->insert(out->end(), static_cast<const unsigned char*>(data),
                    static_cast<const unsigned char*>(data) + n);
        return static_cast<std::int64_t>(n);
    };
    if (!state->save(plugin, &stream)) blob.clear();
    return blob;
}

bool ClapInstance::load(const std::vector<unsigned char>& blob) {
    struct Reader {
        const std::vector<unsigned char>* data;
        std::size_t at;
    } reader{&blob, 0};
    clap_istream_t stream{};
    stream.ctx = &reader;
    // Gives at most 700 bytes a call.
    stream.read = [](const clap_istream_t* s, void* buffer, std::uint64_t size) -> std::int64_t {
        auto* r = static_cast<Reader*>(s->ctx);
        const std::uint64_t n = std::min<std::uint64_t>({size, 700, r->data->size() - r->at});
        if (n > 0) std::memcpy(buffer, r->data->data() + r->at, n);
        r->at += n;
        return static_cast<std::int64_t>(n);
    };
    return state->load(plugin, &stream);
}

} // namespace ferrox::test
