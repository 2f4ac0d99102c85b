// One program of the bank: name and 48 values with the defaults of a newly made record.
#include "presets/Program.h"

#include <cstring>

namespace ferrox {

namespace {

// Values of a record made outside the factory set, parameters 0..47 in index order.
constexpr float kNewProgramValues[kNumOwnParameters] = {
    0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f,  0.0f,  // 0..7
    0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 0.5f, 0.0f,  1.0f,  // 8..15
    0.0f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f,  0.0f,  // 16..23
    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.67f, 0.67f, // 24..31
    0.0f, 0.0f, 0.0f, 0.4f, 0.4f, 0.0f, 0.0f,  0.0f,  // 32..39
    0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f,  0.5f,  // 40..47
};

} // namespace

CProgram::CProgram() {
    setName("init");
    for (int i = 0; i < kNumOwnParameters; ++i)
        values[i].store(kNewProgramValues[i], std::memory_order_relaxed);
}

// std::atomic cannot be copied, so copying goes through operator=, which moves the values one by
// one.
CProgram::CProgram(const CProgram& other) {
    *this = other;
}

CProgram& CProgram::operator=(const CProgram& other) {
    if (this == &other) return *this;
    std::memcpy(nameText, other.nameText, sizeof(nameText));
    // Each value is copied whole, but the 48 together are no snapshot: a parameter change made
    // meanwhile may or may not be included.
    for (int i = 0; i < kNumOwnParameters; ++i)
        values[i].store(other.values[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
}

void CProgram::setName(const char* text) {
    // Clearing all 25 bytes and writing at most 24 leaves the last one zero, which is the
    // terminator name() and getName rely on. Because the clearing comes first, text must not point
    // into this record's own name.
    std::memset(nameText, 0, sizeof(nameText));
    if (!text) return;
    for (int i = 0; i < kProgramNameChars && text[i] != 0; ++i)
        nameText[i] = text[i];
}

void CProgram::getName(char* text) const {
    if (!text) return;
    std::memcpy(text, nameText, std::strlen(nameText) + 1);
}

void CProgram::setParameter(unsigned index, float value) {
    // A negative int arrives here as a huge unsigned value (-1 as 4294967295), so one comparison
    // rejects both ends.
    if (index >= static_cast<unsigned>(kNumOwnParameters)) return;
    if (!(value >= 0.0f)) // below 0, and not a number
        value = 0.0f;
    else if (value > 1.0f)
        value = 1.0f;
    values[index].store(value, std::memory_order_relaxed);
}

float CProgram::getParameter(unsigned index) const {
    // -1 lies outside 0..1 and so cannot be mistaken for a stored value.
    if (index >= static_cast<unsigned>(kNumOwnParameters)) return -1.0f;
    return values[index].load(std::memory_order_relaxed);
}

} // namespace ferrox
