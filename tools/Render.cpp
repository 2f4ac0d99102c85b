// ferrox-render: command-line parsing, plug-in set-up through the test host, and the streaming render loop.
#include "tools/Render.h"

#include "tools/DefaultSignal.h"
#include "tools/ProgramValues.h"
#include "tools/TestHost.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace ferrox {

namespace {

// Settings used when the command line chooses neither a program nor a parameter: two unequal echo times with
// feedback on the plain delay path, so the demo signal comes back as an audible, decaying stereo echo.
// Times are fractions of the 5000 ms range the delays start in (0.075 -> 375 ms, 0.1 -> 500 ms).
const std::pair<const char*, float> kDemoSettings[] = {
    {"Vco On", 0.0f},  {"DlyL Time", 0.075f}, {"DlyR Time", 0.1f},
    {"DlyL Fb", 0.5f}, {"DlyR Fb", 0.5f},     {"Main Mix", 0.5f},
};

constexpr int kMaxBlock = 8192;
// The --tail error message spells this out as 3600, so the two have to change together.
constexpr double kMaxTailSeconds = 3600.0;
// Files longer than this many seconds of audio get progress lines.
constexpr double kProgressAboveSeconds = 20.0;

// Text that is all blanks gives an empty string: the first loop runs to the end and leaves the
// second nothing to do. The unsigned char casts are needed because isspace is undefined for
// negative char values.
std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
        --b;
    return s.substr(a, b - a);
}

// Accepts the text only if strtod consumes all of it, so "0.5" passes and "0.5x" does not. errno
// is cleared first because strtod sets it on overflow but never resets it, and isfinite turns away
// the words "inf" and "nan". value may be overwritten even when the result is false.
bool parseDouble(const std::string& text, double& value) {
    const std::string t = trim(text);
    if (t.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(t.c_str(), &end);
    return errno == 0 && end && *end == '\0' && std::isfinite(value);
}

// The same whole-text rule as parseDouble. Base 10 is fixed, so "010" is ten and "0x10" fails; a
// number too large for long fails through errno.
bool parseInt(const std::string& text, long& value) {
    const std::string t = trim(text);
    if (t.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtol(t.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

bool isAllDigits(const std::string& s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Follows the Linux /proc link to the running binary, so the result does not depend on the working
// directory or on how the program was started. An empty result means unknown, and
// defaultPluginCandidates then leaves out the paths built on it.
std::string directoryOfExecutable() {
    char path[PATH_MAX];
    // readlink adds no terminator; the byte held back here is where the zero goes.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    path[n] = '\0';
    std::string p(path);
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

bool fileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Compares device and inode, so a relative path, a symbolic link or a hard link to the same file
// is recognised. If either file cannot be found, as with an output not yet written, the answer is
// false.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

struct SndFileCloser {
    void operator()(SNDFILE* f) const {
        if (f) sf_close(f);
    }
};
using SndFilePtr = std::unique_ptr<SNDFILE, SndFileCloser>;

// Where the input frames come from: a sound file read block by block, or the demo signal in memory.
class Source {
public:
    // The channel count, rate and length are set only after every check has passed. A handle that
    // was opened but refused stays in file_ and is closed with the Source.
    bool openFile(const std::string& path, std::string& error) {
        SF_INFO info{};
        file_.reset(sf_open(path.c_str(), SFM_READ, &info));
        if (!file_) {
            error = "cannot read input file " + path + ": " + sf_strerror(nullptr);
            return false;
        }
        if (info.channels < 1 || info.channels > 2) {
            error = "input file " + path + " has " + std::to_string(info.channels) +
                    " channels; ferrox-render takes mono or stereo files";
            return false;
        }
        if (info.samplerate <= 0) {
            error = "input file " + path + " has no usable sample rate";
            return false;
        }
        channels_ = info.channels;
        sampleRate_ = info.samplerate;
        frames_ = info.frames;
        return true;
    }

    // file_ stays null here, and that is how read() knows to serve the samples from memory.
    void openDemo() {
        makeDemoSignal(demoL_, demoR_);
        channels_ = 2;
        sampleRate_ = kDemoSampleRate;
        frames_ = static_cast<long>(demoL_.size());
    }

    // Reads up to n frames into l and r (mono files feed both); returns the frames read, 0 at the end.
    long read(float* l, float* r, long n) {
        if (!file_) {
            // Whatever is left limits the last block: 176400 demo frames in blocks of 512 give 344
            // full reads, then 272 frames, then 0.
            const long count = std::min(n, frames_ - position_);
            if (count <= 0) return 0;
            std::copy_n(demoL_.begin() + position_, count, l);
            std::copy_n(demoR_.begin() + position_, count, r);
            position_ += count;
            return count;
        }
        interleaved_.resize(static_cast<size_t>(n * channels_));
        const sf_count_t got = sf_readf_float(file_.get(), interleaved_.data(), n);
        for (sf_count_t i = 0; i < got; ++i) {
            const float a = interleaved_[static_cast<size_t>(i * channels_)];
            const float b = channels_ == 2 ? interleaved_[static_cast<size_t>(i * 2 + 1)] : a;
            // A damaged file can hold non-numbers; the plug-in gets silence for them.
            l[i] = std::isfinite(a) ? a : 0.0f;
            r[i] = std::isfinite(b) ? b : 0.0f;
        }
        position_ += static_cast<long>(got);
        return static_cast<long>(got);
    }

    int sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }
    long frames() const { return frames_; }

private:
    SndFilePtr file_;
    std::vector<float> demoL_, demoR_, interleaved_;
    int channels_ = 0;
    int sampleRate_ = 0;
    long frames_ = 0;
    long position_ = 0;
};

// Chooses the program given by index or name among the names the plug-in reports; -1 when there is none.
int findProgram(TestHost& host, const std::string& wanted, std::vector<std::string>& names) {
    // Filled even if the search fails, because runRender quotes the range and the first name in
    // its error message.
    names.clear();
    std::string name;
    // The plug-in may keep more programs than it declares to the host; ask until it answers no.
    for (int i = 0; i < 4096 && host.programNameIndexed(i, name); ++i)
        names.push_back(name);
    // Digits always mean an index, so a program whose name is a number has to be chosen by
    // position. An index past the list, or too large for long, gives -1 without trying the names.
    if (isAllDigits(wanted)) {
        long index = 0;
        if (parseInt(wanted, index) && index >= 0 && index < static_cast<long>(names.size()))
            return static_cast<int>(index);
        return -1;
    }
    // An exact match comes first and takes the earliest of equal names; the looser pass below
    // would reject such duplicates as ambiguous.
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == wanted) return static_cast<int>(i);
    }
    // Case and surrounding blanks do not matter when that still names exactly one program.
    int match = -1;
    for (size_t i = 0; i < names.size(); ++i) {
        if (lower(trim(names[i])) == lower(trim(wanted))) {
            if (match >= 0) return -1;
            match = static_cast<int>(i);
        }
    }
    return match;
}

void printPeak(std::ostream& out, const char* label, float peak) {
    out << label;
    // log10 of 0 is minus infinity, so silence has its own text. A peak of 0.5 prints as "-6.02
    // dBFS (0.5000)".
    if (peak <= 0.0f) {
        out << "-inf dBFS (silence)";
    } else {
        char text[64];
        std::snprintf(text, sizeof text, "%.2f dBFS (%.4f)", 20.0 * std::log10(peak), peak);
        out << text;
    }
}

} // namespace

// The order is the priority, since runRender takes the first candidate that exists. The paths are
// not tested here.
std::vector<std::string> defaultPluginCandidates() {
    std::vector<std::string> candidates;
    const std::string dir = directoryOfExecutable();
    if (!dir.empty()) {
        candidates.push_back(dir + "/Ferrox.so");
        // Installed: <prefix>/bin/ferrox-render beside <prefix>/lib/vst/Ferrox.so.
        candidates.push_back(dir + "/../lib/vst/Ferrox.so");
    }
#ifdef FERROX_BUILD_PLUGIN
    candidates.push_back(FERROX_BUILD_PLUGIN);
#endif
    return candidates;
}

void printRenderUsage(std::ostream& out) {
    out << "usage: ferrox-render [options] [IN.wav] OUT.wav\n"
           "Renders IN.wav (or, without it, a built-in demo of plucked tones and clicks) through the Ferrox\n"
           "plug-in and writes a 32-bit float stereo WAV at the input's sample rate.\n"
           "\n"
           "options:\n"
           "  --plugin PATH     the plug-in to load (default: Ferrox.so next to ferrox-render, then the "
           "build's)\n"
           "  --program N|NAME  select a program of the plug-in's bank by index or name\n"
           "  --set \"NAME=V\"    set a parameter by its host name to the normalised value V (0..1), "
           "repeatable,\n"
           "                    applied after the program, e.g. --set \"DlyL Fb=0.5\"\n"
           "  --tempo BPM       the host tempo (default 120)\n"
           "  --tail SECONDS    silence rendered after the input, for the echoes to ring out (default 3)\n"
           "  --block N         frames per process call, 1.."
        << kMaxBlock
        << " (default 512)\n"
           "  --help            this text\n"
           "\n"
           "Without --program and --set the demo settings apply: \"Vco On\" off, 375/500 ms echoes with\n"
           "feedback 0.5 and half mix.\n";
}

// Takes options and file names in any order and fills options as it goes, so after a false return
// some fields may already have changed. On failure error holds the message for the user, without
// the program name.
bool parseRenderArguments(int argc, const char* const* argv, RenderOptions& options, std::string& error) {
    std::vector<std::string> positional;
    // Steps i onto the value, so the main loop does not see it as an argument. The next word is
    // taken as it is, even one starting with '-'.
    auto needValue = [&](int& i, const std::string& opt, std::string& value) {
        if (i + 1 >= argc) {
            error = "option " + opt + " needs a value";
            return false;
        }
        value = argv[++i];
        return true;
    };
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string value;
        if (optionsEnded) {
            positional.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true; // file names that begin with '-' follow
        } else if (arg == "--help" || arg == "-h") {
            // Parsing goes on after this, so a bad option later in the line still fails.
            options.help = true;
        } else if (arg == "--plugin") {
            if (!needValue(i, arg, value)) return false;
            options.pluginPath = value;
        } else if (arg == "--program") {
            if (!needValue(i, arg, value)) return false;
            if (trim(value).empty()) {
                error = "--program needs an index or a name";
                return false;
            }
            options.program = value;
        } else if (arg == "--set") {
            if (!needValue(i, arg, value)) return false;
            // Splits at the last '=', which leaves a name free to contain one: "A=B=0.5" sets
            // "A=B" to 0.5. Text without '=' or with a blank name is refused.
            const size_t eq = value.rfind('=');
            double v = 0.0;
            if (eq == std::string::npos || trim(value.substr(0, eq)).empty()) {
                error = "--set \"" + value + "\": expected NAME=VALUE, e.g. --set \"DlyL Fb=0.5\"";
                return false;
            }
            if (!parseDouble(value.substr(eq + 1), v) || v < 0.0 || v > 1.0) {
                error = "--set \"" + value + "\": the value must be a number from 0 to 1";
                return false;
            }
            // Kept in command-line order and not merged, so when a name is repeated the later
            // value is applied last.
            options.settings.emplace_back(trim(value.substr(0, eq)), static_cast<float>(v));
        } else if (arg == "--tempo") {
            double bpm = 0.0;
            if (!needValue(i, arg, value)) return false;
            if (!parseDouble(value, bpm) || bpm <= 0.0 || bpm > 1000.0) {
                error = "--tempo " + value + ": expected beats per minute above 0 and at most 1000";
                return false;
            }
            options.tempoBpm = bpm;
        } else if (arg == "--tail") {
            double seconds = 0.0;
            if (!needValue(i, arg, value)) return false;
            if (!parseDouble(value, seconds) || seconds < 0.0 || seconds > kMaxTailSeconds) {
                error = "--tail " + value + ": expected seconds from 0 to 3600";
                return false;
            }
            options.tailSeconds = seconds;
        } else if (arg == "--block") {
            long frames = 0;
            if (!needValue(i, arg, value)) return false;
            if (!parseInt(value, frames) || frames < 1 || frames > kMaxBlock) {
                error = "--block " + value + ": expected frames from 1 to " + std::to_string(kMaxBlock);
                return false;
            }
            options.blockSize = static_cast<int>(frames);
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg + " (see --help)";
            return false;
        } else {
            positional.push_back(arg);
        }
    }
    // Returned before the file-name checks so that --help works with no output named.
    if (options.help) return true;
    if (positional.empty()) {
        error = "no output file given";
        return false;
    }
    if (positional.size() > 2) {
        error = "too many file names: expected [IN.wav] OUT.wav";
        return false;
    }
    options.outputPath = positional.back();
    if (positional.size() == 2) options.inputPath = positional.front();
    return true;
}

// Goes from input to plug-in, program, settings and render, and returns kRenderFailed at the first
// step that fails. Results go to out, errors and progress to err. The output file is not opened
// until the set-up before it has worked, so a wrong parameter name leaves an existing file
// untouched.
int runRender(const RenderOptions& options, std::ostream& out, std::ostream& err) {
    // Input first: a missing file is the most common mistake and needs no plug-in to report.
    Source source;
    std::string error;
    if (options.inputPath.empty()) {
        source.openDemo();
    } else {
        if (!fileExists(options.inputPath)) {
            err << "ferrox-render: input file " << options.inputPath << " does not exist\n";
            return kRenderFailed;
        }
        // Opening the output for writing would empty the input while it is still to be read, as
        // the frames are read block by block and not up front.
        if (sameFile(options.inputPath, options.outputPath)) {
            err << "ferrox-render: the output " << options.outputPath
                << " is the input file; choose another name\n";
            return kRenderFailed;
        }
        if (!source.openFile(options.inputPath, error)) {
            err << "ferrox-render: " << error << "\n";
            return kRenderFailed;
        }
    }

    // A path given with --plugin is used without a search or an existence test here; a bad one is
    // reported when load() fails.
    std::string pluginPath = options.pluginPath;
    if (pluginPath.empty()) {
        for (const std::string& candidate : defaultPluginCandidates()) {
            if (fileExists(candidate)) {
                pluginPath = candidate;
                break;
            }
        }
        if (pluginPath.empty()) {
            err << "ferrox-render: no Ferrox.so found next to ferrox-render or in the build tree; use "
                   "--plugin PATH\n";
            return kRenderFailed;
        }
    }

    TestHost host;
    host.setProductString("ferrox-render");
    host.setTempo(options.tempoBpm);
    host.setTransportPlaying(true);
    if (!host.load(pluginPath)) {
        err << "ferrox-render: " << host.lastError() << "\n";
        return kRenderFailed;
    }
    const float rate = static_cast<float>(source.sampleRate());
    host.start(rate, options.blockSize);

    if (!options.program.empty()) {
        std::vector<std::string> names;
        const int index = findProgram(host, options.program, names);
        if (index < 0) {
            err << "ferrox-render: the plug-in has no program " << options.program;
            if (!names.empty())
                err << " (programs 0.." << names.size() - 1 << "; e.g. 0 \"" << names[0] << "\")";
            err << "\n";
            return kRenderFailed;
        }
        float values[kProgramValueCount];
        // The values come from the presets built into this renderer, not from the plug-in. If the
        // name the plug-in reports differs, or the build has no presets, the run stops rather than
        // render some other program under this name.
        if (!programValues(index, names[static_cast<size_t>(index)], values)) {
            err << "ferrox-render: the values of program " << index << " \""
                << names[static_cast<size_t>(index)] << "\" are not known to this renderer\n";
            return kRenderFailed;
        }
        // In index order, as the plug-in's own program change pushes them.
        for (int p = 0; p < kProgramValueCount; ++p)
            host.setParameter(p, values[p]);
        out << "program " << index << " \"" << names[static_cast<size_t>(index)] << "\"\n";
    }

    std::vector<std::pair<std::string, float>> settings = options.settings;
    // The demo settings apply only when there is neither a program nor a --set. Otherwise the list
    // is what the user gave, and being applied after the program's values it overrides them.
    if (options.program.empty() && settings.empty()) {
        for (const auto& s : kDemoSettings)
            settings.emplace_back(s.first, s.second);
        out << "demo settings (choose your own with --program or --set):\n";
    }
    for (const auto& s : settings) {
        const int index = host.findParameter(s.first);
        if (index < 0) {
            err << "ferrox-render: the plug-in has no parameter named \"" << s.first
                << "\" (names are case-sensitive, e.g. \"DlyL Fb\")\n";
            return kRenderFailed;
        }
        host.setParameter(index, s.second);
        out << "  " << s.first << " = " << s.second << " (" << host.parameterDisplay(index);
        const std::string label = host.parameterLabel(index);
        if (!label.empty()) out << " " << label;
        out << ")\n";
    }
    // Suspend snaps every smoothed value to its new target and resume clears the lines, so the render starts
    // from the chosen settings rather than gliding there from the construction state.
    host.suspend();
    host.resume();

    SF_INFO outInfo{};
    outInfo.samplerate = source.sampleRate();
    outInfo.channels = 2;
    outInfo.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SndFilePtr outFile(sf_open(options.outputPath.c_str(), SFM_WRITE, &outInfo));
    if (!outFile) {
        err << "ferrox-render: cannot write output file " << options.outputPath << ": "
            << sf_strerror(nullptr) << "\n";
        return kRenderFailed;
    }

    const int block = options.blockSize;
    // Rounded to the nearest frame: 3 s at 44100 Hz is 132300. With the demo's 176400 frames
    // expected is 308700, below the 882000 frames of 20 s, so no progress is shown.
    const long tailFrames = static_cast<long>(std::llround(options.tailSeconds * source.sampleRate()));
    const long expected = source.frames() + tailFrames;
    const bool showProgress = expected > static_cast<long>(kProgressAboveSeconds * source.sampleRate());
    std::vector<float> inL(static_cast<size_t>(block)), inR(static_cast<size_t>(block));
    std::vector<float> outL(static_cast<size_t>(block)), outR(static_cast<size_t>(block));
    std::vector<float> interleaved(static_cast<size_t>(block) * 2);
    float peak = 0.0f;
    long nonFinite = 0, written = 0, tailDone = 0;
    int lastTenth = 0;
    bool inputDone = false;
    // Runs in two phases. Blocks come from the source until a read returns 0, then the same pass
    // goes straight on to the tail, which feeds zeros until tailFrames have been sent. A short
    // last input block is processed at its own length, not padded, so the tail adds exactly its
    // own frames. With 132300 tail frames and a block of 512 there are 258 full blocks and one of
    // 204.
    while (true) {
        long n = 0;
        if (!inputDone) {
            n = source.read(inL.data(), inR.data(), block);
            if (n == 0) inputDone = true;
        }
        if (inputDone) {
            n = std::min<long>(block, tailFrames - tailDone);
            if (n <= 0) break;
            std::fill_n(inL.begin(), n, 0.0f);
            std::fill_n(inR.begin(), n, 0.0f);
            tailDone += n;
        }
        host.processStereo(inL.data(), inR.data(), outL.data(), outR.data(), n, block);
        for (long i = 0; i < n; ++i) {
            float l = outL[static_cast<size_t>(i)], r = outR[static_cast<size_t>(i)];
            // Counted per sample, left and right separately, and zeroed before the peak is taken,
            // so that NaN or infinity reaches neither the peak nor the file.
            if (!std::isfinite(l)) ++nonFinite, l = 0.0f;
            if (!std::isfinite(r)) ++nonFinite, r = 0.0f;
            peak = std::max({peak, std::fabs(l), std::fabs(r)});
            interleaved[static_cast<size_t>(2 * i)] = l;
            interleaved[static_cast<size_t>(2 * i + 1)] = r;
        }
        // A short count means the write failed, for instance on a full disk. The frames already
        // written stay in the file.
        if (sf_writef_float(outFile.get(), interleaved.data(), n) != n) {
            err << "ferrox-render: writing " << options.outputPath
                << " failed: " << sf_strerror(outFile.get()) << "\n";
            return kRenderFailed;
        }
        written += n;
        if (showProgress && expected > 0) {
            // Truncates to full tenths and is capped at 10, in case the file yields more frames
            // than its header announced. A line appears only when the tenth rises; a large block
            // can skip some.
            const int tenth = static_cast<int>(std::min<long>(10, written * 10 / expected));
            if (tenth > lastTenth) {
                lastTenth = tenth;
                err << "  " << tenth * 10 << "%\n";
            }
        }
    }
    // Closed before the report, as closing is what completes the WAV header and flushes the data.
    outFile.reset();

    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", static_cast<double>(written) / source.sampleRate());
    out << "wrote " << options.outputPath << ": " << written << " frames, " << seconds << " s at "
        << source.sampleRate() << " Hz\n";
    printPeak(out, "output peak ", peak);
    out << (peak > 1.0f ? "  (above full scale: lower \"Main Out\" for fixed-point use)\n" : "\n");
    // The complete file has been written by now and is left in place; only the return value and
    // the message mark the run as failed.
    if (nonFinite > 0) {
        err << "ferrox-render: the plug-in produced " << nonFinite
            << " non-finite samples (written as 0); the output is not trustworthy\n";
        return kRenderFailed;
    }
    return kRenderOk;
}

} // namespace ferrox
