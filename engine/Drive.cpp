// Drive: window length, reset and the block re-synchronisation of the running sums.
#include "engine/Drive.h"

namespace ferrox {

// The envelope follower divides its input gain by this same length, and no result may exceed
// kDriveRingSize.
int driveWindowFor(int sampleRateInt) {
    if (sampleRateInt <= 25000) return 2;
    if (sampleRateInt <= 50000) return 4;
    if (sampleRateInt <= 100000) return 8;
    return 16;
}

void driveReset(DriveState& d) {
    for (auto& ring : d.driveRing)
        for (float& v : ring)
            v = 0.0f;
    d.driveSum[0] = d.driveSum[1] = 0.0f;
}

void driveSetSampleRate(DriveState& d, int sampleRateInt) {
    d.driveWindow = driveWindowFor(sampleRateInt);
    // A position kept from a longer window could lie past the new one, outside the entries
    // driveBeginBlock sums.
    d.drivePos = 0;
}

DriveBlock driveBeginBlock(DriveState& d) {
    const int n = d.driveWindow;
    for (int k = 0; k < 2; ++k) {
        float sum = 0.0f;
        for (int i = 0; i < n; ++i)
            sum += d.driveRing[k][i];
        d.driveSum[k] = sum;
    }
    const float window = static_cast<float>(n);
    // For N = 4 the knee is 8 and the slope 0.0625, so at s = 8 both branches give 0.5.
    return DriveBlock{2.0f * window, 0.25f / window, window};
}

} // namespace ferrox
