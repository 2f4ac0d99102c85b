// Delay lines: placing a read position behind its write position.
#include "engine/DelayLine.h"

namespace ferrox {

void placeReadPosition(EngineState& s, int k) {
    s.lines.readPos[k] = readPositionFor(s.lines.writePos[k], s.delayTimeMs[k], s.sampleRate, s.delayLen);
}

} // namespace ferrox
