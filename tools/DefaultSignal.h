// The renderer's built-in input: a few seconds of plucked tones and clicks, so a render works with no file.
#pragma once

#include <vector>

namespace ferrox {

constexpr int kDemoSampleRate = 44100;
constexpr double kDemoSeconds = 4.0;

// Fills both channels with the demo signal at kDemoSampleRate; the same seed always gives the same samples.
void makeDemoSignal(std::vector<float>& left, std::vector<float>& right);

} // namespace ferrox
