// Delay lines: placing a read position behind its write position.
#include "engine/DelayLine.h"

namespace ferrox {

void placeReadPosition(EngineState& s, int k) {
    int pos = s.writePos[k] - delaySamplesFor(s.delayTimeMs[k], s.sampleRate);
    if (pos < 0) pos += s.delayLen;
    s.readPos[k] = pos;
}

} // namespace ferrox
