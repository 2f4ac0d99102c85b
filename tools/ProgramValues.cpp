// Program values for the renderer, taken from the preset library the plug-in itself is built from.
#include "tools/ProgramValues.h"

#ifdef FERROX_HAVE_PRESETS
#include "presets/Program.h"
#endif

namespace ferrox {

bool programValues(int index, const std::string& reportedName, float values[kProgramValueCount]) {
#ifdef FERROX_HAVE_PRESETS
    if (index < 0) return false;
    // Until a factory set fills the bank every program is a fresh record.
    const CProgram program;
    if (reportedName != program.name()) return false;
    for (int p = 0; p < kProgramValueCount; ++p)
        values[p] = program.getParameter(static_cast<unsigned>(p));
    return true;
#else
    (void)index;
    (void)reportedName;
    (void)values;
    return false;
#endif
}

} // namespace ferrox
