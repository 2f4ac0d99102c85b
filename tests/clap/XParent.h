// A host's parent window on an X display, kept apart from the tests so that Xlib's macros meet no other
// header.
#pragma once

#include <string>

namespace ferrox::test {

class XParent {
public:
    // Opens the display and maps a 900 x 200 window on it; ok() tells whether both worked.
    explicit XParent(const std::string& display);
    ~XParent();
    XParent(const XParent&) = delete;
    XParent& operator=(const XParent&) = delete;
    bool ok() const { return window != 0; }
    unsigned long id() const { return window; }
    // The windows inside it now (after a round trip to the server); -1 when it cannot be asked.
    int children();

private:
    void* display = nullptr;
    unsigned long window = 0;
};

} // namespace ferrox::test
