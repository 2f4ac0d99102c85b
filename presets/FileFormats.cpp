// The preset, bank and MIDI-settings file formats: little-endian fields read into staging records.
#include "presets/FileFormats.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace ferrox {

namespace {

constexpr unsigned char kIdentifier[4] = {'x', 'f', 'k', 'V'};
// The same four bytes in reverse order. Only reading knows this form; writeHeader puts out
// kIdentifier alone.
constexpr unsigned char kIdentifierSwapped[4] = {'V', 'k', 'f', 'x'};

// Built byte by byte, so neither the machine's byte order nor the alignment of p matters: E7 03 00
// 00 gives 0x3E7, which is 999. Each byte is widened before its shift because a plain byte would
// promote to signed int, and a top byte from 0x80 up would not fit there after the shift by 24.
std::uint32_t readU32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void writeU32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// The bit pattern is copied, not converted: 00 00 80 3F becomes 0x3F800000, which is 1.0. A
// pattern can also be NaN, which readRecord has to catch.
float readFloat(const unsigned char* p) {
    const std::uint32_t bits = readU32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void writeFloat(unsigned char* p, float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    writeU32(p, bits);
}

// Identifier and type byte. bothOrders: also accept the identifier written as a big-endian number.
FileCheck checkHeader(const unsigned char* data, std::size_t size, unsigned char type, bool bothOrders) {
    // Guards the four-byte comparisons below; the second size check does the same for the type
    // byte.
    if (size < 4) return FileCheck::InvalidFormat;
    const bool plain = std::memcmp(data, kIdentifier, 4) == 0;
    const bool swapped = bothOrders && std::memcmp(data, kIdentifierSwapped, 4) == 0;
    if (!plain && !swapped) return FileCheck::InvalidFormat;
    if (size < kFileHeaderSize) return FileCheck::InvalidFormat;
    // Reached only with a valid identifier, so WrongType means another kind of file from this
    // family, while foreign or short data gives InvalidFormat. Which identifier order matched is
    // not passed on: later fields are read as little-endian either way.
    if (data[4] != type) return FileCheck::WrongType;
    return FileCheck::Ok;
}

void writeHeader(unsigned char* p, unsigned char type) {
    std::memcpy(p, kIdentifier, 4);
    p[4] = type;
}

// A 24-byte name field: the characters up to the first zero byte, terminated.
bool readRecord(const unsigned char* p, ProgramData& out) {
    // Clearing the whole array first supplies the terminator, even when all 24 characters are
    // used.
    std::memset(out.name, 0, sizeof out.name);
    for (int i = 0; i < kProgramNameChars && p[i] != 0; ++i)
        out.name[i] = static_cast<char>(p[i]);
    for (int i = 0; i < kNumOwnParameters; ++i) {
        // Values follow the name directly: parameter 2 starts at byte 24 + 8 = 32 of the record.
        out.values[i] = readFloat(p + kProgramNameChars + 4 * i);
        // Leaves out partly filled, so callers pass a staging record and drop it on false.
        if (std::isnan(out.values[i])) return false;
    }
    return true;
}

void writeRecord(unsigned char* p, const ProgramData& in) {
    // Pads short names with zeros. A name of 24 characters leaves no zero in the field, which
    // readRecord handles by its length limit.
    std::memset(p, 0, kProgramNameChars);
    for (int i = 0; i < kProgramNameChars && in.name[i] != 0; ++i)
        p[i] = static_cast<unsigned char>(in.name[i]);
    for (int i = 0; i < kNumOwnParameters; ++i)
        writeFloat(p + kProgramNameChars + 4 * i, in.values[i]);
}

} // namespace

FileCheck parsePresetFile(const unsigned char* data, std::size_t size, ProgramData& out) {
    const FileCheck header = checkHeader(data, size, kPresetFileType, true);
    if (header != FileCheck::Ok) return header;
    // Only a minimum: bytes after the record are ignored.
    if (size < kPresetFileSize) return FileCheck::InvalidFormat;
    ProgramData staged;
    if (!readRecord(data + kFileHeaderSize, staged)) return FileCheck::InvalidFormat;
    // The caller's data changes only here, once everything has been read, so a failed parse leaves
    // it untouched.
    out = staged;
    return FileCheck::Ok;
}

FileCheck parseBankFile(const unsigned char* data, std::size_t size, BankData& out) {
    const FileCheck header = checkHeader(data, size, kBankFileType, true);
    if (header != FileCheck::Ok) return header;
    if (size < kBankFileSize) return FileCheck::InvalidFormat;
    // 13 KB: kept off the stack of a host's GUI thread.
    auto staged = std::make_unique<BankData>();
    // One unreadable record refuses the whole bank; out is not written by then.
    for (int k = 0; k < kBankPrograms; ++k)
        if (!readRecord(data + kFileHeaderSize + k * kProgramRecordSize, staged->programs[k]))
            return FileCheck::InvalidFormat;
    out = *staged;
    return FileCheck::Ok;
}

FileCheck parseMidiSettingsFile(const unsigned char* data, std::size_t size, MidiSettingsData& out) {
    // Unlike presets and banks, the reversed identifier is refused here.
    const FileCheck header = checkHeader(data, size, kMidiFileType, false);
    if (header != FileCheck::Ok) return header;
    if (size < kMidiFileSize) return FileCheck::InvalidFormat;
    MidiSettingsData staged;
    // Numbers are taken over as stored, 999 for unassigned included; no range is applied at this
    // stage.
    for (int p = 0; p < kNumOwnParameters; ++p)
        staged.controllers[p] = static_cast<std::int32_t>(readU32(data + kFileHeaderSize + 4 * p));
    out = staged;
    return FileCheck::Ok;
}

std::array<unsigned char, kPresetFileSize> writePresetFile(const ProgramData& program) {
    std::array<unsigned char, kPresetFileSize> bytes{};
    writeHeader(bytes.data(), kPresetFileType);
    writeRecord(bytes.data() + kFileHeaderSize, program);
    return bytes;
}

std::array<unsigned char, kBankFileSize> writeBankFile(const BankData& bank) {
    std::array<unsigned char, kBankFileSize> bytes{};
    writeHeader(bytes.data(), kBankFileType);
    for (int k = 0; k < kBankPrograms; ++k)
        writeRecord(bytes.data() + kFileHeaderSize + k * kProgramRecordSize, bank.programs[k]);
    return bytes;
}

std::array<unsigned char, kMidiFileSize> writeMidiSettingsFile(const MidiSettingsData& midi) {
    std::array<unsigned char, kMidiFileSize> bytes{};
    writeHeader(bytes.data(), kMidiFileType);
    for (int p = 0; p < kNumOwnParameters; ++p)
        writeU32(bytes.data() + kFileHeaderSize + 4 * p, static_cast<std::uint32_t>(midi.controllers[p]));
    return bytes;
}

ProgramData programData(const CProgram& program) {
    ProgramData d;
    program.getName(d.name);
    // Ends the text at the last position whatever getName left there, since writeRecord and
    // setName receive it as a C string.
    d.name[kProgramNameChars] = 0;
    for (int i = 0; i < kNumOwnParameters; ++i)
        d.values[i] = program.getParameter(static_cast<unsigned>(i));
    return d;
}

void storeProgramData(const ProgramData& data, CProgram& program) {
    program.setName(data.name);
    for (int i = 0; i < kNumOwnParameters; ++i)
        program.setParameter(static_cast<unsigned>(i), data.values[i]);
}

} // namespace ferrox
