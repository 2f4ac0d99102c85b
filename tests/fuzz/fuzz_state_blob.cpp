// libFuzzer target: a state blob, as a CLAP or VST3 host hands it back, through the adapter core's restore.
// The instance must end either exactly as the blob says (saving it again gives the same pieces) or untouched.
#include "adapter/PluginCore.h"
#include "platform/SettingsStore.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

ferrox::adapter::PluginCore& core() {
    static ferrox::MemorySettingsStore* store = [] {
        auto* s = new ferrox::MemorySettingsStore;
        ferrox::setSettingsStore(s);
        return s;
    }();
    (void)store;
    static std::unique_ptr<ferrox::adapter::PluginCore> c = ferrox::adapter::PluginCore::create({});
    require(c != nullptr);
    return *c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ferrox::adapter;
    PluginCore& c = core();
    const std::vector<unsigned char> before = c.saveState();
    StatePieces pieces;
    const bool split = splitState(data, size, pieces);
    const Restored restored = c.restoreState(data, size);
    const std::vector<unsigned char> after = c.saveState();
    if (restored != Restored::Loaded) {
        require(after == before);
        require(restored == Restored::Nothing ? split : true);
        return 0;
    }
    require(split);
    StatePieces now;
    require(splitState(after.data(), after.size(), now));
    if (pieces.program >= 0) require(now.program == pieces.program);
    // What was loaded saves as it loads: a second restore of the saved state changes nothing.
    require(c.restoreState(after.data(), after.size()) == Restored::Loaded);
    require(c.saveState() == after);
    for (int id = 0; id < kOwnParameterCount; ++id) {
        const float v = c.parameter(id);
        require(v >= 0.0f && v <= 1.0f);
    }
    return 0;
}
