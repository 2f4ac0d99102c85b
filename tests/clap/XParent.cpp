#include "tests/clap/XParent.h"

#include <X11/Xlib.h>

namespace ferrox::test {

XParent::XParent(const std::string& name) {
    Display* d = XOpenDisplay(name.c_str());
    if (!d) return;
    display = d;
    window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 900, 200, 0, 0, 0);
    XMapWindow(d, window);
    XSync(d, False);
}

XParent::~XParent() {
    Display* d = static_cast<Display*>(display);
    if (!d) return;
    if (window) XDestroyWindow(d, window);
    XCloseDisplay(d);
}

int XParent::children() {
    Display* d = static_cast<Display*>(display);
    if (!d || !window) return -1;
    XSync(d, False);
    Window root = 0;
    Window up = 0;
    Window* list = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, window, &root, &up, &list, &count)) return -1;
    if (list) XFree(list);
    return static_cast<int>(count);
}

} // namespace ferrox::test
