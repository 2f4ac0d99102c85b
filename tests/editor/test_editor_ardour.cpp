// Ardour 7 opens the editor: a session with Ferrox on a track, whose saved UI state has the plug-in window
// open, is started in Ardour's GUI on a private Xvfb; the panel appears embedded in Ardour's plug-in window,
// draws its artwork, and a screenshot of the screen is kept.
//
// The session is made the way the Ardour render test makes it (scanner, then tests/ardour/make-session.lua);
// Ardour gets its own configuration and cache folders: a marker that the first-run wizard has been done, the
// Dummy backend as its audio set-up with engine autostart, and the plug-in folder the session was made with.
// Then the panel is played inside Ardour's window with real pointer and key events (xdotool): a program from
// the menu, a name typed into the field, and the session saved with the program's values.
#include <gtest/gtest.h>

#include "editor/EditorFactory.h"
#include "editor/PanelLayout.h"
#include "effect/Vesk.h"
#include "engine/Parameters.h"
#include "kit/Bitmap.h"
#include "kit/GUIEditor.h"
#include "kit/OffscreenBackend.h"
#include "resources/Resources.h"
#include "tests/editor/PanelExpect.h"
#include "tests/host/HostTestSupport.h"
#include "tests/kit/Xvfb.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace ferrox;

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
    return out.good();
}

bool embedded(int id, const unsigned char** png, unsigned* size) {
    const EmbeddedImage* image = findImage(id);
    if (!image) return false;
    *png = image->png;
    *size = image->size;
    return true;
}

// The editor's window: a child window of the panel's size carrying the XEMBED information.
Window findPanel(Display* d, Window w, Atom xembed) {
    XWindowAttributes wa;
    if (XGetWindowAttributes(d, w, &wa) && wa.width == kPanelWidth && wa.height == kPanelHeight &&
        wa.map_state == IsViewable) {
        Atom type;
        int format;
        unsigned long n = 0, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, w, xembed, 0, 2, False, AnyPropertyType, &type, &format, &n, &after,
                               &data) == Success &&
            data) {
            XFree(data);
            if (n == 2) return w;
        }
    }
    Window root, parent, *kids = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &kids, &count)) {
        for (unsigned i = 0; i < count && !found; ++i)
            found = findPanel(d, kids[i], xembed);
        if (kids) XFree(kids);
    }
    return found;
}

vst::intptr quietHost(vst::AEffect*, vst::int32 opcode, vst::int32, vst::intptr, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// The program name field of the strip.
const kit::CRect kNameField(127, kPanelHeight - 13, 238, kPanelHeight - 3);

// The name field's pixels (row by row, 0xRRGGBB) as the panel draws them with program 25 current under
// `name`: the same editor in this process, drawn off screen.
std::vector<std::uint32_t> nameFieldAsDrawn(const char* name) {
    kit::OffscreenBackend backend;
    kit::setBackend(&backend);
    std::vector<std::uint32_t> pixels;
    {
        std::unique_ptr<Vesk> fx(static_cast<Vesk*>(createEffectInstance(quietHost, createEditor)));
        fx->selectProgram(25);
        fx->renameCurrentProgram(name);
        fx->getEditor()->open(reinterpret_cast<void*>(1));
        fx->getEditor()->idle();
        kit::OffscreenWindow* w = backend.lastWindow();
        for (int y = kNameField.top; y < kNameField.bottom; ++y)
            for (int x = kNameField.left; x < kNameField.right; ++x)
                pixels.push_back(w->screenPixel(x, y) & 0xffffffu);
        fx->getEditor()->close();
    }
    kit::setBackend(nullptr);
    return pixels;
}

std::vector<float> programValues(int program) {
    std::unique_ptr<Vesk> fx(static_cast<Vesk*>(createEffectInstance(quietHost, createEditor)));
    fx->selectProgram(program);
    std::vector<float> v;
    for (int i = 0; i < 48; ++i)
        v.push_back(fx->getParameter(i));
    return v;
}

int ignoreErrors(Display*, XErrorEvent*) {
    return 0;
}

// Ardour and whatever it starts run in a process group of their own, stopped as one.
struct ChildGroup {
    pid_t pid = -1;
    ~ChildGroup() { stop(); }
    void stop() {
        if (pid <= 0) return;
        kill(-pid, SIGTERM);
        for (int i = 0; i < 50; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (pid > 0) {
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
};

TEST(ArdourEditor, ArdourOpensTheEditorFromTheSessionAndItDrawsThePanel) {
    ASSERT_TRUE(fs::exists(ARDOUR_GUI)) << "Ardour 7 (Debian package ardour) is not installed";
    ASSERT_TRUE(ferrox_test::Xvfb::shared().ok()) << "Xvfb did not start";
    kit::setBitmapProvider(embedded);

    test::ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string vstDir = dir.file("vst");
    fs::create_directories(vstDir);
    const std::string plugin = vstDir + "/Ferrox.so";
    fs::copy_file(FERROX_PLUGIN_PATH, plugin);
    // Dated into the past so that the scan made now counts as newer than the file.
    struct timeval past[2];
    gettimeofday(&past[0], nullptr);
    past[0].tv_sec -= 10;
    past[1] = past[0];
    ASSERT_EQ(utimes(plugin.c_str(), past), 0);
    const std::string config = dir.file("config");
    fs::create_directories(config + "/ardour7");
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_CACHE_HOME", dir.file("cache").c_str(), 1);
    setenv("LXVST_PATH", vstDir.c_str(), 1);

    const auto scan = test::runCommand({"/usr/bin/env", "LD_LIBRARY_PATH=" ARDOUR_LIB_DIR, "/usr/bin/timeout",
                                        "60", ARDOUR_VST_SCANNER, "-f", plugin});
    ASSERT_NE(scan.output.find("Found Plugin"), std::string::npos) << scan.output;
    const std::string sessionDir = dir.file("echo");
    const auto lua = test::runCommand(
        {"/usr/bin/timeout", "120", ARDOUR_LUA, MAKE_SESSION_LUA, sessionDir, "echo", "Ferrox"});
    ASSERT_NE(lua.output.find("OK: session saved"), std::string::npos) << lua.output;

    // The plug-in window of the track's Ferrox insert is recorded as open; the engine hints of the headless
    // run would make Ardour ask about a changed audio device, so they go.
    const std::string sessionFile = sessionDir + "/echo.ardour";
    std::string xml = readText(sessionFile);
    std::smatch route, processor;
    ASSERT_TRUE(std::regex_search(xml, route, std::regex(R"re(<Route [^>]*id="(\d+)" name="Echo")re")));
    ASSERT_TRUE(std::regex_search(xml, processor, std::regex(R"re(<Processor id="(\d+)" name="Ferrox")re")));
    const std::string windowName = "P-" + route[1].str() + "-" + processor[1].str();
    xml = std::regex_replace(xml, std::regex(R"re(\s*<EngineHints [^>]*/>)re"), "");
    const size_t end = xml.rfind("</Session>");
    ASSERT_NE(end, std::string::npos);
    xml.insert(end,
               "  <Extra>\n    <UI>\n      <Window name=\"" + windowName +
                   "\" visible=\"1\" x-off=\"40\" y-off=\"40\" x-size=\"875\" y-size=\"171\"/>\n    </UI>\n"
                   "  </Extra>\n");
    ASSERT_TRUE(writeText(sessionFile, xml));

    ASSERT_TRUE(writeText(config + "/ardour7/.a7", ""));
    ASSERT_TRUE(
        writeText(config + "/ardour7/config",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ardour>\n  <Config>\n"
                  "    <Option name=\"hide-dummy-backend\" value=\"0\"/>\n  </Config>\n  <Extra>\n"
                  "    <AudioMIDISetup try-autostart-engine=\"1\">\n      <EngineStates>\n"
                  "        <State backend=\"None (Dummy)\" driver=\"\" device=\"Silence\" input-device=\"\" "
                  "output-device=\"\" sample-rate=\"44100\" buffer-size=\"1024\" n-periods=\"0\" "
                  "input-latency=\"0\" output-latency=\"0\" input-channels=\"0\" output-channels=\"0\" "
                  "active=\"1\" use-buffered-io=\"0\" midi-option=\"\" lru=\"1700000000\"/>\n"
                  "      </EngineStates>\n    </AudioMIDISetup>\n  </Extra>\n</Ardour>\n"));

    ChildGroup ardour;
    const std::string log = dir.file("ardour.log");
    ardour.pid = fork();
    ASSERT_GE(ardour.pid, 0);
    if (ardour.pid == 0) {
        setpgid(0, 0);
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        execl(ARDOUR_GUI, ARDOUR_GUI, sessionDir.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(ardour.pid, ardour.pid);

    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    XErrorHandler previous = XSetErrorHandler(ignoreErrors); // windows come and go while the tree is walked
    const Atom xembed = XInternAtom(d, "_XEMBED_INFO", False);
    Window panel = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    while (!panel && std::chrono::steady_clock::now() < deadline &&
           waitpid(ardour.pid, nullptr, WNOHANG) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        panel = findPanel(d, DefaultRootWindow(d), xembed);
    }
    ASSERT_NE(panel, 0u) << "no editor window appeared; Ardour's log:\n" << readText(log);
    // Ardour idles the editor from its GUI loop; give it a few rounds to draw and to read the tempo.
    std::this_thread::sleep_for(std::chrono::seconds(3));

    const std::string shot = std::string(FERROX_TEST_ARTIFACTS) + "/ardour_editor.png";
    const std::string cmd =
        "import -display " + ferrox_test::Xvfb::shared().display() + " -window root " + shot + " 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);

    XImage* img = XGetImage(d, panel, 0, 0, kPanelWidth, kPanelHeight, AllPlanes, ZPixmap);
    ASSERT_NE(img, nullptr);
    auto screen = [&](int x, int y) { return static_cast<std::uint32_t>(XGetPixel(img, x, y)) & 0xffffffu; };
    // Where no control draws, the background picture shows.
    auto* background = new kit::CBitmap(kBackgroundBitmap);
    ASSERT_TRUE(background->isLoaded());
    int off = 0;
    for (int tag : std::initializer_list<int>{kDlyLTime, kDlyRTime, kModLfoRate, kTagAbout}) {
        const PanelControl& c = kPanelControls[panelIndexOfTag(tag)];
        for (int y = c.top; y < c.bottom; ++y)
            for (int x = c.left; x < c.right; ++x)
                off += (background->pixel(x, y) & 0xffffffu) != screen(x, y);
    }
    EXPECT_EQ(off, 0);
    background->forget();
    // Every knob shows one whole frame of its strip, and the MAIN lamp is lit (not bypassed).
    for (const PanelControl& c : kPanelControls) {
        if (c.cls != PanelClass::AnimKnob2 && c.tag != kTagMainLamp) continue;
        auto* strip = new kit::CBitmap(c.bitmap);
        int best = -1;
        for (int k = 0; k < c.frames && best < 0; ++k)
            if (ferrox_test::compareWithFrame(c, strip, k, screen, true, nullptr) == 0) best = k;
        strip->forget();
        if (c.tag == kTagMainLamp)
            EXPECT_EQ(best, 1) << "MAIN lamp";
        else
            EXPECT_GE(best, 0) << "tag " << c.tag << " shows no frame of its strip";
    }
    XDestroyImage(img);

    // Played inside Ardour's window: "Flanger Light" from the program menu, a new name typed into the name
    // field (the keyboard reaches the embedded panel), then the session saved with Ctrl+S.
    int px = 0, py = 0;
    Window child = 0;
    ASSERT_TRUE(XTranslateCoordinates(d, panel, DefaultRootWindow(d), 0, 0, &px, &py, &child));
    auto xdotool = [](const std::string& commands) {
        return std::system(("xdotool " + commands + " >/dev/null 2>&1").c_str());
    };
    auto move = [&](int x, int y) {
        return "mousemove " + std::to_string(px + x) + " " + std::to_string(py + y);
    };
    const auto savedBefore = fs::last_write_time(sessionFile);
    ASSERT_EQ(xdotool(move(244, 163) + " click 1"), 0); // the menu button
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // The list opens below the button, 16 entries per column of 160 pixels: entry 25 is row 9 of column 1.
    ASSERT_EQ(xdotool(move(239 + 160 + 40, 168 + 9 * 16 + 8) + " click 1"), 0);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_EQ(xdotool(move(180, 163) + " click 1"), 0); // the name field
    std::this_thread::sleep_for(std::chrono::seconds(1));
    for (int i = 0; i < 24; ++i)
        xdotool("key BackSpace");
    ASSERT_EQ(xdotool("type --delay 60 'Wide Flange'"), 0);
    ASSERT_EQ(xdotool("key Return"), 0);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::string played = std::string(FERROX_TEST_ARTIFACTS) + "/ardour_editor_played.png";
    std::system(("import -display " + ferrox_test::Xvfb::shared().display() + " -window root " + played +
                 " 2>/dev/null")
                    .c_str());
    XImage* after = XGetImage(d, panel, 0, 0, kPanelWidth, kPanelHeight, AllPlanes, ZPixmap);
    ASSERT_NE(after, nullptr);
    const std::vector<std::uint32_t> expectedField = nameFieldAsDrawn("Wide Flange");
    int fieldOff = 0;
    for (int y = kNameField.top, i = 0; y < kNameField.bottom; ++y)
        for (int x = kNameField.left; x < kNameField.right; ++x, ++i)
            fieldOff += (static_cast<std::uint32_t>(XGetPixel(after, x, y)) & 0xffffffu) != expectedField[i];
    XDestroyImage(after);
    EXPECT_EQ(fieldOff, 0) << "the name field does not show the typed name";

    // Ctrl+S in Ardour's main window saves the session with the program's values.
    xdotool("search --name 'echo' windowfocus --sync key ctrl+s");
    const auto saveDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (fs::last_write_time(sessionFile) == savedBefore && std::chrono::steady_clock::now() < saveDeadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    ASSERT_NE(fs::last_write_time(sessionFile), savedBefore) << "Ardour did not save the session";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::vector<float> program = programValues(25);
    const std::string saved = readText(sessionFile);
    for (int i = 0; i < 48; ++i) {
        if (i == kModLfoRate) continue; // follows the host's tempo in NOTE mode
        std::smatch m;
        ASSERT_TRUE(std::regex_search(saved, m, std::regex("param-" + std::to_string(i) + "=\"([^\"]*)\"")))
            << "parameter " << i;
        EXPECT_NEAR(std::stof(m[1].str()), program[static_cast<size_t>(i)], 1e-5f) << "parameter " << i;
    }

    XSetErrorHandler(previous);
    XCloseDisplay(d);
    EXPECT_EQ(waitpid(ardour.pid, nullptr, WNOHANG), 0) << "Ardour is still running with the editor open";
    ardour.stop();
}

} // namespace
