// Opens and closes the hosted editor 100 times in one process, for the leak checker (linked with
// LeakSanitizer: any allocation still unreachable at exit fails the run).
#include "tests/editor/HostedEditor.h"
#include "tests/kit/Xvfb.h"
#include "tools/TestHost.h"

#include <cstdio>

int main() {
    auto* server = new ferrox_test::Xvfb();
    if (!server->ok()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 2;
    }
    int failures = 0;
    {
        ferrox::TestHost host;
        host.setKeepLibraryLoaded(true); // the module's own statics are not leaks
        if (!host.load(FERROX_PLUGIN_PATH)) {
            std::fprintf(stderr, "%s\n", host.lastError().c_str());
            return 2;
        }
        host.start(44100.f, 512);
        ferrox_test::ParentWindow parent(875, 171);
        for (int i = 0; i < 100; ++i) {
            if (host.editorOpen(parent.handle()) == 0) ++failures;
            host.editorIdle();
            host.editorIdle();
            host.editorClose();
        }
        host.unload();
    }
    delete server;
    std::printf("100 cycles, %d failed opens\n", failures);
    return failures == 0 ? 0 : 1;
}
