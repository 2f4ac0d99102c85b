// Backend selection and the millisecond tick counter.
#include "kit/Platform.h"

#include "kit/x11/X11Backend.h"

#include <atomic>
#include <chrono>

namespace kit {

namespace {
Backend* gReplacement = nullptr;
TickSource gTickSource = nullptr;
std::atomic<int> gDesktopScale{kScale1x}; // read by notice windows on their own threads

std::uint32_t steadyTicks() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    // The cast keeps the low 32 bits: 4294967297 ms gives 1.
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}
} // namespace

Backend& backend() {
    if (gReplacement) return *gReplacement;
    return x11Backend();
}

void setBackend(Backend* replacement) {
    gReplacement = replacement;
}

int desktopScale() {
    return gDesktopScale.load(std::memory_order_relaxed);
}

void setDesktopScale(int halves) {
    gDesktopScale.store(halves < kScaleMin || halves > kScaleMax ? kScale1x : halves,
                        std::memory_order_relaxed);
}

std::uint32_t getTicks() {
    return gTickSource ? gTickSource() : steadyTicks();
}

void setTickSource(TickSource source) {
    gTickSource = source;
}

} // namespace kit
