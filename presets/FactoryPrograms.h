// The factory set: 61 programs (name and the 48 parameter values) that every new instance starts with.
#pragma once

#include "presets/Program.h"

namespace ferrox {

constexpr int kNumFactoryPrograms = 61;

struct FactoryProgram {
    const char* name;                // at most 24 characters
    float values[kNumOwnParameters]; // parameters 0..47 in index order, each 0..1
};

// The table, in program order (FactoryPrograms.cpp).
extern const FactoryProgram kFactoryPrograms[kNumFactoryPrograms];

// Construction thread; never blocks. Gives programs 0 .. min(count, 61) - 1 their factory name and values
// through CProgram::setName and CProgram::setParameter. Null programs: nothing.
void installFactoryPrograms(CProgram* programs, int count);

} // namespace ferrox
