// The preset (.vkp), bank (.vkb) and MIDI-settings (.vkm) file formats: parsing and writing, byte for byte.
//
// Every file starts with the identifier "xfkV" (the code 'Vkfx' as a little-endian 32-bit number) and a type
// byte; all numbers are little-endian, floats 32-bit IEEE 754, no padding:
//
//   preset  221 bytes:   id, 0x21, name[24], 48 floats
//   bank    13181 bytes: id, 0x37, 61 x (name[24], 48 floats)
//   MIDI    197 bytes:   id, 0x0B, 48 signed 32-bit controller numbers (999: none)
//
// A name shorter than 24 characters ends with a zero byte and zero bytes fill the rest; a 24-character name
// has no terminator. Preset and bank files are also accepted with the identifier in the other byte order
// ("Vkfx"); MIDI-settings files only with "xfkV". Bytes after the last field are ignored.
#pragma once

#include "presets/Program.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace ferrox {

inline constexpr int kBankPrograms = 61;

inline constexpr std::size_t kFileHeaderSize = 5;
inline constexpr std::size_t kProgramRecordSize = kProgramNameChars + 4 * kNumOwnParameters;       // 216
inline constexpr std::size_t kPresetFileSize = kFileHeaderSize + kProgramRecordSize;               // 221
inline constexpr std::size_t kBankFileSize = kFileHeaderSize + kBankPrograms * kProgramRecordSize; // 13181
inline constexpr std::size_t kMidiFileSize = kFileHeaderSize + 4 * kNumOwnParameters;              // 197

inline constexpr unsigned char kPresetFileType = 0x21;
inline constexpr unsigned char kBankFileType = 0x37;
inline constexpr unsigned char kMidiFileType = 0x0B;

// One program as it travels through a file. name is always terminated; values may lie outside 0..1 (the
// program record limits them when they are stored).
struct ProgramData {
    char name[kProgramNameBytes] = {};
    float values[kNumOwnParameters] = {};
};

struct BankData {
    ProgramData programs[kBankPrograms];
};

struct MidiSettingsData {
    std::int32_t controllers[kNumOwnParameters] = {};
};

enum class FileCheck {
    Ok,
    InvalidFormat, // wrong identifier, shorter than the format, or a value that is not a number
    WrongType,     // a valid file of another kind
};

// Parsers: read the whole format from data[0..size) and write `out` only when the answer is Ok, so a rejected
// file changes nothing. The identifier is checked first, then the type byte, then the length and the values.
FileCheck parsePresetFile(const unsigned char* data, std::size_t size, ProgramData& out);
FileCheck parseBankFile(const unsigned char* data, std::size_t size, BankData& out);
FileCheck parseMidiSettingsFile(const unsigned char* data, std::size_t size, MidiSettingsData& out);

// Writers: the exact bytes of a file. Names longer than 24 characters are cut.
std::array<unsigned char, kPresetFileSize> writePresetFile(const ProgramData& program);
std::array<unsigned char, kBankFileSize> writeBankFile(const BankData& bank);
std::array<unsigned char, kMidiFileSize> writeMidiSettingsFile(const MidiSettingsData& midi);

// The record of a program, and a program filled from one.
ProgramData programData(const CProgram& program);
void storeProgramData(const ProgramData& data, CProgram& program);

} // namespace ferrox
