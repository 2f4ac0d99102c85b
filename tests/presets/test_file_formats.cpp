// Tests of the preset, bank and MIDI-settings file formats: exact bytes, names, byte orders, rejections.
#include "presets/FileFormats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace ferrox {
namespace {

// Builds programs and banks from random numbers, writes them to bytes, parses them back and checks
// the layout of presets, banks and MIDI settings. The helpers read and write floats at fixed byte
// offsets, so the expected layout is stated apart from the code under test. Damaged or foreign
// files are made by editing or cutting bytes of a well-formed one. A parser must judge the kind
// byte before the length, and a file rejected for its length or for a NaN must leave the
// destination untouched. Tests that need random data seed their own generator, so a failure
// repeats with the same data.
ProgramData makeProgram(const std::string& name, std::mt19937& rng) {
    ProgramData p;
    std::strncpy(p.name, name.c_str(), kProgramNameChars);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    for (float& v : p.values)
        v = value(rng);
    return p;
}

// Name lengths follow k % 25, so the 61 programs run twice through 0 to 24 and then through 0 to
// 10. Programs 24 and 49 therefore get full 24-character names, and 0, 25 and 50 empty ones. One
// generator feeds names and values in turn, so an added draw shifts all data after it.
std::unique_ptr<BankData> makeBank(std::mt19937& rng) {
    auto bank = std::make_unique<BankData>();
    for (int k = 0; k < kBankPrograms; ++k) {
        // Names of every length 0..24, printable bytes only.
        std::string name;
        // The characters run from '!' (33) to '~' (33 + 93 = 126), so a name holds neither a blank
        // nor a zero byte that would shorten it.
        for (int i = 0; i < k % 25; ++i)
            name += static_cast<char>('!' + (rng() % 94));
        bank->programs[k] = makeProgram(name, rng);
    }
    return bank;
}

template <size_t N> std::vector<unsigned char> bytesOf(const std::array<unsigned char, N>& a) {
    return std::vector<unsigned char>(a.begin(), a.end());
}

// Compares bits, not numbers: 0.0 and -0.0 count as different, and so do bytes left behind a
// name's terminator. That is stricter than comparing the strings and the floats.
bool sameProgram(const ProgramData& a, const ProgramData& b) {
    return std::memcmp(a.name, b.name, sizeof a.name) == 0 &&
           std::memcmp(a.values, b.values, sizeof a.values) == 0;
}

float floatAt(const std::vector<unsigned char>& bytes, size_t offset) {
    // Assembles the value from the lowest byte up, whatever the byte order of the machine: 00 00
    // 00 3F gives 0x3F000000, which is 0.5. The top byte is widened to unsigned before the shift,
    // because 0x80 or more shifted by 24 does not fit a signed int.
    const std::uint32_t bits = bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
                               static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// The inverse of floatAt. Working on the bit pattern lets a NaN reach the file with its sign and
// payload as given.
void putFloat(std::vector<unsigned char>& bytes, size_t offset, float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<unsigned char>(bits >> (8 * i));
}

TEST(FileFormats, WrittenFilesHaveTheirSizesHeadersAndLittleEndianFields) {
    std::mt19937 rng(7);
    ProgramData p = makeProgram("Tape Echo", rng);
    p.values[0] = 0.5f; // 0x3F000000
    const auto preset = bytesOf(writePresetFile(p));
    // Five header bytes, 24 name bytes and 48 floats: 5 + 24 + 192 = 221. The size is asserted
    // first because the checks below index into the bytes.
    ASSERT_EQ(preset.size(), 221u);
    // Four identifier bytes, then one byte for the kind of file: 0x21 for a preset, 0x37 for a
    // bank and 0x0B for MIDI settings.
    EXPECT_EQ(std::string(preset.begin(), preset.begin() + 5), "xfkV\x21");
    EXPECT_EQ(preset[29], 0x00);
    EXPECT_EQ(preset[30], 0x00);
    EXPECT_EQ(preset[31], 0x00);
    EXPECT_EQ(preset[32], 0x3F);
    for (int i = 0; i < kNumOwnParameters; ++i)
        EXPECT_EQ(floatAt(preset, 29 + 4 * i), p.values[i]);

    auto bank = makeBank(rng);
    const auto bankBytes = bytesOf(writeBankFile(*bank));
    // 5 + 61 * 216 = 13181, where a record is 24 name bytes plus 192 value bytes. There is no
    // header between records.
    ASSERT_EQ(bankBytes.size(), 13181u);
    EXPECT_EQ(std::string(bankBytes.begin(), bankBytes.begin() + 5), "xfkV\x37");
    // Record k sits at 5 + 216 k: its name, then its values.
    for (int k = 0; k < kBankPrograms; ++k) {
        const size_t at = 5 + 216 * static_cast<size_t>(k);
        // The string is read up to the first zero byte. A 24-character name has none of its own,
        // so the read runs on into the values and substr cuts it back to the name field.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bankBytes[at])).substr(0, 24),
                  std::string(bank->programs[k].name));
        // Value 47 fills bytes 212 to 215, the last four of the record, so a wrong stride or a
        // shifted field shows here.
        EXPECT_EQ(floatAt(bankBytes, at + 24 + 4 * 47), bank->programs[k].values[47]);
    }

    MidiSettingsData midi;
    // 999 is 0x3E7 and needs two bytes, which makes the byte order visible. Controller 3 starts at
    // 5 + 4 * 3 = 17 and must read E7 03 00 00.
    for (int i = 0; i < kNumOwnParameters; ++i)
        midi.controllers[i] = i == 3 ? 999 : i;
    const auto midiBytes = bytesOf(writeMidiSettingsFile(midi));
    ASSERT_EQ(midiBytes.size(), 197u);
    EXPECT_EQ(std::string(midiBytes.begin(), midiBytes.begin() + 5), "xfkV\x0B");
    const std::vector<unsigned char> nineNineNine = {0xE7, 0x03, 0x00, 0x00};
    EXPECT_EQ(std::vector<unsigned char>(midiBytes.begin() + 5 + 12, midiBytes.begin() + 5 + 16),
              nineNineNine);
}

TEST(FileFormats, NameFieldIsZeroFilledAndA24CharacterNameHasNoTerminator) {
    struct Case {
        std::string name;
        std::string field; // the 24 bytes written
    };
    const Case cases[] = {
        {"", std::string(24, '\0')},
        {"Dub 1", "Dub 1" + std::string(19, '\0')},
        {"ABCDEFGHIJKLMNOPQRSTUVWX", "ABCDEFGHIJKLMNOPQRSTUVWX"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRSTUVWX"},
    };
    for (const Case& c : cases) {
        ProgramData p;
        // strncpy pads a short name with zeros but adds no terminator once 24 characters are
        // copied. The byte after them keeps the value ProgramData gave it.
        std::strncpy(p.name, c.name.c_str(), kProgramNameChars);
        const auto bytes = bytesOf(writePresetFile(p));
        // Built from a pair of iterators, the string keeps its zero bytes, so the padding is
        // compared as well: "Dub 1" must be followed by 19 zeros.
        EXPECT_EQ(std::string(bytes.begin() + 5, bytes.begin() + 29), c.field) << c.name;
        ProgramData back;
        ASSERT_EQ(parsePresetFile(bytes.data(), bytes.size(), back), FileCheck::Ok);
        EXPECT_EQ(std::string(back.name), c.name.substr(0, 24));
        EXPECT_EQ(back.name[24], '\0');
    }
}

TEST(FileFormats, BytesAfterAZeroInTheNameFieldAreNotPartOfTheName) {
    std::mt19937 rng(3);
    auto bytes = bytesOf(writePresetFile(makeProgram("Short", rng)));
    // Offset 10 of the name field lies beyond the five letters and the zero at offset 5, so the
    // parsed name must still end after "Short".
    bytes[5 + 10] = 'Z'; // garbage after the terminator
    ProgramData back;
    ASSERT_EQ(parsePresetFile(bytes.data(), bytes.size(), back), FileCheck::Ok);
    EXPECT_STREQ(back.name, "Short");
}

TEST(FileFormats, ParseThenWriteReproducesEveryByte) {
    std::mt19937 rng(11);
    auto bank = makeBank(rng);
    const auto bytes = bytesOf(writeBankFile(*bank));
    auto parsed = std::make_unique<BankData>();
    ASSERT_EQ(parseBankFile(bytes.data(), bytes.size(), *parsed), FileCheck::Ok);
    for (int k = 0; k < kBankPrograms; ++k)
        EXPECT_TRUE(sameProgram(parsed->programs[k], bank->programs[k])) << k;
    EXPECT_EQ(bytesOf(writeBankFile(*parsed)), bytes);

    // Program 24 has a name of 24 characters, so this round trip covers the field without a
    // terminator.
    const auto preset = bytesOf(writePresetFile(bank->programs[24]));
    ProgramData p;
    ASSERT_EQ(parsePresetFile(preset.data(), preset.size(), p), FileCheck::Ok);
    EXPECT_EQ(bytesOf(writePresetFile(p)), preset);

    MidiSettingsData midi;
    // Gives -40 to 159. Controller numbers are stored as plain 32-bit integers, and the parser
    // neither limits nor rejects those outside the MIDI range.
    for (int i = 0; i < kNumOwnParameters; ++i)
        midi.controllers[i] = static_cast<std::int32_t>(rng() % 200) - 40; // negatives and > 127 survive too
    const auto midiBytes = bytesOf(writeMidiSettingsFile(midi));
    MidiSettingsData m;
    ASSERT_EQ(parseMidiSettingsFile(midiBytes.data(), midiBytes.size(), m), FileCheck::Ok);
    EXPECT_EQ(std::memcmp(m.controllers, midi.controllers, sizeof m.controllers), 0);
}

TEST(FileFormats, IdentifierInTheOtherByteOrderServesPresetsAndBanksButNotMidiSettings) {
    std::mt19937 rng(5);
    auto preset = bytesOf(writePresetFile(makeProgram("Swap", rng)));
    auto bank = bytesOf(writeBankFile(*makeBank(rng)));
    auto midi = bytesOf(writeMidiSettingsFile(MidiSettingsData{}));
    // "Vkfx" is "xfkV" reversed. Only the identifier is turned round here; the kind byte and the
    // fields keep their order, and the preset's name must still come out right.
    for (auto* file : {&preset, &bank, &midi})
        std::memcpy(file->data(), "Vkfx", 4);
    ProgramData p;
    auto b = std::make_unique<BankData>();
    MidiSettingsData m;
    EXPECT_EQ(parsePresetFile(preset.data(), preset.size(), p), FileCheck::Ok);
    EXPECT_STREQ(p.name, "Swap");
    EXPECT_EQ(parseBankFile(bank.data(), bank.size(), *b), FileCheck::Ok);
    EXPECT_EQ(parseMidiSettingsFile(midi.data(), midi.size(), m), FileCheck::InvalidFormat);
    // Any other identifier, in any kind.
    for (auto* file : {&preset, &bank, &midi})
        std::memcpy(file->data(), "xfkv", 4);
    EXPECT_EQ(parsePresetFile(preset.data(), preset.size(), p), FileCheck::InvalidFormat);
    EXPECT_EQ(parseBankFile(bank.data(), bank.size(), *b), FileCheck::InvalidFormat);
    EXPECT_EQ(parseMidiSettingsFile(midi.data(), midi.size(), m), FileCheck::InvalidFormat);
}

// The identifier is valid in each file and only the kind byte disagrees. A 221-byte preset is also
// far too short for a bank, yet the answer must be WrongType and not InvalidFormat, so the kind
// has to be checked before the length.
TEST(FileFormats, AFileOfAnotherKindIsTheWrongType) {
    std::mt19937 rng(9);
    const auto preset = bytesOf(writePresetFile(makeProgram("P", rng)));
    auto bank = bytesOf(writeBankFile(*makeBank(rng)));
    const auto midi = bytesOf(writeMidiSettingsFile(MidiSettingsData{}));
    ProgramData p;
    auto b = std::make_unique<BankData>();
    MidiSettingsData m;
    EXPECT_EQ(parseBankFile(preset.data(), preset.size(), *b), FileCheck::WrongType);
    EXPECT_EQ(parseBankFile(midi.data(), midi.size(), *b), FileCheck::WrongType);
    EXPECT_EQ(parsePresetFile(bank.data(), bank.size(), p), FileCheck::WrongType);
    EXPECT_EQ(parsePresetFile(midi.data(), midi.size(), p), FileCheck::WrongType);
    EXPECT_EQ(parseMidiSettingsFile(preset.data(), preset.size(), m), FileCheck::WrongType);
    EXPECT_EQ(parseMidiSettingsFile(bank.data(), bank.size(), m), FileCheck::WrongType);
}

// Every length short of the format is rejected as a whole and leaves the destination as it was.
TEST(FileFormats, EveryTruncationIsInvalidAndWritesNothing) {
    std::mt19937 rng(13);
    const auto preset = bytesOf(writePresetFile(makeProgram("Full", rng)));
    const auto bank = bytesOf(writeBankFile(*makeBank(rng)));
    const auto midi = bytesOf(writeMidiSettingsFile(MidiSettingsData{}));
    ProgramData sentinel = makeProgram("sentinel", rng);
    for (size_t n = 0; n < preset.size(); ++n) {
        ProgramData p = sentinel;
        EXPECT_EQ(parsePresetFile(preset.data(), n, p), FileCheck::InvalidFormat) << n;
        EXPECT_TRUE(sameProgram(p, sentinel)) << n;
    }
    auto b = std::make_unique<BankData>();
    // The marker sits in the last record, and the same bank is reused for every length, so a write
    // to that record by one call would still show in the checks after it.
    b->programs[60] = sentinel;
    // Goes byte by byte through the header, the whole first record (bytes 5 to 220) and into the
    // second, then in steps of 97 to save time. Those steps miss 13180, so the length one byte
    // short has its own check below.
    for (size_t n = 0; n < bank.size(); n += (n < 300 ? 1 : 97)) {
        EXPECT_EQ(parseBankFile(bank.data(), n, *b), FileCheck::InvalidFormat) << n;
        EXPECT_TRUE(sameProgram(b->programs[60], sentinel)) << n;
    }
    EXPECT_EQ(parseBankFile(bank.data(), bank.size() - 1, *b), FileCheck::InvalidFormat);
    for (size_t n = 0; n < midi.size(); ++n) {
        MidiSettingsData m;
        m.controllers[0] = 77;
        EXPECT_EQ(parseMidiSettingsFile(midi.data(), n, m), FileCheck::InvalidFormat) << n;
        EXPECT_EQ(m.controllers[0], 77) << n;
    }
}

TEST(FileFormats, TrailingBytesAreIgnored) {
    std::mt19937 rng(17);
    const ProgramData original = makeProgram("Long tail", rng);
    auto preset = bytesOf(writePresetFile(original));
    // 221 bytes become 321. The length is a minimum, not an exact size.
    preset.resize(preset.size() + 100, 0xAB);
    ProgramData p;
    ASSERT_EQ(parsePresetFile(preset.data(), preset.size(), p), FileCheck::Ok);
    EXPECT_TRUE(sameProgram(p, original));
}

// A value that is not a number anywhere in the file rejects the file; infinities are numbers, limited later.
TEST(FileFormats, AValueThatIsNotANumberRejectsTheWholeFile) {
    std::mt19937 rng(19);
    auto bank = makeBank(rng);
    const auto good = bytesOf(writeBankFile(*bank));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // First, middle and last record, with the first and last value of each. For k = 60 and i = 47
    // the offset is 5 + 12960 + 24 + 188 = 13177, the last four bytes of the bank.
    for (int k : {0, 30, 60}) {
        for (int i : {0, 47}) {
            auto bytes = good;
            putFloat(bytes, 5 + 216 * k + 24 + 4 * i, nan);
            auto out = std::make_unique<BankData>();
            out->programs[0].name[0] = 'q';
            EXPECT_EQ(parseBankFile(bytes.data(), bytes.size(), *out), FileCheck::InvalidFormat)
                << k << " " << i;
            // Record 0 must keep its marker even when the NaN sits in record 60, so the parser has
            // to look through all values before it stores the first.
            EXPECT_STREQ(out->programs[0].name, "q");
        }
    }
    auto preset = bytesOf(writePresetFile(bank->programs[1]));
    // Value 20 lies at 29 + 80 = 109. The minus sign sets the sign bit, so a NaN of either sign
    // must be caught.
    putFloat(preset, 29 + 4 * 20, -nan);
    ProgramData p;
    EXPECT_EQ(parsePresetFile(preset.data(), preset.size(), p), FileCheck::InvalidFormat);
    putFloat(preset, 29 + 4 * 20, std::numeric_limits<float>::infinity());
    EXPECT_EQ(parsePresetFile(preset.data(), preset.size(), p), FileCheck::Ok);
}

// Parsing lets values outside 0..1 through; storeProgramData is where they are limited. 1.5 and
// infinity become 1, -3 becomes 0, and 0.25 passes unchanged.
TEST(FileFormats, ProgramRecordLimitsValuesWhenStored) {
    ProgramData d;
    std::strcpy(d.name, "Limits");
    d.values[0] = 1.5f;
    d.values[1] = -3.0f;
    d.values[2] = std::numeric_limits<float>::infinity();
    d.values[3] = 0.25f;
    CProgram program;
    storeProgramData(d, program);
    EXPECT_EQ(program.getParameter(0), 1.0f);
    EXPECT_EQ(program.getParameter(1), 0.0f);
    EXPECT_EQ(program.getParameter(2), 1.0f);
    EXPECT_EQ(program.getParameter(3), 0.25f);
    EXPECT_STREQ(programData(program).name, "Limits");
}

} // namespace
} // namespace ferrox
