// Preset-system editor base: the about flag and the order in which the derived editor calls in.
#include "presets/PresetSystemEditor.h"

#include "kit/Frame.h"
#include "platform/SettingsStore.h"
#include "presets/PresetFiles.h"
#include "presets/PresetSystemEffect.h"

namespace ferrox {

namespace {
// Connects the strip's file commands to PresetFiles and keeps the about flag. The constructor
// creates the PresetFiles object only when there is an effect, then loads the default bank through
// it. Without that object the commands do nothing; those that show a dialog pass it the window
// from dialogOwner. The flag is cleared by open and flipped by valueChanged when the control
// tagged 70 reports.
constexpr long kAboutTag = 70;
}

// Looks the service up at each call instead of keeping a reference, so a service installed later
// is still the one used.
void CPresetSystemEditor::CurrentNotice::showError(const char* caption, const char* text) {
    noticeService().showError(caption, text);
}

CPresetSystemEditor::CPresetSystemEditor(CPresetSystemEffect* effect)
    : kit::AEffGUIEditor(effect), presetEffect(effect), dialogs(&notices) {
    if (presetEffect) files = std::make_unique<PresetFiles>(*presetEffect, dialogs, notices, settingsStore());
    // Virtual calls in a constructor stay in this class, so an override in a derived editor does
    // not run here.
    loadDefaultBank();
}

// Defined here because destroying the unique_ptr needs the complete PresetFiles type, which the
// header only declares.
CPresetSystemEditor::~CPresetSystemEditor() = default;

std::uintptr_t CPresetSystemEditor::dialogOwner() const {
    if (frame && frame->getPlatformWindow() && frame->isWindowValid())
        return reinterpret_cast<std::uintptr_t>(frame->getPlatformWindow()->nativeHandle());
    return 0;
}

bool CPresetSystemEditor::open(void* parent) {
    (void)parent;
    if (!frame || !presetEffect) return false;
    aboutShown = false;
    return true;
}

void CPresetSystemEditor::close() {}

void CPresetSystemEditor::idle() {}

void CPresetSystemEditor::valueChanged(kit::CDrawContext* context, kit::CControl* control) {
    (void)context;
    if (!presetEffect || !control) return;
    if (control->getTag() == kAboutTag) aboutShown = !aboutShown;
}

void CPresetSystemEditor::loadBank() {
    if (files) files->loadBank(dialogOwner());
}

void CPresetSystemEditor::saveBank() {
    if (files) files->saveBank(dialogOwner());
}

void CPresetSystemEditor::selectDefaultBank() {
    if (files) files->selectDefaultBank(dialogOwner());
}

void CPresetSystemEditor::loadPreset() {
    if (files) files->loadPreset(dialogOwner());
}

void CPresetSystemEditor::savePreset() {
    if (files) files->savePreset(dialogOwner());
}

void CPresetSystemEditor::loadMidiSettings() {
    if (files) files->loadMidiSettings(dialogOwner());
}

void CPresetSystemEditor::saveMidiSettings() {
    if (files) files->saveMidiSettings(dialogOwner());
}

void CPresetSystemEditor::clearDefaultBank() {
    if (files) files->clearDefaultBank();
}

void CPresetSystemEditor::programNameChanged(int index, const char* name) {
    (void)index;
    (void)name;
}

void CPresetSystemEditor::learnStopped() {}
void CPresetSystemEditor::unlearnStopped() {}
void CPresetSystemEditor::loadDefaultBank() {
    if (files) files->loadDefaultBank();
}

} // namespace ferrox
