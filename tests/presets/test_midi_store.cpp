// The stored MIDI map: first start writes the default map, stored values are applied at construction,
// unusable values leave a parameter unassigned, and a store that cannot be written is reported once.
#include "MidiTestRig.h"

#include "presets/ControllerMap.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace ferrox {
namespace {

using test::RecordingEffect;

// Pads the number to three digits, so 5 gives "param005" and 47 gives "param047". The tests look
// stored values up under these names, so the format has to match what the effect writes.
std::string paramName(int p) {
    char name[16];
    std::snprintf(name, sizeof name, "param%03d", p);
    return name;
}

class MidiStore : public ::testing::Test, public test::MidiFixtureBase {};

TEST_F(MidiStore, FirstStartWritesTheDefaultMap) {
    ASSERT_FALSE(store.hasKey(kMidiSettingsKey));
    RecordingEffect effect;
    EXPECT_EQ(notices.count(), 0);
    EXPECT_EQ(store.lastWait(), SettingsStore::Wait::Brief)
        << "construction waits briefly for the store's lock";
    std::vector<SettingValue> values;
    ASSERT_TRUE(store.readKey(kMidiSettingsKey, values));
    EXPECT_EQ(values.size(), 48u);
    for (int p = 0; p < 48; ++p) {
        std::uint32_t cc = 0;
        ASSERT_TRUE(store.readDword(kMidiSettingsKey, paramName(p), cc)) << p;
        EXPECT_EQ(cc, static_cast<std::uint32_t>(kDefaultControllerOfParameter[p])) << p;
        EXPECT_EQ(effect.getControllerOfParameter(p), kDefaultControllerOfParameter[p]);
    }
    // A second instance reads the key and writes nothing.
    const int writes = store.writeCount();
    RecordingEffect second;
    EXPECT_EQ(store.writeCount(), writes);
}

TEST_F(MidiStore, StoredMapReplacesTheDefaultAndUnusableValuesLeaveParametersUnassigned) {
    std::vector<SettingValue> stored;
    // Parameter p gets controller p + 60, so 0 maps to 60 and 47 to 107. Parameter 10 is left out
    // to stand for a missing value. The gap lies behind entries 0 to 9, so stored[5] to stored[9]
    // still belong to the parameters of the same number; from index 10 on they are shifted by one.
    for (int p = 0; p < 48; ++p)
        if (p != 10)
            stored.push_back(SettingValue::makeDword(paramName(p), static_cast<std::uint32_t>(p + 60)));
    stored[5] = SettingValue::makeDword(paramName(5), 999);
    stored[6] = SettingValue::makeDword(paramName(6), 300);
    stored[7] = SettingValue::makeDword(paramName(7), 0xffffffffu); // -1 as a signed number
    // As a number, 7 would be a valid controller, so only the type of the value can be the reason
    // for leaving parameter 8 unassigned.
    stored[8] = SettingValue::makeString(paramName(8), "7");        // not a number value
    // The highest controller number, 127, must still be accepted; 300 above is past the end of the
    // range.
    stored[9] = SettingValue::makeDword(paramName(9), 127);
    ASSERT_TRUE(store.writeValues(kMidiSettingsKey, stored));
    const int writes = store.writeCount();

    RecordingEffect effect;
    EXPECT_EQ(effect.getControllerOfParameter(0), 60);
    EXPECT_EQ(effect.getParameterOfController(60), 0);
    EXPECT_EQ(effect.getParameterOfController(20), kNotAssigned); // the default is gone
    for (int p : {5, 6, 7, 8, 10}) {
        EXPECT_EQ(effect.getControllerOfParameter(p), kNotAssigned) << p;
        // Index 48 + p reads the assignment of parameter p as a parameter value, and 1.0 is the
        // reading for unassigned: parameter 5 is read at index 53.
        EXPECT_EQ(effect.getParameter(48 + p), 1.0f) << p;
    }
    EXPECT_EQ(effect.getControllerOfParameter(9), 127);
    EXPECT_EQ(effect.getControllerOfParameter(47), 107);
    EXPECT_EQ(store.writeCount(), writes); // reading never writes
    EXPECT_EQ(notices.count(), 0);
}

// An existing key counts as a stored map even when it is empty, so the default map must not be put
// in its place. Both directions of the lookup are checked, since each could hold leftovers of the
// default.
TEST_F(MidiStore, KeyWithoutValuesLeavesEveryParameterUnassigned) {
    ASSERT_TRUE(store.createKey(kMidiSettingsKey));
    RecordingEffect effect;
    for (int p = 0; p < 48; ++p)
        EXPECT_EQ(effect.getControllerOfParameter(p), kNotAssigned);
    for (int cc = 0; cc < 128; ++cc)
        EXPECT_EQ(effect.getParameterOfController(cc), kNotAssigned);
}

TEST_F(MidiStore, StoreThatCannotBeCreatedIsReportedOnceAndTheDefaultMapStays) {
    store.setFailWrites(true);
    RecordingEffect effect;
    auto entries = notices.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].caption, "Error...");
    // The message, then the store's file and the reason on a line of their own.
    EXPECT_EQ(entries[0].text, "Could not create registry key for storing MIDI settings!\n(memory store): no "
                               "permission.");
    for (int p = 0; p < 48; ++p)
        EXPECT_EQ(effect.getControllerOfParameter(p), kDefaultControllerOfParameter[p]);
    EXPECT_FALSE(store.hasKey(kMidiSettingsKey)) << "no key without its values";
}

// A store that has the key but refuses the values.
class ValueRefusingStore : public MemorySettingsStore {
public:
    FileResult writeValues(const std::string& key, const std::vector<SettingValue>& values,
                           Wait wait = Wait::Patient) override {
        if (!values.empty()) return FileResult::failure(FileFault::DiskFull, "refusing.reg", ENOSPC);
        return MemorySettingsStore::writeValues(key, values, wait);
    }
};

TEST_F(MidiStore, RefusedValuesAreReportedWithTheValueMessage) {
    ValueRefusingStore refusing;
    ASSERT_TRUE(refusing.createKey(kMidiSettingsKey));
    setSettingsStore(&refusing);
    RecordingEffect effect;
    EXPECT_EQ(notices.count(), 0) << "the key is there: construction reads it and stores nothing";
    effect.saveMidiSettingsToRegistry();
    auto entries = notices.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].caption, "Error...");
    EXPECT_EQ(entries[0].text,
              "Could not create registry value for storing MIDI settings!\nrefusing.reg: disk full.");
    std::vector<SettingValue> values;
    EXPECT_TRUE(refusing.readKey(kMidiSettingsKey, values));
    EXPECT_TRUE(values.empty()); // all or nothing
}

TEST_F(MidiStore, LearningChangesOnlyTheMapInMemoryUntilSaved) {
    RecordingEffect effect;
    const int writes = store.writeCount();
    effect.startLearn();
    effect.setParameter(15, 0.5f);
    test::sendMidi(effect, {test::midiEvent(0xb0, 7, 64)});
    effect.startUnlearn();
    effect.setParameter(0, 0.5f);
    ASSERT_EQ(effect.getControllerOfParameter(15), 7);
    EXPECT_EQ(store.writeCount(), writes);
    std::uint32_t cc = 0;
    ASSERT_TRUE(store.readDword(kMidiSettingsKey, paramName(15), cc));
    EXPECT_EQ(cc, 46u);

    effect.saveMidiSettingsToRegistry();
    EXPECT_EQ(store.lastWait(), SettingsStore::Wait::Patient) << "a store the user asked for waits longer";
    ASSERT_TRUE(store.readDword(kMidiSettingsKey, paramName(15), cc));
    EXPECT_EQ(cc, 7u);
    ASSERT_TRUE(store.readDword(kMidiSettingsKey, paramName(0), cc));
    EXPECT_EQ(cc, 999u);
    RecordingEffect next;
    EXPECT_EQ(next.getControllerOfParameter(15), 7);
    EXPECT_EQ(next.getControllerOfParameter(0), kNotAssigned);
    EXPECT_EQ(next.getParameterOfController(46), kNotAssigned);
}

class TempDir {
public:
    TempDir() {
        // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/ferrox-midi-XXXXXX";
        if (char* p = ::mkdtemp(pattern)) path_ = p;
    }
    ~TempDir() {
        // With an error code remove_all reports trouble without a filesystem exception, which must
        // not leave a destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

TEST_F(MidiStore, FileStoreRoundTripsTheMapInRegistryExportForm) {
    TempDir dir;
    // The two directories below the temporary one do not exist yet; the store has to make them
    // before it can write the file.
    FileSettingsStore file(dir.path() + "/Vesk-sonics/Ferrox/settings.reg");
    setSettingsStore(&file);
    {
        RecordingEffect effect;
        effect.assignController(15, 7);
        effect.clearParameterAssignment(16);
        effect.saveMidiSettingsToRegistry();
    }
    std::ifstream in(file.userFile());
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    // rfind with position 0 tests for a prefix, so the section header must open the file.
    // Hexadecimal 14 is 20, the default controller of parameter 0; 3e7 further down is 999, the
    // unassigned mark.
    EXPECT_EQ(s.rfind("[SOFTWARE\\Vesk-sonics\\Ferrox\\MIDI]\n\"param000\"=dword:00000014\n", 0), 0u) << s;
    EXPECT_NE(s.find("\"param015\"=dword:00000007\n"), std::string::npos);
    EXPECT_NE(s.find("\"param016\"=dword:000003e7\n"), std::string::npos);

    RecordingEffect reread;
    EXPECT_EQ(reread.getControllerOfParameter(15), 7);
    EXPECT_EQ(reread.getControllerOfParameter(16), kNotAssigned);
    EXPECT_EQ(reread.getControllerOfParameter(1), 22);
    EXPECT_EQ(notices.count(), 0);
}

TEST_F(MidiStore, FileStoreUnderAPlainFileCannotBeCreatedAndIsReportedOnce) {
    TempDir dir;
    { std::ofstream(dir.path() + "/not-a-directory") << "x"; }
    FileSettingsStore file(dir.path() + "/not-a-directory/Vesk-sonics/Ferrox/settings.reg");
    setSettingsStore(&file);
    RecordingEffect effect;
    auto entries = notices.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "Could not create registry key for storing MIDI settings!\n" +
                                   file.userFile() + ": no such folder.");
    EXPECT_EQ(effect.getControllerOfParameter(0), 20);
}

// Another program holds the store's lock (as `flock settings.reg.lock sleep 15` would) on a first start:
// construction gives up the lock after the store's bounded wait, starts with the default map, says nothing
// and stores nothing; once the lock is free, the next instance stores the map.
TEST_F(MidiStore, AHeldStoreLockLetsAFirstStartFinishWithTheDefaultMapAndStoreNothing) {
    TempDir dir;
    const std::string settings = dir.path() + "/Vesk-sonics/Ferrox/settings.reg";
    // A patient wait of a minute: were construction to take it, this test would stand still.
    FileSettingsStore file(settings, {}, std::chrono::milliseconds(20), std::chrono::minutes(1));
    ASSERT_TRUE(fs::create_directories(dir.path() + "/Vesk-sonics/Ferrox"));
    const int holder = ::open((settings + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0); // another open file: it conflicts with the store's own flock
    setSettingsStore(&file);

    EXPECT_EQ(file.writeValues(kMidiSettingsKey, {}, SettingsStore::Wait::Brief).fault, FileFault::Busy)
        << "the store gives up the lock";
    {
        RecordingEffect effect;
        for (int p = 0; p < 48; ++p)
            EXPECT_EQ(effect.getControllerOfParameter(p), kDefaultControllerOfParameter[p]);
    }
    EXPECT_EQ(notices.count(), 0);
    EXPECT_FALSE(fs::exists(settings)) << "nothing written while the lock is held";

    ::close(holder);
    RecordingEffect next;
    std::uint32_t cc = 0;
    EXPECT_TRUE(file.readDword(kMidiSettingsKey, paramName(2), cc));
    EXPECT_EQ(cc, 21u);
    EXPECT_EQ(notices.count(), 0);
}

// The store button while the lock is held says so: a write the user asked for is never dropped silently.
TEST_F(MidiStore, AHeldStoreLockIsReportedWhenTheUserStoresTheMap) {
    TempDir dir;
    const std::string settings = dir.path() + "/settings.reg";
    FileSettingsStore file(settings, {}, std::chrono::milliseconds(20), std::chrono::milliseconds(50));
    setSettingsStore(&file);
    RecordingEffect effect; // stores the map: the lock was free
    ASSERT_TRUE(fs::exists(settings));
    const int holder = ::open((settings + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    effect.saveMidiSettingsToRegistry();
    ::close(holder);
    auto entries = notices.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "Could not create registry value for storing MIDI settings!\n" + settings +
                                   ": in use by another program.");
}

} // namespace
} // namespace ferrox
