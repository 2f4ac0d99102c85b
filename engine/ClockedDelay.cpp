// Clocked delay: reset; the per-sample steps are inline in the header.
#include "engine/ClockedDelay.h"

namespace ferrox {

void resetClockedDelay(ClockedDelayState& c) {
    for (int k = 0; k < 2; ++k) {
        c.clockRate[k] = 1.0f;
        c.clockPos[k] = 0.0f;
        for (int i = 0; i < 4; ++i) {
            c.inHist[k][i] = 0.0f;
            c.outHist[k][i] = 0.0f;
            c.aaState[k][0][i] = 0.0f;
            c.aaState[k][1][i] = 0.0f;
        }
    }
}

} // namespace ferrox
