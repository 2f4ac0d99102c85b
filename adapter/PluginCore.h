// The adapter core: what every plug-in format needs from Ferrox, in one place. A format's adapter (LV2, CLAP,
// VST3) translates its host's calls into calls on one PluginCore and writes none of this again:
// - the parameter list, read from the one description (engine/ParameterDescriptions.h) and the VST texts
//   (effect/ParameterTable.h): ids equal to the VST indices, names, unit labels, kinds, steps and their
//   texts, defaults, value to text and text to value;
// - parameter values in and out, and the changes the effect reports (its editor's edits, program loads) to
//   one listener;
// - the state as one byte blob: the bank in the bank file's format, the controller map in the MIDI-settings
//   file's format and the current program, everything checked before anything changes;
// - the 61 programs: count, names, current, select;
// - the tempo and transport in, MIDI in (notes and controllers: learn and the controller map see them), and
//   the audio process with events placed at their frames;
// - the editor embedded in a parent X11 window, its idle interval and its X connection's file descriptor.
//
// The core hosts the effect the VST module makes (pluginMain) through a host callback of its own, so every
// format runs the very object and code the VST 2.4 build runs. Threads: each function says which thread
// calls it; docs/architecture.md gathers them per format.
#pragma once

#include "effect/DenormalMode.h"
#include "engine/DelayModeRule.h"
#include "presets/EditorServices.h"
#include "presets/FileFormats.h"
#include "vst/VstInterface.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vst {
class AEffEditor;
} // namespace vst

namespace ferrox {

class Vesk;

namespace adapter {

// ---------------------------------------------------------------------------------------------------------------
// The parameter list. Every value crosses as a normalised float 0..1, as in the VST build.

constexpr int kOwnParameterCount = 48;                  // 0..47: the effect's own parameters
constexpr int kParameterCount = 2 * kOwnParameterCount; // 48 + p: the controller assigned to parameter p
constexpr int kProgramCount = 61;                       // the bank
constexpr int kAssignmentSteps = 129;                   // controllers 0..127, then "not assigned"
constexpr int kParameterNameBytes = 18;                 // "CC# Mod LfoOffset" and its terminator
constexpr int kParameterLabelBytes = 8;                 // "deg" and room to spare
constexpr int kParameterTextBytes = 32;                 // room for every value text
constexpr int kProgramNameBytes = 25;                   // 24 characters and the terminator

enum class ParameterKind : unsigned char {
    Continuous, // any value 0..1
    Stepped,    // `steps` positions, each with a text; step i is selected by (i + 0.5) / steps
    Switch,     // two positions, "off" and "on"
    Assignment, // 48..95: 129 positions, controller 0..127 or "not assigned"
};

struct ParameterInfo {
    int id;                           // the VST index
    char name[kParameterNameBytes];   // "Main In", "CC# Main In"
    char label[kParameterLabelBytes]; // the unit label beside the value text ("dB", "ms"; "" none)
    ParameterKind kind;
    int steps;          // positions of Stepped, Switch and Assignment parameters; 0 for Continuous
    float defaultValue; // the value a new instance starts with (assignments: the default controller map's)
    bool automatable;   // own parameters: the host may automate them; assignments are settings
};

// Any thread; never block. False (info untouched) for an id outside 0..95.
bool parameterInfo(int id, ParameterInfo& info);
// The step a value selects (0 for Continuous) and the value that selects a step (the step's centre). Ids
// outside 0..95 give 0.
int stepOfValue(int id, float normalized);
float valueOfStep(int id, int step);

// ---------------------------------------------------------------------------------------------------------------
// The transport as the host tells it, in quarter notes. Written by the audio thread before the frames it
// applies to; process() moves the position on while speed is not 0.
struct Transport {
    bool tempoKnown = false;
    bool positionKnown = false;
    double bpm = 120.0;
    double speed = 0.0; // 1 playing, 0 stopped (LV2 time:speed)
    double beatsPerBar = 4.0;
    double beatUnit = 4.0;
    double ppq = 0.0; // quarter notes from the start of the song
};

// ---------------------------------------------------------------------------------------------------------------
// The state: the bank in the bank file's bytes (13181), the controller map in the MIDI-settings file's bytes
// (197), the current program. One blob carries all three for the formats that save one (CLAP, VST3):
//   bytes 0..3 "xfkV", 4..7 "stat", 8..11 version (1), then each piece as a 32-bit size and its bytes: the
//   bank (size 0 or 13181), the map (size 0 or 197), and the program (size 0 or 4: a 32-bit number 0..60);
//   every number little-endian. A piece of size 0 is absent.
struct StatePieces {
    const unsigned char* bank = nullptr; // null: absent
    std::size_t bankSize = 0;
    const unsigned char* controllers = nullptr; // null: absent
    std::size_t controllersSize = 0;
    std::int32_t program = -1; // -1: absent
};

// Any thread; allocates. The blob of the pieces given.
std::vector<unsigned char> joinState(const StatePieces& pieces);
// Any thread; never blocks. The pieces of a blob, pointing into it; false for a blob that is not one (the
// pieces' own bytes are checked by the restore).
bool splitState(const unsigned char* blob, std::size_t size, StatePieces& pieces);

enum class Restored : unsigned char {
    Nothing, // no piece present: nothing changed
    Loaded,  // every present piece was loaded
    Damaged, // a piece was damaged or out of range: nothing changed
};

// ---------------------------------------------------------------------------------------------------------------
// The changes the effect reports to its host, as plain calls: the editor's edits (on the UI thread), each
// value of a program load and of a restore (on the thread that selects the program). Each call must not
// block and must not call setListener or clearListener. A MIDI controller's change is applied without a
// report, as in the VST build.
struct Listener {
    void* context = nullptr;
    // (id, normalised value) of a change reported as automated.
    void (*automated)(void* context, int id, float normalized) = nullptr;
    // (id, true) when an edit of the parameter begins (a panel gesture, or a program load about to report the
    // value), (id, false) when it ends; the edit's values are reported between the two. May be null.
    void (*gesture)(void* context, int id, bool begins) = nullptr;
    // The effect asks the host to read its texts again (a program renamed or selected). May be null.
    void (*displayChanged)(void* context) = nullptr;
};

struct Setup {
    double sampleRate = 44100.0;
    std::int32_t maxBlockFrames = 4096;
    // The editor the effect gets (null: none), as the module's entry point chooses.
    EditorFactory makeEditor = nullptr;
    // What the effect hears as the host's product and vendor.
    const char* hostProduct = "Ferrox";
    const char* hostVendor = "Vesk-sonics Labs";
    // Where the effect's reports go once the instance is made (as setListener would set it; none by default).
    Listener listener;
};

// How often an open editor wants idle() at least (its meters, blinking and redraws), besides each time its
// X connection's file descriptor becomes readable.
constexpr int kEditorIdleIntervalMs = 25;

// The editor's embedding into a host's parent X11 window, as a separate UI module reaches it through the
// plug-in's handle (the LV2 UI through instance access): virtual calls alone, so that module needs none of
// the core's code. The host's UI thread (CLAP and VST3: the main thread). Never block, but open and close may
// while the window is built or torn down.
class EditorEmbedding {
public:
    virtual bool hasEditor() const = 0;
    // The panel's size in pixels at the scale it opens at (or is open at). False without an editor.
    virtual bool editorSize(int& width, int& height) = 0;
    // parent: the host's X11 window. False without an editor, when one is open, or when the window cannot
    // be made.
    virtual bool openEditor(std::uintptr_t parent) = 0;
    virtual void closeEditor() = 0;
    virtual bool isEditorOpen() const = 0;
    // Every kEditorIdleIntervalMs at least while open, and whenever editorFileDescriptor() is readable.
    virtual void editorIdle() = 0;
    // The panel's own X window (a child of the parent), or 0 when none is open or the parent destroyed it.
    virtual std::uintptr_t editorWindow() const = 0;
    // The file descriptor of the X connection the open panel's window lives on, or -1 when none. Valid from
    // openEditor to closeEditor; a host's run loop watches it for reading and then calls editorIdle.
    virtual int editorFileDescriptor() const = 0;
    // The editor object itself, for a format that needs more of it (null: none).
    virtual vst::AEffEditor* editor() const = 0;

protected:
    ~EditorEmbedding() = default;
};

class PluginCore final : public EditorEmbedding {
public:
    // Host thread that creates the instance. Null for a rate that is not positive and finite, or when the
    // effect cannot be made. The instance starts suspended at the rate and block length of the setup.
    static std::unique_ptr<PluginCore> create(const Setup& setup);
    // Host thread that destroys the instance (the editor closed first, if open).
    ~PluginCore();

    PluginCore(const PluginCore&) = delete;
    PluginCore& operator=(const PluginCore&) = delete;

    // The hosted effect, alive as long as the core; its calls keep their own threading rules.
    Vesk& effect();
    const Vesk& effect() const;

    // -- Listener. Any thread but the audio thread. One listener at a time: setting replaces the one before.
    // After clearListener returns, the listener that was set is not running and is not called again.
    void setListener(const Listener& listener);
    void clearListener();

    // -- Activation. A host thread, never the audio thread; may block (waits for a block under way to end).
    // activate resumes the effect (the signal starts clear); deactivate suspends it. Rate and block length
    // changes while active are applied as the VST build applies them.
    void activate();
    void deactivate();
    void setSampleRate(double rate);
    void setMaxBlockFrames(std::int32_t frames);
    double sampleRate() const { return rate; }
    // Any thread; never blocks: the next block starts the signal afresh at the values set by then, as a
    // suspend and a resume would, without their wait.
    void restartSignal();

    // -- Parameters. Any thread, the audio thread included; never block.
    float parameter(int id) const; // 0 outside 0..95
    // A value that is not a number is ignored; others are limited to 0..1. Not reported to the listener.
    void setParameter(int id, float normalized);
    // The text the host shows for a value: the VST display text for the value in force; for another value,
    // the text that value would show now (in-force readouts, such as a synchronised delay time, stay).
    // Assignments show the controller's number and name or "not assigned". text gets at most bytes - 1
    // characters and the terminator.
    void valueToText(int id, float normalized, char* text, std::size_t bytes) const;
    // The value a text names: a step's text or number, a number in the unit the text shows (dB, %, Hz, ms,
    // degrees, ...; "-oo" for silence), a controller number or "not assigned", each optionally followed by
    // the parameter's unit label ("-6.02 dB"). False for text that names no value of the parameter.
    // valueToText of the answer shows the same text.
    bool textToValue(int id, const char* text, float& normalized) const;

    // -- Programs. Any thread for the reads; selectProgram on the UI or main thread (never the audio thread):
    // the editor is told first, the 48 values are reported to the listener, tempo sync runs last.
    int currentProgram() const;
    // False (text empty) outside 0..60.
    bool programName(int index, char* text, std::size_t bytes) const;
    void selectProgram(int index);

    // -- State. Any thread but the audio thread (save may run beside process). save reads each value whole.
    StatePieces savedPieces(std::array<unsigned char, kBankFileSize>& bank,
                            std::array<unsigned char, kMidiFileSize>& controllers) const;
    std::vector<unsigned char> saveState() const; // allocates
    // A host thread while no block is processed on the effect's behalf by another format call (the LV2
    // instantiation class, the CLAP and VST3 main thread): every present piece is checked before any
    // changes; then the bank and the map are loaded and the program selected (its values reported to the
    // listener). A state holding a program alone selects that program of the bank, writing into none.
    Restored restoreState(const StatePieces& pieces);
    Restored restoreState(const unsigned char* blob, std::size_t size);

    // -- Audio thread. Never wait, allocate or take a lock.
    // The transport the next frames run with (the host's tempo and position); process moves it on.
    Transport& transport() { return time; }
    // MIDI bytes (one message of 1..3 bytes) at the current frame: controllers drive learn and the map.
    void midiIn(const std::uint8_t* bytes, std::uint32_t size);
    // Frames [from, to) of the block: in and out hold two channel pointers each (a null input reads as
    // silence, a null output is not written; an input shared with an output is copied first). A format
    // places its events at their frames by processing the frames before each event, then applying it.
    void process(const float* const in[2], float* const out[2], std::uint32_t from, std::uint32_t to);

    // -- Editor (EditorEmbedding above).
    bool hasEditor() const override;
    bool editorSize(int& width, int& height) override;
    bool openEditor(std::uintptr_t parent) override;
    void closeEditor() override;
    bool isEditorOpen() const override { return editorOpen; }
    void editorIdle() override;
    std::uintptr_t editorWindow() const override;
    int editorFileDescriptor() const override;
    vst::AEffEditor* editor() const override;

private:
    explicit PluginCore(const Setup& setup);
    static vst::intptr hostCallback(vst::AEffect* effect, vst::int32 opcode, vst::int32 index,
                                    vst::intptr value, void* ptr, float opt);
    vst::intptr answer(vst::int32 opcode, vst::int32 index, vst::intptr value, void* ptr, float opt);
    vst::intptr dispatch(vst::int32 opcode, vst::int32 index = 0, vst::intptr value = 0, void* ptr = nullptr,
                         float opt = 0.0f);
    void notifyAutomate(int id, float value);
    void notifyGesture(int id, bool begins);
    void notifyDisplay();
    void advanceTransport(std::uint32_t frames);

    static constexpr std::uint32_t kScratchFrames = 1024;

    Setup setup;
    double rate;
    std::int32_t blockFrames;
    vst::AEffect* record = nullptr;
    Vesk* hosted = nullptr;
    bool editorOpen = false;

    Transport time;
    // The time record the effect reads (audio thread).
    vst::VstTimeInfo timeInfo{};
    float scratch[2][kScratchFrames] = {};

    std::atomic<void (*)(void*, int, float)> listenAutomated{nullptr};
    std::atomic<void (*)(void*, int, bool)> listenGesture{nullptr};
    std::atomic<void (*)(void*)> listenDisplay{nullptr};
    std::atomic<void*> listenContext{nullptr};
    std::atomic<int> listenerCalls{0};
};

// The audio thread's floating-point mode for a whole host call (flush-to-zero, denormals-are-zero), the
// host's mode put back at the end: a format puts one around its process call.
using AudioThreadScope = DenormalsOff;

} // namespace adapter
} // namespace ferrox
