// The editor view: the core's embedded panel, driven by the host's run loop.
#include "vst3/View.h"

#include "adapter/PluginCore.h"

#include <cstring>

namespace ferrox {
namespace vst3 {
namespace {

View& self(void* face) {
    return ownerOf<View>(face);
}

v3_result V3_API isPlatformTypeSupported(void*, const char* type) {
    return type && std::strcmp(type, V3_VIEW_PLATFORM_TYPE_X11) == 0 ? V3_TRUE : V3_FALSE;
}
v3_result V3_API attached(void* face, void* parent, const char* type) {
    return self(face).attached(parent, type);
}
v3_result V3_API removed(void* face) {
    return self(face).removed();
}
v3_result V3_API onWheel(void*, float) {
    return V3_FALSE; // the panel takes the wheel from its own window
}
v3_result V3_API onKey(void*, int16_t, int16_t, int16_t) {
    return V3_FALSE; // and its keys
}
v3_result V3_API getSize(void* face, v3_view_rect* rect) {
    return self(face).size(rect);
}
v3_result V3_API onSize(void* face, v3_view_rect* rect) {
    // The panel has one size: the host is told it again.
    v3_view_rect own;
    if (!rect || self(face).size(&own) != V3_OK) return V3_INVALID_ARG;
    return rect->right - rect->left == own.right - own.left &&
                   rect->bottom - rect->top == own.bottom - own.top
               ? V3_OK
               : V3_FALSE;
}
v3_result V3_API onFocus(void*, v3_bool) {
    return V3_OK;
}
v3_result V3_API setFrame(void* face, v3_plugin_frame** frame) {
    return self(face).setFrame(frame);
}
v3_result V3_API canResize(void*) {
    return V3_FALSE;
}
v3_result V3_API checkSizeConstraint(void* face, v3_view_rect* rect) {
    v3_view_rect own;
    if (!rect || self(face).size(&own) != V3_OK) return V3_INVALID_ARG;
    rect->right = rect->left + (own.right - own.left);
    rect->bottom = rect->top + (own.bottom - own.top);
    return V3_OK;
}

void V3_API onTimer(void* face) {
    self(face).onTimer();
}
void V3_API onFd(void* face, int) {
    self(face).onFd();
}

const v3_plugin_view_cpp kViewTable = {unknownOf<View>,
                                       {isPlatformTypeSupported, attached, removed, onWheel, onKey, onKey,
                                        getSize, onSize, onFocus, setFrame, canResize, checkSizeConstraint}};
const v3_timer_handler_cpp kTimerTable = {unknownOf<View>, {onTimer}};
const v3_event_handler_cpp kFdTable = {unknownOf<View>, {onFd}};

} // namespace

View::View(void* owner, adapter::PluginCore& core, View** slot) : owner(owner), core(core), slot(slot) {
    viewFace.table = &kViewTable;
    timerFace.table = &kTimerTable;
    fdFace.table = &kFdTable;
    retain(owner);
}

View::~View() {
    if (open) removed();
    setFrame(nullptr);
    if (slot) *slot = nullptr;
    releaseObject(owner);
}

v3_result View::query(const v3_tuid iid, void** obj) {
    if (!obj) return V3_INVALID_ARG;
    Face<View>* face = nullptr;
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_plugin_view_iid))
        face = &viewFace;
    else if (v3_tuid_match(iid, v3_timer_handler_iid))
        face = &timerFace;
    else if (v3_tuid_match(iid, v3_event_handler_iid))
        face = &fdFace;
    return handOut(*this, face, obj);
}

uint32_t View::unref() {
    const uint32_t left = --refs;
    if (left == 0) delete this;
    return left;
}

v3_result View::size(v3_view_rect* rect) {
    int width = 0, height = 0;
    if (!rect || !core.editorSize(width, height)) return V3_INVALID_ARG;
    rect->left = 0;
    rect->top = 0;
    rect->right = width;
    rect->bottom = height;
    return V3_OK;
}

v3_result View::setFrame(v3_plugin_frame** newFrame) {
    if (newFrame == frame) return V3_OK;
    if (open) unregister();
    releaseObject(runLoop);
    runLoop = nullptr;
    retain(newFrame);
    releaseObject(frame);
    frame = newFrame;
    // The host's run loop is found through its frame.
    if (frame) runLoop = static_cast<v3_run_loop**>(queryHost(frame, v3_run_loop_iid));
    return V3_OK;
}

v3_result View::attached(void* parent, const char* type) {
    if (open || !parent || !type || std::strcmp(type, V3_VIEW_PLATFORM_TYPE_X11) != 0) return V3_FALSE;
    // Without the host's run loop the panel would get no idle: no meters, no redraws, no events.
    if (!runLoop) return V3_FALSE;
    if (!core.openEditor(reinterpret_cast<std::uintptr_t>(parent))) return V3_FALSE;
    open = true;
    auto& loop = calls<v3_run_loop>(runLoop);
    timerRegistered = loop.register_timer(runLoop, reinterpret_cast<v3_timer_handler**>(&timerFace),
                                          adapter::kEditorIdleIntervalMs) == V3_OK;
    const int fd = core.editorFileDescriptor();
    fdRegistered = fd >= 0 && loop.register_event_handler(
                                  runLoop, reinterpret_cast<v3_event_handler**>(&fdFace), fd) == V3_OK;
    return V3_OK;
}

void View::unregister() {
    if (!runLoop) return;
    auto& loop = calls<v3_run_loop>(runLoop);
    if (timerRegistered) loop.unregister_timer(runLoop, reinterpret_cast<v3_timer_handler**>(&timerFace));
    if (fdRegistered) loop.unregister_event_handler(runLoop, reinterpret_cast<v3_event_handler**>(&fdFace));
    timerRegistered = fdRegistered = false;
}

v3_result View::removed() {
    if (!open) return V3_FALSE;
    unregister();
    core.closeEditor();
    open = false;
    return V3_OK;
}

void View::onTimer() {
    if (open) core.editorIdle();
}

void View::onFd() {
    if (open) core.editorIdle();
}

} // namespace vst3
} // namespace ferrox
