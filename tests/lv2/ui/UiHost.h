// Test helper: the UI half of a small LV2 host. The plug-in runs in the lilv test rig of the LV2 tests
// (tests/lv2/LilvRig.h); the UI is opened by calling its descriptor the way a host does, and every port write
// it makes is recorded and given to the rig's control port, as a host would.
#pragma once

#include "tests/lv2/LilvRig.h"

#include <lv2/ui/ui.h>

#include <cstdint>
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

// One call the UI made on a port, in the order made: a write (its value) or a ui:touch grab or release.
struct PortGesture {
    enum Kind { Grab, Value, Release };
    std::uint32_t port;
    Kind kind;
    float value; // for Value
    std::thread::id thread;
};

class Lv2UiHost {
public:
    // Loads the bundle (a folder path) and instantiates the plug-in at rate.
    Lv2UiHost(const std::string& bundle, double rate);
    ~Lv2UiHost();
    Lv2UiHost(const Lv2UiHost&) = delete;
    Lv2UiHost& operator=(const Lv2UiHost&) = delete;

    bool ok() const { return rig_.ok() && instance_.ok(); }
    const std::string& error() const { return error_; }
    ferrox::test::LilvRig& rig() { return rig_; }
    ferrox::test::Lv2Instance& instance() { return instance_; }
    // The plug-in's LV2_Handle, as instance access hands it to the UI.
    void* handle() { return &instance_.handle(); }
    // The host side of parameter i's control port.
    float& control(int index) { return instance_.port(index); }
    // Silence through the plug-in; the events ride in the event port.
    void run(std::uint32_t frames, const std::vector<ferrox::test::BlockEvent>& events = {});

    // The UI's binary and bundle as lilv found them through the manifest; empty when it lists no such UI.
    std::string uiBinary(const char* uiUri);
    std::string uiBundle(const char* uiUri);

    // Opens the UI (descriptor 0 of the binary) in the parent window with the features the caller offers.
    // False when the descriptor answers no UI.
    struct Features {
        bool instanceAccess = true;
        bool parent = true;
        bool resize = true;
        bool idle = true;
        bool touch = true;
        float scaleFactor = 0; // offered as the ui:scaleFactor option when positive
    };
    bool openUi(const std::string& binary, unsigned long parent, const Features& features);
    bool openUi(const std::string& binary, unsigned long parent) {
        return openUi(binary, parent, Features());
    }
    void closeUi();
    // Whether a second UI of the same instance opens while this one is open (it is cleaned up at once).
    bool tryAnotherUi(unsigned long parent);
    // The UI's widget (its X window) and the size it reported through ui:resize (0 x 0 when it did not).
    unsigned long uiWindow() const { return reinterpret_cast<std::uintptr_t>(widget_); }
    int reportedWidth() const { return width_; }
    int reportedHeight() const { return height_; }
    // One idle call through the UI's idle interface; its answer (non-zero: the UI is gone), or -1 without
    // one.
    int idle();
    // A control port's value sent to the UI as the host does after a change (float protocol).
    void portEvent(std::uint32_t port, float value);

    std::vector<PortWrite>& writes() { return writes_; }
    // The writes and the ui:touch calls together, in the order the UI made them.
    std::vector<PortGesture>& gestures() { return gestures_; }

private:
    static void write(LV2UI_Controller controller, std::uint32_t port, std::uint32_t size,
                      std::uint32_t protocol, const void* buffer);
    static int resize(LV2UI_Feature_Handle handle, int width, int height);
    static void touch(LV2UI_Feature_Handle handle, std::uint32_t port, bool grabbed);
    std::string uiFile(const char* uiUri, bool binary);

    std::string error_;
    ferrox::test::LilvRig rig_;
    ferrox::test::Lv2Instance instance_;

    void* library_ = nullptr;
    const LV2UI_Descriptor* descriptor_ = nullptr;
    LV2UI_Handle ui_ = nullptr;
    LV2UI_Widget widget_ = nullptr;
    const LV2UI_Idle_Interface* idle_ = nullptr;
    LV2UI_Resize resizeFeature_{this, &Lv2UiHost::resize};
    LV2UI_Touch touchFeature_{this, &Lv2UiHost::touch};
    int width_ = 0, height_ = 0;
    std::vector<PortWrite> writes_;
    std::vector<PortGesture> gestures_;
};

} // namespace ferrox_test
