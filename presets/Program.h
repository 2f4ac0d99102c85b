// One program of the bank: a name of at most 24 characters and the 48 normalised parameter values.
#pragma once

#include "engine/Parameters.h"

#include <atomic>

namespace ferrox {

constexpr int kNumOwnParameters = kNumParams;
// Longest program name in characters; the record keeps one more byte for the terminator.
constexpr int kProgramNameChars = 24;
constexpr int kProgramNameBytes = kProgramNameChars + 1;

class CProgram {
public:
    // A fresh record: "init" with the defaults of a new record.
    CProgram();
    virtual ~CProgram() = default;
    CProgram(const CProgram& other);
    CProgram& operator=(const CProgram& other);

    // Any thread; never blocks. Clears all name bytes, then keeps at most the first 24 characters (null:
    // empty).
    virtual void setName(const char* text);
    // Any thread. Copies the name and its terminator (kProgramNameBytes at most) into text.
    virtual void getName(char* text) const;
    // Any thread; one 32-bit store. Index above 47 ignored; the value is limited to 0..1, and a value that is
    // not a number is stored as 0 so that a damaged source cannot carry it into the bank.
    virtual void setParameter(unsigned index, float value);
    // Any thread. Index 0..47: the stored value; otherwise -1.
    virtual float getParameter(unsigned index) const;

    // The name without copying (always terminated).
    const char* name() const { return nameText; }

private:
    char nameText[kProgramNameBytes];
    // Written by host, editor and MIDI threads at once: each value a whole 32-bit store.
    std::atomic<float> values[kNumOwnParameters];
};

} // namespace ferrox
