// Test helper: a private Xvfb server for one test program, on the display number the server picks itself.
#pragma once

#include <string>
#include <sys/types.h>

namespace ferrox_test {

class Xvfb {
public:
    // Starts Xvfb with -displayfd and points DISPLAY at it; ok() tells whether it came up.
    explicit Xvfb(const char* screen = "1280x1024x24");
    ~Xvfb(); // stops the server
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    bool ok() const { return !display_.empty(); }
    const std::string& display() const { return display_; }

    // The process-wide server, started on first use and stopped at exit.
    static Xvfb& shared();

private:
    pid_t pid_ = -1;
    std::string display_;
};

} // namespace ferrox_test
