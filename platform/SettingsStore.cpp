// Settings store: registry-export text, the locked file store of the current user and the in-memory store.
#include "platform/SettingsStore.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>

namespace ferrox {

// ---------------------------------------------------------------------------------------------------------------
// Values and the common conveniences

SettingValue SettingValue::makeString(std::string name, std::string text) {
    SettingValue v;
    v.name = std::move(name);
    v.type = Type::String;
    v.text = std::move(text);
    return v;
}

SettingValue SettingValue::makeDword(std::string name, std::uint32_t value) {
    SettingValue v;
    v.name = std::move(name);
    v.type = Type::Dword;
    v.dword = value;
    return v;
}

// Compares bytes and folds A to Z alone, so the locale plays no part: "PARAM000" equals
// "param000", while bytes above 127 must match exactly. foldSettingsName must fold the same range,
// because the document's indexes look up folded names where the in-memory store calls this
// comparison.
bool settingsNamesEqual(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string foldSettingsName(const std::string& name) {
    std::string folded = name;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

// Returns the first match as a pointer into the caller's list, so it is good until that list is
// changed or destroyed.
const SettingValue* SettingsStore::findValue(const std::vector<SettingValue>& values,
                                             const std::string& name) {
    for (const SettingValue& v : values)
        if (settingsNamesEqual(v.name, name)) return &v;
    return nullptr;
}

// Reads the whole key to learn whether it exists, so it costs as much as readKey.
bool SettingsStore::hasKey(const std::string& key) {
    std::vector<SettingValue> values;
    return readKey(key, values);
}

// Assigns text on success alone, so a caller can put its default there first and ignore a false
// result. readDword treats value the same way.
bool SettingsStore::readString(const std::string& key, const std::string& name, std::string& text) {
    std::vector<SettingValue> values;
    if (!readKey(key, values)) return false;
    const SettingValue* v = findValue(values, name);
    if (!v || v->type != SettingValue::Type::String) return false;
    text = v->text;
    return true;
}

bool SettingsStore::readDword(const std::string& key, const std::string& name, std::uint32_t& value) {
    std::vector<SettingValue> values;
    if (!readKey(key, values)) return false;
    const SettingValue* v = findValue(values, name);
    if (!v || v->type != SettingValue::Type::Dword) return false;
    value = v->dword;
    return true;
}

bool SettingsStore::writeString(const std::string& key, const std::string& name, const std::string& text) {
    return writeValues(key, {SettingValue::makeString(name, text)}).ok();
}

bool SettingsStore::writeDword(const std::string& key, const std::string& name, std::uint32_t value) {
    return writeValues(key, {SettingValue::makeDword(name, value)}).ok();
}

// ---------------------------------------------------------------------------------------------------------------
// Registry-export text

namespace {

// A key path becomes a section line "[key]"; it cannot hold brackets or line breaks there.
bool isValidKey(const std::string& key) {
    if (key.empty()) return false;
    for (char c : key)
        if (c == '[' || c == ']' || c == '\n' || c == '\r' || c == '\0') return false;
    return true;
}

// Appends as it goes, so on false out already holds part of the text and must be discarded. Line
// breaks are refused because parse splits the file at them. The text C:\a comes out as "C:\\a".
bool appendQuoted(const std::string& text, std::string& out) {
    out += '"';
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == '\0') return false;
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
    return true;
}

// Reads a quoted text with \\ and \" escapes starting at line[pos] (the opening quote); pos ends after the
// closing quote. Any other escape makes the text unreadable.
bool readQuoted(const std::string& line, size_t& pos, std::string& text) {
    // pos moves only when the closing quote is found. For the line "a\"b"=1 and pos 0, text
    // becomes a"b and pos becomes 6, the index of the equals sign.
    if (pos >= line.size() || line[pos] != '"') return false;
    text.clear();
    for (size_t i = pos + 1; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') {
            pos = i + 1;
            return true;
        }
        if (c == '\\') {
            if (i + 1 >= line.size()) return false;
            char e = line[i + 1];
            if (e != '\\' && e != '"') return false;
            text += e;
            // Steps over the escaped character, so that an escaped quote is not taken for the
            // closing one.
            ++i;
            continue;
        }
        text += c;
    }
    return false;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A string of blanks alone ends with b equal to e and gives an empty result, which parse uses to
// recognise blank lines.
std::string trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r'))
        --e;
    return s.substr(b, e - b);
}

// The name of a value line ("name"=...), when the line starts with a readable quoted name and an equals sign.
bool parseName(const std::string& line, std::string& name) {
    size_t pos = 0;
    if (!readQuoted(line, pos, name)) return false;
    return pos < line.size() && line[pos] == '=';
}

} // namespace

bool SettingsDocument::formatValue(const SettingValue& value, std::string& line) {
    line.clear();
    // An empty name is refused here just as parseValue refuses it, so a formatted line can be read
    // back.
    if (value.name.empty() || !appendQuoted(value.name, line)) return false;
    line += '=';
    if (value.type == SettingValue::Type::String) return appendQuoted(value.text, line);
    char digits[16];
    // Eight digits with leading zeros: 20 gives dword:00000014, which is 14 characters and a
    // terminator and fits the 16 bytes.
    std::snprintf(digits, sizeof digits, "dword:%08x", static_cast<unsigned>(value.dword));
    line += digits;
    return true;
}

// Accepts what formatValue writes and some hand-edited variants: blanks around the line, capital
// hex digits and fewer than eight digits. Blanks beside the equals sign or a prefix in capitals
// make the line unreadable. value is left alone on false.
bool SettingsDocument::parseValue(const std::string& rawLine, SettingValue& value) {
    const std::string line = trimmed(rawLine);
    size_t pos = 0;
    std::string name;
    if (!readQuoted(line, pos, name) || name.empty()) return false;
    if (pos >= line.size() || line[pos] != '=') return false;
    ++pos;
    if (pos < line.size() && line[pos] == '"') {
        std::string text;
        // Anything after the closing quote makes the whole line unreadable; parse then keeps it as
        // it is instead of losing the extra text.
        if (!readQuoted(line, pos, text) || pos != line.size()) return false;
        value = SettingValue::makeString(std::move(name), std::move(text));
        return true;
    }
    static const char prefix[] = "dword:";
    // When the line ends at the equals sign, pos equals its size; compare allows that position and
    // finds no match.
    if (line.compare(pos, sizeof prefix - 1, prefix) != 0) return false;
    pos += sizeof prefix - 1;
    const size_t digits = line.size() - pos;
    // Eight hex digits fill the 32 bits; a ninth would shift the first one out of n.
    if (digits < 1 || digits > 8) return false;
    std::uint32_t n = 0;
    for (; pos < line.size(); ++pos) {
        int d = hexDigit(line[pos]);
        if (d < 0) return false;
        // For dword:14, n goes from 0 to 1 and then to 0x14, which is 20.
        n = (n << 4) | static_cast<std::uint32_t>(d);
    }
    value = SettingValue::makeDword(std::move(name), n);
    return true;
}

// The pointer leads into sections_, so a later addSection may leave it dangling.
SettingsDocument::Section* SettingsDocument::findSection(const std::string& key) {
    auto it = sectionIndex_.find(foldSettingsName(key));
    return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

const SettingsDocument::Section* SettingsDocument::findSection(const std::string& key) const {
    auto it = sectionIndex_.find(foldSettingsName(key));
    return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

// The index entry comes first, while sections_.size() is still the position the new section will
// take. The caller must have found the key absent: emplace keeps an existing entry, and lookups
// would then miss the new section.
SettingsDocument::Section& SettingsDocument::addSection(const std::string& key) {
    sectionIndex_.emplace(foldSettingsName(key), sections_.size());
    sections_.push_back({key, {}, {}, {}});
    return sections_.back();
}

// A name given twice counts with its last readable line, as a registry import would leave it.
void SettingsDocument::indexValue(Section& section, const SettingValue& value) {
    // emplace leaves an existing entry alone and reports its position. The lines "a"=dword:1,
    // "b"=dword:2 and "A"=dword:3 therefore give A=3 followed by b=2: the place comes from the
    // first line, the spelling and value from the last.
    auto placed = section.valueIndex.emplace(foldSettingsName(value.name), section.values.size());
    if (placed.second)
        section.values.push_back(value);
    else
        section.values[placed.first->second] = value;
}

// values and valueIndex are derived from entries, so they must be rebuilt whenever entries is
// replaced; readKey answers from values without looking at the lines.
void SettingsDocument::reindex(Section& section) {
    section.values.clear();
    section.valueIndex.clear();
    for (const Entry& e : section.entries)
        if (e.valid) indexValue(section, e.value);
}

// Replaces whatever the document held. Each line is kept in its raw form beside the parsed value,
// so that serialize can write back lines this code does not understand.
void SettingsDocument::parse(const std::string& text) {
    preamble_.clear();
    sections_.clear();
    sectionIndex_.clear();
    // Positions, not pointers: sections_ grows while it is filled.
    size_t current = 0;
    bool inSection = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line may lack a line break; end then becomes the text size and start passes it,
        // which ends the loop.
        if (end == std::string::npos) end = text.size();
        std::string raw = text.substr(start, end - start);
        start = end + 1;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        const std::string line = trimmed(raw);
        // Blank lines are not stored; serialize puts its own between sections.
        if (line.empty()) continue;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            std::string key = line.substr(1, line.size() - 2);
            auto it = sectionIndex_.find(foldSettingsName(key));
            if (it != sectionIndex_.end()) {
                // A header that comes a second time, in whatever case, continues the earlier
                // section. Its lines join that section, and serialize writes the header once, in
                // its first spelling.
                current = it->second;
            } else {
                current = sections_.size();
                addSection(key);
            }
            inSection = true;
            continue;
        }
        if (!inSection) {
            // The raw line is stored, not the trimmed one, so indentation survives a read and a
            // write.
            preamble_.push_back(raw);
            continue;
        }
        Section& section = sections_[current];
        Entry entry;
        entry.raw = raw;
        entry.valid = parseValue(line, entry.value);
        if (entry.valid) {
            entry.name = entry.value.name;
            indexValue(section, entry.value);
        } else {
            // A line such as "param000"=hex:14 gives no value but does have a name, by which merge
            // can replace it when param000 is written.
            parseName(line, entry.name);
        }
        section.entries.push_back(std::move(entry));
    }
}

// Puts one blank line before each section unless the output is still empty. Since parse drops
// blank lines, they do not pile up over repeated writes, but a hand-edited file may come back with
// different spacing or line ends.
std::string SettingsDocument::serialize() const {
    std::string out;
    for (const std::string& line : preamble_)
        out += line + '\n';
    for (const Section& s : sections_) {
        if (!out.empty()) out += '\n';
        out += '[' + s.key + "]\n";
        for (const Entry& e : s.entries)
            out += e.raw + '\n';
    }
    return out;
}

bool SettingsDocument::readKey(const std::string& key, std::vector<SettingValue>& values) const {
    values.clear();
    const Section* s = findSection(key);
    if (!s) return false;
    values = s->values;
    return true;
}

void SettingsDocument::merge(const std::string& key, const std::vector<SettingValue>& values) {
    Section* s = findSection(key);
    // Done before the values are looked at, so an empty list still creates the key, which
    // createKey relies on. The pointer stays good because nothing below adds a section.
    if (!s) s = &addSection(key);

    // The new lines, one per name: a name given twice in `values` takes its last value.
    std::vector<Entry> incoming;
    std::unordered_map<std::string, size_t> incomingIndex;
    for (const SettingValue& v : values) {
        Entry entry;
        // A value that has no line form is left out here. FileSettingsStore::writeValues refuses
        // the whole list before it gets this far, so this matters to direct callers of merge.
        if (!formatValue(v, entry.raw)) continue;
        entry.valid = true;
        entry.value = v;
        entry.name = v.name;
        auto placed = incomingIndex.emplace(foldSettingsName(v.name), incoming.size());
        if (placed.second)
            incoming.push_back(std::move(entry));
        else
            incoming[placed.first->second] = std::move(entry);
    }
    if (incoming.empty()) return;

    // Each new line takes the place of the first line of its name; later lines of that name go.
    std::vector<bool> placed(incoming.size(), false);
    std::vector<Entry> kept;
    kept.reserve(s->entries.size() + incoming.size());
    for (Entry& e : s->entries) {
        // Lines without a name, such as comments, match nothing and keep their place among the
        // values.
        auto it = e.name.empty() ? incomingIndex.end() : incomingIndex.find(foldSettingsName(e.name));
        if (it == incomingIndex.end()) {
            kept.push_back(std::move(e));
        } else if (!placed[it->second]) {
            placed[it->second] = true;
            // With existing lines a, b, A and new values c, a, the result is the new a, then b,
            // then c: the old A is dropped and c is appended below.
            kept.push_back(incoming[it->second]);
        }
    }
    for (size_t i = 0; i < incoming.size(); ++i)
        if (!placed[i]) kept.push_back(std::move(incoming[i]));
    s->entries = std::move(kept);
    // The kept lines are now the truth, and without this step readKey would still answer with the
    // old values.
    reindex(*s);
}

// ---------------------------------------------------------------------------------------------------------------
// File store

namespace {

// Settings files are a few kilobytes; anything far larger is not one of ours and is neither read nor
// replaced.
constexpr std::size_t kMaxSettingsFileBytes = 4 * 1024 * 1024;

// Missing lets writeValues start from an empty document, while Failed makes it give up, because
// there may be a file whose contents would be lost. readKey skips the layer in both cases.
enum class ReadResult { Ok, Missing, Failed };

// A FIFO or a device at the path is refused without blocking (see readRegularFile). fault: why it failed.
ReadResult readWholeFile(const std::string& path, std::string& text, FileResult* fault = nullptr) {
    text.clear();
    if (path.empty()) return ReadResult::Missing;
    std::vector<unsigned char> bytes;
    FileResult r = readRegularFile(path, kMaxSettingsFileBytes, bytes);
    if (fault) *fault = r;
    if (r.fault == FileFault::NoSuchFile || r.fault == FileFault::NoSuchFolder) return ReadResult::Missing;
    if (!r.ok()) return ReadResult::Failed;
    text.assign(bytes.begin(), bytes.end());
    return ReadResult::Ok;
}

// Gives "/a" for "/a/b", "/" for "/a" and "." for a bare name. "/" and "." are their own parents,
// which is where makeDirectories stops climbing.
std::string directoryOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// mkdir -p; new directories get 0700, as the base-directory convention asks for configuration directories.
// On failure errno says why.
bool makeDirectories(const std::string& dir) {
    if (dir.empty()) {
        errno = ENOENT;
        return false;
    }
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        errno = ENOTDIR;
        return false;
    }
    if (errno != ENOENT) return false;
    std::string parent = directoryOf(dir);
    if (parent != dir && !makeDirectories(parent)) return false;
    if (::mkdir(dir.c_str(), 0700) == 0) return true;
    if (errno != EEXIST) return false;
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    errno = ENOTDIR;
    return false;
}

// Holds an exclusive flock on the lock file beside the settings file. The lock file is never removed:
// removing it would let two writers lock two different files. A symbolic link planted at its path is not
// followed (the open fails), so the lock never creates or touches a file elsewhere. Waits at most `wait`,
// polling a non-blocking flock: an instance's write holds the lock for a few milliseconds, so only a program
// that keeps it (a stuck process, a user's `flock`) makes the wait run out.
class FileLock {
public:
    FileLock(const std::string& path, std::chrono::milliseconds wait) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600);
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
            const int e = errno;
            if (e == EINTR) continue;
            if (e != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
                error_ = e;
                ::close(fd_);
                fd_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_); // closing the last descriptor releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return fd_ >= 0; }
    // Why the lock is not held: an errno value, EWOULDBLOCK when another holder kept it.
    int error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

// An unset, empty or relative variable gives an empty string, which callers treat as not set.
std::string absoluteEnv(const char* name) {
    const char* v = std::getenv(name);
    if (!v || v[0] != '/') return {};
    return v;
}

std::string homeDirectory() {
    std::string home = absoluteEnv("HOME");
    if (!home.empty()) return home;
    struct passwd pw;
    struct passwd* result = nullptr;
    char buffer[4096];
    // getpwuid_r returns 0 with a null result when the user has no entry, so both are checked.
    // pw_dir points into buffer, and the returned string copies it before buffer goes away.
    if (::getpwuid_r(::getuid(), &pw, buffer, sizeof buffer, &result) == 0 && result && result->pw_dir &&
        result->pw_dir[0] == '/')
        return result->pw_dir;
    return {};
}

// Starts with a slash because it is appended straight to a directory name.
constexpr const char* kSettingsRelativePath = "/Vesk-sonics/Ferrox/settings.reg";

} // namespace

FileSettingsStore::FileSettingsStore(std::string userFile, std::vector<std::string> defaultFiles,
                                     std::chrono::milliseconds briefWait,
                                     std::chrono::milliseconds patientWait)
    : userFile_(std::move(userFile)), defaultFiles_(std::move(defaultFiles)), briefWait_(briefWait),
      patientWait_(patientWait) {}

FileSettingsStore FileSettingsStore::forCurrentUser() {
    std::string configHome = absoluteEnv("XDG_CONFIG_HOME");
    if (configHome.empty()) {
        std::string home = homeDirectory();
        if (!home.empty()) configHome = home + "/.config";
    }
    // Without a configuration directory the path stays empty: reads then come from the default
    // files alone, and writeValues returns false.
    std::string userFile = configHome.empty() ? std::string() : configHome + kSettingsRelativePath;

    // Relative entries are ignored, as the base-directory convention requires.
    std::vector<std::string> defaults;
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    std::string list = (dirs && dirs[0]) ? dirs : "/etc/xdg";
    size_t start = 0;
    // Runs once more when start equals the size, so that a last one-character or empty entry ends
    // the loop in the ordinary way. From "/etc/xdg:conf:/opt" the first and third entries are
    // taken, in that order.
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string dir = list.substr(start, end - start);
        if (!dir.empty() && dir[0] == '/') defaults.push_back(dir + kSettingsRelativePath);
        start = end + 1;
    }
    return FileSettingsStore(std::move(userFile), std::move(defaults));
}

// Reads the files afresh on each call and lays them over each other, the user file first. If the
// user file has param000=5 and a default file has param000=1 and param001=2, the answer is
// param000=5 and param001=2. No lock is needed, since writers replace the file by rename and a
// reader sees the old or the new one whole.
bool FileSettingsStore::readKey(const std::string& key, std::vector<SettingValue>& values) {
    values.clear();
    bool found = false;
    std::unordered_set<std::string> seen; // case-folded names already taken from a layer above
    std::vector<std::string> layers;
    layers.push_back(userFile_);
    layers.insert(layers.end(), defaultFiles_.begin(), defaultFiles_.end());
    for (const std::string& path : layers) {
        std::string text;
        // A layer that is missing or cannot be read is passed over, so the layers below it still
        // answer.
        if (readWholeFile(path, text) != ReadResult::Ok) continue;
        SettingsDocument doc;
        doc.parse(text);
        std::vector<SettingValue> layer;
        if (!doc.readKey(key, layer)) continue;
        // Set before the values are looked at, because a key with no values still exists.
        found = true;
        // insert reports whether the folded name is new, so a value from a lower layer cannot
        // displace one from a higher layer, even if its type or spelling differs.
        for (SettingValue& v : layer)
            if (seen.insert(foldSettingsName(v.name)).second) values.push_back(std::move(v));
    }
    return found;
}

FileResult FileSettingsStore::writeValues(const std::string& key, const std::vector<SettingValue>& values,
                                          Wait wait) {
    if (userFile_.empty()) return FileResult::failure(FileFault::NoSuchFolder, "settings.reg", ENOENT);
    if (!isValidKey(key)) return FileResult::failure(FileFault::Other, userFile_, EINVAL);
    std::string line;
    for (const SettingValue& v : values)
        if (!SettingsDocument::formatValue(v, line))
            return FileResult::failure(FileFault::Other, userFile_, EINVAL);

    const std::string dir = directoryOf(userFile_);
    if (!makeDirectories(dir)) return FileResult::fromErrno(errno, userFile_, true);
    FileLock lock(userFile_ + ".lock", wait == Wait::Brief ? briefWait_ : patientWait_);
    if (!lock.held()) return FileResult::fromErrno(lock.error(), userFile_, true);

    // Re-read under the lock so that values written by other instances since our last read are kept.
    std::string oldText;
    FileResult readFault;
    ReadResult read = readWholeFile(userFile_, oldText, &readFault);
    if (read == ReadResult::Failed) return readFault; // replacing a file we cannot read would lose its values
    SettingsDocument doc;
    doc.parse(oldText);
    doc.merge(key, values);
    const std::string newText = doc.serialize();
    FileResult same;
    same.path = userFile_;
    if (read == ReadResult::Ok && newText == oldText) return same;
    return replaceFile(userFile_, newText.data(), newText.size(), 0600);
}

// ---------------------------------------------------------------------------------------------------------------
// In-memory store

bool MemorySettingsStore::readKey(const std::string& key, std::vector<SettingValue>& values) {
    std::lock_guard<std::mutex> lock(mutex_);
    values.clear();
    // A simulated failure looks like a missing key: false, with values empty.
    if (failReads_) return false;
    for (const auto& k : keys_)
        if (settingsNamesEqual(k.first, key)) {
            values = k.second;
            return true;
        }
    return false;
}

FileResult MemorySettingsStore::writeValues(const std::string& key, const std::vector<SettingValue>& values,
                                            Wait wait) {
    std::lock_guard<std::mutex> lock(mutex_);
    lastWait_ = wait;
    if (failWrites_) return FileResult::failure(writeFault_, kFileName);
    if (!isValidKey(key)) return FileResult::failure(FileFault::Other, kFileName, EINVAL);
    std::string line;
    for (const SettingValue& v : values)
        if (!SettingsDocument::formatValue(v, line))
            return FileResult::failure(FileFault::Other, kFileName, EINVAL);
    ++writeCount_;
    std::vector<SettingValue>* target = nullptr;
    for (auto& k : keys_)
        if (settingsNamesEqual(k.first, key)) target = &k.second;
    if (!target) {
        keys_.push_back({key, {}});
        target = &keys_.back().second;
    }
    for (const SettingValue& v : values) {
        bool replaced = false;
        for (SettingValue& old : *target)
            if (settingsNamesEqual(old.name, v.name)) {
                old = v;
                replaced = true;
            }
        if (!replaced) target->push_back(v);
    }
    FileResult written;
    written.path = kFileName;
    return written;
}

void MemorySettingsStore::setFailWrites(bool fail, FileFault fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    failWrites_ = fail;
    writeFault_ = fault;
}

void MemorySettingsStore::setFailReads(bool fail) {
    std::lock_guard<std::mutex> lock(mutex_);
    failReads_ = fail;
}

SettingsStore::Wait MemorySettingsStore::lastWait() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastWait_;
}

int MemorySettingsStore::writeCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writeCount_;
}

// The failure switches keep their settings; a test that wants them off must reset them itself.
void MemorySettingsStore::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    keys_.clear();
    writeCount_ = 0;
}

// ---------------------------------------------------------------------------------------------------------------
// The process-wide store

namespace {
std::atomic<SettingsStore*> installedStore{nullptr};
}

SettingsStore& settingsStore() {
    SettingsStore* store = installedStore.load(std::memory_order_acquire);
    if (store) return *store;
    // Built at the first call that finds no installed store, and once even if threads race for it.
    // The environment is read at that moment, so later changes to it do not move the file.
    static FileSettingsStore userStore = FileSettingsStore::forCurrentUser();
    return userStore;
}

// A reference obtained earlier from settingsStore still leads to the previous store, so that store
// must outlive such uses too. Release pairs with the acquire load above, which makes the store's
// earlier setup visible to the reading thread.
void setSettingsStore(SettingsStore* store) {
    installedStore.store(store, std::memory_order_release);
}

} // namespace ferrox
