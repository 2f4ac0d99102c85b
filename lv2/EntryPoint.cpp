// The LV2 module's exported entry point, lv2_descriptor. Like the VST module's, it is where the effect meets
// its editor: it hands the plug-in the editor library's factory when the module has one.
#include "editor/ModuleEditor.h"
#include "lv2/Plugin.h"

extern "C" {

// Discovery: any host thread; never blocks.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index);

const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return ferrox::lv2::descriptor(index, ferrox::kModuleEditor);
}
}
