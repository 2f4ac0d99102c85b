// Editor base of the preset system: the command listener every panel control reports to, and the strip of
// preset controls along the bottom of the panel.
#pragma once

#include "kit/GUIEditor.h"
#include "kit/View.h"
#include "platform/FileDialog.h"
#include "platform/Notice.h"
#include "presets/PresetFiles.h"
#include "presets/Program.h"
#include "resources/PanelPlacements.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace kit {
class CTextEdit;
class COptionMenu;
class CParamDisplay;
} // namespace kit

namespace ferrox {

class CPresetSystemEffect;
class CPSOnOffButton;
class CPSRockerSwitch;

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

// The strip's controls, in the order open makes them: what the strip makes (PresetSystemEditor.cpp) joined
// with where it sits and what it shows (resources/PanelPlacements.h, which says how x and y count).
enum class StripClass { NameField, Menu, Rocker, SaveLoad, Kick, Display, OnOff };
struct StripControl {
    int tag;
    StripClass cls;
    StripEdge edge;
    int left, top, right, bottom;
    int bitmap;      // resource number, 0 for none
    int frameHeight; // pixels per frame of a stacked strip, 0 for a single picture
    int action;      // CSaveLoadButton's action code, -1 for the others
};
inline constexpr int kStripControlCount = 14;
inline constexpr int kFirstStripTag = kTagNameField;
inline constexpr int kLastStripTag = kTagDefaultBank;
extern const std::array<StripControl, kStripControlCount> kStripControls;
// The control's rectangle in a window of width w and height h.
kit::CRect stripRect(const StripControl& c, int w, int h);

// A program name handed from any thread to the GUI thread without a lock: a sequence number around
// word-sized atomic stores, so the reader takes a whole name or leaves it for its next idle.
class ProgramNameMailbox {
public:
    // Any thread; never blocks (waits only for another post in progress at that instant).
    void post(int index, const char* name);
    // GUI thread. False when nothing new was posted or a post is in progress.
    bool take(int& index, char (&name)[kProgramNameBytes]);
    void clear() { pending_.store(false, std::memory_order_relaxed); }

private:
    static constexpr int kWords = (kProgramNameBytes + 7) / 8;
    std::atomic<std::uint32_t> sequence_{0}; // odd while a post writes
    std::atomic<bool> pending_{false};
    std::atomic<int> index_{0};
    std::atomic<std::uint64_t> words_[kWords] = {};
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
    // Host UI thread, at the end of every editor idle that shows the panel (none while the rear-panel picture
    // covers it): what another thread reported, the controller display and the hover frames.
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

    // Any thread (host, audio or editor); never blocks and touches no control: stored, applied at idle.
    virtual void programNameChanged(int index, const char* name);
    virtual void learnStopped();
    virtual void unlearnStopped();
    // Construction: loads the bank named as the default into the programs.
    virtual void loadDefaultBank();

    bool isAboutShown() const { return aboutShown; }
    // The file state and commands; null without an effect.
    PresetFiles* presetFiles() const { return files.get(); }
    // Editor thread: the dialogs the file commands show from now on; null returns to the desktop's. The
    // caller keeps the service alive while it is set.
    void setFileDialogService(FileDialogService* service) { dialogRoute.chosen = service; }
    // GUI thread: the strip control with that tag while the panel is open, else null.
    kit::CControl* getStripControl(int tag) const;

protected:
    // The window the file dialogs belong to: the editor's own while it is open, else none.
    std::uintptr_t dialogOwner() const;
    // Applies what other threads stored: names, learn and unlearn ending.
    void applyPendingStrip();
    void updateControllerDisplay(const kit::CPoint& pointer);
    void updateHoverFrames(const kit::CPoint& pointer);
    // Program p becomes the menu's selection and the name field's text.
    void showProgram(int p);
    // The name field shows the current program's name now (after a file command, whatever it did).
    void showCurrentName();

    // Notices go to whichever service is installed when one is shown.
    class CurrentNotice : public NoticeService {
    public:
        void showError(const char* caption, const char* text) override;
    };
    // Dialogs go to the chosen service, or to the desktop's.
    class DialogRoute : public FileDialogService {
    public:
        explicit DialogRoute(FileDialogService& desktop) : desktop_(desktop) {}
        bool choose(const FileDialogRequest& request, std::string& path) override;
        FileDialogService* chosen = nullptr;

    private:
        FileDialogService& desktop_;
    };
    // A bank load renames the menu entries one by one.
    class MenuHook : public ProgramMenuHook {
    public:
        explicit MenuHook(CPresetSystemEditor& owner) : owner_(owner) {}
        void renameEntry(int index, const char* name) override;

    private:
        CPresetSystemEditor& owner_;
    };

    CPresetSystemEffect* presetEffect;
    bool aboutShown = false;
    CurrentNotice notices;
    DesktopFileDialog dialogs; // the desktop portal when there is one, else a dialog program
    DialogRoute dialogRoute{dialogs};
    MenuHook menuHook{*this};
    std::unique_ptr<PresetFiles> files;

    // The strip: one reference and one rectangle per row of kStripControls (the frame owns the controls).
    kit::CControl* stripControls[kStripControlCount] = {};
    kit::CRect stripRects[kStripControlCount];
    kit::CTextEdit* programNameField = nullptr;
    kit::COptionMenu* programMenu = nullptr;
    CPSRockerSwitch* programRocker = nullptr;
    kit::CParamDisplay* controllerDisplay = nullptr;
    CPSOnOffButton* learnButton = nullptr;
    CPSOnOffButton* unlearnButton = nullptr;

    ProgramNameMailbox pendingName;
    std::atomic<bool> pendingLearnStopped{false};
    std::atomic<bool> pendingUnlearnStopped{false};
};

} // namespace ferrox
