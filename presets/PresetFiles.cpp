// The preset system's file commands: dialogs, whole-file checks into staging copies, all-or-nothing commits.
#include "presets/PresetFiles.h"

#include "platform/FileAccess.h"
#include "platform/Notice.h"
#include "platform/SettingsStore.h"
#include "presets/FileFormats.h"
#include "presets/PresetSystemEffect.h"

#include <climits>
#include <memory>
#include <unistd.h>
#include <vector>

namespace ferrox {

// Runs the open and save commands for banks, presets and controller maps, and keeps one bank as
// the default in the settings store. Each dialog command goes through chooseFile, which also
// updates the directory and name the next dialog starts from. A load reads no more bytes than its
// format needs, parses them into a local record and hands them to the effect only on
// FileCheck::Ok. A save copies the effect's state into a local record, turns it into bytes and
// passes them to writeFileWhole. The default bank shares the bank loading path, but takes its
// location from the settings.
static_assert(kBankPrograms == kNumPrograms, "a bank file holds the whole bank");

namespace {

constexpr const char* kInvalidFormat = "Invalid file format!";

// The texts that differ between the dialogs of the three formats. The pattern carries the wildcard
// and the dot, the extension has neither.
struct DialogKind {
    const char* filterLabel;
    const char* pattern;
    const char* extension;
};

constexpr DialogKind kBankDialog = {"Vesk Banks", "*.vkb", "vkb"};
constexpr DialogKind kPresetDialog = {"Vesk Presets", "*.vkp", "vkp"};
constexpr DialogKind kMidiDialog = {"Vesk Midi", "*.vkm", "vkm"};

// Gives the working directory with a slash at its end, or an empty string when getcwd fails.
// "/home" becomes "/home/", while the root "/" stays as it is.
std::string currentDirectory() {
    std::vector<char> buffer(PATH_MAX);
    if (!::getcwd(buffer.data(), buffer.size())) return std::string();
    std::string dir(buffer.data());
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

// Adds a slash only where one is missing, because a directory read from the settings need not end
// with one: "/b" and "x.vkb" give "/b/x.vkb", and so do "/b/" and "x.vkb". An empty directory
// gives the bare name.
std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir.back() == '/') return dir + name;
    return dir + '/' + name;
}

// The largest file a load reads: the bank, the largest format, is 13181 bytes, and bytes after a format's
// last field are ignored, so anything past this is no file of ours (a recording or a picture chosen by
// mistake) and is refused before it is read.
constexpr std::size_t kMaxLoadBytes = 64 * 1024;

} // namespace

PresetFiles::PresetFiles(CPresetSystemEffect& effect, FileDialogService& dialogs, NoticeService& notices,
                         SettingsStore& settings)
    : effect_(effect), dialogs_(dialogs), notices_(notices), settings_(settings),
      lastDirectory_(currentDirectory()) {}

// Returns a reference because chooseFile both reads the old name and assigns the new one. Midi
// leaves the switch and takes the final return, so the function has a result on every path.
std::string& PresetFiles::rememberedName(FileKind kind) {
    switch (kind) {
    case FileKind::Bank:
        return bankFileName_;
    case FileKind::Preset:
        return presetFileName_;
    case FileKind::Midi:
        break;
    }
    return midiFileName_;
}

bool PresetFiles::chooseFile(FileKind kind, FileDialogRequest::Kind dialog, const char* title,
                             std::uintptr_t owner, std::string& path) {
    const DialogKind& k =
        kind == FileKind::Bank ? kBankDialog : (kind == FileKind::Preset ? kPresetDialog : kMidiDialog);
    FileDialogRequest request;
    request.kind = dialog;
    request.title = title;
    request.filters = {{"All Files", "*.*"}, {k.filterLabel, k.pattern}};
    // The index counts from 0, so 1 preselects the format's own filter and not "All Files".
    request.selectedFilter = 1;
    request.defaultExtension = k.extension;
    request.initialDirectory = lastDirectory_;
    request.initialName = rememberedName(kind);
    request.ownerWindow = owner;
    std::string chosen;
    if (!dialogs_.choose(request, chosen)) return false;
    const std::size_t slash = chosen.rfind('/');
    // An answer without a slash has no directory part and is refused before any remembered state
    // changes.
    if (slash == std::string::npos) return false;
    const std::string dir = chosen.substr(0, slash + 1);
    const std::string name = chosen.substr(slash + 1);
    // Remembered as soon as the dialog is answered, whether or not the file later proves readable.
    // For "/b/x.vkb" the directory becomes "/b/" and the name "x.vkb".
    lastDirectory_ = dir;
    rememberedName(kind) = name;
    if (name.empty()) return false;
    path = chosen;
    return true;
}

void PresetFiles::reject(const char* text) {
    notices_.showError(kErrorCaption, text);
}

bool PresetFiles::readChosenFile(const std::string& path, std::vector<unsigned char>& bytes) {
    const FileResult read = readRegularFile(path, kMaxLoadBytes, bytes);
    if (!read) reject(fileFailureText("load", read).c_str());
    return read.ok();
}

void PresetFiles::writeChosenFile(const std::string& path, const unsigned char* data, std::size_t size) {
    const FileResult written = replaceFile(path, data, size);
    if (!written) reject(fileFailureText("save", written).c_str());
}

void PresetFiles::writeSettings(const std::vector<SettingValue>& values) {
    const FileResult written = settings_.writeValues(kSettingsKey, values);
    if (!written) reject(fileFailureText("save the default bank to", written).c_str());
}

bool PresetFiles::readBankIntoPrograms(const std::string& path, bool quietWhenUnreadable) {
    std::vector<unsigned char> bytes;
    if (quietWhenUnreadable) {
        if (!readRegularFile(path, kMaxLoadBytes, bytes)) return false;
    } else if (!readChosenFile(path, bytes)) {
        return false;
    }
    auto bank = std::make_unique<BankData>();
    const FileCheck check = parseBankFile(bytes.data(), bytes.size(), *bank);
    if (check == FileCheck::WrongType) reject("Not a bank file!");
    if (check == FileCheck::InvalidFormat) reject(kInvalidFormat);
    if (check != FileCheck::Ok) return false;
    for (int k = 0; k < kNumPrograms; ++k) {
        CProgram* program = effect_.getProgramRecord(k);
        if (program) storeProgramData(bank->programs[k], *program);
        if (menu_ && program) menu_->renameEntry(k, program->name());
    }
    return true;
}

void PresetFiles::loadBank(std::uintptr_t ownerWindow) {
    std::string path;
    if (!chooseFile(FileKind::Bank, FileDialogRequest::Kind::Open, "Select bank to load...", ownerWindow,
                    path))
        return;
    if (readBankIntoPrograms(path, false)) effect_.selectProgram(0);
}

void PresetFiles::saveBank(std::uintptr_t ownerWindow) {
    std::string path;
    if (!chooseFile(FileKind::Bank, FileDialogRequest::Kind::Save, "Save bank as...", ownerWindow, path))
        return;
    auto bank = std::make_unique<BankData>();
    for (int k = 0; k < kNumPrograms; ++k)
        if (const CProgram* program = effect_.getProgramRecord(k)) bank->programs[k] = programData(*program);
    const auto bytes = writeBankFile(*bank);
    writeChosenFile(path, bytes.data(), bytes.size());
}

void PresetFiles::selectDefaultBank(std::uintptr_t ownerWindow) {
    std::string path;
    const bool chosen = chooseFile(FileKind::Bank, FileDialogRequest::Kind::Open, "Select default bank...",
                                   ownerWindow, path);
    if (!chosen) return;
    // The bare name served this command only; the bank dialogs start from the whole path next time.
    const std::string name = bankFileName_;
    bankFileName_ = path;
    std::vector<unsigned char> probe;
    if (!readChosenFile(path, probe)) return;
    // A store that cannot be written is reported; the default stored before is loaded all the same.
    writeSettings({SettingValue::makeString(kDefaultBankFileValue, name),
                   SettingValue::makeString(kDefaultBankDirValue, lastDirectory_)});
    loadDefaultBank();
}

void PresetFiles::clearDefaultBank() {
    writeSettings({SettingValue::makeString(kDefaultBankFileValue, ""),
                   SettingValue::makeString(kDefaultBankDirValue, "")});
}

void PresetFiles::loadDefaultBank() {
    std::vector<SettingValue> values;
    if (!settings_.readKey(kSettingsKey, values)) return;
    const SettingValue* dir = SettingsStore::findValue(values, kDefaultBankDirValue);
    const SettingValue* file = SettingsStore::findValue(values, kDefaultBankFileValue);
    // A cleared default leaves the directory empty; the dialogs keep starting where they were.
    if (dir && dir->type == SettingValue::Type::String && !dir->text.empty()) lastDirectory_ = dir->text;
    if (!file || file->type != SettingValue::Type::String) return;
    if (!dir || dir->text.empty() || file->text.empty()) return;
    // Every new instance runs this: a default bank that has gone since it was chosen loads nothing, silently,
    // rather than greet each instance with a notice. A damaged one is still named as such.
    readBankIntoPrograms(joinPath(lastDirectory_, file->text), true);
}

void PresetFiles::loadPreset(std::uintptr_t ownerWindow) {
    const int index = effect_.getCurrentProgram();
    std::string path;
    if (!chooseFile(FileKind::Preset, FileDialogRequest::Kind::Open, "Select preset to load...", ownerWindow,
                    path))
        return;
    std::vector<unsigned char> bytes;
    if (!readChosenFile(path, bytes)) return;
    ProgramData program;
    const FileCheck check = parsePresetFile(bytes.data(), bytes.size(), program);
    if (check == FileCheck::WrongType) reject("Not a preset file!");
    if (check == FileCheck::InvalidFormat) reject(kInvalidFormat);
    if (check != FileCheck::Ok) return;
    CProgram* record = effect_.getProgramRecord(index);
    if (!record) return;
    storeProgramData(program, *record);
    effect_.selectProgram(index);
}

void PresetFiles::savePreset(std::uintptr_t ownerWindow) {
    std::string path;
    if (!chooseFile(FileKind::Preset, FileDialogRequest::Kind::Save, "Save preset as...", ownerWindow, path))
        return;
    const CProgram* record = effect_.getProgramRecord(effect_.getCurrentProgram());
    if (!record) return;
    const auto bytes = writePresetFile(programData(*record));
    writeChosenFile(path, bytes.data(), bytes.size());
}

void PresetFiles::loadMidiSettings(std::uintptr_t ownerWindow) {
    std::string path;
    if (!chooseFile(FileKind::Midi, FileDialogRequest::Kind::Open, "Select midi settings to load...",
                    ownerWindow, path))
        return;
    std::vector<unsigned char> bytes;
    if (!readChosenFile(path, bytes)) return;
    MidiSettingsData midi;
    const FileCheck check = parseMidiSettingsFile(bytes.data(), bytes.size(), midi);
    if (check == FileCheck::WrongType) reject("Not a midi settings file!");
    if (check == FileCheck::InvalidFormat) reject(kInvalidFormat);
    if (check != FileCheck::Ok) return;
    for (int p = 0; p < kNumOwnParameters; ++p)
        effect_.assignController(p, midi.controllers[p]);
}

void PresetFiles::saveMidiSettings(std::uintptr_t ownerWindow) {
    std::string path;
    if (!chooseFile(FileKind::Midi, FileDialogRequest::Kind::Save, "Save midi settings as...", ownerWindow,
                    path))
        return;
    MidiSettingsData midi;
    for (int p = 0; p < kNumOwnParameters; ++p)
        midi.controllers[p] = effect_.getControllerOfParameter(p);
    const auto bytes = writeMidiSettingsFile(midi);
    writeChosenFile(path, bytes.data(), bytes.size());
}

} // namespace ferrox
