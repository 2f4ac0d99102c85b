// ferrox-render: command-line parsing, plug-in set-up through the test host, and the streaming render loop.
#include "tools/Render.h"

#include "engine/EngineState.h"
#include "tools/DefaultSignal.h"
#include "tools/ParameterText.h"
#include "tools/ProgramValues.h"
#include "tools/TestHost.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

#ifndef FERROX_VERSION
#define FERROX_VERSION "unknown"
#endif

namespace ferrox {

namespace {

// Settings used when the command line chooses neither a program, a file of programs nor a parameter: two
// unequal echo times with feedback on the plain delay path, each line feeding back into itself (feedback pan
// 0 keeps a line's feedback on the left line, 1 sends it to the right), so the demo signal comes back as an
// audible, decaying echo on both sides. Times are fractions of the 5000 ms range the delays start in
// (0.075 -> 375 ms, 0.1 -> 500 ms).
const std::pair<const char*, float> kDemoSettings[] = {
    {"Vco On", 0.0f},  {"DlyL Time", 0.075f}, {"DlyR Time", 0.1f},  {"DlyL Fb", 0.5f},
    {"DlyR Fb", 0.5f}, {"DlyL FbPan", 0.0f},  {"DlyR FbPan", 1.0f}, {"Main Mix", 0.5f},
};

constexpr int kMaxBlock = 8192;
constexpr double kMaxTailSeconds = 3600.0;
// The tempo range the plug-in follows; a host tempo outside it is ignored there.
constexpr double kMinTempo = 30.0, kMaxTempo = 400.0;
// Files longer than this many seconds of audio get progress lines.
constexpr double kProgressAboveSeconds = 20.0;
// Preset and bank files are a few kilobytes; a larger file is not one of them.
constexpr size_t kMaxProgramFileBytes = 1 << 20;
constexpr const char* kDemoOutput = "ferrox-demo.wav";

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

bool isRegularFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "": a regular file; otherwise why path cannot be read as one.
std::string regularFileProblem(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? "a folder, not a file" : "not a regular file";
    return {};
}

// Compares device and inode, so a relative path, a symbolic link or a hard link to the same file
// is recognised. If either file cannot be found, as with an output not yet written, the answer is
// false.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// A preset or bank file, whole. Opened without blocking so a FIFO or device under the name cannot hang.
bool readProgramFile(const std::string& path, std::vector<unsigned char>& bytes, std::string& error) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + ": not a regular file";
        close(fd);
        return false;
    }
    bytes.assign(std::min(static_cast<size_t>(st.st_size), kMaxProgramFileBytes) + 1, 0);
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = path + ": " + std::strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    bytes.resize(got);
    return true;
}

// The temporary output, removed when the render is interrupted.
volatile std::sig_atomic_t gTempSet = 0;
const char* gTempPath = nullptr;

extern "C" void removeTemporaryAndStop(int sig) {
    if (gTempSet && gTempPath) unlink(gTempPath);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// While a render writes its temporary file, an interrupt removes the file before the process ends.
class InterruptGuard {
public:
    explicit InterruptGuard(const char* temporaryPath) {
        gTempPath = temporaryPath;
        gTempSet = 1;
        saved_[0] = std::signal(SIGINT, removeTemporaryAndStop);
        saved_[1] = std::signal(SIGTERM, removeTemporaryAndStop);
        saved_[2] = std::signal(SIGHUP, removeTemporaryAndStop);
    }
    ~InterruptGuard() {
        gTempSet = 0;
        std::signal(SIGINT, saved_[0]);
        std::signal(SIGTERM, saved_[1]);
        std::signal(SIGHUP, saved_[2]);
    }
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
    void (*saved_[3])(int);
};

// Where the input frames come from: a sound file read block by block, or the demo signal in memory.
class Source {
public:
    bool openFile(const std::string& path, std::string& error) {
        SF_INFO info{};
        file_.reset(sf_open(path.c_str(), SFM_READ, &info));
        if (!file_) {
            error = path + ": cannot read input file: " + sf_strerror(nullptr);
            return false;
        }
        if (info.channels < 1 || info.channels > 2) {
            error = path + ": " + std::to_string(info.channels) +
                    " channels; ferrox-render takes mono or stereo files";
            return false;
        }
        if (info.samplerate < minRenderRate() || info.samplerate > maxRenderRate()) {
            error = path + ": sample rate " + std::to_string(info.samplerate) + " Hz; Ferrox runs at " +
                    std::to_string(minRenderRate()) + " to " + std::to_string(maxRenderRate()) + " Hz";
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
    long frames() const { return frames_; }

private:
    struct SndFileCloser {
        void operator()(SNDFILE* f) const {
            if (f) sf_close(f);
        }
    };
    std::unique_ptr<SNDFILE, SndFileCloser> file_;
    std::vector<float> demoL_, demoR_, interleaved_;
    int channels_ = 0;
    int sampleRate_ = 0;
    long frames_ = 0;
    long position_ = 0;
};

// Chooses the program given by index or name among names; -1 when there is none.
int findProgram(const std::vector<std::string>& names, const std::string& wanted) {
    if (isAllDigits(wanted)) {
        if (wanted.size() > 6) return -1;
        const long index = std::strtol(wanted.c_str(), nullptr, 10);
        return index < static_cast<long>(names.size()) ? static_cast<int>(index) : -1;
    }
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

std::vector<std::string> pluginProgramNames(TestHost& host) {
    std::vector<std::string> names;
    std::string name;
    // The plug-in may keep more programs than it declares to the host; ask until it answers no.
    for (int i = 0; i < 4096 && host.programNameIndexed(i, name); ++i)
        names.push_back(name);
    return names;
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

const char* depthName(SampleFormat s) {
    switch (s) {
    case SampleFormat::Pcm16:
        return "16-bit, dithered";
    case SampleFormat::Pcm24:
        return "24-bit";
    case SampleFormat::Float32:
        return "32-bit float";
    case SampleFormat::Vorbis:
        return "Vorbis";
    }
    return "";
}

// The loaded bank file's programs, or the plug-in's own.
struct ProgramSource {
    std::vector<ProgramRecord> bank; // empty: the plug-in's programs
    bool fromBank() const { return !bank.empty(); }
};

bool loadProgramFile(const std::string& path, bool isBank, ProgramSource& programs, ProgramRecord& preset,
                     std::string& error) {
    std::vector<unsigned char> bytes;
    if (!readProgramFile(path, bytes, error)) return false;
    const ProgramFileCheck c =
        isBank ? programsOfBankFile(bytes, programs.bank) : programOfPresetFile(bytes, preset);
    switch (c) {
    case ProgramFileCheck::Ok:
        return true;
    case ProgramFileCheck::WrongType:
        error = path + (isBank ? ": a Ferrox file, but not a bank (.vkb); --preset reads presets"
                               : ": a Ferrox file, but not a preset (.vkp); --bank reads banks");
        return false;
    case ProgramFileCheck::InvalidFormat:
        error = path + (isBank ? ": not a Ferrox bank file (.vkb, 13181 bytes)"
                               : ": not a Ferrox preset file (.vkp, 221 bytes)");
        return false;
    case ProgramFileCheck::NotBuilt:
        error = path + ": this ferrox-render was built without the preset library";
        return false;
    }
    return false;
}

void listParameters(TestHost& host, std::ostream& out) {
    for (int i = 0; i < host.numParams(); ++i) {
        const ParameterSurvey p = surveyParameter(host, i);
        std::string range;
        if (p.steps.size() == 1 && p.steps.front().empty()) {
            range = "(shows no text)";
        } else if (!p.steps.empty()) {
            for (const std::string& t : p.steps)
                range += (range.empty() ? "" : " | ") + t;
            if (!p.label.empty()) range += " " + p.label;
        } else {
            range = p.lowest + " to " + p.highest;
        }
        char head[64];
        std::snprintf(head, sizeof head, "%3d  %-17s %-4s ", i, p.name.c_str(), p.label.c_str());
        out << head << range;
        if (!p.current.empty()) out << "  (default " << p.current << ")";
        out << "\n";
    }
}

} // namespace

int minRenderRate() {
    return static_cast<int>(kMinSampleRate);
}
int maxRenderRate() {
    return static_cast<int>(kMaxSampleRate);
}

std::string defaultOutputFor(const std::string& inputPath) {
    const size_t slash = inputPath.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : inputPath.substr(0, slash + 1);
    std::string stem = slash == std::string::npos ? inputPath : inputPath.substr(slash + 1);
    const size_t dot = stem.rfind('.');
    if (dot != std::string::npos && dot > 0) stem.erase(dot);
    return dir + stem + "-ferrox.wav";
}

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
    out << "usage: ferrox-render [options] IN [OUT]\n"
           "       ferrox-render [options] --demo [OUT]\n"
           "       ferrox-render --list-programs | --list-params | --version | --help\n"
           "Renders IN (any file libsndfile reads, mono or stereo, "
        << minRenderRate() << ".." << maxRenderRate()
        << " Hz) through the Ferrox plug-in into OUT\n"
           "(default: IN-ferrox.wav beside IN), or the built-in demo into OUT (default ferrox-demo.wav).\n"
           "OUT's extension picks the format: wav, flac, ogg, aiff/aif, w64, rf64. An existing file is "
           "never\n"
           "replaced without --overwrite, and never the input.\n"
           "\n"
           "options:\n"
           "  --plugin PATH       the plug-in to load (default: Ferrox.so next to ferrox-render, then the "
           "build's)\n"
           "  --program N|NAME    a program of the plug-in's bank (or of --bank) by index or name\n"
           "  --bank FILE         take the programs from this bank file (.vkb); program 0 unless --program\n"
           "  --preset FILE       start from this preset file (.vkp)\n"
           "  --set \"NAME=VALUE\"  set a parameter to the value the panel shows: 375ms, -6dB, 2.5kHz, LPF;\n"
           "                      a plain number is the 0..1 position for a parameter with a unit; "
           "repeatable\n"
           "  --normalised        --set values are all positions from 0 to 1\n"
           "  --bits 16|24|32f    sample format (default: 32f for wav, w64, rf64; 24 for flac, aiff; ogg:\n"
           "                      none); 16 is dithered (TPDF, fixed seed); flac takes 16 or 24\n"
           "  --overwrite         replace OUT if it exists\n"
           "  --tempo BPM         the host tempo, 30..400 (default 120)\n"
           "  --tail SECONDS      silence rendered after the input, 0..3600 (default 3)\n"
           "  --block N           frames per process call, 1.."
        << kMaxBlock
        << " (default 512)\n"
           "  --list-programs     the programs, with --bank those of the bank file\n"
           "  --list-params       every parameter: name, unit, range or steps, default\n"
           "  --version, --help\n"
           "A lone file name after -- is where the demo goes (ferrox-render -- OUT), as in earlier "
           "versions.\n"
           "Wrong arguments exit with status 2, file and plug-in failures with 1.\n";
}

bool parseRenderArguments(int argc, const char* const* argv, RenderOptions& options, std::string& error) {
    std::vector<std::string> positional;
    size_t beforeDashes = 0; // file names given before "--"
    bool optionsEnded = false;
    auto needValue = [&](int& i, const std::string& opt, std::string& value) {
        if (i + 1 >= argc) {
            error = opt + " needs a value";
            return false;
        }
        value = argv[++i];
        return true;
    };
    auto needFile = [&](int& i, const std::string& opt, std::string& value) {
        if (!needValue(i, opt, value)) return false;
        if (value.empty()) {
            error = opt + ": empty file name";
            return false;
        }
        return true;
    };
    auto decimalIn = [&](const std::string& opt, const std::string& value, double lo, double hi, double& x) {
        if (!parseDecimal(value, x) || x < lo || x > hi) {
            char range[64];
            std::snprintf(range, sizeof range, "%g to %g", lo, hi);
            error = opt + " " + value + ": expected a decimal number from " + range;
            return false;
        }
        return true;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string value;
        double x = 0.0;
        if (optionsEnded) {
            positional.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true; // file names that begin with '-' follow
            beforeDashes = positional.size();
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--list-programs") {
            options.listPrograms = true;
        } else if (arg == "--list-params") {
            options.listParams = true;
        } else if (arg == "--demo") {
            options.demo = true;
        } else if (arg == "--overwrite") {
            options.overwrite = true;
        } else if (arg == "--normalised" || arg == "--normalized") {
            options.normalised = true;
        } else if (arg == "--plugin") {
            if (!needFile(i, arg, value)) return false;
            options.pluginPath = value;
        } else if (arg == "--preset") {
            if (!needFile(i, arg, value)) return false;
            options.presetPath = value;
        } else if (arg == "--bank") {
            if (!needFile(i, arg, value)) return false;
            options.bankPath = value;
        } else if (arg == "--program") {
            if (!needValue(i, arg, value)) return false;
            if (trim(value).empty()) {
                error = "--program needs an index or a name";
                return false;
            }
            options.program = value;
        } else if (arg == "--set") {
            if (!needValue(i, arg, value)) return false;
            const size_t eq = value.rfind('=');
            if (eq == std::string::npos || trim(value.substr(0, eq)).empty() ||
                trim(value.substr(eq + 1)).empty()) {
                error = "--set \"" + value + "\": expected NAME=VALUE, e.g. --set \"DlyL Time=375ms\"";
                return false;
            }
            options.settings.push_back({trim(value.substr(0, eq)), trim(value.substr(eq + 1))});
        } else if (arg == "--bits") {
            if (!needValue(i, arg, value)) return false;
            if (value != "16" && value != "24" && value != "32f") {
                error = "--bits " + value + ": expected 16, 24 or 32f";
                return false;
            }
            options.bits = value;
        } else if (arg == "--tempo") {
            if (!needValue(i, arg, value) || !decimalIn(arg, value, kMinTempo, kMaxTempo, x)) return false;
            options.tempoBpm = x;
        } else if (arg == "--tail") {
            if (!needValue(i, arg, value) || !decimalIn(arg, value, 0.0, kMaxTailSeconds, x)) return false;
            options.tailSeconds = x;
        } else if (arg == "--block") {
            if (!needValue(i, arg, value)) return false;
            if (!isAllDigits(value) || value.size() > 5 || std::stol(value) < 1 ||
                std::stol(value) > kMaxBlock) {
                error =
                    "--block " + value + ": expected a whole number from 1 to " + std::to_string(kMaxBlock);
                return false;
            }
            options.blockSize = static_cast<int>(std::stol(value));
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        } else {
            positional.push_back(arg);
        }
    }
    if (!optionsEnded) beforeDashes = positional.size();
    if (options.help || options.version) return true;
    for (const std::string& p : positional) {
        if (p.empty()) {
            error = "empty file name";
            return false;
        }
    }
    if (!options.presetPath.empty() && (!options.program.empty() || !options.bankPath.empty())) {
        error = "--preset sets every value; it does not go with --program or --bank";
        return false;
    }
    if (options.listPrograms || options.listParams) {
        if (!positional.empty()) {
            error = std::string(options.listPrograms ? "--list-programs" : "--list-params") +
                    " takes no file name, got " + positional.front();
            return false;
        }
        return true;
    }
    // A lone name after "--" is where the demo goes, as scripts of earlier versions write it.
    if (!options.demo && positional.size() == 1 && beforeDashes == 0 && optionsEnded) options.demo = true;
    if (options.demo) {
        if (positional.size() > 1) {
            error = "too many file names: --demo takes at most OUT";
            return false;
        }
        options.outputPath = positional.empty() ? kDemoOutput : positional.front();
    } else {
        if (positional.empty()) {
            error = "no input file given (--demo renders the built-in demo)";
            return false;
        }
        if (positional.size() > 2) {
            error = "too many file names: expected IN [OUT]";
            return false;
        }
        options.inputPath = positional.front();
        options.outputPath = positional.size() == 2 ? positional.back() : defaultOutputFor(options.inputPath);
    }
    return outputFormatFor(options.outputPath, options.bits, options.format, error);
}

int runRender(const RenderOptions& options, std::ostream& out, std::ostream& err) {
    auto fail = [&](int code, const std::string& message) {
        err << "ferrox-render: " << message << (code == kRenderUsage ? " (see ferrox-render --help)" : "")
            << "\n";
        return code;
    };
    if (options.version) {
        out << "ferrox-render " << FERROX_VERSION << "\n";
        return kRenderOk;
    }
    const bool listing = options.listPrograms || options.listParams;

    // Input and output first: a missing file or a name in the way is the most common mistake and needs no
    // plug-in to report.
    Source source;
    std::string error;
    if (!listing) {
        if (options.demo) {
            source.openDemo();
        } else {
            const std::string problem = regularFileProblem(options.inputPath);
            if (!problem.empty()) return fail(kRenderFailed, options.inputPath + ": " + problem);
            if (sameFile(options.inputPath, options.outputPath))
                return fail(kRenderFailed, options.outputPath + ": is the input file; choose another output");
            if (!source.openFile(options.inputPath, error)) return fail(kRenderFailed, error);
        }
        struct stat st;
        if (lstat(options.outputPath.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) return fail(kRenderFailed, options.outputPath + ": is a folder");
            if (!options.overwrite)
                return fail(kRenderFailed, options.outputPath + ": exists; --overwrite replaces it");
        }
        const std::uint64_t frames =
            static_cast<std::uint64_t>(source.frames()) +
            static_cast<std::uint64_t>(std::llround(options.tailSeconds * source.sampleRate()));
        const std::uint64_t bytes = audioDataBytes(options.format, frames, 2);
        if (options.format.maxDataBytes > 0 && bytes > options.format.maxDataBytes) {
            return fail(kRenderUsage, options.outputPath + ": this render needs " +
                                          std::to_string(bytes >> 20) + " MB, more than the " +
                                          options.format.typeName +
                                          " format holds (4 GB); name the output .rf64 or .w64");
        }
    }

    // The temporary output is made before the plug-in loads, so an unwritable folder is reported at once.
    SoundOutput output;
    std::unique_ptr<InterruptGuard> interrupts;
    if (!listing) {
        if (!output.open(options.outputPath, options.format, source.sampleRate(), 2, options.overwrite,
                         error))
            return fail(kRenderFailed, error);
        interrupts = std::make_unique<InterruptGuard>(output.temporaryPath());
    }

    ProgramSource programs;
    ProgramRecord preset;
    if (!options.bankPath.empty() && !loadProgramFile(options.bankPath, true, programs, preset, error))
        return fail(kRenderFailed, error);
    if (!options.presetPath.empty() && !loadProgramFile(options.presetPath, false, programs, preset, error))
        return fail(kRenderFailed, error);

    std::string pluginPath = options.pluginPath;
    if (pluginPath.empty()) {
        for (const std::string& candidate : defaultPluginCandidates()) {
            if (isRegularFile(candidate)) {
                pluginPath = candidate;
                break;
            }
        }
        if (pluginPath.empty())
            return fail(kRenderFailed, "no Ferrox.so found next to ferrox-render or in the build tree; use "
                                       "--plugin PATH");
    } else {
        // dlopen of a FIFO waits for a writer forever; only a regular file is offered to it.
        const std::string problem = regularFileProblem(pluginPath);
        if (!problem.empty()) return fail(kRenderFailed, pluginPath + ": " + problem);
    }

    TestHost host;
    host.setProductString("ferrox-render");
    host.setTempo(options.tempoBpm);
    host.setTransportPlaying(true);
    if (!host.load(pluginPath)) return fail(kRenderFailed, host.lastError());
    host.start(listing ? static_cast<float>(kDemoSampleRate) : static_cast<float>(source.sampleRate()),
               options.blockSize);

    if (options.listPrograms) {
        if (programs.fromBank()) {
            for (size_t i = 0; i < programs.bank.size(); ++i)
                out << i << "  " << programs.bank[i].name << "\n";
        } else {
            const std::vector<std::string> names = pluginProgramNames(host);
            for (size_t i = 0; i < names.size(); ++i)
                out << i << "  " << names[i] << "\n";
        }
    }
    if (options.listParams) listParameters(host, out);
    if (listing) return kRenderOk;

    // The starting values: a preset, a program of a bank file, or a program of the plug-in's own bank.
    const int valueCount = std::min(kProgramValueCount, host.numParams());
    if (!options.presetPath.empty()) {
        for (int p = 0; p < valueCount; ++p)
            host.setParameter(p, preset.values[p]);
        out << "preset \"" << preset.name << "\" from " << options.presetPath << "\n";
    } else if (programs.fromBank() || !options.program.empty()) {
        std::vector<std::string> names;
        if (programs.fromBank()) {
            for (const ProgramRecord& r : programs.bank)
                names.push_back(r.name);
        } else {
            names = pluginProgramNames(host);
        }
        const int index = options.program.empty() ? 0 : findProgram(names, options.program);
        if (index < 0) {
            std::string message = "--program " + options.program + ": no such program";
            if (!names.empty())
                message += " (0.." + std::to_string(names.size() - 1) + "; --list-programs lists them)";
            return fail(kRenderUsage, message);
        }
        const std::string& name = names[static_cast<size_t>(index)];
        float values[kProgramValueCount];
        if (programs.fromBank()) {
            std::copy_n(programs.bank[static_cast<size_t>(index)].values, kProgramValueCount, values);
        } else if (!programValues(index, name, values)) {
            return fail(kRenderFailed, "the values of program " + std::to_string(index) + " \"" + name +
                                           "\" are not known to this renderer");
        }
        // In index order, as the plug-in's own program change pushes them.
        for (int p = 0; p < valueCount; ++p)
            host.setParameter(p, values[p]);
        out << "program " << index << " \"" << name << "\"";
        if (programs.fromBank()) out << " of " << options.bankPath;
        out << "\n";
    }

    const bool useDemoSettings = options.program.empty() && options.presetPath.empty() &&
                                 options.bankPath.empty() && options.settings.empty();
    if (useDemoSettings) {
        out << "demo settings (choose your own with --program, --preset or --set):\n";
        for (const auto& s : kDemoSettings) {
            const int index = host.findParameter(s.first);
            if (index < 0) continue; // another plug-in: its own starting values
            host.setParameter(index, s.second);
            out << "  " << s.first << " = " << shownValue(host, index) << "\n";
        }
    }
    for (const RenderSetting& s : options.settings) {
        const int index = host.findParameter(s.name);
        if (index < 0)
            return fail(kRenderUsage, "--set \"" + s.name + "=" + s.value +
                                          "\": the plug-in has no parameter named \"" + s.name +
                                          "\" (names are case-sensitive; --list-params lists them)");
        float v = 0.0f;
        if (!normalisedForText(host, index, s.value, options.normalised, v, error))
            return fail(kRenderUsage, error);
        host.setParameter(index, v);
        char position[32];
        std::snprintf(position, sizeof position, "%.4g", static_cast<double>(v));
        out << "  " << s.name << " = " << shownValue(host, index) << " (position " << position << ")\n";
    }
    // Suspend snaps every smoothed value to its new target and resume clears the lines, so the render starts
    // from the chosen settings rather than gliding there from the construction state.
    host.suspend();
    host.resume();

    const int block = options.blockSize;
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
            if (!std::isfinite(l)) ++nonFinite, l = 0.0f;
            if (!std::isfinite(r)) ++nonFinite, r = 0.0f;
            peak = std::max({peak, std::fabs(l), std::fabs(r)});
            interleaved[static_cast<size_t>(2 * i)] = l;
            interleaved[static_cast<size_t>(2 * i + 1)] = r;
        }
        if (!output.write(interleaved.data(), n, error)) return fail(kRenderFailed, error);
        written += n;
        if (showProgress && expected > 0) {
            const int tenth = static_cast<int>(std::min<long>(10, written * 10 / expected));
            if (tenth > lastTenth) {
                lastTenth = tenth;
                err << "  " << tenth * 10 << "%\n";
            }
        }
    }
    if (nonFinite > 0) {
        return fail(kRenderFailed, "the plug-in produced " + std::to_string(nonFinite) +
                                       " non-finite samples; " + options.outputPath + " was not written");
    }
    if (!output.commit(error)) return fail(kRenderFailed, error);

    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", static_cast<double>(written) / source.sampleRate());
    out << "wrote " << options.outputPath << " (" << options.format.typeName << ", "
        << depthName(options.format.sample) << "): " << written << " frames, " << seconds << " s at "
        << source.sampleRate() << " Hz\n";
    printPeak(out, "output peak ", peak);
    const bool fixedPoint =
        options.format.sample == SampleFormat::Pcm16 || options.format.sample == SampleFormat::Pcm24;
    out << (peak > 1.0f ? (fixedPoint ? "  (above full scale: clipped; lower \"Main Out\")\n"
                                      : "  (above full scale: lower \"Main Out\" for fixed-point use)\n")
                        : "\n");
    return kRenderOk;
}

} // namespace ferrox
