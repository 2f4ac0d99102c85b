// The plug-in module's exported entry point, under its two names: VSTPluginMain and main. The module is where
// the effect meets its editor: it hands the effect the editor library's factory when the module has one.
#include "editor/ModuleEditor.h"
#include "effect/Vesk.h"

#define FERROX_EXPORT __attribute__((visibility("default")))

extern "C" {

// Host thread that loads the module; may block while the effect is built.
FERROX_EXPORT vst::AEffect* VSTPluginMain(vst::HostCallback audioMaster);

vst::AEffect* VSTPluginMain(vst::HostCallback audioMaster) {
    return ferrox::pluginMain(audioMaster, ferrox::kModuleEditor);
}

// Older Linux hosts look for "main". C++ reserves that name for the program's entry, so the symbol is an
// alias of VSTPluginMain given its name through the assembler.
FERROX_EXPORT vst::AEffect* vstPluginMainAlias(vst::HostCallback audioMaster) __asm__("main")
    __attribute__((alias("VSTPluginMain")));
}
