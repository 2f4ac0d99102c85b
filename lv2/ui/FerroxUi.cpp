// The LV2 X11 UI: the effect's own editor, the one the VST host opens, embedded in the host's window.
//
// The UI reaches the running plug-in through the instance-access feature and drives the editor object the
// effect already owns, in the way a VST host drives it: ui:parent is the window effEditOpen would receive,
// the host's idle calls are effEditIdle, and ui:resize reports the panel's size at its display scale (the
// host's ui:scaleFactor option when it gives one, else the editor's own choice). So the editor reads meters,
// readouts, programs and the controller map from the running effect, and its file commands act on it
// directly.
//
// Port values cross in both directions:
// - every change the effect reports as automated (the editor's edits, program loads, a state restore) reaches
//   the automate listener, which notes the latest value of each parameter; the UI writes the noted values to
//   their ports, in port units, at the end of each idle tick on the host's UI thread, so the host records
//   them. A value noted on another thread waits for that tick: no port is written from the audio thread.
// - a port value the host sends (its automation, its generic controls, its presets) is given to the effect's
//   setParameter unless the effect already holds that value, and the effect moves the panel's control.
// MIDI control changes inside run() move the panel through the effect, as in the VST build, and are not
// reported as automation, so they write no port.
// With the host's ui:touch, each edit the effect brackets with begin and end edit (a panel gesture, each
// value of a program load) reaches the host as a grab of the port before its values and a release after
// them, written at the same idle tick as the values, so the host's touch automation records the gesture.
#include "adapter/PluginCore.h"
#include "effect/Vesk.h"
#include "kit/GUIEditor.h"
#include "lv2/Instance.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace ferrox {
namespace lv2 {
namespace {

static_assert(kNumOwnParameters <= 64, "one bit per parameter in the pending mask");

// Instances whose editor a UI has open: the effect has one editor, so a second UI of the same instance is
// refused.
std::mutex gOpenMutex;
std::vector<Instance*> gOpen;

bool claim(Instance* instance) {
    std::lock_guard<std::mutex> lock(gOpenMutex);
    if (std::find(gOpen.begin(), gOpen.end(), instance) != gOpen.end()) return false;
    gOpen.push_back(instance);
    return true;
}

void release(Instance* instance) {
    std::lock_guard<std::mutex> lock(gOpenMutex);
    gOpen.erase(std::remove(gOpen.begin(), gOpen.end(), instance), gOpen.end());
}

// The data of a host feature, or null when the host does not offer it.
const void* feature(const LV2_Feature* const* features, const char* uri) {
    for (int i = 0; features && features[i]; ++i)
        if (std::strcmp(features[i]->URI, uri) == 0) return features[i]->data;
    return nullptr;
}

// The host's ui:scaleFactor among its options (a float), or 0 when it offers none or cannot map the names.
double hostScaleFactor(const LV2_Feature* const* features) {
    const auto* options = static_cast<const LV2_Options_Option*>(feature(features, LV2_OPTIONS__options));
    const auto* map = static_cast<const LV2_URID_Map*>(feature(features, LV2_URID__map));
    if (!options || !map || !map->map) return 0;
    const LV2_URID scaleKey = map->map(map->handle, LV2_UI__scaleFactor);
    const LV2_URID floatType = map->map(map->handle, LV2_ATOM__Float);
    for (const LV2_Options_Option* o = options; o->key || o->value; ++o)
        if (o->key == scaleKey && o->type == floatType && o->size == sizeof(float) && o->value) {
            float factor;
            std::memcpy(&factor, o->value, sizeof factor);
            return std::isfinite(factor) && factor > 0 ? factor : 0;
        }
    return 0;
}

class Ui {
public:
    // Host UI thread. Null when the host offers no instance access or no parent window, the plug-in is not
    // Ferrox, its effect has no editor, or the editor is open already or cannot open its window.
    static Ui* create(const char* pluginUri, LV2UI_Write_Function write, LV2UI_Controller controller,
                      LV2UI_Widget* widget, const LV2_Feature* const* features) {
        if (!pluginUri || std::strcmp(pluginUri, kPluginUri) != 0 || !write) return nullptr;
        auto* instance =
            static_cast<Instance*>(const_cast<void*>(feature(features, LV2_INSTANCE_ACCESS_URI)));
        void* parent = const_cast<void*>(feature(features, LV2_UI__parent));
        if (!instance || !parent) return nullptr;
        adapter::EditorEmbedding& embedding = instance->editorEmbedding();
        vst::AEffEditor* editor = embedding.editor();
        if (!editor || !claim(instance)) return nullptr;
        // The effect's editor is the panel, a kit editor: its window is the widget the host is given.
        Ui* ui = new Ui(*instance, embedding, *static_cast<kit::AEffGUIEditor*>(editor), write, controller);
        if (!ui->open(parent, features)) {
            delete ui;
            return nullptr;
        }
        if (widget) *widget = ui->window();
        return ui;
    }

    // Host UI thread: the listener goes first, so nothing is noted while the panel is torn down.
    ~Ui() {
        instance.clearAutomateListener();
        embedding.closeEditor();
        release(&instance);
    }

    // Host UI thread, repeatedly. Non-zero once the panel's window is gone (the host destroyed its parent).
    int idle() {
        embedding.editorIdle();
        writePending();
        return embedding.editorWindow() != 0 ? 0 : 1;
    }

    // Host UI thread: a control port's value (float protocol) from the host.
    void portEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer) {
        const int index = portParameter(port);
        if (index < 0 || format != 0 || size != sizeof(float) || !buffer) return;
        float value;
        std::memcpy(&value, buffer, sizeof value);
        if (!std::isfinite(value)) return;
        Vesk& effect = instance.effect();
        // The echo of a value the effect holds already (often one this UI wrote) changes nothing: a stepped
        // parameter keeps its stored position inside the step.
        const float held = portValue(index, effect.getParameter(index));
        if (std::fabs(held - value) <= 1e-6f * std::max(1.0f, std::fabs(value))) return;
        effect.setParameter(index, normalizedValue(index, value));
    }

private:
    Ui(Instance& instance, adapter::EditorEmbedding& embedding, kit::AEffGUIEditor& editor,
       LV2UI_Write_Function write, LV2UI_Controller controller)
        : instance(instance), embedding(embedding), editor(editor), write(write), controller(controller) {}

    bool open(void* parent, const LV2_Feature* const* features) {
        touch = static_cast<const LV2UI_Touch*>(feature(features, LV2_UI__touch));
        if (touch && !touch->touch) touch = nullptr;
        instance.setAutomateListener(&Ui::noted, this, &Ui::gesture);
        editor.setHostScale(hostScaleFactor(features));
        if (!embedding.openEditor(reinterpret_cast<std::uintptr_t>(parent))) return false;
        int width = 0;
        int height = 0;
        if (!embedding.editorSize(width, height)) return false;
        if (auto* resize = static_cast<const LV2UI_Resize*>(feature(features, LV2_UI__resize)))
            if (resize->ui_resize) resize->ui_resize(resize->handle, width, height);
        return true;
    }

    // The panel's own X window, a child of the parent.
    LV2UI_Widget window() const { return reinterpret_cast<LV2UI_Widget>(embedding.editorWindow()); }

    // Any thread, from the effect; never blocks.
    static void noted(void* context, int index, float normalized) {
        if (index < 0 || index >= kNumOwnParameters || !std::isfinite(normalized)) return;
        Ui* ui = static_cast<Ui*>(context);
        ui->pendingValue[static_cast<size_t>(index)].store(normalized, std::memory_order_relaxed);
        ui->pendingMask.fetch_or(std::uint64_t{1} << index, std::memory_order_release);
    }

    // Any thread, from the effect; never blocks.
    static void gesture(void* context, int index, bool begins) {
        if (index < 0 || index >= kNumOwnParameters) return;
        Ui* ui = static_cast<Ui*>(context);
        (begins ? ui->grabMask : ui->releaseMask)
            .fetch_or(std::uint64_t{1} << index, std::memory_order_release);
    }

    // Host UI thread: per parameter, a noted grab, then the latest noted value to its port, then a noted
    // release. The masks are taken in the reverse of the order the effect sets them (grab, values, release),
    // so a release taken here comes with its values and its grab; anything noted later waits for the next
    // tick.
    void writePending() {
        const std::uint64_t releases = releaseMask.exchange(0, std::memory_order_acquire);
        const std::uint64_t values = pendingMask.exchange(0, std::memory_order_acquire);
        const std::uint64_t grabs = grabMask.exchange(0, std::memory_order_acquire);
        std::uint64_t mask = releases | values | grabs;
        for (int index = 0; mask; ++index, mask >>= 1) {
            if (!(mask & 1)) continue;
            const std::uint64_t bit = std::uint64_t{1} << index;
            if (touch && (grabs & bit)) touch->touch(touch->handle, parameterPort(index), true);
            if (values & bit) {
                const float v = portValue(
                    index, pendingValue[static_cast<size_t>(index)].load(std::memory_order_relaxed));
                write(controller, parameterPort(index), sizeof v, 0, &v);
            }
            if (touch && (releases & bit)) touch->touch(touch->handle, parameterPort(index), false);
        }
    }

    Instance& instance;
    adapter::EditorEmbedding& embedding;
    // For the host's scale, which only the kit's editor takes.
    kit::AEffGUIEditor& editor;
    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    const LV2UI_Touch* touch = nullptr;
    std::array<std::atomic<float>, kNumOwnParameters> pendingValue{};
    std::atomic<std::uint64_t> pendingMask{0};
    std::atomic<std::uint64_t> grabMask{0};
    std::atomic<std::uint64_t> releaseMask{0};
};

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*,
                         LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features) {
    return Ui::create(pluginUri, write, controller, widget, features);
}

void cleanup(LV2UI_Handle handle) {
    delete static_cast<Ui*>(handle);
}

void portEvent(LV2UI_Handle handle, std::uint32_t port, std::uint32_t size, std::uint32_t format,
               const void* buffer) {
    if (handle) static_cast<Ui*>(handle)->portEvent(port, size, format, buffer);
}

int idle(LV2UI_Handle handle) {
    return handle ? static_cast<Ui*>(handle)->idle() : 1;
}

const LV2UI_Idle_Interface kIdleInterface = {idle};

const void* extensionData(const char* uri) {
    if (uri && std::strcmp(uri, LV2_UI__idleInterface) == 0) return &kIdleInterface;
    return nullptr;
}

const LV2UI_Descriptor kDescriptor = {kUiUri, instantiate, cleanup, portEvent, extensionData};

} // namespace
} // namespace lv2
} // namespace ferrox

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(std::uint32_t index) {
    return index == 0 ? &ferrox::lv2::kDescriptor : nullptr;
}
