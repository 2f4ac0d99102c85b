// Delay lines: placing a read position behind its write position.
#include "engine/DelayLine.h"

namespace ferrox {

void placeReadPosition(EngineState& s, int k) {
    s.readPos[k] = readPositionFor(s.writePos[k], s.delayTimeMs[k], s.sampleRate, s.delayLen);
}

} // namespace ferrox
