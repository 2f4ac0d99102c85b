// The renderer's output file through libsndfile: container and depth from the name, atomic replacement.
#include "tools/SoundOutput.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ferrox {

namespace {

// The containers by extension, with the depth each takes when --bits is not given. Ogg holds Vorbis only,
// which has no depth; FLAC holds integers only.
struct Container {
    const char* extension;
    int major;
    SampleFormat defaultSample;
    bool pcm16, pcm24, float32;
    std::uint64_t maxDataBytes; // RIFF and AIFF chunk sizes are 32-bit
};
constexpr std::uint64_t k4GB = 0xFFFFFFFFull - 4096; // room for the header chunks
const Container kContainers[] = {
    {"wav", SF_FORMAT_WAV, SampleFormat::Float32, true, true, true, k4GB},
    {"flac", SF_FORMAT_FLAC, SampleFormat::Pcm24, true, true, false, 0},
    {"ogg", SF_FORMAT_OGG, SampleFormat::Vorbis, false, false, false, 0},
    {"aiff", SF_FORMAT_AIFF, SampleFormat::Pcm24, true, true, true, k4GB},
    {"aif", SF_FORMAT_AIFF, SampleFormat::Pcm24, true, true, true, k4GB},
    {"w64", SF_FORMAT_W64, SampleFormat::Float32, true, true, true, 0},
    {"rf64", SF_FORMAT_RF64, SampleFormat::Float32, true, true, true, 0},
};

std::string extensionOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    std::string ext = base.substr(dot + 1);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

int subtypeOf(SampleFormat s) {
    switch (s) {
    case SampleFormat::Pcm16:
        return SF_FORMAT_PCM_16;
    case SampleFormat::Pcm24:
        return SF_FORMAT_PCM_24;
    case SampleFormat::Float32:
        return SF_FORMAT_FLOAT;
    case SampleFormat::Vorbis:
        return SF_FORMAT_VORBIS;
    }
    return SF_FORMAT_FLOAT;
}

std::string directoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

bool outputFormatFor(const std::string& path, const std::string& bits, OutputFormat& format,
                     std::string& error) {
    const std::string ext = extensionOf(path);
    const Container* c = nullptr;
    for (const Container& k : kContainers)
        if (ext == k.extension) c = &k;
    if (!c) {
        error = path + ": unknown output type" + (ext.empty() ? std::string() : " ." + ext) +
                " (wav, flac, ogg, aiff, aif, w64, rf64)";
        return false;
    }
    format.container = c->major;
    format.typeName = c->extension;
    format.maxDataBytes = c->maxDataBytes;
    format.sample = c->defaultSample;
    if (bits.empty()) return true;
    if (c->defaultSample == SampleFormat::Vorbis) {
        error = "--bits " + bits + ": ogg output is Vorbis, which has no bit depth";
        return false;
    }
    if (bits == "16" && c->pcm16) {
        format.sample = SampleFormat::Pcm16;
    } else if (bits == "24" && c->pcm24) {
        format.sample = SampleFormat::Pcm24;
    } else if (bits == "32f" && c->float32) {
        format.sample = SampleFormat::Float32;
    } else {
        const bool known = bits == "16" || bits == "24" || bits == "32f";
        error = "--bits " + bits +
                (known ? std::string(": ") + c->extension + " takes 16 or 24" : ": expected 16, 24 or 32f");
        return false;
    }
    return true;
}

std::uint64_t audioDataBytes(const OutputFormat& format, std::uint64_t frames, int channels) {
    std::uint64_t bytesPerSample = 0;
    switch (format.sample) {
    case SampleFormat::Pcm16:
        bytesPerSample = 2;
        break;
    case SampleFormat::Pcm24:
        bytesPerSample = 3;
        break;
    case SampleFormat::Float32:
        bytesPerSample = 4;
        break;
    case SampleFormat::Vorbis:
        return 0;
    }
    return frames * static_cast<std::uint64_t>(channels) * bytesPerSample;
}

SoundOutput::~SoundOutput() {
    discard();
}

void SoundOutput::discard() {
    if (file_) sf_close(static_cast<SNDFILE*>(file_));
    file_ = nullptr;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!tempPath_.empty()) unlink(tempPath_.c_str());
    tempPath_.clear();
}

bool SoundOutput::open(const std::string& target, const OutputFormat& format, int sampleRate, int channels,
                       bool overwrite, std::string& error) {
    discard();
    target_ = target;
    overwrite_ = overwrite;
    channels_ = channels;
    dither_ = format.sample == SampleFormat::Pcm16;
    // A hidden name beside the target, so the rename stays on one file system.
    std::string pattern = directoryOf(target) + "/." + baseNameOf(target) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) {
        error = target + ": cannot create a file in " + directoryOf(target) + ": " + std::strerror(errno);
        return false;
    }
    tempPath_ = name.data();
    // mkstemp makes the file private; the result gets the modes a new file of this user gets.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd_, 0666 & ~mask);

    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format.container | subtypeOf(format.sample);
    if (!sf_format_check(&info)) {
        error = target + ": libsndfile cannot write " + format.typeName + " at " +
                std::to_string(sampleRate) + " Hz with this sample format";
        discard();
        return false;
    }
    SNDFILE* f = sf_open_fd(fd_, SFM_WRITE, &info, SF_FALSE);
    if (!f) {
        error = target + ": " + sf_strerror(nullptr);
        discard();
        return false;
    }
    file_ = f;
    // Fixed-point output is clipped at full scale rather than wrapped around.
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return true;
}

bool SoundOutput::write(float* interleaved, long frames, std::string& error) {
    SNDFILE* f = static_cast<SNDFILE*>(file_);
    if (!f) {
        error = target_ + ": not open";
        return false;
    }
    sf_count_t done = 0;
    if (dither_) {
        // TPDF dither: the sum of two uniform values of one step each, added before rounding to 16 bits (the
        // reader's scale, 32768 steps per unit).
        std::vector<short> pcm(static_cast<size_t>(frames * channels_));
        for (size_t i = 0; i < pcm.size(); ++i) {
            auto uniform = [this] {
                noise_ = noise_ * 1664525u + 1013904223u; // 32-bit LCG, Numerical Recipes constants
                return static_cast<double>(noise_ >> 8) / 16777216.0;
            };
            const double d = uniform() + uniform() - 1.0;
            const double s = std::floor(static_cast<double>(interleaved[i]) * 32768.0 + d + 0.5);
            pcm[i] = static_cast<short>(std::clamp(s, -32768.0, 32767.0));
        }
        done = sf_writef_short(f, pcm.data(), frames);
    } else {
        done = sf_writef_float(f, interleaved, frames);
    }
    if (done != frames) {
        const int saved = errno;
        error = target_ + ": writing failed: " + sf_strerror(f);
        if (saved != 0 && std::strstr(sf_strerror(f), std::strerror(saved)) == nullptr)
            error += std::string(" (") + std::strerror(saved) + ")";
        return false;
    }
    return true;
}

bool SoundOutput::commit(std::string& error) {
    SNDFILE* f = static_cast<SNDFILE*>(file_);
    if (!f) {
        error = target_ + ": not open";
        return false;
    }
    file_ = nullptr;
    // Closing writes the final header; then the data must be on disk before the name moves to it.
    if (sf_close(f) != 0 || fsync(fd_) != 0) {
        error = target_ + ": writing failed: " + std::strerror(errno);
        discard();
        return false;
    }
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) {
        error = target_ + ": writing failed: " + std::strerror(errno);
        discard();
        return false;
    }
    if (overwrite_) {
        if (rename(tempPath_.c_str(), target_.c_str()) != 0) {
            error = target_ + ": cannot replace: " + std::strerror(errno);
            discard();
            return false;
        }
    } else {
        // link() fails with EEXIST rather than replace a file that appeared during the render.
        int linked = link(tempPath_.c_str(), target_.c_str());
        if (linked != 0 && (errno == EPERM || errno == EOPNOTSUPP) && access(target_.c_str(), F_OK) != 0) {
            // A file system without hard links: the check above and the rename leave a short window.
            linked = rename(tempPath_.c_str(), target_.c_str());
            if (linked == 0) tempPath_.clear();
        }
        if (linked != 0) {
            error = target_ + (errno == EEXIST ? std::string(": exists; --overwrite replaces it")
                                               : ": cannot create: " + std::string(std::strerror(errno)));
            discard();
            return false;
        }
        if (!tempPath_.empty()) unlink(tempPath_.c_str());
    }
    tempPath_.clear();
    return true;
}

} // namespace ferrox
