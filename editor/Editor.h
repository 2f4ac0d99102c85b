// The plug-in's editor: the panel, its idle cycle (display, meters, MAIN lamp) and the value flow.
#pragma once

#include "editor/EditReceiver.h"
#include "editor/PanelLayout.h"
#include "presets/EditorHooks.h"
#include "presets/EditorServices.h"
#include "presets/strip/PresetSystemEditor.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace kit {
class CControl;
struct CRect;
} // namespace kit

namespace ferrox {

class ValueLabel;

// How long the pointer rests on a control before its value label shows, in milliseconds.
inline constexpr std::uint32_t kValueLabelDelayMs = 500;

// The value in the settings (under kSettingsKey) where a user sets the panel's scale: a factor such as "1.5"
// or a percentage such as "200%"; the nearest of 1x, 1.5x and 2x is used.
inline constexpr const char* kUiScaleSetting = "uiscale";
// The display scale (kit/Geometry.h) a "uiscale" text asks for; 0 when it is not a positive number.
int parseUiScale(const char* text);

class Editor : public CPresetSystemEditor, public EditReceiver, public EditorHooks {
public:
    // Construction thread of the effect (inside its lock). effect and services are one object seen through
    // its two faces: the preset system (parameters, programs, files) and the editor services.
    Editor(CPresetSystemEffect* effect, EditorServices* services);
    ~Editor() override;

    // Host UI thread. Builds the panel inside the host's window; false when the window cannot be made.
    bool open(void* parent) override;
    // Host UI thread. Tears the panel down; safe when the host destroyed the parent window first.
    void close() override;
    // Host UI thread, repeatedly while open; never blocks.
    void idle() override;
    // Host UI thread, from the kit, for every control of the panel.
    void valueChanged(kit::CDrawContext* context, kit::CControl* control) override;

    // GUI thread, from the controls: a gesture on a parameter starts or ends. Only the 48 own parameters are
    // told to the host; the editor's own tags would name the controller-assignment parameters there.
    void beginEdit(long index) override;
    void endEdit(long index) override;

    // EditorHooks. Any thread; never blocks and never touches the display: values are stored, idle redraws.
    void setParameter(int index, float value) override;
    void programWillLoad() override;
    void tempoChanged(float tempoNorm) override;
    void programNameChanged(int index, const char* name) override;
    void learnStopped() override;
    void unlearnStopped() override;

    // GUI thread: the control with a tag while the panel is open, else null.
    kit::CControl* getControl(int tag) const;
    bool isLinkOn() const { return linkOn.load(std::memory_order_relaxed); }
    bool isPanelOpen() const { return panelOpen.load(std::memory_order_acquire); }
    // GUI thread: the value label's text while it shows, else empty.
    std::string valueLabelShown() const;
    // GUI thread: the panel rectangle of the value label while it shows.
    kit::CRect valueLabelBox() const;

protected:
    // The host's scale, then the user's "uiscale" setting (kUiScaleSetting), then the desktop's.
    int chooseScale() override;

private:
    enum PendingKind : int { kPendingNone = 0, kPendingValue, kPendingStoredParameter };
    // Moves a control now on the GUI thread, or at the start of the next idle from any other thread.
    void deliver(int tag, PendingKind kind, float value);
    void applyPending();
    void setControlValue(int tag, float value);
    void forward(kit::CControl* control, int tag, float value);
    void setMainLamp(float bypass);
    // The effect takes the value and reports it to the host inside its own begin/end pair.
    void linkedWrite(int index, float value);
    // A square-law strip (Mod LfoRate, DlyL Time, DlyR Time) shows √ of its parameter.
    void setStripFromParameter(int tag);
    // After a delay line's mode or range changed: its controls that the change rewrote show their new values.
    void showDelayRewrites(int tag);
    void switchLinkOn();
    void stepPressed(int tag, float step);
    void refreshDisplay(std::uint32_t now);
    void refreshMeters(std::uint32_t now);
    // The label of the control being dragged, or of the one the pointer has rested on for
    // kValueLabelDelayMs; hidden otherwise.
    void refreshValueLabel(std::uint32_t now);
    bool onGuiThread() const;
    float param(int index);
    bool noteMode(int modeIndex);

    EditorServices* services;
    bool auAdapterHost = false;
    kit::CControl* controls[kNumPanelTags] = {};
    std::atomic<bool> linkOn{false};
    bool displayLit = true;
    std::uint32_t lastBlinkTicks = 0;
    std::uint32_t lastMeterTicks = 0;
    int displayValue = 0;
    int displayDecimals = 0;
    int displayRatio = 0;
    bool displaySigned = false;
    int displayNumerator = 0;
    int displayDenominator = 0;
    ValueLabel* valueLabel = nullptr; // owned by the frame
    int labelTag = -1;                // the control the label is about (or the pointer rests on)
    std::uint32_t labelSince = 0;     // when the pointer came to it
    float peakLeft = 0.f;
    float peakRight = 0.f;
    const float meterFloor;
    const float meterFallMs;

    std::atomic<bool> panelOpen{false};
    std::atomic<std::thread::id> guiThread{};
    std::atomic<float> pendingValue[kNumPanelTags];
    std::atomic<int> pendingKind[kNumPanelTags];
};

} // namespace ferrox
