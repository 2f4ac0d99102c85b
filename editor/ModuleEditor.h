// The editor factory a plug-in module hands its effect: the editor library's own when the module is built
// with it (FERROX_MODULE_EDITOR), none otherwise, and the effect then runs without an editor. Included only
// by the modules' entry points.
#pragma once

#include "presets/EditorServices.h"
#ifdef FERROX_MODULE_EDITOR
#include "editor/EditorFactory.h"
#endif

namespace ferrox {

#ifdef FERROX_MODULE_EDITOR
inline constexpr EditorFactory kModuleEditor = &createEditor;
#else
inline constexpr EditorFactory kModuleEditor = nullptr;
#endif

} // namespace ferrox
