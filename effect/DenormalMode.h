// Flush-to-zero and denormals-are-zero for the span of one process call, with the caller's mode put back.
#pragma once

#if defined(__x86_64__) || defined(__SSE2__)
#include <xmmintrin.h>
#endif
#include <cstdint>

namespace ferrox {

// While it lives, denormal results are flushed to zero and denormal operands read as zero, so a signal
// decaying into the denormal range (or a host feeding denormal noise) costs what any other signal costs;
// the destructor restores the whole control word the host had. On x86-64 these are bits 15 (FTZ) and 6 (DAZ)
// of MXCSR; on AArch64 the FZ bit 24 of FPCR covers both; elsewhere it does nothing and the engine's own
// denormal measures remain. Audio thread, around a whole block; two control-register writes.
class DenormalsOff {
public:
#if defined(__x86_64__) || defined(__SSE2__)
    DenormalsOff() : saved_(_mm_getcsr()) {
        _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero);
    }
    ~DenormalsOff() {
        _mm_setcsr(saved_);
    }

private:
    static constexpr unsigned kFlushToZero = 0x8000u;
    static constexpr unsigned kDenormalsAreZero = 0x0040u;
    unsigned saved_;
#elif defined(__aarch64__)
    DenormalsOff() {
        asm volatile("mrs %0, fpcr" : "=r"(saved_));
        const std::uint64_t flushing = saved_ | kFlushToZero;
        asm volatile("msr fpcr, %0" : : "r"(flushing));
    }
    ~DenormalsOff() {
        asm volatile("msr fpcr, %0" : : "r"(saved_));
    }

private:
    static constexpr std::uint64_t kFlushToZero = 1ull << 24;
    std::uint64_t saved_;
#else
    DenormalsOff() {}
#endif

public:
    DenormalsOff(const DenormalsOff&) = delete;
    DenormalsOff& operator=(const DenormalsOff&) = delete;
};

} // namespace ferrox
