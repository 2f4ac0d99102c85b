// The preset system's file commands: dialogs, whole-file checks into staging copies, all-or-nothing commits.
#include "presets/PresetFiles.h"

#include "platform/Notice.h"
#include "platform/SettingsStore.h"
#include "presets/FileFormats.h"
#include "presets/PresetSystemEffect.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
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

// Reads the start of a regular file (at most `limit` bytes: anything after the format is ignored). False
// when it cannot be opened or is not a regular file (a FIFO or device could block the editor forever).
bool readFileStart(const std::string& path, std::size_t limit, std::vector<unsigned char>& bytes) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before the type check below could
    // refuse it. O_NOCTTY stops a terminal from becoming the controlling one, and O_CLOEXEC keeps
    // the descriptor out of programs started by exec.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    // Tests the open descriptor instead of the path, so the file checked is the file read even if
    // the path changes meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // With a limit of 0 the loop below never runs, and the result only tells whether the path
    // opens as a regular file; selectDefaultBank uses it that way.
    bytes.assign(limit, 0);
    std::size_t got = 0;
    while (got < limit) {
        const ssize_t n = ::read(fd, bytes.data() + got, limit - got);
        if (n < 0 && errno == EINTR) continue;
        // End of file and a read error both stop here, and the bytes so far are kept. The parser
        // then judges the length: a preset with a good header but only 100 of its 221 bytes is
        // refused as InvalidFormat.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Drops the unused zero fill. If it stayed, a short file would have the full length and its
    // missing values would read as zeros.
    bytes.resize(got);
    return true;
}

// Repeats until all bytes are out, since write may take only part of them. An interrupted call is
// tried again; a return of 0 counts as failure, so the loop cannot spin without progress.
bool writeAll(int fd, const unsigned char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Fallback of writeFileWhole. O_TRUNC empties the file before the first byte is written, so the
// old contents are gone from then on. An existing file keeps its permissions; a new one gets 0666
// less the umask.
bool writeInPlace(const std::string& path, const unsigned char* data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return false;
    const bool ok = writeAll(fd, data, size);
    // The close comes first in the expression so that it also runs after a failed write. Its
    // result counts because some file systems report a write error only at close.
    return ::close(fd) == 0 && ok;
}

// Writes the whole file beside the target and renames it over the target, so the target holds the old or the
// new contents, never a part. A target that is a link is written where the link points, with its permissions
// kept. Where no file can be made beside it (a directory without write permission), writes in place.
bool writeFileWhole(const std::string& path, const unsigned char* data, std::size_t size) {
    std::string target = path;
    struct stat st;
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists) {
        // Follows links to the real file; renaming over the link itself would replace it with a
        // plain file. realpath allocates the result, hence the free. If it fails, the path is used
        // as given.
        char* real = ::realpath(path.c_str(), nullptr);
        if (real) {
            target = real;
            std::free(real);
        }
    }
    // The temporary file must share the target's directory, because rename cannot move a file
    // between file systems. "/b/x.vkb" splits into "/b/" and "x.vkb"; a path without a slash
    // leaves the directory empty.
    const std::size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // The process id keeps two processes apart and the counter two saves within one process,
    // giving for example ".x.vkb.tmp-4711-0". O_EXCL makes the open fail if that name is already
    // taken.
    static std::atomic<unsigned> counter{0};
    const std::string temp = dir + "." + name + ".tmp-" + std::to_string(::getpid()) + "-" +
                             std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return writeInPlace(target, data, size);
    // The renamed file brings its own permissions along, so the target's are copied first; the
    // mask removes the file type bits from st_mode. A failure here does not stop the save.
    if (exists) (void)::fchmod(fd, st.st_mode & 07777);
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    bool ok = writeAll(fd, data, size) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.c_str(), target.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
}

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

// A file that cannot be opened ends the load without a notice; only contents that the parser
// refuses are reported. No program is selected here, that is left to the caller.
bool PresetFiles::readBankIntoPrograms(const std::string& path) {
    std::vector<unsigned char> bytes;
    if (!readFileStart(path, kBankFileSize, bytes)) return false;
    // A bank is more than 13,000 bytes, which this keeps off the stack.
    auto bank = std::make_unique<BankData>();
    const FileCheck check = parseBankFile(bytes.data(), bytes.size(), *bank);
    if (check == FileCheck::WrongType) reject("Not a bank file!");
    if (check == FileCheck::InvalidFormat) reject(kInvalidFormat);
    if (check != FileCheck::Ok) return false;
    for (int k = 0; k < kNumPrograms; ++k) {
        CProgram* program = effect_.getProgramRecord(k);
        if (program) storeProgramData(bank->programs[k], *program);
        // Takes the name from the record after storing, so the menu shows what the bank now holds.
        // menu_ is null while no editor is open.
        if (menu_ && program) menu_->renameEntry(k, program->name());
    }
    return true;
}

void PresetFiles::loadBank(std::uintptr_t ownerWindow) {
    std::string path;
    if (!chooseFile(FileKind::Bank, FileDialogRequest::Kind::Open, "Select bank to load...", ownerWindow,
                    path))
        return;
    // Storing into the records sends the host nothing; selecting program 0 is what passes its
    // values on.
    if (readBankIntoPrograms(path)) effect_.selectProgram(0);
}

void PresetFiles::saveBank(std::uintptr_t ownerWindow) {
    std::string path;
    if (!chooseFile(FileKind::Bank, FileDialogRequest::Kind::Save, "Save bank as...", ownerWindow, path))
        return;
    auto bank = std::make_unique<BankData>();
    for (int k = 0; k < kNumPrograms; ++k)
        if (const CProgram* program = effect_.getProgramRecord(k)) bank->programs[k] = programData(*program);
    const auto bytes = writeBankFile(*bank);
    writeFileWhole(path, bytes.data(), bytes.size());
}

void PresetFiles::selectDefaultBank(std::uintptr_t ownerWindow) {
    std::string path;
    const bool chosen = chooseFile(FileKind::Bank, FileDialogRequest::Kind::Open, "Select default bank...",
                                   ownerWindow, path);
    if (!chosen) return;
    // The bare name served this command only; the bank dialogs start from the whole path next time.
    const std::string name = bankFileName_;
    // The bare name has to be copied out before this line, as chooseFile left it in the same
    // string. The settings below need name and directory apart.
    bankFileName_ = path;
    std::vector<unsigned char> probe;
    // A file that cannot be opened leaves the stored default as it was. The contents are not
    // checked here; a file of the wrong format is reported by loadDefaultBank, after the settings
    // have been written.
    if (!readFileStart(path, 0, probe)) return;
    settings_.writeValues(kSettingsKey, {SettingValue::makeString(kDefaultBankFileValue, name),
                                         SettingValue::makeString(kDefaultBankDirValue, lastDirectory_)});
    loadDefaultBank();
}

void PresetFiles::clearDefaultBank() {
    settings_.writeValues(kSettingsKey, {SettingValue::makeString(kDefaultBankFileValue, ""),
                                         SettingValue::makeString(kDefaultBankDirValue, "")});
}

// Ends quietly when the key or one of the two values is missing. A stored directory also becomes
// the starting point of later dialogs, even if no file name is stored with it.
void PresetFiles::loadDefaultBank() {
    std::vector<SettingValue> values;
    if (!settings_.readKey(kSettingsKey, values)) return;
    const SettingValue* dir = SettingsStore::findValue(values, kDefaultBankDirValue);
    const SettingValue* file = SettingsStore::findValue(values, kDefaultBankFileValue);
    // A cleared default leaves the directory empty; the dialogs keep starting where they were.
    if (dir && dir->type == SettingValue::Type::String && !dir->text.empty()) lastDirectory_ = dir->text;
    if (!file || file->type != SettingValue::Type::String) return;
    if (!dir || dir->text.empty() || file->text.empty()) return;
    readBankIntoPrograms(joinPath(lastDirectory_, file->text));
}

void PresetFiles::loadPreset(std::uintptr_t ownerWindow) {
    // Taken before the dialog opens, so the preset goes to the program that was current when the
    // command began, even if another is selected meanwhile. savePreset asks only after its dialog.
    const int index = effect_.getCurrentProgram();
    std::string path;
    if (!chooseFile(FileKind::Preset, FileDialogRequest::Kind::Open, "Select preset to load...", ownerWindow,
                    path))
        return;
    std::vector<unsigned char> bytes;
    if (!readFileStart(path, kPresetFileSize, bytes)) return;
    ProgramData program;
    const FileCheck check = parsePresetFile(bytes.data(), bytes.size(), program);
    if (check == FileCheck::WrongType) reject("Not a preset file!");
    if (check == FileCheck::InvalidFormat) reject(kInvalidFormat);
    if (check != FileCheck::Ok) return;
    CProgram* record = effect_.getProgramRecord(index);
    if (!record) return;
    storeProgramData(program, *record);
    // Selecting the same index again sends the newly stored values through the effect to the host.
    effect_.selectProgram(index);
}

void PresetFiles::savePreset(std::uintptr_t ownerWindow) {
    std::string path;
    if (!chooseFile(FileKind::Preset, FileDialogRequest::Kind::Save, "Save preset as...", ownerWindow, path))
        return;
    const CProgram* record = effect_.getProgramRecord(effect_.getCurrentProgram());
    if (!record) return;
    const auto bytes = writePresetFile(programData(*record));
    writeFileWhole(path, bytes.data(), bytes.size());
}

void PresetFiles::loadMidiSettings(std::uintptr_t ownerWindow) {
    std::string path;
    if (!chooseFile(FileKind::Midi, FileDialogRequest::Kind::Open, "Select midi settings to load...",
                    ownerWindow, path))
        return;
    std::vector<unsigned char> bytes;
    if (!readFileStart(path, kMidiFileSize, bytes)) return;
    MidiSettingsData midi;
    const FileCheck check = parseMidiSettingsFile(bytes.data(), bytes.size(), midi);
    if (check == FileCheck::WrongType) reject("Not a midi settings file!");
    if (check == FileCheck::InvalidFormat) reject(kInvalidFormat);
    if (check != FileCheck::Ok) return;
    // Runs only after the whole file has passed, so a refused file leaves every assignment alone.
    // The numbers go on as read, including 999 for a parameter without a controller.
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
    writeFileWhole(path, bytes.data(), bytes.size());
}

} // namespace ferrox
