// Qtractor's plug-in scanner on the built Ferrox.so, Ferrox.clap and Ferrox.vst3: what a scanning host reads
// before it routes anything.
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace ferrox {
namespace {

// The '|'-separated fields of the scanner's line for a VST: type, name, audio ins:outs, MIDI ins:outs,
// parameters, flags, path, index, unique id.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, '|');)
        out.push_back(f);
    return out;
}

// The scanner's line for the plug-in of this type at this path: it reads "TYPE:PATH" lines on its standard
// input and prints one line per plug-in found. Empty (with a failure noted) when it lists none.
std::string scanLine(const std::string& type, const std::string& path) {
    EXPECT_TRUE(std::filesystem::exists(QTRACTOR_PLUGIN_SCAN))
        << "Qtractor's scanner (Debian package qtractor) is not installed";
    test::ScratchDir dir;
    EXPECT_FALSE(dir.path().empty());
    const std::string request = dir.file("request");
    EXPECT_TRUE(test::writeText(request, type + ":" + path + "\n"));
    const test::CommandResult scan = test::runCommand(
        {"/usr/bin/timeout", "60", "/bin/sh", "-c", "exec \"$0\" < \"$1\"", QTRACTOR_PLUGIN_SCAN, request});
    EXPECT_EQ(scan.exitCode, 0) << scan.output;
    std::string line;
    std::istringstream lines(scan.output);
    for (std::string l; std::getline(lines, l);)
        if (l.rfind(type + "|", 0) == 0) line = l;
    EXPECT_FALSE(line.empty()) << scan.output;
    return line;
}

TEST(QtractorScan, TheScannerListsAMidiInputAndTheStereoPairs) {
    const std::string line = scanLine("VST", FERROX_PLUGIN_PATH);
    ASSERT_FALSE(line.empty());
    const auto f = fields(line);
    ASSERT_GE(f.size(), 5u) << line;
    EXPECT_EQ(f[1], "Ferrox") << line;
    EXPECT_EQ(f[2], "2:2") << line;
    EXPECT_EQ(f[3], "1:0") << "one MIDI input, no MIDI output: " << line;
    EXPECT_EQ(f[4].substr(0, f[4].find(':')), "96") << line;
}

#ifdef FERROX_CLAP_PATH
// The same fields for the CLAP: type, name, audio ins:outs, MIDI ins:outs, parameters (the 96 and the
// program), flags (its editor among them).
TEST(QtractorScan, TheScannerListsTheClapWithAMidiInputAndTheStereoPairs) {
    const std::string line = scanLine("CLAP", FERROX_CLAP_PATH);
    ASSERT_FALSE(line.empty());
    const auto f = fields(line);
    ASSERT_GE(f.size(), 6u) << line;
    EXPECT_EQ(f[1], "Ferrox") << line;
    EXPECT_EQ(f[2], "2:2") << line;
    EXPECT_EQ(f[3], "1:0") << "one MIDI input, no MIDI output: " << line;
    EXPECT_EQ(f[4].substr(0, f[4].find(':')), "97") << line;
    EXPECT_NE(f[5].find("GUI"), std::string::npos) << line;
}
#endif

#ifdef FERROX_VST3_BUNDLE
// Whether the scanner was built with VST3 support: it names the kind in the lines it prints.
bool scannerKnowsVst3() {
    std::ifstream in(QTRACTOR_PLUGIN_SCAN, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.find("VST3|") != std::string::npos;
}

// The same fields for the VST3 bundle, where the scanner knows VST3 at all.
TEST(QtractorScan, TheScannerListsTheVst3WithAMidiInputAndTheStereoPairs) {
    ASSERT_TRUE(std::filesystem::exists(QTRACTOR_PLUGIN_SCAN))
        << "Qtractor's scanner (Debian package qtractor) is not installed";
    if (!scannerKnowsVst3())
        GTEST_SKIP() << "this Qtractor is built without VST3 support (Debian's 0.9.31 is): its scanner lists "
                        "no VST3 plug-in";
    const std::string line = scanLine("VST3", FERROX_VST3_BUNDLE);
    ASSERT_FALSE(line.empty());
    const auto f = fields(line);
    ASSERT_GE(f.size(), 4u) << line;
    EXPECT_EQ(f[1], "Ferrox") << line;
    EXPECT_EQ(f[2], "2:2") << line;
    EXPECT_EQ(f[3], "1:0") << "one MIDI input, no MIDI output: " << line;
}
#endif

} // namespace
} // namespace ferrox
