// The editor library's factory: what a plug-in module hands its effect so the effect gets this editor.
#pragma once

#include "presets/EditorServices.h"

namespace ferrox {

// An EditorFactory (threads and ownership as stated there). Installs the window notices first, then makes the
// panel editor for effect and its services.
EditorHooks* createEditor(CPresetSystemEffect& effect, EditorServices& services, vst::AEffEditor** editorOut);

} // namespace ferrox
