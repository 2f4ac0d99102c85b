// Qtractor's plug-in scanner on the built Ferrox.so and Ferrox.vst3: what a scanning host reads before it
// routes anything.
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

TEST(QtractorScan, TheScannerListsAMidiInputAndTheStereoPairs) {
    ASSERT_TRUE(std::filesystem::exists(QTRACTOR_PLUGIN_SCAN))
        << "Qtractor's scanner (Debian package qtractor) is not installed";
    test::ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    // The scanner reads "TYPE:PATH" lines on its standard input and prints one line per plug-in found.
    const std::string request = dir.file("request");
    ASSERT_TRUE(test::writeText(request, std::string("VST:") + FERROX_PLUGIN_PATH + "\n"));
    const test::CommandResult scan = test::runCommand(
        {"/usr/bin/timeout", "60", "/bin/sh", "-c", "exec \"$0\" < \"$1\"", QTRACTOR_PLUGIN_SCAN, request});
    ASSERT_EQ(scan.exitCode, 0) << scan.output;
    std::string line;
    std::istringstream lines(scan.output);
    for (std::string l; std::getline(lines, l);)
        if (l.rfind("VST|", 0) == 0) line = l;
    ASSERT_FALSE(line.empty()) << scan.output;
    const auto f = fields(line);
    ASSERT_GE(f.size(), 5u) << line;
    EXPECT_EQ(f[1], "Ferrox") << line;
    EXPECT_EQ(f[2], "2:2") << line;
    EXPECT_EQ(f[3], "1:0") << "one MIDI input, no MIDI output: " << line;
    EXPECT_EQ(f[4].substr(0, f[4].find(':')), "96") << line;
}

#ifdef FERROX_VST3_BUNDLE
// Whether the scanner was built with VST3 support: it names the kind in the lines it prints.
bool scannerKnowsVst3() {
    std::ifstream in(QTRACTOR_PLUGIN_SCAN, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.find("VST3|") != std::string::npos;
}

TEST(QtractorScan, TheScannerListsTheVst3WithAMidiInputAndTheStereoPairs) {
    ASSERT_TRUE(std::filesystem::exists(QTRACTOR_PLUGIN_SCAN))
        << "Qtractor's scanner (Debian package qtractor) is not installed";
    if (!scannerKnowsVst3())
        GTEST_SKIP()
            << "this Qtractor is built without VST3 support (Debian's 0.9.31 is): its scanner lists no "
               "VST3 plug-in";
    test::ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string request = dir.file("request");
    ASSERT_TRUE(test::writeText(request, std::string("VST3:") + FERROX_VST3_BUNDLE + "\n"));
    const test::CommandResult scan = test::runCommand(
        {"/usr/bin/timeout", "60", "/bin/sh", "-c", "exec \"$0\" < \"$1\"", QTRACTOR_PLUGIN_SCAN, request});
    ASSERT_EQ(scan.exitCode, 0) << scan.output;
    std::string line;
    std::istringstream lines(scan.output);
    for (std::string l; std::getline(lines, l);)
        if (l.rfind("VST3|", 0) == 0) line = l;
    ASSERT_FALSE(line.empty()) << scan.output;
    const auto f = fields(line);
    ASSERT_GE(f.size(), 4u) << line;
    EXPECT_EQ(f[1], "Ferrox") << line;
    EXPECT_EQ(f[2], "2:2") << line;
    EXPECT_EQ(f[3], "1:0") << "one MIDI input, no MIDI output: " << line;
}
#endif

} // namespace
} // namespace ferrox
