// Tests of ferrox-render: its command line, its errors, and renders through the fake plug-in.
#include "tools/Render.h"

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sndfile.h>
#include <sstream>
#include <sys/stat.h>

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
    ASSERT_TRUE(parse({"--plugin",     "/p/F.so",     "--program",   "Dub Hit", "--bank",
                       "b.vkb",        "--set",       "DlyL Fb=0.5", "--set",   " Main Mix = 70% ",
                       "--normalised", "--overwrite", "--bits",      "16",      "--tempo",
                       "98.5",         "--tail",      "1.5",         "--block", "64",
                       "in.wav",       "out.flac"},
                      o, error))
        << error;
    EXPECT_EQ(o.pluginPath, "/p/F.so");
    EXPECT_EQ(o.program, "Dub Hit");
    EXPECT_EQ(o.bankPath, "b.vkb");
    ASSERT_EQ(o.settings.size(), 2u);
    EXPECT_EQ(o.settings[0], (RenderSetting{"DlyL Fb", "0.5"}));
    EXPECT_EQ(o.settings[1], (RenderSetting{"Main Mix", "70%"}));
    EXPECT_TRUE(o.normalised);
    EXPECT_TRUE(o.overwrite);
    EXPECT_EQ(o.format.sample, SampleFormat::Pcm16);
    EXPECT_DOUBLE_EQ(o.tempoBpm, 98.5);
    EXPECT_DOUBLE_EQ(o.tailSeconds, 1.5);
    EXPECT_EQ(o.blockSize, 64);
    EXPECT_EQ(o.inputPath, "in.wav");
    EXPECT_EQ(o.outputPath, "out.flac");
}

// Which file is read and which is written, for each way of naming them.
TEST(RenderArguments, FileNamesChooseTheInputAndTheOutput) {
    struct Case {
        std::vector<const char*> args;
        const char* input; // "" : the demo
        const char* output;
    };
    const Case cases[] = {
        {{"take.wav"}, "take.wav", "take-ferrox.wav"},
        {{"/a/b.c/take.flac"}, "/a/b.c/take.flac", "/a/b.c/take-ferrox.wav"},
        {{"dir/noext"}, "dir/noext", "dir/noext-ferrox.wav"},
        {{"in.wav", "out.ogg"}, "in.wav", "out.ogg"},
        {{"--demo"}, "", "ferrox-demo.wav"},
        {{"--demo", "d.aiff"}, "", "d.aiff"},
        {{"--", "d.wav"}, "", "d.wav"}, // the demo as scripts of earlier versions ask for it
        {{"--", "-in.wav", "--out.wav"}, "-in.wav", "--out.wav"},
        {{"in.wav", "--", "-out.w64"}, "in.wav", "-out.w64"},
    };
    for (const Case& c : cases) {
        RenderOptions o;
        std::string error;
        ASSERT_TRUE(parse(c.args, o, error)) << c.output << ": " << error;
        EXPECT_EQ(o.inputPath, c.input) << c.output;
        EXPECT_EQ(o.demo, *c.input == '\0') << c.output;
        EXPECT_EQ(o.outputPath, c.output);
    }
}

TEST(RenderArguments, OutputFormatFollowsTheExtensionAndBits) {
    struct Case {
        const char* output;
        const char* bits;
        int container;
        SampleFormat sample;
    };
    const Case cases[] = {
        {"o.wav", "", SF_FORMAT_WAV, SampleFormat::Float32},
        {"o.WAV", "24", SF_FORMAT_WAV, SampleFormat::Pcm24},
        {"o.flac", "", SF_FORMAT_FLAC, SampleFormat::Pcm24},
        {"o.flac", "16", SF_FORMAT_FLAC, SampleFormat::Pcm16},
        {"o.ogg", "", SF_FORMAT_OGG, SampleFormat::Vorbis},
        {"o.aiff", "", SF_FORMAT_AIFF, SampleFormat::Pcm24},
        {"o.aif", "32f", SF_FORMAT_AIFF, SampleFormat::Float32},
        {"o.w64", "", SF_FORMAT_W64, SampleFormat::Float32},
        {"o.rf64", "16", SF_FORMAT_RF64, SampleFormat::Pcm16},
    };
    for (const Case& c : cases) {
        RenderOptions o;
        std::string error;
        std::vector<const char*> args{"--demo", c.output};
        if (*c.bits) args.insert(args.begin(), {"--bits", c.bits});
        ASSERT_TRUE(parse(args, o, error)) << c.output << ": " << error;
        EXPECT_EQ(o.format.container, c.container) << c.output;
        EXPECT_EQ(o.format.sample, c.sample) << c.output << " " << c.bits;
    }
}

TEST(RenderArguments, RejectsMalformedCommandLines) {
    struct Case {
        std::vector<const char*> args;
        const char* inMessage;
    };
    const Case cases[] = {
        {{}, "no input file"},
        {{"a.wav", "b.wav", "c.wav"}, "too many"},
        {{"--demo", "a.wav", "b.wav"}, "too many"},
        {{""}, "empty file name"},
        {{"in.wav", ""}, "empty file name"},
        {{"--plugin", "", "in.wav"}, "--plugin: empty file name"},
        {{"--preset", "", "in.wav"}, "--preset: empty file name"},
        {{"--set", "DlyL Fb", "o.wav"}, "NAME=VALUE"},
        {{"--set", "=0.5", "o.wav"}, "NAME=VALUE"},
        {{"--set", "DlyL Fb=", "o.wav"}, "NAME=VALUE"},
        {{"--tempo", "0", "o.wav"}, "--tempo 0: expected a decimal number from 30 to 400"},
        {{"--tempo", "401", "o.wav"}, "--tempo"},
        {{"--tempo", "fast", "o.wav"}, "--tempo"},
        {{"--tail", "-1", "o.wav"}, "--tail"},
        {{"--tail", "0x10", "o.wav"}, "--tail 0x10"},
        {{"--tail", "1e3", "o.wav"}, "--tail 1e3"},
        {{"--tail", "inf", "o.wav"}, "--tail inf"},
        {{"--block", "0", "o.wav"}, "--block"},
        {{"--block", "100000", "o.wav"}, "--block"},
        {{"--block", "12x", "o.wav"}, "--block"},
        {{"--block", "0x10", "o.wav"}, "--block"},
        {{"--program", " ", "o.wav"}, "--program"},
        {{"--bits", "8", "o.wav"}, "--bits 8: expected 16, 24 or 32f"},
        {{"--bits", "32f", "--demo", "o.flac"}, "flac takes 16 or 24"},
        {{"--bits", "24", "--demo", "o.ogg"}, "Vorbis, which has no bit depth"},
        {{"--demo", "o.mp3"}, "o.mp3: unknown output type .mp3"},
        {{"in.wav", "out"}, "out: unknown output type"},
        {{"--preset", "p.vkp", "--program", "1", "in.wav"}, "--preset"},
        {{"--list-params", "in.wav"}, "takes no file name"},
        {{"o.wav", "--tail"}, "--tail needs a value"},
        {{"--loud", "o.wav"}, "unknown option --loud"},
    };
    for (const Case& c : cases) {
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
    EXPECT_NE(r.output.find("Delay = 0.1 smp (position 0.1)"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("output peak -6.02 dBFS"), std::string::npos) << r.output;
    Audio out;
    ASSERT_TRUE(test::readWav(dir.file("out.wav"), out));
    EXPECT_EQ(out.sampleRate, 48000);
    ASSERT_EQ(out.channels, 2);
    EXPECT_EQ(out.frames(), 4800 + 24000);
    for (int c = 0; c < 2; ++c) {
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
    const CommandResult r = runCommand(
        {kRender, "--plugin", kFake, "--set", "Gain=0.5", "--tail", "30", "--demo", dir.file("out.wav")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("50%"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("100%"), std::string::npos) << r.output;
}

// Every failure names its cause in one line and exits non-zero, and leaves no output behind.
TEST(RenderCommand, FailuresExitNonZeroWithAMessage) {
    ScratchDir dir;
    ASSERT_TRUE(test::writeWav(dir.file("in.wav"), impulse(44100, 2, 100, 0)));
    ASSERT_TRUE(test::writeWav(dir.file("bad.wav"), impulse(44100, 2, 100, 0)));
    ASSERT_TRUE(test::writeWav(dir.file("slow.wav"), impulse(2000, 2, 100, 0)));
    ASSERT_TRUE(test::writeWav(dir.file("fast.wav"), impulse(1000000, 1, 100, 0)));
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    {
        // A file with a WAV name and damaged contents.
        FILE* f = std::fopen(dir.file("bad.wav").c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::fputs("garbage!", f);
        std::fclose(f);
    }
    const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string inMessage;
    };
    const Case cases[] = {
        {{"--plugin", kFake, dir.file("missing.wav"), out}, 1, "missing.wav: No such file or directory"},
        {{"--plugin", kFake, dir.file("bad.wav"), out}, 1, "bad.wav: cannot read input file"},
        {{"--plugin", kFake, dir.path(), out}, 1, ": a folder, not a file"},
        {{"--plugin", kFake, dir.file("fifo"), out}, 1, "fifo: not a regular file"},
        {{"--plugin", kFake, dir.file("slow.wav"), out},
         1,
         "sample rate 2000 Hz; Ferrox runs at 4096 to 768000 Hz"},
        {{"--plugin", kFake, dir.file("fast.wav"), out}, 1, "sample rate 1000000 Hz"},
        {{"--plugin", kFake, in, in}, 1, "in.wav: is the input file"},
        {{"--plugin", kFake, "--overwrite", in, in}, 1, "in.wav: is the input file"},
        {{"--plugin", kFake, "--set", "Dly=0.5", in, out}, 2, "no parameter named \"Dly\""},
        {{"--plugin", kFake, "--set", "Gain=2x", in, out}, 2, "Gain has no unit, not x"},
        {{"--plugin", kFake, "--set", "Gain=7", in, out}, 2, "outside the range of Gain, 0 to 1"},
        {{"--plugin", kFake, "--set", "Delay=2", in, out}, 2, "a plain number is the normalised position"},
        {{"--plugin", kFake, "--normalised", "--set", "Gain=1.5", in, out}, 2, "number from 0 to 1"},
        {{"--plugin", kFake, "--program", "Fake Z", in, out}, 2, "--program Fake Z: no such program"},
        {{"--plugin", kFake, "--program", "3", in, out}, 2, "--program 3: no such program (0..2"},
        {{"--plugin", kFake, "--preset", dir.file("fifo"), in, out}, 1, "fifo: not a regular file"},
        {{"--plugin", kFake, "--preset", in, in, out}, 1, "in.wav: not a Ferrox preset file"},
        {{"--plugin", kFake, "--bank", in, in, out}, 1, "in.wav: not a Ferrox bank file"},
        {{"--plugin", in, in, out}, 1, "cannot load plug-in"},
        {{"--plugin", dir.file("fifo"), in, out}, 1, "fifo: not a regular file"},
        {{"--plugin", dir.file("none.so"), in, out}, 1, "none.so: No such file or directory"},
        {{"--plugin", kFake, "--set", "Gain=1", in, dir.file("no/such/dir/out.wav")},
         1,
         "cannot create a file"},
        {{"--nonsense", out}, 2, "unknown option --nonsense (see ferrox-render --help)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{kRender};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const CommandResult r = runCommand(argv);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        EXPECT_NE(r.output.find(c.inMessage), std::string::npos)
            << "expected \"" << c.inMessage << "\" in " << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
        EXPECT_FALSE(std::ifstream(out).good()) << c.inMessage;
    }
}

// A WAV file's sizes are 32-bit: a render that would pass 4 GB is refused before it starts, with the way out.
TEST(RenderCommand, AWavThatWouldPassFourGigabytesIsRefused) {
    ScratchDir dir;
    ASSERT_TRUE(test::writeWav(dir.file("hi.wav"), impulse(384000, 2, 100, 0)));
    const CommandResult r =
        runCommand({kRender, "--plugin", kFake, "--tail", "1500", dir.file("hi.wav"), dir.file("out.wav")});
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_NE(r.output.find("name the output .rf64 or .w64"), std::string::npos) << r.output;
    EXPECT_FALSE(std::ifstream(dir.file("out.wav")).good());
}

// Whatever the command line, a file that exists before the run is there after it, byte for byte, unless it
// is the output and --overwrite is given.
TEST(RenderCommand, AnExistingFileSurvivesEveryCommandLineThatNamesIt) {
    ScratchDir dir;
    const std::string keep = dir.file("keep.wav");
    ASSERT_TRUE(test::writeWav(keep, impulse(44100, 2, 300, 10)));
    const std::string original = test::readText(keep);
    ASSERT_TRUE(test::writeText(dir.file("keep-ferrox.wav"), "an earlier render"));
    const std::vector<std::vector<std::string>> lines = {
        {keep},                                        // renders to keep-ferrox.wav, which exists
        {keep, keep},                                  // the input as the output
        {"--overwrite", keep, keep},                   // the same, even when replacing is allowed
        {"--overwrite", keep, dir.file("./keep.wav")}, // under another name
        {"--demo", keep},                              // the demo into an existing file
        {"--", keep},                                  // the same, as earlier scripts write it
        {dir.file("in.wav"), keep},                    // a missing input
        {"--preset", keep, "--demo", dir.file("x.wav")},
        {"--bank", keep, "--demo", dir.file("x.wav")},
        {"--set", "Gain=9", keep, dir.file("x.wav")},
        {"--list-params", "--bank", keep},
    };
    for (const auto& line : lines) {
        std::vector<std::string> argv{kRender, "--plugin", kFake, "--tail", "0"};
        argv.insert(argv.end(), line.begin(), line.end());
        const CommandResult r = runCommand(argv);
        EXPECT_NE(r.exitCode, 0) << r.output;
        EXPECT_EQ(test::readText(keep), original) << r.output;
        EXPECT_EQ(test::readText(dir.file("keep-ferrox.wav")), "an earlier render") << r.output;
    }
    // The one line that may replace it.
    const CommandResult r = runCommand({kRender, "--plugin", kFake, "--tail", "0", "--overwrite", keep});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(test::readText(keep), original);
    Audio rendered;
    ASSERT_TRUE(test::readWav(dir.file("keep-ferrox.wav"), rendered)) << r.output;
    EXPECT_EQ(rendered.frames(), 300);
}

// Each container through libsndfile: read back with the input's rate, two channels and the asked depth.
TEST(RenderCommand, EachFormatReadsBackWithItsRateChannelsAndSampleFormat) {
    struct Case {
        const char* name;
        const char* bits;
        int format; // major | subtype as libsndfile reports it
    };
    const Case cases[] = {
        {"o.wav", "", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"o.wav", "16", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"o.wav", "24", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {"o.flac", "", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"o.flac", "16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"o.ogg", "", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"o.aiff", "", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
        {"o.aif", "32f", SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
        {"o.w64", "", SF_FORMAT_W64 | SF_FORMAT_FLOAT},
        {"o.rf64", "24", SF_FORMAT_RF64 | SF_FORMAT_PCM_24},
    };
    ScratchDir dir;
    ASSERT_TRUE(test::writeWav(dir.file("in.wav"), impulse(48000, 1, 4800, 30)));
    for (const Case& c : cases) {
        std::vector<std::string> argv{kRender,     "--plugin", kFake, "--set",
                                      "Delay=0.1", "--tail",   "0.1", "--overwrite"};
        if (*c.bits) argv.insert(argv.end(), {"--bits", c.bits});
        argv.insert(argv.end(), {dir.file("in.wav"), dir.file(c.name)});
        const CommandResult r = runCommand(argv);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        SF_INFO info{};
        SNDFILE* f = sf_open(dir.file(c.name).c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr) << c.name << ": " << sf_strerror(nullptr);
        std::vector<float> frames(static_cast<size_t>(info.frames * 2));
        const sf_count_t got = sf_readf_float(f, frames.data(), info.frames);
        sf_close(f);
        EXPECT_EQ(info.format, c.format) << c.name << " " << c.bits;
        EXPECT_EQ(info.samplerate, 48000) << c.name;
        EXPECT_EQ(info.channels, 2) << c.name;
        EXPECT_EQ(got, 4800 + 4800) << c.name;
        // The impulse, delayed 100 samples by the fake, on both sides (Vorbis smears it a little).
        std::vector<float> left(static_cast<size_t>(got));
        for (sf_count_t i = 0; i < got; ++i)
            left[static_cast<size_t>(i)] = frames[static_cast<size_t>(2 * i)];
        EXPECT_EQ(test::peakIndex(left), 130) << c.name;
    }
}

// 16-bit output is dithered: a level of a quarter step survives on average instead of rounding to silence,
// and the fixed seed makes two renders the same.
TEST(RenderCommand, SixteenBitOutputIsDitheredFromAFixedSeed) {
    ScratchDir dir;
    Audio dc;
    dc.sampleRate = 44100;
    dc.channels = 1;
    dc.data.assign(1, std::vector<float>(44100, 0.25f / 32768.0f));
    ASSERT_TRUE(test::writeWav(dir.file("dc.wav"), dc));
    for (const char* name : {"a.wav", "b.wav"}) {
        const CommandResult r = runCommand({kRender, "--plugin", kFake, "--set", "Gain=0.5", "--tail", "0",
                                            "--bits", "16", dir.file("dc.wav"), dir.file(name)});
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    EXPECT_EQ(test::readText(dir.file("a.wav")), test::readText(dir.file("b.wav")));
    Audio out;
    ASSERT_TRUE(test::readWav(dir.file("a.wav"), out));
    double sum = 0.0;
    for (float x : out.data[0])
        sum += x * 32768.0;
    EXPECT_NEAR(sum / static_cast<double>(out.frames()), 0.25, 0.03);
}

// A render that cannot be written whole leaves the file it was to replace as it was, and no temporary file.
// The write fails on a full file system (a small tmpfs, where mounting is allowed) and on the file-size
// limit of the process.
TEST(RenderCommand, AFailedWriteLeavesTheOldFileIntact) {
    ScratchDir dir;
    const std::string mountPoint = dir.file("small");
    ASSERT_EQ(mkdir(mountPoint.c_str(), 0700), 0);
    const bool mounted =
        runCommand({"/bin/mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", mountPoint}).exitCode == 0;
    struct Case {
        std::string folder;
        std::vector<std::string> prefix; // what runs the renderer
        const char* inMessage;
    };
    std::vector<Case> cases = {{dir.file("limited"),
                                {"/bin/bash", "-c", "trap '' XFSZ; ulimit -f 64; exec \"$0\" \"$@\""},
                                "File too large"}};
    if (mounted) cases.push_back({mountPoint, {}, "No space left on device"});
    mkdir(dir.file("limited").c_str(), 0700);
    for (const Case& c : cases) {
        const std::string target = c.folder + "/old.wav";
        ASSERT_TRUE(test::writeText(target, "the old render"));
        std::vector<std::string> argv = c.prefix;
        argv.insert(argv.end(), {kRender, "--plugin", kFake, "--set", "Gain=0.5", "--tail", "2",
                                 "--overwrite", "--demo", target});
        const CommandResult r = runCommand(argv);
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find("old.wav: writing failed"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(c.inMessage), std::string::npos) << r.output;
        EXPECT_EQ(test::readText(target), "the old render");
        const CommandResult listing = runCommand({"/bin/ls", "-A", c.folder});
        EXPECT_EQ(listing.output, "old.wav\n") << "left behind: " << listing.output;
    }
    if (mounted) runCommand({"/bin/umount", mountPoint});
    if (!mounted) std::printf("no tmpfs could be mounted here; the full file system was not tried\n");
}

TEST(RenderCommand, HelpExitsZero) {
    // Help is accepted without an output path, although an otherwise empty command line is an
    // error.
    const CommandResult r = runCommand({kRender, "--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.output.find("usage: ferrox-render"), std::string::npos);
}

// The options a text names at the start of a line ("  --tempo BPM ...", "  --version, --help"), in order.
std::vector<std::string> optionsOpeningLines(const std::string& text) {
    std::vector<std::string> options;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        size_t i = line.find_first_not_of(" ");
        while (i != std::string::npos && line.compare(i, 2, "--") == 0) {
            const size_t end = line.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", i + 2);
            options.push_back(line.substr(i, end - i));
            if (end == std::string::npos || line.compare(end, 2, ", ") != 0) break;
            i = end + 2;
        }
    }
    return options;
}

// The manual page's OPTIONS entries: the tag line after each .TP, with the roff hyphens made plain.
std::vector<std::string> manualOptionEntries(const std::string& page) {
    std::string tags;
    std::istringstream lines(page);
    bool afterTp = false;
    for (std::string line; std::getline(lines, line);) {
        if (afterTp) {
            std::string plain;
            for (size_t i = 0; i < line.size(); ++i)
                if (!(line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '-')) plain += line[i];
            const size_t dashes = plain.find("--");
            if (dashes != std::string::npos) {
                std::string entry = plain.substr(dashes);
                for (const char* quote : {"\"", "\\fR", "\\fB"})
                    for (size_t q; (q = entry.find(quote)) != std::string::npos;)
                        entry.erase(q, std::string(quote).size());
                tags += entry + "\n";
            }
        }
        afterTp = line == ".TP";
    }
    return optionsOpeningLines(tags);
}

TEST(RenderCommand, TheManualPageDescribesEveryOptionOfTheHelp) {
    const CommandResult help = runCommand({kRender, "--help"});
    const std::vector<std::string> inHelp = optionsOpeningLines(help.output);
    const std::vector<std::string> inManual = manualOptionEntries(test::readText(RENDER_MANUAL_PATH));
    ASSERT_GE(inHelp.size(), 15u) << help.output;
    for (const std::string& option : inHelp)
        EXPECT_NE(std::find(inManual.begin(), inManual.end(), option), inManual.end())
            << option << " has no entry in the manual page";
    // The page's only entry beyond the help's options is "--", which ends them.
    for (const std::string& option : inManual)
        EXPECT_TRUE(option == "--" || std::find(inHelp.begin(), inHelp.end(), option) != inHelp.end())
            << option << " is in the manual page but not in --help";
}

} // namespace
} // namespace ferrox
