// The built Ferrox.clap in our own headless CLAP host: identity and ports, the echo against the VST 2.4
// build, every parameter's texts both ways, the state against itself and against the LV2 build's, the editor
// under Xvfb, and create/destroy cycles.
#include "tests/clap/ClapRig.h"
#include "tests/clap/XParent.h"
#include "tests/common/TestHelpers.h"
#include "tests/host/HostTestSupport.h"
#include "tests/kit/Xvfb.h"

#include "adapter/PluginCore.h"
#include "effect/Vesk.h"
#include "engine/Constants.h"
#include "engine/Parameters.h"
#include "tools/TestHost.h"
#ifdef FERROX_LV2_DSP_PATH
#include "lv2/Instance.h"
#include "lv2/PortUnits.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#endif

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace ferrox {
namespace {

using test::ClapInstance;
using test::ClapModule;
using test::EventList;

constexpr const char* kId = "com.vesk-sonics.ferrox";
constexpr std::uint32_t kProgramParam = 96;
constexpr std::uint32_t kBlock = 512;

const ClapModule& module() {
    static ClapModule m(FERROX_CLAP_PATH);
    return m;
}

std::vector<float> impulseAt(std::size_t n, std::size_t at) {
    std::vector<float> x(n, 0.0f);
    x[at] = 1.0f;
    return x;
}

TEST(ClapPlugin, TheModuleDescribesOneStereoEffectWithAMidiInputAndNoLatency) {
    ASSERT_TRUE(module().ok()) << module().error();
    const clap_plugin_factory_t* f = module().pluginFactory();
    ASSERT_EQ(f->get_plugin_count(f), 1u);
    const clap_plugin_descriptor_t* d = f->get_plugin_descriptor(f, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->id, kId);
    EXPECT_STREQ(d->name, "Ferrox");
    EXPECT_STREQ(d->vendor, "Vesk-sonics Labs");
    std::vector<std::string> features;
    for (const char* const* x = d->features; *x; ++x)
        features.emplace_back(*x);
    EXPECT_NE(std::find(features.begin(), features.end(), "audio-effect"), features.end());
    EXPECT_EQ(f->create_plugin(f, nullptr, kId), nullptr);

    ClapInstance p(module(), kId);
    ASSERT_TRUE(p.ok());
    ASSERT_TRUE(p.audioPorts && p.notePorts && p.latency && p.params && p.state && p.gui && p.timers &&
                p.fds);
    for (bool input : {true, false}) {
        ASSERT_EQ(p.audioPorts->count(p.raw(), input), 1u);
        clap_audio_port_info_t info{};
        ASSERT_TRUE(p.audioPorts->get(p.raw(), 0, input, &info));
        EXPECT_EQ(info.channel_count, 2u);
        EXPECT_STREQ(info.port_type, CLAP_PORT_STEREO);
        EXPECT_TRUE(info.flags & CLAP_AUDIO_PORT_IS_MAIN);
    }
    ASSERT_EQ(p.notePorts->count(p.raw(), true), 1u);
    EXPECT_EQ(p.notePorts->count(p.raw(), false), 0u);
    clap_note_port_info_t note{};
    ASSERT_TRUE(p.notePorts->get(p.raw(), 0, true, &note));
    EXPECT_TRUE(note.supported_dialects & CLAP_NOTE_DIALECT_MIDI);
    EXPECT_EQ(p.latency->get(p.raw()), 0u);
}

// The parameters are the VST build's, with the same names, in the same order, and the programs follow.
TEST(ClapParams, TheListIsTheVstBuildsNinetySixAndTheProgram) {
    ClapInstance p(module(), kId);
    ASSERT_TRUE(p.ok());
    TestHost vst;
    ASSERT_TRUE(vst.load(FERROX_PLUGIN_PATH)) << vst.lastError();
    ASSERT_EQ(p.params->count(p.raw()), 97u);
    for (std::uint32_t i = 0; i < 97; ++i) {
        clap_param_info_t info{};
        ASSERT_TRUE(p.params->get_info(p.raw(), i, &info));
        EXPECT_EQ(info.id, i);
        if (i == kProgramParam) {
            EXPECT_STREQ(info.name, "Program");
            EXPECT_EQ(info.max_value, 60.0);
            continue;
        }
        EXPECT_EQ(info.name, vst.parameterName(static_cast<int>(i))) << i;
        EXPECT_EQ(static_cast<bool>(info.flags & CLAP_PARAM_IS_AUTOMATABLE), i < 48) << i;
        // A new instance shows the default the list names (the controller map comes from the machine's
        // settings, which other tests change).
        if (i < 48) {
            EXPECT_EQ(p.value(i), info.default_value) << info.name;
        }
    }
    clap_param_info_t info{};
    EXPECT_FALSE(p.params->get_info(p.raw(), 97, &info));
}

// value -> text -> value gives the text again for every parameter, and the step itself for stepped ones.
TEST(ClapParams, EveryValueTextReadsBackAsItsValue) {
    ClapInstance p(module(), kId);
    ASSERT_TRUE(p.ok());
    for (std::uint32_t id = 0; id < 97; ++id) {
        clap_param_info_t info{};
        ASSERT_TRUE(p.params->get_info(p.raw(), id, &info));
        std::vector<double> values;
        if (info.flags & CLAP_PARAM_IS_STEPPED) {
            for (double s = info.min_value; s <= info.max_value; ++s)
                values.push_back(s);
        } else {
            values = {0.0, 0.0123, 0.25, 0.5, 0.77, 1.0};
        }
        for (double v : values) {
            const std::string text = p.text(id, v);
            SCOPED_TRACE(testing::Message() << info.name << " " << v << " \"" << text << "\"");
            double back = -1;
            ASSERT_TRUE(p.textToValue(id, text, back));
            EXPECT_EQ(p.text(id, back), text);
            if (info.flags & CLAP_PARAM_IS_STEPPED && id != kProgramParam) {
                EXPECT_EQ(back, v);
            }
        }
    }
    double v = 0;
    EXPECT_FALSE(p.textToValue(kMainIn, "loud", v));
    EXPECT_FALSE(p.textToValue(kModLfoWave, "square-ish", v));
    EXPECT_FALSE(p.textToValue(48, "200", v));
    EXPECT_TRUE(p.textToValue(kMainIn, "-oo dB", v));
    EXPECT_EQ(v, 0.0);
}

// The VST 2.4 build through the scripted VST host and the CLAP build through this one, given the same values
// before they start, render the same samples; the echo lies where the delay times put it. Values sent at the
// first block's start are where the CLAP build starts as well.
struct EchoCase {
    float left, right; // shares of the 1000 ms range
};

void expectEchoAt(const std::vector<float>& outL, const std::vector<float>& outR, std::size_t at, double rate,
                  const EchoCase& c) {
    const auto l = test::localPeaks(outL, 0.01f);
    const auto r = test::localPeaks(outR, 0.01f);
    ASSERT_EQ(l.size(), 2u);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(l[0], static_cast<long>(at));
    EXPECT_EQ(l[1] - l[0], static_cast<long>(kDelayRangeMs[2] * c.left * static_cast<float>(rate) / 1000.0f));
    EXPECT_EQ(r[1] - r[0],
              static_cast<long>(kDelayRangeMs[2] * c.right * static_cast<float>(rate) / 1000.0f));
}

TEST(ClapAudio, TheEchoIsTheVstBuildsToTheSample) {
    const double rate = 48000.0;
    const std::size_t n = static_cast<std::size_t>(rate * 0.8);
    const std::size_t at = 1000;
    const std::vector<float> in = impulseAt(n, at);
    for (const EchoCase c : {EchoCase{0.0123f, 0.0211f}, EchoCase{0.1f, 0.0537f}}) {
        SCOPED_TRACE(testing::Message() << c.left << " " << c.right);
        EventList events;
        events.paramValue(0, kVcoOn, 0);
        events.paramValue(0, kMainMix, 0.5);
        events.paramValue(0, kDlyLTime, c.left);
        events.paramValue(0, kDlyRTime, c.right);

        ClapInstance p(module(), kId);
        ASSERT_TRUE(p.ok());
        p.flush(events);
        ASSERT_TRUE(p.activate(rate, kBlock));
        std::vector<float> clapL, clapR;
        p.process(in, in, clapL, clapR);

        TestHost vst;
        ASSERT_TRUE(vst.load(FERROX_PLUGIN_PATH)) << vst.lastError();
        vst.open();
        vst.setSampleRate(static_cast<float>(rate));
        vst.setBlockSize(kBlock);
        vst.setParameter(kVcoOn, 0.25f); // step 0 of 2, as CLAP's step 0 sends it
        vst.setParameter(kMainMix, 0.5f);
        vst.setParameter(kDlyLTime, c.left);
        vst.setParameter(kDlyRTime, c.right);
        vst.resume();
        std::vector<float> vstL(n), vstR(n);
        for (std::size_t i = 0; i < n; i += kBlock) {
            const int frames = static_cast<int>(std::min<std::size_t>(kBlock, n - i));
            float* ins[2] = {const_cast<float*>(in.data() + i), const_cast<float*>(in.data() + i)};
            float* outs[2] = {vstL.data() + i, vstR.data() + i};
            vst.processReplacing(ins, outs, frames);
        }
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(clapL[i], vstL[i]) << "left, sample " << i;
            ASSERT_EQ(clapR[i], vstR[i]) << "right, sample " << i;
        }
        expectEchoAt(clapL, clapR, at, rate, c);

        ClapInstance q(module(), kId);
        ASSERT_TRUE(q.activate(rate, kBlock));
        std::vector<float> firstL, firstR;
        q.process(in, in, firstL, firstR, events);
        expectEchoAt(firstL, firstR, at, rate, c);
    }
}

// The tempo of the host's transport drives a note-synchronised delay: a quarter note is 60000 / bpm ms
// (without a transport, 120 BPM).
TEST(ClapAudio, TheTransportsTempoDrivesTheSynchronisedDelay) {
    const struct {
        double bpm; // 0: no transport
        double rate;
    } cases[] = {{0.0, 44100.0}, {100.0, 44100.0}, {150.0, 48000.0}, {96.0, 48000.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bpm);
        ClapInstance p(module(), kId);
        ASSERT_TRUE(p.ok());
        EventList set;
        set.paramValue(0, kVcoOn, 0);
        set.paramValue(0, kDlyLMode, 1); // note
        set.paramValue(0, kDlyLDen, 3);  // 1/4
        p.flush(set);
        ASSERT_TRUE(p.activate(c.rate, kBlock));
        if (c.bpm > 0.0) p.setTransport(c.bpm, true);
        const std::size_t settle = static_cast<std::size_t>(c.rate); // a new delay time fades in
        const std::size_t n = settle + static_cast<std::size_t>(c.rate * 0.7);
        std::vector<float> outL, outR;
        p.process(impulseAt(n, settle), std::vector<float>(n, 0.0f), outL, outR);
        const long expected = test::quarterNoteSamples(c.bpm, c.rate);
        const auto l = test::localPeaks(outL, 0.01f);
        ASSERT_EQ(l.size(), 2u);
        EXPECT_EQ(l[1] - l[0], expected);
    }
}

// A value the host sets outside processing comes back; a delay's mode rewrites its range and time and the
// host hears the new values; a MIDI controller mapped by default moves its parameter at its frame.
TEST(ClapParams, ValuesComeBackAndTheEffectsRewritesReachTheHost) {
    ClapInstance p(module(), kId);
    ASSERT_TRUE(p.ok());
    EventList set;
    set.paramValue(0, kMainMix, 0.3);
    set.paramValue(0, kFltType, 2);
    set.paramValue(0, 50, 128); // "CC# Main Mix": not assigned
    set.paramValue(0, kDlyLMode, 1);
    p.flush(set);
    EXPECT_FLOAT_EQ(static_cast<float>(p.value(kMainMix)), 0.3f);
    EXPECT_EQ(p.value(kFltType), 2.0);
    EXPECT_EQ(p.value(50), 128.0);
    EXPECT_EQ(p.value(kDlyLMode), 1.0);
    std::map<std::uint32_t, double> sent;
    for (std::uint32_t i = 0; i < p.sent().size(); ++i) {
        const clap_event_header_t* e = p.sent().at(i);
        if (e->type == CLAP_EVENT_PARAM_VALUE) {
            const auto* v = reinterpret_cast<const clap_event_param_value_t*>(e);
            sent[v->param_id] = v->value;
        }
    }
    ASSERT_EQ(sent.count(kDlyLRange), 1u);
    ASSERT_EQ(sent.count(kDlyLTime), 1u);
    EXPECT_EQ(sent[kDlyLRange], p.value(kDlyLRange));
    EXPECT_EQ(sent[kDlyLTime], p.value(kDlyLTime));

    // Bad values change nothing.
    EventList bad;
    bad.paramValue(0, kMainMix, NAN);
    bad.paramValue(0, 500, 1.0);
    p.flush(bad);
    EXPECT_FLOAT_EQ(static_cast<float>(p.value(kMainMix)), 0.3f);

    // The controller assigned to "Main In", sent through the note port, moves it.
    EventList assign;
    assign.paramValue(0, 48 + kMainIn, 20);
    p.flush(assign);
    ASSERT_TRUE(p.activate(48000.0, kBlock));
    EventList midi;
    midi.midi(100, 0xB3, 20, 0);
    std::vector<float> silence(kBlock, 0.0f), outL, outR;
    p.process(silence, silence, outL, outR, midi);
    EXPECT_EQ(p.value(kMainIn), 0.0);
}

// Events a host should not send change nothing and leave the output finite: too short for their type, of
// another event space, past the block's end, out of order, with values that are not numbers or ids beyond the
// list, MIDI that is not a channel message.
TEST(ClapEvents, MalformedEventsChangeNothingAndTheOutputStaysFinite) {
    ClapInstance p(module(), kId);
    ASSERT_TRUE(p.ok());
    ASSERT_TRUE(p.activate(48000.0, kBlock));
    std::vector<double> before;
    for (std::uint32_t i = 0; i < 97; ++i)
        before.push_back(p.value(i));
    EventList bad;
    clap_event_param_value_t shortValue{};
    shortValue.header = {sizeof(clap_event_header_t), 10, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE,
                         0};
    bad.add(shortValue.header);
    clap_event_param_value_t otherSpace{};
    otherSpace.header = {sizeof otherSpace, 20, 7, CLAP_EVENT_PARAM_VALUE, 0};
    otherSpace.param_id = kMainMix;
    otherSpace.value = 1.0;
    bad.add(otherSpace.header);
    bad.paramValue(30, kMainOut, NAN);
    bad.paramValue(40, kMainOut, INFINITY);
    bad.paramValue(50, 4000, 0.5);
    bad.paramValue(60, kProgramParam, 900);
    bad.paramValue(70, kProgramParam, -3);
    bad.midi(80, 0xF0, 0x7E, 0x7F);
    bad.midi(90, 0x20, 0x20, 0x20);  // no status byte
    bad.paramValue(5, kMainIn, NAN); // before the frame of the event ahead of it
    bad.paramValue(100000, kMainOut, NAN);
    std::vector<float> in(4 * kBlock, 0.5f), outL, outR;
    p.process(in, in, outL, outR, bad);
    EXPECT_FALSE(p.serviceCallback()) << "no program was asked for";
    for (std::uint32_t i = 0; i < 97; ++i)
        EXPECT_EQ(p.value(i), before[i]) << i;
    for (std::size_t i = 0; i < outL.size(); ++i) {
        ASSERT_TRUE(std::isfinite(outL[i]) && std::isfinite(outR[i])) << i;
    }
}

// The Program parameter selects a program on the main thread; the host hears its values and its number.
TEST(ClapPrograms, TheProgramParameterSelectsAProgram) {
    ClapInstance p(module(), kId);
    ASSERT_TRUE(p.ok());
    ClapInstance reference(module(), kId);
    ASSERT_TRUE(reference.ok());
    const std::string name = p.text(kProgramParam, 7);
    EXPECT_NE(name, p.text(kProgramParam, 0));
    EventList choose;
    choose.paramValue(0, kProgramParam, 7);
    p.flush(choose);
    ASSERT_TRUE(p.serviceCallback());
    EXPECT_EQ(p.value(kProgramParam), 7.0);
    EXPECT_GT(p.flushRequests, 0);
    p.serviceCallback();
    p.flush(EventList());
    bool programSent = false;
    int valuesSent = 0;
    for (std::uint32_t i = 0; i < p.sent().size(); ++i) {
        const auto* e = p.sent().at(i);
        if (e->type != CLAP_EVENT_PARAM_VALUE) continue;
        const auto* v = reinterpret_cast<const clap_event_param_value_t*>(e);
        if (v->param_id == kProgramParam)
            programSent = v->value == 7.0;
        else
            ++valuesSent;
    }
    EXPECT_TRUE(programSent);
    EXPECT_EQ(valuesSent, 48);
    // Program 7's values differ from program 0's somewhere.
    int differing = 0;
    for (std::uint32_t i = 0; i < 48; ++i)
        differing += p.value(i) != reference.value(i);
    EXPECT_GT(differing, 0);
}

// ---------------------------------------------------------------------------------------------------------------
// State.

void render(ClapInstance& p, std::vector<float>& outL, std::vector<float>& outR) {
    ASSERT_TRUE(p.activate(44100.0, kBlock));
    const std::vector<float> in = impulseAt(44100, 300);
    p.process(in, in, outL, outR);
}

TEST(ClapState, ASavedStateRestoresEveryValueAndTheSound) {
    ClapInstance a(module(), kId);
    ASSERT_TRUE(a.ok());
    EventList set;
    set.paramValue(0, kProgramParam, 3);
    a.flush(set);
    a.serviceCallback();
    EventList edits;
    edits.paramValue(0, kVcoOn, 0);
    edits.paramValue(0, kDlyLTime, 0.031);
    edits.paramValue(0, kDlyLFb, 0.4);
    edits.paramValue(0, 48 + kDlyLFb, 21); // controller 21 for "DlyL Fb"
    a.flush(edits);
    const std::vector<unsigned char> blob = a.save();
    ASSERT_FALSE(blob.empty());

    ClapInstance b(module(), kId);
    ASSERT_TRUE(b.ok());
    ASSERT_TRUE(b.load(blob));
    EXPECT_GT(b.rescans, 0);
    for (std::uint32_t i = 0; i < 97; ++i)
        EXPECT_EQ(b.value(i), a.value(i)) << i;
    EXPECT_EQ(b.value(48 + kDlyLFb), 21.0);
    EXPECT_EQ(b.save(), blob);

    ClapInstance fresh(module(), kId);
    ASSERT_TRUE(fresh.load(blob));
    std::vector<float> l1, r1, l2, r2;
    render(fresh, l1, r1);
    ClapInstance again(module(), kId);
    ASSERT_TRUE(again.load(b.save()));
    render(again, l2, r2);
    EXPECT_EQ(l1, l2);
    EXPECT_EQ(r1, r2);
}

// A damaged blob, cut short, padded or of another kind, is refused and changes nothing.
TEST(ClapState, ADamagedStateIsRefusedAndChangesNothing) {
    ClapInstance a(module(), kId);
    ASSERT_TRUE(a.ok());
    const std::vector<unsigned char> good = a.save();
    ClapInstance b(module(), kId);
    ASSERT_TRUE(b.ok());
    EventList set;
    set.paramValue(0, kMainMix, 0.9);
    b.flush(set);
    const std::vector<unsigned char> before = b.save();
    std::vector<std::vector<unsigned char>> damaged = {
        {}, {good.begin(), good.begin() + 100}, good, good, good};
    damaged[3].push_back(0);
    damaged[4][20] ^= 0xFF; // inside the bank file's header
    damaged[2][0] = 'X';
    for (const auto& blob : damaged) {
        EXPECT_FALSE(b.load(blob));
        EXPECT_EQ(b.save(), before);
    }
}

#ifdef FERROX_LV2_DSP_PATH
// The LV2 build's state (its bank, controller and program pieces) joined into the blob restores the same
// sound in the CLAP build, and the CLAP build's blob the same sound in the LV2 build.
class Lv2Side {
public:
    Lv2Side() {
        library = dlopen(FERROX_LV2_DSP_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!library) return;
        auto fn = reinterpret_cast<const LV2_Descriptor* (*)(uint32_t)>(dlsym(library, "lv2_descriptor"));
        descriptor = fn ? fn(0) : nullptr;
        map.handle = this;
        map.map = [](LV2_URID_Map_Handle h, const char* uri) -> LV2_URID {
            auto& uris = static_cast<Lv2Side*>(h)->uris;
            for (std::size_t i = 0; i < uris.size(); ++i)
                if (uris[i] == uri) return static_cast<LV2_URID>(i + 1);
            uris.emplace_back(uri);
            return static_cast<LV2_URID>(uris.size());
        };
        mapFeature = {LV2_URID__map, &map};
        features[0] = &mapFeature;
        features[1] = nullptr;
    }
    ~Lv2Side() {
        if (handle) {
            descriptor->deactivate(handle);
            descriptor->cleanup(handle);
        }
        if (library) dlclose(library);
    }
    bool ok() const { return handle != nullptr; }

    bool instantiate(double rate) {
        if (!descriptor) return false;
        handle = descriptor->instantiate(descriptor, rate, FERROX_LV2_BUNDLE, features);
        if (!handle) return false;
        for (int i = 0; i < 48; ++i) {
            controls[i] = lv2::portRange(i).defaultValue;
            descriptor->connect_port(handle, lv2::parameterPort(i), &controls[i]);
        }
        for (LV2_Atom_Sequence* s : {&events, &times}) {
            s->atom.size = sizeof(LV2_Atom_Sequence_Body);
            s->atom.type = map.map(map.handle, LV2_ATOM__Sequence);
        }
        descriptor->connect_port(handle, lv2::kEventsIn, &events);
        descriptor->connect_port(handle, lv2::kTimeIn, &times);
        state = static_cast<const LV2_State_Interface*>(descriptor->extension_data(LV2_STATE__interface));
        return state != nullptr;
    }
    Vesk& effect() { return static_cast<lv2::Instance*>(handle)->effect(); }

    adapter::StatePieces save() {
        stored.clear();
        state->save(handle, &Lv2Side::store, this, 0, nullptr);
        adapter::StatePieces pieces;
        const auto& bank = stored[map.map(map.handle, "urn:vesk-sonics:ferrox#bank")];
        const auto& midi = stored[map.map(map.handle, "urn:vesk-sonics:ferrox#controllers")];
        const auto& program = stored[map.map(map.handle, "urn:vesk-sonics:ferrox#program")];
        pieces.bank = bank.data();
        pieces.bankSize = bank.size();
        pieces.controllers = midi.data();
        pieces.controllersSize = midi.size();
        if (program.size() == 4) std::memcpy(&pieces.program, program.data(), 4);
        return pieces;
    }
    bool restore(const adapter::StatePieces& pieces) {
        stored.clear();
        stored[map.map(map.handle, "urn:vesk-sonics:ferrox#bank")].assign(pieces.bank,
                                                                          pieces.bank + pieces.bankSize);
        stored[map.map(map.handle, "urn:vesk-sonics:ferrox#controllers")].assign(
            pieces.controllers, pieces.controllers + pieces.controllersSize);
        auto& program = stored[map.map(map.handle, "urn:vesk-sonics:ferrox#program")];
        program.resize(4);
        std::memcpy(program.data(), &pieces.program, 4);
        return state->restore(handle, &Lv2Side::retrieve, this, 0, nullptr) == LV2_STATE_SUCCESS;
    }
    void render(std::vector<float>& outL, std::vector<float>& outR) {
        descriptor->activate(handle);
        const std::vector<float> in = impulseAt(44100, 300);
        outL.assign(in.size(), 0.0f);
        outR.assign(in.size(), 0.0f);
        for (std::size_t i = 0; i < in.size(); i += kBlock) {
            const auto frames = static_cast<std::uint32_t>(std::min<std::size_t>(kBlock, in.size() - i));
            descriptor->connect_port(handle, lv2::kAudioInLeft, const_cast<float*>(in.data() + i));
            descriptor->connect_port(handle, lv2::kAudioInRight, const_cast<float*>(in.data() + i));
            descriptor->connect_port(handle, lv2::kAudioOutLeft, outL.data() + i);
            descriptor->connect_port(handle, lv2::kAudioOutRight, outR.data() + i);
            descriptor->run(handle, frames);
        }
    }
    float controls[48] = {};

private:
    static LV2_State_Status store(LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t,
                                  uint32_t) {
        auto& bytes = static_cast<Lv2Side*>(h)->stored[key];
        bytes.assign(static_cast<const unsigned char*>(value),
                     static_cast<const unsigned char*>(value) + size);
        return LV2_STATE_SUCCESS;
    }
    static const void* retrieve(LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type,
                                uint32_t* flags) {
        Lv2Side* self = static_cast<Lv2Side*>(h);
        auto it = self->stored.find(key);
        if (it == self->stored.end()) return nullptr;
        *size = it->second.size();
        *type = self->map.map(self->map.handle,
                              key == self->map.map(self->map.handle, "urn:vesk-sonics:ferrox#program")
                                  ? LV2_ATOM__Int
                                  : LV2_ATOM__Chunk);
        *flags = LV2_STATE_IS_POD;
        return it->second.data();
    }

    void* library = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle handle = nullptr;
    const LV2_State_Interface* state = nullptr;
    std::vector<std::string> uris;
    LV2_URID_Map map{};
    LV2_Feature mapFeature{};
    const LV2_Feature* features[2] = {};
    LV2_Atom_Sequence events{};
    LV2_Atom_Sequence times{};
    std::map<uint32_t, std::vector<unsigned char>> stored;
};

TEST(ClapState, TheLv2BuildsStateRestoresTheSameSoundBothWays) {
    // An LV2 instance moved away from the defaults: a program, port values, a controller.
    Lv2Side source;
    ASSERT_TRUE(source.instantiate(44100.0));
    source.effect().selectProgram(5);
    source.controls[kVcoOn] = 0;
    source.controls[kDlyRTime] = 0.047f;
    source.controls[kMainMix] = 70.0f;
    source.effect().assignController(kRvbAmt, 93);
    std::vector<float> ignoredL, ignoredR;
    source.render(ignoredL, ignoredR); // applies the ports
    const adapter::StatePieces pieces = source.save();
    ASSERT_EQ(pieces.bankSize, 13181u);
    ASSERT_EQ(pieces.controllersSize, 197u);
    ASSERT_EQ(pieces.program, 5);
    const std::vector<unsigned char> blob = adapter::joinState(pieces);

    Lv2Side lv2;
    ASSERT_TRUE(lv2.instantiate(44100.0));
    ASSERT_TRUE(lv2.restore(pieces));
    std::vector<float> lv2L, lv2R;
    lv2.render(lv2L, lv2R);

    ClapInstance clap(module(), kId);
    ASSERT_TRUE(clap.ok());
    ASSERT_TRUE(clap.load(blob));
    EXPECT_EQ(clap.value(kProgramParam), 5.0);
    EXPECT_EQ(clap.value(48 + kRvbAmt), 93.0);
    for (int i = 0; i < 48; ++i) {
        adapter::ParameterInfo info;
        ASSERT_TRUE(adapter::parameterInfo(i, info));
        const float v = lv2.effect().getParameter(i);
        EXPECT_EQ(clap.value(static_cast<std::uint32_t>(i)),
                  info.kind == adapter::ParameterKind::Continuous ? v : adapter::stepOfValue(i, v))
            << info.name;
    }
    std::vector<float> clapL, clapR;
    render(clap, clapL, clapR);
    ASSERT_EQ(clapL.size(), lv2L.size());
    EXPECT_EQ(clapL, lv2L);
    EXPECT_EQ(clapR, lv2R);
    EXPECT_GT(test::localPeaks(clapR, 0.01f).size(), 1u) << "the state's echo is heard";

    // And back: the CLAP build's blob, split into its pieces, in a new LV2 instance.
    adapter::StatePieces back;
    const std::vector<unsigned char> saved = clap.save();
    ASSERT_TRUE(adapter::splitState(saved.data(), saved.size(), back));
    Lv2Side other;
    ASSERT_TRUE(other.instantiate(44100.0));
    ASSERT_TRUE(other.restore(back));
    std::vector<float> otherL, otherR;
    other.render(otherL, otherR);
    EXPECT_EQ(otherL, clapL);
    EXPECT_EQ(otherR, clapR);
}
#endif

// ---------------------------------------------------------------------------------------------------------------
// The editor and the instance's life.

TEST(ClapGui, ThePanelOpensInTheHostsWindowOnItsTimerAndDescriptorAndCloses) {
#ifndef FERROX_HAS_EDITOR
    // Built without the editor: there is no GUI to create.
    ClapInstance bare(module(), kId);
    ASSERT_TRUE(bare.ok());
    EXPECT_FALSE(bare.gui->create(bare.raw(), CLAP_WINDOW_API_X11, false));
    return;
#endif
    ferrox_test::Xvfb& x = ferrox_test::Xvfb::shared();
    ASSERT_TRUE(x.ok());
    test::XParent parent(x.display());
    ASSERT_TRUE(parent.ok());

    ClapInstance p(module(), kId);
    ASSERT_TRUE(p.ok());
    EXPECT_TRUE(p.gui->is_api_supported(p.raw(), CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE(p.gui->is_api_supported(p.raw(), CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE(p.gui->create(p.raw(), CLAP_WINDOW_API_WAYLAND, false));
    const int fdsBefore = ferrox_test::openFileCount();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(p.gui->create(p.raw(), CLAP_WINDOW_API_X11, false));
        std::uint32_t w = 0;
        std::uint32_t h = 0;
        ASSERT_TRUE(p.gui->get_size(p.raw(), &w, &h));
        EXPECT_GE(w, 875u);
        EXPECT_GE(h, 171u);
        EXPECT_FALSE(p.gui->can_resize(p.raw()));
        clap_window_t window{};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent.id();
        ASSERT_TRUE(p.gui->set_parent(p.raw(), &window));
        EXPECT_TRUE(p.gui->show(p.raw()));
        ASSERT_EQ(p.timers_.size(), 1u);
        EXPECT_LE(p.timers_.begin()->second, 40u);
        ASSERT_EQ(p.fds_.size(), 1u);
        EXPECT_EQ(p.fds_.begin()->second, static_cast<clap_posix_fd_flags_t>(CLAP_POSIX_FD_READ));
        for (int i = 0; i < 5; ++i) {
            p.timers->on_timer(p.raw(), p.timers_.begin()->first);
            p.fds->on_fd(p.raw(), p.fds_.begin()->first, CLAP_POSIX_FD_READ);
        }
        EXPECT_EQ(parent.children(), 1);
        p.gui->destroy(p.raw());
        EXPECT_EQ(parent.children(), 0);
        EXPECT_TRUE(p.timers_.empty());
        EXPECT_TRUE(p.fds_.empty());
    }
    EXPECT_EQ(ferrox_test::openFileCount(), fdsBefore);
}

// 100 instances made, activated, run, and destroyed leave no descriptor and no memory behind.
TEST(ClapLife, AHundredInstancesLeaveNoDescriptorAndNoMemoryBehind) {
    const std::vector<float> in(kBlock, 0.25f);
    auto cycle = [&] {
        ClapInstance p(module(), kId);
        ASSERT_TRUE(p.ok());
        ASSERT_TRUE(p.activate(48000.0, kBlock));
        std::vector<float> l, r;
        p.process(in, in, l, r);
        ASSERT_FALSE(p.save().empty());
    };
    for (int i = 0; i < 3; ++i)
        cycle();
    const int fds = ferrox_test::openFileCount();
    // Small blocks from the arena, large ones (the delay lines) mapped on their own.
    auto inUse = [] {
        const struct mallinfo2 m = mallinfo2();
        return m.uordblks + m.hblkhd;
    };
    const std::size_t heap = inUse();
    for (int i = 0; i < 100; ++i)
        cycle();
    EXPECT_EQ(ferrox_test::openFileCount(), fds);
    const std::size_t after = inUse();
    // One instance holds megabytes of delay lines: a leak of one per cycle would be hundreds of them.
    EXPECT_LT(after > heap ? after - heap : 0, std::size_t{256} * 1024);
}

} // namespace
} // namespace ferrox
