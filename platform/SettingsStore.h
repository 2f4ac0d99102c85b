// Settings store: string and 32-bit values under registry-style key paths, kept in a per-user file.
//
// The plug-in keeps two groups of settings: the default bank under kSettingsKey ("defbankfile", "defbankdir")
// and the MIDI map under kMidiSettingsKey ("param000" .. "param047"). The file store writes them in
// registry-export form so that users can read, back up and edit them:
//
//     [SOFTWARE\Vesk-sonics\Ferrox]
//     "defbankfile"="Live Set.vkb"
//
//     [SOFTWARE\Vesk-sonics\Ferrox\MIDI]
//     "param000"=dword:00000014
//
// Key paths and value names compare without regard to ASCII case, as registry names do.
#pragma once

#include "platform/FileAccess.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace ferrox {

inline constexpr const char* kSettingsKey = "SOFTWARE\\Vesk-sonics\\Ferrox";
inline constexpr const char* kMidiSettingsKey = "SOFTWARE\\Vesk-sonics\\Ferrox\\MIDI";

struct SettingValue {
    enum class Type { String, Dword };
    std::string name;
    Type type = Type::Dword;
    std::string text;        // Type::String
    std::uint32_t dword = 0; // Type::Dword

    static SettingValue makeString(std::string name, std::string text);
    static SettingValue makeDword(std::string name, std::uint32_t value);
};

class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    // Construction or editor thread; may block on file I/O. Reads every value of the key in one consistent
    // view. False when the key does not exist (values is then empty); a key may exist and hold no values.
    virtual bool readKey(const std::string& key, std::vector<SettingValue>& values) = 0;
    // How long a write may wait for other programs' writes: Patient for what the user asked for (seconds at
    // most), Brief for what an instance stores by itself while it is being made (a fraction of a second).
    enum class Wait { Patient, Brief };

    // Construction or editor thread; may block on file I/O and, for a time bounded by `wait`, on other
    // instances' writes. Creates the key when it is missing and stores all the values durably, or none of
    // them. Values not named stay as they are. The answer names the store's file and why a write failed
    // (Busy: another program held the store's lock for longer than the wait).
    virtual FileResult writeValues(const std::string& key, const std::vector<SettingValue>& values,
                                   Wait wait = Wait::Patient) = 0;

    // Conveniences over the two operations above, same threads and blocking.
    bool hasKey(const std::string& key);
    bool createKey(const std::string& key) { return writeValues(key, {}).ok(); }
    // False when the key or the value is missing or the value has the other type.
    bool readString(const std::string& key, const std::string& name, std::string& text);
    bool readDword(const std::string& key, const std::string& name, std::uint32_t& value);
    bool writeString(const std::string& key, const std::string& name, const std::string& text);
    bool writeDword(const std::string& key, const std::string& name, std::uint32_t value);

    // The value with that name in a list read by readKey, or null.
    static const SettingValue* findValue(const std::vector<SettingValue>& values, const std::string& name);
};

// ASCII case-insensitive equality, the comparison of key paths and value names.
bool settingsNamesEqual(const std::string& a, const std::string& b);
// The name with ASCII capitals made small: equal for exactly the names settingsNamesEqual calls equal.
std::string foldSettingsName(const std::string& name);

// The real store: a per-user file, written under an exclusive lock with a re-read and merge, a temporary
// file, fsync and rename, so that concurrent instances lose no value and a crash leaves the old or the new
// file. Read-only default files lie under it: a key or value missing from the user file is looked up in them,
// in order. A write waits for the lock at most its wait's bound (polling a non-blocking flock), then gives
// up with FileFault::Busy: a program that keeps the lock never holds up an instance's construction for more
// than a fifth of a second, nor the editor for more than a few seconds. Other instances' writes hold it for
// milliseconds each (one fsync), so the patient bound only runs out when something keeps the lock.
class FileSettingsStore : public SettingsStore {
public:
    static constexpr std::chrono::milliseconds kBriefLockWait{200};
    static constexpr std::chrono::milliseconds kPatientLockWait{10000};

    explicit FileSettingsStore(std::string userFile, std::vector<std::string> defaultFiles = {},
                               std::chrono::milliseconds briefWait = kBriefLockWait,
                               std::chrono::milliseconds patientWait = kPatientLockWait);

    // The store of the current user: $XDG_CONFIG_HOME/Vesk-sonics/Ferrox/settings.reg (~/.config when unset
    // or not absolute), over the same file in each directory of $XDG_CONFIG_DIRS (/etc/xdg when unset).
    static FileSettingsStore forCurrentUser();

    bool readKey(const std::string& key, std::vector<SettingValue>& values) override;
    FileResult writeValues(const std::string& key, const std::vector<SettingValue>& values,
                           Wait wait = Wait::Patient) override;

    const std::string& userFile() const { return userFile_; }
    const std::vector<std::string>& defaultFiles() const { return defaultFiles_; }

private:
    std::string userFile_;
    std::vector<std::string> defaultFiles_;
    std::chrono::milliseconds briefWait_;
    std::chrono::milliseconds patientWait_;
};

// In-memory store for tests, with switches that make its reads or writes fail. Thread-safe.
class MemorySettingsStore : public SettingsStore {
public:
    // The name its write failures give as their file.
    static constexpr const char* kFileName = "(memory store)";

    bool readKey(const std::string& key, std::vector<SettingValue>& values) override;
    FileResult writeValues(const std::string& key, const std::vector<SettingValue>& values,
                           Wait wait = Wait::Patient) override;
    // The wait the last write was given.
    Wait lastWait() const;

    // Failing writes answer `fault` (no permission unless told otherwise).
    void setFailWrites(bool fail, FileFault fault = FileFault::NoPermission);
    void setFailReads(bool fail);
    int writeCount() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::vector<SettingValue>>> keys_;
    bool failWrites_ = false;
    FileFault writeFault_ = FileFault::NoPermission;
    Wait lastWait_ = Wait::Patient;
    bool failReads_ = false;
    int writeCount_ = 0;
};

// Construction or editor thread; never blocks. The store the plug-in uses: the installed one, or the current
// user's file store (made at first use). The caller keeps an installed store alive while it is installed;
// null restores the file store.
SettingsStore& settingsStore();
void setSettingsStore(SettingsStore* store);

// Registry-export text of one file, exposed for tests and tools. parse never fails: lines it cannot
// read are kept as they are and yield no value. Keys and the values of each key are indexed as they are
// parsed, so that parse, readKey and merge cost time in proportion to the text, however many sections and
// lines it has.
class SettingsDocument {
public:
    void parse(const std::string& text);
    std::string serialize() const;
    bool readKey(const std::string& key, std::vector<SettingValue>& values) const;
    // Adds the key when missing; replaces values of the same name (every copy), appends new ones.
    void merge(const std::string& key, const std::vector<SettingValue>& values);

    // The line of one value in registry-export form; false for a name or text that has no such form (a line
    // break or a zero byte in it).
    static bool formatValue(const SettingValue& value, std::string& line);
    // Reads one value line; false when the line is not one.
    static bool parseValue(const std::string& line, SettingValue& value);

private:
    struct Entry {
        std::string raw; // the line as read or as formatted
        bool valid = false;
        SettingValue value;
        std::string name; // parsed name; empty when the line has none
    };
    struct Section {
        std::string key;
        std::vector<Entry> entries;
        // What readKey answers: one value per name in the order the names first appear, each from the
        // name's last readable line; and the position in it of each case-folded name.
        std::vector<SettingValue> values;
        std::unordered_map<std::string, size_t> valueIndex;
    };
    Section* findSection(const std::string& key);
    const Section* findSection(const std::string& key) const;
    Section& addSection(const std::string& key);
    static void indexValue(Section& section, const SettingValue& value);
    static void reindex(Section& section);

    std::vector<std::string> preamble_; // lines before the first section
    std::vector<Section> sections_;
    std::unordered_map<std::string, size_t> sectionIndex_; // case-folded key -> position in sections_
};

} // namespace ferrox
