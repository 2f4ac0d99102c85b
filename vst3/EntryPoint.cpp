// The VST3 module's exported entry points: GetPluginFactory, and ModuleEntry and ModuleExit, which a Linux
// host calls after loading and before unloading the module. Like the other modules' entry points, it is where
// the effect meets its editor: the factory's instances get the editor library's factory when the module has
// one.
#include "editor/ModuleEditor.h"
#include "vst3/Factory.h"

#define FERROX_EXPORT __attribute__((visibility("default")))

extern "C" {

// Any host thread, after ModuleEntry; never blocks.
FERROX_EXPORT v3_plugin_factory_3** GetPluginFactory();
// The host thread that loads and unloads the module. Nothing is set up or torn down module-wide: every
// instance owns what it uses.
FERROX_EXPORT bool ModuleEntry(void* sharedLibraryHandle);
FERROX_EXPORT bool ModuleExit();

v3_plugin_factory_3** GetPluginFactory() {
    return ferrox::vst3::pluginFactory(ferrox::kModuleEditor);
}

bool ModuleEntry(void*) {
    return true;
}

bool ModuleExit() {
    return true;
}
}
