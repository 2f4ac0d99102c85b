// Tempo synchronisation of the delay times and the LFO rate, and the host tempo polls.
#include "engine/TempoSync.h"

#include "engine/Constants.h"
#include "engine/DelayLine.h"

namespace ferrox {

float syncedDelayMs(int numIndex, int denIndex, float bpm) {
    const float num = static_cast<float>(kDelayNumerators[numIndex]);
    const float den = static_cast<float>(kDenominators[denIndex]);
    return num * 240000.0f / (den * bpm);
}

float syncedLfoRateHz(int numIndex, int denIndex, float bpm) {
    const float num = static_cast<float>(kLfoNumerators[numIndex]);
    const float den = static_cast<float>(kDenominators[denIndex]);
    return den * bpm / (num * 240.0f);
}

void updateTempoSync(EngineState& s, EngineHost* host, int mask) {
    const float bpm = s.tempoBpm;
    if ((mask & kSyncLfo) && s.lfoSync) {
        // Written so that a NaN rate (from an unusable manual tempo) ends at the lower limit.
        float rate = syncedLfoRateHz(s.lfoNumIndex, s.lfoDenIndex, bpm);
        if (rate > kMaxLfoRateHz)
            rate = kMaxLfoRateHz;
        else if (!(rate >= kMinLfoRateHz))
            rate = kMinLfoRateHz;
        s.lfoRateHz = rate;
        s.lfoIncrement = static_cast<float>(rate * kTwoPiDouble / s.sampleRate);
    }
    for (int k = 0; k < kSides; ++k) {
        if (!(mask & (k == 0 ? kSyncLeftDelay : kSyncRightDelay)) || !s.delaySync[k]) continue;
        float ms = syncedDelayMs(s.delayNumIndex[k], s.delayDenIndex[k], bpm);
        if (!(ms <= kMaxSyncDelayMs)) ms = kMaxSyncDelayMs; // NaN likewise ends at the cap
        requestDelayTime(s, k, ms);
    }
    publishChange(s); // the LFO increment
    if (host) host->tempoSynced(s.tempoNorm);
}

static void setTempo(EngineState& s, float bpm) {
    s.tempoBpm = bpm;
    s.tempoNorm = mapping::kTempoBpm.fromUnit(bpm);
}

void pollBlockTempo(EngineState& s, EngineHost& host) {
    double reported = 0.0;
    if (!host.getTempo(reported)) return;
    const float t = static_cast<float>(reported);
    if (t != s.tempoBpm && t >= kMinTempoBpm && t <= kMaxTempoBpm) {
        setTempo(s, t);
        updateTempoSync(s, &host, kSyncAll);
    }
}

void pollResumeTempo(EngineState& s, EngineHost& host) {
    double reported = 0.0;
    if (!host.getTempo(reported)) return;
    float t = static_cast<float>(reported);
    // NaN fails both comparisons; it is taken as the lower limit rather than let into the tempo.
    if (!(t >= kMinTempoBpm))
        t = kMinTempoBpm;
    else if (t > kMaxTempoBpm)
        t = kMaxTempoBpm;
    setTempo(s, t);
    updateTempoSync(s, &host, kSyncAll);
}

} // namespace ferrox
