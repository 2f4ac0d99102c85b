// The module's plug-in factory: one class, the Ferrox component (processor and controller in one object).
#pragma once

#include "presets/EditorServices.h"
#include "vst3/Interfaces.h"

namespace ferrox {
namespace vst3 {

// The factory of the module, whose instances get their editor from makeEditor (null: none). One module passes
// one factory: the first call's stays. Any host thread; never blocks. The factory is static: its reference
// count is not kept and it outlives every call.
v3_plugin_factory_3** pluginFactory(EditorFactory makeEditor);

} // namespace vst3
} // namespace ferrox
