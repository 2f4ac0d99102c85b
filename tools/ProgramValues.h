// The 48 values of a program of the plug-in's bank, which the VST interface does not let a host read.
#pragma once

#include "engine/Parameters.h"

#include <string>

namespace ferrox {

constexpr int kProgramValueCount = kNumParams;

// Fills values with program index's values when this build knows that program under the name the plug-in
// reports for it (a bank loaded into the plug-in from elsewhere would not match); false otherwise.
bool programValues(int index, const std::string& reportedName, float values[kProgramValueCount]);

} // namespace ferrox
