// Settings store: registry-export text, the locked file store (durability, concurrency, damage) and the
// fakes.
#include "platform/SettingsStore.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace ferrox {
namespace {

// Exercises the settings store from its text format up to many processes writing one file. Most
// tests put a file in a temporary directory, work on it through a FileSettingsStore and compare
// values or the exact bytes on disk. Reads look through a user file and then default files, while
// writes go only to the user file, replacing it under a lock file beside it. The helpers here
// manage the directory, raw file text and environment variables, and undo their changes when their
// scope ends. The last tests cover the in-memory store and the global one.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/ferrox-settings-XXXXXX";
        char* p = ::mkdtemp(pattern);
        // The path stays empty when no directory could be made, and the destructor then removes
        // nothing.
        if (p) path_ = p;
    }
    ~TempDir() {
        // The overload with an error code keeps remove_all from throwing file system errors out of
        // a destructor.
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Binary mode keeps carriage returns visible to the comparisons. A file that cannot be opened
// reads as an empty text.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Creates missing parent directories first; the path therefore needs a directory part. The stream
// closes on return, so a store opened afterwards sees the whole text.
void writeText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Sets an environment variable for one scope and restores the old state afterwards.
class ScopedEnv {
public:
    // A null value removes the variable for the scope. The old text is copied before the change
    // because setenv may invalidate the pointer that getenv returned.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        hadOld_ = old != nullptr;
        if (old) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (hadOld_)
            ::setenv(name_.c_str(), old_.c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }

private:
    std::string name_, old_;
    // Tells a variable that was unset from one that was set to an empty text, so the right state
    // comes back.
    bool hadOld_ = false;
};

TEST(SettingsText, WritesRegistryExportFormWithEscapesAndEightHexDigits) {
    TempDir dir;
    // Neither "cfg" nor the directories below it exist yet; the first write has to create them.
    const std::string file = dir.path() + "/cfg/Vesk-sonics/Ferrox/settings.reg";
    FileSettingsStore store(file);
    ASSERT_TRUE(
        store.writeValues(kSettingsKey, {SettingValue::makeString("defbankfile", "My \"Live\" Bank.vkb"),
                                         SettingValue::makeString("defbankdir", "C:\\banks\\")}));
    ASSERT_TRUE(store.writeValues(kMidiSettingsKey, {SettingValue::makeDword("param000", 42),
                                                     SettingValue::makeDword("param001", 999)}));
    // Values keep the order they were written in, with a blank line between keys. Quotes and
    // backslashes are escaped, and numbers are padded to eight hexadecimal digits: 42 is 0000002a
    // and 999 is 000003e7.
    EXPECT_EQ(readText(file), "[SOFTWARE\\Vesk-sonics\\Ferrox]\n"
                              "\"defbankfile\"=\"My \\\"Live\\\" Bank.vkb\"\n"
                              "\"defbankdir\"=\"C:\\\\banks\\\\\"\n"
                              "\n"
                              "[SOFTWARE\\Vesk-sonics\\Ferrox\\MIDI]\n"
                              "\"param000\"=dword:0000002a\n"
                              "\"param001\"=dword:000003e7\n");

    std::string text;
    ASSERT_TRUE(store.readString(kSettingsKey, "defbankfile", text));
    EXPECT_EQ(text, "My \"Live\" Bank.vkb");
    ASSERT_TRUE(store.readString(kSettingsKey, "DEFBANKDIR", text)); // registry names ignore case
    EXPECT_EQ(text, "C:\\banks\\");
    std::uint32_t n = 0;
    ASSERT_TRUE(store.readDword(kMidiSettingsKey, "param001", n));
    EXPECT_EQ(n, 999u);
    EXPECT_FALSE(store.readDword(kSettingsKey, "defbankfile", n)); // a string is not a number
    EXPECT_FALSE(store.readDword(kMidiSettingsKey, "param002", n));
}

TEST(SettingsText, ValueLinesParseOnlyInTheirExactForm) {
    struct Case {
        const char* line;
        bool ok;
        SettingValue::Type type;
        const char* text;
        std::uint32_t dword;
    };
    // One to eight hexadecimal digits in either case are accepted, so "3e7" reads as 3*256 + 14*16
    // + 7 = 999. Blanks in front and a carriage return at the end are tolerated, but not blanks
    // around the equals sign. Only the escapes for backslash and quote are known.
    const Case cases[] = {
        {"\"a\"=dword:0000002a", true, SettingValue::Type::Dword, "", 42},
        {"\"a\"=dword:FFFFFFFF", true, SettingValue::Type::Dword, "", 0xffffffffu},
        {"\"a\"=dword:3e7", true, SettingValue::Type::Dword, "", 999},
        {"  \"a\"=dword:00000001\r", true, SettingValue::Type::Dword, "", 1},
        {"\"a\"=\"x \\\\ \\\" y\"", true, SettingValue::Type::String, "x \\ \" y", 0},
        {"\"a\"=\"\"", true, SettingValue::Type::String, "", 0},
        {"\"a\"=dword:000000001", false, {}, "", 0}, // nine digits
        {"\"a\"=dword:", false, {}, "", 0},
        {"\"a\"=dword:0000002g", false, {}, "", 0},
        {"\"a\"=dword:-1", false, {}, "", 0},
        {"\"a\"=\"unterminated", false, {}, "", 0},
        {"\"a\"=\"bad \\n escape\"", false, {}, "", 0},
        {"\"a\"=\"x\" trailing", false, {}, "", 0},
        {"\"a\" = \"x\"", false, {}, "", 0},
        {"\"\"=\"x\"", false, {}, "", 0},
        {"a=\"x\"", false, {}, "", 0},
        {"\"a\"=hex:01,02", false, {}, "", 0},
        {"", false, {}, "", 0},
    };
    for (const Case& c : cases) {
        SettingValue v;
        bool ok = SettingsDocument::parseValue(c.line, v);
        EXPECT_EQ(ok, c.ok) << c.line;
        // The value has meaning only after a successful parse, and refused cases have no expected
        // content to compare.
        if (!ok || !c.ok) continue;
        EXPECT_EQ(v.name, "a") << c.line;
        EXPECT_EQ(v.type, c.type) << c.line;
        if (c.type == SettingValue::Type::String)
            EXPECT_EQ(v.text, c.text) << c.line;
        else
            EXPECT_EQ(v.dword, c.dword) << c.line;
    }
}

TEST(SettingsText, TextsWithLineBreaksOrZeroBytesAreRefused) {
    TempDir dir;
    FileSettingsStore store(dir.path() + "/settings.reg");
    EXPECT_FALSE(store.writeString(kSettingsKey, "defbankfile", "two\nlines"));
    // The length is given because a plain literal would end at the zero byte: four letters, the
    // zero and four more make 9.
    EXPECT_FALSE(store.writeString(kSettingsKey, "defbankfile", std::string("zero\0byte", 9)));
    EXPECT_FALSE(store.writeString(kSettingsKey, "", "no name"));
    // A closing bracket inside a key name would end the section header early when the file is read
    // back.
    EXPECT_FALSE(store.writeString("bad]key", "a", "x"));
    // All four writes were refused before anything touched the disk.
    EXPECT_FALSE(fs::exists(dir.path() + "/settings.reg"));
}

TEST(SettingsFile, EditsByHandSurviveAWrite) {
    TempDir dir;
    const std::string file = dir.path() + "/settings.reg";
    // A file as a person might leave it: Windows line ends, a key in lower case, a comment, a type
    // the store does not read, a broken number and a name given twice.
    writeText(file, "Windows Registry Editor Version 5.00\r\n"
                    "\r\n"
                    "[software\\vesk-sonics\\ferrox\\midi]\r\n"
                    "; my controller layout\r\n"
                    "\"param000\"=dword:00000007\r\n"
                    "\"param001\"=hex:01,02\r\n"
                    "\"param002\"=dword:zz\r\n"
                    "\"param003\"=dword:00000001\r\n"
                    "\"param003\"=dword:00000002\r\n"
                    "[Other\\Key]\r\n"
                    "\"x\"=\"y\"\r\n");
    FileSettingsStore store(file);
    std::uint32_t n = 0;
    ASSERT_TRUE(store.readDword(kMidiSettingsKey, "param000", n));
    EXPECT_EQ(n, 7u);
    EXPECT_FALSE(store.readDword(kMidiSettingsKey, "param001", n));
    EXPECT_FALSE(store.readDword(kMidiSettingsKey, "param002", n));
    ASSERT_TRUE(store.readDword(kMidiSettingsKey, "param003", n));
    EXPECT_EQ(n, 2u); // the last line of a name counts

    // The three values cover three cases: param002 stands on an unreadable line, param003 on two
    // lines, and param004 is new to the key.
    ASSERT_TRUE(store.writeValues(kMidiSettingsKey, {SettingValue::makeDword("param002", 5),
                                                     SettingValue::makeDword("param003", 3),
                                                     SettingValue::makeDword("param004", 4)}));
    // The broken line is replaced where it stands, the two lines of param003 become one, and the
    // new value goes to the end of its own section. Header spelling, comment, unknown type and the
    // other key are kept, while line ends become plain line feeds.
    EXPECT_EQ(readText(file), "Windows Registry Editor Version 5.00\n"
                              "\n"
                              "[software\\vesk-sonics\\ferrox\\midi]\n"
                              "; my controller layout\n"
                              "\"param000\"=dword:00000007\n"
                              "\"param001\"=hex:01,02\n"
                              "\"param002\"=dword:00000005\n"
                              "\"param003\"=dword:00000003\n"
                              "\"param004\"=dword:00000004\n"
                              "\n"
                              "[Other\\Key]\n"
                              "\"x\"=\"y\"\n");
}

TEST(SettingsFile, DamagedContentReadsAsMissingValuesNeverAsACrash) {
    TempDir dir;
    const std::string file = dir.path() + "/settings.reg";
    // The fixed seed makes each run damage the text in the same way, so the round number in a
    // failure message is enough to reproduce it.
    std::mt19937 rng(20240501);
    const std::string valid = "[SOFTWARE\\Vesk-sonics\\Ferrox\\MIDI]\n\"param000\"=dword:00000014\n";
    for (int round = 0; round < 300; ++round) {
        std::string text = valid;
        // Damage: overwrite, insert or cut bytes at random places, zero bytes and high bytes included.
        int edits = 1 + static_cast<int>(rng() % 6);
        for (int e = 0; e < edits; ++e) {
            // The position may equal the size, which is valid for inserting at the end and for
            // resizing. Overwriting needs an existing byte and does nothing there.
            size_t at = rng() % (text.size() + 1);
            char byte = static_cast<char>(rng() & 0xff);
            switch (rng() % 3) {
            case 0:
                if (at < text.size()) text[at] = byte;
                break;
            case 1:
                text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), byte);
                break;
            default:
                text.resize(at);
                break;
            }
        }
        writeText(file, text);
        FileSettingsStore store(file);
        std::vector<SettingValue> values;
        // A damaged section header can make the key disappear, so a failed read is accepted here
        // and only the returned values are checked.
        if (store.readKey(kMidiSettingsKey, values)) {
            for (const SettingValue& v : values) {
                std::string line;
                EXPECT_TRUE(SettingsDocument::formatValue(v, line)); // only well-formed values come back
            }
        }
        // A write over the damaged file keeps working and its own value reads back.
        ASSERT_TRUE(store.writeDword(kMidiSettingsKey, "param047", 106u)) << round;
        std::uint32_t n = 0;
        ASSERT_TRUE(store.readDword(kMidiSettingsKey, "param047", n)) << round;
        EXPECT_EQ(n, 106u);
    }
}

TEST(SettingsFile, UnreadableStoreReadsNothingAndIsNotReplaced) {
    TempDir dir;
    const std::string file = dir.path() + "/settings.reg";
    fs::create_directories(file); // a directory where the file should be
    FileSettingsStore store(file);
    std::vector<SettingValue> values;
    EXPECT_FALSE(store.readKey(kMidiSettingsKey, values));
    EXPECT_TRUE(values.empty());
    // The write fails because the existing content could not be read; going on would lose whatever
    // is there.
    EXPECT_FALSE(store.writeDword(kMidiSettingsKey, "param000", 1));
    EXPECT_TRUE(fs::is_directory(file));
}

// Runs `op` on a thread of its own. If it has not finished after 5 s it is taken to be stuck opening one of
// the FIFOs, and their writing ends are opened and closed until it returns, so that a failing test ends. True
// when it finished by itself.
bool finishesUnaided(const std::vector<std::string>& fifos, const std::function<void()>& op) {
    // The launch policy is stated because the default one may defer the operation until someone
    // waits for it, and then it would never become ready here.
    auto done = std::async(std::launch::async, op);
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return true;
    while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        for (const std::string& fifo : fifos) {
            // Opening the writing end releases a reader blocked in open, and closing it again
            // gives that reader end of file. The loop repeats because one operation may open
            // several FIFOs in turn.
            int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); // fails at once while nobody reads
            if (fd >= 0) ::close(fd);
        }
    return false;
}

// Opening a FIFO for reading normally blocks until a writer appears, so a store that opened its
// layers without care would hang here.
TEST(SettingsFile, FifoInAnyLayerIsSkippedLikeAnUnreadableFile) {
    struct Case {
        const char* where;
        bool userIsFifo;
        bool firstDefaultIsFifo;
    };
    const Case cases[] = {
        {"user file", true, false},
        {"first default layer", false, true},
        {"every layer but the last", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        TempDir dir;
        const std::string user = dir.path() + "/home/settings.reg";
        const std::string first = dir.path() + "/site/settings.reg";
        const std::string last = dir.path() + "/vendor/settings.reg";
        // Only the last layer holds the value, 0x63 = 99, so the read succeeds only if it gets
        // past every FIFO before it.
        writeText(last, "[SOFTWARE\\Vesk-sonics\\Ferrox\\MIDI]\n\"param001\"=dword:00000063\n");
        std::vector<std::string> fifos;
        for (const auto& [path, isFifo] :
             {std::pair{user, c.userIsFifo}, std::pair{first, c.firstDefaultIsFifo}}) {
            if (!isFifo) continue;
            fs::create_directories(fs::path(path).parent_path());
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            fifos.push_back(path);
        }
        // Layers are searched in this order: the user file, then the default files as listed.
        FileSettingsStore store(user, {first, last});

        std::uint32_t n = 0;
        bool read = false;
        EXPECT_TRUE(finishesUnaided(fifos, [&] { read = store.readDword(kMidiSettingsKey, "param001", n); }))
            << "reading blocked on a FIFO";
        EXPECT_TRUE(read);
        EXPECT_EQ(n, 99u);

        bool wrote = true;
        EXPECT_TRUE(finishesUnaided(fifos, [&] {
            wrote = store.writeDword(kMidiSettingsKey, "param002", 1);
        })) << "writing blocked on a FIFO";
        // A store that cannot be read is not replaced; a FIFO in a default layer does not concern the writer.
        EXPECT_EQ(wrote, !c.userIsFifo);
        // Neither reading nor writing may have replaced a FIFO with a regular file.
        for (const std::string& fifo : fifos)
            EXPECT_TRUE(fs::is_fifo(fifo));
    }
}

TEST(SettingsFile, PlantedLockSymlinkIsNotFollowed) {
    TempDir dir;
    const std::string file = dir.path() + "/settings.reg";
    const std::string victim = dir.path() + "/victim";
    // The link points at a file that does not exist. Opening the lock through it with creation
    // allowed would create that file, so its absence shows the link was not followed. Without a
    // lock the write fails and the store file is not created either.
    ASSERT_EQ(::symlink(victim.c_str(), (file + ".lock").c_str()), 0);
    FileSettingsStore store(file);
    EXPECT_FALSE(store.writeDword(kMidiSettingsKey, "param000", 1));
    EXPECT_FALSE(fs::exists(victim));
    EXPECT_FALSE(fs::exists(file));
}

TEST(SettingsFile, StoreThatCannotBeCreatedFailsItsWrites) {
    TempDir dir;
    // A regular file stands where a directory is needed, so the parent directories cannot be made.
    writeText(dir.path() + "/plainfile", "x");
    FileSettingsStore store(dir.path() + "/plainfile/Vesk-sonics/Ferrox/settings.reg");
    EXPECT_FALSE(store.createKey(kMidiSettingsKey));
    EXPECT_FALSE(store.hasKey(kMidiSettingsKey));
    // An empty path means there is no user file: writes fail and no key exists.
    FileSettingsStore nowhere("");
    EXPECT_FALSE(nowhere.createKey(kMidiSettingsKey));
    EXPECT_FALSE(nowhere.hasKey(kMidiSettingsKey));
}

// A settings file kept elsewhere through a link (as dotfile managers do) is written where the link points and
// the link stays; a folder or a FIFO where the file should be is refused with its reason and left alone.
TEST(SettingsFile, WritesFollowALinkAndRefuseWhatIsNoFile) {
    TempDir dir;
    writeText(dir.path() + "/kept.reg", "[SOFTWARE\\Vesk-sonics\\Ferrox]\n\"defbankfile\"=\"a.vkb\"\n");
    ASSERT_EQ(::symlink("kept.reg", (dir.path() + "/linked.reg").c_str()), 0);
    FileSettingsStore linked(dir.path() + "/linked.reg");
    ASSERT_TRUE(linked.writeDword(kMidiSettingsKey, "param000", 7));
    EXPECT_TRUE(fs::is_symlink(dir.path() + "/linked.reg"));
    EXPECT_NE(readText(dir.path() + "/kept.reg").find("\"param000\"=dword:00000007"), std::string::npos);
    EXPECT_NE(readText(dir.path() + "/kept.reg").find("\"defbankfile\"=\"a.vkb\""), std::string::npos);

    fs::create_directory(dir.path() + "/folder.reg");
    ASSERT_EQ(::mkfifo((dir.path() + "/pipe.reg").c_str(), 0600), 0);
    for (const char* name : {"/folder.reg", "/pipe.reg"}) {
        FileSettingsStore store(dir.path() + name);
        const FileResult r = store.writeValues(kMidiSettingsKey, {SettingValue::makeDword("param000", 1)});
        EXPECT_EQ(r.fault, FileFault::NotAFile) << name;
        EXPECT_EQ(r.path, dir.path() + name);
        std::vector<SettingValue> values;
        EXPECT_FALSE(store.readKey(kMidiSettingsKey, values)) << "read without blocking: " << name;
    }
    EXPECT_TRUE(fs::is_directory(dir.path() + "/folder.reg"));
    EXPECT_TRUE(fs::is_fifo(dir.path() + "/pipe.reg"));
}

TEST(SettingsFile, WriteLeavesOnlyTheFileAndItsLockAndKeepsTheFileMode) {
    TempDir dir;
    const std::string file = dir.path() + "/a/b/settings.reg";
    FileSettingsStore store(file);
    ASSERT_TRUE(store.createKey(kMidiSettingsKey));
    EXPECT_TRUE(store.hasKey(kMidiSettingsKey));
    EXPECT_FALSE(store.hasKey(kSettingsKey));
    EXPECT_EQ(readText(file), "[SOFTWARE\\Vesk-sonics\\Ferrox\\MIDI]\n");
    // Directories the store creates are open to their owner alone, mode 0700.
    EXPECT_EQ(fs::status(dir.path() + "/a").permissions() & fs::perms::all, fs::perms::owner_all);

    // The file is given mode 0640, which differs from a mode with owner rights only, so the check
    // after the write shows that the mode carries over to the new content.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(store.writeDword(kMidiSettingsKey, "param000", 3));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path() + "/a/b"))
        names.push_back(e.path().filename());
    // Directory iteration has no defined order, so the names are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"settings.reg", "settings.reg.lock"}));
}

TEST(SettingsFile, DefaultFilesLieUnderTheUserFileAndAreNeverWritten) {
    TempDir dir;
    const std::string user = dir.path() + "/home/settings.reg";
    const std::string first = dir.path() + "/site/settings.reg";
    const std::string second = dir.path() + "/vendor/settings.reg";
    // param001 stands in both default files with different values, 2 here and 0x63 = 99 in the
    // second, to show which layer wins.
    writeText(first, "[SOFTWARE\\Vesk-sonics\\Ferrox\\MIDI]\n\"param000\"=dword:00000001\n"
                     "\"param001\"=dword:00000002\n");
    writeText(second, "[SOFTWARE\\Vesk-sonics\\Ferrox\\MIDI]\n\"param001\"=dword:00000063\n"
                      "\"param002\"=dword:00000064\n");
    const std::string firstText = readText(first);
    FileSettingsStore store(user, {first, second});

    std::uint32_t n = 0;
    EXPECT_TRUE(store.hasKey(kMidiSettingsKey)); // the key exists machine-wide though the user has none
    ASSERT_TRUE(store.readDword(kMidiSettingsKey, "param001", n));
    // The earlier default file hides the later one for this name only; param002 still comes
    // through from the second file as 0x64 = 100.
    EXPECT_EQ(n, 2u);
    ASSERT_TRUE(store.readDword(kMidiSettingsKey, "param002", n));
    EXPECT_EQ(n, 100u);

    ASSERT_TRUE(store.writeDword(kMidiSettingsKey, "param001", 50));
    ASSERT_TRUE(store.readDword(kMidiSettingsKey, "param001", n));
    EXPECT_EQ(n, 50u);
    ASSERT_TRUE(store.readDword(kMidiSettingsKey, "param000", n));
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(readText(first), firstText);
    // The user file receives just the value that was written, 50 = 0x32. The defaults are not
    // copied into it, so later changes to them stay visible.
    EXPECT_EQ(readText(user), "[SOFTWARE\\Vesk-sonics\\Ferrox\\MIDI]\n\"param001\"=dword:00000032\n");
}

TEST(SettingsFile, CurrentUserPathsFollowTheBaseDirectoryConvention) {
    struct Case {
        const char* configHome;
        const char* home;
        const char* configDirs;
        const char* userFile;
        std::vector<std::string> defaults;
    };
    // A null entry leaves the variable unset. An empty or relative XDG_CONFIG_HOME falls back to
    // .config below the home directory, an unset or empty XDG_CONFIG_DIRS to /etc/xdg, and a
    // relative entry within that list is dropped while the absolute ones stay in order.
    const Case cases[] = {
        {"/x/cfg",
         "/home/u",
         "/etc/a:/etc/b",
         "/x/cfg/Vesk-sonics/Ferrox/settings.reg",
         {"/etc/a/Vesk-sonics/Ferrox/settings.reg", "/etc/b/Vesk-sonics/Ferrox/settings.reg"}},
        {nullptr,
         "/home/u",
         nullptr,
         "/home/u/.config/Vesk-sonics/Ferrox/settings.reg",
         {"/etc/xdg/Vesk-sonics/Ferrox/settings.reg"}},
        {"",
         "/home/u",
         "",
         "/home/u/.config/Vesk-sonics/Ferrox/settings.reg",
         {"/etc/xdg/Vesk-sonics/Ferrox/settings.reg"}},
        {"relative/cfg",
         "/home/u",
         "rel:/etc/c",
         "/home/u/.config/Vesk-sonics/Ferrox/settings.reg",
         {"/etc/c/Vesk-sonics/Ferrox/settings.reg"}},
    };
    for (const Case& c : cases) {
        // The three guards live for one round each, so the old environment is back before the next
        // case sets its own.
        ScopedEnv a("XDG_CONFIG_HOME", c.configHome);
        ScopedEnv b("HOME", c.home);
        ScopedEnv d("XDG_CONFIG_DIRS", c.configDirs);
        FileSettingsStore store = FileSettingsStore::forCurrentUser();
        EXPECT_EQ(store.userFile(), c.userFile);
        EXPECT_EQ(store.defaultFiles(), c.defaults);
    }
}

// Sixteen processes, each writing 48 values of its own one at a time into the same key of the same file;
// every one of the 768 values must survive the others' read-merge-replace cycles.
TEST(SettingsFile, SixteenConcurrentWriterProcessesLoseNoValue) {
    TempDir dir;
    const std::string file = dir.path() + "/cfg/Vesk-sonics/Ferrox/settings.reg";
    constexpr int kWriters = 16;
    constexpr int kValues = 48;
    std::vector<pid_t> children;
    int startPipe[2];
    ASSERT_EQ(::pipe(startPipe), 0);
    for (int w = 0; w < kWriters; ++w) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(startPipe[1]);
            char go;
            if (::read(startPipe[0], &go, 1) < 0) ::_exit(3); // all start together when the pipe closes
            // 768 read-merge-replace cycles queue on one lock; under a sanitizer's slow-down a writer polling
            // for it can wait longer than the store's own bound, which the Busy tests check apart.
            FileSettingsStore store(file, {}, FileSettingsStore::kBriefLockWait, std::chrono::minutes(5));
            for (int i = 0; i < kValues; ++i) {
                char name[32];
                std::snprintf(name, sizeof name, "w%02d_param%03d", w, i);
                if (!store.writeDword(kMidiSettingsKey, name, static_cast<std::uint32_t>(w * 1000 + i)))
                    ::_exit(1);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    ::close(startPipe[0]);
    ::close(startPipe[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    FileSettingsStore store(file);
    std::vector<SettingValue> values;
    ASSERT_TRUE(store.readKey(kMidiSettingsKey, values));
    EXPECT_EQ(values.size(), static_cast<size_t>(kWriters * kValues));
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kValues; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "w%02d_param%03d", w, i);
            const SettingValue* v = SettingsStore::findValue(values, name);
            ASSERT_NE(v, nullptr) << name;
            EXPECT_EQ(v->dword, static_cast<std::uint32_t>(w * 1000 + i)) << name;
        }
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(fs::path(file).parent_path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 2u); // no temporary file left behind
}

// A store file near the size cap, of 200 keys given in many pieces, names spelt in mixed case, repeated
// names and unreadable lines: every key reads as a small file would, and a write merges into it in place.
TEST(SettingsFile, LargeStoreReadsEveryValueAndMergesInPlace) {
    TempDir dir;
    const std::string file = dir.path() + "/settings.reg";
    std::mt19937 rng(20240611);
    // Raises letters at random and never lowers one, so the result still folds to the same name.
    auto mixCase = [&](std::string text) {
        for (char& c : text)
            if (std::isalpha(static_cast<unsigned char>(c)) && rng() % 2)
                c = static_cast<char>(std::toupper(c));
        return text;
    };
    auto keyName = [](int k) {
        // Key 0 is the MIDI key, the one that is later read and written through the store; the
        // others serve as surrounding content.
        if (k == 0) return std::string(kMidiSettingsKey);
        char key[64];
        std::snprintf(key, sizeof key, "SOFTWARE\\Vesk-sonics\\Other\\K%03d", k);
        return std::string(key);
    };
    // What each key must read as: names in the order they first appear, each with its last readable value.
    struct Expected {
        // Keeps the order of first appearance, which the sorted map alone would lose.
        std::vector<std::string> order; // lower case
        std::map<std::string, std::uint32_t> value;
    };
    constexpr int kKeys = 200;
    std::vector<Expected> expected(kKeys);
    std::string text = "Windows Registry Editor Version 5.00\r\n";
    // Stops 64 KiB short of 4 MiB. One round adds a header and at most 60 short lines, under 2 KiB
    // in all, so the text cannot pass 4 MiB.
    while (text.size() < 4 * 1024 * 1024 - 64 * 1024) {
        const int k = static_cast<int>(rng() % kKeys);
        text += "\r\n[" + mixCase(keyName(k)) + "]\r\n";
        for (int lines = 1 + static_cast<int>(rng() % 60); lines > 0; --lines) {
            char name[16];
            // Drawing from only 3000 names makes names repeat within a key, which later sections
            // of the same key then override.
            std::snprintf(name, sizeof name, "v%05u", static_cast<unsigned>(rng() % 3000));
            const std::uint32_t value = rng();
            char line[64];
            switch (rng() % 10) {
            case 0:
                text += "; a comment\r\n";
                break;
            case 1: // unreadable: the name keeps its earlier value
                text += "\"" + mixCase(name) + "\"=dword:zz\r\n";
                break;
            default:
                std::snprintf(line, sizeof line, "\"%s\"=dword:%08x\r\n", mixCase(name).c_str(), value);
                text += line;
                // A name enters the order with its first readable line; repeats change only the
                // value. Unreadable lines are not entered in the model at all.
                if (!expected[k].value.count(name)) expected[k].order.push_back(name);
                expected[k].value[name] = value;
            }
        }
    }
    writeText(file, text);
    FileSettingsStore store(file);

    // Every key through one parse of the file, the MIDI key also the way an instance reads it.
    auto checkKeys = [&] {
        // Parsing once and asking for each key in turn avoids reading a file of nearly 4 MiB from
        // the start for each of the 200 keys.
        SettingsDocument doc;
        doc.parse(readText(file));
        for (int k = 0; k < kKeys; ++k) {
            std::vector<SettingValue> values;
            ASSERT_TRUE(k == 0 ? store.readKey(keyName(k), values) : doc.readKey(keyName(k), values)) << k;
            ASSERT_EQ(values.size(), expected[k].order.size()) << k;
            for (size_t i = 0; i < values.size(); ++i) {
                // Names come back in the mixed case of the file, so they are folded before being
                // compared with the lower-case model.
                ASSERT_EQ(foldSettingsName(values[i].name), expected[k].order[i]) << k << " " << i;
                ASSERT_EQ(values[i].dword, expected[k].value[expected[k].order[i]]) << k << " " << i;
            }
        }
    };
    checkKeys();

    // 48 values, half of them names the key already has: those change where they stand, the rest are added.
    std::vector<SettingValue> written;
    for (int i = 0; i < 48; ++i) {
        char name[16];
        // Odd numbers give names such as "V00183" for i = 3, at most "V02867" and so within the
        // range used above, with a capital letter to test matching without regard to case. Even
        // ones give names like "new002" that the file cannot contain yet.
        std::snprintf(name, sizeof name, i % 2 ? "V%05d" : "new%03d", i % 2 ? i * 61 : i);
        written.push_back(SettingValue::makeDword(name, static_cast<std::uint32_t>(i)));
        const std::string folded = foldSettingsName(name);
        // A name the key lacks joins the end of the order; one it has keeps its place and only
        // changes its value.
        if (!expected[0].value.count(folded)) expected[0].order.push_back(folded);
        expected[0].value[folded] = static_cast<std::uint32_t>(i);
    }
    ASSERT_TRUE(store.writeValues(kMidiSettingsKey, written));
    // Goes through all 200 keys again, so it also shows that the write left the other 199
    // untouched.
    checkKeys();
}

TEST(MemoryStore, BehavesLikeTheFileStoreAndFailsOnRequest) {
    MemorySettingsStore store;
    EXPECT_FALSE(store.hasKey(kMidiSettingsKey));
    ASSERT_TRUE(store.createKey(kMidiSettingsKey));
    EXPECT_TRUE(store.hasKey("software\\VESK-SONICS\\ferrox\\midi"));
    ASSERT_TRUE(store.writeDword(kMidiSettingsKey, "param005", 300));
    // The same name in capitals, so this replaces the value instead of adding a second one.
    ASSERT_TRUE(store.writeDword(kMidiSettingsKey, "PARAM005", 301));
    std::uint32_t n = 0;
    ASSERT_TRUE(store.readDword(kMidiSettingsKey, "param005", n));
    EXPECT_EQ(n, 301u);
    // Creating the key counts as a write, together with the two values.
    EXPECT_EQ(store.writeCount(), 3);

    store.setFailWrites(true);
    EXPECT_FALSE(store.writeDword(kMidiSettingsKey, "param006", 1));
    // Reads still work at this point, so the value is missing because the failed write stored
    // nothing.
    EXPECT_FALSE(store.readDword(kMidiSettingsKey, "param006", n));
    // With reads failing, even a key that exists is reported as absent.
    store.setFailReads(true);
    EXPECT_FALSE(store.hasKey(kMidiSettingsKey));
}

TEST(SettingsStoreGlobal, InstalledStoreServesUntilCleared) {
    MemorySettingsStore memory;
    setSettingsStore(&memory);
    EXPECT_EQ(&settingsStore(), &memory);
    // Clearing comes before the local store goes out of scope, since the global one refers to it
    // by pointer. Afterwards a file store serves again.
    setSettingsStore(nullptr);
    EXPECT_NE(&settingsStore(), &memory);
    EXPECT_NE(dynamic_cast<FileSettingsStore*>(&settingsStore()), nullptr);
}

} // namespace
} // namespace ferrox
