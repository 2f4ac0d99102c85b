// The preset system's file commands: presets, banks, MIDI settings and the default bank, with their file
// state.
#pragma once

#include "platform/FileDialog.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ferrox {

class CPresetSystemEffect;
class NoticeService;
class SettingsStore;
struct SettingValue;

// The editor's program menu, renamed entry by entry when a bank is loaded; absent while the editor is closed.
class ProgramMenuHook {
public:
    virtual ~ProgramMenuHook() = default;
    virtual void renameEntry(int index, const char* name) = 0;
};

// Carries out the eight file commands of the preset strip and the default-bank load. Every load checks the
// whole file into a staging copy first: the programs and the controller map end either fully updated or
// untouched. Files are opened by their full path; the process's current directory is never changed.
// Saving writes a new file beside the target and renames it over the target, so a failed save leaves the
// old file byte for byte. Every file that cannot be read or written, and every settings write that fails, is
// reported by an "Error..." notice naming the file and the reason; a cancelled dialog says nothing.
class PresetFiles {
public:
    // Editor construction. lastDirectory starts as the current working directory; the names start empty.
    PresetFiles(CPresetSystemEffect& effect, FileDialogService& dialogs, NoticeService& notices,
                SettingsStore& settings);

    // Editor (UI) thread; each blocks while its dialog is shown and on file I/O. ownerWindow: the native
    // window the dialog belongs to (0: none). Replaces all 61 programs, renames the menu entries, then
    // selects program 0.
    void loadBank(std::uintptr_t ownerWindow = 0);
    void saveBank(std::uintptr_t ownerWindow = 0);
    // Names the chosen bank as the default in the settings store, then loadDefaultBank.
    void selectDefaultBank(std::uintptr_t ownerWindow = 0);
    // Replaces the current program, then selects it again.
    void loadPreset(std::uintptr_t ownerWindow = 0);
    void savePreset(std::uintptr_t ownerWindow = 0);
    // Replaces the controller map (the stored machine-wide map is not touched).
    void loadMidiSettings(std::uintptr_t ownerWindow = 0);
    void saveMidiSettings(std::uintptr_t ownerWindow = 0);
    // Editor thread; no dialog. Empties the default bank's two settings; the programs stay.
    void clearDefaultBank();
    // Editor construction or editor thread; may block on file I/O. Reads the default bank into the programs
    // without selecting one: the sound changes only when a program is selected.
    void loadDefaultBank();

    // Editor thread: the open editor's program menu, or null when it closes.
    void setProgramMenu(ProgramMenuHook* menu) { menu_ = menu; }

    // Shared by all dialogs: ends with '/'.
    const std::string& lastDirectory() const { return lastDirectory_; }
    const std::string& bankFileName() const { return bankFileName_; }
    const std::string& presetFileName() const { return presetFileName_; }
    const std::string& midiFileName() const { return midiFileName_; }

    // Settings of the default bank under kSettingsKey.
    static constexpr const char* kDefaultBankFileValue = "defbankfile";
    static constexpr const char* kDefaultBankDirValue = "defbankdir";
    static constexpr const char* kErrorCaption = "Error...";

private:
    enum class FileKind { Bank, Preset, Midi };
    // Shows the dialog and splits the answer into lastDirectory and the remembered name; false on cancel or
    // an empty part. path: the full path chosen.
    bool chooseFile(FileKind kind, FileDialogRequest::Kind dialog, const char* title, std::uintptr_t owner,
                    std::string& path);
    std::string& rememberedName(FileKind kind);
    // Reads the bank at path into the programs; true when it was accepted. quietWhenUnreadable: a file that
    // cannot be read says nothing (a damaged one is still reported).
    bool readBankIntoPrograms(const std::string& path, bool quietWhenUnreadable);
    void reject(const char* text);
    // The chosen file's bytes, or false after a notice naming the file and why it cannot be read.
    bool readChosenFile(const std::string& path, std::vector<unsigned char>& bytes);
    // Replaces the chosen file; a notice names the file and the reason when that fails.
    void writeChosenFile(const std::string& path, const unsigned char* data, std::size_t size);
    // The default bank's settings; a notice names the store's file and the reason when they cannot be
    // written.
    void writeSettings(const std::vector<SettingValue>& values);

    CPresetSystemEffect& effect_;
    FileDialogService& dialogs_;
    NoticeService& notices_;
    SettingsStore& settings_;
    ProgramMenuHook* menu_ = nullptr;

    std::string lastDirectory_;
    std::string bankFileName_;
    std::string presetFileName_;
    std::string midiFileName_;
};

} // namespace ferrox
