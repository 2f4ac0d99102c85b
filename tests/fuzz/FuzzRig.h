// Fuzzing rig for the three file loaders: each input is served as the chosen file of a real load command,
// and the command must end with the programs and the map either exactly as the file says or untouched.
#pragma once

#include "platform/FileDialog.h"
#include "platform/Notice.h"
#include "platform/SettingsStore.h"
#include "presets/FileFormats.h"
#include "presets/PresetFiles.h"
#include "presets/PresetSystemEffect.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace ferrox::fuzz {

// An invariant broke: stop with a crash the fuzzer records.
inline void require(bool condition) {
    if (!condition) std::abort();
}

// Always chooses the input file (a recording fake would grow with every run).
class InputDialog : public FileDialogService {
public:
    std::string path;
    bool choose(const FileDialogRequest&, std::string& chosen) override {
        chosen = path;
        return true;
    }
};

struct Rig {
    MemorySettingsStore store;
    RecordingNotice notices;
    InputDialog dialogs;
    std::unique_ptr<CPresetSystemEffect> effect;
    std::unique_ptr<PresetFiles> files;
    int fd = -1;
    std::string path;

    Rig() {
        setSettingsStore(&store);
        setNoticeService(&notices);
        effect = std::make_unique<CPresetSystemEffect>(nullptr);
        files = std::make_unique<PresetFiles>(*effect, dialogs, notices, store);
        // The input lives in an anonymous file that the loaders open by path like any other.
        fd = memfd_create("ferrox-fuzz-input", MFD_CLOEXEC);
        require(fd >= 0);
        path = "/proc/self/fd/" + std::to_string(fd);
        dialogs.path = path;
    }

    void serve(const std::uint8_t* data, std::size_t size) {
        require(ftruncate(fd, 0) == 0);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
            require(n > 0);
            done += static_cast<std::size_t>(n);
        }
        notices.clear();
    }

    std::vector<ProgramData> programs() {
        std::vector<ProgramData> out;
        for (int k = 0; k < kNumPrograms; ++k)
            out.push_back(programData(*effect->getProgramRecord(k)));
        return out;
    }

    std::vector<int> controllers() {
        std::vector<int> out;
        for (int p = 0; p < kNumOwnParameters; ++p)
            out.push_back(effect->getControllerOfParameter(p));
        return out;
    }
};

inline Rig& rig() {
    static Rig* r = new Rig; // lives for the whole run; never destroyed while the fuzzer runs
    return *r;
}

inline bool sameBits(const ProgramData& a, const ProgramData& b) {
    return std::memcmp(a.name, b.name, sizeof a.name) == 0 &&
           std::memcmp(a.values, b.values, sizeof a.values) == 0;
}

// What a program record holds after storing d: the name cut at 24, values limited to 0..1.
inline ProgramData stored(const ProgramData& d) {
    CProgram p;
    storeProgramData(d, p);
    return programData(p);
}

inline void requireSane(const std::vector<ProgramData>& programs) {
    for (const ProgramData& p : programs) {
        require(p.name[kProgramNameChars] == 0);
        for (float v : p.values)
            require(v >= 0.0f && v <= 1.0f);
    }
}

} // namespace ferrox::fuzz
