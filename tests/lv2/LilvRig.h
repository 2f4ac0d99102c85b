// A small LV2 host on lilv for the tests: loads the bundle of this build, makes instances with a URID map and
// the options feature, connects the ports to its own buffers, runs blocks with an event sequence of MIDI and
// time:Position, and saves and restores state.
#pragma once

#include "lv2/Instance.h"
#include "vst/VstInterface.h"

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ferrox::test {

// URIs to numbers and back, for every instance of one rig.
class UridMap {
public:
    UridMap();
    LV2_URID map(const char* uri);
    const char* unmap(LV2_URID urid) const;
    LV2_URID_Map* mapFeature() { return &map_; }
    LV2_URID_Unmap* unmapFeature() { return &unmap_; }

private:
    std::vector<std::string> uris_;
    LV2_URID_Map map_;
    LV2_URID_Unmap unmap_;
};

// One event of a block: MIDI bytes, or a time:Position; on the event port or on the time port.
struct BlockEvent {
    std::uint32_t frame = 0;
    bool onTimePort = false;
    std::vector<std::uint8_t> midi; // empty for a position
    double bpm = 0.0;               // position fields; bpm 0: not sent
    double speed = 1.0;
    long bar = -1; // with barBeat; -1: neither sent
    double barBeat = 0.0;
};

class LilvRig;

// How the host gives the audio buffers: one per port, each output in its input's buffer, or crossed (left in
// shares with right out and right in with left out).
enum class Buffers { Separate, InPlace, Crossed };

class Lv2Instance {
public:
    Lv2Instance(LilvRig& rig, double sampleRate, int maxBlock, Buffers buffers = Buffers::Separate);
    ~Lv2Instance();
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    bool ok() const { return instance_ != nullptr; }
    ferrox::lv2::Instance& handle();
    vst::AEffect* effectRecord();

    // The control port of parameter i.
    float& port(int index) { return controls_[static_cast<size_t>(index)]; }
    // Leaves a port unconnected (connected to null), as a host may for an audio port it does not use.
    void disconnect(std::uint32_t port);
    // Runs the input through in blocks of maxBlock frames; events (frames counted from the start of the
    // whole input) go into the block they fall in. Output replaces out.
    void process(const std::vector<float>& inL, const std::vector<float>& inR, std::vector<float>& outL,
                 std::vector<float>& outR, const std::vector<BlockEvent>& events = {});

    // lilv's state of the instance (ports included) and its restore (ports set from it).
    LilvState* saveState();
    void restoreState(const LilvState* state);

    // The state interface driven directly: every property saved, as key URI -> (type URI, bytes).
    struct Property {
        std::string type;
        std::vector<std::uint8_t> bytes;
    };
    using Properties = std::map<std::string, Property>;
    Properties saveProperties();
    LV2_State_Status restoreProperties(const Properties& properties);

private:
    void writeEvents(std::vector<std::uint64_t>& sequence, const std::vector<BlockEvent>& events,
                     bool timePort, std::uint32_t from, std::uint32_t frames);
    static const void* portValue(const char* symbol, void* user, std::uint32_t* size, std::uint32_t* type);
    static void setPortValue(const char* symbol, void* user, const void* value, std::uint32_t size,
                             std::uint32_t type);

    LilvRig& rig_;
    LilvInstance* instance_ = nullptr;
    int maxBlock_;
    std::vector<float> audio_[4];
    // The buffers each audio port is connected to.
    float* inBuffer_[2] = {};
    float* outBuffer_[2] = {};
    std::vector<float> controls_;
    std::vector<std::uint64_t> sequence_;     // 8-byte aligned atom buffer of the event port
    std::vector<std::uint64_t> timeSequence_; // and of the time port
    LV2_Atom_Forge forge_;
    std::int32_t maxBlockOption_;
    std::array<LV2_Options_Option, 2> options_;
};

class LilvRig {
public:
    // Loads the bundle folder (nothing else of the system's plug-ins).
    explicit LilvRig(const std::string& bundleFolder);
    ~LilvRig();

    bool ok() const { return plugin_ != nullptr; }
    LilvWorld* world() { return world_; }
    const LilvPlugin* plugin() { return plugin_; }
    UridMap& urids() { return urids_; }
    const LV2_Feature* const* features() { return featureList_.data(); }
    // Port symbol -> index, from the description.
    int portIndex(const std::string& symbol);
    // The factory presets as the host lists them: preset URI -> label.
    std::map<std::string, std::string> presets();

private:
    LilvWorld* world_ = nullptr;
    const LilvPlugin* plugin_ = nullptr;
    UridMap urids_;
    LV2_Feature mapFeature_;
    LV2_Feature unmapFeature_;
    std::vector<const LV2_Feature*> featureList_;
};

} // namespace ferrox::test
