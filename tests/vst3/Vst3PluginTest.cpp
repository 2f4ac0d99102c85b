// The VST3 bundle in our own headless host: the factory, the component's life, its audio against the VST 2.4
// build's to the sample, the parameter texts both ways, the program list, state (its own and the LV2
// build's), the MIDI map, the editor in an X11 window under Xvfb, and create/destroy cycles without leaks.
#include "tests/vst3/Vst3Host.h"

#include "adapter/PluginCore.h"
#include "engine/Parameters.h"
#include "presets/FactoryPrograms.h"
#include "presets/FileFormats.h"
#include "tests/ardour/ArdourHarness.h"
#include "tests/common/TestHelpers.h"
#include "tests/host/HostTestSupport.h"
#include "tests/kit/Xvfb.h"
#include "tools/TestHost.h"
#include "vst3/Component.h"
#ifdef FERROX_HAS_EDITOR
#include "tests/editor/HostedEditor.h"
#endif
#ifdef FERROX_LV2_BUNDLE
#include "effect/Vesk.h"
#include "lv2/Plugin.h"
#include "tests/lv2/LilvRig.h"
#endif

#include <gtest/gtest.h>

#ifdef FERROX_HAS_EDITOR
#include <X11/Xlib.h>
#endif
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

namespace ferrox {
namespace {

using ferrox_test::EventList;
using ferrox_test::HostContext;
using ferrox_test::HostFrame;
using ferrox_test::MemoryStream;
using ferrox_test::ParameterChanges;
using ferrox_test::Vst3Module;
using vst3::tableOf;

constexpr int kRate = 44100;
constexpr int kBlock = 512;

Vst3Module& module() {
    static Vst3Module m(FERROX_VST3_BUNDLE);
    return m;
}

// One component as a host drives it: made by the factory, initialised with the host context, its handler
// set, processing set up and active.
class Instance {
public:
    explicit Instance(bool activate = true, double rate = kRate) {
        auto& f = tableOf<v3_plugin_factory_cpp>(module().factory());
        void* obj = nullptr;
        if (f.v1.create_instance(module().factory(), vst3::kComponentClassId, v3_component_iid, &obj) !=
            V3_OK)
            return;
        component = static_cast<v3_component**>(obj);
        if (tableOf<v3_component_cpp>(component).base.initialize(component, host.host()) != V3_OK) return;
        processor = query<v3_audio_processor>(v3_audio_processor_iid);
        controller = query<v3_edit_controller>(v3_edit_controller_iid);
        if (!processor || !controller) return;
        ctrl().set_component_handler(controller, host.handler());
        v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, kBlock, rate};
        if (proc().setup_processing(processor, &setup) != V3_OK) return;
        if (activate && !setActive(true)) return;
        ready = true;
    }
    ~Instance() {
        if (!component) return;
        if (active) setActive(false);
        if (controller) {
            ctrl().set_component_handler(controller, nullptr);
            vst3::releaseObject(controller);
        }
        vst3::releaseObject(processor);
        tableOf<v3_component_cpp>(component).base.terminate(component);
        vst3::releaseObject(component);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    template <class T> T** query(const v3_tuid iid) {
        return static_cast<T**>(vst3::queryHost(component, iid));
    }
    v3_component& comp() { return tableOf<v3_component_cpp>(component).comp; }
    v3_audio_processor& proc() { return tableOf<v3_audio_processor_cpp>(processor).proc; }
    v3_edit_controller& ctrl() { return tableOf<v3_edit_controller_cpp>(controller).ctrl; }

    bool setActive(bool on) {
        if (comp().set_active(component, on) != V3_OK) return false;
        proc().set_processing(processor, on);
        active = on;
        return true;
    }

    // Runs stereo input through in blocks; the changes and events of the first block arrive with it.
    void process(const std::vector<float>& inL, const std::vector<float>& inR, std::vector<float>& outL,
                 std::vector<float>& outR, ParameterChanges* firstChanges = nullptr,
                 EventList* firstEvents = nullptr, v3_process_context* context = nullptr) {
        const size_t n = inL.size();
        outL.assign(n, 0.0f);
        outR.assign(n, 0.0f);
        for (size_t at = 0; at < n; at += kBlock) {
            const int32_t frames = static_cast<int32_t>(std::min<size_t>(kBlock, n - at));
            float* in[2] = {const_cast<float*>(inL.data() + at), const_cast<float*>(inR.data() + at)};
            float* out[2] = {outL.data() + at, outR.data() + at};
            v3_audio_bus_buffers inputs{};
            inputs.num_channels = 2;
            inputs.channel_buffers_32 = in;
            v3_audio_bus_buffers outputs{};
            outputs.num_channels = 2;
            outputs.channel_buffers_32 = out;
            v3_process_data data{};
            data.process_mode = V3_REALTIME;
            data.symbolic_sample_size = V3_SAMPLE_32;
            data.nframes = frames;
            data.num_input_buses = 1;
            data.num_output_buses = 1;
            data.inputs = &inputs;
            data.outputs = &outputs;
            data.input_params = at == 0 && firstChanges ? firstChanges->changes() : nullptr;
            data.input_events = at == 0 && firstEvents ? firstEvents->list() : nullptr;
            data.ctx = context;
            proc().process(processor, &data);
            if (context && (context->state & V3_PROCESS_CTX_PLAYING))
                context->project_time_quarters += frames * context->bpm / 60.0 / kRate;
        }
    }

    std::vector<unsigned char> state() {
        MemoryStream s;
        EXPECT_EQ(comp().get_state(component, s.stream()), V3_OK);
        return s.bytes;
    }
    v3_result setState(std::vector<unsigned char> bytes, int32_t chunk = 1 << 30) {
        MemoryStream s(std::move(bytes));
        s.chunk = chunk;
        return comp().set_state(component, s.stream());
    }
    double value(v3_param_id id) { return ctrl().get_parameter_normalised(controller, id); }
    std::string text(v3_param_id id, double value) {
        v3_str_128 out{};
        EXPECT_EQ(ctrl().get_parameter_string_for_value(controller, id, value, out), V3_OK) << id;
        return vst3::fromUtf16(out);
    }

    HostContext host;
    v3_component** component = nullptr;
    v3_audio_processor** processor = nullptr;
    v3_edit_controller** controller = nullptr;
    bool ready = false;
    bool active = false;
};

std::vector<float> impulse(size_t n, size_t at, float height = 0.5f) {
    std::vector<float> x(n, 0.0f);
    x[at] = height;
    return x;
}

// The echo case of the host tests as parameter changes at the first sample.
ParameterChanges echoChanges() {
    ParameterChanges changes;
    for (const test::Parameter& p : test::ferroxEchoCase())
        changes.add(static_cast<uint32_t>(p.index), 0, p.value);
    return changes;
}

// ---------------------------------------------------------------------------------------------------------------

TEST(Vst3Module, TheFactoryNamesOneAudioEffectClassAsModuleinfoJsonDoes) {
    ASSERT_TRUE(module().ok()) << module().error();
    auto& f = tableOf<v3_plugin_factory_cpp>(module().factory());
    v3_factory_info info{};
    ASSERT_EQ(f.v1.get_factory_info(module().factory(), &info), V3_OK);
    EXPECT_STREQ(info.vendor, "Vesk-sonics Labs");
    ASSERT_EQ(f.v1.num_classes(module().factory()), 1);
    v3_class_info_2 c2{};
    ASSERT_EQ(f.v2.get_class_info_2(module().factory(), 0, &c2), V3_OK);
    EXPECT_STREQ(c2.category, "Audio Module Class");
    EXPECT_STREQ(c2.name, "Ferrox");
    EXPECT_STREQ(c2.sub_categories, "Fx|Delay");
    v3_class_info_3 c3{};
    ASSERT_EQ(f.v3.get_class_info_utf16(module().factory(), 0, &c3), V3_OK);
    EXPECT_EQ(vst3::fromUtf16(c3.name, 64), "Ferrox");
    EXPECT_EQ(std::memcmp(c3.class_id, vst3::kComponentClassId, 16), 0);
    EXPECT_NE(f.v2.get_class_info_2(module().factory(), 1, &c2), V3_OK);

    // The bundle's moduleinfo.json lists the same class.
    const std::string json = test::readText(std::string(FERROX_VST3_BUNDLE) + "/Contents/moduleinfo.json");
    char hex[33];
    vst3::classIdHex(hex);
    EXPECT_NE(json.find(std::string("\"CID\": \"") + hex + "\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"Category\": \"Audio Module Class\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"Sub Categories\": [\"Fx\", \"Delay\"]"), std::string::npos) << json;

    void* none = nullptr;
    const v3_tuid other = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_NE(f.v1.create_instance(module().factory(), other, v3_component_iid, &none), V3_OK);
    EXPECT_EQ(none, nullptr);
}

TEST(Vst3Component, OneObjectIsProcessorControllerMidiMappingAndUnitInfo) {
    Instance i(false);
    ASSERT_TRUE(i.ready);
    // The controller is the component itself: no separate class to make.
    v3_tuid cid{};
    EXPECT_NE(i.comp().get_controller_class_id(i.component, cid), V3_OK);
    for (const uint8_t* iid : {v3_midi_mapping_iid, v3_unit_information_iid,
                               v3_process_context_requirements_iid, v3_edit_controller_iid}) {
        void** face = i.query<void>(iid);
        EXPECT_NE(face, nullptr);
        vst3::releaseObject(face);
    }
    // Buses: stereo in, stereo out, one MIDI input of 16 channels, no MIDI output.
    EXPECT_EQ(i.comp().get_bus_count(i.component, V3_AUDIO, V3_INPUT), 1);
    EXPECT_EQ(i.comp().get_bus_count(i.component, V3_AUDIO, V3_OUTPUT), 1);
    EXPECT_EQ(i.comp().get_bus_count(i.component, V3_EVENT, V3_INPUT), 1);
    EXPECT_EQ(i.comp().get_bus_count(i.component, V3_EVENT, V3_OUTPUT), 0);
    v3_bus_info bus{};
    ASSERT_EQ(i.comp().get_bus_info(i.component, V3_AUDIO, V3_OUTPUT, 0, &bus), V3_OK);
    EXPECT_EQ(bus.channel_count, 2);
    ASSERT_EQ(i.comp().get_bus_info(i.component, V3_EVENT, V3_INPUT, 0, &bus), V3_OK);
    EXPECT_EQ(bus.channel_count, 16);
    v3_speaker_arrangement stereo = V3_SPEAKER_L | V3_SPEAKER_R, mono = V3_SPEAKER_C;
    EXPECT_EQ(i.proc().set_bus_arrangements(i.processor, &stereo, 1, &stereo, 1), V3_OK);
    EXPECT_NE(i.proc().set_bus_arrangements(i.processor, &mono, 1, &mono, 1), V3_OK);
    EXPECT_NE(i.proc().can_process_sample_size(i.processor, V3_SAMPLE_64), V3_OK);
    EXPECT_EQ(i.proc().get_latency_samples(i.processor), 0u);
}

// The echo case renders through the VST3 build exactly as through the VST 2.4 build, sample for sample: the
// values set before processing starts, as a host restores a session, and a second of silence run before the
// impulse, as a host's engine runs before its transport plays (the lines' read fades settle meanwhile).
TEST(Vst3Audio, TheEchoLandsOnTheSameSamplesAsInTheVst24Build) {
    const size_t n = kRate;
    const std::vector<float> silence(n, 0.0f), in = impulse(n, 4410);
    std::vector<float> vst2L(n), vst2R(n);
    {
        TestHost host;
        ASSERT_TRUE(host.load(FERROX_PLUGIN_PATH)) << host.lastError();
        host.setSampleRate(kRate);
        host.setBlockSize(kBlock);
        for (const test::Parameter& p : test::ferroxEchoCase())
            host.setParameter(p.index, p.value);
        host.resume();
        host.processStereo(silence.data(), silence.data(), vst2L.data(), vst2R.data(), static_cast<long>(n),
                           kBlock);
        host.processStereo(in.data(), in.data(), vst2L.data(), vst2R.data(), static_cast<long>(n), kBlock);
    }
    Instance i(false);
    ASSERT_TRUE(i.ready);
    for (const test::Parameter& p : test::ferroxEchoCase())
        ASSERT_EQ(i.ctrl().set_parameter_normalised(i.controller, static_cast<v3_param_id>(p.index), p.value),
                  V3_OK);
    ASSERT_TRUE(i.setActive(true));
    std::vector<float> outL, outR;
    i.process(silence, silence, outL, outR);
    i.process(in, in, outL, outR);
    test::expectFerroxEchoes(test::Audio{kRate, 2, {outL, outR}});
    for (size_t s = 0; s < n; ++s) {
        ASSERT_EQ(outL[s], vst2L[s]) << "left sample " << s;
        ASSERT_EQ(outR[s], vst2R[s]) << "right sample " << s;
    }
}

// A parameter point acts at its sample: the output before it is the output without it.
TEST(Vst3Audio, AParameterPointActsAtItsSample) {
    const size_t n = 2 * kBlock;
    std::vector<float> tone(n);
    for (size_t s = 0; s < n; ++s)
        tone[s] = 0.5f * std::sin(0.05f * static_cast<float>(s));
    Instance plain, moved;
    ASSERT_TRUE(plain.ready && moved.ready);
    std::vector<float> plainL, plainR, outL, outR;
    plain.process(tone, tone, plainL, plainR);
    ParameterChanges changes;
    changes.add(kMainIn, 300, 0.0);
    moved.process(tone, tone, outL, outR, &changes);
    for (size_t s = 0; s < 300; ++s)
        ASSERT_EQ(outL[s], plainL[s]) << s;
    EXPECT_NE(outL[n - 1], plainL[n - 1]);
    EXPECT_EQ(moved.value(kMainIn), 0.0);
}

// The delay synchronised to a quarter note follows the tempo of the process context.
TEST(Vst3Audio, TheProcessContextsTempoDrivesTheSynchronisedDelay) {
    for (double bpm : {96.0, 120.0}) {
        SCOPED_TRACE(bpm);
        Instance i;
        ASSERT_TRUE(i.ready);
        ParameterChanges changes;
        for (int p = 0; p < kNumOwnParameters; ++p)
            changes.add(static_cast<uint32_t>(p), 0, kFactoryPrograms[1].values[p]); // "1 4 Feedback"
        v3_process_context context{};
        context.state = V3_PROCESS_CTX_TEMPO_VALID | V3_PROCESS_CTX_PROJECT_TIME_VALID |
                        V3_PROCESS_CTX_PLAYING | V3_PROCESS_CTX_TIME_SIG_VALID;
        context.sample_rate = kRate;
        context.bpm = bpm;
        context.time_sig_numerator = 4;
        context.time_sig_denom = 4;
        const std::vector<float> in = impulse(2 * kRate, 4410);
        std::vector<float> outL, outR;
        i.process(in, in, outL, outR, &changes, nullptr, &context);
        test::expectQuarterNoteEchoes(test::Audio{kRate, 2, {outL, outR}}, bpm);
    }
}

// ---------------------------------------------------------------------------------------------------------------

TEST(Vst3Parameters, TheListHasTheVstIndicesAsIdsThenTheProgramThenHiddenMidiControllers) {
    Instance i(false);
    ASSERT_TRUE(i.ready);
    const int32_t count = i.ctrl().get_parameter_count(i.controller);
    ASSERT_EQ(count, 96 + 1 + 16 * 128);
    for (int32_t index = 0; index < count; ++index) {
        v3_param_info info{};
        ASSERT_EQ(i.ctrl().get_parameter_info(i.controller, index, &info), V3_OK) << index;
        if (index < 96) {
            adapter::ParameterInfo p;
            ASSERT_TRUE(adapter::parameterInfo(index, p));
            EXPECT_EQ(info.param_id, static_cast<v3_param_id>(index));
            EXPECT_EQ(vst3::fromUtf16(info.title), p.name);
            EXPECT_EQ(vst3::fromUtf16(info.units), p.label);
            EXPECT_EQ(info.step_count, p.kind == adapter::ParameterKind::Continuous ? 0 : p.steps - 1)
                << index;
            EXPECT_EQ(info.default_normalised_value, p.defaultValue) << index;
            EXPECT_EQ((info.flags & V3_PARAM_CAN_AUTOMATE) != 0, p.automatable) << index;
        } else if (index == 96) {
            EXPECT_EQ(info.param_id, vst3::kProgramParameterId);
            EXPECT_EQ(info.flags & V3_PARAM_PROGRAM_CHANGE, V3_PARAM_PROGRAM_CHANGE);
            EXPECT_EQ(info.step_count, 60);
            EXPECT_EQ(info.unit_id, vst3::kRootUnitId);
        } else {
            EXPECT_EQ(info.param_id, vst3::kFirstMidiParameterId + static_cast<v3_param_id>(index - 97));
            EXPECT_EQ(info.flags & V3_PARAM_IS_HIDDEN, V3_PARAM_IS_HIDDEN);
        }
    }
    v3_param_info beyond{};
    EXPECT_NE(i.ctrl().get_parameter_info(i.controller, count, &beyond), V3_OK);
}

// Every parameter's text for a value reads back as a value that shows the same text and, for a parameter
// with steps, selects the same step; the host's plain values count the steps.
TEST(Vst3Parameters, EveryValueTextReadsBackAsTheSameValue) {
    Instance i(false);
    ASSERT_TRUE(i.ready);
    for (int id = 0; id < 96; ++id) {
        adapter::ParameterInfo p;
        ASSERT_TRUE(adapter::parameterInfo(id, p));
        std::vector<double> values = {0.0, 0.1, 0.25, 0.5, 0.75, 0.9, 1.0};
        if (p.kind != adapter::ParameterKind::Continuous)
            for (int s = 0; s < p.steps; ++s)
                values.push_back(static_cast<double>(s) / (p.steps - 1));
        for (double v : values) {
            SCOPED_TRACE(std::string(p.name) + " at " + std::to_string(v));
            const std::string text = i.text(static_cast<v3_param_id>(id), v);
            v3_str_128 input{};
            vst3::toUtf16(text, input);
            double back = -1.0;
            ASSERT_EQ(i.ctrl().get_parameter_value_for_string(i.controller, static_cast<v3_param_id>(id),
                                                              input, &back),
                      V3_OK)
                << text;
            EXPECT_EQ(i.text(static_cast<v3_param_id>(id), back), text);
            if (p.kind != adapter::ParameterKind::Continuous) {
                EXPECT_EQ(adapter::stepOfValue(id, static_cast<float>(back)),
                          adapter::stepOfValue(id, static_cast<float>(v)));
                const double plain = i.ctrl().normalised_parameter_to_plain(i.controller, id, v);
                EXPECT_EQ(plain, adapter::stepOfValue(id, static_cast<float>(v)));
                const double again = i.ctrl().plain_parameter_to_normalised(i.controller, id, plain);
                EXPECT_EQ(adapter::stepOfValue(id, static_cast<float>(again)), plain);
            }
        }
    }
    v3_str_128 nonsense{};
    vst3::toUtf16("no such value", nonsense);
    double unused = 0.0;
    EXPECT_NE(i.ctrl().get_parameter_value_for_string(i.controller, kVcoOn, nonsense, &unused), V3_OK);
}

TEST(Vst3Parameters, AValueSetThroughTheControllerIsTheEffectsValue) {
    Instance i;
    ASSERT_TRUE(i.ready);
    ASSERT_EQ(i.ctrl().set_parameter_normalised(i.controller, kDlyLTime, 0.0123), V3_OK);
    EXPECT_FLOAT_EQ(static_cast<float>(i.value(kDlyLTime)), 0.0123f);
    EXPECT_EQ(i.ctrl().set_parameter_normalised(i.controller, kDlyLTime, std::nan("")), V3_INVALID_ARG);
    EXPECT_FLOAT_EQ(static_cast<float>(i.value(kDlyLTime)), 0.0123f);
    EXPECT_TRUE(i.host.edits.empty()) << "a value the host set is no edit of the plug-in's";
}

// ---------------------------------------------------------------------------------------------------------------

TEST(Vst3Programs, TheProgramListNamesTheBankAndTheProgramParameterSelects) {
    Instance i;
    ASSERT_TRUE(i.ready);
    auto** units = i.query<v3_unit_information>(v3_unit_information_iid);
    ASSERT_NE(units, nullptr);
    auto& u = tableOf<v3_unit_information_cpp>(units).unit;
    ASSERT_EQ(u.get_unit_count(units), 1);
    v3_unit_info unit{};
    ASSERT_EQ(u.get_unit_info(units, 0, &unit), V3_OK);
    EXPECT_EQ(unit.id, vst3::kRootUnitId);
    EXPECT_EQ(unit.program_list_id, vst3::kProgramListId);
    ASSERT_EQ(u.get_program_list_count(units), 1);
    v3_program_list_info list{};
    ASSERT_EQ(u.get_program_list_info(units, 0, &list), V3_OK);
    EXPECT_EQ(list.programCount, 61);
    for (int p = 0; p < 61; ++p) {
        v3_str_128 name{};
        ASSERT_EQ(u.get_program_name(units, list.id, p, name), V3_OK);
        EXPECT_EQ(vst3::fromUtf16(name), kFactoryPrograms[p].name);
        // The program parameter shows and reads the same names.
        const double value = p / 60.0;
        const std::string text = i.text(vst3::kProgramParameterId, value);
        EXPECT_EQ(text, kFactoryPrograms[p].name);
        v3_str_128 input{};
        vst3::toUtf16(text, input);
        double back = -1.0;
        ASSERT_EQ(
            i.ctrl().get_parameter_value_for_string(i.controller, vst3::kProgramParameterId, input, &back),
            V3_OK);
        EXPECT_DOUBLE_EQ(back, value);
    }
    v3_str_128 name{};
    EXPECT_NE(u.get_program_name(units, list.id, 61, name), V3_OK);
    vst3::releaseObject(units);

    // Selecting "Dub Hit" through the program parameter loads its values; the host is told to read them.
    const int dubHit = 40;
    ASSERT_STREQ(kFactoryPrograms[dubHit].name, "Dub Hit");
    ASSERT_EQ(i.ctrl().set_parameter_normalised(i.controller, vst3::kProgramParameterId, dubHit / 60.0),
              V3_OK);
    EXPECT_DOUBLE_EQ(i.value(vst3::kProgramParameterId), dubHit / 60.0);
    for (int p = 0; p < kNumOwnParameters; ++p) {
        if (p == kDlyLTime || p == kDlyRTime) continue; // the delay's mode and range rewrite these
        adapter::ParameterInfo info;
        ASSERT_TRUE(adapter::parameterInfo(p, info));
        const auto got = static_cast<float>(i.value(static_cast<v3_param_id>(p)));
        const float want = kFactoryPrograms[dubHit].values[p];
        if (info.kind == adapter::ParameterKind::Continuous)
            EXPECT_NEAR(got, want, 2e-6f) << info.name;
        else
            EXPECT_EQ(adapter::stepOfValue(p, got), adapter::stepOfValue(p, want)) << info.name;
    }
    // The host hears the program's values as edits, each bracketed, and no echo of its own program change.
    std::vector<double> last(kNumOwnParameters, -1.0);
    for (size_t e = 0; e < i.host.edits.size(); ++e) {
        const HostContext::Edit& edit = i.host.edits[e];
        ASSERT_LT(edit.id, static_cast<uint32_t>(kNumOwnParameters)) << "edit of parameter " << edit.id;
        if (edit.kind != 'p') continue;
        last[edit.id] = edit.value;
        ASSERT_GT(e, 0u);
        EXPECT_TRUE(i.host.edits[e - 1].kind == 'b' || i.host.edits[e - 1].kind == 'p');
    }
    for (int p = 0; p < kNumOwnParameters; ++p) {
        if (p == kDlyLTime || p == kDlyRTime) continue; // rewritten by the delay's mode after their report
        EXPECT_FLOAT_EQ(static_cast<float>(last[static_cast<size_t>(p)]),
                        static_cast<float>(i.value(static_cast<v3_param_id>(p))))
            << "the last value the host heard of parameter " << p;
    }
    EXPECT_TRUE(i.host.restarts.empty()) << "a restart asked for inside the host's call";
}

// ---------------------------------------------------------------------------------------------------------------

// Values, the program and a controller assignment come back in a new instance from the saved state, which
// renders the same sound; the host may hand the state over in small pieces.
TEST(Vst3State, TheSavedStateRestoresValuesProgramMapAndSound) {
    std::vector<unsigned char> saved;
    std::vector<double> values(96);
    std::vector<float> firstL, firstR;
    const std::vector<float> in = impulse(kRate / 2, 1000);
    {
        Instance first;
        ASSERT_TRUE(first.ready);
        ASSERT_EQ(
            first.ctrl().set_parameter_normalised(first.controller, vst3::kProgramParameterId, 12 / 60.0),
            V3_OK);
        ParameterChanges changes = echoChanges();
        changes.add(48 + kFltRes, 0, (30 + 0.5) / 129.0); // controller 30 drives Flt Res
        std::vector<float> unusedL, unusedR;
        first.process(in, in, unusedL, unusedR, &changes);
        for (int id = 0; id < 96; ++id)
            values[static_cast<size_t>(id)] = first.value(static_cast<v3_param_id>(id));
        saved = first.state();
        first.setActive(false);
        first.setActive(true);
        first.process(in, in, firstL, firstR);
    }
    ASSERT_FALSE(saved.empty());
    adapter::StatePieces pieces;
    ASSERT_TRUE(adapter::splitState(saved.data(), saved.size(), pieces));
    EXPECT_EQ(pieces.program, 12);

    Instance second;
    ASSERT_TRUE(second.ready);
    ASSERT_EQ(second.setState(saved, 7), V3_OK);
    ASSERT_EQ(second.host.restarts.size(), 1u) << "the host reads every value again after a state load";
    EXPECT_EQ(second.host.restarts[0], V3_RESTART_PARAM_VALUES_CHANGED);
    EXPECT_DOUBLE_EQ(second.value(vst3::kProgramParameterId), 12 / 60.0);
    for (int id = 0; id < 96; ++id)
        EXPECT_EQ(second.value(static_cast<v3_param_id>(id)), values[static_cast<size_t>(id)]) << id;
    EXPECT_EQ(second.state(), saved);
    second.setActive(false);
    second.setActive(true);
    std::vector<float> outL, outR;
    second.process(in, in, outL, outR);
    EXPECT_EQ(outL, firstL);
    EXPECT_EQ(outR, firstR);
}

// A state with any piece damaged, cut short or of another kind is refused whole: nothing changes.
TEST(Vst3State, ADamagedStateChangesNothing) {
    Instance source;
    ASSERT_TRUE(source.ready);
    const std::vector<unsigned char> good = source.state();
    Instance target;
    ASSERT_TRUE(target.ready);
    ASSERT_EQ(target.ctrl().set_parameter_normalised(target.controller, vst3::kProgramParameterId, 5 / 60.0),
              V3_OK);
    const std::vector<unsigned char> before = target.state();
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    std::vector<Case> cases = {{"empty", {}}, {"cut short", {good.begin(), good.begin() + good.size() / 2}}};
    std::vector<unsigned char> wrongTag = good;
    wrongTag[0] ^= 0xFF;
    cases.push_back({"another kind", wrongTag});
    std::vector<unsigned char> badBank = good;
    badBank[12 + 4 + 2] ^= 0xFF; // inside the bank file's header
    cases.push_back({"a damaged bank", badBank});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        target.setState(c.bytes);
        EXPECT_EQ(target.state(), before);
    }
}

#ifdef FERROX_LV2_BUNDLE
// The state the LV2 build saves restores the same sound in the VST3 build, and the VST3 build's state the
// same sound in the LV2 build.
TEST(Vst3State, TheLv2BuildsStateRestoresTheSameSoundBothWays) {
    test::LilvRig rig(FERROX_LV2_BUNDLE);
    ASSERT_TRUE(rig.ok());
    // A second of silence first, as in the echo case: the lines' read fades settle.
    const std::vector<float> silence(kRate, 0.0f), in = impulse(kRate / 2, 1000);
    auto lv2Render = [&](const test::Lv2Instance::Properties& state, std::vector<float>& l,
                         std::vector<float>& r) {
        test::Lv2Instance instance(rig, kRate, kBlock);
        ASSERT_TRUE(instance.ok());
        ASSERT_EQ(instance.restoreProperties(state), LV2_STATE_SUCCESS);
        instance.process(silence, silence, l, r);
        instance.process(in, in, l, r);
    };
    auto vst3Render = [&](const std::vector<unsigned char>& blob, std::vector<float>& l,
                          std::vector<float>& r) {
        Instance instance;
        ASSERT_TRUE(instance.ready);
        ASSERT_EQ(instance.setState(blob), V3_OK);
        instance.process(silence, silence, l, r);
        instance.process(in, in, l, r);
    };
    auto blobOf = [](const test::Lv2Instance::Properties& p) {
        adapter::StatePieces pieces;
        const auto& bank = p.at(lv2::kStateBankUri).bytes;
        const auto& map = p.at(lv2::kStateControllersUri).bytes;
        const auto& program = p.at(lv2::kStateProgramUri).bytes;
        pieces.bank = bank.data();
        pieces.bankSize = bank.size();
        pieces.controllers = map.data();
        pieces.controllersSize = map.size();
        std::memcpy(&pieces.program, program.data(), sizeof pieces.program);
        return adapter::joinState(pieces);
    };

    const int program = 7;

    // From LV2: the echo case stored in that program, which is current.
    test::Lv2Instance::Properties lv2State;
    {
        test::Lv2Instance source(rig, kRate, kBlock);
        ASSERT_TRUE(source.ok());
        Vesk& effect = source.handle().effect();
        effect.selectProgram(program);
        for (const test::Parameter& p : test::ferroxEchoCase())
            effect.setParameter(p.index, p.value);
        lv2State = source.saveProperties();
    }
    // What a fresh instance renders: the restored state must sound otherwise.
    std::vector<float> freshL, freshR;
    {
        Instance fresh;
        ASSERT_TRUE(fresh.ready);
        fresh.process(silence, silence, freshL, freshR);
        fresh.process(in, in, freshL, freshR);
    }
    std::vector<float> lv2L, lv2R, vst3L, vst3R;
    lv2Render(lv2State, lv2L, lv2R);
    vst3Render(blobOf(lv2State), vst3L, vst3R);
    if (HasFatalFailure()) return;
    EXPECT_NE(vst3L, freshL);
    EXPECT_EQ(vst3L, lv2L);
    EXPECT_EQ(vst3R, lv2R);

    // From VST3: the same values set through the host, in the same program.
    std::vector<unsigned char> blob;
    {
        Instance source;
        ASSERT_TRUE(source.ready);
        source.ctrl().set_parameter_normalised(source.controller, vst3::kProgramParameterId, program / 60.0);
        for (const test::Parameter& p : test::ferroxEchoCase())
            source.ctrl().set_parameter_normalised(source.controller, static_cast<v3_param_id>(p.index),
                                                   p.value);
        blob = source.state();
    }
    adapter::StatePieces pieces;
    ASSERT_TRUE(adapter::splitState(blob.data(), blob.size(), pieces));
    test::Lv2Instance::Properties fromVst3;
    fromVst3[lv2::kStateBankUri] = {LV2_ATOM__Chunk, {pieces.bank, pieces.bank + pieces.bankSize}};
    fromVst3[lv2::kStateControllersUri] = {LV2_ATOM__Chunk,
                                           {pieces.controllers, pieces.controllers + pieces.controllersSize}};
    EXPECT_EQ(pieces.program, program);
    const auto* number = reinterpret_cast<const uint8_t*>(&pieces.program);
    fromVst3[lv2::kStateProgramUri] = {LV2_ATOM__Int, {number, number + sizeof pieces.program}};
    vst3Render(blob, vst3L, vst3R);
    lv2Render(fromVst3, lv2L, lv2R);
    if (HasFatalFailure()) return;
    EXPECT_NE(lv2L, freshL);
    EXPECT_EQ(lv2L, vst3L);
    EXPECT_EQ(lv2R, vst3R);
}
#endif

// ---------------------------------------------------------------------------------------------------------------

// IMidiMapping names one hidden parameter per channel and controller; a change of it reaches the effect as
// that control change at its sample: the default map's controller 20 turns Main In down on any channel, and a
// controller the state assigns drives its parameter.
TEST(Vst3Midi, ControllersMappedToHiddenParametersDriveTheControllerMap) {
    Instance i;
    ASSERT_TRUE(i.ready);
    auto** mapping = i.query<v3_midi_mapping>(v3_midi_mapping_iid);
    ASSERT_NE(mapping, nullptr);
    auto& m = tableOf<v3_midi_mapping_cpp>(mapping).map;
    v3_param_id id20 = 0, id30 = 0, none = 0;
    ASSERT_EQ(m.get_midi_controller_assignment(mapping, 0, 3, 20, &id20), V3_OK);
    ASSERT_EQ(m.get_midi_controller_assignment(mapping, 0, 5, 30, &id30), V3_OK);
    EXPECT_NE(id20, id30);
    EXPECT_NE(m.get_midi_controller_assignment(mapping, 0, 0, 129, &none), V3_OK)
        << "pitch bend is not mapped";
    EXPECT_NE(m.get_midi_controller_assignment(mapping, 1, 0, 20, &none), V3_OK);
    vst3::releaseObject(mapping);

    ParameterChanges changes;
    changes.add(id20, 100, 0.0);
    changes.add(48 + kFltRes, 0, (30 + 0.5) / 129.0);
    changes.add(id30, 200, 1.0);
    const std::vector<float> silence(kBlock, 0.0f);
    std::vector<float> l, r;
    i.process(silence, silence, l, r, &changes);
    EXPECT_EQ(i.value(kMainIn), 0.0);
    EXPECT_EQ(i.value(kFltRes), 1.0);
    EXPECT_EQ(i.text(id30, 64 / 127.0), "64");

    // Notes on the event bus are taken as MIDI and leave the parameters alone.
    EventList events;
    v3_event note{};
    note.type = V3_EVENT_NOTE_ON;
    note.sample_offset = 10;
    note.note_on.pitch = 60;
    note.note_on.velocity = 1.0f;
    events.add(note);
    i.process(silence, silence, l, r, nullptr, &events);
    EXPECT_EQ(i.value(kFltRes), 1.0);
}

// ---------------------------------------------------------------------------------------------------------------

#ifdef FERROX_HAS_EDITOR
// An instance under Xvfb with the view its controller makes for "editor".
class Vst3Editor : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ferrox_test::Xvfb::shared().ok()) << "Xvfb did not start";
        instance = std::make_unique<Instance>();
        ASSERT_TRUE(instance->ready);
        view = instance->ctrl().create_view(instance->controller, "editor");
        ASSERT_NE(view, nullptr);
    }

    std::unique_ptr<Instance> instance;
    v3_plugin_view** view = nullptr;
};

// The editor in the host's X11 window: its size, its window under the parent, the timer and the X
// connection's descriptor registered with the host's run loop while attached and given back when removed.
TEST_F(Vst3Editor, AttachesIntoTheHostsWindowOnTheRunLoopAndComesOffCleanly) {
    Instance& i = *instance;
    auto& v = tableOf<v3_plugin_view_cpp>(view).view;
    EXPECT_EQ(i.ctrl().create_view(i.controller, "other"), nullptr);
    EXPECT_EQ(v.is_platform_type_supported(view, V3_VIEW_PLATFORM_TYPE_X11), V3_TRUE);
    EXPECT_NE(v.is_platform_type_supported(view, V3_VIEW_PLATFORM_TYPE_HWND), V3_TRUE);
    v3_view_rect rect{};
    ASSERT_EQ(v.get_size(view, &rect), V3_OK);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    EXPECT_EQ(width * 171, height * 875) << width << " x " << height;
    ferrox_test::ParentWindow parent(width, height);
    // Without the host's run loop the panel would never be idled: no attach.
    EXPECT_NE(v.attached(view, parent.handle(), V3_VIEW_PLATFORM_TYPE_X11), V3_OK);

    HostFrame frame;
    ASSERT_EQ(v.set_frame(view, frame.frame()), V3_OK);
    EXPECT_NE(v.attached(view, parent.handle(), V3_VIEW_PLATFORM_TYPE_HWND), V3_OK);
    ASSERT_EQ(v.attached(view, parent.handle(), V3_VIEW_PLATFORM_TYPE_X11), V3_OK);
    EXPECT_EQ(frame.timers.size(), 1u);
    ASSERT_EQ(frame.fds.size(), 1u);
    EXPECT_GE(frame.fds.begin()->second, 0);
    EXPECT_EQ(frame.timers.begin()->second, static_cast<uint64_t>(adapter::kEditorIdleIntervalMs));
    for (int k = 0; k < 20; ++k)
        frame.runOnce();
    parent.sync();
    EXPECT_EQ(parent.childCount(), 1);
    auto* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    EXPECT_NE(ferrox_test::findEmbeddedPanel(display, parent.id(), width, height), 0ul);
    XCloseDisplay(display);

    ASSERT_EQ(v.removed(view), V3_OK);
    EXPECT_TRUE(frame.timers.empty());
    EXPECT_TRUE(frame.fds.empty());
    parent.sync();
    EXPECT_EQ(parent.childCount(), 0);
    // Attached again after removal, then released while attached: it comes off on its own.
    ASSERT_EQ(v.attached(view, parent.handle(), V3_VIEW_PLATFORM_TYPE_X11), V3_OK);
    frame.runOnce();
    v.set_frame(view, nullptr);
    vst3::releaseObject(view);
    EXPECT_TRUE(frame.timers.empty());
    EXPECT_TRUE(frame.fds.empty());
    EXPECT_EQ(frame.refs, 1) << "every reference the view took of the frame is given back";
}

// xdotool commands run on a thread of their own while the host's run loop idles the panel, as a host's GUI
// loop would; then 100 ms more of idle.
bool actOnPanel(HostFrame& frame, const std::string& commands) {
    std::atomic<bool> done{false};
    bool ok = false;
    std::thread driver([&] {
        ok = std::system(("xdotool " + commands + " >/dev/null 2>&1").c_str()) == 0;
        done = true;
    });
    while (!done) {
        frame.runOnce();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    driver.join();
    for (int k = 0; k < 20; ++k) {
        frame.runOnce();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ok;
}

// MIDI learn on the panel in the host's window: L armed, "Flt Cutoff" touched, then controller 7 through
// its hidden parameter: the controller is assigned to "Flt Cutoff", and it drives it from then on.
TEST_F(Vst3Editor, LearnOnThePanelTakesTheControllerFromTheMidiMapping) {
    Instance& i = *instance;
    auto& v = tableOf<v3_plugin_view_cpp>(view).view;
    v3_view_rect rect{};
    ASSERT_EQ(v.get_size(view, &rect), V3_OK);
    ASSERT_EQ(rect.right, 875) << "the panel at 1x, where the clicks below land";
    HostFrame frame;
    ferrox_test::ParentWindow parent(rect.right, rect.bottom);
    ASSERT_EQ(v.set_frame(view, frame.frame()), V3_OK);
    ASSERT_EQ(v.attached(view, parent.handle(), V3_VIEW_PLATFORM_TYPE_X11), V3_OK);
    ASSERT_TRUE(actOnPanel(frame, "mousemove 5 5 sleep 0.3"));

    const int controller = 7;
    ASSERT_NE(adapter::stepOfValue(48 + kFltCutoff, static_cast<float>(i.value(48 + kFltCutoff))),
              controller);
    // The parent sits at the screen's corner: panel coordinates are screen coordinates.
    ASSERT_TRUE(actOnPanel(frame, "mousemove 829 163 sleep 0.1 mousedown 1 sleep 0.2 mouseup 1 sleep 0.1 "
                                  "mousemove 5 5"));
    ASSERT_TRUE(actOnPanel(frame, "mousemove 458 47 sleep 0.1 mousedown 1 sleep 0.2 mouseup 1 sleep 0.1 "
                                  "mousemove 5 5"));
    const std::vector<float> silence(kBlock, 0.0f);
    std::vector<float> l, r;
    auto sendController = [&](int value) {
        ParameterChanges changes;
        changes.add(vst3::midiParameterId(0, controller), 0, value / 127.0);
        i.process(silence, silence, l, r, &changes);
        actOnPanel(frame, "sleep 0.1");
    };
    sendController(64);
    EXPECT_EQ(adapter::stepOfValue(48 + kFltCutoff, static_cast<float>(i.value(48 + kFltCutoff))), controller)
        << "controller 7 is assigned to Flt Cutoff";
    for (int value : {0, 127}) {
        sendController(value);
        EXPECT_NEAR(i.value(kFltCutoff), value / 127.0, 1e-6) << "controller 7 at " << value;
    }

    v.removed(view);
    v.set_frame(view, nullptr);
    vst3::releaseObject(view);
}
#endif

// ---------------------------------------------------------------------------------------------------------------

size_t heapInUse() {
    return mallinfo2().uordblks;
}

// One whole life of a component as a host runs it, with the editor attached and removed when there is a
// display.
void oneLife(bool withEditor) {
    Instance i;
    ASSERT_TRUE(i.ready);
    ParameterChanges changes = echoChanges();
    const std::vector<float> in = impulse(kBlock, 10);
    std::vector<float> l, r;
    i.process(in, in, l, r, &changes);
    std::vector<unsigned char> saved = i.state();
    ASSERT_EQ(i.setState(saved), V3_OK);
#ifdef FERROX_HAS_EDITOR
    if (withEditor) {
        v3_plugin_view** view = i.ctrl().create_view(i.controller, "editor");
        ASSERT_NE(view, nullptr);
        auto& v = tableOf<v3_plugin_view_cpp>(view).view;
        HostFrame frame;
        v3_view_rect rect{};
        v.get_size(view, &rect);
        ferrox_test::ParentWindow parent(rect.right, rect.bottom);
        v.set_frame(view, frame.frame());
        ASSERT_EQ(v.attached(view, parent.handle(), V3_VIEW_PLATFORM_TYPE_X11), V3_OK);
        frame.runOnce();
        v.removed(view);
        v.set_frame(view, nullptr);
        vst3::releaseObject(view);
    }
#else
    (void)withEditor;
#endif
}

// 100 lives leave no descriptor open and no memory in use beyond what the first few left (caches of the
// libraries the editor draws with, kept for the process).
TEST(Vst3Cycles, AHundredLivesLeakNeitherDescriptorsNorMemory) {
#ifdef FERROX_HAS_EDITOR
    const bool withEditor = ferrox_test::Xvfb::shared().ok();
#else
    const bool withEditor = false;
#endif
    for (int k = 0; k < 5; ++k) {
        oneLife(withEditor);
        if (HasFatalFailure()) return;
    }
    const int fds = ferrox_test::openFileCount();
    const size_t heap = heapInUse();
    for (int k = 0; k < 100; ++k) {
        oneLife(withEditor);
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(ferrox_test::openFileCount(), fds);
    // A leak of even the smallest part of one instance (the effect's buffers are megabytes, the bank alone
    // 13 kB) over 100 lives exceeds this.
    EXPECT_LT(heapInUse(), heap + 64 * 1024) << "heap in use grew from " << heap << " to " << heapInUse();
}

} // namespace
} // namespace ferrox
