// Modulation sources: the stereo envelope follower, the five-waveform stereo LFO and their mix into the
// delay-clock ratios and the filter-cutoff ratio.
#pragma once

#include <atomic>
#include <cstdint>

namespace ferrox {

// Portable 15-bit linear congruential generator (the recurrence of the classic portable rand()), range
// 0..32767. Each engine owns one, so two plug-in instances never share a sequence and a reset replays the
// same draws.
struct RandomGenerator {
    static constexpr std::uint32_t kSeed = 1;
    static constexpr int kMax = 32767;
    std::uint32_t state = kSeed;

    void seed(std::uint32_t s) { state = s; }
    int next() {
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state >> 16) & 0x7fffu);
    }
};

// Waveform selected by "Mod LfoWave".
enum LfoWave : int { kLfoSine = 0, kLfoSquare = 1, kLfoTriangle = 2, kLfoSaw = 3, kLfoRandom = 4 };

// Signal state of the modulation section. Phases are radians within (-pi, pi].
struct ModulationState {
    float lfoPhase = 0.0f;  // base phase
    float lfoPhaseL = 0.0f; // base - lfoSpread at the last restart or offset change, advancing with the base
    float lfoPhaseR = 0.0f; // base + lfoSpread likewise
    float randomPhase = 0.0f;         // sample-and-hold clock of the random waveform: a new value every pi/2
    float lfoValue[2] = {0.0f, 0.0f}; // LFO output per side, -1 .. 1
    float envState[2] = {0.0f, 0.0f}; // envelope follower level per side
    float envMod[2] = {0.0f, 0.0f};   // envelope contribution per side, 2 modSource (level - 0.5)
    float clockMod[2] = {0.0f, 0.0f}; // delay-clock ratio per side (a power of two)
    float cutoffMod = 1.0f;           // filter cutoff ratio (a power of two)
    RandomGenerator random;
    // Restart / offset requests posted by parameter changes from other threads, applied by the audio thread
    // at the start of its next sample so that a change is never overwritten by the audio thread's phase
    // advance. The spread travels with the request: stored before the flag (release), read after it
    // (acquire).
    std::atomic<std::uint32_t> lfoRequests{0};
    std::atomic<float> requestedSpread{0.0f};
};

// Values the envelope step reads from the engine's parameter fields.
struct EnvelopeInputs {
    float envCoef;     // one-pole coefficient exp(-2 pi 1000 / (envSpeedMs sampleRate))
    float envInGain;   // (1 - envCoef) / driveWindow
    float sensGain;    // 1 .. 16
    float driveWindow; // 2, 4, 8 or 16
    float modSource;   // smoothed, 0 (LFO) .. 1 (envelope)
};

// Values the modulation step reads from the engine's parameter fields and tables.
struct ModulationInputs {
    int lfoWave;            // LfoWave
    float lfoIncrement;     // radians per sample
    float smoothCoef;       // 30 Hz one-pole used on the square and saw edges
    float smoothComp;       // 1 - smoothCoef
    float modSource;        // smoothed, 0 .. 1
    float driveWindow;      // the envelope enters the clock divided by it
    float vcoMod;           // smoothed, -1 .. 1
    float filterMod;        // smoothed, -1 .. 1
    const float* sineTable; // 1000 entries, entry i = sin(i / 158.99579)
};

// Re-alignment of the random waveform to the song position, prepared once per block from the host's ppqPos.
// When active, the sample whose index within the block equals countdown restarts the sample-and-hold clock.
struct RandomResync {
    bool active = false;
    int countdown = 0;
};

// Re-alignment period of the random waveform in quarter notes for the LFO numerator value (1, 2, 3, 4 or 8):
// one re-alignment every numerator whole notes. A tempo-synchronised cycle lasts numerator/denominator whole
// notes, so this is always a whole number of cycles and the re-alignment falls where a new value is due
// anyway.
inline float randomRealignQuarters(int lfoNumerator) {
    return 4.0f * static_cast<float>(lfoNumerator);
}

// Block set-up: the countdown to the next multiple of periodQuarters after ppqPos (inactive when the
// position, tempo or period is unusable). Audio thread, never blocks.
RandomResync randomResyncFromPosition(double ppqPos, float periodQuarters, float tempoBpm, int sampleRateInt);

// Envelope follower, every sample: |xL|, |xR| of the delay input before the drive gain. Audio thread.
void envelopeStep(ModulationState& m, const EnvelopeInputs& in, float absL, float absR);

// LFO and mix while "Mod On": advances the phases and writes lfoValue, clockMod and cutoffMod.
// Audio thread, never blocks.
void modulationStep(ModulationState& m, const ModulationInputs& in, RandomResync& resync);

// "Mod On" off: clockMod and cutoffMod become 1; the LFO stays where it is (pending restart or offset
// requests are still applied). Audio thread, never blocks.
void modulationHold(ModulationState& m);

// "Mod LfoWave" changed: base phase 0, side phases -/+ lfoSpread at the next sample. Any thread, lock-free.
void lfoRequestRestart(ModulationState& m, float lfoSpread);
// "Mod LfoOffset" changed: side phases base -/+ lfoSpread at the next sample. Any thread, lock-free.
void lfoRequestRespread(ModulationState& m, float lfoSpread);

// Clears the signal state (phases, values, envelope, clockMod) and reseeds the generator; side phases -/+
// lfoSpread. cutoffMod is left as it is. Called with the engine lock held.
void resetModulation(ModulationState& m, float lfoSpread);

} // namespace ferrox
