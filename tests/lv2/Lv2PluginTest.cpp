// The LV2 plug-in through a lilv host: description, ports and defaults, events, tempo, state and presets.
#include "effect/ParameterTable.h"
#include "effect/Vesk.h"
#include "engine/ParameterDescriptions.h"
#include "engine/Steps.h"
#include "lv2/Plugin.h"
#include "lv2/PortUnits.h"
#include "presets/FactoryPrograms.h"
#include "presets/FileFormats.h"
#include "tests/host/HostTestSupport.h"
#include "tests/lv2/LilvRig.h"

#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>

namespace ferrox {
namespace {

using lv2::parameterPort;
using lv2::portValue;
using test::BlockEvent;
using test::LilvRig;
using test::Lv2Instance;

constexpr int kBlock = 256;

LilvRig& rig() {
    static LilvRig r(FERROX_LV2_BUNDLE);
    return r;
}

std::vector<float> silence(size_t n) {
    return std::vector<float>(n, 0.0f);
}

std::vector<float> impulseAt(size_t n, size_t at) {
    std::vector<float> x(n, 0.0f);
    x[at] = 1.0f;
    return x;
}

float rms(const std::vector<float>& x, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return static_cast<float>(std::sqrt(sum / static_cast<double>(to - from)));
}

// A new instance with the state restored and one block run, as a host starts a loaded session.
std::unique_ptr<Lv2Instance> restoredInstance(const LilvState* state, double rate) {
    auto instance = std::make_unique<Lv2Instance>(rig(), rate, kBlock);
    if (!instance->ok()) return nullptr;
    instance->restoreState(state);
    std::vector<float> outL, outR;
    instance->process(silence(kBlock), silence(kBlock), outL, outR);
    return instance;
}

TEST(Lv2Description, PortsFollowTheLayoutOfTheInstanceHeader) {
    ASSERT_TRUE(rig().ok());
    const LilvPlugin* plugin = rig().plugin();
    EXPECT_EQ(lilv_plugin_get_num_ports(plugin), lv2::kNumPorts);
    EXPECT_EQ(rig().portIndex("in_l"), static_cast<int>(lv2::kAudioInLeft));
    EXPECT_EQ(rig().portIndex("in_r"), static_cast<int>(lv2::kAudioInRight));
    EXPECT_EQ(rig().portIndex("out_l"), static_cast<int>(lv2::kAudioOutLeft));
    EXPECT_EQ(rig().portIndex("out_r"), static_cast<int>(lv2::kAudioOutRight));
    EXPECT_EQ(rig().portIndex("events"), static_cast<int>(lv2::kEventsIn));
    for (int i = 0; i < kNumOwnParameters; ++i) {
        SCOPED_TRACE(kParameterDescriptions[i].name);
        EXPECT_EQ(rig().portIndex(lv2::portSymbol(i)), static_cast<int>(parameterPort(i)));
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, parameterPort(i));
        LilvNode* name = lilv_port_get_name(plugin, port);
        EXPECT_STREQ(lilv_node_as_string(name), kParameterDescriptions[i].name);
        lilv_node_free(name);
    }
    // No latency port: the effect adds none.
    EXPECT_FALSE(lilv_plugin_has_latency(plugin));
}

// The event port takes MIDI and the transport; the time port, last, the transport alone (a host sends a port
// that supports MIDI only what the track's MIDI carries). The map is required, and an instance is refused to
// a host that does not offer it.
TEST(Lv2Description, TheTimePortTakesThePositionAloneAndTheMapIsRequired) {
    ASSERT_TRUE(rig().ok());
    const LilvPlugin* plugin = rig().plugin();
    LilvWorld* world = rig().world();
    EXPECT_EQ(rig().portIndex("time"), static_cast<int>(lv2::kTimeIn));
    EXPECT_EQ(lv2::kTimeIn + 1, lv2::kNumPorts);
    LilvNode* midi = lilv_new_uri(world, LV2_MIDI__MidiEvent);
    LilvNode* position = lilv_new_uri(world, LV2_TIME__Position);
    const LilvPort* events = lilv_plugin_get_port_by_index(plugin, lv2::kEventsIn);
    const LilvPort* time = lilv_plugin_get_port_by_index(plugin, lv2::kTimeIn);
    ASSERT_NE(time, nullptr);
    EXPECT_TRUE(lilv_port_supports_event(plugin, events, midi));
    EXPECT_TRUE(lilv_port_supports_event(plugin, events, position));
    EXPECT_FALSE(lilv_port_supports_event(plugin, time, midi));
    EXPECT_TRUE(lilv_port_supports_event(plugin, time, position));
    lilv_node_free(midi);
    lilv_node_free(position);

    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    ASSERT_NE(required, nullptr);
    EXPECT_EQ(lilv_nodes_size(required), 1u);
    LilvNode* map = lilv_new_uri(world, LV2_URID__map);
    EXPECT_TRUE(lilv_nodes_contains(required, map));
    lilv_node_free(map);
    lilv_nodes_free(required);

    // Without the map: no features at all, the options alone, and a map feature without its data.
    test::UridMap urids;
    const LV2_Options_Option noOptions[] = {{LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    const LV2_Feature options = {LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(noOptions)};
    const LV2_Feature emptyMap = {LV2_URID__map, nullptr};
    const LV2_Feature* onlyOptions[] = {&options, nullptr};
    const LV2_Feature* mapWithoutData[] = {&emptyMap, &options, nullptr};
    for (const LV2_Feature* const* features : {static_cast<const LV2_Feature* const*>(nullptr),
                                               static_cast<const LV2_Feature* const*>(onlyOptions),
                                               static_cast<const LV2_Feature* const*>(mapWithoutData)}) {
        LilvInstance* refused = lilv_plugin_instantiate(plugin, 44100.0, features);
        EXPECT_EQ(refused, nullptr);
        if (refused) lilv_instance_free(refused);
    }
    const LV2_Feature mapFeature = {LV2_URID__map, urids.mapFeature()};
    const LV2_Feature* withMap[] = {&mapFeature, nullptr};
    LilvInstance* made = lilv_plugin_instantiate(plugin, 44100.0, withMap);
    EXPECT_NE(made, nullptr);
    if (made) lilv_instance_free(made);
}

// Every port's default is the value the effect has at construction, and an instance left at its defaults
// reports exactly the construction values.
TEST(Lv2Description, DefaultsAreTheConstructionState) {
    std::vector<float> minimum(lv2::kNumPorts), maximum(lv2::kNumPorts), defaults(lv2::kNumPorts);
    lilv_plugin_get_port_ranges_float(rig().plugin(), minimum.data(), maximum.data(), defaults.data());
    Lv2Instance instance(rig(), 44100.0, kBlock);
    ASSERT_TRUE(instance.ok());
    std::vector<float> outL, outR;
    instance.process(silence(kBlock), silence(kBlock), outL, outR);
    for (int i = 0; i < kNumOwnParameters; ++i) {
        SCOPED_TRACE(kParameterDescriptions[i].name);
        const uint32_t p = parameterPort(i);
        EXPECT_FLOAT_EQ(defaults[p], portValue(i, kParameterDescriptions[i].start));
        EXPECT_LE(minimum[p], defaults[p]);
        EXPECT_GE(maximum[p], defaults[p]);
        EXPECT_EQ(instance.handle().effect().getParameter(i), kParameterDescriptions[i].start);
    }
}

// Switches are toggles, stepped parameters integer enumerations labelled with the effect's display texts.
TEST(Lv2Description, SteppedPortsCarryTheDisplayTextsAsScalePoints) {
    LilvWorld* world = rig().world();
    LilvNode* toggled = lilv_new_uri(world, LV2_CORE__toggled);
    LilvNode* enumeration = lilv_new_uri(world, LV2_CORE__enumeration);
    LilvNode* integer = lilv_new_uri(world, LV2_CORE__integer);
    const struct {
        int index;
        std::vector<std::string> labels; // empty: a toggle
    } cases[] = {
        {kModLfoWave, {"sin", "sqr", "tri", "saw", "rnd"}},
        {kFltType, {"LPF", "BPF", "HPF"}},
        {kFltMode, {"in", "fb", "fx"}},
        {kDlyLNum, {"1", "3", "5", "7", "9"}},
        {kDlyRDen, {"1", "2", "3", "4", "6", "8", "12", "16", "24", "32", "48", "64", "96"}},
        {kDlyLRange, {"100", "1000", "5000"}},
        {kDlyLMode, {"time", "note"}},
        {kRvbType, {"spring", "plate"}},
        {kMainBypass, {}},
        {kVcoOn, {}},
        {kDlyLFbInv, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kParameterDescriptions[c.index].name);
        const LilvPort* port = lilv_plugin_get_port_by_index(rig().plugin(), parameterPort(c.index));
        if (c.labels.empty()) {
            EXPECT_TRUE(lilv_port_has_property(rig().plugin(), port, toggled));
            EXPECT_FALSE(lilv_port_has_property(rig().plugin(), port, enumeration));
            continue;
        }
        EXPECT_TRUE(lilv_port_has_property(rig().plugin(), port, enumeration));
        EXPECT_TRUE(lilv_port_has_property(rig().plugin(), port, integer));
        LilvScalePoints* points = lilv_port_get_scale_points(rig().plugin(), port);
        std::map<int, std::string> byValue;
        LILV_FOREACH(scale_points, i, points) {
            const LilvScalePoint* point = lilv_scale_points_get(points, i);
            byValue[static_cast<int>(lilv_node_as_float(lilv_scale_point_get_value(point)))] =
                lilv_node_as_string(lilv_scale_point_get_label(point));
        }
        lilv_scale_points_free(points);
        ASSERT_EQ(byValue.size(), c.labels.size());
        for (size_t s = 0; s < c.labels.size(); ++s)
            EXPECT_EQ(byValue[static_cast<int>(s)], c.labels[s]) << "step " << s;
    }
    lilv_node_free(integer);
    lilv_node_free(enumeration);
    lilv_node_free(toggled);
}

// A port moved by the host reaches the effect as the normalised value it stands for.
TEST(Lv2Ports, PortValuesReachTheEffectNormalised) {
    Lv2Instance instance(rig(), 48000.0, kBlock);
    ASSERT_TRUE(instance.ok());
    const struct {
        int index;
        float port;
        float normalised;
    } cases[] = {
        {kMainIn, 0.0f, 0.5f},            // 0 dB = 4 v^2 = 1
        {kMainOut, -6.0206f, 0.3535534f}, // a quarter of the gain
        {kMainMix, 25.0f, 0.25f},
        {kDlyLFb, -100.0f, 0.0f}, // the floor is silence
        {kFltMod, -50.0f, 0.25f},
        {kModLfoOffset, 45.0f, 0.75f},
        {kModLfoRate, 3.0f, 0.5f},
        {kFltCutoff, 50.0f, 0.0f},
        {kVcoManual, 2.0f, 1.0f},
        {kModEnvSpeed, 550.0f, 0.5f},
        {kDrvGain, 12.0412f, 0.5f},
        {kFltType, 2.0f, 5.0f / 6.0f}, // step 2 of 3 at its centre
        {kMainBypass, 1.0f, 1.0f},
        {kDlyRTime, 0.25f, 0.25f},
    };
    for (const auto& c : cases)
        instance.port(c.index) = c.port;
    std::vector<float> outL, outR;
    instance.process(silence(kBlock), silence(kBlock), outL, outR);
    for (const auto& c : cases)
        EXPECT_NEAR(instance.handle().effect().getParameter(c.index), c.normalised, 2e-6f)
            << kParameterDescriptions[c.index].name;
}

// The echo of an impulse lands on trunc(time fs / 1000) samples after it, at both rates, with the times in
// the ports (a share of the 5000 ms range) and the plain delay path (VCO off).
TEST(Lv2Audio, EchoLandsOnTheSampleThePortsAskFor) {
    const struct {
        double rate;
        float left, right;
    } cases[] = {{44100.0, 0.0123f, 0.0211f}, {48000.0, 0.0123f, 0.0211f}, {48000.0, 0.1f, 0.0537f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        Lv2Instance instance(rig(), c.rate, kBlock);
        ASSERT_TRUE(instance.ok());
        instance.port(kVcoOn) = 0.0f;
        instance.port(kMainMix) = 50.0f;
        instance.port(kDlyLTime) = c.left;
        instance.port(kDlyRTime) = c.right;
        const size_t n = static_cast<size_t>(c.rate * 0.8);
        const size_t at = 1000;
        std::vector<float> outL, outR;
        instance.process(impulseAt(n, at), impulseAt(n, at), outL, outR);
        const long left = static_cast<long>(kDelayRangeMs[2] * c.left * static_cast<float>(c.rate) / 1000.0f);
        const long right =
            static_cast<long>(kDelayRangeMs[2] * c.right * static_cast<float>(c.rate) / 1000.0f);
        const auto l = test::localPeaks(outL, 0.01f);
        const auto r = test::localPeaks(outR, 0.01f);
        ASSERT_EQ(l.size(), 2u);
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(l[0], static_cast<long>(at));
        EXPECT_EQ(l[1] - l[0], left);
        EXPECT_EQ(r[1] - r[0], right);
    }
}

// The echoes in either range of the delay time, with the feedback port at -6.02 dB: the left echo again one
// loop later (plus the sample the feedback tap adds) at half the gain, the right one once, at both rates.
TEST(Lv2Audio, EchoLoopsAtTheFeedbackPortsGainInEitherRange) {
    const struct {
        double rate;
        float left, right; // shares of the range
        int range;         // step of "DlyL Range" / "DlyR Range": 1000 or 5000 ms
    } cases[] = {{44100.0, 0.0123f, 0.0211f, 2}, {48000.0, 0.0123f, 0.0211f, 2}, {48000.0, 0.25f, 0.4f, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, range step " << c.range);
        Lv2Instance instance(rig(), c.rate, kBlock);
        ASSERT_TRUE(instance.ok());
        instance.port(kVcoOn) = 0.0f;
        instance.port(kMainMix) = 50.0f;
        instance.port(kDlyLRange) = static_cast<float>(c.range);
        instance.port(kDlyRRange) = static_cast<float>(c.range);
        instance.port(kDlyLTime) = c.left;
        instance.port(kDlyRTime) = c.right;
        instance.port(kDlyLFb) = -6.0206f;
        const size_t n = static_cast<size_t>(c.rate);
        const size_t at = 2000;
        std::vector<float> outL, outR;
        instance.process(impulseAt(n, at), impulseAt(n, at), outL, outR);
        const float rangeMs = kDelayRangeMs[c.range];
        const long left = static_cast<long>(rangeMs * c.left * static_cast<float>(c.rate) / 1000.0f);
        const long right = static_cast<long>(rangeMs * c.right * static_cast<float>(c.rate) / 1000.0f);
        const auto l = test::localPeaks(outL, 0.01f);
        const auto r = test::localPeaks(outR, 0.01f);
        ASSERT_GE(l.size(), 3u);
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(l[0], static_cast<long>(at));
        EXPECT_EQ(r[0], static_cast<long>(at));
        EXPECT_EQ(l[1] - l[0], left);
        EXPECT_EQ(l[2] - l[0], 2 * left + 1);
        EXPECT_EQ(r[1] - r[0], right);
        EXPECT_NEAR(std::fabs(outL[static_cast<size_t>(l[2])]) / std::fabs(outL[static_cast<size_t>(l[1])]),
                    0.5f, 0.02f);
    }
}

// A host that processes in place (each output in an input's buffer, straight or crossed) gets the same audio
// as one with a buffer per port, on the plain delay path (which runs in chunks) and through the full chain.
TEST(Lv2Audio, InPlaceBuffersGiveTheSameOutput) {
    const size_t n = 20000;
    std::vector<float> inL(n), inR(n);
    for (size_t i = 0; i < n; ++i) {
        inL[i] = 0.4f * std::sin(0.013f * static_cast<float>(i)) + (i % 1500 == 0 ? 0.5f : 0.0f);
        inR[i] = 0.3f * std::sin(0.029f * static_cast<float>(i));
    }
    for (bool fullChain : {false, true}) {
        SCOPED_TRACE(fullChain ? "full chain" : "plain path");
        std::vector<float> wantL, wantR;
        for (test::Buffers buffers :
             {test::Buffers::Separate, test::Buffers::InPlace, test::Buffers::Crossed}) {
            SCOPED_TRACE(static_cast<int>(buffers));
            Lv2Instance instance(rig(), 44100.0, kBlock, buffers);
            ASSERT_TRUE(instance.ok());
            for (int i : {kFltOn, kDrvOn, kModOn, kRvbOn, kVcoOn})
                instance.port(i) = fullChain ? 1.0f : 0.0f;
            instance.port(kDlyLTime) = 0.01f;
            instance.port(kDlyRTime) = 0.013f;
            instance.port(kDlyLFb) = -6.0f;
            instance.port(kMainMix) = 50.0f;
            std::vector<float> outL, outR;
            instance.process(inL, inR, outL, outR);
            if (buffers == test::Buffers::Separate) {
                wantL = outL;
                wantR = outR;
                EXPECT_GT(rms(outL, 0, n), 0.01f);
                continue;
            }
            for (size_t i = 0; i < n; ++i) {
                ASSERT_EQ(outL[i], wantL[i]) << "left sample " << i;
                ASSERT_EQ(outR[i], wantR[i]) << "right sample " << i;
            }
        }
    }
}

// Audio ports the host leaves unconnected: an input reads as silence, an output is not written, and the
// connected outputs carry what a fully connected instance given silence on that input produces.
TEST(Lv2Audio, UnconnectedAudioPortsReadAsSilenceAndAreNotWritten) {
    const size_t n = 3000;
    std::vector<float> inL(n), inR(n);
    for (size_t i = 0; i < n; ++i) {
        inL[i] = 0.4f * std::sin(0.013f * static_cast<float>(i));
        inR[i] = 0.3f * std::sin(0.029f * static_cast<float>(i));
    }
    const std::vector<std::uint32_t> cases[] = {
        {lv2::kAudioInLeft},
        {lv2::kAudioInRight},
        {lv2::kAudioOutLeft},
        {lv2::kAudioOutRight},
        {lv2::kAudioInLeft, lv2::kAudioInRight, lv2::kAudioOutLeft, lv2::kAudioOutRight}};
    for (const auto& unconnected : cases) {
        SCOPED_TRACE(unconnected.size() == 1 ? static_cast<int>(unconnected[0]) : -1);
        auto has = [&](std::uint32_t port) {
            return std::find(unconnected.begin(), unconnected.end(), port) != unconnected.end();
        };
        Lv2Instance instance(rig(), 44100.0, kBlock);
        Lv2Instance reference(rig(), 44100.0, kBlock);
        ASSERT_TRUE(instance.ok() && reference.ok());
        for (auto* i : {&instance, &reference}) {
            i->port(kMainMix) = 50.0f;
            i->port(kDlyLTime) = 0.002f;
        }
        for (std::uint32_t port : unconnected)
            instance.disconnect(port);
        std::vector<float> outL, outR, wantL, wantR;
        instance.process(inL, inR, outL, outR);
        reference.process(has(lv2::kAudioInLeft) ? silence(n) : inL,
                          has(lv2::kAudioInRight) ? silence(n) : inR, wantL, wantR);
        for (size_t i = 0; i < n; ++i) {
            if (!has(lv2::kAudioOutLeft)) {
                ASSERT_EQ(outL[i], wantL[i]) << "left sample " << i;
            }
            if (!has(lv2::kAudioOutRight)) {
                ASSERT_EQ(outR[i], wantR[i]) << "right sample " << i;
            }
        }
    }
}

// A delay's range port moved while it runs: the delay takes the time port's share of the new range (the time
// port still says what it said), and the effect's time agrees with the port again.
TEST(Lv2Audio, MovingARangePortKeepsTheTimePortsShare) {
    Lv2Instance instance(rig(), 44100.0, kBlock);
    ASSERT_TRUE(instance.ok());
    instance.port(kVcoOn) = 0.0f;
    instance.port(kDlyLTime) = 0.4f;
    std::vector<float> outL, outR;
    instance.process(silence(kBlock), silence(kBlock), outL, outR);
    instance.port(kDlyLRange) = 1.0f; // 1000 ms
    const size_t settle = 22050;      // the change of time fades in
    const size_t n = settle + 22050;
    instance.process(impulseAt(n, settle), silence(n), outL, outR);
    EXPECT_EQ(instance.handle().effect().getParameter(kDlyLTime), 0.4f);
    const auto l = test::localPeaks(outL, 0.01f);
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[1] - l[0], static_cast<long>(0.4f * kDelayRangeMs[1] * 44100.0f / 1000.0f));
}

// A control change on CC 20 (the default controller of "Main In") turns the input down at its frame; the
// port, which the host did not move, does not bring the old value back in later blocks.
TEST(Lv2Events, ControlChange20TurnsMainInDownAtItsFrame) {
    // The input gain glides to its new value (a 30 Hz smoothing pole): the last block is past the glide.
    const size_t n = 24 * kBlock;
    std::vector<float> tone(n);
    for (size_t i = 0; i < n; ++i)
        tone[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
    const uint32_t at = 3 * kBlock + 100;

    Lv2Instance plain(rig(), 44100.0, kBlock);
    Lv2Instance driven(rig(), 44100.0, kBlock);
    ASSERT_TRUE(plain.ok() && driven.ok());
    std::vector<float> plainL, plainR, outL, outR;
    plain.process(tone, tone, plainL, plainR);
    BlockEvent cc;
    cc.frame = at;
    cc.midi = {0xB3, 20, 0}; // channel 4: every channel drives the map
    driven.process(tone, tone, outL, outR, {cc});

    EXPECT_EQ(driven.handle().effect().getParameter(kMainIn), 0.0f);
    for (size_t i = 0; i < at; ++i)
        ASSERT_EQ(outL[i], plainL[i]) << "sample " << i << " before the event";
    EXPECT_GT(rms(plainL, n - kBlock, n), 0.05f);
    EXPECT_LT(rms(outL, n - kBlock, n), 1e-4f);
    EXPECT_LT(rms(outR, n - kBlock, n), 1e-4f);

    driven.process(tone, tone, outL, outR);
    EXPECT_EQ(driven.handle().effect().getParameter(kMainIn), 0.0f);
    EXPECT_LT(rms(outL, 0, n), 1e-4f);
    // Moving the port afterwards wins again.
    driven.port(kMainIn) = -6.0206f;
    driven.process(tone, tone, outL, outR);
    EXPECT_NEAR(driven.handle().effect().getParameter(kMainIn), 0.3535534f, 1e-6f);
    EXPECT_GT(rms(outL, n - kBlock, n), 0.5f * rms(plainL, n - kBlock, n) * 0.9f);
}

// MIDI learn through the event port, as in the VST build: armed, a control moved in the editor, then a
// controller; the controller then drives that parameter, and unlearn by the control frees it again.
TEST(Lv2Events, LearnAndUnlearnTakeTheControllerFromTheSequence) {
    Lv2Instance instance(rig(), 44100.0, kBlock);
    ASSERT_TRUE(instance.ok());
    Vesk& effect = instance.handle().effect();
    effect.startLearn();
    effect.setParameterAutomated(kFltRes, 0.3f); // the editor's move names the target
    BlockEvent learn;
    learn.frame = 10;
    learn.midi = {0xB0, 30, 127};
    std::vector<float> outL, outR;
    instance.process(silence(kBlock), silence(kBlock), outL, outR, {learn});
    EXPECT_EQ(effect.getControllerOfParameter(kFltRes), 30);
    EXPECT_EQ(effect.getParameter(kFltRes), 1.0f); // the learning move drives it at once
    BlockEvent drive = learn;
    drive.midi = {0xB5, 30, 0};
    instance.process(silence(kBlock), silence(kBlock), outL, outR, {drive});
    EXPECT_EQ(effect.getParameter(kFltRes), 0.0f);

    effect.startUnlearn();
    effect.setParameterAutomated(kFltRes, 0.5f);
    EXPECT_EQ(effect.getControllerOfParameter(kFltRes), kNotAssigned);
    instance.process(silence(kBlock), silence(kBlock), outL, outR, {drive});
    EXPECT_EQ(effect.getParameter(kFltRes), 0.5f);
}

// Port values far outside their ranges, or not numbers, and positions with absurd fields keep the effect's
// values inside 0..1 and the output finite.
TEST(Lv2Events, WildPortsAndPositionsKeepTheOutputFinite) {
    const float wild[] = {std::nanf(""), INFINITY, -INFINITY, 1e30f, -1e30f};
    for (float value : wild) {
        SCOPED_TRACE(value);
        Lv2Instance instance(rig(), 48000.0, kBlock);
        ASSERT_TRUE(instance.ok());
        for (int i = 0; i < kNumOwnParameters; ++i)
            instance.port(i) = value;
        std::vector<BlockEvent> events(3);
        events[0].bpm = 1e9;
        events[0].bar = 1000000000000000L;
        events[0].barBeat = -5.0;
        events[1].frame = 700;
        events[1].bpm = 1e-9;
        events[1].speed = -3.0;
        events[2].frame = 1500;
        events[2].bpm = std::nan("");
        events[2].bar = 3;
        events[2].barBeat = std::nan("");
        const size_t n = 48000;
        std::vector<float> in(n);
        for (size_t i = 0; i < n; ++i)
            in[i] = (i % 97 == 0) ? 1.0f : 0.1f * std::sin(0.01f * static_cast<float>(i));
        std::vector<float> outL, outR;
        instance.process(in, in, outL, outR, events);
        for (size_t i = 0; i < n; ++i) {
            ASSERT_TRUE(std::isfinite(outL[i])) << "left sample " << i;
            ASSERT_TRUE(std::isfinite(outR[i])) << "right sample " << i;
        }
        for (int i = 0; i < kNumOwnParameters; ++i) {
            const float v = instance.handle().effect().getParameter(i);
            EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << kParameterDescriptions[i].name << " " << v;
        }
    }
}

// A controller without a parameter, a note and a short message change nothing.
TEST(Lv2Events, OtherMidiLeavesTheParametersAlone) {
    Lv2Instance instance(rig(), 44100.0, kBlock);
    ASSERT_TRUE(instance.ok());
    std::vector<BlockEvent> events(4);
    events[0].midi = {0xB0, 119, 0}; // no default assignment
    events[1].midi = {0x90, 60, 100};
    events[2].midi = {0xB0};
    events[3].midi = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    std::vector<float> outL, outR;
    instance.process(silence(kBlock), silence(kBlock), outL, outR, events);
    for (int i = 0; i < kNumOwnParameters; ++i)
        EXPECT_EQ(instance.handle().effect().getParameter(i), kParameterDescriptions[i].start)
            << kParameterDescriptions[i].name;
}

// An event whose body reaches past the end of its sequence ends the sequence there: the events before it act,
// its bytes are never read (here they would be a control change turning "Main In" up again).
TEST(Lv2Events, AnEventReachingPastItsSequenceIsNotRead) {
    ASSERT_TRUE(rig().ok());
    LilvInstance* instance = lilv_plugin_instantiate(rig().plugin(), 44100.0, rig().features());
    ASSERT_NE(instance, nullptr);
    std::vector<float> defaults(lv2::kNumPorts);
    lilv_plugin_get_port_ranges_float(rig().plugin(), nullptr, nullptr, defaults.data());
    std::vector<float> audio[4];
    for (auto& a : audio) {
        a.assign(kBlock, 0.0f);
    }
    for (uint32_t p = 0; p < 4; ++p)
        lilv_instance_connect_port(instance, p, audio[p].data());
    for (int i = 0; i < kNumOwnParameters; ++i)
        lilv_instance_connect_port(instance, parameterPort(i), &defaults[parameterPort(i)]);
    // Two MIDI events of 24 bytes each (frame time, atom header, three bytes padded to eight) after the
    // sequence's own 16 bytes; the sequence's size ends it 3 bytes into the second event's body.
    alignas(8) unsigned char sequence[16 + 24 + 24] = {};
    const LV2_URID midiEvent = rig().urids().map(LV2_MIDI__MidiEvent);
    auto* atom = reinterpret_cast<LV2_Atom_Sequence*>(sequence);
    atom->atom.type = rig().urids().map(LV2_ATOM__Sequence);
    atom->atom.size = sizeof(LV2_Atom_Sequence_Body) + 24 + sizeof(LV2_Atom_Event);
    const unsigned char bytes[2][3] = {{0xB0, 20, 0}, {0xB0, 20, 127}};
    for (int e = 0; e < 2; ++e) {
        auto* event = reinterpret_cast<LV2_Atom_Event*>(sequence + 16 + 24 * e);
        event->time.frames = 0;
        event->body.size = 3;
        event->body.type = midiEvent;
        std::memcpy(event + 1, bytes[e], 3);
    }
    lilv_instance_connect_port(instance, lv2::kEventsIn, sequence);
    lilv_instance_activate(instance);
    lilv_instance_run(instance, kBlock);
    auto* handle = static_cast<lv2::Instance*>(lilv_instance_get_handle(instance));
    EXPECT_EQ(handle->effect().getParameter(kMainIn), 0.0f);
    for (const auto& a : audio)
        for (float x : a)
            ASSERT_TRUE(std::isfinite(x));
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
}

// A note-synchronised delay follows the tempo of time:Position, on the event port or on the time port (where
// a host sends it on an audio track); without a position it keeps 120 BPM.
TEST(Lv2Events, TimePositionTempoDrivesTheSynchronisedDelay) {
    const struct {
        double bpm; // 0: no position sent
        double rate;
        bool onTimePort;
    } cases[] = {{0.0, 44100.0, false},
                 {100.0, 44100.0, false},
                 {150.0, 48000.0, false},
                 {96.0, 44100.0, true},
                 {150.0, 48000.0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.bpm << (c.onTimePort ? " on the time port" : " on the event port"));
        Lv2Instance instance(rig(), c.rate, kBlock);
        ASSERT_TRUE(instance.ok());
        instance.port(kVcoOn) = 0.0f;
        instance.port(kDlyLMode) = 1.0f; // note
        instance.port(kDlyLDen) = 3.0f;  // 1/4: 60000 / bpm ms
        std::vector<BlockEvent> events;
        if (c.bpm > 0.0) {
            events.emplace_back();
            events.back().bpm = c.bpm;
            events.back().onTimePort = c.onTimePort;
            events.back().bar = 2;
            events.back().barBeat = 1.5;
        }
        const size_t settle = static_cast<size_t>(c.rate); // the delay's change fades in
        const size_t n = settle + static_cast<size_t>(c.rate * 0.7);
        std::vector<float> outL, outR;
        instance.process(impulseAt(n, settle), silence(n), outL, outR, events);
        const long expected = test::quarterNoteSamples(c.bpm, c.rate);
        const auto l = test::localPeaks(outL, 0.01f);
        ASSERT_EQ(l.size(), 2u);
        EXPECT_EQ(l[1] - l[0], expected);
    }
}

// What the effect is told when it asks its host for the time: nothing before a position, then the tempo and
// the position in quarter notes, moving on with the audio while the transport plays.
TEST(Lv2Events, TimePositionAnswersTheEffectsTimeRequests) {
    const double rate = 48000.0;
    Lv2Instance instance(rig(), rate, kBlock);
    ASSERT_TRUE(instance.ok());
    Vesk& effect = instance.handle().effect();
    std::vector<float> outL, outR;
    instance.process(silence(kBlock), silence(kBlock), outL, outR);
    EXPECT_EQ(effect.getTimeInfo(vst::kVstTempoValid), nullptr);

    const struct {
        double speed;
        long bar;
        double barBeat;
    } cases[] = {{1.0, 3, 2.0}, {0.0, 3, 2.0}, {1.0, 0, 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        BlockEvent position;
        position.frame = 100;
        position.bpm = 90.0;
        position.speed = c.speed;
        position.bar = c.bar;
        position.barBeat = c.barBeat;
        const size_t n = 4 * kBlock;
        instance.process(silence(n), silence(n), outL, outR, {position});
        const vst::VstTimeInfo* info = effect.getTimeInfo(vst::kVstTempoValid | vst::kVstPpqPosValid);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->tempo, 90.0);
        EXPECT_EQ(info->sampleRate, rate);
        EXPECT_TRUE(info->flags & vst::kVstPpqPosValid);
        EXPECT_EQ((info->flags & vst::kVstTransportPlaying) != 0, c.speed != 0.0);
        // 4/4: bar b beat x is 4 b + x quarters; 90 BPM is 1.5 quarters a second.
        const double played = c.speed * static_cast<double>(n - 100) / rate * 1.5;
        EXPECT_NEAR(info->ppqPos, 4.0 * static_cast<double>(c.bar) + c.barBeat + played, 1e-9);
    }
}

// The UI's listener hears what the effect reports as automated, and nothing once it is cleared.
TEST(Lv2Instance, AutomateListenerHearsReportedChangesUntilCleared) {
    Lv2Instance instance(rig(), 44100.0, kBlock);
    ASSERT_TRUE(instance.ok());
    struct Heard {
        std::vector<std::pair<int, float>> calls;
    } heard;
    auto listener = [](void* context, int index, float value) {
        static_cast<Heard*>(context)->calls.emplace_back(index, value);
    };
    instance.handle().setAutomateListener(listener, &heard);
    Vesk& effect = instance.handle().effect();
    effect.setParameterAutomated(kMainMix, 0.3f);
    effect.setParameterAutomated(kNumOwnParameters + kMainMix, 1.0f);
    ASSERT_EQ(heard.calls.size(), 2u);
    EXPECT_EQ(heard.calls[0], std::make_pair(static_cast<int>(kMainMix), 0.3f));
    EXPECT_EQ(heard.calls[1], std::make_pair(kNumOwnParameters + kMainMix, 1.0f));
    // A program load reports every value it pushes.
    heard.calls.clear();
    effect.selectProgram(2);
    bool sawCutoff = false;
    for (const auto& call : heard.calls)
        if (call.first == kFltCutoff && call.second == kFactoryPrograms[2].values[kFltCutoff])
            sawCutoff = true;
    EXPECT_TRUE(sawCutoff);
    instance.handle().clearAutomateListener();
    heard.calls.clear();
    effect.setParameterAutomated(kMainMix, 0.7f);
    EXPECT_TRUE(heard.calls.empty());
}

// The state's bank as the program records hold it.
BankData bankOf(const Lv2Instance::Properties& properties) {
    BankData bank;
    const auto found = properties.find(lv2::kStateBankUri);
    if (found == properties.end() ||
        parseBankFile(found->second.bytes.data(), found->second.bytes.size(), bank) != FileCheck::Ok)
        ADD_FAILURE() << "no bank in the state";
    return bank;
}

void expectSameBank(const BankData& a, const BankData& b) {
    for (int p = 0; p < kBankPrograms; ++p) {
        EXPECT_STREQ(a.programs[p].name, b.programs[p].name) << "program " << p;
        for (int i = 0; i < kNumOwnParameters; ++i)
            EXPECT_EQ(a.programs[p].values[i], b.programs[p].values[i]) << "program " << p << " value " << i;
    }
}

// A host saves the state after a program was renamed, values changed (through ports and through the effect)
// and a controller reassigned; a new instance restored from it (through a file, as a session is) has the
// same bank, current program, map and parameters.
TEST(Lv2State, SavedBankComesBackInANewInstance) {
    test::ScratchDir dir;
    std::string file;
    Lv2Instance::Properties saved;
    std::vector<float> running(kNumOwnParameters);
    {
        Lv2Instance first(rig(), 44100.0, kBlock);
        ASSERT_TRUE(first.ok());
        Vesk& effect = first.handle().effect();
        effect.selectProgram(7);
        char name[] = "Renamed seven";
        first.effectRecord()->dispatcher(first.effectRecord(), vst::effSetProgramName, 0, 0, name, 0.0f);
        std::vector<float> outL, outR;
        first.port(kMainMix) = 80.0f; // a port moved by the host lands in the current program
        first.process(silence(kBlock), silence(kBlock), outL, outR);
        effect.setParameter(kRvbAmt, 0.625f);
        effect.assignController(kFltCutoff, 74);
        effect.selectProgram(12); // another program is current when the session is saved
        effect.setParameter(kDlyLFb, 0.375f);
        for (int i = 0; i < kNumOwnParameters; ++i)
            running[static_cast<size_t>(i)] = effect.getParameter(i);
        saved = first.saveProperties();
        LilvState* state = first.saveState();
        ASSERT_NE(state, nullptr);
        ASSERT_EQ(lilv_state_save(rig().world(), rig().urids().mapFeature(), rig().urids().unmapFeature(),
                                  state, nullptr, dir.path().c_str(), "state.ttl"),
                  0);
        lilv_state_free(state);
        file = dir.file("state.ttl");
    }
    const BankData before = bankOf(saved);
    EXPECT_STREQ(before.programs[7].name, "Renamed seven");
    EXPECT_FLOAT_EQ(before.programs[7].values[kMainMix], 0.8f);
    EXPECT_EQ(before.programs[7].values[kRvbAmt], 0.625f);
    EXPECT_EQ(before.programs[12].values[kDlyLFb], 0.375f);

    LilvState* loaded =
        lilv_state_new_from_file(rig().world(), rig().urids().mapFeature(), nullptr, file.c_str());
    ASSERT_NE(loaded, nullptr);
    const auto restored = restoredInstance(loaded, 48000.0);
    lilv_state_free(loaded);
    ASSERT_TRUE(restored);
    Lv2Instance& second = *restored;

    const Lv2Instance::Properties after = second.saveProperties();
    expectSameBank(bankOf(after), before);
    EXPECT_EQ(after.at(lv2::kStateControllersUri).bytes, saved.at(lv2::kStateControllersUri).bytes);
    EXPECT_EQ(after.at(lv2::kStateProgramUri).bytes, saved.at(lv2::kStateProgramUri).bytes);
    Vesk& effect = second.handle().effect();
    EXPECT_EQ(effect.getCurrentProgram(), 12);
    EXPECT_EQ(effect.getControllerOfParameter(kFltCutoff), 74);
    EXPECT_EQ(effect.getParameterOfController(74), static_cast<int>(kFltCutoff));
    // The effect runs with the values it had when the state was saved (a program load leaves a synchronised
    // delay's time as its range made it, so these are not always the record's values).
    for (int i = 0; i < kNumOwnParameters; ++i)
        EXPECT_EQ(effect.getParameter(i), running[static_cast<size_t>(i)]) << kParameterDescriptions[i].name;
    char name[kProgramNameBytes] = {};
    second.effectRecord()->dispatcher(second.effectRecord(), vst::effGetProgramNameIndexed, 7, 0, name, 0.0f);
    EXPECT_STREQ(name, "Renamed seven");
}

// A state with any part damaged is refused whole: the instance keeps its bank, map and program.
TEST(Lv2State, DamagedStateChangesNothing) {
    Lv2Instance source(rig(), 44100.0, kBlock);
    ASSERT_TRUE(source.ok());
    source.handle().effect().selectProgram(30);
    source.handle().effect().assignController(kMainOut, 5);
    const Lv2Instance::Properties good = source.saveProperties();

    const auto bankKey = std::string(lv2::kStateBankUri);
    const auto midiKey = std::string(lv2::kStateControllersUri);
    const auto programKey = std::string(lv2::kStateProgramUri);
    struct Damage {
        const char* what;
        std::string key;
        void (*apply)(Lv2Instance::Property&);
    };
    const Damage cases[] = {
        {"short bank", bankKey, [](Lv2Instance::Property& p) { p.bytes.resize(p.bytes.size() - 1); }},
        {"bank value not a number", bankKey,
         [](Lv2Instance::Property& p) {
             const float nan = std::nanf("");
             std::memcpy(&p.bytes[kFileHeaderSize + 5 * kProgramRecordSize + kProgramNameChars], &nan, 4);
         }},
        {"bank of another type", bankKey, [](Lv2Instance::Property& p) { p.type = LV2_ATOM__String; }},
        {"map file of another kind", midiKey, [](Lv2Instance::Property& p) { p.bytes[4] = kBankFileType; }},
        {"program 61", programKey,
         [](Lv2Instance::Property& p) {
             const int32_t bad = kNumPrograms;
             std::memcpy(p.bytes.data(), &bad, 4);
         }},
        {"program of two bytes", programKey, [](Lv2Instance::Property& p) { p.bytes.resize(2); }},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        Lv2Instance target(rig(), 44100.0, kBlock);
        ASSERT_TRUE(target.ok());
        const Lv2Instance::Properties before = target.saveProperties();
        Lv2Instance::Properties damaged = good;
        d.apply(damaged.at(d.key));
        EXPECT_NE(target.restoreProperties(damaged), LV2_STATE_SUCCESS);
        const Lv2Instance::Properties after = target.saveProperties();
        EXPECT_EQ(after.at(bankKey).bytes, before.at(bankKey).bytes);
        EXPECT_EQ(after.at(midiKey).bytes, before.at(midiKey).bytes);
        EXPECT_EQ(after.at(programKey).bytes, before.at(programKey).bytes);
    }
}

// The 61 factory programs are listed as presets by name, and applying one through lilv sets the ports so
// that the effect runs with the program's values (stepped values at their step).
TEST(Lv2Presets, FactoryProgramsAreListedAndApplyTheirValues) {
    const auto presets = rig().presets();
    ASSERT_EQ(presets.size(), static_cast<size_t>(kNumFactoryPrograms));
    std::multiset<std::string> labels, names;
    for (const auto& p : presets)
        labels.insert(p.second);
    for (const FactoryProgram& f : kFactoryPrograms)
        names.insert(f.name);
    EXPECT_EQ(labels, names);

    for (int program : {0, 17, 60}) {
        SCOPED_TRACE(kFactoryPrograms[program].name);
        char uri[64];
        std::snprintf(uri, sizeof uri, "%s#preset%02d", lv2::kPluginUri, program + 1);
        ASSERT_EQ(presets.count(uri), 1u);
        EXPECT_EQ(presets.at(uri), kFactoryPrograms[program].name);
        LilvNode* node = lilv_new_uri(rig().world(), uri);
        LilvState* state = lilv_state_new_from_world(rig().world(), rig().urids().mapFeature(), node);
        lilv_node_free(node);
        ASSERT_NE(state, nullptr);
        const auto restored = restoredInstance(state, 44100.0);
        lilv_state_free(state);
        ASSERT_TRUE(restored);
        Lv2Instance& instance = *restored;
        for (int i = 0; i < kNumOwnParameters; ++i) {
            const ParameterDescription& p = kParameterDescriptions[i];
            const float want = kFactoryPrograms[program].values[i];
            const float got = instance.handle().effect().getParameter(i);
            if (i == kDlyLTime || i == kDlyRTime) continue; // the delay's mode and range rewrite these
            if (p.steps > 0)
                EXPECT_EQ(quantizeStep(got, p.steps), quantizeStep(want, p.steps)) << p.name;
            else
                EXPECT_NEAR(got, want, 2e-6f) << p.name;
        }
    }
}

// A host's preset load selects that program of the bank, as the strip does: the effect runs with the
// program's values, the current program's name is the preset's, and no other program changes (the one that
// was current keeps its values). With the program edited in the bank, the bank's values win over the factory
// values the preset's ports carry, as choosing the program on the strip gives them.
TEST(Lv2Presets, APresetLoadSelectsItsProgramAndChangesNoOther) {
    const struct {
        int current; // the program current before the load
        int preset;  // the preset loaded
        bool edited; // the preset's program edited in the bank first
    } cases[] = {{0, 40, false}, {0, 1, false}, {17, 60, false}, {0, 40, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << kFactoryPrograms[c.preset].name << " over program " << c.current
                                        << (c.edited ? ", edited" : ""));
        Lv2Instance instance(rig(), 44100.0, kBlock);
        ASSERT_TRUE(instance.ok());
        Vesk& effect = instance.handle().effect();
        std::vector<float> outL, outR;
        if (c.current != 0) effect.selectProgram(c.current);
        instance.process(silence(kBlock), silence(kBlock), outL, outR);
        const float editedMix = 0.125f;
        if (c.edited) effect.getProgramRecord(c.preset)->setParameter(kMainMix, editedMix);
        std::vector<std::vector<float>> before(kNumPrograms);
        for (int p = 0; p < kNumPrograms; ++p)
            for (int i = 0; i < kNumOwnParameters; ++i)
                before[static_cast<size_t>(p)].push_back(effect.getProgramRecord(p)->getParameter(i));

        char uri[64];
        std::snprintf(uri, sizeof uri, "%s#preset%02d", lv2::kPluginUri, c.preset + 1);
        LilvNode* node = lilv_new_uri(rig().world(), uri);
        // As a host lists and then loads a preset: its description first, then its state.
        lilv_world_load_resource(rig().world(), node);
        LilvState* state = lilv_state_new_from_world(rig().world(), rig().urids().mapFeature(), node);
        lilv_node_free(node);
        ASSERT_NE(state, nullptr);
        instance.restoreState(state);
        lilv_state_free(state);
        instance.process(silence(kBlock), silence(kBlock), outL, outR);

        EXPECT_EQ(effect.getCurrentProgram(), c.preset);
        char name[vst::kVstMaxProgNameLen + 1] = {};
        effect.getProgramName(name);
        EXPECT_STREQ(name, kFactoryPrograms[c.preset].name);
        for (int p = 0; p < kNumPrograms; ++p)
            for (int i = 0; i < kNumOwnParameters; ++i)
                ASSERT_EQ(effect.getProgramRecord(p)->getParameter(i),
                          before[static_cast<size_t>(p)][static_cast<size_t>(i)])
                    << "program " << p << ", " << kParameterDescriptions[i].name;
        EXPECT_EQ(effect.getParameter(kMainMix),
                  c.edited ? editedMix : kFactoryPrograms[c.preset].values[kMainMix]);
        EXPECT_EQ(effect.getParameter(kDlyLFb), kFactoryPrograms[c.preset].values[kDlyLFb]);
        // A port the host moves afterwards goes into the preset's program, not into the one before.
        instance.port(kMainMix) = 75.0f;
        instance.process(silence(kBlock), silence(kBlock), outL, outR);
        EXPECT_EQ(effect.getProgramRecord(c.preset)->getParameter(kMainMix), 0.75f);
        if (c.current != c.preset) {
            EXPECT_EQ(effect.getProgramRecord(c.current)->getParameter(kMainMix),
                      before[static_cast<size_t>(c.current)][kMainMix]);
        }
    }
}

} // namespace
} // namespace ferrox
