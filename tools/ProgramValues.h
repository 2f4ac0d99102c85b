// The 48 values of a program of the plug-in's bank, which the VST interface does not let a host read, and the
// programs of the plug-in's own preset and bank files.
#pragma once

#include "engine/Parameters.h"

#include <string>
#include <vector>

namespace ferrox {

constexpr int kProgramValueCount = kNumParams;

// Fills values with program index's values when this build knows that program under the name the plug-in
// reports for it (a bank loaded into the plug-in from elsewhere would not match); false otherwise.
bool programValues(int index, const std::string& reportedName, float values[kProgramValueCount]);

struct ProgramRecord {
    std::string name;
    float values[kProgramValueCount] = {}; // limited to 0..1 as the plug-in stores them
};

enum class ProgramFileCheck { Ok, InvalidFormat, WrongType, NotBuilt };

// The program of a preset file (.vkp) or the programs of a bank file (.vkb), read by the plug-in's own
// parsers; out is written only when the answer is Ok.
ProgramFileCheck programOfPresetFile(const std::vector<unsigned char>& bytes, ProgramRecord& out);
ProgramFileCheck programsOfBankFile(const std::vector<unsigned char>& bytes, std::vector<ProgramRecord>& out);

} // namespace ferrox
