// The bundle through the Debian LV2 tools: sord_validate, lv2ls, lv2info and lv2apply, with LV2_PATH set to
// the bundle folder of this build tree.
#include "effect/ParameterTable.h"
#include "engine/Parameters.h"
#include "lv2/Instance.h"
#include "lv2/PortUnits.h"
#include "presets/FactoryPrograms.h"
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace ferrox {
namespace {

namespace fs = std::filesystem;
using test::runCommand;

// Runs the LV2 command-line tools on the built bundle and checks their exit codes, their printed
// text and the audio they render. The validation test passes the system schemas and the bundle's
// own Turtle files as one argument list, then repeats the run with a damaged copy. The other tests
// find the plug-in by search path, so they call useBuildTree() before starting a tool. The
// expected values come from the plug-in's own parameter, port and preset tables, so a bundle that
// no longer matches those tables fails here.
const std::string kBundle = FERROX_LV2_BUNDLE;

// Looks only at the top level of the bundle, and in no fixed order, so callers must not rely on
// which file comes first.
std::vector<std::string> bundleTtl() {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(kBundle))
        if (e.path().extension() == ".ttl") files.push_back(e.path().string());
    return files;
}

// The LV2 schema files of Debian's lv2-dev: what dpkg lists under /usr/lib/lv2, else the extension
// bundles found there (those with a .meta.ttl, and the schemas).
std::vector<std::string> schemaTtl() {
    std::vector<std::string> files;
    const auto listed = runCommand({"/usr/bin/dpkg", "-L", "lv2-dev"});
    if (listed.exitCode == 0) {
        std::istringstream lines(listed.output);
        // The rfind call with position 0 is a starts-with test. The size check keeps the
        // subtraction in substr from wrapping on short lines.
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("/usr/lib/lv2/", 0) == 0 && line.size() > 4 &&
                line.substr(line.size() - 4) == ".ttl")
                files.push_back(line);
    }
    // Reached when dpkg fails or lists no Turtle file. If this folder is missing too, the result
    // stays empty and the caller's assertion reports it.
    if (files.empty() && fs::is_directory("/usr/lib/lv2")) {
        for (const auto& bundle : fs::directory_iterator("/usr/lib/lv2")) {
            // Files are held back per bundle because the .meta.ttl that marks it as a schema may
            // turn up after its other files.
            std::vector<std::string> ttl;
            bool schema = bundle.path().filename() == "schemas.lv2";
            for (const auto& e : fs::directory_iterator(bundle.path())) {
                if (e.path().extension() != ".ttl") continue;
                ttl.push_back(e.path().string());
                const std::string name = e.path().filename().string();
                // The suffix is 9 characters long, so a longer name is needed before the
                // subtraction.
                if (name.size() > 9 && name.substr(name.size() - 9) == ".meta.ttl") schema = true;
            }
            if (schema) files.insert(files.end(), ttl.begin(), ttl.end());
        }
    }
    return files;
}

// LV2_PATH names folders that hold bundles, hence the parent of kBundle. A trailing slash on
// kBundle would make parent_path() return the bundle itself. The final 1 replaces a value already
// set, which keeps installed plug-ins out of the results.
void useBuildTree() {
    setenv("LV2_PATH", fs::path(kBundle).parent_path().string().c_str(), 1);
}

TEST(Lv2Tools, SordValidateAcceptsEveryBundleFile) {
    auto argv = std::vector<std::string>{SORD_VALIDATE};
    const auto schema = schemaTtl();
    ASSERT_FALSE(schema.empty()) << "no LV2 schema files (Debian lv2-dev)";
    const auto bundle = bundleTtl();
    ASSERT_GE(bundle.size(), 3u);
    argv.insert(argv.end(), schema.begin(), schema.end());
    auto good = argv;
    good.insert(good.end(), bundle.begin(), bundle.end());
    const auto result = runCommand(good);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // The summary text is checked as well as the exit code, so a run that ends with 0 but prints
    // no such summary still fails.
    EXPECT_NE(result.output.find("Found 0 errors"), std::string::npos) << result.output;

    // The same run finds a fault put into a copy of the plug-in description.
    test::ScratchDir dir;
    std::ifstream in(kBundle + "/Ferrox.ttl");
    std::stringstream text;
    text << in.rdbuf();
    std::string broken = text.str();
    const std::string minimum = "lv2:minimum -100.0"; // misspelt below: a property no schema defines
    // Also catches a description that could not be opened, since the text is then empty. Without
    // this check, replace would throw on npos.
    ASSERT_NE(broken.find(minimum), std::string::npos);
    broken.replace(broken.find(minimum), minimum.size(), "lv2:minimun -100.0");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the validator reads it.
    std::ofstream(dir.file("Ferrox.ttl")) << broken;
    // Starts again from the schemas alone, so the damaged description is the only bundle file in
    // this run.
    auto bad = argv;
    bad.push_back(dir.file("Ferrox.ttl"));
    const auto refused = runCommand(bad);
    EXPECT_EQ(refused.output.find("Found 0 errors"), std::string::npos) << refused.output;
    EXPECT_NE(refused.exitCode, 0) << refused.output;
}

TEST(Lv2Tools, Lv2lsFindsThePluginInTheBuildTree) {
    useBuildTree();
    const auto result = runCommand({LV2LS});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // Compares the whole output, so a second plug-in on the path fails the test just as a missing
    // one does.
    EXPECT_EQ(result.output, std::string(lv2::kPluginUri) + "\n");
}

TEST(Lv2Tools, Lv2infoShowsThePortsAndTheSixtyOnePresets) {
    useBuildTree();
    const auto result = runCommand({LV2INFO, lv2::kPluginUri});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string& out = result.output;
    EXPECT_NE(out.find("Name:              Ferrox\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Has latency:       no\n"), std::string::npos) << out;
    EXPECT_NE(out.find("http://lv2plug.in/ns/ext/state#interface"), std::string::npos) << out;
    for (uint32_t p = 0; p < lv2::kNumPorts; ++p)
        EXPECT_NE(out.find("\tPort " + std::to_string(p) + ":\n"), std::string::npos) << p;
    EXPECT_EQ(out.find("\tPort " + std::to_string(lv2::kNumPorts) + ":\n"), std::string::npos);
    for (int i = 0; i < kNumOwnParameters; ++i)
        EXPECT_NE(out.find("Symbol:      " + lv2::portSymbol(i) +
                           "\n\t\tName:        " + kParameterDescriptions[i].name + "\n"),
                  std::string::npos)
            << kParameterDescriptions[i].name;
    // The preset list: the lines after "Presets:" up to the next heading.
    const size_t start = out.find("\tPresets: \n");
    ASSERT_NE(start, std::string::npos) << out;
    std::istringstream lines(out.substr(start + std::strlen("\tPresets: \n")));
    std::multiset<std::string> listed, names;
    for (std::string line; std::getline(lines, line) && line.rfind("\t         ", 0) == 0;)
        listed.insert(line.substr(std::strlen("\t         ")));
    for (const FactoryProgram& f : kFactoryPrograms)
        names.insert(f.name);
    EXPECT_EQ(listed.size(), 61u);
    EXPECT_EQ(listed, names);
}

// The URIs lv2info prints under one heading ("\tHeading: uri", then "\t<spaces>uri" lines).
std::set<std::string> listedUnder(const std::string& out, const std::string& heading) {
    std::set<std::string> uris;
    const size_t at = out.find("\t" + heading + " ");
    if (at == std::string::npos) return uris;
    std::istringstream lines(out.substr(at + 1 + heading.size()));
    std::string line;
    // The heading's own line, then the lines that go on with a tab and spaces.
    for (bool first = true; std::getline(lines, line) && (first || line.rfind("\t ", 0) == 0); first = false)
        if (const size_t begin = line.find_first_not_of(" \t"); begin != std::string::npos)
            uris.insert(line.substr(begin));
    return uris;
}

// The map is the one feature a host must offer (MIDI, the transport and the state name their types by URID),
// and lv2info lists it as required beside the optional ones: real-time capability (run() never waits) and the
// options feature. lv2apply offers no features, so it gets no instance of the plug-in; the echo it rendered
// is measured in the lilv test host (Lv2Audio).
TEST(Lv2Tools, Lv2infoListsTheMapAsTheOneRequiredFeature) {
    useBuildTree();
    const auto result = runCommand({LV2INFO, lv2::kPluginUri});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // lilv lists each group's URIs in no fixed order: read them as sets.
    EXPECT_EQ(listedUnder(result.output, "Required Features:"),
              std::set<std::string>{"http://lv2plug.in/ns/ext/urid#map"})
        << result.output;
    EXPECT_EQ(listedUnder(result.output, "Optional Features:"),
              (std::set<std::string>{"http://lv2plug.in/ns/lv2core#hardRTCapable",
                                     "http://lv2plug.in/ns/ext/options#options"}))
        << result.output;
}

} // namespace
} // namespace ferrox
