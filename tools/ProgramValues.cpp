// Program values for the renderer: the factory set of the preset library the plug-in itself is built from.
#include "tools/ProgramValues.h"

#ifdef FERROX_HAVE_PRESETS
#include "presets/FactoryPrograms.h"
#include "presets/Program.h"
#endif

namespace ferrox {

bool programValues(int index, const std::string& reportedName, float values[kProgramValueCount]) {
#ifdef FERROX_HAVE_PRESETS
    if (index < 0 || index >= kNumFactoryPrograms) return false;
    // Installed into records exactly as a new instance installs them, so names and values are stored the same
    // way.
    static CProgram bank[kNumFactoryPrograms];
    static const bool installed = (installFactoryPrograms(bank, kNumFactoryPrograms), true);
    (void)installed;
    const CProgram& program = bank[index];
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
