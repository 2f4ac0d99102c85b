// ferrox-render: renders an audio file (or a built-in demo) through the Ferrox VST 2.4 plug-in.
#include "tools/Render.h"

#include <iostream>

int main(int argc, char** argv) {
    ferrox::RenderOptions options;
    std::string error;
    if (!ferrox::parseRenderArguments(argc, argv, options, error)) {
        std::cerr << "ferrox-render: " << error << " (see ferrox-render --help)\n";
        return ferrox::kRenderUsage;
    }
    if (options.help) {
        ferrox::printRenderUsage(std::cout);
        return ferrox::kRenderOk;
    }
    return ferrox::runRender(options, std::cout, std::cerr);
}
