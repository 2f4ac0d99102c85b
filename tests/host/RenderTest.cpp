// Tests of ferrox-render: its command line, its errors, and renders through the fake plug-in.
#include "tools/Render.h"

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>

namespace ferrox {
namespace {

using test::Audio;
using test::CommandResult;
using test::runCommand;
using test::ScratchDir;

// Checks ferrox-render at two levels. The argument tests call the parser in this process and look
// at the options or the error text. The command tests launch the built program through runCommand,
// usually with the fake plug-in, and judge it by exit code, printed text and the WAV file it
// writes. Impulses serve as input because their position in the output shows the delay to the
// sample.
constexpr const char* kRender = RENDER_PATH;
constexpr const char* kFake = FAKE_PLUGIN_PATH;

// The list is taken by value so that a program name can be put in front, where the parser expects
// argv[0]; the cases then list only real arguments.
bool parse(std::vector<const char*> args, RenderOptions& options, std::string& error) {
    args.insert(args.begin(), "ferrox-render");
    return parseRenderArguments(static_cast<int>(args.size()), args.data(), options, error);
}

// Puts the same 0.5 impulse in each channel. The index at must be below frames, since the write is
// unchecked.
Audio impulse(int sampleRate, int channels, long frames, long at) {
    Audio a;
    a.sampleRate = sampleRate;
    a.channels = channels;
    a.data.assign(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames), 0.0f));
    for (auto& ch : a.data)
        ch[static_cast<size_t>(at)] = 0.5f;
    return a;
}

TEST(RenderArguments, ReadsEveryOption) {
    RenderOptions o;
    std::string error;
    ASSERT_TRUE(
        parse({"--plugin", "/p/F.so", "--program", "Dub Hit", "--set", "DlyL Fb=0.5", "--set",
               " Main Mix = 1 ", "--tempo", "98.5", "--tail", "1.5", "--block", "64", "in.wav", "out.wav"},
              o, error))
        << error;
    EXPECT_EQ(o.pluginPath, "/p/F.so");
    EXPECT_EQ(o.program, "Dub Hit");
    ASSERT_EQ(o.settings.size(), 2u);
    EXPECT_EQ(o.settings[0], (std::pair<std::string, float>("DlyL Fb", 0.5f)));
    // The argument was " Main Mix = 1 ": spaces around the name and the value are dropped, while
    // the one inside the name stays.
    EXPECT_EQ(o.settings[1], (std::pair<std::string, float>("Main Mix", 1.0f)));
    EXPECT_DOUBLE_EQ(o.tempoBpm, 98.5);
    EXPECT_DOUBLE_EQ(o.tailSeconds, 1.5);
    EXPECT_EQ(o.blockSize, 64);
    EXPECT_EQ(o.inputPath, "in.wav");
    EXPECT_EQ(o.outputPath, "out.wav");
}

TEST(RenderArguments, OutputAloneMeansTheDemoSignal) {
    RenderOptions o;
    std::string error;
    ASSERT_TRUE(parse({"out.wav"}, o, error));
    EXPECT_TRUE(o.inputPath.empty());
    EXPECT_EQ(o.outputPath, "out.wav");
}

// After the double dash even names that begin with dashes are positional, the first being the
// input and the second the output.
TEST(RenderArguments, DoubleDashEndsTheOptions) {
    RenderOptions o;
    std::string error;
    ASSERT_TRUE(parse({"--tail", "1", "--", "-in.wav", "--out.wav"}, o, error)) << error;
    EXPECT_EQ(o.inputPath, "-in.wav");
    EXPECT_EQ(o.outputPath, "--out.wav");
}

TEST(RenderArguments, RejectsMalformedCommandLines) {
    struct Case {
        std::vector<const char*> args;
        const char* inMessage;
    };
    // Each case pairs a command line with a fragment its error must contain, so a rejection for
    // the wrong reason also fails. The list covers numbers just outside a range as well as text
    // that is not fully numeric: "12x" must not pass as 12, and "nan" must not slip through the
    // range check.
    const Case cases[] = {
        {{}, "no output"},
        {{"a.wav", "b.wav", "c.wav"}, "too many"},
        {{"--set", "DlyL Fb", "o.wav"}, "NAME=VALUE"},
        {{"--set", "=0.5", "o.wav"}, "NAME=VALUE"},
        {{"--set", "DlyL Fb=1.5", "o.wav"}, "0 to 1"},
        {{"--set", "DlyL Fb=nan", "o.wav"}, "0 to 1"},
        {{"--set", "DlyL Fb=half", "o.wav"}, "0 to 1"},
        {{"--tempo", "0", "o.wav"}, "--tempo"},
        {{"--tempo", "fast", "o.wav"}, "--tempo"},
        {{"--tail", "-1", "o.wav"}, "--tail"},
        {{"--block", "0", "o.wav"}, "--block"},
        {{"--block", "100000", "o.wav"}, "--block"},
        {{"--block", "12x", "o.wav"}, "--block"},
        {{"--program", " ", "o.wav"}, "--program"},
        {{"o.wav", "--tail"}, "needs a value"},
        {{"--loud", "o.wav"}, "unknown option --loud"},
    };
    for (const Case& c : cases) {
        // Fresh options and error text for each case keep a message left by an earlier one from
        // satisfying the search.
        RenderOptions o;
        std::string error;
        EXPECT_FALSE(parse(c.args, o, error)) << c.inMessage;
        EXPECT_NE(error.find(c.inMessage), std::string::npos) << "got: " << error;
    }
}

TEST(RenderCommand, ImpulseThroughTheFakeComesOutDelayedAtTheFileRate) {
    ScratchDir dir;
    ASSERT_TRUE(test::writeWav(dir.file("in.wav"), impulse(48000, 2, 4800, 30)));
    const CommandResult r = runCommand({kRender, "--plugin", kFake, "--set", "Delay=0.1", "--tail", "0.5",
                                        "--block", "100", dir.file("in.wav"), dir.file("out.wav")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The fake's Delay value counts thousandths as samples, so 0.1 means 100 samples, while its
    // display prints the raw value with three decimals.
    EXPECT_NE(r.output.find("Delay = 0.1 (0.100 smp)"), std::string::npos) << r.output;
    // The impulse passes at its full height of 0.5, and 20 log10(0.5) is -6.02 dB.
    EXPECT_NE(r.output.find("output peak -6.02 dBFS"), std::string::npos) << r.output;
    Audio out;
    ASSERT_TRUE(test::readWav(dir.file("out.wav"), out));
    EXPECT_EQ(out.sampleRate, 48000);
    ASSERT_EQ(out.channels, 2);
    // The tail is counted at the file's own rate: 0.5 s at 48000 Hz adds 24000 frames.
    EXPECT_EQ(out.frames(), 4800 + 24000);
    for (int c = 0; c < 2; ++c) {
        // The impulse enters at frame 30 and leaves 100 samples later, at 130. With blocks of 100
        // it therefore crosses from the first block into the second.
        EXPECT_EQ(test::peakIndex(out.data[static_cast<size_t>(c)]), 130);
        EXPECT_FLOAT_EQ(out.data[static_cast<size_t>(c)][130], 0.5f);
    }
}

TEST(RenderCommand, MonoInputFeedsBothSides) {
    ScratchDir dir;
    ASSERT_TRUE(test::writeWav(dir.file("mono.wav"), impulse(22050, 1, 1000, 7)));
    const CommandResult r = runCommand({kRender, "--plugin", kFake, "--set", "Delay=0.02", "--tail", "0",
                                        dir.file("mono.wav"), dir.file("out.wav")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    Audio out;
    ASSERT_TRUE(test::readWav(dir.file("out.wav"), out));
    ASSERT_EQ(out.channels, 2);
    // A tail of 0 keeps the output exactly as long as the input, even though the delay is not
    // zero.
    EXPECT_EQ(out.frames(), 1000);
    // 0.02 is a delay of 20 samples, so the impulse at 7 arrives at 27. Finding it on both sides
    // shows that the single channel was fed to each input.
    EXPECT_EQ(test::peakIndex(out.data[0]), 27);
    EXPECT_EQ(test::peakIndex(out.data[1]), 27);
}

TEST(RenderCommand, LongRendersReportProgress) {
    ScratchDir dir;
    // No input file is named, so the demo signal is rendered, and the 30 s tail makes the run long
    // enough for progress lines to appear.
    const CommandResult r =
        runCommand({kRender, "--plugin", kFake, "--set", "Gain=0.5", "--tail", "30", dir.file("out.wav")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("50%"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("100%"), std::string::npos) << r.output;
}

// Every failure names its cause and exits non-zero, and leaves no output behind when it is found before
// rendering starts.
TEST(RenderCommand, FailuresExitNonZeroWithAMessage) {
    ScratchDir dir;
    ASSERT_TRUE(test::writeWav(dir.file("in.wav"), impulse(44100, 2, 100, 0)));
    // This starts as a valid WAV file so that the damage below is the only reason for it to be
    // refused.
    ASSERT_TRUE(test::writeWav(dir.file("bad.wav"), impulse(44100, 2, 100, 0)));
    {
        // A file with a WAV name and damaged contents.
        FILE* f = std::fopen(dir.file("bad.wav").c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        // The file was opened for update without truncation, so only its first eight bytes are
        // overwritten, which destroys the RIFF header and leaves the rest in place.
        std::fputs("garbage!", f);
        std::fclose(f);
    }
    const std::string out = dir.file("out.wav");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string inMessage;
    };
    // Exit code 2 marks a command line that cannot be parsed, and 1 a failure met while carrying
    // it out. Program "3" is one past the end, as the fake's three programs are numbered from 0.
    // The plug-in is tried both as an existing file that is no library and as a path that does not
    // exist.
    const Case cases[] = {
        {{"--plugin", kFake, dir.file("missing.wav"), out}, 1, "missing.wav does not exist"},
        {{"--plugin", kFake, dir.file("bad.wav"), out}, 1, "cannot read input file"},
        {{"--plugin", kFake, dir.file("in.wav"), dir.file("in.wav")}, 1, "is the input file"},
        {{"--plugin", kFake, "--set", "Dly=0.5", dir.file("in.wav"), out}, 1, "no parameter named \"Dly\""},
        {{"--plugin", kFake, "--program", "Fake Z", dir.file("in.wav"), out}, 1, "no program Fake Z"},
        {{"--plugin", kFake, "--program", "3", dir.file("in.wav"), out}, 1, "no program 3"},
        {{"--plugin", dir.file("in.wav"), dir.file("in.wav"), out}, 1, "cannot load plug-in"},
        {{"--plugin", dir.file("none.so"), dir.file("in.wav"), out}, 1, "cannot load plug-in"},
        {{"--plugin", kFake, "--set", "Gain=1", dir.file("in.wav"), dir.file("no/such/dir/out.wav")},
         1,
         "cannot write output"},
        {{"--nonsense", out}, 2, "unknown option"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{kRender};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const CommandResult r = runCommand(argv);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        EXPECT_NE(r.output.find(c.inMessage), std::string::npos)
            << "expected \"" << c.inMessage << "\" in " << r.output;
        // The cases share this path and none may create it, so a file left by one run would also
        // fail those after it.
        EXPECT_FALSE(std::ifstream(out).good()) << c.inMessage;
    }
}

TEST(RenderCommand, HelpExitsZero) {
    // Help is accepted without an output path, although an otherwise empty command line is an
    // error.
    const CommandResult r = runCommand({kRender, "--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.output.find("usage: ferrox-render"), std::string::npos);
}

} // namespace
} // namespace ferrox
