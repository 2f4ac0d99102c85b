// The Ferrox component: processor and controller in one object (IComponent, IAudioProcessor,
// IEditController, IMidiMapping, IUnitInfo, IProcessContextRequirements), on the adapter core.
#pragma once

#include "presets/EditorServices.h"
#include "vst3/Interfaces.h"

namespace ferrox {
namespace vst3 {

// Parameter ids beyond the effect's own (0..95, its VST indices): the program list's program-change
// parameter, and one hidden parameter per MIDI channel and controller that IMidiMapping names, whose changes
// reach the effect as control-change messages.
inline constexpr v3_param_id kProgramParameterId = 0x10000;
inline constexpr v3_param_id kFirstMidiParameterId = 0x20000;
inline constexpr v3_param_id midiParameterId(int channel, int controller) {
    return kFirstMidiParameterId + static_cast<v3_param_id>(channel * kMidiControllers + controller);
}
inline constexpr int32_t kProgramListId = 1;
inline constexpr int32_t kRootUnitId = 0;

// Makes a component whose effect gets its editor from makeEditor and answers the interface iid of it in
// *instance (one reference, the caller's). Any host thread.
v3_result createComponent(EditorFactory makeEditor, const v3_tuid iid, void** instance);

} // namespace vst3
} // namespace ferrox
