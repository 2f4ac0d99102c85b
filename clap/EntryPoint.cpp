// The CLAP module's exported entry record, clap_entry. Like the VST and LV2 modules' entry points, it is
// where the effect meets its editor: the factory's instances get the editor library's factory when the module
// has one.
#include "clap/ClapPlugin.h"
#include "editor/ModuleEditor.h"

#include <clap/entry.h>

#include <cstring>

namespace {

// Any thread, once per load of the module; nothing to set up.
bool entryInit(const char*) {
    return true;
}

void entryDeinit() {}

// Any thread; never blocks.
const void* entryFactory(const char* id) {
    if (!id || std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) != 0) return nullptr;
    return ferrox::clapfmt::pluginFactory(ferrox::kModuleEditor);
}

} // namespace

// Declared for export by the CLAP header.
extern "C" {
const clap_plugin_entry_t clap_entry = {CLAP_VERSION_INIT, entryInit, entryDeinit, entryFactory};
}
