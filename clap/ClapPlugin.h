// The CLAP plug-in: the adapter core behind CLAP's plug-in record and its extensions (params, state,
// audio-ports, note-ports, gui with timer-support and posix-fd-support, latency).
//
// Parameters: ids 0..95 are the VST indices; continuous parameters show their normalised value 0..1, stepped
// ones and switches their step number 0..steps-1, the controller assignments 48..95 the controller 0..127
// (128: not assigned). Id 96 "Program" is a stepped parameter 0..60 that selects one of the 61 programs: the
// CLAP 1.1 interface has no program list, and a parameter reaches the programs from every host's generic
// controls and automation alike, keeps the number in the host's project and needs no preset files beside
// the plug-in. A program chosen through it is selected on the main thread (the host hears its 48 values as
// parameter changes).
//
// Threads, as CLAP names them: create, init, destroy, activate, deactivate, the parameter queries, state,
// gui, timer and fd calls and on_main_thread are the main thread; start_processing, stop_processing, reset,
// process, and params.flush while active are the audio thread; flush while inactive is the main thread.
#pragma once

#include "presets/EditorServices.h"

#include <clap/plugin-factory.h>

namespace ferrox {
namespace clapfmt {

constexpr const char* kClapId = "com.vesk-sonics.ferrox";

// The factory whose instances get their editor from makeEditor (null: none), as the module's entry point
// chooses; the first call's factory stays.
const clap_plugin_factory_t* pluginFactory(EditorFactory makeEditor);

} // namespace clapfmt
} // namespace ferrox
