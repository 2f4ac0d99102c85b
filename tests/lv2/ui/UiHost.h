// Test helper: a small LV2 host on lilv that runs the plug-in from the build's bundle and opens its UI by
// calling the UI descriptor the way a host does, recording every port write the UI makes.
#pragma once

#include <lilv/lilv.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace ferrox_test {

// One write_function call of the UI.
struct PortWrite {
    std::uint32_t port;
    std::uint32_t size;
    std::uint32_t protocol;
    float value;
    std::thread::id thread;
};

class Lv2UiHost {
public:
    // Loads the bundle (a folder path) into a lilv world of its own and instantiates the plug-in at rate.
    Lv2UiHost(const std::string& bundle, double rate);
    ~Lv2UiHost();
    Lv2UiHost(const Lv2UiHost&) = delete;
    Lv2UiHost& operator=(const Lv2UiHost&) = delete;

    bool ok() const { return instance_ != nullptr; }
    const std::string& error() const { return error_; }
    LilvWorld* world() const { return world_; }
    const LilvPlugin* plugin() const { return plugin_; }
    // The plug-in's LV2_Handle, as instance access hands it to the UI.
    void* handle() const;

    // Control port values (the host side of each control input).
    void setControl(std::uint32_t port, float value) { controls_[port] = value; }
    float control(std::uint32_t port) const { return controls_[port]; }
    // One block of silence through the plug-in; MIDI events (three bytes each, at frame 0) ride in the event
    // port.
    void run(std::uint32_t frames, const std::vector<std::array<std::uint8_t, 3>>& midi = {});

    // The UI's binary and bundle as lilv found them through the manifest; empty when it lists no such UI.
    std::string uiBinary(const char* uiUri) const;
    std::string uiBundle(const char* uiUri) const;

    // Opens the UI (descriptor 0 of the binary) in the parent window; which features are offered is up to the
    // caller. False when the descriptor answers no UI.
    struct Features {
        bool instanceAccess = true;
        bool parent = true;
        bool resize = true;
        bool idle = true;
    };
    bool openUi(const std::string& binary, unsigned long parent, const Features& features);
    bool openUi(const std::string& binary, unsigned long parent) {
        return openUi(binary, parent, Features());
    }
    void closeUi();
    // Whether a second UI of the same instance opens while this one is open (it is cleaned up at once).
    bool tryAnotherUi(unsigned long parent);
    bool uiOpen() const { return ui_ != nullptr; }
    // The UI's widget (its X window) and the size it reported through ui:resize (0 × 0 when it did not).
    unsigned long uiWindow() const { return reinterpret_cast<std::uintptr_t>(widget_); }
    int reportedWidth() const { return width_; }
    int reportedHeight() const { return height_; }
    // One idle call through the UI's idle interface; its answer (non-zero: the UI is gone), or -1 without
    // one.
    int idle();
    // A control port's value sent to the UI as the host does after a change (float protocol).
    void portEvent(std::uint32_t port, float value);

    std::vector<PortWrite>& writes() { return writes_; }

private:
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri);
    static const char* unmap(LV2_URID_Unmap_Handle handle, LV2_URID urid);
    static void write(LV2UI_Controller controller, std::uint32_t port, std::uint32_t size,
                      std::uint32_t protocol, const void* buffer);
    static int resize(LV2UI_Feature_Handle handle, int width, int height);

    std::string error_;
    LilvWorld* world_ = nullptr;
    const LilvPlugin* plugin_ = nullptr;
    LilvInstance* instance_ = nullptr;
    std::map<std::string, LV2_URID> ids_;
    std::vector<std::string> names_;
    LV2_URID_Map mapFeature_{this, &Lv2UiHost::map};
    LV2_URID_Unmap unmapFeature_{this, &Lv2UiHost::unmap};
    std::vector<float> controls_;
    std::vector<std::vector<float>> audio_;
    std::vector<std::uint64_t> events_; // the event port's atom sequence, 8-byte aligned

    void* library_ = nullptr;
    const LV2UI_Descriptor* descriptor_ = nullptr;
    LV2UI_Handle ui_ = nullptr;
    LV2UI_Widget widget_ = nullptr;
    const LV2UI_Idle_Interface* idle_ = nullptr;
    LV2UI_Resize resizeFeature_{this, &Lv2UiHost::resize};
    int width_ = 0, height_ = 0;
    std::vector<PortWrite> writes_;
};

} // namespace ferrox_test
