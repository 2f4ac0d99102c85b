// The editor view (IPlugView): the effect's panel embedded in the host's X11 window, its idle driven by a
// timer and by the X connection's file descriptor, both through the host's run loop.
#pragma once

#include "vst3/Faces.h"

#include <atomic>

namespace ferrox {
namespace adapter {
class PluginCore;
}
namespace vst3 {

// Host UI thread, every call. The view holds a reference to the component that owns the core (released at
// destruction), so the core outlives it; the component's slot for its one view is cleared then.
class View {
public:
    // owner: the component's IUnknown, retained; core: its adapter core; slot: where the component keeps
    // this view.
    View(void* owner, adapter::PluginCore& core, View** slot);
    ~View();

    v3_plugin_view** face() { return reinterpret_cast<v3_plugin_view**>(&viewFace); }

    v3_result query(const v3_tuid iid, void** obj);
    uint32_t ref() { return ++refs; }
    uint32_t unref();

    v3_result attached(void* parent, const char* type);
    v3_result removed();
    v3_result size(v3_view_rect* rect);
    v3_result setFrame(v3_plugin_frame** frame);
    void onTimer();
    void onFd();

    Face<View> viewFace{nullptr, this};
    Face<View> timerFace{nullptr, this};
    Face<View> fdFace{nullptr, this};

private:
    void unregister();

    std::atomic<uint32_t> refs{1};
    void* owner;
    adapter::PluginCore& core;
    View** slot;
    v3_plugin_frame** frame = nullptr;
    v3_run_loop** runLoop = nullptr;
    bool open = false;
    bool timerRegistered = false;
    bool fdRegistered = false;
};

} // namespace vst3
} // namespace ferrox
