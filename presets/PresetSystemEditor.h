// Editor base of the preset system: the command listener every panel control reports to, and the strip's
// hooks.
#pragma once

#include "kit/GUIEditor.h"
#include "kit/View.h"
#include "platform/FileDialog.h"
#include "platform/Notice.h"

#include <cstdint>
#include <memory>

namespace ferrox {

class CPresetSystemEffect;
class PresetFiles;

// The kit's control listener plus the eight file commands the strip's buttons carry out.
class CPresetSystemListener : public kit::CControlListener {
public:
    virtual void loadBank() = 0;
    virtual void saveBank() = 0;
    virtual void selectDefaultBank() = 0;
    virtual void loadPreset() = 0;
    virtual void savePreset() = 0;
    virtual void loadMidiSettings() = 0;
    virtual void saveMidiSettings() = 0;
    virtual void clearDefaultBank() = 0;
};

// Owns the strip along the bottom of the panel. The derived editor builds its frame and panel first, then
// calls open; its close, idle and valueChanged call these first (close, valueChanged) or last (idle).
class CPresetSystemEditor : public kit::AEffGUIEditor, public CPresetSystemListener {
public:
    // Host thread that creates the effect.
    explicit CPresetSystemEditor(CPresetSystemEffect* effect);
    ~CPresetSystemEditor() override;

    // Host UI thread. Adds the strip to the derived editor's frame; false unless frame and effect exist.
    bool open(void* parent) override;
    // Host UI thread. Forgets the strip's control references (the frame deletes the controls).
    void close() override;
    // Host UI thread, at the end of every editor idle.
    void idle() override;
    // Host UI thread, from the kit: every control of the panel reports here first.
    void valueChanged(kit::CDrawContext* context, kit::CControl* control) override;

    // Host UI thread: the file commands (strip buttons).
    void loadBank() override;
    void saveBank() override;
    void selectDefaultBank() override;
    void loadPreset() override;
    void savePreset() override;
    void loadMidiSettings() override;
    void saveMidiSettings() override;
    void clearDefaultBank() override;

    // Thread that renames the current program; stores only.
    virtual void programNameChanged(int index, const char* name);
    // Thread that ends a learn or unlearn (host or audio thread); stores only.
    virtual void learnStopped();
    virtual void unlearnStopped();
    // Construction: loads the bank named as the default into the programs.
    virtual void loadDefaultBank();

    bool isAboutShown() const { return aboutShown; }
    // The file state and commands; null without an effect.
    PresetFiles* presetFiles() const { return files.get(); }

protected:
    // The window the file dialogs belong to: the editor's own while it is open, else none.
    std::uintptr_t dialogOwner() const;

    // Notices go to whichever service is installed when one is shown.
    class CurrentNotice : public NoticeService {
    public:
        void showError(const char* caption, const char* text) override;
    };

    CPresetSystemEffect* presetEffect;
    bool aboutShown = false;
    CurrentNotice notices;
    DesktopFileDialog dialogs; // the desktop portal when there is one, else a dialog program
    std::unique_ptr<PresetFiles> files;
};

} // namespace ferrox
