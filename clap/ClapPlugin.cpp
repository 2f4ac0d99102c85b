// The CLAP plug-in: CLAP's calls translated into calls on the adapter core, and the changes the effect
// reports translated into CLAP events for the host.
#include "clap/ClapPlugin.h"

#include "adapter/PluginCore.h"
#include "clap/PosixFdSupport.h"
#include "engine/DelayModeRule.h"

#include <clap/entry.h>
#include <clap/events.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/timer-support.h>
#include <clap/fixedpoint.h>
#include <clap/plugin-features.h>
#include <clap/process.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace ferrox {
namespace clapfmt {
namespace {

using adapter::ParameterInfo;
using adapter::ParameterKind;
using adapter::PluginCore;

constexpr clap_id kProgramParam = adapter::kParameterCount; // 96
constexpr int kParamCount = adapter::kParameterCount + 1;
constexpr std::uint32_t kMaxStateBytes = 1u << 20; // far above any state this plug-in writes

const char* const kFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_DELAY,
                                 CLAP_PLUGIN_FEATURE_STEREO, nullptr};

const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION_INIT,
    kClapId,
    "Ferrox",
    "Vesk-sonics Labs",
    "",
    "",
    "",
    "1.0",
    "Ferrox stereo modulated delay & echo",
    const_cast<const char**>(kFeatures),
};

void copyText(char* out, std::size_t size, const char* text) {
    if (!out || size == 0) return;
    std::snprintf(out, size, "%s", text ? text : "");
}

// The value CLAP shows for a normalised value: continuous as it is, stepped as the step number.
double plainOf(int id, float normalized) {
    ParameterInfo info;
    if (!adapter::parameterInfo(id, info) || info.kind == ParameterKind::Continuous) return normalized;
    return adapter::stepOfValue(id, normalized);
}

float normalizedOf(int id, double plain) {
    ParameterInfo info;
    if (!adapter::parameterInfo(id, info) || info.kind == ParameterKind::Continuous)
        return static_cast<float>(plain);
    return adapter::valueOfStep(id, static_cast<int>(std::lround(plain)));
}

// One bit per parameter, 97 of them, set by any thread and taken whole by the one that sends.
class ParamMask {
public:
    void set(int id) { words[id / 64].fetch_or(std::uint64_t{1} << (id % 64), std::memory_order_release); }
    std::array<std::uint64_t, 2> take() {
        return {words[0].exchange(0, std::memory_order_acquire),
                words[1].exchange(0, std::memory_order_acquire)};
    }

private:
    std::array<std::atomic<std::uint64_t>, 2> words{};
};

bool hasBit(const std::array<std::uint64_t, 2>& mask, int id) {
    return (mask[id / 64] >> (id % 64)) & 1;
}

class Plugin {
public:
    Plugin(const clap_host_t* host, EditorFactory makeEditor) : host(host), makeEditor(makeEditor) {
        record.desc = &kDescriptor;
        record.plugin_data = this;
        record.init = [](const clap_plugin_t* p) { return self(p)->init(); };
        record.destroy = [](const clap_plugin_t* p) { delete self(p); };
        record.activate = [](const clap_plugin_t* p, double rate, std::uint32_t, std::uint32_t maxFrames) {
            return self(p)->activate(rate, maxFrames);
        };
        record.deactivate = [](const clap_plugin_t* p) { self(p)->deactivate(); };
        record.start_processing = [](const clap_plugin_t*) { return true; };
        record.stop_processing = [](const clap_plugin_t*) {};
        record.reset = [](const clap_plugin_t* p) { self(p)->core->restartSignal(); };
        record.process = [](const clap_plugin_t* p, const clap_process_t* process) {
            return self(p)->process(process);
        };
        record.get_extension = [](const clap_plugin_t*, const char* id) { return extension(id); };
        record.on_main_thread = [](const clap_plugin_t* p) { self(p)->onMainThread(); };
    }

    ~Plugin() {
        if (core) {
            closeGui();
            core->clearListener();
        }
    }

    const clap_plugin_t* plugin() const { return &record; }

    static Plugin* self(const clap_plugin_t* p) { return static_cast<Plugin*>(p->plugin_data); }

    // -- Life (main thread).

    bool init() {
        hostParams = static_cast<const clap_host_params_t*>(hostExtension(CLAP_EXT_PARAMS));
        hostState = static_cast<const clap_host_state_t*>(hostExtension(CLAP_EXT_STATE));
        hostTimers = static_cast<const clap_host_timer_support_t*>(hostExtension(CLAP_EXT_TIMER_SUPPORT));
        hostFds = static_cast<const clap_host_posix_fd_support_t*>(hostExtension(CLAP_EXT_POSIX_FD_SUPPORT));
        hostGui = static_cast<const clap_host_gui_t*>(hostExtension(CLAP_EXT_GUI));
        adapter::Setup setup;
        setup.makeEditor = makeEditor;
        setup.hostProduct = "Ferrox CLAP";
        setup.listener = {this, &Plugin::noteAutomated, &Plugin::noteGesture, &Plugin::noteDisplay};
        core = PluginCore::create(setup);
        if (!core) return false;
        reportedProgram = core->currentProgram();
        return true;
    }

    bool activate(double rate, std::uint32_t maxFrames) {
        if (!(rate > 0.0) || !std::isfinite(rate)) return false;
        core->setSampleRate(rate);
        if (maxFrames > 0) core->setMaxBlockFrames(static_cast<std::int32_t>(maxFrames));
        core->activate();
        freshlyActivated = true;
        return true;
    }

    void deactivate() { core->deactivate(); }

    void onMainThread() {
        const int program = requestedProgram.exchange(-1);
        if (program >= 0) core->selectProgram(program);
        if (displayMoved.exchange(false)) {
            if (hostState && hostState->mark_dirty) hostState->mark_dirty(host);
        }
        const int current = core->currentProgram();
        if (current != reportedProgram) {
            reportedProgram = current;
            noteValue(kProgramParam, static_cast<float>(current));
        }
    }

    // -- Audio (audio thread).

    clap_process_status process(const clap_process_t* p) {
        const adapter::AudioThreadScope flushDenormals;
        inProcess = true;
        const clap_output_events_t* out = p->out_events;
        sendPending(out);
        if (p->transport) takeTransport(*p->transport);
        const float* in[2] = {nullptr, nullptr};
        float* outs[2] = {nullptr, nullptr};
        if (p->audio_inputs_count > 0 && p->audio_inputs[0].data32) {
            const clap_audio_buffer_t& b = p->audio_inputs[0];
            in[0] = b.channel_count > 0 ? b.data32[0] : nullptr;
            in[1] = b.channel_count > 1 ? b.data32[1] : in[0];
        }
        if (p->audio_outputs_count > 0 && p->audio_outputs[0].data32) {
            const clap_audio_buffer_t& b = p->audio_outputs[0];
            outs[0] = b.channel_count > 0 ? b.data32[0] : nullptr;
            outs[1] = b.channel_count > 1 ? b.data32[1] : nullptr;
        }
        const std::uint32_t frames = p->frames_count;
        std::uint32_t done = 0;
        const clap_input_events_t* events = p->in_events;
        const std::uint32_t count = events ? events->size(events) : 0;
        bool valuesAtStart = false;
        for (std::uint32_t i = 0; i < count; ++i) {
            const clap_event_header_t* ev = events->get(events, i);
            if (!ev) continue;
            std::uint32_t at = ev->time > frames ? frames : ev->time;
            if (at < done) at = done;
            // Events act at their frame: the audio before them runs with the values before them.
            if (at > done) startSignal(valuesAtStart);
            core->process(in, outs, done, at);
            done = at;
            valuesAtStart = applyEvent(*ev, out) || valuesAtStart;
        }
        startSignal(valuesAtStart);
        core->process(in, outs, done, frames);
        inProcess = false;
        return CLAP_PROCESS_CONTINUE;
    }

    // Active: audio thread; inactive: main thread.
    void flush(const clap_input_events_t* in, const clap_output_events_t* out) {
        const std::uint32_t count = in ? in->size(in) : 0;
        for (std::uint32_t i = 0; i < count; ++i)
            if (const clap_event_header_t* ev = in->get(in, i)) applyEvent(*ev, out);
        sendPending(out);
    }

    // -- Parameters (main thread).

    static bool paramInfo(int index, clap_param_info_t* info) {
        if (!info || index < 0 || index >= kParamCount) return false;
        *info = clap_param_info_t{};
        info->id = static_cast<clap_id>(index);
        if (index == static_cast<int>(kProgramParam)) {
            info->flags = CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_AUTOMATABLE;
            copyText(info->name, sizeof info->name, "Program");
            info->min_value = 0;
            info->max_value = adapter::kProgramCount - 1;
            info->default_value = 0;
            return true;
        }
        ParameterInfo p;
        if (!adapter::parameterInfo(index, p)) return false;
        copyText(info->name, sizeof info->name, p.name);
        // The module is the section the name starts with ("DlyL", "Mod"); assignments are MIDI settings.
        if (p.kind == ParameterKind::Assignment) {
            copyText(info->module, sizeof info->module, "MIDI");
        } else {
            const char* space = std::strchr(p.name, ' ');
            std::snprintf(info->module, sizeof info->module, "%.*s",
                          space ? static_cast<int>(space - p.name) : 0, p.name);
        }
        info->flags = p.automatable ? CLAP_PARAM_IS_AUTOMATABLE : 0;
        if (p.kind == ParameterKind::Continuous) {
            info->min_value = 0;
            info->max_value = 1;
        } else {
            info->flags |= CLAP_PARAM_IS_STEPPED;
            info->min_value = 0;
            info->max_value = p.steps - 1;
        }
        if (std::strcmp(p.name, "Main Bypass") == 0) info->flags |= CLAP_PARAM_IS_BYPASS;
        info->default_value = plainOf(index, p.defaultValue);
        return true;
    }

    bool paramValue(clap_id id, double* value) {
        if (!value || id >= static_cast<clap_id>(kParamCount)) return false;
        const int i = static_cast<int>(id);
        *value = id == kProgramParam ? core->currentProgram() : plainOf(i, core->parameter(i));
        return true;
    }

    bool valueToText(clap_id id, double value, char* display, std::uint32_t size) {
        if (!display || size == 0 || id >= static_cast<clap_id>(kParamCount) || !std::isfinite(value))
            return false;
        if (id == kProgramParam) {
            char name[adapter::kProgramNameBytes];
            if (!core->programName(static_cast<int>(std::lround(value)), name, sizeof name)) return false;
            copyText(display, size, name);
            return true;
        }
        const int i = static_cast<int>(id);
        char text[adapter::kParameterTextBytes];
        core->valueToText(i, normalizedOf(i, value), text, sizeof text);
        ParameterInfo p;
        adapter::parameterInfo(i, p);
        if (p.label[0])
            std::snprintf(display, size, "%s %s", text, p.label);
        else
            copyText(display, size, text);
        return true;
    }

    bool textToValue(clap_id id, const char* display, double* value) {
        if (!display || !value || id >= static_cast<clap_id>(kParamCount)) return false;
        if (id == kProgramParam) {
            // A program's name, else its number.
            char name[adapter::kProgramNameBytes];
            for (int p = 0; p < adapter::kProgramCount; ++p)
                if (core->programName(p, name, sizeof name) && std::strcmp(name, display) == 0) {
                    *value = p;
                    return true;
                }
            char* end = nullptr;
            const long n = std::strtol(display, &end, 10);
            if (end == display || n < 0 || n >= adapter::kProgramCount) return false;
            *value = static_cast<double>(n);
            return true;
        }
        const int i = static_cast<int>(id);
        float normalized = 0;
        if (!core->textToValue(i, display, normalized)) return false;
        *value = plainOf(i, normalized);
        return true;
    }

    // -- State (main thread).

    bool save(const clap_ostream_t* stream) {
        if (!stream || !stream->write) return false;
        const std::vector<unsigned char> blob = core->saveState();
        std::size_t at = 0;
        while (at < blob.size()) {
            const std::int64_t n = stream->write(stream, blob.data() + at, blob.size() - at);
            if (n <= 0) return false;
            at += static_cast<std::size_t>(n);
        }
        return true;
    }

    bool load(const clap_istream_t* stream) {
        if (!stream || !stream->read) return false;
        std::vector<unsigned char> blob;
        unsigned char chunk[4096];
        for (;;) {
            const std::int64_t n = stream->read(stream, chunk, sizeof chunk);
            if (n < 0) return false;
            if (n == 0) break;
            if (blob.size() + static_cast<std::size_t>(n) > kMaxStateBytes) return false;
            blob.insert(blob.end(), chunk, chunk + n);
        }
        // The host reads every value again below; the values the restore reports are not sent as changes.
        restoring = true;
        const adapter::Restored restored = core->restoreState(blob.data(), blob.size());
        restoring = false;
        if (restored == adapter::Restored::Damaged) return false;
        reportedProgram = core->currentProgram();
        if (hostParams && hostParams->rescan) hostParams->rescan(host, CLAP_PARAM_RESCAN_VALUES);
        return true;
    }

    // -- GUI (main thread).

    bool guiCreate(const char* api, bool floating) {
        if (!api || std::strcmp(api, CLAP_WINDOW_API_X11) != 0 || floating || guiCreated) return false;
        // Without the host's timers the panel would never be idled.
        if (!core->hasEditor() || !hostTimers || !hostTimers->register_timer) return false;
        guiCreated = true;
        return true;
    }

    void guiDestroy() {
        closeGui();
        guiCreated = false;
    }

    bool guiSize(std::uint32_t* width, std::uint32_t* height) {
        int w = 0;
        int h = 0;
        if (!width || !height || !core->editorSize(w, h)) return false;
        *width = static_cast<std::uint32_t>(w);
        *height = static_cast<std::uint32_t>(h);
        return true;
    }

    bool guiSetSize(std::uint32_t width, std::uint32_t height) {
        std::uint32_t w = 0;
        std::uint32_t h = 0;
        return guiSize(&w, &h) && w == width && h == height;
    }

    bool guiSetParent(const clap_window_t* window) {
        if (!guiCreated || !window || !window->api || std::strcmp(window->api, CLAP_WINDOW_API_X11) != 0)
            return false;
        if (core->isEditorOpen()) return false;
        if (!core->openEditor(static_cast<std::uintptr_t>(window->x11))) return false;
        if (!hostTimers->register_timer(host, adapter::kEditorIdleIntervalMs, &timerId))
            timerId = CLAP_INVALID_ID;
        const int fd = core->editorFileDescriptor();
        if (fd >= 0 && hostFds && hostFds->register_fd && hostFds->register_fd(host, fd, CLAP_POSIX_FD_READ))
            watchedFd = fd;
        return true;
    }

    void idleGui() {
        if (!core->isEditorOpen()) return;
        core->editorIdle();
        // The host destroyed the parent: the panel is gone, and so is the gui.
        if (core->editorWindow() == 0) {
            closeGui();
            if (hostGui && hostGui->closed) hostGui->closed(host, true);
        }
    }

    void onTimer(clap_id id) {
        if (id == timerId) idleGui();
    }

    void onFd(int fd) {
        if (fd == watchedFd) idleGui();
    }

    static const void* extension(const char* id);

private:
    const void* hostExtension(const char* id) const {
        return host && host->get_extension ? host->get_extension(host, id) : nullptr;
    }

    void closeGui() {
        if (watchedFd >= 0 && hostFds && hostFds->unregister_fd) hostFds->unregister_fd(host, watchedFd);
        watchedFd = -1;
        if (timerId != CLAP_INVALID_ID && hostTimers && hostTimers->unregister_timer)
            hostTimers->unregister_timer(host, timerId);
        timerId = CLAP_INVALID_ID;
        core->closeEditor();
    }

    // Before the first audio after activation: values the host sent ahead of it are where the effect starts,
    // as values set before activation are (the delays start at their times instead of fading there). What a
    // deactivation and an activation at the same rate would do, without their wait for the engine.
    void startSignal(bool valuesSent) {
        if (freshlyActivated && valuesSent) core->restartSignal();
        freshlyActivated = false;
    }

    void takeTransport(const clap_event_transport_t& t) {
        adapter::Transport& time = core->transport();
        if (t.flags & CLAP_TRANSPORT_HAS_TEMPO && t.tempo > 0.0 && std::isfinite(t.tempo)) {
            time.bpm = t.tempo;
            time.tempoKnown = true;
        }
        if (t.flags & CLAP_TRANSPORT_HAS_TIME_SIGNATURE && t.tsig_num > 0 && t.tsig_denom > 0) {
            time.beatsPerBar = t.tsig_num;
            time.beatUnit = t.tsig_denom;
        }
        if (t.flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) {
            // CLAP counts the song position in quarter notes, as the effect does.
            time.ppq = static_cast<double>(t.song_pos_beats) / static_cast<double>(CLAP_BEATTIME_FACTOR);
            time.positionKnown = true;
        }
        time.speed = t.flags & CLAP_TRANSPORT_IS_PLAYING ? 1.0 : 0.0;
    }

    // True when it set a parameter.
    bool applyEvent(const clap_event_header_t& ev, const clap_output_events_t* out) {
        if (ev.space_id != CLAP_CORE_EVENT_SPACE_ID) return false;
        switch (ev.type) {
        case CLAP_EVENT_PARAM_VALUE: {
            if (ev.size < sizeof(clap_event_param_value_t)) return false;
            const auto& e = reinterpret_cast<const clap_event_param_value_t&>(ev);
            if (!std::isfinite(e.value)) return false;
            if (e.param_id == kProgramParam) {
                const long program = std::lround(e.value);
                if (program >= 0 && program < adapter::kProgramCount) {
                    requestedProgram.store(static_cast<int>(program));
                    if (host->request_callback) host->request_callback(host);
                }
                return false;
            }
            if (e.param_id >= static_cast<clap_id>(adapter::kParameterCount)) return false;
            const int id = static_cast<int>(e.param_id);
            core->setParameter(id, normalizedOf(id, e.value));
            // A delay's mode rewrites its range and time, its range its time: the host hears their new
            // values.
            const DelayRewrites rewrites = delayRewritesOf(id);
            for (int r = 0; r < rewrites.count; ++r)
                sendValue(out, rewrites.index[r],
                          plainOf(rewrites.index[r], core->parameter(rewrites.index[r])),
                          inProcess ? ev.time : 0);
            return true;
        }
        case CLAP_EVENT_MIDI: {
            if (ev.size < sizeof(clap_event_midi_t)) return false;
            const auto& e = reinterpret_cast<const clap_event_midi_t&>(ev);
            const std::uint8_t status = e.data[0];
            if (status < 0x80 || status >= 0xF0) return false;
            const std::uint32_t size = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 2 : 3;
            core->midiIn(e.data, size);
            return false;
        }
        case CLAP_EVENT_NOTE_ON:
        case CLAP_EVENT_NOTE_OFF: {
            if (ev.size < sizeof(clap_event_note_t)) return false;
            const auto& e = reinterpret_cast<const clap_event_note_t&>(ev);
            if (e.key < 0 || e.key > 127 || e.channel < 0 || e.channel > 15) return false;
            const double v = std::isfinite(e.velocity) ? e.velocity : 0.0;
            const int velocity = static_cast<int>(std::lround((v < 0 ? 0 : (v > 1 ? 1 : v)) * 127.0));
            const std::uint8_t bytes[3] = {
                static_cast<std::uint8_t>((ev.type == CLAP_EVENT_NOTE_ON ? 0x90 : 0x80) | e.channel),
                static_cast<std::uint8_t>(e.key), static_cast<std::uint8_t>(velocity)};
            core->midiIn(bytes, 3);
            return false;
        }
        case CLAP_EVENT_TRANSPORT:
            if (ev.size >= sizeof(clap_event_transport_t))
                takeTransport(reinterpret_cast<const clap_event_transport_t&>(ev));
            return false;
        default:
            return false;
        }
    }

    static void sendValue(const clap_output_events_t* out, int id, double value, std::uint32_t time) {
        if (!out || !out->try_push) return;
        clap_event_param_value_t e{};
        e.header.size = sizeof e;
        e.header.time = time;
        e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
        e.header.type = CLAP_EVENT_PARAM_VALUE;
        e.param_id = static_cast<clap_id>(id);
        e.note_id = -1;
        e.port_index = -1;
        e.channel = -1;
        e.key = -1;
        e.value = value;
        out->try_push(out, &e.header);
    }

    static void sendGesture(const clap_output_events_t* out, int id, bool begins) {
        if (!out || !out->try_push) return;
        clap_event_param_gesture_t e{};
        e.header.size = sizeof e;
        e.header.time = 0;
        e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
        e.header.type = begins ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END;
        e.param_id = static_cast<clap_id>(id);
        out->try_push(out, &e.header);
    }

    // Per parameter, a noted gesture begin, then the latest noted value, then a noted end. The masks are
    // taken in the reverse of the order they are set in (begin, values, end), so an end taken here comes
    // with its values and its begin; anything noted later waits for the next call.
    void sendPending(const clap_output_events_t* out) {
        const auto ends = gestureEnds.take();
        const auto values = pendingValues.take();
        const auto begins = gestureBegins.take();
        for (int id = 0; id < kParamCount; ++id) {
            if (hasBit(begins, id)) sendGesture(out, id, true);
            if (hasBit(values, id)) {
                const float v = pendingValue[static_cast<std::size_t>(id)].load(std::memory_order_relaxed);
                sendValue(out, id, id == static_cast<int>(kProgramParam) ? v : plainOf(id, v), 0);
            }
            if (hasBit(ends, id)) sendGesture(out, id, false);
        }
    }

    void askFlush() {
        // The audio thread sends what is noted at its next block; another thread asks the host for a flush.
        if (!inProcess && hostParams && hostParams->request_flush) hostParams->request_flush(host);
    }

    void noteValue(int id, float value) {
        pendingValue[static_cast<std::size_t>(id)].store(value, std::memory_order_relaxed);
        pendingValues.set(id);
        askFlush();
    }

    // The effect's reports, on the thread that made the change; never block.
    static void noteAutomated(void* context, int id, float normalized) {
        Plugin* p = static_cast<Plugin*>(context);
        if (p->restoring || id < 0 || id >= adapter::kParameterCount || !std::isfinite(normalized)) return;
        p->noteValue(id, normalized);
    }

    static void noteGesture(void* context, int id, bool begins) {
        Plugin* p = static_cast<Plugin*>(context);
        if (p->restoring || id < 0 || id >= adapter::kParameterCount) return;
        (begins ? p->gestureBegins : p->gestureEnds).set(id);
        p->askFlush();
    }

    // A program selected or renamed: the host hears the program number and that the state changed.
    static void noteDisplay(void* context) {
        Plugin* p = static_cast<Plugin*>(context);
        if (p->restoring) return;
        p->displayMoved = true;
        if (!p->inProcess && p->host->request_callback) p->host->request_callback(p->host);
    }

    clap_plugin_t record{};
    const clap_host_t* host;
    EditorFactory makeEditor;
    std::unique_ptr<PluginCore> core;

    const clap_host_params_t* hostParams = nullptr;
    const clap_host_state_t* hostState = nullptr;
    const clap_host_timer_support_t* hostTimers = nullptr;
    const clap_host_posix_fd_support_t* hostFds = nullptr;
    const clap_host_gui_t* hostGui = nullptr;

    // Audio thread (and activate, which the host never runs beside it).
    bool freshlyActivated = false;
    // Main thread.
    bool guiCreated = false;
    clap_id timerId = CLAP_INVALID_ID;
    int watchedFd = -1;
    int reportedProgram = 0;

    // Set by the audio thread for the span of a block; read by the listener on the same thread.
    static thread_local bool inProcess;
    std::atomic<bool> restoring{false};
    std::atomic<bool> displayMoved{false};
    std::atomic<int> requestedProgram{-1};
    std::array<std::atomic<float>, kParamCount> pendingValue{};
    ParamMask pendingValues;
    ParamMask gestureBegins;
    ParamMask gestureEnds;
};

thread_local bool Plugin::inProcess = false;

// -- Extension records.

const clap_plugin_params_t kParams = {
    [](const clap_plugin_t*) -> std::uint32_t { return kParamCount; },
    [](const clap_plugin_t*, std::uint32_t index, clap_param_info_t* info) {
        return Plugin::paramInfo(static_cast<int>(index), info);
    },
    [](const clap_plugin_t* p, clap_id id, double* value) { return Plugin::self(p)->paramValue(id, value); },
    [](const clap_plugin_t* p, clap_id id, double value, char* display, std::uint32_t size) {
        return Plugin::self(p)->valueToText(id, value, display, size);
    },
    [](const clap_plugin_t* p, clap_id id, const char* display, double* value) {
        return Plugin::self(p)->textToValue(id, display, value);
    },
    [](const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out) {
        Plugin::self(p)->flush(in, out);
    },
};

const clap_plugin_state_t kState = {
    [](const clap_plugin_t* p, const clap_ostream_t* stream) { return Plugin::self(p)->save(stream); },
    [](const clap_plugin_t* p, const clap_istream_t* stream) { return Plugin::self(p)->load(stream); },
};

const clap_plugin_audio_ports_t kAudioPorts = {
    [](const clap_plugin_t*, bool) -> std::uint32_t { return 1; },
    [](const clap_plugin_t*, std::uint32_t index, bool isInput, clap_audio_port_info_t* info) {
        if (index != 0 || !info) return false;
        *info = clap_audio_port_info_t{};
        info->id = isInput ? 0 : 1;
        copyText(info->name, sizeof info->name, isInput ? "Input" : "Output");
        info->flags = CLAP_AUDIO_PORT_IS_MAIN;
        info->channel_count = 2;
        info->port_type = CLAP_PORT_STEREO;
        info->in_place_pair = isInput ? 1 : 0;
        return true;
    },
};

const clap_plugin_note_ports_t kNotePorts = {
    [](const clap_plugin_t*, bool isInput) -> std::uint32_t { return isInput ? 1 : 0; },
    [](const clap_plugin_t*, std::uint32_t index, bool isInput, clap_note_port_info_t* info) {
        if (index != 0 || !isInput || !info) return false;
        *info = clap_note_port_info_t{};
        info->id = 0;
        info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
        info->preferred_dialect = CLAP_NOTE_DIALECT_MIDI;
        copyText(info->name, sizeof info->name, "MIDI In");
        return true;
    },
};

const clap_plugin_latency_t kLatency = {
    [](const clap_plugin_t*) -> std::uint32_t { return 0; },
};

const clap_plugin_gui_t kGui = {
    [](const clap_plugin_t*, const char* api, bool floating) {
        return api && std::strcmp(api, CLAP_WINDOW_API_X11) == 0 && !floating;
    },
    [](const clap_plugin_t*, const char** api, bool* floating) {
        if (!api || !floating) return false;
        *api = CLAP_WINDOW_API_X11;
        *floating = false;
        return true;
    },
    [](const clap_plugin_t* p, const char* api, bool floating) {
        return Plugin::self(p)->guiCreate(api, floating);
    },
    [](const clap_plugin_t* p) { Plugin::self(p)->guiDestroy(); },
    // The panel chooses its own scale on X11 (the desktop's), where the host's sizes are physical pixels.
    [](const clap_plugin_t*, double) { return false; },
    [](const clap_plugin_t* p, std::uint32_t* width, std::uint32_t* height) {
        return Plugin::self(p)->guiSize(width, height);
    },
    [](const clap_plugin_t*) { return false; },
    [](const clap_plugin_t*, clap_gui_resize_hints_t*) { return false; },
    [](const clap_plugin_t* p, std::uint32_t* width, std::uint32_t* height) {
        return Plugin::self(p)->guiSize(width, height);
    },
    [](const clap_plugin_t* p, std::uint32_t width, std::uint32_t height) {
        return Plugin::self(p)->guiSetSize(width, height);
    },
    [](const clap_plugin_t* p, const clap_window_t* window) { return Plugin::self(p)->guiSetParent(window); },
    [](const clap_plugin_t*, const clap_window_t*) { return false; },
    [](const clap_plugin_t*, const char*) {},
    [](const clap_plugin_t*) { return true; },
    [](const clap_plugin_t*) { return true; },
};

const clap_plugin_timer_support_t kTimers = {
    [](const clap_plugin_t* p, clap_id id) { Plugin::self(p)->onTimer(id); },
};

const clap_plugin_posix_fd_support_t kFds = {
    [](const clap_plugin_t* p, int fd, clap_posix_fd_flags_t) { Plugin::self(p)->onFd(fd); },
};

const void* Plugin::extension(const char* id) {
    if (!id) return nullptr;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kParams;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &kState;
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &kAudioPorts;
    if (std::strcmp(id, CLAP_EXT_NOTE_PORTS) == 0) return &kNotePorts;
    if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &kLatency;
    if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &kGui;
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &kTimers;
    if (std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0) return &kFds;
    return nullptr;
}

// -- The factory.

struct ModuleFactory {
    clap_plugin_factory_t factory;
    EditorFactory makeEditor;
};

const clap_plugin_t* createPlugin(const clap_plugin_factory_t* f, const clap_host_t* host, const char* id) {
    if (!host || !id || std::strcmp(id, kClapId) != 0 || !clap_version_is_compatible(host->clap_version))
        return nullptr;
    const auto* module = reinterpret_cast<const ModuleFactory*>(f);
    Plugin* plugin = new (std::nothrow) Plugin(host, module->makeEditor);
    return plugin ? plugin->plugin() : nullptr;
}

} // namespace

const clap_plugin_factory_t* pluginFactory(EditorFactory makeEditor) {
    static const ModuleFactory module = {
        {[](const clap_plugin_factory_t*) -> std::uint32_t { return 1; },
         [](const clap_plugin_factory_t*, std::uint32_t index) -> const clap_plugin_descriptor_t* {
             return index == 0 ? &kDescriptor : nullptr;
         },
         createPlugin},
        makeEditor};
    static_assert(offsetof(ModuleFactory, factory) == 0, "the factory opens the module's record");
    return &module.factory;
}

} // namespace clapfmt
} // namespace ferrox
