// Non-finite values: an input sample that is NaN or infinite counts as silence, and signal state that has
// turned non-finite anyway is repaired at the end of its block, keeping the finite echoes in the lines.
#include "EngineRig.h"

#include "engine/FiniteGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>

namespace ferrox::test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int kBlock = 256;

// One combination of the five stage switches, with the filter position when the filter is on.
struct Stages {
    bool filter, drive, mod, vco, reverb;
    int filterMode;

    std::string name() const {
        std::string n;
        n += filter ? "filter(" + std::to_string(filterMode) + ") " : "";
        n += drive ? "drive " : "";
        n += mod ? "mod " : "";
        n += vco ? "vco " : "";
        n += reverb ? "reverb " : "";
        return n.empty() ? "plain" : n;
    }
};

std::vector<Stages> everyCombination() {
    std::vector<Stages> all;
    for (unsigned bits = 0; bits < 32; ++bits) {
        Stages st{(bits & 1u) != 0, (bits & 2u) != 0,  (bits & 4u) != 0,
                  (bits & 8u) != 0, (bits & 16u) != 0, 0};
        for (int mode = 0; mode < (st.filter ? 3 : 1); ++mode) {
            st.filterMode = mode;
            all.push_back(st);
        }
    }
    return all;
}

// Short echoes with feedback and a moving modulation, so every stage has signal and state in play.
void configure(Rig& r, const Stages& st) {
    r.set(kFltOn, st.filter ? 1.0f : 0.0f);
    r.setStep(kFltMode, st.filterMode, 3);
    r.set(kFltCutoff, 0.7f);
    r.set(kFltRes, 0.6f);
    r.set(kDrvOn, st.drive ? 1.0f : 0.0f);
    r.set(kDrvGain, 0.5f);
    r.set(kModOn, st.mod ? 1.0f : 0.0f);
    r.set(kModSource, 0.5f);
    r.set(kFltMod, 0.8f);
    r.set(kVcoMod, 0.7f);
    r.set(kModLfoRate, 0.6f);
    r.set(kVcoOn, st.vco ? 1.0f : 0.0f);
    r.set(kRvbOn, st.reverb ? 1.0f : 0.0f);
    r.set(kRvbAmt, 0.5f);
    r.set(kDlyLFb, 0.6f);
    r.set(kDlyRFb, 0.5f);
    r.set(kDlyRFbPan, 0.3f);
    r.set(kMainMix, 0.5f);
    r.times(0, 0.5f, 0, 0.7f); // 50 and 70 ms, the smoothers settled
}

// A decaying tone on both sides with a click at the start.
std::vector<float> program(int frames, float phaseStep) {
    std::vector<float> v(static_cast<size_t>(frames));
    for (int n = 0; n < frames; ++n)
        v[n] = 0.6f * std::exp(-n / 3000.0f) * std::sin(phaseStep * n);
    v[0] = 0.9f;
    return v;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

int firstNonFinite(const std::vector<float>& x, int from = 0) {
    for (int i = from; i < static_cast<int>(x.size()); ++i)
        if (!std::isfinite(x[i])) return i;
    return -1;
}

// Where the bad samples go, all in one render: one side alone, both sides, the first and last sample of a
// block, a run across a block boundary.
const struct {
    int left, right; // whether the left and right inputs get the bad value at frame
    int frame;
} kPlaces[] = {{1, 0, 100},
               {1, 1, 1000},
               {0, 1, 2 * kBlock},
               {0, 1, 3 * kBlock - 1},
               {1, 0, 4 * kBlock - 5},
               {1, 1, 4 * kBlock - 4},
               {1, 0, 4 * kBlock - 3},
               {1, 1, 4 * kBlock - 2},
               {1, 0, 4 * kBlock - 1},
               {1, 1, 4 * kBlock},
               {1, 0, 4 * kBlock + 1}};

// A non-finite input sample is taken as 0: the output is bit for bit that of the same input with 0 there, so
// the echoes go on exactly as without the fault, under every combination of stages.
TEST(NonFinite, InputSampleCountsAsSilenceUnderEveryStageCombination) {
    const int frames = 16 * kBlock;
    const std::vector<float> left = program(frames, 0.031f);
    const std::vector<float> right = program(frames, 0.047f);
    auto withValue = [&](float v) {
        Stereo in{left, right};
        for (const auto& place : kPlaces) {
            if (place.left) in.left[place.frame] = v;
            if (place.right) in.right[place.frame] = v;
        }
        return in;
    };
    const Stereo zeroed = withValue(0.0f);
    for (const Stages& st : everyCombination()) {
        Rig clean;
        configure(clean, st);
        // The set-up echoes: a click comes back after about 50 ms (the modulated clock moves it by up to a
        // third).
        const Stereo click = clean.render(impulse(3400, 0.9f), {}, kBlock);
        float echo = 0.0f;
        for (int n = 1400; n < 3400; ++n)
            echo = std::max(echo, std::fabs(click.left[n]));
        ASSERT_GT(echo, 0.01f) << st.name();

        Rig zero;
        configure(zero, st);
        const Stereo reference = zero.render(zeroed.left, zeroed.right, kBlock);
        ASSERT_EQ(firstNonFinite(reference.left), -1) << st.name();
        for (float bad : {kNaN, kInf, -kInf}) {
            const Stereo in = withValue(bad);
            Rig r;
            configure(r, st);
            const Stereo out = r.render(in.left, in.right, kBlock);
            EXPECT_TRUE(sameBits(out.left, reference.left) && sameBits(out.right, reference.right))
                << st.name() << "with " << bad << ": first non-finite output at " << firstNonFinite(out.left)
                << " / " << firstNonFinite(out.right);
        }
    }
}

// Bypass hands the host's input back untouched, a non-finite sample included, while the stages behind it
// run on silence in its place.
TEST(NonFinite, BypassHandsTheInputThroughAndTheStagesStayClean) {
    Rig r;
    configure(r, Stages{true, true, true, true, true, 1});
    r.set(kMainBypass, 1.0f);
    std::vector<float> in = program(4 * kBlock, 0.03f);
    in[300] = kNaN;
    const Stereo bypassed = r.render(in, in, kBlock);
    EXPECT_TRUE(std::isnan(bypassed.left[300]));
    in[300] = 0.0f;
    EXPECT_EQ(firstNonFinite(bypassed.left, 301), -1);
    r.set(kMainBypass, 0.0f);
    const Stereo after = r.render(std::vector<float>(8 * kBlock, 0.0f), {}, kBlock);
    EXPECT_EQ(firstNonFinite(after.left), -1);
    EXPECT_EQ(firstNonFinite(after.right), -1);
}

// A fault planted in one piece of state.
struct Fault {
    const char* name;
    std::function<void(EngineState&, float)> plant;
};

// Positions a few samples ahead of a read index, so the planted value is read soon.
int ahead(int pos, int by, int len) {
    return (pos + by) % len;
}

const Fault kFaults[] = {
    {"filter states",
     [](EngineState& s, float v) {
         s.filter.svfLow[0] = v;
         s.filter.svfBand[1] = v;
     }},
    {"anti-alias history", [](EngineState& s, float v) { s.clock.aaState[0][1][2] = v; }},
    {"clocked line histories",
     [](EngineState& s, float v) {
         s.clock.outHist[1][3] = v;
         s.clock.inHist[0][2] = v;
     }},
    {"clock position", [](EngineState& s, float v) { s.clock.clockPos[0] = v; }},
    {"drive window and sums",
     [](EngineState& s, float v) {
         s.drive.driveRing[0][1] = v;
         s.drive.driveSum[1] = v;
     }},
    {"envelope", [](EngineState& s, float v) { s.mod.envState[0] = v; }},
    {"LFO value", [](EngineState& s, float v) { s.mod.lfoValue[1] = v; }},
    {"feedback tap", [](EngineState& s, float v) { s.lines.fbTap[0] = v; }},
    {"reverb damping and band-pass",
     [](EngineState& s, float v) {
         s.reverb.dampState[0] = v;
         s.reverb.bpState[1][2] = v;
     }},
    {"reverb lines",
     [](EngineState& s, float v) {
         const int m = s.reverb.reverbMask;
         s.reverb.lineA[0][(s.reverb.readA[0] + 40) & m] = v;
         s.reverb.lineB[0][(s.reverb.readB[0] + 60) & m] = v;
         s.reverb.lineC[1][(s.reverb.readC[1] + 30) & m] = v;
     }},
    {"delay lines",
     [](EngineState& s, float v) {
         s.delayBuf[0][ahead(s.lines.readPos[0], 90, s.delayLen)] = v;
         s.delayBuf[1][ahead(s.lines.readPos[1], 20, s.delayLen)] = v;
     }},
};

// State that turns non-finite is reset at the end of the block in which it is found: at most that one block
// has non-finite output, and the click already travelling in the lines still comes out as its echo.
TEST(NonFinite, StateRepairedAtTheBlockBoundaryKeepsTheEchoes) {
    const Stages setups[] = {{false, false, false, false, false, 0},
                             {true, true, true, true, true, 1},
                             {true, false, false, false, true, 0},
                             {false, true, true, false, false, 0},
                             {true, false, true, true, false, 2}};
    const int planted = 4 * kBlock; // the click's echo is due at 2205, well after the fault
    // The largest output around the echo, of the finite samples; the modulated clock moves it by up to a
    // third of the delay.
    auto echoOf = [planted](const Stereo& out) {
        float echo = 0.0f;
        for (int n = 1400 - planted; n < 3400 - planted; ++n)
            if (std::isfinite(out.left[n])) echo = std::max(echo, std::fabs(out.left[n]));
        return echo;
    };
    for (const Stages& st : setups) {
        auto run = [&](const Fault* fault, float bad) {
            auto r = std::make_unique<Rig>();
            configure(*r, st);
            r->set(kDlyLFb, 0.0f);
            r->set(kDlyRFb, 0.0f);
            r->set(kDlyRFbPan, 0.0f);
            engineSuspend(r->s);
            std::vector<float> in(planted, 0.0f);
            in[0] = 0.9f;
            r->render(in, in, kBlock);
            if (fault) fault->plant(r->s, bad);
            return r->silence(24 * kBlock, kBlock);
        };
        const float cleanEcho = echoOf(run(nullptr, 0.0f));
        ASSERT_GT(cleanEcho, 0.01f) << st.name();
        for (const Fault& fault : kFaults) {
            for (float bad : {kNaN, kInf, -kInf}) {
                const Stereo out = run(&fault, bad);
                const std::string what = st.name() + fault.name + " " + std::to_string(bad);

                int badBlocks = 0;
                int lastBad = -1;
                for (int b = 0; b < 24; ++b) {
                    bool finite = true;
                    for (int n = b * kBlock; n < (b + 1) * kBlock; ++n)
                        finite = finite && std::isfinite(out.left[n]) && std::isfinite(out.right[n]);
                    if (!finite) {
                        ++badBlocks;
                        lastBad = b;
                    }
                }
                EXPECT_LE(badBlocks, 1) << what << ", last non-finite block " << lastBad;

                EXPECT_GT(echoOf(out), 0.5f * cleanEcho) << what;
            }
        }
    }
}

// Each recursive state the block-end repair covers, planted alone after a block with a stage whose output was
// finite: the repair finds it.
TEST(NonFinite, EveryRecursiveStateIsFoundAloneAtTheBlockEnd) {
    struct Planted {
        const char* name;
        float& (*at)(EngineState&);
    };
    const Planted kStates[] = {
        {"filter low", [](EngineState& s) -> float& { return s.filter.svfLow[1]; }},
        {"filter band", [](EngineState& s) -> float& { return s.filter.svfBand[0]; }},
        {"filter high", [](EngineState& s) -> float& { return s.filter.svfHigh[1]; }},
        {"anti-alias", [](EngineState& s) -> float& { return s.clock.aaState[1][1][3]; }},
        {"input history", [](EngineState& s) -> float& { return s.clock.inHist[1][2]; }},
        {"output history", [](EngineState& s) -> float& { return s.clock.outHist[0][1]; }},
        {"clock position", [](EngineState& s) -> float& { return s.clock.clockPos[1]; }},
        {"clock rate", [](EngineState& s) -> float& { return s.clock.clockRate[0]; }},
        {"drive ring", [](EngineState& s) -> float& { return s.drive.driveRing[1][3]; }},
        {"drive sum", [](EngineState& s) -> float& { return s.drive.driveSum[1]; }},
        {"envelope", [](EngineState& s) -> float& { return s.mod.envState[1]; }},
        {"envelope contribution", [](EngineState& s) -> float& { return s.mod.envMod[0]; }},
        {"LFO phase", [](EngineState& s) -> float& { return s.mod.lfoPhase; }},
        {"LFO left phase", [](EngineState& s) -> float& { return s.mod.lfoPhaseL; }},
        {"LFO right phase", [](EngineState& s) -> float& { return s.mod.lfoPhaseR; }},
        {"random phase", [](EngineState& s) -> float& { return s.mod.randomPhase; }},
        {"LFO value", [](EngineState& s) -> float& { return s.mod.lfoValue[1]; }},
        {"clock ratio", [](EngineState& s) -> float& { return s.mod.clockMod[0]; }},
        {"cutoff ratio", [](EngineState& s) -> float& { return s.mod.cutoffMod; }},
        {"feedback tap", [](EngineState& s) -> float& { return s.lines.fbTap[1]; }},
        {"reverb damping", [](EngineState& s) -> float& { return s.reverb.dampState[5]; }},
        {"reverb band-pass", [](EngineState& s) -> float& { return s.reverb.bpState[1][3]; }},
    };
    for (const Planted& state : kStates) {
        Rig r;
        state.at(r.s) = kNaN;
        repairNonFiniteState(r.s, true, true);
        EXPECT_TRUE(std::isfinite(state.at(r.s))) << state.name;
    }
}

} // namespace
} // namespace ferrox::test
