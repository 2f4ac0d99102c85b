// The renderer's output file: the container from the file name, the sample format, and a write that replaces
// the target only once the whole file is on disk.
#pragma once

#include <cstdint>
#include <string>

namespace ferrox {

enum class SampleFormat { Pcm16, Pcm24, Float32, Vorbis };

struct OutputFormat {
    int container = 0; // libsndfile major format
    SampleFormat sample = SampleFormat::Float32;
    const char* typeName = ""; // "wav", "flac", ...
    // Containers with 32-bit chunk sizes hold at most this many bytes of audio; 0: no limit.
    std::uint64_t maxDataBytes = 0;
};

// The format of an output named path ("x.flac") with --bits as given ("" for the container's default, "16",
// "24" or "32f"). False with a one-line reason for an unknown extension or a depth the container lacks.
bool outputFormatFor(const std::string& path, const std::string& bits, OutputFormat& format,
                     std::string& error);

// Bytes of audio in a file of this many frames and channels; 0 for a compressed format.
std::uint64_t audioDataBytes(const OutputFormat& format, std::uint64_t frames, int channels);

// Writes interleaved float frames to a temporary file beside the target and renames it over the target at
// commit(); destroyed uncommitted (an error, a full disk) it removes the temporary file and the target keeps
// whatever it held. 16-bit output gets TPDF dither of one step from a fixed seed, so two renders of the same
// input are identical. Caller's thread; blocks on file I/O.
class SoundOutput {
public:
    SoundOutput() = default;
    ~SoundOutput();
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    // overwrite false: the commit fails rather than replace a file that exists by then.
    bool open(const std::string& target, const OutputFormat& format, int sampleRate, int channels,
              bool overwrite, std::string& error);
    bool write(float* interleaved, long frames, std::string& error);
    bool commit(std::string& error);

    // The temporary file in use ("" when none): where a signal handler finds what to remove.
    const char* temporaryPath() const { return tempPath_.c_str(); }

private:
    void discard();

    std::string target_, tempPath_;
    void* file_ = nullptr; // SNDFILE*
    int fd_ = -1;
    int channels_ = 0;
    bool dither_ = false;
    bool overwrite_ = false;
    std::uint32_t noise_ = 0x2545f491u;
};

} // namespace ferrox
