// Tests of the file commands: round trips through real files, rejections that change nothing, dialogs and
// directories, and the default bank across instances.
#include "platform/FileDialog.h"
#include "platform/Notice.h"
#include "platform/SettingsStore.h"
#include "presets/FileFormats.h"
#include "presets/PresetFiles.h"
#include "presets/PresetSystemEffect.h"
#include "tests/platform/TestMounts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ferrox {
namespace {

// The plug-in as the derived effect behaves: while a program is selected the pushed values reach the engine
// (recorded here as the sound) but not the base, so the program is not rewritten.
class FilesEffect : public CPresetSystemEffect {
public:
    FilesEffect() : CPresetSystemEffect(nullptr) {}
    // Own parameters are recorded whether or not a program is loading, while the base sees the
    // value only outside loading. Indexes from kNumOwnParameters on are passed along but not
    // recorded.
    void setParameter(vst::int32 index, float value) override {
        if (index >= 0 && index < kNumOwnParameters) pushes.push_back({index, value});
        if (!isLoadingProgram()) CPresetSystemEffect::setParameter(index, value);
    }
    // The index is noted before the base runs, and the base call is what produces the pushes of
    // that program.
    void selectProgram(int index) override {
        selected.push_back(index);
        CPresetSystemEffect::selectProgram(index);
    }
    struct Push {
        int index;
        float value;
    };
    // Both lists grow until a test clears them, so a test clears them right before the command it
    // wants to observe.
    std::vector<Push> pushes;
    std::vector<int> selected;
};

class RecordingMenu : public ProgramMenuHook {
public:
    // The name is copied into a string, so a program that is renamed later does not change what
    // was recorded.
    void renameEntry(int index, const char* name) override { renames.push_back({index, name}); }
    std::vector<std::pair<int, std::string>> renames;
};

// Everything a command may change, compared bit for bit.
struct Snapshot {
    std::vector<ProgramData> programs;
    std::vector<int> controllers;
    int current = 0;

    // memcmp covers the whole name field, including the bytes behind the terminator, and compares
    // floats by their bits, so 0.0 and -0.0 count as different. The loop takes its length from the
    // left side; both sides must come from snapshot(), which always stores kNumPrograms entries.
    bool operator==(const Snapshot& o) const {
        if (current != o.current || controllers != o.controllers) return false;
        for (size_t k = 0; k < programs.size(); ++k)
            if (std::memcmp(programs[k].name, o.programs[k].name, sizeof programs[k].name) != 0 ||
                std::memcmp(programs[k].values, o.programs[k].values, sizeof programs[k].values) != 0)
                return false;
        return true;
    }
};

// The result holds copies, so a test may overwrite single entries, such as the current program, to
// leave them out of a comparison.
Snapshot snapshot(CPresetSystemEffect& e) {
    Snapshot s;
    for (int k = 0; k < kNumPrograms; ++k)
        s.programs.push_back(programData(*e.getProgramRecord(k)));
    for (int p = 0; p < kNumOwnParameters; ++p)
        s.controllers.push_back(e.getControllerOfParameter(p));
    s.current = e.getCurrentProgram();
    return s;
}

// A file that cannot be opened gives an empty vector, so callers check the size before they look
// at single bytes.
std::vector<unsigned char> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncating matters where one path is used again for shorter contents: no tail of the previous
// file may remain.
void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The file writers return arrays of a fixed size for each format. As vectors they can be
// shortened, patched and kept side by side in one table.
template <size_t N> std::vector<unsigned char> bytesOf(const std::array<unsigned char, N>& a) {
    return std::vector<unsigned char>(a.begin(), a.end());
}

// Stores the lowest byte first whatever the byte order of the machine: 1.5f has the bits 3fc00000
// and becomes 00 00 c0 3f. The four bytes must already exist at the offset.
void putFloat(std::vector<unsigned char>& bytes, size_t offset, float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<unsigned char>(bits >> (8 * i));
}

// The result has no trailing slash unless it is the root, while the directories in the dialogs end
// in one, so the tests append it. A failed call gives an empty string.
std::string currentDirectory() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

// Fills the bank with seeded names of every length and random values.
void scramble(CPresetSystemEffect& e, unsigned seed) {
    // A fixed seed repeats the same bank, and another seed gives different contents to overwrite
    // it with.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    for (int k = 0; k < kNumPrograms; ++k) {
        std::string name;
        // The length runs from 0 to 24 and wraps: with seed 1, program 0 gets one letter, program
        // 23 gets 24 and program 24 an empty name.
        for (int i = 0; i < (k + static_cast<int>(seed)) % 25; ++i)
            name += static_cast<char>('A' + rng() % 26);
        // Writing to the record goes past the effect's own setParameter and selectProgram, so
        // filling the bank leaves no entry in pushes or selected.
        CProgram* p = e.getProgramRecord(k);
        p->setName(name.c_str());
        for (int i = 0; i < kNumOwnParameters; ++i)
            p->setParameter(static_cast<unsigned>(i), value(rng));
    }
}

// Builds a bank without touching any effect. The seed is part of each name ("Bank5 prog 3"), so a
// failed comparison shows which bank a program came from.
std::unique_ptr<BankData> randomBank(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    auto bank = std::make_unique<BankData>();
    for (int k = 0; k < kBankPrograms; ++k) {
        std::snprintf(bank->programs[k].name, sizeof bank->programs[k].name, "Bank%u prog %d", seed, k);
        for (float& v : bank->programs[k].values)
            v = value(rng);
    }
    return bank;
}

class PresetFilesTest : public ::testing::Test {
protected:
    // The store and the notice service must be in place before the effect is built, because its
    // constructor already reads or writes the MIDI map. Notices of the effect go to effectNotices
    // and those of the file commands to notices, so the counts in the tests concern the commands
    // alone.
    PresetFilesTest() {
        setSettingsStore(&store);
        setNoticeService(&effectNotices);
        char pattern[] = "/tmp/ferrox-files-XXXXXX";
        dir = mkdtemp(pattern);
        effect = std::make_unique<FilesEffect>();
        files = std::make_unique<PresetFiles>(*effect, dialogs, notices, store);
        files->setProgramMenu(&menu);
    }
    // Tears down in reverse: files works on the effect and goes first, and the effect goes while
    // the services it was given are still set. The directory is removed last.
    ~PresetFilesTest() override {
        files.reset();
        effect.reset();
        setSettingsStore(nullptr);
        setNoticeService(nullptr);
        removeTree(dir);
    }
    // Empties a directory from the bottom up, since rmdir refuses one that still has entries. A
    // path that cannot be opened as a directory goes straight to rmdir.
    static void removeTree(const std::string& path) {
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string name = e->d_name;
                if (name == "." || name == "..") continue;
                const std::string child = path + "/" + name;
                struct stat st;
                // lstat looks at the entry itself, so a link to a directory is unlinked and the
                // recursion never leaves the tree. A FIFO is removed without being opened.
                if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                    removeTree(child);
                else
                    unlink(child.c_str());
            }
            closedir(d);
        }
        rmdir(path.c_str());
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    // The order of readdir is unspecified, so a caller that compares the whole list has to sort
    // it.
    std::vector<std::string> directoryEntries() const {
        std::vector<std::string> names;
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* e = readdir(d))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    names.push_back(e->d_name);
            closedir(d);
        }
        return names;
    }

    // These objects are declared ahead of effect and files, so they outlive both, which hold on to
    // them.
    MemorySettingsStore store;
    RecordingNotice effectNotices;
    RecordingNotice notices;
    FakeFileDialog dialogs;
    RecordingMenu menu;
    std::string dir;
    std::unique_ptr<FilesEffect> effect;
    std::unique_ptr<PresetFiles> files;
};

TEST_F(PresetFilesTest, BankRoundTripRestoresEveryProgramSelectsProgramZeroAndRenamesTheMenu) {
    scramble(*effect, 1);
    const Snapshot saved = snapshot(*effect);
    dialogs.answer(path("set.vkb"));
    files->saveBank();
    const auto bytes = readBytes(path("set.vkb"));
    ASSERT_EQ(bytes.size(), kBankFileSize);
    // The fifth byte differs by file kind: 37 for a bank here, 21 for a preset and 0B for MIDI
    // settings in the tests below.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 5), "xfkV\x37");

    // Other contents and a selected program other than 0 make sure that the checks below can only
    // pass through the load itself.
    scramble(*effect, 2);
    effect->selectProgram(9);
    effect->selected.clear();
    effect->pushes.clear();
    dialogs.answer(path("set.vkb"));
    files->loadBank();
    Snapshot loaded = snapshot(*effect);
    EXPECT_EQ(loaded.current, 0);
    // A load moves the selection to program 0 by design, so the field is evened out and the
    // comparison covers the programs and the controller map.
    loaded.current = saved.current;
    EXPECT_TRUE(loaded == saved);
    EXPECT_EQ(effect->selected, std::vector<int>{0});
    // Program 0 reached the sound, in index order.
    ASSERT_EQ(effect->pushes.size(), 48u);
    for (int i = 0; i < kNumOwnParameters; ++i) {
        EXPECT_EQ(effect->pushes[i].index, i);
        EXPECT_EQ(effect->pushes[i].value, saved.programs[0].values[i]);
    }
    ASSERT_EQ(menu.renames.size(), 61u);
    for (int k = 0; k < kNumPrograms; ++k) {
        EXPECT_EQ(menu.renames[k].first, k);
        EXPECT_EQ(menu.renames[k].second, std::string(saved.programs[k].name));
    }
    EXPECT_EQ(notices.count(), 0);

    dialogs.answer(path("again.vkb"));
    files->saveBank();
    // Saving what was loaded must give the same bytes, so nothing was lost or rounded on the way
    // through the effect.
    EXPECT_EQ(readBytes(path("again.vkb")), bytes);
}

TEST_F(PresetFilesTest, PresetRoundTripKeepsTheCurrentProgramAndTheNameRules) {
    struct Case {
        std::string name;
        std::string field;
    };
    // The first name has 24 letters and fills the field completely, leaving no room for a
    // terminator in the file. The second has 5 characters and is padded with 19 zero bytes; the
    // explicit count is needed because a literal would end at its first zero.
    const Case cases[] = {{"ABCDEFGHIJKLMNOPQRSTUVWX", "ABCDEFGHIJKLMNOPQRSTUVWX"},
                          {"Dub 1", "Dub 1" + std::string(19, '\0')}};
    scramble(*effect, 3);
    // A program other than 0 distinguishes loading into the current program from loading into the
    // first one.
    effect->selectProgram(7);
    for (const Case& c : cases) {
        effect->getProgramRecord(7)->setName(c.name.c_str());
        const ProgramData before = programData(*effect->getProgramRecord(7));
        dialogs.answer(path("one.vkp"));
        files->savePreset();
        const auto bytes = readBytes(path("one.vkp"));
        ASSERT_EQ(bytes.size(), kPresetFileSize);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 5), "xfkV\x21");
        // The name field follows the five header bytes and takes offsets 5 to 28, so the values
        // begin at 29.
        EXPECT_EQ(std::string(bytes.begin() + 5, bytes.begin() + 29), c.field);

        effect->getProgramRecord(7)->setName("changed");
        for (int i = 0; i < kNumOwnParameters; ++i)
            effect->getProgramRecord(7)->setParameter(static_cast<unsigned>(i), 0.125f);
        // Taken after the current program was overwritten, so it shows the state right before the
        // load. Entry 7 is the one the load may change and is copied across before the comparison.
        const Snapshot others = snapshot(*effect);
        effect->selected.clear();
        dialogs.answer(path("one.vkp"));
        files->loadPreset();
        EXPECT_EQ(effect->getCurrentProgram(), 7);
        EXPECT_EQ(effect->selected, std::vector<int>{7});
        const ProgramData after = programData(*effect->getProgramRecord(7));
        EXPECT_STREQ(after.name, c.name.c_str());
        EXPECT_EQ(std::memcmp(after.values, before.values, sizeof after.values), 0);
        Snapshot now = snapshot(*effect);
        now.programs[7] = others.programs[7];
        EXPECT_TRUE(now == others); // no other program moved

        dialogs.answer(path("two.vkp"));
        files->savePreset();
        EXPECT_EQ(readBytes(path("two.vkp")), bytes);
    }
}

TEST_F(PresetFilesTest, MidiSettingsRoundTripAndUnassignedEntries) {
    // Every third parameter is unassigned and the others get p * 5 modulo 128, for example 26 gets
    // 130 - 128 = 2. As 5 shares no factor with 128, no controller occurs twice, and no assignment
    // takes one away from another parameter.
    for (int p = 0; p < kNumOwnParameters; ++p)
        effect->assignController(p, p % 3 == 0 ? kNotAssigned : (p * 5) % 128);
    const std::vector<int> saved = snapshot(*effect).controllers;
    dialogs.answer(path("map.vkm"));
    files->saveMidiSettings();
    const auto bytes = readBytes(path("map.vkm"));
    ASSERT_EQ(bytes.size(), kMidiFileSize);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 5), "xfkV\x0B");

    // Controllers 127 down to 80 replace the saved map. No parameter keeps its saved controller
    // this way, so the load has to restore each assignment and also clear the ones that were
    // unassigned.
    for (int p = 0; p < kNumOwnParameters; ++p)
        effect->assignController(p, 127 - p);
    dialogs.answer(path("map.vkm"));
    files->loadMidiSettings();
    EXPECT_EQ(snapshot(*effect).controllers, saved);
    dialogs.answer(path("again.vkm"));
    files->saveMidiSettings();
    EXPECT_EQ(readBytes(path("again.vkm")), bytes);

    // 999 for "Mod Source" (12) leaves it unassigned, whatever it had.
    effect->assignController(12, 41);
    MidiSettingsData midi;
    // Each parameter gets the controller of its own number, which makes the neighbour check below
    // easy to read: 13 must still map to 13.
    for (int p = 0; p < kNumOwnParameters; ++p)
        midi.controllers[p] = p;
    midi.controllers[12] = 999;
    writeBytes(path("nine.vkm"), bytesOf(writeMidiSettingsFile(midi)));
    dialogs.answer(path("nine.vkm"));
    files->loadMidiSettings();
    EXPECT_EQ(effect->getControllerOfParameter(12), kNotAssigned);
    EXPECT_EQ(effect->getControllerOfParameter(13), 13);
    EXPECT_EQ(notices.count(), 0);
}

TEST_F(PresetFilesTest, ValuesOutsideTheRangeLoadLimited) {
    ProgramData p;
    std::strcpy(p.name, "Hot");
    for (float& v : p.values)
        v = 0.5f;
    // The file is built with valid values and patched afterwards, so the loader meets the raw
    // numbers whatever the writer does with such values.
    auto bytes = bytesOf(writePresetFile(p));
    // Values start at 29, behind 5 header and 24 name bytes, and take 4 bytes each, so parameter 3
    // sits at offset 41. Parameter 5 stays at 0.5 to show that only the patched values are
    // limited.
    putFloat(bytes, 29 + 4 * 3, 1.5f);
    putFloat(bytes, 29 + 4 * 4, -3.0f);
    writeBytes(path("hot.vkp"), bytes);
    dialogs.answer(path("hot.vkp"));
    files->loadPreset();
    const CProgram* record = effect->getProgramRecord(effect->getCurrentProgram());
    EXPECT_EQ(record->getParameter(3), 1.0f);
    EXPECT_EQ(record->getParameter(4), 0.0f);
    EXPECT_EQ(record->getParameter(5), 0.5f);
}

// Each rejected file shows its one message and leaves programs, map, current program and sound as they were.
TEST_F(PresetFilesTest, RejectedFilesChangeNothing) {
    scramble(*effect, 4);
    effect->selectProgram(5);
    auto bank = randomBank(5);
    const auto bankBytes = bytesOf(writeBankFile(*bank));
    const auto presetBytes = bytesOf(writePresetFile(bank->programs[3]));
    MidiSettingsData midi;
    for (int p = 0; p < kNumOwnParameters; ++p)
        midi.controllers[p] = 100 - p;
    const auto midiBytes = bytesOf(writeMidiSettingsFile(midi));
    // The helpers take the bytes by value, so each case gets its own damaged copy and the good
    // file stays usable for the next one.
    auto truncate = [](std::vector<unsigned char> b, size_t n) {
        b.resize(n);
        return b;
    };
    auto withNan = [](std::vector<unsigned char> b, size_t offset) {
        putFloat(b, offset, std::numeric_limits<float>::quiet_NaN());
        return b;
    };
    // Only the four identifier bytes change; the kind byte and the length stay valid, so the
    // identifier alone causes the rejection.
    auto withId = [](std::vector<unsigned char> b, const char* id) {
        std::memcpy(b.data(), id, 4);
        return b;
    };
    using Command = void (PresetFiles::*)(std::uintptr_t);
    struct Case {
        const char* what;
        // A pointer to member lets one table drive different commands. unique_ptr has no ->*
        // operator, so the calls go through files.get().
        Command command;
        std::vector<unsigned char> bytes;
        const char* message;
    };
    // A complete file of another kind gets the message naming the expected kind; a wrong
    // identifier, a wrong length or a NaN gets the general one. The NaN in the bank sits at 5 +
    // 216 * 60 + 24 + 4 * 47 = 13177, the last value of the last program. A loader that applied
    // programs while reading would have changed 60 of them before it noticed.
    const Case cases[] = {
        {"preset opened as a bank", &PresetFiles::loadBank, presetBytes, "Not a bank file!"},
        {"MIDI file opened as a bank", &PresetFiles::loadBank, midiBytes, "Not a bank file!"},
        {"bank opened as a preset", &PresetFiles::loadPreset, bankBytes, "Not a preset file!"},
        {"preset opened as MIDI settings", &PresetFiles::loadMidiSettings, presetBytes,
         "Not a midi settings file!"},
        {"MIDI file starting Vkfx", &PresetFiles::loadMidiSettings, withId(midiBytes, "Vkfx"),
         "Invalid file format!"},
        {"bank with another identifier", &PresetFiles::loadBank, withId(bankBytes, "RIFF"),
         "Invalid file format!"},
        {"bank one byte short", &PresetFiles::loadBank, truncate(bankBytes, kBankFileSize - 1),
         "Invalid file format!"},
        {"bank of the header only", &PresetFiles::loadBank, truncate(bankBytes, 5), "Invalid file format!"},
        {"empty file as a bank", &PresetFiles::loadBank, {}, "Invalid file format!"},
        {"bank with NaN in its last program", &PresetFiles::loadBank,
         withNan(bankBytes, 5 + 216 * 60 + 24 + 4 * 47), "Invalid file format!"},
        {"preset one byte short", &PresetFiles::loadPreset, truncate(presetBytes, kPresetFileSize - 1),
         "Invalid file format!"},
        {"preset with NaN", &PresetFiles::loadPreset, withNan(presetBytes, 29), "Invalid file format!"},
        {"MIDI settings one byte short", &PresetFiles::loadMidiSettings,
         truncate(midiBytes, kMidiFileSize - 1), "Invalid file format!"},
        {"preset as the default bank", &PresetFiles::selectDefaultBank, presetBytes, "Not a bank file!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The name has no extension, so the commands must judge the file by its contents.
        writeBytes(path("bad"), c.bytes);
        const Snapshot before = snapshot(*effect);
        // Everything recorded is cleared for each case, so the single notice and the empty lists
        // belong to this command alone.
        effect->pushes.clear();
        effect->selected.clear();
        notices.clear();
        menu.renames.clear();
        dialogs.answer(path("bad"));
        (files.get()->*c.command)(0);
        EXPECT_TRUE(snapshot(*effect) == before);
        EXPECT_TRUE(effect->pushes.empty());
        EXPECT_TRUE(effect->selected.empty());
        EXPECT_TRUE(menu.renames.empty());
        ASSERT_EQ(notices.count(), 1);
        EXPECT_EQ(notices.entries()[0].caption, "Error...");
        EXPECT_EQ(notices.entries()[0].text, c.message);
    }
}

// Cancelled dialogs and answers without a file name do nothing and say nothing.
TEST_F(PresetFilesTest, CancelledDialogsAndEmptyNamesDoNothingSilently) {
    scramble(*effect, 6);
    const std::string answers[] = {"", dir + "/"};
    using Command = void (PresetFiles::*)(std::uintptr_t);
    const Command commands[] = {&PresetFiles::loadBank,         &PresetFiles::loadPreset,
                                &PresetFiles::loadMidiSettings, &PresetFiles::selectDefaultBank,
                                &PresetFiles::saveBank,         &PresetFiles::savePreset,
                                &PresetFiles::saveMidiSettings};
    const Snapshot before = snapshot(*effect);
    for (const std::string& a : answers)
        for (Command command : commands) {
            if (a.empty())
                dialogs.cancelNext();
            else
                dialogs.answer(a);
            (files.get()->*command)(0);
        }
    EXPECT_TRUE(snapshot(*effect) == before);
    EXPECT_EQ(notices.count(), 0);
    EXPECT_TRUE(effect->selected.empty());
    EXPECT_FALSE(store.hasKey(kSettingsKey));
    EXPECT_TRUE(directoryEntries().empty());
}

// A chosen file that cannot be read is refused at once with a notice naming it and the reason, and changes
// nothing; a FIFO or a device never holds the command up.
TEST_F(PresetFilesTest, UnreadableChoicesAreRefusedWithTheirReason) {
    scramble(*effect, 6);
    mkdir(path("folder.vkb").c_str(), 0755);
    mkfifo(path("pipe.vkb").c_str(), 0644);
    symlink("nothing-here.vkb", path("dangling.vkb").c_str());
    symlink("loop-b.vkb", path("loop-a.vkb").c_str());
    symlink("loop-a.vkb", path("loop-b.vkb").c_str());
    { std::ofstream(path("huge.vkb")) << "xfkV7"; }
    truncate(path("huge.vkb").c_str(), 64 * 1024 + 1); // past the largest file a load takes
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {path("missing.vkb"), "no such file"},
        {path("gone/x.vkb"), "no such folder"},
        {path("folder.vkb"), "not a file"},
        {path("pipe.vkb"), "not a file"},
        {"/dev/zero", "not a file"},
        {path("dangling.vkb"), "the link names no file"},
        {path("loop-a.vkb"), "the links go round in a loop"},
        {path("huge.vkb"), "file too large"},
    };
    using Command = void (PresetFiles::*)(std::uintptr_t);
    const Command commands[] = {&PresetFiles::loadBank, &PresetFiles::loadPreset,
                                &PresetFiles::loadMidiSettings, &PresetFiles::selectDefaultBank};
    const Snapshot before = snapshot(*effect);
    for (const Case& c : cases)
        for (Command command : commands) {
            SCOPED_TRACE(c.path);
            notices.clear();
            dialogs.answer(c.path);
            (files.get()->*command)(0);
            ASSERT_EQ(notices.count(), 1);
            EXPECT_EQ(notices.entries()[0].caption, "Error...");
            EXPECT_EQ(notices.entries()[0].text, "Could not load \"" + c.path + "\": " + c.reason + ".");
        }
    EXPECT_TRUE(snapshot(*effect) == before);
    EXPECT_TRUE(effect->selected.empty());
    EXPECT_TRUE(menu.renames.empty());
    EXPECT_FALSE(store.hasKey(kSettingsKey));
}

TEST_F(PresetFilesTest, DialogsCarryTheirTitlesFiltersAndExtensions) {
    using Command = void (PresetFiles::*)(std::uintptr_t);
    struct Case {
        Command command;
        FileDialogRequest::Kind kind;
        const char* title;
        const char* label;
        const char* pattern;
        const char* extension;
    };
    const auto Open = FileDialogRequest::Kind::Open;
    const auto Save = FileDialogRequest::Kind::Save;
    const Case cases[] = {
        {&PresetFiles::loadBank, Open, "Select bank to load...", "Vesk Banks", "*.vkb", "vkb"},
        {&PresetFiles::saveBank, Save, "Save bank as...", "Vesk Banks", "*.vkb", "vkb"},
        {&PresetFiles::selectDefaultBank, Open, "Select default bank...", "Vesk Banks", "*.vkb", "vkb"},
        {&PresetFiles::loadPreset, Open, "Select preset to load...", "Vesk Presets", "*.vkp", "vkp"},
        {&PresetFiles::savePreset, Save, "Save preset as...", "Vesk Presets", "*.vkp", "vkp"},
        {&PresetFiles::loadMidiSettings, Open, "Select midi settings to load...", "Vesk Midi", "*.vkm",
         "vkm"},
        {&PresetFiles::saveMidiSettings, Save, "Save midi settings as...", "Vesk Midi", "*.vkm", "vkm"},
    };
    for (const Case& c : cases) {
        // The request is recorded even though the dialog is cancelled, so no file is needed to
        // inspect it.
        dialogs.cancelNext();
        (files.get()->*c.command)(0x5a00001);
        const FileDialogRequest& r = dialogs.requests().back();
        SCOPED_TRACE(c.title);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.title, c.title);
        ASSERT_EQ(r.filters.size(), 2u);
        EXPECT_EQ(r.filters[0].label, "All Files");
        EXPECT_EQ(r.filters[0].pattern, "*.*");
        EXPECT_EQ(r.filters[1].label, c.label);
        EXPECT_EQ(r.filters[1].pattern, c.pattern);
        EXPECT_EQ(r.selectedFilter, 1);
        EXPECT_EQ(r.defaultExtension, c.extension);
        EXPECT_EQ(r.ownerWindow, 0x5a00001u);
        // Nothing has been chosen yet and a cancelled dialog does not move the directory, so each
        // request still starts in the process's directory and has no name to suggest.
        EXPECT_EQ(r.initialDirectory, currentDirectory() + "/");
        EXPECT_EQ(r.initialName, "");
    }
}

// The process's directory never moves; every dialog starts where the last one ended, with its kind's name.
TEST_F(PresetFilesTest, DialogsShareTheLastDirectoryAndTheProcessDirectoryStays) {
    const std::string start = currentDirectory();
    // The bank goes to the subdirectory and the preset to its parent, which makes it visible which
    // command set the directory last.
    mkdir(path("sub").c_str(), 0755);
    scramble(*effect, 8);
    const Snapshot saved = snapshot(*effect);
    dialogs.answer(path("sub/live.vkb"));
    files->saveBank();
    EXPECT_EQ(currentDirectory(), start);
    EXPECT_EQ(files->lastDirectory(), path("sub/"));
    EXPECT_EQ(files->bankFileName(), "live.vkb");

    dialogs.answer(path("lead.vkp"));
    files->savePreset();
    // The preset dialog opens where the bank was saved; only its own answer moves the directory
    // on, as the next line shows.
    EXPECT_EQ(dialogs.requests().back().initialDirectory, path("sub/"));
    EXPECT_EQ(files->lastDirectory(), dir + "/");
    EXPECT_EQ(files->presetFileName(), "lead.vkp");

    dialogs.cancelNext();
    files->loadBank();
    EXPECT_EQ(dialogs.requests().back().initialDirectory, dir + "/");
    // The directory is shared but the names are not: saving lead.vkp in between left the bank's
    // name alone.
    EXPECT_EQ(dialogs.requests().back().initialName, "live.vkb");
    dialogs.cancelNext();
    files->loadPreset();
    EXPECT_EQ(dialogs.requests().back().initialName, "lead.vkp");

    // Loads read by full path as well: the bank is found although the process sits elsewhere.
    scramble(*effect, 9);
    dialogs.answer(path("sub/live.vkb"));
    files->loadBank();
    EXPECT_EQ(currentDirectory(), start);
    Snapshot loaded = snapshot(*effect);
    loaded.current = saved.current;
    EXPECT_TRUE(loaded == saved);
    EXPECT_EQ(effect->selected.back(), 0);
}

TEST_F(PresetFilesTest, SavingReplacesTheWholeFileKeepsItsModeAndFollowsLinks) {
    scramble(*effect, 10);
    dialogs.answer(path("real.vkb"));
    files->saveBank();
    // An unusual mode is needed here, since a newly created file could have a common one by
    // chance.
    ASSERT_EQ(chmod(path("real.vkb").c_str(), 0640), 0);
    // The target is relative and counts from the directory of the link, not from that of the
    // process, so the save has to resolve it there.
    ASSERT_EQ(symlink("real.vkb", path("link.vkb").c_str()), 0);
    scramble(*effect, 11);
    dialogs.answer(path("link.vkb"));
    files->saveBank();
    struct stat st;
    // lstat describes the link itself and stat the file behind it. Both are needed: the link must
    // still be a link, and the real file must have kept its mode.
    ASSERT_EQ(lstat(path("link.vkb").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(path("real.vkb").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    auto bank = std::make_unique<BankData>();
    const auto bytes = readBytes(path("real.vkb"));
    ASSERT_EQ(parseBankFile(bytes.data(), bytes.size(), *bank), FileCheck::Ok);
    // The last program proves that the new bank arrived through the link: its name had (60 + 10) %
    // 25 = 20 letters before and has 21 now.
    EXPECT_STREQ(bank->programs[60].name, effect->getProgramRecord(60)->name());
    std::vector<std::string> names = directoryEntries();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"link.vkb", "real.vkb"})); // no temporary file left
}

// Every save that fails says so, naming the file and the reason, and leaves the old file byte for byte: a
// full disk, a writable file in a folder where no file may be made (the old in-place fallback truncated it),
// a folder that is gone, a folder or a FIFO at the path.
TEST_F(PresetFilesTest, AFailedSaveIsReportedWithTheFileAndTheReasonAndKeepsTheOldFile) {
    scramble(*effect, 20);
    chmod(dir.c_str(), 0755);                        // "nobody" may look in
    const std::vector<unsigned char> old(221, 0x6f); // an old preset's size, whatever the command
    test::TmpfsMount small(path("small"), 64 * 1024);
    if (small.mounted()) {
        writeBytes(path("small/old"), old);
        small.fill();
    }
    mkdir(path("locked").c_str(), 0755);
    writeBytes(path("locked/old"), old);
    chmod(path("locked/old").c_str(), 0666);
    chmod(path("locked").c_str(), 0555);
    mkdir(path("folder").c_str(), 0755);
    mkfifo(path("pipe").c_str(), 0644);
    struct Case {
        std::string target;
        const char* reason;
        bool unprivileged; // as "nobody" when the test runs as root, who passes every permission check
    };
    std::vector<Case> cases = {
        {path("locked/old"), "no permission", true},
        {path("gone/new"), "no such folder", false},
        {path("folder"), "not a file", false},
        {path("pipe"), "not a file", false},
    };
    if (small.mounted())
        cases.push_back({path("small/old"), "disk full", false});
    else
        std::printf("  [ skipped ] the full disk: no tmpfs can be mounted here\n");
    using Command = void (PresetFiles::*)(std::uintptr_t);
    const Command commands[] = {&PresetFiles::saveBank, &PresetFiles::savePreset,
                                &PresetFiles::saveMidiSettings};
    for (const Case& c : cases)
        for (Command command : commands) {
            SCOPED_TRACE(c.target);
            notices.clear();
            struct stat before = {};
            const bool existed = lstat(c.target.c_str(), &before) == 0;
            dialogs.answer(c.target);
            const bool root = c.unprivileged && geteuid() == 0;
            if (root) {
                ASSERT_EQ(seteuid(65534), 0);
            }
            (files.get()->*command)(0);
            if (root) {
                ASSERT_EQ(seteuid(0), 0);
            }
            ASSERT_EQ(notices.count(), 1);
            EXPECT_EQ(notices.entries()[0].caption, "Error...");
            EXPECT_EQ(notices.entries()[0].text, "Could not save \"" + c.target + "\": " + c.reason + ".");
            struct stat after = {};
            EXPECT_EQ(lstat(c.target.c_str(), &after) == 0, existed);
            EXPECT_EQ(after.st_mode, before.st_mode) << "still what it was";
            if (S_ISREG(before.st_mode)) {
                EXPECT_EQ(readBytes(c.target), old) << "the old file byte for byte";
            }
        }
    chmod(path("locked").c_str(), 0755);
}

TEST_F(PresetFilesTest, ReadOnlyBankFileLoads) {
    const auto bank = randomBank(12);
    writeBytes(path("locked.vkb"), bytesOf(writeBankFile(*bank)));
    ASSERT_EQ(chmod(path("locked.vkb").c_str(), 0444), 0);
    // mkdtemp creates the directory for its owner only. Without this the child could not reach the
    // file after changing its user.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    // In a child that cannot write the file (root gives up its rights first), so the check means something.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (geteuid() == 0 && seteuid(65534) != 0) _exit(3);
        const int w = open(path("locked.vkb").c_str(), O_WRONLY);
        if (w >= 0) _exit(2);
        dialogs.answer(path("locked.vkb"));
        files->loadBank();
        const bool loaded = std::strcmp(effect->getProgramRecord(60)->name(), bank->programs[60].name) == 0 &&
                            effect->getProgramRecord(60)->getParameter(7) == bank->programs[60].values[7];
        // _exit skips destructors and exit handlers, so the child neither removes the directory
        // the parent still uses nor continues with the test run.
        _exit(loaded && notices.count() == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The exit code is defined only for a normal exit; a child ended by a signal fails here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Choosing a default bank loads it into the programs at once but pushes nothing: the sound changes when a
// program is selected. Every new instance then starts from it, until it is cleared.
TEST_F(PresetFilesTest, DefaultBankLoadsAtOnceSilentlyAndServesNewInstancesUntilCleared) {
    // The state of a fresh instance, kept for the end of the test, where an instance built after
    // clearing must match it.
    const Snapshot factory = snapshot(*effect);
    const auto bank = randomBank(13);
    writeBytes(path("default.vkb"), bytesOf(writeBankFile(*bank)));
    // A program other than 0 shows that choosing a default bank keeps the selection, whereas
    // loadBank returns to program 0.
    effect->selectProgram(4);
    effect->pushes.clear();
    effect->selected.clear();

    dialogs.answer(path("default.vkb"));
    files->selectDefaultBank();
    std::string value;
    ASSERT_TRUE(store.readString(kSettingsKey, "defbankfile", value));
    EXPECT_EQ(value, "default.vkb");
    ASSERT_TRUE(store.readString(kSettingsKey, "defbankdir", value));
    EXPECT_EQ(value, dir + "/");
    // The full path is kept as the bank name here, while a normal bank command keeps only the file
    // name.
    EXPECT_EQ(files->bankFileName(), path("default.vkb"));
    for (int k = 0; k < kNumPrograms; ++k)
        EXPECT_STREQ(effect->getProgramRecord(k)->name(), bank->programs[k].name);
    EXPECT_TRUE(effect->pushes.empty());
    EXPECT_TRUE(effect->selected.empty());
    EXPECT_EQ(effect->getCurrentProgram(), 4);
    EXPECT_EQ(menu.renames.size(), 61u);
    // Selecting the same program again is enough to push its values, and they now come from the
    // new bank.
    effect->selectProgram(4);
    ASSERT_EQ(effect->pushes.size(), 48u);
    EXPECT_EQ(effect->pushes[10].value, bank->programs[4].values[10]);

    {
        FilesEffect second;
        PresetFiles secondFiles(second, dialogs, notices, store);
        // The constructors do not load the default bank; this call does, from the two settings in
        // the shared store. It also takes over the stored directory as the starting point for
        // dialogs.
        secondFiles.loadDefaultBank();
        for (int k = 0; k < kNumPrograms; ++k)
            EXPECT_STREQ(second.getProgramRecord(k)->name(), bank->programs[k].name);
        EXPECT_EQ(second.getProgramRecord(30)->getParameter(2), bank->programs[30].values[2]);
        EXPECT_TRUE(second.pushes.empty());
        EXPECT_EQ(secondFiles.lastDirectory(), dir + "/");
    }

    files->clearDefaultBank();
    ASSERT_TRUE(store.readString(kSettingsKey, "defbankfile", value));
    // Clearing stores empty strings and keeps both values, so the reads succeed and the empty text
    // means that there is no default.
    EXPECT_EQ(value, "");
    ASSERT_TRUE(store.readString(kSettingsKey, "defbankdir", value));
    EXPECT_EQ(value, "");
    {
        FilesEffect third;
        PresetFiles thirdFiles(third, dialogs, notices, store);
        thirdFiles.loadDefaultBank();
        EXPECT_TRUE(snapshot(third) == factory);
        EXPECT_EQ(thirdFiles.lastDirectory(), currentDirectory() + "/");
    }
    EXPECT_EQ(notices.count(), 0);
}

TEST_F(PresetFilesTest, AVanishedDefaultBankLoadsNothingAndSaysNothing) {
    writeBytes(path("gone.vkb"), bytesOf(writeBankFile(*randomBank(14))));
    dialogs.answer(path("gone.vkb"));
    files->selectDefaultBank();
    // The file goes only after it was chosen, so the settings still name it when the new instance
    // looks for it.
    unlink(path("gone.vkb").c_str());
    FilesEffect fresh;
    const Snapshot before = snapshot(fresh);
    PresetFiles freshFiles(fresh, dialogs, notices, store);
    freshFiles.loadDefaultBank();
    EXPECT_TRUE(snapshot(fresh) == before);
    EXPECT_EQ(notices.count(), 0);
}

TEST_F(PresetFilesTest, AFailedSettingsWriteStillLoadsTheDefaultThatIsStored) {
    const auto first = randomBank(15);
    const auto second = randomBank(16);
    writeBytes(path("first.vkb"), bytesOf(writeBankFile(*first)));
    writeBytes(path("second.vkb"), bytesOf(writeBankFile(*second)));
    dialogs.answer(path("first.vkb"));
    files->selectDefaultBank();
    scramble(*effect, 17);
    store.setFailWrites(true);
    dialogs.answer(path("second.vkb"));
    files->selectDefaultBank();
    EXPECT_STREQ(effect->getProgramRecord(0)->name(), first->programs[0].name);
    // The store that would not take the new default is named with its reason; so is one that cannot clear it.
    const std::string refused = "Could not save the default bank to \"(memory store)\": no permission.";
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.entries()[0].text, refused);
    files->clearDefaultBank();
    ASSERT_EQ(notices.count(), 2);
    EXPECT_EQ(notices.entries()[1].text, refused);
}

} // namespace
} // namespace ferrox
