// Preset-system editor base: the about flag and the order in which the derived editor calls in.
#include "presets/PresetSystemEditor.h"

#include "kit/Frame.h"
#include "presets/PresetSystemEffect.h"

namespace ferrox {

namespace {
constexpr long kAboutTag = 70;
}

CPresetSystemEditor::CPresetSystemEditor(CPresetSystemEffect* effect)
    : kit::AEffGUIEditor(effect), presetEffect(effect) {
    loadDefaultBank();
}

CPresetSystemEditor::~CPresetSystemEditor() = default;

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

// The file commands run through the preset files component once it is part of the build.
void CPresetSystemEditor::loadBank() {}
void CPresetSystemEditor::saveBank() {}
void CPresetSystemEditor::selectDefaultBank() {}
void CPresetSystemEditor::loadPreset() {}
void CPresetSystemEditor::savePreset() {}
void CPresetSystemEditor::loadMidiSettings() {}
void CPresetSystemEditor::saveMidiSettings() {}
void CPresetSystemEditor::clearDefaultBank() {}

void CPresetSystemEditor::programNameChanged(int index, const char* name) {
    (void)index;
    (void)name;
}

void CPresetSystemEditor::learnStopped() {}
void CPresetSystemEditor::unlearnStopped() {}
void CPresetSystemEditor::loadDefaultBank() {}

} // namespace ferrox
