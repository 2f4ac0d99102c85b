// libFuzzer target: a bank file through loadBank.
#include "tests/fuzz/FuzzRig.h"

using namespace ferrox;
using namespace ferrox::fuzz;

// Parses the input directly for a reference result, then sends the same bytes through loadBank and
// compares. The rig outlives each input, so the snapshot taken first is whatever earlier inputs
// left behind, not a fresh state.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Rig& r = rig();
    const std::vector<ProgramData> before = r.programs();
    auto parsed = std::make_unique<BankData>();
    const FileCheck check = parseBankFile(data, size, *parsed);
    r.serve(data, size);
    r.files->loadBank();
    const std::vector<ProgramData> after = r.programs();
    requireSane(after);
    if (check == FileCheck::Ok) {
        require(r.notices.count() == 0);
        for (int k = 0; k < kNumPrograms; ++k)
            require(sameBits(after[k], stored(parsed->programs[k])));
        // A successful bank load must also leave program 0 selected, whichever program was current
        // before.
        require(r.effect->getCurrentProgram() == 0);
        // What was read writes back to the same bytes it came from (names up to their terminator).
        auto again = std::make_unique<BankData>();
        const auto bytes = writeBankFile(*parsed);
        require(parseBankFile(bytes.data(), bytes.size(), *again) == FileCheck::Ok);
        for (int k = 0; k < kNumPrograms; ++k)
            require(sameBits(again->programs[k], parsed->programs[k]));
    } else {
        // serve cleared the notices, so this count covers this load alone: a rejected file must be
        // reported exactly once.
        require(r.notices.count() == 1);
        for (int k = 0; k < kNumPrograms; ++k)
            require(sameBits(after[k], before[k]));
    }
    return 0;
}
