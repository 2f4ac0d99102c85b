// Test fixture pieces: Ferrox.so in the test host, a parent window on a private Xvfb, screen reading.
#pragma once

#include "tools/TestHost.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ferrox_test {

// The parent window a host would give the editor, on the test's own display connection.
class ParentWindow {
public:
    ParentWindow(int width, int height);
    ~ParentWindow();
    void* handle() const;
    unsigned long id() const { return window_; }
    // Destroys the window now, as a host may do before it closes the editor.
    void destroy();
    int childCount();
    // The window's pixels as 0xRRGGBB, row by row (width × height); empty on failure.
    std::vector<std::uint32_t> grab(int width, int height);
    void sync();

private:
    void* display_ = nullptr;
    unsigned long window_ = 0;
};

// Open file descriptors of this process.
int openFileCount();
// Resident set of this process in kilobytes.
long residentKb();

// Runs ImageMagick's import on a window into a PNG file; true on success.
bool importWindow(unsigned long window, const std::string& path);
// Reads a whole file.
std::vector<unsigned char> readFile(const std::string& path);

} // namespace ferrox_test
