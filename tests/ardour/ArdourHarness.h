// The Ardour 7 harness of the host tests: a session with one stereo track and the plug-in, made headless with
// Ardour's Lua tool on the Dummy backend, an impulse file and its region written into the session file (there
// is no import without the GUI), the plug-in's values written into its saved state, and ardour7-export
// rendering the session. Ardour gets its own configuration and cache folders, so nothing of the user's is
// used.
//
// A Linux VST or a VST3 bundle is scanned into Ardour's cache with its scanner first (the session tools only
// read that cache); an LV2 plug-in is found through LV2_PATH.
#pragma once

#include "tests/host/HostTestSupport.h"

#include <filesystem>
#include <string>
#include <vector>

namespace ferrox {
namespace test {

constexpr int kArdourRate = 44100;
constexpr long kImpulseAt = 4410;         // 0.1 s into the file, clear of the region's fade-in
constexpr long kFileFrames = kArdourRate; // one second

// The plug-in Ardour runs.
struct ArdourPlugin {
    enum class Format { Vst, Vst3, Lv2 };
    Format format = Format::Vst;
    // the VST module, the VST3 bundle, or the folder holding the LV2 bundle (what LV2_PATH names)
    std::string path;
    std::string name; // the VST's or VST3's name, or the LV2 plug-in's URI
};

// One value the session starts with: a VST parameter's normalised value, the value of the LV2 port that
// carries the parameter, in the port's units, or a VST3 parameter's value as Ardour shows it (normalised, or
// the step's number for a parameter with steps).
struct Parameter {
    int index;
    float value;
};

// What a run can do besides rendering, and what it saw.
struct ArdourRun {
    std::vector<std::string> steps; // INDEX:STEP moves made through Ardour's control (make-session.lua)
    std::vector<int> readBack;      // indices read back after the saved session is loaded again
    bool saveAfterReload = false;   // the reloaded session saved again (into savedAgainXml)
    bool exportAudio = true;
    double tempoBpm = 0.0; // the session's tempo; 0 keeps the 120 BPM Ardour starts a session with
    std::string preset;    // an LV2 preset's label, loaded through Ardour's preset call before the values
    // What the tools printed, the saved session (and the session saved again after the reload).
    std::string luaOutput, savedXml, reloadOutput, exportOutput, savedAgainXml;
};

// Makes the session dir/echo/echo.ardour with the plug-in on the track "Echo" (after the VST scan, or with
// LV2_PATH naming the bundle's folder), pointing Ardour's configuration and cache folders into dir; steps as
// make-session.lua takes them, its output in luaOutput. Fatal gtest failures report what went wrong.
void makeArdourSession(const ArdourPlugin& plugin, const ScratchDir& dir,
                       const std::vector<std::string>& steps, std::string* luaOutput);

// makeArdourSession, then the GUI set-up below: the session dir/echo opens the plug-in window of the track's
// insert `processor` when Ardour's GUI loads it, and the configuration folder dir/config is ready for the
// GUI.
void makeArdourGuiSession(const ArdourPlugin& plugin, const ScratchDir& dir, const std::string& processor);

// Ardour's GUI set up for a test in the configuration folder configHome: the marker that the first-run wizard
// has been done, and the Dummy backend as its audio set-up with engine autostart.
bool writeArdourGuiConfig(const std::string& configHome);
// Makes the saved session open the plug-in window of the track's insert `processor` when the GUI loads it,
// and drops the engine hints of the headless run (Ardour would ask about a changed audio device). False with
// the reason when the session does not hold what is needed.
bool openPluginWindowAtStart(std::string& xml, const std::string& processor, std::string& why);
// The bytes of a base64 text, as Ardour saves a plug-in's state in a session (inside its own chunk, or in
// Turtle's long literal of an atom:Chunk); characters outside the alphabet are skipped.
std::vector<unsigned char> base64(const std::string& text);

// The session file once Ardour has saved it over the one dated `before` (its date changed, the file whole
// up to "</Session>"); "" when no such save comes within 30 s.
std::string waitForSavedSession(const std::string& sessionFile, std::filesystem::file_time_type before);

// One run of the whole chain in a scratch folder; the exported audio in out. Reports failures through
// gtest's fatal assertions (check HasFatalFailure after the call).
void renderInArdour(const ArdourPlugin& plugin, const std::vector<Parameter>& parameters, long sessionFrames,
                    Audio& out, ArdourRun* run = nullptr);

// Checks a rendering of a factory program whose left delay echoes once per quarter note at bpm: the dry
// impulse, then the next two left echoes one and two quarter notes later (each pass round the loop adds the
// sample the feedback tap adds), to the sample the engine's millisecond time gives at kArdourRate.
void expectQuarterNoteEchoes(const Audio& out, double bpm);

// What make-session.lua and the exporter printed in a run, for a failure's message.
std::string ardourLogs(const ArdourRun& run);

// The echo case every format renders, as normalised values: the plain delay path, half dry and half wet, the
// left line at 61.5 ms feeding back at 0.5, the right line at 105.5 ms without feedback.
const std::vector<Parameter>& ferroxEchoCase();
// Checks a rendering of that case at kArdourRate: the dry impulse, the left echo after trunc(t fs / 1000)
// samples and again one loop later (one sample more) at the feedback's gain, the right echo once after its
// own time.
void expectFerroxEchoes(const Audio& out);

} // namespace test
} // namespace ferrox
