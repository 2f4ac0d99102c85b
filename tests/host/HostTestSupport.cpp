// Helpers for the host tests: scratch folders, WAV files through libsndfile, commands run with fork/exec.
#include "HostTestSupport.h"

#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace ferrox::test {

// Supplies the host tests with scratch folders, WAV exchange, child processes and searches for
// peaks. Audio is one vector per channel in memory but interleaved frame by frame in libsndfile's
// buffers, so writeWav and readWav convert in opposite directions. The WAV and process helpers
// report failure through what they return, false or an exit code of -1, and leave the assertions
// to the tests.
ScratchDir::ScratchDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "ferrox-host-XXXXXX").string();
    // mkdtemp rewrites the X's in place, so it needs the string's own buffer. On failure path_
    // stays empty, and the destructor then removes nothing.
    if (mkdtemp(templ.data())) path_ = templ;
}

ScratchDir::~ScratchDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

bool writeWav(const std::string& path, const Audio& audio) {
    SF_INFO info{};
    info.samplerate = audio.sampleRate;
    info.channels = audio.channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    const long frames = audio.frames();
    // The length comes from the first channel, so the other channels must hold at least as many
    // samples.
    std::vector<float> interleaved(static_cast<size_t>(frames * audio.channels));
    for (long i = 0; i < frames; ++i)
        for (int c = 0; c < audio.channels; ++c)
            interleaved[static_cast<size_t>(i * audio.channels + c)] = audio.data[static_cast<size_t>(c)][i];
    const bool ok = sf_writef_float(f, interleaved.data(), frames) == frames;
    // sf_close stands first so that the file is closed even after a short write.
    return sf_close(f) == 0 && ok;
}

bool readWav(const std::string& path, Audio& audio) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return false;
    std::vector<float> interleaved(static_cast<size_t>(info.frames * info.channels));
    const sf_count_t got = sf_readf_float(f, interleaved.data(), info.frames);
    sf_close(f);
    audio.sampleRate = info.samplerate;
    audio.channels = info.channels;
    audio.data.assign(static_cast<size_t>(info.channels), std::vector<float>(static_cast<size_t>(got)));
    for (sf_count_t i = 0; i < got; ++i)
        for (int c = 0; c < info.channels; ++c)
            audio.data[static_cast<size_t>(c)][static_cast<size_t>(i)] =
                interleaved[static_cast<size_t>(i * info.channels + c)];
    return got == info.frames;
}

CommandResult runCommand(const std::vector<std::string>& argv) {
    CommandResult result;
    int pipeFds[2];
    if (argv.empty() || pipe(pipeFds) != 0) return result;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 1);
        dup2(pipeFds[1], 2);
        close(pipeFds[0]);
        close(pipeFds[1]);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
        // from the test process, and the caller sees exit code 127.
        _exit(127);
    }
    // While the parent held this end open, read would never report the end of the output.
    close(pipeFds[1]);
    char buffer[4096];
    ssize_t n;
    // The pipe is drained before waitpid, because a child blocked on a full pipe would never exit.
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

long peakIndex(const std::vector<float>& x) {
    long best = 0;
    // The strict comparison keeps the earliest of equal peaks; an empty vector gives 0.
    for (size_t i = 1; i < x.size(); ++i)
        if (std::fabs(x[i]) > std::fabs(x[static_cast<size_t>(best)])) best = static_cast<long>(i);
    return best;
}

long firstAbove(const std::vector<float>& x, float threshold) {
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > threshold) return static_cast<long>(i);
    return -1;
}

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
    return out.good();
}

std::vector<long> localPeaks(const std::vector<float>& x, float threshold) {
    std::vector<long> out;
    for (size_t i = 0; i < x.size(); ++i) {
        const float a = std::fabs(x[i]);
        // With >= on the left and > on the right, a flat top counts once, at its last sample: 0,
        // 5, 5, 0 gives index 2.
        if (a > threshold && (i == 0 || a >= std::fabs(x[i - 1])) &&
            (i + 1 == x.size() || a > std::fabs(x[i + 1])))
            out.push_back(static_cast<long>(i));
    }
    return out;
}

long quarterNoteSamples(double bpm, double rate) {
    if (!(bpm > 0.0)) bpm = 120.0;
    return static_cast<long>(static_cast<float>(60000.0 / bpm) * static_cast<float>(rate) / 1000.0f);
}

} // namespace ferrox::test
