// Program values for the renderer: the factory set and the file formats of the preset library the plug-in
// itself is built from.
#include "tools/ProgramValues.h"

#ifdef FERROX_HAVE_PRESETS
#include "presets/FactoryPrograms.h"
#include "presets/FileFormats.h"
#include "presets/Program.h"

#include <memory>
#endif

namespace ferrox {

#ifdef FERROX_HAVE_PRESETS
namespace {

// A record stored through a program, as a loaded file is stored: the name cut to 24 characters and the values
// limited to 0..1.
ProgramRecord recordOf(const ProgramData& data) {
    CProgram program;
    storeProgramData(data, program);
    ProgramRecord r;
    r.name = program.name();
    for (int p = 0; p < kProgramValueCount; ++p)
        r.values[p] = program.getParameter(static_cast<unsigned>(p));
    return r;
}

ProgramFileCheck checkOf(FileCheck c) {
    return c == FileCheck::Ok          ? ProgramFileCheck::Ok
           : c == FileCheck::WrongType ? ProgramFileCheck::WrongType
                                       : ProgramFileCheck::InvalidFormat;
}

} // namespace
#endif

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

ProgramFileCheck programOfPresetFile(const std::vector<unsigned char>& bytes, ProgramRecord& out) {
#ifdef FERROX_HAVE_PRESETS
    ProgramData data;
    const FileCheck c = parsePresetFile(bytes.data(), bytes.size(), data);
    if (c == FileCheck::Ok) out = recordOf(data);
    return checkOf(c);
#else
    (void)bytes;
    (void)out;
    return ProgramFileCheck::NotBuilt;
#endif
}

ProgramFileCheck programsOfBankFile(const std::vector<unsigned char>& bytes,
                                    std::vector<ProgramRecord>& out) {
#ifdef FERROX_HAVE_PRESETS
    auto bank = std::make_unique<BankData>(); // 13 kB
    const FileCheck c = parseBankFile(bytes.data(), bytes.size(), *bank);
    if (c == FileCheck::Ok) {
        out.clear();
        for (const ProgramData& p : bank->programs)
            out.push_back(recordOf(p));
    }
    return checkOf(c);
#else
    (void)bytes;
    (void)out;
    return ProgramFileCheck::NotBuilt;
#endif
}

} // namespace ferrox
