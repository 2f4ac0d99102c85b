// Distance between two floats in representable steps, for comparing an inline function with the C library's.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace ferrox::floatsteps {

// A float's place on the number line: neighbours one apart, +0 and -0 both at 0.
inline std::int64_t place(float v) {
    std::int32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b < 0 ? -std::int64_t{b & 0x7fffffff} : std::int64_t{b};
}

inline std::int64_t stepsApart(float a, float b) {
    return std::llabs(place(a) - place(b));
}

} // namespace ferrox::floatsteps
