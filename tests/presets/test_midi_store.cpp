// The stored MIDI map: first start writes the default map, stored values are applied at construction,
// unusable values leave a parameter unassigned, and a store that cannot be written is reported once.
#include "MidiTestRig.h"

#include "presets/ControllerMap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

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
    // Without this precondition the constructor would read an existing map instead of writing one,
    // and the checks below would cover the wrong path.
    ASSERT_FALSE(store.hasKey(kMidiSettingsKey));
    RecordingEffect effect;
    EXPECT_EQ(notices.count(), 0);
    std::vector<SettingValue> values;
    ASSERT_TRUE(store.readKey(kMidiSettingsKey, values));
    // Together with the loop, the count shows that there is one value for each parameter and
    // nothing else under the key.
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
    // This has to precede the effect, because its constructor is what tries to create the key.
    store.setFailWrites(true);
    RecordingEffect effect;
    auto entries = notices.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].caption, "Error...");
    EXPECT_EQ(entries[0].text, "Could not create registry key for storing MIDI settings!");
    for (int p = 0; p < 48; ++p)
        EXPECT_EQ(effect.getControllerOfParameter(p), kDefaultControllerOfParameter[p]);
}

// A store that has the key but refuses the values.
class ValueRefusingStore : public MemorySettingsStore {
public:
    // A list with values is refused before anything reaches the base class, while an empty list
    // passes through. That is why the key can exist afterwards with no values in it.
    bool writeValues(const std::string& key, const std::vector<SettingValue>& values) override {
        if (!values.empty()) return false;
        return MemorySettingsStore::writeValues(key, values);
    }
};

TEST_F(MidiStore, RefusedValuesAreReportedWithTheValueMessage) {
    ValueRefusingStore refusing;
    // The constructor below uses the store that is set at that moment, so the swap must come
    // first.
    setSettingsStore(&refusing);
    RecordingEffect effect;
    auto entries = notices.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].caption, "Error...");
    EXPECT_EQ(entries[0].text, "Could not create registry value for storing MIDI settings!");
    std::vector<SettingValue> values;
    EXPECT_TRUE(refusing.readKey(kMidiSettingsKey, values));
    EXPECT_TRUE(values.empty()); // all or nothing
}

TEST_F(MidiStore, LearningChangesOnlyTheMapInMemoryUntilSaved) {
    RecordingEffect effect;
    const int writes = store.writeCount();
    // The order matters: learning is switched on, touching parameter 15 picks the target, and the
    // control change message (0xb0, controller 7, value 64) binds it. After startUnlearn, touching
    // parameter 0 is enough to drop its assignment.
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
    ASSERT_TRUE(store.readDword(kMidiSettingsKey, paramName(15), cc));
    EXPECT_EQ(cc, 7u);
    ASSERT_TRUE(store.readDword(kMidiSettingsKey, paramName(0), cc));
    // An unassigned parameter is saved as 999, which lies outside 0 to 127 and therefore reads
    // back as unassigned in the next instance.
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
    // A path component that is a regular file blocks the creation of directories below it for
    // every user, root included, which permission bits would not do.
    FileSettingsStore file(dir.path() + "/not-a-directory/Vesk-sonics/Ferrox/settings.reg");
    setSettingsStore(&file);
    RecordingEffect effect;
    auto entries = notices.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "Could not create registry key for storing MIDI settings!");
    EXPECT_EQ(effect.getControllerOfParameter(0), 20);
}

} // namespace
} // namespace ferrox
