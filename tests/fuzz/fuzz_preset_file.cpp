// libFuzzer target: a preset file through loadPreset.
#include "tests/fuzz/FuzzRig.h"

using namespace ferrox;
using namespace ferrox::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Rig& r = rig();
    // Load into a program other than 0 now and then, so the index that must stay current varies.
    if (size > 0) r.effect->selectProgram(data[size - 1] % kNumPrograms);
    // Read after the selection and before the load, because this index decides which program may
    // change and must itself survive the load.
    const int current = r.effect->getCurrentProgram();
    const std::vector<ProgramData> before = r.programs();
    ProgramData parsed;
    const FileCheck check = parsePresetFile(data, size, parsed);
    r.serve(data, size);
    r.files->loadPreset();
    const std::vector<ProgramData> after = r.programs();
    requireSane(after);
    require(r.effect->getCurrentProgram() == current);
    // A preset replaces a single program, so the others must keep their exact bits whether the
    // file was accepted or rejected.
    for (int k = 0; k < kNumPrograms; ++k)
        if (k != current) require(sameBits(after[k], before[k]));
    if (check == FileCheck::Ok) {
        require(r.notices.count() == 0);
        // Compared with the stored form, since the record cuts the name and limits values that the
        // parser may still deliver raw. The round trip below uses the raw data instead.
        require(sameBits(after[current], stored(parsed)));
        ProgramData again;
        const auto bytes = writePresetFile(parsed);
        require(parsePresetFile(bytes.data(), bytes.size(), again) == FileCheck::Ok);
        require(sameBits(again, parsed));
    } else {
        require(r.notices.count() == 1);
        require(sameBits(after[current], before[current]));
    }
    return 0;
}
