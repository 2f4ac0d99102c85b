// parameter_facts: every host-visible fact of the 96 parameters as text, one line per fact, so that a build
// can be held to a checked-in record of them.
//
//   parameter_facts        writes the facts to standard output
//   parameter_facts FILE   compares them with FILE: prints each line that differs, exits 1 on a difference
//
// The facts: the VST name, label, display text and stored value at a grid of normalised values (k/7 and, for
// a stepped parameter, each step centre), the VST parameter properties, the editor's readout of each own
// parameter at the same values, and the LV2 control port of each own parameter (symbol, range, default, unit,
// port properties, scale points and the port value at each grid value with its way back). Each parameter is
// read from a fresh effect, so one parameter's sweep (a mode rewriting a range, say) never moves another's.
// The checked-in record was written by this tool built against the tree before the parameter description.
#include "effect/ParameterTable.h"
#include "effect/Vesk.h"
#include "engine/Parameters.h"
#include "engine/Steps.h"
#include "lv2/Instance.h"
#include "lv2/PortUnits.h"
#include "platform/Notice.h"
#include "platform/SettingsStore.h"
#include "presets/EditorServices.h"
#include "tests/effect/FakeHost.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ferrox;

// The effects are made against the suites' fake host, quiet: it gives no time information, so no tempo moves
// a synchronised value.
vst::HostCallback quietHost() {
    static test::FakeHost host;
    host.givesTimeInfo = false;
    return host.hostCallback();
}

std::string num(double x) {
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", x);
    return text;
}

std::string quoted(const char* s) {
    return std::string("\"") + s + "\"";
}

std::vector<float> gridOf(int index) {
    std::vector<float> grid;
    for (int k = 0; k <= 7; ++k)
        grid.push_back(static_cast<float>(k) / 7.0f);
    const int n = index < kNumOwnParameters ? kParameterDescriptions[index].steps : 0;
    for (int i = 0; i < n; ++i)
        grid.push_back(stepCenter(i, n));
    return grid;
}

void vstFacts(std::ostream& out, int index) {
    Vesk effect(quietHost(), nullptr);
    char text[256] = {};
    effect.getParameterName(index, text);
    out << "vst " << index << " name " << quoted(text);
    std::memset(text, 0, sizeof text);
    effect.getParameterLabel(index, text);
    out << " label " << quoted(text) << " start " << num(effect.getParameter(index)) << "\n";
    vst::VstParameterProperties p{};
    if (effect.getParameterProperties(index, &p)) {
        out << "vst " << index << " properties flags " << p.flags << " step " << num(p.stepFloat) << " small "
            << num(p.smallStepFloat) << " large " << num(p.largeStepFloat) << " int " << p.minInteger << ".."
            << p.maxInteger << " by " << p.stepInteger << "/" << p.largeStepInteger << " label "
            << quoted(p.label) << " short " << quoted(p.shortLabel) << "\n";
    } else {
        out << "vst " << index << " properties none\n";
    }
    for (float v : gridOf(index)) {
        effect.setParameter(index, v);
        std::memset(text, 0, sizeof text);
        effect.getParameterDisplay(index, text);
        out << "vst " << index << " at " << num(v) << " display " << quoted(text) << " stored "
            << num(effect.getParameter(index));
        if (index < kNumOwnParameters) {
            int value = -7, point = -7, mode = -7, numerator = -7, denominator = -7;
            bool sign = false;
            effect.getDisplayInfo(value, point, index, sign, mode, numerator, denominator);
            out << " readout " << value << " " << point << " " << (sign ? "signed" : "unsigned") << " "
                << mode << " " << numerator << "/" << denominator;
        }
        out << "\n";
    }
}

void tempoReadout(std::ostream& out) {
    Vesk effect(quietHost(), nullptr);
    for (float t : {0.0f, 0.25f, 90.0f / 370.0f, 1.0f}) {
        effect.setTempoNormalized(t);
        int value = -7, point = -7, mode = -7, numerator = -7, denominator = -7;
        bool sign = false;
        effect.getDisplayInfo(value, point, kTagTempo, sign, mode, numerator, denominator);
        out << "tempo at " << num(t) << " readout " << value << " " << point << " "
            << (sign ? "signed" : "unsigned") << " " << mode << " " << numerator << "/" << denominator
            << "\n";
    }
}

void lv2Facts(std::ostream& out, int index) {
    const lv2::PortRange r = lv2::portRange(index);
    const lv2::PortKind kind = lv2::portKind(index);
    const char* unit = lv2::portUnit(index);
    out << "lv2 " << index << " symbol " << lv2::portSymbol(index) << " min " << num(r.minimum) << " max "
        << num(r.maximum) << " default " << num(r.defaultValue) << " unit " << (unit ? unit : "-");
    if (kind == lv2::PortKind::Toggle) out << " toggled";
    if (kind == lv2::PortKind::CutoffHz || kind == lv2::PortKind::Factor) out << " logarithmic";
    if (kind == lv2::PortKind::Steps) out << " integer enumeration";
    out << "\n";
    if (kind == lv2::PortKind::Steps) {
        // The scale point labels are the display texts of the step centres, written by the bundle generator.
        Vesk effect(quietHost(), nullptr);
        const int n = kParameterDescriptions[index].steps;
        for (int step = 0; step < n; ++step) {
            char text[kDisplayTextBytes] = {};
            parameterDisplay(index, stepCenter(step, n), effect.engineState(), text);
            out << "lv2 " << index << " scale " << step << " " << quoted(text) << "\n";
        }
    }
    for (float v : gridOf(index)) {
        const float p = lv2::portValue(index, v);
        out << "lv2 " << index << " at " << num(v) << " port " << num(p) << " back "
            << num(lv2::normalizedValue(index, p)) << "\n";
    }
}

std::string allFacts() {
    std::ostringstream out;
    for (int i = 0; i < 2 * kNumOwnParameters; ++i)
        vstFacts(out, i);
    tempoReadout(out);
    for (int i = 0; i < kNumOwnParameters; ++i)
        lv2Facts(out, i);
    return out.str();
}

std::vector<std::string> linesOf(std::istream& in) {
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

int main(int argc, char** argv) {
    MemorySettingsStore store;
    RecordingNotice notices;
    setSettingsStore(&store);
    setNoticeService(&notices);
    const std::string facts = allFacts();
    setSettingsStore(nullptr);
    setNoticeService(nullptr);
    if (argc < 2) {
        std::cout << facts;
        return 0;
    }
    std::ifstream file(argv[1]);
    if (!file) {
        std::cerr << "parameter_facts: cannot read " << argv[1] << "\n";
        return 2;
    }
    std::istringstream now(facts);
    const std::vector<std::string> expected = linesOf(file), actual = linesOf(now);
    int differences = 0;
    for (size_t i = 0; i < expected.size() || i < actual.size(); ++i) {
        const std::string e = i < expected.size() ? expected[i] : "(none)";
        const std::string a = i < actual.size() ? actual[i] : "(none)";
        if (e == a) continue;
        if (++differences <= 40)
            std::cerr << "line " << i + 1 << "\n  was: " << e << "\n  now: " << a << "\n";
    }
    if (differences) std::cerr << differences << " lines differ from " << argv[1] << "\n";
    return differences ? 1 : 0;
}
