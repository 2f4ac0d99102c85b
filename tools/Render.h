// ferrox-render's command line and render loop, kept out of main() so tests can run them in-process.
#pragma once

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace ferrox {

struct RenderOptions {
    std::string pluginPath; // empty: the Ferrox.so next to the executable, then the build tree's
    std::string inputPath;  // empty: the built-in demo signal
    std::string outputPath;
    std::string program; // index or name; empty: none selected
    std::vector<std::pair<std::string, float>>
        settings; // parameter name as the host sees it, normalised value
    double tempoBpm = 120.0;
    double tailSeconds = 3.0;
    int blockSize = 512;
    bool help = false;
};

// Exit codes of the renderer.
enum RenderExit { kRenderOk = 0, kRenderFailed = 1, kRenderUsage = 2 };

// Parses argv (argv[0] is the program). False with a one-line reason in error for a malformed command line.
bool parseRenderArguments(int argc, const char* const* argv, RenderOptions& options, std::string& error);

void printRenderUsage(std::ostream& out);

// Where the renderer looks for the plug-in when --plugin is not given, in order.
std::vector<std::string> defaultPluginCandidates();

// Loads the plug-in, renders and writes the output. Reports on out, errors on err; returns a RenderExit.
int runRender(const RenderOptions& options, std::ostream& out, std::ostream& err);

} // namespace ferrox
