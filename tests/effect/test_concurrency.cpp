// The plug-in object under threads: every parameter set from other threads while the audio thread runs, and
// the meters read and cleared by the editor while the audio thread writes them. The thread-sanitizer stage
// runs these; on their own they check that nothing is lost and the audio stays finite.
#include "tests/common/TestHelpers.h"
#include "tests/effect/EffectFixture.h"

#include "presets/Program.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace ferrox::test {
namespace {

using Clock = std::chrono::steady_clock;

// Blocks through the record's entries on a thread of its own until stopped; counts the blocks whose
// processReplacing has returned (release, so a reader that sees the count sees their effects).
class AudioThread {
public:
    // With controllers, every block is preceded by a MIDI controller change.
    AudioThread(vst::AEffect* effect, int frames, std::vector<float> (*input)(int block, int frames),
                bool controllers = false)
        : effect_(effect), frames_(frames), input_(input), controllers_(controllers),
          thread_([this] { run(); }) {}
    ~AudioThread() { stop(); }

    void stop() {
        stopping_.store(true);
        if (thread_.joinable()) thread_.join();
    }
    int blocksDone() const { return done_.load(std::memory_order_acquire); }
    bool allFinite() const { return finite_; }

private:
    void run() {
        std::vector<float> out0(frames_), out1(frames_);
        for (int b = 0; !stopping_.load(); ++b) {
            if (controllers_) sendController(b);
            std::vector<float> in = input_(b, frames_);
            float* in2[2] = {in.data(), in.data()};
            float* out[2] = {out0.data(), out1.data()};
            effect_->processReplacing(effect_, in2, out, frames_);
            for (int n = 0; n < frames_; ++n)
                finite_ = finite_ && std::isfinite(out0[n]) && std::isfinite(out1[n]);
            done_.fetch_add(1, std::memory_order_release);
        }
    }

    // One controller change before the block, as a host delivers MIDI on the audio thread: controller b mod
    // 128 to a value that moves with b, so whatever parameter it is assigned to changes.
    void sendController(int b) {
        vst::VstMidiEvent e{};
        e.type = vst::kVstMidiType;
        e.byteSize = sizeof e;
        e.midiData[0] = static_cast<char>(0xb0);
        e.midiData[1] = static_cast<char>(b % 128);
        e.midiData[2] = static_cast<char>((b * 37) % 128);
        vst::VstEvents list{};
        list.numEvents = 1;
        list.events[0] = reinterpret_cast<vst::VstEvent*>(&e);
        effect_->dispatcher(effect_, vst::effProcessEvents, 0, 0, &list, 0.0f);
    }

    vst::AEffect* effect_;
    int frames_;
    std::vector<float> (*input_)(int, int);
    bool controllers_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> done_{0};
    bool finite_ = true; // read after stop()
    std::thread thread_;
};

// Every index the host may set, 0 .. 95, from two threads at once while blocks run and MIDI controllers
// arrive on the audio thread, with values that move every switch, selector, time, rate and controller
// assignment (the reverb type included, which the audio thread sets up at its next block). Bounded in time as
// well as in rounds, so a slow sanitizer build still ends promptly.
TEST_F(EffectTest, EveryParameterSetFromOtherThreadsWhileAudioRuns) {
    make();
    dispatch(vst::effMainsChanged, 0, 1);
    AudioThread audio(
        record(), 64,
        [](int block, int frames) {
            return ferrox_test::uniformNoise(static_cast<size_t>(frames), static_cast<unsigned>(block));
        },
        true);
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    auto hammer = [&](unsigned seed) {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<float> dist(0.0f, 1.0f);
        for (int round = 0; round < 200 && Clock::now() < deadline; ++round) {
            for (int i = 0; i < kNumParameters; ++i) {
                setParameter(i, dist(gen));
                (void)getParameter(i);
            }
        }
    };
    std::thread a(hammer, 1u);
    std::thread b(hammer, 2u);
    a.join();
    b.join();
    const int blocks = audio.blocksDone();
    audio.stop();
    EXPECT_GT(blocks, 0);
    EXPECT_TRUE(audio.allFinite());
}

// Block b holds risingValue(b) in every sample: the meters see peaks that only ever grow. The values rise by
// 2^-12 a block from 488, each one exact, and stay within the input bound (1000) for the first 2^21 blocks.
constexpr int kRisingBlocks = 1 << 21;
constexpr float kRisingStep = 1.0f / 4096.0f;
float risingValue(int block) {
    return 488.0f + static_cast<float>(block + 1) * kRisingStep;
}
std::vector<float> risingBlock(int block, int frames) {
    return std::vector<float>(frames, risingValue(block));
}

// The editor reads and clears the meters while the audio thread raises them: a peak recorded while a read
// is under way is never lost. Once the reader has seen that D blocks are done, the largest value it has been
// given, by this read or an earlier one, must be at least block D's peak, whichever way the two threads
// interleave.
TEST_F(EffectTest, MeterReadAndClearLosesNoPeakTheAudioThreadRecords) {
    host.outputLatency = 1; // the meters lag the input by one sample
    make();
    for (int i : {kFltOn, kDrvOn, kModOn, kVcoOn, kRvbOn})
        setParameter(i, 0.0f);
    dispatch(vst::effMainsChanged, 0, 1);
    AudioThread audio(record(), 32, risingBlock);
    const auto deadline = Clock::now() + std::chrono::milliseconds(700);
    float largest = 0.0f;
    int reads = 0;
    int lost = 0;
    int firstLost = -1;
    while (Clock::now() < deadline && audio.blocksDone() < kRisingBlocks - 1) {
        const int done = audio.blocksDone();
        float left = 0.0f, right = 0.0f;
        vesk().readAndResetPeaks(left, right);
        largest = std::max({largest, left, right});
        ++reads;
        // Block done - 1 holds risingValue(done - 1); the gain of 1 is exact to within an ulp, a quarter of
        // the step.
        if (done > 0 && largest < risingValue(done - 1) - 0.5f * kRisingStep) {
            ++lost;
            if (firstLost < 0) firstLost = done;
            largest = risingValue(done - 1); // go on from the block that was lost
        }
    }
    audio.stop();
    EXPECT_GT(reads, 100);
    EXPECT_EQ(lost, 0) << "the first lost peak was that of block " << firstLost << ", in " << reads
                       << " reads over " << audio.blocksDone() << " blocks";
}

} // namespace
} // namespace ferrox::test
