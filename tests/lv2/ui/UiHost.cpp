// The lilv test host of the UI tests.
#include "tests/lv2/ui/UiHost.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/midi/midi.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace ferrox_test {

namespace {

constexpr std::uint32_t kEventCapacity = 4096;

std::string filePath(const LilvNode* uri) {
    if (!uri) return {};
    char* path = lilv_file_uri_parse(lilv_node_as_uri(uri), nullptr);
    std::string result = path ? path : "";
    lilv_free(path);
    return result;
}

} // namespace

Lv2UiHost::Lv2UiHost(const std::string& bundle, double rate) {
    world_ = lilv_world_new();
    std::string folder = bundle;
    if (folder.empty() || folder.back() != '/') folder += '/';
    LilvNode* bundleUri = lilv_new_file_uri(world_, nullptr, folder.c_str());
    lilv_world_load_bundle(world_, bundleUri);
    lilv_node_free(bundleUri);

    LilvNode* uri = lilv_new_uri(world_, "urn:vesk-sonics:ferrox");
    plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
    lilv_node_free(uri);
    if (!plugin_) {
        error_ = "the bundle " + folder + " describes no plug-in urn:vesk-sonics:ferrox";
        return;
    }
    const LV2_Feature mapF{LV2_URID__map, &mapFeature_};
    const LV2_Feature unmapF{LV2_URID__unmap, &unmapFeature_};
    const LV2_Feature* features[] = {&mapF, &unmapF, nullptr};
    instance_ = lilv_plugin_instantiate(plugin_, rate, features);
    if (!instance_) {
        error_ = "the plug-in did not instantiate";
        return;
    }

    const std::uint32_t ports = lilv_plugin_get_num_ports(plugin_);
    controls_.assign(ports, 0.0f);
    std::vector<float> defaults(ports, 0.0f);
    lilv_plugin_get_port_ranges_float(plugin_, nullptr, nullptr, defaults.data());
    LilvNode* audioClass = lilv_new_uri(world_, LILV_URI_AUDIO_PORT);
    LilvNode* controlClass = lilv_new_uri(world_, LILV_URI_CONTROL_PORT);
    LilvNode* atomClass = lilv_new_uri(world_, LV2_ATOM__AtomPort);
    audio_.assign(ports, std::vector<float>());
    events_.assign(kEventCapacity / sizeof(std::uint64_t), 0);
    for (std::uint32_t i = 0; i < ports; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, i);
        if (lilv_port_is_a(plugin_, port, controlClass)) {
            controls_[i] = defaults[i];
            lilv_instance_connect_port(instance_, i, &controls_[i]);
        } else if (lilv_port_is_a(plugin_, port, audioClass)) {
            audio_[i].assign(8192, 0.0f);
            lilv_instance_connect_port(instance_, i, audio_[i].data());
        } else if (lilv_port_is_a(plugin_, port, atomClass)) {
            lilv_instance_connect_port(instance_, i, events_.data());
        }
    }
    lilv_node_free(audioClass);
    lilv_node_free(controlClass);
    lilv_node_free(atomClass);
    lilv_instance_activate(instance_);
}

Lv2UiHost::~Lv2UiHost() {
    closeUi();
    if (instance_) {
        lilv_instance_deactivate(instance_);
        lilv_instance_free(instance_);
    }
    if (library_) dlclose(library_);
    lilv_world_free(world_);
}

void* Lv2UiHost::handle() const {
    return instance_ ? lilv_instance_get_handle(instance_) : nullptr;
}

void Lv2UiHost::run(std::uint32_t frames, const std::vector<std::array<std::uint8_t, 3>>& midi) {
    if (!instance_ || frames > 8192) return;
    auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(events_.data());
    seq->atom.type = map(this, LV2_ATOM__Sequence);
    seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
    seq->body.unit = 0;
    seq->body.pad = 0;
    for (const auto& message : midi) {
        auto* ev = reinterpret_cast<LV2_Atom_Event*>(reinterpret_cast<char*>(LV2_ATOM_BODY(&seq->atom)) +
                                                     seq->atom.size);
        ev->time.frames = 0;
        ev->body.type = map(this, LV2_MIDI__MidiEvent);
        ev->body.size = 3;
        std::memcpy(ev + 1, message.data(), 3);
        seq->atom.size += lv2_atom_pad_size(static_cast<std::uint32_t>(sizeof(LV2_Atom_Event) + 3));
    }
    lilv_instance_run(instance_, frames);
}

std::string Lv2UiHost::uiBinary(const char* uiUri) const {
    if (!plugin_) return {};
    LilvUIs* uis = lilv_plugin_get_uis(plugin_);
    LilvNode* uri = lilv_new_uri(world_, uiUri);
    const LilvUI* ui = lilv_uis_get_by_uri(uis, uri);
    std::string path = ui ? filePath(lilv_ui_get_binary_uri(ui)) : "";
    lilv_node_free(uri);
    lilv_uis_free(uis);
    return path;
}

std::string Lv2UiHost::uiBundle(const char* uiUri) const {
    if (!plugin_) return {};
    LilvUIs* uis = lilv_plugin_get_uis(plugin_);
    LilvNode* uri = lilv_new_uri(world_, uiUri);
    const LilvUI* ui = lilv_uis_get_by_uri(uis, uri);
    std::string path = ui ? filePath(lilv_ui_get_bundle_uri(ui)) : "";
    lilv_node_free(uri);
    lilv_uis_free(uis);
    return path;
}

bool Lv2UiHost::openUi(const std::string& binary, unsigned long parent, const Features& features) {
    closeUi();
    if (!library_) library_ = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) {
        error_ = dlerror();
        return false;
    }
    auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library_, "lv2ui_descriptor"));
    descriptor_ = entry ? entry(0) : nullptr;
    if (!descriptor_) {
        error_ = "no lv2ui_descriptor(0)";
        return false;
    }
    const LV2_Feature access{LV2_INSTANCE_ACCESS_URI, handle()};
    const LV2_Feature parentF{LV2_UI__parent, reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent))};
    const LV2_Feature resizeF{LV2_UI__resize, &resizeFeature_};
    const LV2_Feature idleF{LV2_UI__idleInterface, nullptr};
    const LV2_Feature mapF{LV2_URID__map, &mapFeature_};
    std::vector<const LV2_Feature*> list = {&mapF};
    if (features.instanceAccess) list.push_back(&access);
    if (features.parent) list.push_back(&parentF);
    if (features.resize) list.push_back(&resizeF);
    if (features.idle) list.push_back(&idleF);
    list.push_back(nullptr);
    width_ = height_ = 0;
    widget_ = nullptr;
    const std::string bundle = uiBundle("urn:vesk-sonics:ferrox#ui");
    ui_ = descriptor_->instantiate(descriptor_, "urn:vesk-sonics:ferrox", bundle.c_str(), &Lv2UiHost::write,
                                   this, &widget_, list.data());
    if (!ui_) {
        error_ = "the UI did not instantiate";
        return false;
    }
    idle_ = descriptor_->extension_data
                ? static_cast<const LV2UI_Idle_Interface*>(descriptor_->extension_data(LV2_UI__idleInterface))
                : nullptr;
    return true;
}

bool Lv2UiHost::tryAnotherUi(unsigned long parent) {
    if (!descriptor_) return false;
    const LV2_Feature access{LV2_INSTANCE_ACCESS_URI, handle()};
    const LV2_Feature parentF{LV2_UI__parent, reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent))};
    const LV2_Feature* list[] = {&access, &parentF, nullptr};
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle other = descriptor_->instantiate(descriptor_, "urn:vesk-sonics:ferrox", "",
                                                  &Lv2UiHost::write, this, &widget, list);
    if (other) descriptor_->cleanup(other);
    return other != nullptr;
}

void Lv2UiHost::closeUi() {
    if (ui_ && descriptor_) descriptor_->cleanup(ui_);
    ui_ = nullptr;
    widget_ = nullptr;
}

int Lv2UiHost::idle() {
    if (!ui_ || !idle_) return -1;
    return idle_->idle(ui_);
}

void Lv2UiHost::portEvent(std::uint32_t port, float value) {
    if (ui_ && descriptor_->port_event) descriptor_->port_event(ui_, port, sizeof value, 0, &value);
}

LV2_URID Lv2UiHost::map(LV2_URID_Map_Handle handle, const char* uri) {
    auto* self = static_cast<Lv2UiHost*>(handle);
    auto found = self->ids_.find(uri);
    if (found != self->ids_.end()) return found->second;
    self->names_.push_back(uri);
    const auto id = static_cast<LV2_URID>(self->names_.size());
    self->ids_[uri] = id;
    return id;
}

const char* Lv2UiHost::unmap(LV2_URID_Unmap_Handle handle, LV2_URID urid) {
    auto* self = static_cast<Lv2UiHost*>(handle);
    return urid >= 1 && urid <= self->names_.size() ? self->names_[urid - 1].c_str() : nullptr;
}

void Lv2UiHost::write(LV2UI_Controller controller, std::uint32_t port, std::uint32_t size,
                      std::uint32_t protocol, const void* buffer) {
    auto* self = static_cast<Lv2UiHost*>(controller);
    float value = 0.0f;
    if (size == sizeof value && buffer) std::memcpy(&value, buffer, sizeof value);
    self->writes_.push_back({port, size, protocol, value, std::this_thread::get_id()});
    // As a host does: the written value becomes the port's value for the next run.
    if (protocol == 0 && size == sizeof value && port < self->controls_.size()) self->controls_[port] = value;
}

int Lv2UiHost::resize(LV2UI_Feature_Handle handle, int width, int height) {
    auto* self = static_cast<Lv2UiHost*>(handle);
    self->width_ = width;
    self->height_ = height;
    return 0;
}

} // namespace ferrox_test
