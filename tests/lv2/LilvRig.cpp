// The lilv test host.
#include "tests/lv2/LilvRig.h"

#include "effect/Vesk.h"

#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/presets/presets.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <cstring>

namespace ferrox::test {

// Hosts the plug-in inside the test process. A rig loads the bundle and owns the URID table;
// instances borrow both, so the rig must outlive them. Audio, events and control values pass
// through memory whose addresses the plug-in gets once, at construction, so a test moves a port by
// writing a float that the next run picks up. Processing cuts the input into blocks and rebuilds
// the event sequence before each one. State travels either through lilv, with callbacks that read
// and write the control values, or straight through the plug-in's state interface as a map keyed
// by URI.
UridMap::UridMap() {
    uris_.emplace_back(); // URID 0 is no URI
    // The C callbacks get the object back through this handle, so the features work only while the
    // map stays at this address.
    map_.handle = this;
    map_.map = [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*>(h)->map(uri); };
    unmap_.handle = this;
    unmap_.unmap = [](LV2_URID_Unmap_Handle h, LV2_URID urid) {
        return static_cast<UridMap*>(h)->unmap(urid);
    };
}

LV2_URID UridMap::map(const char* uri) {
    // The search starts past the placeholder and makes mapping repeatable: a known URI gets its
    // old number. On a new map the first URI lands at index 1 and the second at 2.
    for (size_t i = 1; i < uris_.size(); ++i)
        if (uris_[i] == uri) return static_cast<LV2_URID>(i);
    uris_.emplace_back(uri);
    return static_cast<LV2_URID>(uris_.size() - 1);
}

const char* UridMap::unmap(LV2_URID urid) const {
    return urid > 0 && urid < uris_.size() ? uris_[urid].c_str() : nullptr;
}

LilvRig::LilvRig(const std::string& bundleFolder) {
    world_ = lilv_world_new();
    // The slash matters: a bundle URI names a folder and has to end with one.
    LilvNode* bundle = lilv_new_file_uri(world_, nullptr, (bundleFolder + "/").c_str());
    lilv_world_load_bundle(world_, bundle);
    lilv_node_free(bundle);
    LilvNode* uri = lilv_new_uri(world_, ferrox::lv2::kPluginUri);
    // A null result means the bundle did not describe this URI, and ok() reports it. The plug-in
    // belongs to the world, so it is not freed on its own.
    plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
    lilv_node_free(uri);
    mapFeature_ = {LV2_URID__map, urids_.mapFeature()};
    unmapFeature_ = {LV2_URID__unmap, urids_.unmapFeature()};
    // The list ends in null, as LV2 expects, and points at members of this rig.
    featureList_ = {&mapFeature_, &unmapFeature_, nullptr};
}

LilvRig::~LilvRig() {
    lilv_world_free(world_);
}

int LilvRig::portIndex(const std::string& symbol) {
    LilvNode* s = lilv_new_string(world_, symbol.c_str());
    const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin_, s);
    lilv_node_free(s);
    // An unknown symbol gives -1, which no real port index can be.
    return port ? static_cast<int>(lilv_port_get_index(plugin_, port)) : -1;
}

std::map<std::string, std::string> LilvRig::presets() {
    std::map<std::string, std::string> out;
    LilvNode* presetClass = lilv_new_uri(world_, LV2_PRESETS__Preset);
    LilvNode* label = lilv_new_uri(world_, LILV_NS_RDFS "label");
    LilvNodes* related = lilv_plugin_get_related(plugin_, presetClass);
    LILV_FOREACH(nodes, i, related) {
        const LilvNode* preset = lilv_nodes_get(related, i);
        // A preset's label may sit in a file of its own that the bundle's manifest only refers to,
        // so the resource is loaded before the label is looked up.
        lilv_world_load_resource(world_, preset);
        LilvNodes* labels = lilv_world_find_nodes(world_, preset, label, nullptr);
        out[lilv_node_as_uri(preset)] = labels ? lilv_node_as_string(lilv_nodes_get_first(labels)) : "";
        lilv_nodes_free(labels);
    }
    lilv_nodes_free(related);
    lilv_node_free(label);
    lilv_node_free(presetClass);
    return out;
}

Lv2Instance::Lv2Instance(LilvRig& rig, double sampleRate, int maxBlock, Buffers buffers)
    : rig_(rig), maxBlock_(maxBlock), maxBlockOption_(maxBlock) {
    UridMap& u = rig.urids();
    options_[0] = {LV2_OPTIONS_INSTANCE,
                   0,
                   u.map(LV2_BUF_SIZE__maxBlockLength),
                   sizeof(std::int32_t),
                   u.map(LV2_ATOM__Int),
                   &maxBlockOption_};
    options_[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    const LV2_Feature mapFeature = {LV2_URID__map, u.mapFeature()};
    const LV2_Feature optionsFeature = {LV2_OPTIONS__options, options_.data()};
    const LV2_Feature* features[] = {&mapFeature, &optionsFeature, nullptr};
    instance_ = lilv_plugin_instantiate(rig.plugin(), sampleRate, features);
    if (!instance_) return;
    for (auto& a : audio_)
        a.assign(static_cast<size_t>(maxBlock), 0.0f);
    controls_.assign(static_cast<size_t>(ferrox::kNumOwnParameters), 0.0f);
    // Every port starts at its default, as a host sets it.
    std::vector<float> defaults(lilv_plugin_get_num_ports(rig.plugin()));
    lilv_plugin_get_port_ranges_float(rig.plugin(), nullptr, nullptr, defaults.data());
    for (int i = 0; i < ferrox::kNumOwnParameters; ++i)
        controls_[static_cast<size_t>(i)] = defaults[ferrox::lv2::parameterPort(i)];
    sequence_.assign(8192, 0);
    timeSequence_.assign(1024, 0);
    lv2_atom_forge_init(&forge_, u.mapFeature());
    inBuffer_[0] = audio_[0].data();
    inBuffer_[1] = audio_[1].data();
    outBuffer_[0] =
        buffers == Buffers::Separate ? audio_[2].data() : inBuffer_[buffers == Buffers::Crossed ? 1 : 0];
    outBuffer_[1] =
        buffers == Buffers::Separate ? audio_[3].data() : inBuffer_[buffers == Buffers::Crossed ? 0 : 1];
    lilv_instance_connect_port(instance_, ferrox::lv2::kAudioInLeft, inBuffer_[0]);
    lilv_instance_connect_port(instance_, ferrox::lv2::kAudioInRight, inBuffer_[1]);
    lilv_instance_connect_port(instance_, ferrox::lv2::kAudioOutLeft, outBuffer_[0]);
    lilv_instance_connect_port(instance_, ferrox::lv2::kAudioOutRight, outBuffer_[1]);
    lilv_instance_connect_port(instance_, ferrox::lv2::kEventsIn, sequence_.data());
    lilv_instance_connect_port(instance_, ferrox::lv2::kTimeIn, timeSequence_.data());
    for (int i = 0; i < ferrox::kNumOwnParameters; ++i)
        lilv_instance_connect_port(instance_, ferrox::lv2::parameterPort(i),
                                   &controls_[static_cast<size_t>(i)]);
    lilv_instance_activate(instance_);
}

Lv2Instance::~Lv2Instance() {
    if (!instance_) return;
    lilv_instance_deactivate(instance_);
    lilv_instance_free(instance_);
}

ferrox::lv2::Instance& Lv2Instance::handle() {
    // Needs an instance that was created, so check ok() first.
    return *static_cast<ferrox::lv2::Instance*>(lilv_instance_get_handle(instance_));
}

void Lv2Instance::writeEvents(std::vector<std::uint64_t>& sequence, const std::vector<BlockEvent>& events,
                              bool timePort, std::uint32_t from, std::uint32_t frames) {
    UridMap& u = rig_.urids();
    lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<uint8_t*>(sequence.data()),
                              sequence.size() * sizeof(std::uint64_t));
    LV2_Atom_Forge_Frame seq;
    lv2_atom_forge_sequence_head(&forge_, &seq, 0);
    for (const BlockEvent& e : events) {
        if (e.onTimePort != timePort || e.frame < from || e.frame >= from + frames) continue;
        lv2_atom_forge_frame_time(&forge_, e.frame - from);
        if (!e.midi.empty()) {
            lv2_atom_forge_atom(&forge_, static_cast<uint32_t>(e.midi.size()), u.map(LV2_MIDI__MidiEvent));
            lv2_atom_forge_write(&forge_, e.midi.data(), static_cast<uint32_t>(e.midi.size()));
            continue;
        }
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object(&forge_, &object, 0, u.map(LV2_TIME__Position));
        if (e.bpm > 0.0) {
            lv2_atom_forge_key(&forge_, u.map(LV2_TIME__beatsPerMinute));
            lv2_atom_forge_float(&forge_, static_cast<float>(e.bpm));
        }
        lv2_atom_forge_key(&forge_, u.map(LV2_TIME__speed));
        lv2_atom_forge_float(&forge_, static_cast<float>(e.speed));
        if (e.bar >= 0) {
            lv2_atom_forge_key(&forge_, u.map(LV2_TIME__bar));
            lv2_atom_forge_long(&forge_, e.bar);
            lv2_atom_forge_key(&forge_, u.map(LV2_TIME__barBeat));
            lv2_atom_forge_float(&forge_, static_cast<float>(e.barBeat));
        }
        lv2_atom_forge_pop(&forge_, &object);
    }
    lv2_atom_forge_pop(&forge_, &seq);
}

void Lv2Instance::disconnect(std::uint32_t port) {
    lilv_instance_connect_port(instance_, port, nullptr);
}

void Lv2Instance::process(const std::vector<float>& inL, const std::vector<float>& inR,
                          std::vector<float>& outL, std::vector<float>& outR,
                          const std::vector<BlockEvent>& events) {
    const size_t total = std::min(inL.size(), inR.size());
    outL.assign(total, 0.0f);
    outR.assign(total, 0.0f);
    for (size_t at = 0; at < total; at += static_cast<size_t>(maxBlock_)) {
        const size_t n = std::min(total - at, static_cast<size_t>(maxBlock_));
        std::copy_n(inL.begin() + static_cast<long>(at), n, inBuffer_[0]);
        std::copy_n(inR.begin() + static_cast<long>(at), n, inBuffer_[1]);
        writeEvents(sequence_, events, false, static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(n));
        writeEvents(timeSequence_, events, true, static_cast<std::uint32_t>(at),
                    static_cast<std::uint32_t>(n));
        lilv_instance_run(instance_, static_cast<uint32_t>(n));
        std::copy_n(outBuffer_[0], n, outL.begin() + static_cast<long>(at));
        std::copy_n(outBuffer_[1], n, outR.begin() + static_cast<long>(at));
    }
}

// Called by lilv while saving. It hands out the host's own control value, not the effect's, so a
// parameter changed inside the effect does not show up here.
const void* Lv2Instance::portValue(const char* symbol, void* user, std::uint32_t* size, std::uint32_t* type) {
    auto* self = static_cast<Lv2Instance*>(user);
    const int index = ferrox::lv2::portParameter(static_cast<uint32_t>(self->rig_.portIndex(symbol)));
    if (index < 0) {
        *size = 0;
        *type = 0;
        return nullptr;
    }
    *size = sizeof(float);
    *type = self->rig_.urids().map(LV2_ATOM__Float);
    return &self->controls_[static_cast<size_t>(index)];
}

void Lv2Instance::setPortValue(const char* symbol, void* user, const void* value, std::uint32_t size,
                               std::uint32_t type) {
    auto* self = static_cast<Lv2Instance*>(user);
    const int index = ferrox::lv2::portParameter(static_cast<uint32_t>(self->rig_.portIndex(symbol)));
    // Anything but a single float for a parameter port is ignored and the control keeps its value.
    if (index < 0 || size != sizeof(float) || type != self->rig_.urids().map(LV2_ATOM__Float)) return;
    // Only the control changes here; the plug-in reads it at the next run, so run a block after a
    // restore before checking parameters.
    std::memcpy(&self->controls_[static_cast<size_t>(index)], value, sizeof(float));
}

LilvState* Lv2Instance::saveState() {
    // The caller owns the result and releases it with lilv_state_free. The null folders mean no
    // files are handled along with the state.
    return lilv_state_new_from_instance(rig_.plugin(), instance_, rig_.urids().mapFeature(), nullptr, nullptr,
                                        nullptr, nullptr, &Lv2Instance::portValue, this, 0, rig_.features());
}

void Lv2Instance::restoreState(const LilvState* state) {
    lilv_state_restore(state, instance_, &Lv2Instance::setPortValue, this, 0, rig_.features());
}

namespace {

// The state interface passes its callback a single handle, so this bundles the URID table with the
// map being filled.
struct PropertyStore {
    UridMap* urids;
    Lv2Instance::Properties* properties;
};

} // namespace

Lv2Instance::Properties Lv2Instance::saveProperties() {
    Properties out;
    PropertyStore store{&rig_.urids(), &out};
    const auto* iface = static_cast<const LV2_State_Interface*>(
        lilv_instance_get_extension_data(instance_, LV2_STATE__interface));
    if (!iface) return out;
    auto storeFunction = [](LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type,
                            uint32_t) {
        auto* s = static_cast<PropertyStore*>(h);
        // The bytes are copied because the plug-in's pointer need not outlive the call. A key
        // stored twice keeps the last value.
        const auto* bytes = static_cast<const std::uint8_t*>(value);
        (*s->properties)[s->urids->unmap(key)] = {s->urids->unmap(type),
                                                  std::vector<std::uint8_t>(bytes, bytes + size)};
        return LV2_STATE_SUCCESS;
    };
    iface->save(lilv_instance_get_handle(instance_), storeFunction, &store, LV2_STATE_IS_POD,
                rig_.features());
    return out;
}

LV2_State_Status Lv2Instance::restoreProperties(const Properties& properties) {
    const auto* iface = static_cast<const LV2_State_Interface*>(
        lilv_instance_get_extension_data(instance_, LV2_STATE__interface));
    if (!iface) return LV2_STATE_ERR_NO_FEATURE;
    struct Retrieve {
        UridMap* urids;
        const Properties* properties;
        uint32_t type;
    } retrieve{&rig_.urids(), &properties, 0};
    auto retrieveFunction = [](LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type,
                               uint32_t* flags) -> const void* {
        auto* r = static_cast<Retrieve*>(h);
        // The key was numbered by the same URID table, so unmapping it gives back the URI under
        // which the property was saved.
        const auto found = r->properties->find(r->urids->unmap(key));
        // Null tells the plug-in that the property is absent.
        if (found == r->properties->end()) return nullptr;
        *size = found->second.bytes.size();
        *type = r->urids->map(found->second.type.c_str());
        *flags = LV2_STATE_IS_POD;
        // Points into the caller's map, which stays unchanged until restore returns.
        return found->second.bytes.data();
    };
    // The plug-in's own status is passed on, so a test can tell a refused state from an accepted
    // one.
    return iface->restore(lilv_instance_get_handle(instance_), retrieveFunction, &retrieve, 0,
                          rig_.features());
}

vst::AEffect* Lv2Instance::effectRecord() {
    return handle().effect().getAeffect();
}

} // namespace ferrox::test
