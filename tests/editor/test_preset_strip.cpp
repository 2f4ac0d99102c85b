// The preset strip in-process on the off-screen backend: its table and frames, the controller display, the
// rocker, the program menu and name field, the file buttons, learn and unlearn, hover frames, and what other
// threads report.
#include "editor/Editor.h"
#include "editor/EditorFactory.h"
#include "effect/Vesk.h"
#include "engine/Parameters.h"
#include "kit/Bitmap.h"
#include "kit/Controls.h"
#include "kit/Frame.h"
#include "kit/OffscreenBackend.h"
#include "platform/FileDialog.h"
#include "platform/Notice.h"
#include "platform/SettingsStore.h"
#include "presets/PresetFiles.h"
#include "presets/strip/PresetStripControls.h"
#include "presets/strip/PresetSystemEditor.h"
#include "resources/BitmapTable.h"
#include "tests/presets/MidiTestRig.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace ferrox;
using kit::CPoint;
using kit::CRect;
using test::ScriptedHost;

namespace {

constexpr int kW = 875;
constexpr int kH = 171;
const CPoint kOverCutoff(458, 46); // the "Flt Cutoff" knob, 440..476 × 28..65
const CPoint kOverBackground(20, 10);
// The same point as kOverBackground. It lies over no control, so a pointer parked here raises no
// hover frame.
const CPoint kAway(20, 10);

CPoint centreOf(const CRect& r) {
    return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// ----------------------------------------------------------------------------------- table and frame rules

struct ExpectedStrip {
    int tag;
    CRect rect;
};

// Row order counts as well as geometry: the tags run 71, 83, 72, 73 and so on, so a reordered
// table fails here even with every rectangle intact.
TEST(PresetStripTable, RectanglesInOpenOrderForThePanelSize) {
    // left, top, right, bottom in the 875 × 171 window; the right-hand group lies at 649 … 853.
    const ExpectedStrip expected[kStripControlCount] = {
        {71, CRect(127, 158, 238, 168)}, {83, CRect(239, 158, 250, 168)}, {72, CRect(255, 158, 279, 169)},
        {73, CRect(334, 156, 359, 170)}, {74, CRect(360, 156, 384, 170)}, {84, CRect(386, 156, 411, 170)},
        {75, CRect(69, 156, 94, 170)},   {76, CRect(95, 156, 120, 170)},  {77, CRect(727, 158, 813, 168)},
        {78, CRect(822, 156, 836, 170)}, {79, CRect(649, 156, 674, 170)}, {80, CRect(675, 156, 700, 170)},
        {81, CRect(701, 156, 726, 170)}, {82, CRect(839, 156, 853, 170)},
    };
    for (int i = 0; i < kStripControlCount; ++i) {
        EXPECT_EQ(kStripControls[i].tag, expected[i].tag) << "row " << i;
        EXPECT_EQ(stripRect(kStripControls[i], kW, kH), expected[i].rect) << "tag " << expected[i].tag;
    }
}

// A picture is as wide as its control, and one frame of it as high. The strip table and the bitmap
// table each state the frame height and must agree, since a frame's offset in the picture is
// computed from it.
TEST(PresetStripTable, StripPicturesFitTheirControls) {
    for (const StripControl& c : kStripControls) {
        if (c.frameHeight == 0) continue; // name field, menu and display show the panel or nothing
        const BitmapInfo* b = findBitmapInfo(c.bitmap);
        ASSERT_NE(b, nullptr) << "tag " << c.tag;
        const CRect r = stripRect(c, kW, kH);
        EXPECT_EQ(r.width(), b->width) << "tag " << c.tag;
        EXPECT_EQ(r.height(), c.frameHeight) << "tag " << c.tag;
        EXPECT_EQ(b->frameHeight, c.frameHeight) << "tag " << c.tag;
    }
}

struct FrameCase {
    float value;
    // For negative values just the rocker is checked; the button and on columns of those rows are
    // not compared.
    int button; // CPSKickButton / CSaveLoadButton and CPSOnOffButton
    int rocker; // CPSRockerSwitch
    bool on;    // CPSOnOffButton::isOn
};

// The rocker takes its side from the sign and tells hover (0.5) from pressed (1) by size: frames 1
// and 3 on the left, 2 and 4 on the right. The buttons read the same number differently: 0.3 gives
// them frame 1 but leaves the rocker at rest.
TEST(PresetStripControls, FrameByValue) {
    const FrameCase cases[] = {
        {0.f, 0, 0, false},
        {kStripHoverValue, 1, 0, false},
        {kStripPressedValue, 2, 0, true},
        {kStripOnValue, 2, 0, true},
        {-0.5f, -1, 1, false},
        {0.5f, 2, 2, true},
        {-1.f, -2, 3, false},
        {1.f, 3, 4, true},
        {0.3f, 1, 0, false},
    };
    for (const FrameCase& c : cases) {
        if (c.value >= 0.f) {
            EXPECT_EQ(CPSKickButton::frameForValue(c.value), c.button) << c.value;
            EXPECT_EQ(CPSOnOffButton::frameForValue(c.value), c.button) << c.value;
            EXPECT_EQ(CPSOnOffButton::isOn(c.value), c.on) << c.value;
        }
        EXPECT_EQ(CPSRockerSwitch::frameForValue(c.value), c.rocker) << c.value;
    }
}

// Records which command a button ran.
struct RecordingCommands : CPresetSystemListener {
    std::vector<std::string> ran;
    void valueChanged(kit::CDrawContext*, kit::CControl*) override { ran.push_back("valueChanged"); }
    void loadBank() override { ran.push_back("loadBank"); }
    void saveBank() override { ran.push_back("saveBank"); }
    void selectDefaultBank() override { ran.push_back("selectDefaultBank"); }
    void loadPreset() override { ran.push_back("loadPreset"); }
    void savePreset() override { ran.push_back("savePreset"); }
    void loadMidiSettings() override { ran.push_back("loadMidiSettings"); }
    void saveMidiSettings() override { ran.push_back("saveMidiSettings"); }
    void clearDefaultBank() override { ran.push_back("clearDefaultBank"); }
};

struct ActionCase {
    int action;
    long buttons;
    const char* command;
};

// Among the actions tried with Ctrl, the default-bank button alone reacts to it: exactly left plus
// Ctrl clears the default bank, and adding Shift selects one again. Load bank ignores Ctrl. A
// fresh recorder per case keeps the counts apart.
TEST(PresetStripControls, SaveLoadButtonCommandByActionAndButtons) {
    const long L = kit::kLButton;
    const ActionCase cases[] = {
        {CSaveLoadButton::kLoadBank, L, "loadBank"},
        {CSaveLoadButton::kSaveBank, L, "saveBank"},
        {CSaveLoadButton::kLoadPreset, L, "loadPreset"},
        {CSaveLoadButton::kSavePreset, L, "savePreset"},
        {CSaveLoadButton::kLoadMidiSettings, L, "loadMidiSettings"},
        {CSaveLoadButton::kSaveMidiSettings, L, "saveMidiSettings"},
        {CSaveLoadButton::kDefaultBank, L, "selectDefaultBank"},
        {CSaveLoadButton::kDefaultBank, L | kit::kControl, "clearDefaultBank"},
        {CSaveLoadButton::kDefaultBank, L | kit::kControl | kit::kShift,
         "selectDefaultBank"}, // exactly L+Ctrl
        {CSaveLoadButton::kLoadBank, L | kit::kControl, "loadBank"},
    };
    for (const ActionCase& c : cases) {
        RecordingCommands commands;
        CSaveLoadButton::runAction(commands, c.action, c.buttons);
        ASSERT_EQ(commands.ran.size(), 1u) << c.command;
        EXPECT_EQ(commands.ran[0], c.command);
    }
}

// ---------------------------------------------------------------------------------------- the open strip

class PresetStrip : public ::testing::Test {
protected:
    // The settings store, the notices and the scripted host are installed before the effect is
    // created, so that its construction already meets them. The window stays closed, because some
    // tests first arrange programs, modes or settings that open() has to pick up.
    void SetUp() override {
        setSettingsStore(&store);
        setNoticeService(&notices);
        ScriptedHost::current() = &host;
        kit::setBackend(&backend);
        effect.reset(static_cast<Vesk*>(createEffectInstance(ScriptedHost::callback, createEditor)));
        ASSERT_TRUE(effect);
        editor = dynamic_cast<Editor*>(effect->getEditor());
        ASSERT_NE(editor, nullptr);
        // Stands in for the real file dialog. A request without a queued answer counts as
        // cancelled, so no test waits for a user.
        editor->setFileDialogService(&dialogs);
        effect->setSampleRate(44100.f);
        effect->setBlockSize(512);
        effect->resume();
    }
    void TearDown() override {
        // The effect and its editor go first, while the services they may still call are
        // installed. The globals are then reset, so that the next test does not meet pointers into
        // this fixture.
        effect.reset();
        kit::setBackend(nullptr);
        ScriptedHost::current() = nullptr;
        setNoticeService(nullptr);
        setSettingsStore(nullptr);
    }
    void open() {
        // The pointer is parked before the window opens, so the first idle() finds it over no
        // control and the strip starts at its rest frames. A failed ASSERT leaves this helper, not
        // the calling test.
        backend.setPointer(kAway);
        ASSERT_TRUE(editor->open(reinterpret_cast<void*>(1)));
        screen = backend.lastWindow();
        editor->idle();
    }
    kit::CControl* strip(int tag) { return editor->getStripControl(tag); }
    // No value expected in these tests equals -99, so a missing control fails the comparison
    // instead of dereferencing null.
    float value(int tag) { return strip(tag) ? strip(tag)->getValue() : -99.f; }
    CPoint centre(int tag) { return centreOf(strip(tag)->getViewSize()); }
    std::string displayText() {
        auto* d = dynamic_cast<kit::CParamDisplay*>(strip(77));
        return d ? d->valueText() : "(no display)";
    }
    std::string nameField() {
        auto* f = dynamic_cast<kit::CTextEdit*>(strip(71));
        return f ? f->text() : "(no field)";
    }
    kit::COptionMenu* menu() { return dynamic_cast<kit::COptionMenu*>(strip(83)); }
    std::string programName(int p) { return effect->getProgramRecord(p)->name(); }
    // A click whose release is already past when the control handles it: the pointer rests released there.
    void click(const CPoint& p, int buttons = kit::kLButton) {
        backend.setPointer(p);
        backend.queueMouseDown(p, buttons);
        editor->idle();
    }
    // Queues one key per character and handles none of them: they take effect at the next idle().
    // key() does the same for keys that have no character.
    void type(const std::string& text) {
        for (char ch : text) {
            kit::KeyCode k;
            k.character = static_cast<unsigned char>(ch);
            backend.queueKey(k);
        }
    }
    void key(int virt) {
        kit::KeyCode k;
        k.virt = virt;
        backend.queueKey(k);
    }
    // Every pixel of the control's rectangle shows frame `frame` of its strip.
    int pixelsOffFrame(int tag, int frame) {
        // Returns the number of differing pixels, so 0 is a match. The tag has to come from
        // kStripControls and have a picture of its own.
        const int row = [&] {
            for (int i = 0; i < kStripControlCount; ++i)
                if (kStripControls[i].tag == tag) return i;
            return -1;
        }();
        const StripControl& c = kStripControls[row];
        const CRect r = strip(tag)->getViewSize();
        // The bitmap is reference-counted: it is given up with forget(), not with delete.
        auto* bitmap = new kit::CBitmap(c.bitmap);
        int off = 0;
        // Frames are stacked from top to bottom, so frame 1 of a 14-pixel control starts at row 14
        // of the picture. The right and bottom edges are exclusive.
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                if (screen->screenPixel(x, y) != bitmap->pixel(x - r.left, y - r.top + frame * c.frameHeight))
                    ++off;
        bitmap->forget();
        return off;
    }

    MemorySettingsStore store;
    RecordingNotice notices;
    ScriptedHost host;
    FakeFileDialog dialogs;
    kit::OffscreenBackend backend;
    std::unique_ptr<Vesk> effect;
    Editor* editor = nullptr;
    kit::OffscreenWindow* screen = nullptr;
};

TEST_F(PresetStrip, OpenBuildsEveryControlWithBothModesOff) {
    // Both modes are armed before the window exists, so that opening it has to switch them off.
    // Program 7 is selected so that the name field has something other than the first program to
    // show.
    effect->startLearn();
    effect->startUnlearn();
    effect->selectProgram(7);
    open();
    for (const StripControl& c : kStripControls) {
        kit::CControl* control = strip(c.tag);
        ASSERT_NE(control, nullptr) << "tag " << c.tag;
        EXPECT_EQ(control->getTag(), c.tag);
        EXPECT_EQ(control->getViewSize(), stripRect(c, kW, kH)) << "tag " << c.tag;
        EXPECT_TRUE(editor->getFrame()->isChild(control)) << "tag " << c.tag;
    }
    EXPECT_NE(dynamic_cast<CSaveLoadButton*>(strip(84)), nullptr);
    EXPECT_EQ(dynamic_cast<CSaveLoadButton*>(strip(84))->getAction(), CSaveLoadButton::kDefaultBank);
    EXPECT_NE(dynamic_cast<CPSKickButton*>(strip(81)), nullptr);
    EXPECT_NE(dynamic_cast<CPSRockerSwitch*>(strip(72)), nullptr);
    EXPECT_NE(dynamic_cast<CPSOnOffButton*>(strip(78)), nullptr);

    EXPECT_FALSE(effect->getControllerMap().learnArmed());
    EXPECT_FALSE(effect->getControllerMap().unlearnArmed());
    EXPECT_EQ(value(78), 0.f);
    EXPECT_EQ(value(82), 0.f);

    auto* field = dynamic_cast<kit::CTextEdit*>(strip(71));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), programName(7));
    EXPECT_EQ(field->getBackOffset(), CPoint(127, 158)) << "the panel picture behind the field's own place";
    EXPECT_EQ(field->getBackColor(), kit::CColor(215, 214, 204));
    EXPECT_EQ(field->getFontColor(), kit::CColor(76, 76, 72));
    EXPECT_EQ(dynamic_cast<kit::CParamDisplay*>(strip(77))->getBackOffset(), CPoint(727, 158));

    kit::COptionMenu* m = menu();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->getNbEntries(), kNumPrograms);
    for (int p = 0; p < kNumPrograms; ++p)
        EXPECT_EQ(m->entry(p), programName(p)) << p;
    EXPECT_EQ(m->getNbItemsPerColumn(), 16);
    EXPECT_EQ(m->getStyle(), kit::kCheckStyle | kit::kNoDrawStyle);
    EXPECT_EQ(m->getCurrent(), -1) << "no selection at open";

    // Rest frames on screen.
    editor->idle();
    for (int tag : {73, 74, 84, 75, 76, 79, 80, 81, 78, 82, 72})
        EXPECT_EQ(pixelsOffFrame(tag, 0), 0) << "tag " << tag;

    editor->close();
    EXPECT_EQ(strip(71), nullptr);
    EXPECT_EQ(strip(82), nullptr);
}

struct DisplayCase {
    const char* where;
    CPoint pointer;
    int clearParameter; // -1: keep the default map
    const char* text;
};

TEST_F(PresetStrip, ControllerDisplayNamesTheControllerOfTheControlUnderThePointer) {
    open();
    const DisplayCase cases[] = {
        {"Flt Cutoff", kOverCutoff, -1, "control 46"},
        {"Flt Cutoff unassigned", kOverCutoff, 15, "not assigned"},
        {"background", kOverBackground, -1, ""},
        {"save-bank button", CPoint(372, 163), -1, ""},
        {"name field", CPoint(180, 163), -1, ""},
    };
    for (const DisplayCase& c : cases) {
        // Restores the assignment removed by an earlier case, so the cases do not depend on their
        // order. Parameter 15 is the cutoff, whose controller in the default map is 46.
        effect->setDefaultControllerMap();
        if (c.clearParameter >= 0) effect->clearParameterAssignment(c.clearParameter);
        backend.setPointer(kOverCutoff); // a known text first, so the case shows a change
        editor->idle();
        backend.setPointer(c.pointer);
        editor->idle();
        EXPECT_EQ(displayText(), c.text) << c.where;
    }
}

TEST_F(PresetStrip, DisplayKeepsItsTextWhileTheAboutPictureIsShown) {
    open();
    backend.setPointer(kOverCutoff);
    editor->idle();
    ASSERT_EQ(displayText(), "control 46");
    click(CPoint(320, 60)); // the about hot spot
    ASSERT_TRUE(editor->isAboutShown());
    backend.setPointer(kOverBackground);
    editor->idle();
    EXPECT_EQ(displayText(), "control 46");
    // The qualified call bypasses any override and runs the base class's idle by itself, so the
    // pause is proved there too and not just through the editor's idle().
    editor->CPresetSystemEditor::idle(); // the strip's own idle pauses too
    EXPECT_EQ(displayText(), "control 46");
    click(CPoint(600, 100)); // closes the picture
    ASSERT_FALSE(editor->isAboutShown());
    backend.setPointer(kOverBackground);
    editor->idle();
    EXPECT_EQ(displayText(), "");
}

struct RockerCase {
    int start;
    CPoint press;
    int expected;
};

// The ends hold instead of wrapping: 0 stays 0 and 60 stays 60. Even then the program is selected
// again, which the 2 * kNumOwnParameters automation calls reveal; the unchanged program number
// alone would not.
TEST_F(PresetStrip, RockerStepsOneProgramWithinTheBankAndAlwaysReselects) {
    open();
    const CPoint left(260, 163), right(273, 163);
    const RockerCase cases[] = {
        {0, left, 0}, {60, right, 60}, {5, left, 4}, {5, right, 6}, {59, right, 60}, {1, left, 0},
    };
    for (const RockerCase& c : cases) {
        effect->selectProgram(c.start);
        host.automations = 0;
        click(c.press);
        EXPECT_EQ(effect->getCurrentProgram(), c.expected) << c.start;
        EXPECT_EQ(host.automations, 2 * kNumOwnParameters) << "re-selected from " << c.start;
        EXPECT_EQ(nameField(), programName(c.expected));
        EXPECT_EQ(menu()->getCurrent(), c.expected);
        // The rocker spans x 255..279, so its halves meet at 267, and the sign tells which half
        // the pointer rests on.
        EXPECT_EQ(value(72), c.press.x < 267 ? -0.5f : 0.5f) << "back to the hover frame of the half";
    }
}

struct RockerGesture {
    const char* what;
    CPoint hoverFirst; // where the pointer rests before the press (sets the remembered value)
    CPoint press;
    std::vector<CPoint> heldThrough; // pointer positions while the button stays down
    int expected;                    // from program 5
};

// Each non-zero value the rocker reports steps once, the remembered hover value included. In
// "right, off and back" the press goes from 5 to 6, leaving reports the hover value and gives 7,
// and coming back gives 8. Without a hover first, leaving has nothing to report, so "left, off"
// ends at 4 instead of 3.
TEST_F(PresetStrip, RockerFollowsThePointerWhileHeld) {
    open();
    const CPoint left(260, 163), right(273, 163), off(300, 100);
    const RockerGesture gestures[] = {
        {"press left", left, left, {left}, 4},
        {"slide to the right half steps back", left, left, {left, right}, 5},
        {"slide off reports the hover value once", left, left, {left, off}, 3},
        {"slide off without hover first", off, left, {left, off}, 4},
        {"right, off and back", right, right, {right, off, right}, 8},
    };
    for (const RockerGesture& g : gestures) {
        effect->selectProgram(5);
        backend.setPointer(g.hoverFirst);
        // The hover value comes from idling, not from the press. For the point off the rocker this
        // also clears what the previous case left behind.
        editor->idle();
        editor->idle();
        // Each position stays long enough for at least one round of the drag loop to read it.
        std::vector<kit::OffscreenBackend::PointerState> script;
        for (const CPoint& p : g.heldThrough)
            for (int i = 0; i < 6; ++i)
                script.push_back({p, kit::kLButton});
        script.push_back({g.heldThrough.back(), 0});
        backend.setPointer(g.press, kit::kLButton);
        backend.scriptPointer(script);
        backend.queueMouseDown(g.press, kit::kLButton);
        editor->idle();
        // The script was used up within one idle(), so every position was offered to the drag and
        // the final release was reached.
        EXPECT_TRUE(backend.scriptDone()) << g.what;
        EXPECT_EQ(effect->getCurrentProgram(), g.expected) << g.what;
        EXPECT_NE(value(72), 1.f);
        EXPECT_NE(value(72), -1.f) << "released";
    }
}

TEST_F(PresetStrip, MenuChoiceSelectsAndTheNameFieldRenames) {
    open();
    // The renaming below deletes exactly 13 characters, the length of this name, so a different
    // name must stop the test here.
    ASSERT_EQ(programName(25), "Flanger Light");
    // The list opens under the menu; entry 25 is column 1, row 9 of 16-entry columns.
    const CRect entry = menu()->entryRect(25);
    const CPoint onEntry(entry.left + 10, entry.top + 8);
    backend.setPointer(CPoint(245, 163));
    // The first states have no button down, so the press that opened the list is over before
    // anything is chosen. The pointer then already rests on the entry when the button goes down
    // there, and that second press makes the choice.
    backend.scriptPointer({{onEntry, 0}, {onEntry, 0}, {onEntry, 0}, {onEntry, kit::kLButton}});
    backend.queueMouseDown(CPoint(245, 163), kit::kLButton);
    editor->idle();
    EXPECT_EQ(effect->getCurrentProgram(), 25);
    EXPECT_EQ(nameField(), "Flanger Light");
    EXPECT_EQ(menu()->getCurrent(), 25);
    EXPECT_EQ(programName(25), "Flanger Light");

    click(CPoint(180, 163)); // into the name field
    for (int i = 0; i < 13; ++i)
        key(kit::VKEY_BACK);
    type("Slow Wash");
    key(kit::VKEY_RETURN);
    editor->idle();
    EXPECT_EQ(programName(25), "Slow Wash");
    EXPECT_EQ(menu()->entry(25), "Slow Wash");
    EXPECT_EQ(nameField(), "Slow Wash");
    char hostName[64] = {};
    effect->getProgramName(hostName);
    EXPECT_STREQ(hostName, "Slow Wash");
    EXPECT_EQ(menu()->entry(24), programName(24)) << "only the current entry";
}

struct FileButtonCase {
    int tag;
    const char* title;
};

// Requests pile up in the fake dialog, so ++shown demands exactly one new request per button. Each
// dialog here is cancelled, and a cancelled dialog must raise no notice.
TEST_F(PresetStrip, FileButtonsRunTheirCommandsWithTheWindowAsOwner) {
    open();
    const FileButtonCase cases[] = {
        {73, "Select bank to load..."},   {74, "Save bank as..."},   {84, "Select default bank..."},
        {75, "Select preset to load..."}, {76, "Save preset as..."}, {79, "Select midi settings to load..."},
        {80, "Save midi settings as..."},
    };
    size_t shown = 0;
    for (const FileButtonCase& c : cases) {
        click(centre(c.tag)); // no answer queued: the dialog is cancelled
        ASSERT_EQ(dialogs.requests().size(), ++shown) << "tag " << c.tag;
        EXPECT_EQ(dialogs.requests().back().title, c.title);
        EXPECT_EQ(dialogs.requests().back().ownerWindow,
                  reinterpret_cast<std::uintptr_t>(screen->nativeHandle()));
        EXPECT_EQ(value(c.tag), kStripHoverValue) << "released, the pointer still over it";
    }
    EXPECT_EQ(notices.count(), 0);
}

TEST_F(PresetStrip, CtrlClickOnDefaultBankClearsItWithoutADialog) {
    // The default bank is kept as two settings, file name and directory. Both are filled before
    // opening, so that the Ctrl-click has both to clear.
    ASSERT_TRUE(store.writeString(kSettingsKey, PresetFiles::kDefaultBankFileValue, "Live Set.vkb"));
    ASSERT_TRUE(store.writeString(kSettingsKey, PresetFiles::kDefaultBankDirValue, "/banks/"));
    open();
    click(centre(84), kit::kLButton | kit::kControl);
    EXPECT_TRUE(dialogs.requests().empty());
    std::string file, dir;
    store.readString(kSettingsKey, PresetFiles::kDefaultBankFileValue, file);
    store.readString(kSettingsKey, PresetFiles::kDefaultBankDirValue, dir);
    EXPECT_EQ(file, "");
    EXPECT_EQ(dir, "");
    // The same button without Ctrl does ask for a file, so the missing dialog above was due to
    // Ctrl and not to a click that went astray.
    click(centre(84));
    ASSERT_EQ(dialogs.requests().size(), 1u);
    EXPECT_EQ(dialogs.requests()[0].title, "Select default bank...");
}

TEST_F(PresetStrip, StoreMidiButtonStoresTheMapOncePerClick) {
    open();
    // Measures how many writes one store makes instead of fixing a number, so the test survives
    // added settings. The ASSERT below keeps a store that writes nothing from passing as 0 == 0.
    int writes = store.writeCount();
    effect->saveMidiSettingsToRegistry();
    const int perStore = store.writeCount() - writes;
    ASSERT_GT(perStore, 0);
    // Assigned after the measuring store, so that store cannot have written the 33 read back
    // below.
    effect->assignController(0, 33);
    writes = store.writeCount();
    click(centre(81));
    EXPECT_EQ(store.writeCount() - writes, perStore) << "the press stores, the release does not";
    std::uint32_t stored = 0;
    ASSERT_TRUE(store.readDword(kMidiSettingsKey, "param000", stored));
    EXPECT_EQ(stored, 33u);
    EXPECT_EQ(value(81), kStripHoverValue);
}

struct LearnStep {
    int clickTag;
    bool learnOn, unlearnOn; // buttons after the next idle, and the effect's modes
};

// The rows are one sequence, each starting from the state the previous click left, so they cannot
// be reordered. Arming one mode disarms the other, and clicking an armed button disarms it. Effect
// and buttons are both checked, because they must change together.
TEST_F(PresetStrip, LearnAndUnlearnExcludeEachOther) {
    open();
    const LearnStep steps[] = {
        {78, true, false},  // learn on
        {82, false, true},  // unlearn on turns learn off
        {78, true, false},  // and the other way round
        {78, false, false}, // learn off again, the pointer still over it
        {82, false, true},  {82, false, false},
    };
    for (const LearnStep& s : steps) {
        click(centre(s.clickTag));
        editor->idle();
        EXPECT_EQ(effect->getControllerMap().learnArmed(), s.learnOn) << "after clicking " << s.clickTag;
        EXPECT_EQ(effect->getControllerMap().unlearnArmed(), s.unlearnOn) << "after clicking " << s.clickTag;
        EXPECT_EQ(CPSOnOffButton::isOn(value(78)), s.learnOn);
        EXPECT_EQ(CPSOnOffButton::isOn(value(82)), s.unlearnOn);
    }
}

TEST_F(PresetStrip, LearnCompletedByAControllerShowsTheOffFrame) {
    open();
    click(centre(78));
    // The pointer leaves the button, so that it can end at 0; under the pointer it would take the
    // hover value instead.
    backend.setPointer(kAway);
    editor->idle();
    ASSERT_TRUE(effect->getControllerMap().learnArmed());
    effect->setParameter(kFltCutoff, 0.4f); // the parameter moved while learning becomes the target
    // 0xB0 is a control change on the first MIDI channel, here controller 20 with value 64. It is
    // sent from a second thread, as a host's audio thread would do, and join() completes it before
    // anything is checked.
    std::thread audio([&] { test::sendMidi(*effect, {test::midiEvent(0xB0, 20, 64)}); });
    audio.join();
    EXPECT_EQ(effect->getControllerOfParameter(15), 20);
    EXPECT_FALSE(effect->getControllerMap().learnArmed());
    EXPECT_EQ(value(78), kStripOnValue) << "stored only; the button changes at idle";
    editor->idle();
    EXPECT_EQ(value(78), 0.f);
    // The value changed in the idle() before; this further one gives the screen its redraw before
    // the pixels are compared.
    editor->idle();
    EXPECT_EQ(pixelsOffFrame(78, 0), 0);
}

struct HoverCase {
    const char* what;
    CPoint pointer;
    int tag;
    float expected;
};

// The rows build on one another: each row that expects 0 follows one that put a hover value on the
// same control. Moved elsewhere, it would test a control already at rest and prove nothing.
TEST_F(PresetStrip, HoverFramesFollowThePointer) {
    open();
    const HoverCase cases[] = {
        {"over save bank", CPoint(372, 163), 74, kStripHoverValue},
        {"away from save bank", kAway, 74, 0.f},
        {"over the rocker's left half", CPoint(260, 163), 72, -0.5f},
        {"over the rocker's right half", CPoint(272, 163), 72, 0.5f},
        {"away from the rocker", kAway, 72, 0.f},
        {"over store MIDI", centre(81), 81, kStripHoverValue},
        {"next to store MIDI", centre(80), 81, 0.f},
        {"over unlearn", centre(82), 82, kStripHoverValue},
    };
    for (const HoverCase& c : cases) {
        backend.setPointer(c.pointer);
        editor->idle();
        EXPECT_EQ(value(c.tag), c.expected) << c.what;
    }
    backend.setPointer(CPoint(372, 163));
    editor->idle();
    editor->idle();
    EXPECT_EQ(pixelsOffFrame(74, 1), 0) << "hover frame drawn";
    backend.setPointer(kAway);
    editor->idle();
    editor->idle();
    EXPECT_EQ(pixelsOffFrame(74, 0), 0) << "rest frame drawn";

    click(centre(78)); // learn on
    for (int i = 0; i < 3; ++i)
        editor->idle();
    EXPECT_EQ(value(78), kStripOnValue) << "an on button keeps its on frame under the pointer";
    EXPECT_EQ(pixelsOffFrame(78, 2), 0);
}

TEST_F(PresetStrip, ProgramNameFromAnotherThreadAppliedAtIdle) {
    open();
    effect->selectProgram(3);
    editor->idle();
    const std::string before = nameField();
    std::thread host([&] {
        char name[] = "Night Drive";
        effect->setProgramName(name);
    });
    // The rename is complete here, and still the field must not change: what another thread
    // reports waits until the editor idles, so the controls are not touched from a foreign thread.
    host.join();
    EXPECT_EQ(nameField(), before) << "stored only";
    editor->idle();
    EXPECT_EQ(nameField(), "Night Drive");
    EXPECT_EQ(menu()->entry(3), "Night Drive") << "the renamed program's entry, though the menu selects none";
    EXPECT_EQ(menu()->getCurrent(), -1) << "a host rename does not move the selection";
}

TEST_F(PresetStrip, BankLoadRenamesTheMenuEntries) {
    open();
    // A bank written from a renamed bank and read back renames the open menu's entries.
    char dir[] = "/tmp/ferrox-strip-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/renamed.vkb";
    effect->getProgramRecord(40)->setName("Renamed Forty");
    // The answer is queued before the click, since click() runs the dialog within its own idle().
    dialogs.answer(path);
    click(centre(74)); // save bank
    // Record and menu entry are both changed after the save, so the load has to bring each of them
    // back and neither check can pass on a leftover name.
    effect->getProgramRecord(40)->setName("Something Else");
    menu()->setEntry(40, "Something Else");
    dialogs.answer(path);
    click(centre(73)); // load bank
    EXPECT_EQ(programName(40), "Renamed Forty");
    EXPECT_EQ(menu()->entry(40), "Renamed Forty");
    // The file goes first, because rmdir() removes empty directories only.
    std::remove(path.c_str());
    rmdir(dir);
}

// After a bank or preset file is loaded the name field names the loaded program at once, not at some later
// idle; after a selection from another thread it does so at the next idle.
TEST_F(PresetStrip, TheNameFieldNamesTheLoadedOrSelectedProgram) {
    open();
    char dir[] = "/tmp/ferrox-strip-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string bank = std::string(dir) + "/names.vkb";
    const std::string preset = std::string(dir) + "/one.vkp";
    effect->getProgramRecord(0)->setName("Bank Zero");
    effect->getProgramRecord(9)->setName("Single One");
    dialogs.answer(bank);
    click(centre(74)); // save bank
    effect->selectProgram(9);
    dialogs.answer(preset);
    click(centre(76)); // save preset
    editor->idle();

    effect->getProgramRecord(0)->setName("Changed Zero");
    effect->getProgramRecord(9)->setName("Changed Nine");
    effect->selectProgram(5);
    editor->idle();
    ASSERT_EQ(nameField(), programName(5));
    dialogs.answer(bank);
    click(centre(73)); // load bank: program 0 becomes current
    EXPECT_EQ(effect->getCurrentProgram(), 0);
    EXPECT_EQ(nameField(), "Bank Zero");

    effect->selectProgram(9); // the bank's record 9 is "Single One" again
    editor->idle();
    effect->getProgramRecord(9)->setName("Changed Nine");
    dialogs.answer(preset);
    click(centre(75)); // load preset into program 9
    EXPECT_EQ(nameField(), "Single One");

    std::thread host([&] { effect->selectProgram(33); });
    host.join();
    editor->idle();
    EXPECT_EQ(nameField(), programName(33));
    std::remove(bank.c_str());
    std::remove(preset.c_str());
    rmdir(dir);
}

// Ctrl+A selects the whole name, whether the key comes as a host gives it (the letter with Control) or as
// X11 gives it (the control character): the next character replaces the name, Backspace empties it.
TEST_F(PresetStrip, CtrlASelectsTheWholeNameInTheNameField) {
    open();
    effect->selectProgram(25);
    editor->idle();
    struct Case {
        int character;
        const char* then;
        bool backspace;
        const char* name;
    };
    const Case cases[] = {{'a', "Echo", false, "Echo"}, {1, "Wash", false, "Wash"}, {'A', "", true, ""}};
    auto* field = dynamic_cast<kit::CTextEdit*>(strip(71));
    ASSERT_NE(field, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.character);
        click(CPoint(180, 163)); // into the name field
        kit::KeyCode ctrlA;
        ctrlA.character = c.character;
        ctrlA.modifiers = kit::kControl;
        backend.queueKey(ctrlA);
        editor->idle();
        EXPECT_TRUE(field->isAllSelected());
        if (c.backspace) key(kit::VKEY_BACK);
        type(c.then);
        key(kit::VKEY_RETURN);
        editor->idle();
        EXPECT_FALSE(field->isAllSelected());
        EXPECT_EQ(nameField(), c.name);
        EXPECT_EQ(programName(25), c.name);
    }
}

// The two names fill the whole length and differ in every character, so a mixture would equal
// neither. The index is tied to the name, 0 with the a's and 1 with the b's, so a mismatched pair
// counts as torn as well.
TEST(ProgramNameMailbox, AReaderNeverSeesHalfOfOneNameAndHalfOfAnother) {
    ProgramNameMailbox box;
    const std::string a(kProgramNameChars, 'a'), b(kProgramNameChars, 'b');
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 200000; ++i)
            box.post(i & 1, (i & 1) ? b.c_str() : a.c_str());
        done = true;
    });
    int taken = 0, torn = 0;
    // The loop runs on after the writer is done until one name was taken: a fast writer may finish
    // before the first take, and its last post is then still waiting.
    while (!done.load() || taken == 0) {
        int index = -1;
        char name[kProgramNameBytes];
        // A failed take means nothing new has arrived. Posts overwritten before a take are lost by
        // design, so taken may stay far below 200000.
        if (!box.take(index, name)) continue;
        ++taken;
        const std::string got = name;
        if (!((got == a && index == 0) || (got == b && index == 1))) ++torn;
    }
    writer.join();
    EXPECT_GT(taken, 0);
    EXPECT_EQ(torn, 0);
}

TEST(ProgramNameMailbox, TakesTheLastPostOnceAndKeepsTwentyFourCharacters) {
    ProgramNameMailbox box;
    int index = -1;
    char name[kProgramNameBytes];
    EXPECT_FALSE(box.take(index, name));
    box.post(4, "first");
    // Replaces "first" before it was read: the mailbox holds one name, not a queue. The text is
    // cut to 24 characters, which end inside the word "twenty".
    box.post(9, "A name longer than twenty-four characters");
    ASSERT_TRUE(box.take(index, name));
    EXPECT_EQ(index, 9);
    EXPECT_STREQ(name, "A name longer than twent");
    EXPECT_FALSE(box.take(index, name));
    box.post(2, "x");
    box.clear();
    EXPECT_FALSE(box.take(index, name));
}

} // namespace
