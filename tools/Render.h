// ferrox-render's command line and render loop, kept out of main() so tests can run them in-process.
#pragma once

#include "tools/SoundOutput.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace ferrox {

// One --set: a parameter name as the host sees it and the value as given ("375ms", "LPF", "0.5").
struct RenderSetting {
    std::string name;
    std::string value;
    bool operator==(const RenderSetting& o) const { return name == o.name && value == o.value; }
};

struct RenderOptions {
    std::string pluginPath; // empty: the Ferrox.so next to the executable, then the build tree's
    std::string inputPath;  // empty: the built-in demo signal
    std::string outputPath;
    OutputFormat format; // from the output's name and --bits
    std::string bits;    // as given: "", "16", "24" or "32f"
    std::string program; // index or name; empty: none selected
    std::string presetPath, bankPath;
    std::vector<RenderSetting> settings;
    bool normalised = false; // --set values are 0..1
    bool overwrite = false;
    bool demo = false;
    double tempoBpm = 120.0;
    double tailSeconds = 3.0;
    int blockSize = 512;
    bool help = false;
    bool version = false;
    bool listPrograms = false;
    bool listParams = false;
};

// Exit codes of the renderer: 1 for a file, plug-in or render failure, 2 for a wrong argument.
enum RenderExit { kRenderOk = 0, kRenderFailed = 1, kRenderUsage = 2 };

// The input sample rates the renderer takes: the rates the plug-in's engine runs at.
int minRenderRate();
int maxRenderRate();

// The output of a render of input with no output named: NAME-ferrox.wav in the input's folder.
std::string defaultOutputFor(const std::string& inputPath);

// Parses argv (argv[0] is the program). False with a one-line reason in error for a malformed command line.
bool parseRenderArguments(int argc, const char* const* argv, RenderOptions& options, std::string& error);

void printRenderUsage(std::ostream& out);

// Where the renderer looks for the plug-in when --plugin is not given, in order.
std::vector<std::string> defaultPluginCandidates();

// Loads the plug-in, renders and writes the output (or lists what was asked). Reports on out, errors on err
// as one line each; returns a RenderExit.
int runRender(const RenderOptions& options, std::ostream& out, std::ostream& err);

} // namespace ferrox
