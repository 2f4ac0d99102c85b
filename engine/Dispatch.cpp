// The choice between the builds of the process loop (engine/Target.h), and processBlock, which runs the
// chosen one.
#include "engine/Engine.h"
#include "engine/Frame.h"

#include <cstdlib>
#include <cstring>

#if defined(FERROX_ENGINE_AVX2)
namespace ferrox::frame::avx2 {
// The AVX2 build's processFrame (compiled with FERROX_TARGET avx2).
void processFrame(EngineState& s, EngineHost& host, float** inputs, float** outputs, int sampleFrames);
} // namespace ferrox::frame::avx2
#endif

namespace ferrox {

namespace {

// The environment variable that keeps the baseline build, and its value.
constexpr const char* kPathVariable = "FERROX_ENGINE_PATH";
constexpr const char* kBaselineValue = "baseline";

bool processorRunsAvx2() {
#if defined(FERROX_ENGINE_AVX2)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

} // namespace

EnginePath enginePathForThisMachine() {
    const char* asked = std::getenv(kPathVariable);
    if (asked != nullptr && std::strcmp(asked, kBaselineValue) == 0) return EnginePath::kBaseline;
    return processorRunsAvx2() ? EnginePath::kAvx2 : EnginePath::kBaseline;
}

void engineUsePath(EngineState& s, EnginePath path) {
    s.path = path == EnginePath::kAvx2 && processorRunsAvx2() ? EnginePath::kAvx2 : EnginePath::kBaseline;
}

void processBlock(EngineState& s, EngineHost& host, float** inputs, float** outputs, int sampleFrames) {
#if defined(FERROX_ENGINE_AVX2)
    if (s.path == EnginePath::kAvx2) {
        frame::avx2::processFrame(s, host, inputs, outputs, sampleFrames);
        return;
    }
#endif
    frame::processFrame(s, host, inputs, outputs, sampleFrames);
}

} // namespace ferrox
