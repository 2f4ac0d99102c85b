// The UI half of the UI tests' LV2 host.
#include "tests/lv2/ui/UiHost.h"

#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>

#include <cstring>
#include <dlfcn.h>

namespace ferrox_test {

namespace {
// Passed to the plug-in instance when it is built. The tests' own run(512) calls use blocks of
// just this length, so a longer block there needs this constant raised with it.
constexpr int kMaxBlock = 512;
} // namespace

// rig_ is declared ahead of instance_ in the class, so it is fully built when the instance takes
// it. A failure does not throw: ok() turns false and error() holds the reason.
Lv2UiHost::Lv2UiHost(const std::string& bundle, double rate)
    : rig_(bundle), instance_(rig_, rate, kMaxBlock) {
    if (!rig_.ok())
        error_ = "the bundle " + bundle + " describes no plug-in " + ferrox::lv2::kPluginUri;
    else if (!instance_.ok())
        error_ = "the plug-in did not instantiate";
}

// The body runs before the members are destroyed, so the UI is cleaned up while the instance it
// was handed still exists. The library goes after the UI, because the descriptor's cleanup
// function lives in it.
Lv2UiHost::~Lv2UiHost() {
    closeUi();
    if (library_) dlclose(library_);
}

// The audio output is dropped; a run matters for its effect on the plug-in, which takes in the
// control values that write() has stored since the last block.
void Lv2UiHost::run(std::uint32_t frames, const std::vector<ferrox::test::BlockEvent>& events) {
    const std::vector<float> silence(frames, 0.0f);
    std::vector<float> left, right;
    instance_.process(silence, silence, left, right, events);
}

// An unknown URI gives a null UI and leaves the path empty. The UI found belongs to the
// collection, so its path is copied out before the collection is freed.
std::string Lv2UiHost::uiFile(const char* uiUri, bool binary) {
    if (!rig_.ok()) return {};
    LilvUIs* uis = lilv_plugin_get_uis(rig_.plugin());
    LilvNode* uri = lilv_new_uri(rig_.world(), uiUri);
    std::string path;
    if (const LilvUI* ui = lilv_uis_get_by_uri(uis, uri)) {
        const LilvNode* file = binary ? lilv_ui_get_binary_uri(ui) : lilv_ui_get_bundle_uri(ui);
        if (char* p = lilv_file_uri_parse(lilv_node_as_uri(file), nullptr)) {
            path = p;
            lilv_free(p);
        }
    }
    lilv_node_free(uri);
    lilv_uis_free(uis);
    return path;
}

std::string Lv2UiHost::uiBinary(const char* uiUri) {
    return uiFile(uiUri, true);
}

std::string Lv2UiHost::uiBundle(const char* uiUri) {
    return uiFile(uiUri, false);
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
    const LV2_Feature touchF{LV2_UI__touch, &touchFeature_};
    const float scale = features.scaleFactor;
    const LV2_Options_Option options[2] = {{LV2_OPTIONS_INSTANCE, 0, rig_.urids().map(LV2_UI__scaleFactor),
                                            sizeof scale, rig_.urids().map(LV2_ATOM__Float), &scale},
                                           {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    const LV2_Feature optionsF{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
    std::vector<const LV2_Feature*> list;
    for (const LV2_Feature* const* f = rig_.features(); *f; ++f)
        list.push_back(*f);
    if (features.instanceAccess) list.push_back(&access);
    if (features.parent) list.push_back(&parentF);
    if (features.resize) list.push_back(&resizeF);
    if (features.idle) list.push_back(&idleF);
    if (features.touch) list.push_back(&touchF);
    if (features.scaleFactor > 0) list.push_back(&optionsF);
    list.push_back(nullptr);
    width_ = height_ = 0;
    widget_ = nullptr;
    const std::string bundle = uiBundle(ferrox::lv2::kUiUri);
    ui_ = descriptor_->instantiate(descriptor_, ferrox::lv2::kPluginUri, bundle.c_str(), &Lv2UiHost::write,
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

// Leaves ui_, widget_ and the reported size alone, so the first UI remains the one under test.
// Without an earlier openUi() there is no descriptor and the answer is false.
bool Lv2UiHost::tryAnotherUi(unsigned long parent) {
    if (!descriptor_) return false;
    const LV2_Feature access{LV2_INSTANCE_ACCESS_URI, handle()};
    const LV2_Feature parentF{LV2_UI__parent, reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent))};
    const LV2_Feature* list[] = {&access, &parentF, nullptr};
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle other = descriptor_->instantiate(descriptor_, ferrox::lv2::kPluginUri, "", &Lv2UiHost::write,
                                                  this, &widget, list);
    if (other) descriptor_->cleanup(other);
    return other != nullptr;
}

// Clearing ui_ makes a second call do nothing; the descriptor and library are kept for reopening.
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

void Lv2UiHost::write(LV2UI_Controller controller, std::uint32_t port, std::uint32_t size,
                      std::uint32_t protocol, const void* buffer) {
    auto* self = static_cast<Lv2UiHost*>(controller);
    float value = 0.0f;
    if (size == sizeof value && buffer) std::memcpy(&value, buffer, sizeof value);
    self->writes_.push_back({port, size, protocol, value, std::this_thread::get_id()});
    self->gestures_.push_back({port, PortGesture::Value, value, std::this_thread::get_id()});
    // As a host does: the written value becomes the port's value for the next run.
    const int index = ferrox::lv2::portParameter(port);
    if (protocol == 0 && size == sizeof value && index >= 0) self->control(index) = value;
}

void Lv2UiHost::touch(LV2UI_Feature_Handle handle, std::uint32_t port, bool grabbed) {
    auto* self = static_cast<Lv2UiHost*>(handle);
    self->gestures_.push_back(
        {port, grabbed ? PortGesture::Grab : PortGesture::Release, 0.0f, std::this_thread::get_id()});
}

int Lv2UiHost::resize(LV2UI_Feature_Handle handle, int width, int height) {
    auto* self = static_cast<Lv2UiHost*>(handle);
    self->width_ = width;
    self->height_ = height;
    return 0;
}

} // namespace ferrox_test
