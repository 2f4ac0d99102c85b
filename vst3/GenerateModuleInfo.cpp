// Writes the bundle's Contents/moduleinfo.json, which lets a host list the module's class without loading it,
// from the identity the factory hands out:   ferrox-vst3-moduleinfo <output file>
#include "effect/Vesk.h"
#include "vst3/Interfaces.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

std::string quoted(const std::string& text) {
    std::string s = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') s += '\\';
        s += c;
    }
    return s + "\"";
}

} // namespace

int main(int argc, char** argv) {
    using namespace ferrox;
    if (argc != 2) {
        std::fprintf(stderr, "usage: ferrox-vst3-moduleinfo <output file>\n");
        return 2;
    }
    char cid[33];
    vst3::classIdHex(cid);
    std::string subCategories;
    for (std::string rest = vst3::kSubCategories; !rest.empty();) {
        const size_t bar = rest.find('|');
        if (!subCategories.empty()) subCategories += ", ";
        subCategories += quoted(rest.substr(0, bar));
        rest = bar == std::string::npos ? "" : rest.substr(bar + 1);
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << "{\n"
        << "  \"Name\": " << quoted(kEffectName) << ",\n"
        << "  \"Version\": " << quoted(vst3::kClassVersion) << ",\n"
        << "  \"Factory Info\": {\n"
        << "    \"Vendor\": " << quoted(kVendorString) << ",\n"
        << "    \"URL\": \"\",\n"
        << "    \"E-Mail\": " << quoted(vst3::kVendorEmail) << ",\n"
        << "    \"Flags\": {\n"
        << "      \"Unicode\": true,\n"
        << "      \"Classes Discardable\": false,\n"
        << "      \"Component Non Discardable\": false\n"
        << "    }\n"
        << "  },\n"
        << "  \"Compatibility\": [],\n"
        << "  \"Classes\": [\n"
        << "    {\n"
        << "      \"CID\": " << quoted(cid) << ",\n"
        << "      \"Category\": " << quoted(vst3::kCategory) << ",\n"
        << "      \"Name\": " << quoted(kEffectName) << ",\n"
        << "      \"Vendor\": " << quoted(kVendorString) << ",\n"
        << "      \"Version\": " << quoted(vst3::kClassVersion) << ",\n"
        << "      \"SDKVersion\": " << quoted(vst3::kSdkVersion) << ",\n"
        << "      \"Sub Categories\": [" << subCategories << "],\n"
        << "      \"Class Flags\": 0,\n"
        << "      \"Cardinality\": 2147483647,\n"
        << "      \"Snapshots\": []\n"
        << "    }\n"
        << "  ]\n"
        << "}\n";
    out.close();
    if (!out) {
        std::fprintf(stderr, "ferrox-vst3-moduleinfo: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
