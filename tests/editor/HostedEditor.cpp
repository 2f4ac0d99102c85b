// Parent windows, screen grabs and process counters for the hosted editor tests.
#include "tests/editor/HostedEditor.h"

#include "tests/kit/Xvfb.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace ferrox_test {

ParentWindow::ParentWindow(int width, int height) {
    Display* d = XOpenDisplay(nullptr);
    display_ = d;
    if (!d) return;
    window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, width, height, 0, 0, 0x404040);
    XStoreName(d, window_, "Ferrox test host");
    XMapWindow(d, window_);
    XSync(d, False);
}

ParentWindow::~ParentWindow() {
    auto* d = static_cast<Display*>(display_);
    if (!d) return;
    if (window_) XDestroyWindow(d, window_);
    XCloseDisplay(d);
}

void* ParentWindow::handle() const {
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(window_));
}

void ParentWindow::destroy() {
    auto* d = static_cast<Display*>(display_);
    if (d && window_) {
        XDestroyWindow(d, window_);
        XSync(d, False);
    }
    window_ = 0;
}

void ParentWindow::sync() {
    if (display_) XSync(static_cast<Display*>(display_), False);
}

int ParentWindow::childCount() {
    auto* d = static_cast<Display*>(display_);
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!d || !window_ || !XQueryTree(d, window_, &root, &parent, &kids, &n)) return -1;
    if (kids) XFree(kids);
    return static_cast<int>(n);
}

std::vector<std::uint32_t> ParentWindow::grab(int width, int height) {
    auto* d = static_cast<Display*>(display_);
    std::vector<std::uint32_t> out;
    if (!d || !window_) return out;
    XSync(d, False);
    XImage* img = XGetImage(d, window_, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!img) return out;
    out.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out[static_cast<size_t>(y) * width + x] =
                static_cast<std::uint32_t>(XGetPixel(img, x, y)) & 0xffffffu;
    XDestroyImage(img);
    return out;
}

int openFileCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

long residentKb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * 4;
}

bool importWindow(unsigned long window, const std::string& path) {
    std::string cmd = "import -display " + Xvfb::shared().display() + " -window " + std::to_string(window) +
                      " PNG24:" + path + " 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
}

std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

} // namespace ferrox_test
