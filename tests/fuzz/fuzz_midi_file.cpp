// libFuzzer target: a MIDI-settings file through loadMidiSettings.
#include "tests/fuzz/FuzzRig.h"

using namespace ferrox;
using namespace ferrox::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Rig& r = rig();
    const std::vector<int> before = r.controllers();
    MidiSettingsData parsed;
    const FileCheck check = parseMidiSettingsFile(data, size, parsed);
    r.serve(data, size);
    r.files->loadMidiSettings();
    const std::vector<int> after = r.controllers();
    for (int p = 0; p < kNumOwnParameters; ++p) {
        require((after[p] >= 0 && after[p] < kNumControllers) || after[p] == kNotAssigned);
        // The reverse map agrees with the forward one.
        if (after[p] != kNotAssigned) require(r.effect->getParameterOfController(after[p]) != kNotAssigned);
    }
    if (check == FileCheck::Ok) {
        require(r.notices.count() == 0);
        // Every parameter names what the file says; a controller named twice drives the last one to name it.
        for (int p = 0; p < kNumOwnParameters; ++p) {
            const int cc = parsed.controllers[p];
            const bool valid = cc >= 0 && cc < kNumControllers;
            require(after[p] == (valid ? cc : kNotAssigned));
            if (!valid) continue;
            int last = p;
            for (int q = p + 1; q < kNumOwnParameters; ++q)
                if (parsed.controllers[q] == cc) last = q;
            require(r.effect->getParameterOfController(cc) == last);
        }
    } else {
        require(r.notices.count() == 1);
        require(after == before);
    }
    return 0;
}
