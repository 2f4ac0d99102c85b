// Writes the bundle's descriptions from the parameter table and the factory table:
//   ferrox-lv2-bundle <bundle folder> <DSP binary file name> [<UI binary file name>]
// manifest.ttl (the plug-in, its presets and, when named, the UI), Ferrox.ttl (ports) and presets.ttl.
#include "effect/ParameterTable.h"
#include "effect/Vesk.h"
#include "engine/Engine.h"
#include "engine/EngineState.h"
#include "lv2/Plugin.h"
#include "lv2/PortUnits.h"
#include "presets/FactoryPrograms.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace ferrox {
namespace lv2 {
namespace {

const char* const kPrefixes = "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
                              "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
                              "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                              "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
                              "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                              "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
                              "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
                              "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"
                              "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
                              "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                              "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                              "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                              "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                              "@prefix time: <http://lv2plug.in/ns/ext/time#> .\n"
                              "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
                              "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                              "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";

// A float that reads back as the same float, written as a Turtle decimal or double (never an integer).
std::string number(float x) {
    char text[32];
    // Nine significant digits tell any two floats apart: 0.1f is written as 0.100000001.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(x));
    std::string s = text;
    // A whole number prints without a point, and Turtle would read 1 as an integer, so it becomes
    // 1.0.
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    // Large or tiny values may print with an exponent and no point: 1e+10 becomes 1.0e+10.
    if (s.find('e') != std::string::npos && s.find('.') == std::string::npos) s.insert(s.find('e'), ".0");
    return s;
}

// Quotes text as a Turtle string, putting a backslash before each quote and backslash so neither
// ends the string early. The text must not be null.
std::string literal(const char* text) {
    std::string s = "\"";
    for (const char* c = text; *c; ++c) {
        if (*c == '"' || *c == '\\') s += '\\';
        s += *c;
    }
    return s + "\"";
}

// Numbers presets from one with at least two digits, so program 0 ends in #preset01. The angle
// brackets are part of the result, and callers print it as it stands.
std::string presetUri(int program) {
    char text[64];
    std::snprintf(text, sizeof text, "<%s#preset%02d>", kPluginUri, program + 1);
    return text;
}

void controlPort(std::ostream& out, int index, const EngineState& engine) {
    const ParameterDescription& p = kParameterDescriptions[index];
    const PortRange range = portRange(index);
    out << "  [\n    a lv2:InputPort , lv2:ControlPort ;\n";
    out << "    lv2:index " << parameterPort(index) << " ;\n";
    out << "    lv2:symbol \"" << portSymbol(index) << "\" ;\n";
    out << "    lv2:name " << literal(p.name) << " ;\n";
    out << "    lv2:default " << number(range.defaultValue) << " ;\n";
    out << "    lv2:minimum " << number(range.minimum) << " ;\n";
    out << "    lv2:maximum " << number(range.maximum);
    if (const char* unit = portUnit(index)) out << " ;\n    units:unit units:" << unit;
    if (p.kind == ParamKind::Switch) out << " ;\n    lv2:portProperty lv2:toggled";
    if (p.kind == ParamKind::Continuous && p.shown.logarithmic)
        out << " ;\n    lv2:portProperty pprops:logarithmic";
    if (p.kind == ParamKind::Stepped) {
        out << " ;\n    lv2:portProperty lv2:integer , lv2:enumeration";
        for (int step = 0; step < p.steps; ++step) {
            char text[kDisplayTextBytes];
            parameterDisplay(index, stepCenter(step, p.steps), engine, text);
            out << " ;\n    lv2:scalePoint [ rdfs:label " << literal(text) << " ; rdf:value "
                << number(static_cast<float>(step)) << " ]";
        }
    }
    out << "\n  ]";
}

// The licence, as its SPDX identifier's URI.
const char* const kLicenseUri = "http://spdx.org/licenses/GPL-3.0-or-later";

// The stereo groups of the audio ports: URI suffix, class, symbol, label.
struct PortGroup {
    const char* uriSuffix;
    const char* type;
    const char* symbol;
    const char* label;
};
const PortGroup kInputGroup = {"#in", "pg:InputGroup", "in", "Input"};
const PortGroup kOutputGroup = {"#out", "pg:OutputGroup", "out", "Output"};

std::string groupUri(const PortGroup& g) {
    return std::string("<") + kPluginUri + g.uriSuffix + ">";
}

void writePlugin(std::ostream& out, const char* uiUri) {
    auto engine = std::make_unique<EngineState>();
    engineConstruct(*engine);
    const std::string project = std::string("<") + kPluginUri + "#project>";
    out << kPrefixes;
    out << project << "\n  a doap:Project ;\n  doap:name " << literal(kEffectName) << " ;\n"
        << "  doap:license <" << kLicenseUri << "> ;\n"
        << "  doap:maintainer [ foaf:name " << literal(kVendorString) << " ] .\n\n";
    for (const PortGroup* g : {&kInputGroup, &kOutputGroup})
        out << groupUri(*g) << "\n  a pg:StereoGroup , " << g->type << " ;\n  lv2:symbol \"" << g->symbol
            << "\" ;\n  rdfs:label \"" << g->label << "\" .\n\n";
    // MIDI, the transport and the state all name their types by URID: the map is required.
    out << "<" << kPluginUri << ">\n"
        << "  a lv2:Plugin , lv2:DelayPlugin , doap:Project ;\n"
        << "  doap:name " << literal(kEffectName) << " ;\n"
        << "  rdfs:comment " << literal(kProductString) << " ;\n"
        << "  doap:maintainer [ foaf:name " << literal(kVendorString) << " ] ;\n"
        << "  doap:license <" << kLicenseUri << "> ;\n"
        << "  lv2:project " << project << " ;\n"
        << "  lv2:minorVersion 0 ;\n  lv2:microVersion " << kEffectVersion << " ;\n"
        << "  lv2:requiredFeature urid:map ;\n"
        << "  lv2:optionalFeature opts:options , lv2:hardRTCapable ;\n"
        << "  opts:supportedOption bufsz:maxBlockLength ;\n"
        << "  lv2:extensionData state:interface ;\n"
        << "  pg:mainInput " << groupUri(kInputGroup) << " ;\n"
        << "  pg:mainOutput " << groupUri(kOutputGroup) << " ;\n";
    if (uiUri) out << "  ui:ui <" << uiUri << "> ;\n";
    out << "  lv2:port\n";
    struct AudioPort {
        std::uint32_t index;
        const char* direction;
        const char* symbol;
        const char* name;
        const PortGroup& group;
        const char* channel;
    };
    const AudioPort audio[] = {{kAudioInLeft, "Input", "in_l", "In L", kInputGroup, "pg:left"},
                               {kAudioInRight, "Input", "in_r", "In R", kInputGroup, "pg:right"},
                               {kAudioOutLeft, "Output", "out_l", "Out L", kOutputGroup, "pg:left"},
                               {kAudioOutRight, "Output", "out_r", "Out R", kOutputGroup, "pg:right"}};
    for (const AudioPort& a : audio)
        out << "  [\n    a lv2:" << a.direction << "Port , lv2:AudioPort ;\n    lv2:index " << a.index
            << " ;\n    lv2:symbol \"" << a.symbol << "\" ;\n    lv2:name \"" << a.name << "\" ;\n"
            << "    pg:group " << groupUri(a.group) << " ;\n    lv2:designation " << a.channel << "\n  ] ,\n";
    out << "  [\n    a lv2:InputPort , atom:AtomPort ;\n    atom:bufferType atom:Sequence ;\n"
        << "    atom:supports midi:MidiEvent , time:Position ;\n    lv2:designation lv2:control ;\n"
        << "    lv2:portProperty lv2:connectionOptional ;\n"
        << "    lv2:index " << kEventsIn << " ;\n    lv2:symbol \"events\" ;\n    lv2:name \"Events\"\n  ]";
    for (int i = 0; i < kNumOwnParameters; ++i) {
        out << " ,\n";
        controlPort(out, i, *engine);
    }
    // The transport alone, no MIDI: a host sends time:Position here whatever MIDI the track carries.
    out << " ,\n  [\n    a lv2:InputPort , atom:AtomPort ;\n    atom:bufferType atom:Sequence ;\n"
        << "    atom:supports time:Position ;\n    lv2:portProperty lv2:connectionOptional ;\n"
        << "    lv2:index " << kTimeIn << " ;\n    lv2:symbol \"time\" ;\n    lv2:name \"Time\"\n  ]";
    out << " .\n";
}

void writePresets(std::ostream& out) {
    out << kPrefixes;
    out << "<" << kStateProgramUri << ">\n  a rdf:Property ;\n  rdfs:label \"program\" ;\n"
        << "  rdfs:comment \"The program of the bank that is current, 0 to " << kNumFactoryPrograms - 1
        << ".\" .\n\n";
    // Each preset's state names the program of the bank it is, so loading it selects that program as the
    // strip does (and writes no other); its port values are the program's factory values.
    for (int program = 0; program < kNumFactoryPrograms; ++program) {
        const FactoryProgram& f = kFactoryPrograms[program];
        out << presetUri(program) << "\n  a pset:Preset ;\n  lv2:appliesTo <" << kPluginUri << "> ;\n"
            << "  rdfs:label " << literal(f.name) << " ;\n"
            << "  state:state [ <" << kStateProgramUri << "> " << program << " ] ;\n  lv2:port";
        for (int i = 0; i < kNumOwnParameters; ++i)
            out << (i ? " ,\n" : "\n") << "    [ lv2:symbol \"" << portSymbol(i) << "\" ; pset:value "
                << number(portValue(i, f.values[i])) << " ]";
        out << " .\n\n";
    }
}

// The manifest only names the plug-in, UI and presets and points to the documents holding the
// details; a null uiBinary omits the UI entry.
void writeManifest(std::ostream& out, const char* dspBinary, const char* uiBinary) {
    out << kPrefixes;
    out << "<" << kPluginUri << ">\n  a lv2:Plugin ;\n  lv2:binary <" << dspBinary << "> ;\n"
        << "  rdfs:seeAlso <Ferrox.ttl> .\n\n";
    if (uiBinary)
        out << "<" << kUiUri << ">\n  a ui:X11UI ;\n  ui:binary <" << uiBinary << "> ;\n"
            << "  rdfs:seeAlso <ui.ttl> .\n\n";
    for (int program = 0; program < kNumFactoryPrograms; ++program)
        out << presetUri(program) << "\n  a pset:Preset ;\n  lv2:appliesTo <" << kPluginUri << "> ;\n"
            << "  rdfs:seeAlso <presets.ttl> .\n\n";
}

// Writes the text only when it differs from the file's, so a rebuild that changes nothing touches nothing.
bool writeFile(const std::string& path, const std::string& text) {
    {
        // The enclosing block closes this reader before the same path is opened for truncation. A
        // file that cannot be opened counts as different and is written.
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::ostringstream old;
            old << in.rdbuf();
            if (old.str() == text) return true;
        }
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // Flushing first brings out errors still hidden by buffering, such as a full disk. A failed
    // open also ends up here as false.
    return static_cast<bool>(file.flush());
}

} // namespace
} // namespace lv2
} // namespace ferrox

// Returns 2 for a wrong argument count, 1 when a file cannot be written and 0 on success.
int main(int argc, char** argv) {
    using namespace ferrox::lv2;
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s <bundle folder> <DSP binary> [<UI binary>]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const char* uiBinary = argc == 4 ? argv[3] : nullptr;
    std::ostringstream plugin;
    writePlugin(plugin, uiBinary ? kUiUri : nullptr);
    std::ostringstream presets;
    writePresets(presets);
    std::ostringstream manifest;
    writeManifest(manifest, argv[2], uiBinary);
    // Stops at the first failure, leaving files already written in place. The manifest goes last,
    // so it is not updated unless both documents before it succeeded.
    if (!writeFile(folder + "/Ferrox.ttl", plugin.str()) ||
        !writeFile(folder + "/presets.ttl", presets.str()) ||
        !writeFile(folder + "/manifest.ttl", manifest.str())) {
        std::fprintf(stderr, "%s: cannot write the bundle in %s\n", argv[0], folder.c_str());
        return 1;
    }
    return 0;
}
