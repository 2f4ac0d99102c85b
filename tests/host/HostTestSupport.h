// Helpers for the host tests: scratch folders, WAV files and running a command with its output captured.
#pragma once

#include <string>
#include <vector>

namespace ferrox::test {

// A fresh folder under the system's temporary directory, removed with everything in it at destruction.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct Audio {
    int sampleRate = 0;
    int channels = 0;
    std::vector<std::vector<float>> data; // per channel
    long frames() const { return data.empty() ? 0 : static_cast<long>(data[0].size()); }
};

bool writeWav(const std::string& path, const Audio& audio);
bool readWav(const std::string& path, Audio& audio);

struct CommandResult {
    int exitCode = -1;  // the command's exit status; -1 when it did not exit normally
    std::string output; // stdout and stderr together
};
// Runs argv (no shell: each argument is passed as it stands).
CommandResult runCommand(const std::vector<std::string>& argv);

// A whole text file ("" when it cannot be read), and a text written over a file (false on failure).
std::string readText(const std::string& path);
bool writeText(const std::string& path, const std::string& text);

// Index of the sample with the largest magnitude.
long peakIndex(const std::vector<float>& x);
// Index of the first sample whose magnitude exceeds the threshold; -1 when there is none.
long firstAbove(const std::vector<float>& x, float threshold);
// Indices of the local maxima of the magnitude that exceed the threshold, in order.
std::vector<long> localPeaks(const std::vector<float>& x, float threshold);
// The samples of a quarter-note delay at bpm (0: none given, the effect's 120 BPM) and rate, rounded as the
// effect rounds them.
long quarterNoteSamples(double bpm, double rate);

} // namespace ferrox::test
