// Writes the starting corpus of the fuzz targets: valid files of each kind, the other byte order, and state
// blobs.
#include "adapter/PluginCore.h"
#include "presets/FileFormats.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

template <class Bytes> bool save(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    using namespace ferrox;
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds <directory>\n");
        return 2;
    }
    const std::string dir = argv[1];
    auto bank = std::make_unique<BankData>();
    for (int k = 0; k < kBankPrograms; ++k) {
        std::snprintf(bank->programs[k].name, sizeof bank->programs[k].name, "Seed %d", k);
        for (int i = 0; i < kNumOwnParameters; ++i)
            bank->programs[k].values[i] = static_cast<float>((k * 48 + i) % 101) / 100.0f;
    }
    std::strcpy(bank->programs[1].name, "ABCDEFGHIJKLMNOPQRSTUVWX");
    MidiSettingsData midi;
    for (int p = 0; p < kNumOwnParameters; ++p)
        midi.controllers[p] = p % 5 == 0 ? 999 : 20 + p;
    auto bankBytes = writeBankFile(*bank);
    auto presetBytes = writePresetFile(bank->programs[1]);
    bool ok = save(dir + "/bank.vkb", bankBytes) && save(dir + "/preset.vkp", presetBytes) &&
              save(dir + "/midi.vkm", writeMidiSettingsFile(midi));
    // State blobs: all three pieces, and the program alone.
    adapter::StatePieces pieces;
    const auto midiBytes = writeMidiSettingsFile(midi);
    pieces.bank = bankBytes.data();
    pieces.bankSize = bankBytes.size();
    pieces.controllers = midiBytes.data();
    pieces.controllersSize = midiBytes.size();
    pieces.program = 7;
    ok = ok && save(dir + "/state.blob", adapter::joinState(pieces));
    adapter::StatePieces programOnly;
    programOnly.program = 12;
    ok = ok && save(dir + "/state-program.blob", adapter::joinState(programOnly));
    std::memcpy(bankBytes.data(), "Vkfx", 4);
    std::memcpy(presetBytes.data(), "Vkfx", 4);
    ok = ok && save(dir + "/bank-swapped.vkb", bankBytes) && save(dir + "/preset-swapped.vkp", presetBytes);
    return ok ? 0 : 1;
}
