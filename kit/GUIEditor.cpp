// AEffGUIEditor: rectangle, frame lifetime, knob mode and edit notifications to the host.
#include "kit/GUIEditor.h"

#include "kit/Frame.h"
#include "kit/Mouse.h"
#include "kit/Platform.h"
#include "vst/AudioEffectX.h"

#include <atomic>

namespace kit {

namespace {
// Stands between the host and a kit frame. open() only stores the parent window, and while `frame`
// is null, idle and key calls do nothing. Once a frame is set, they go on to it, keys first being
// translated into the kit's codes and modifier bits. Edit notifications travel the other way,
// through the effect, and the knob mode is a single value shared by all editors in the process.
std::atomic<int> gKnobMode{kCircularMode};

// VST virtual key codes (as hosts deliver them through effEditKeyDown) that the kit's views understand.
int virtualKeyFromVst(vst::int32 vk) {
    // The two numberings overlap, so codes can't be passed through: the host's 4 is Return, but 4
    // in the kit is VKEY_ESCAPE. Unlisted codes become VKEY_NONE.
    switch (vk) {
    case 1:
        return VKEY_BACK;
    case 2:
        return VKEY_TAB;
    case 4:
        return VKEY_RETURN;
    case 6:
        return VKEY_ESCAPE;
    case 9:
        return VKEY_END;
    case 10:
        return VKEY_HOME;
    case 11:
        return VKEY_LEFT;
    case 12:
        return VKEY_UP;
    case 13:
        return VKEY_RIGHT;
    case 14:
        return VKEY_DOWN;
    case 19:
        return VKEY_ENTER;
    case 22:
        return VKEY_DELETE;
    default:
        return VKEY_NONE;
    }
}
} // namespace

AEffGUIEditor::AEffGUIEditor(vst::AudioEffect* effect) : vst::AEffEditor(effect) {}

AEffGUIEditor::~AEffGUIEditor() {
    delete frame;
    frame = nullptr;
}

bool AEffGUIEditor::getRect(vst::ERect** r) {
    if (!r) return false;
    if (!frame) settleScale();
    scaledRect.left = static_cast<vst::int16>(toDevice(rect.left, scale));
    scaledRect.top = static_cast<vst::int16>(toDevice(rect.top, scale));
    scaledRect.right = static_cast<vst::int16>(toDeviceEnd(rect.right, scale));
    scaledRect.bottom = static_cast<vst::int16>(toDeviceEnd(rect.bottom, scale));
    *r = &scaledRect;
    return true;
}

int AEffGUIEditor::chooseScale() {
    if (hostScale) return hostScale;
    if (int hint = backend().desktopScaleHint()) return hint;
    return kScale1x;
}

int AEffGUIEditor::settleScale() {
    const int chosen = chooseScale();
    scale = chosen < kScaleMin || chosen > kScaleMax ? kScale1x : chosen;
    return scale;
}

bool AEffGUIEditor::open(void* parent) {
    systemWindow = parent;
    return true;
}

void AEffGUIEditor::close() {
    // Clearing the pointer makes later idle and key calls harmless and lets the destructor run
    // after close() without deleting twice.
    delete frame;
    frame = nullptr;
    systemWindow = nullptr;
}

void AEffGUIEditor::idle() {
    if (frame) frame->idle();
}

void* AEffGUIEditor::nativeWindow() const {
    if (!frame || !frame->isWindowValid()) return nullptr;
    return frame->getPlatformWindow()->nativeHandle();
}

int AEffGUIEditor::eventFileDescriptor() const {
    if (!frame || !frame->isWindowValid()) return -1;
    return frame->getPlatformWindow()->eventFileDescriptor();
}

bool AEffGUIEditor::onKeyDown(vst::int32 character, vst::int32 virtualKey, vst::int32 modifiers) {
    if (!frame) return false;
    KeyCode key;
    key.character = character;
    key.virt = virtualKeyFromVst(virtualKey);
    // VST modifier bits: 1 Shift, 2 Alt, 4 Command, 8 Control.
    if (modifiers & 1) key.modifiers |= kShift;
    if (modifiers & 2) key.modifiers |= kAlt;
    if (modifiers & 8) key.modifiers |= kControl;
    // Only a result of 1 counts as handled; others, such as a view's -1, report the key as unused.
    return frame->onKeyDown(key) == 1;
}

bool AEffGUIEditor::setKnobMode(vst::int32 mode) {
    setGlobalKnobMode(mode);
    return true;
}

void AEffGUIEditor::doIdleStuff() {
    idle();
}

void AEffGUIEditor::beginEdit(long index) {
    // The cast gives null when there is no effect or it is not an AudioEffectX; the notification
    // is then dropped silently.
    if (auto* fx = dynamic_cast<vst::AudioEffectX*>(effect)) fx->beginEdit(static_cast<vst::int32>(index));
}

void AEffGUIEditor::endEdit(long index) {
    if (auto* fx = dynamic_cast<vst::AudioEffectX*>(effect)) fx->endEdit(static_cast<vst::int32>(index));
}

void AEffGUIEditor::setGlobalKnobMode(int mode) {
    // Relaxed order is enough because no other data is published along with the mode.
    gKnobMode.store(mode, std::memory_order_relaxed);
}
int AEffGUIEditor::getKnobMode() {
    return gKnobMode.load(std::memory_order_relaxed);
}

} // namespace kit
