// Preset-system editor base: the strip table (joined with its placements), building the strip, its value
// flow, the controller display and hover frames, and the hand-over of names and learn endings from other
// threads.
#include "presets/strip/PresetSystemEditor.h"

#include "kit/Bitmap.h"
#include "kit/Controls.h"
#include "kit/Frame.h"
#include "platform/SettingsStore.h"
#include "presets/ControllerNames.h"
#include "presets/PresetFiles.h"
#include "presets/PresetSystemEffect.h"
#include "presets/strip/PresetStripControls.h"

#include <cstdio>
#include <cstring>

namespace ferrox {

using kit::CPoint;
using kit::CRect;

namespace {
// The 61 programs fill four columns this way: three of 16 and a last one of 13.
constexpr int kMenuEntriesPerColumn = 16;
const kit::CColor kFieldBackColor(215, 214, 204);
const kit::CColor kStripTextColor(76, 76, 72);

using C = StripClass;

// What the strip makes at a tag; the picture and the rectangle are the tag's row of kStripPlacements.
struct StripBehaviour {
    int tag;
    StripClass cls;
    // Pixels of one frame, 0 for controls without frames. The on/off buttons do not use it; they
    // take a third of their bitmap's height.
    int frameHeight;
    // A CSaveLoadButton::Action for the SaveLoad class, -1 for the others.
    int action;
};

// Columns: tag, class, frame height, action. In creation order.
// clang-format off
constexpr StripBehaviour kStripBehaviour[kStripControlCount] = {
    {kTagNameField,          C::NameField, 0,  -1},
    {kTagMenu,               C::Menu,      0,  -1},
    {kTagRocker,             C::Rocker,    11, -1},
    {kTagLoadBank,           C::SaveLoad,  14, CSaveLoadButton::kLoadBank},
    {kTagSaveBank,           C::SaveLoad,  14, CSaveLoadButton::kSaveBank},
    {kTagDefaultBank,        C::SaveLoad,  14, CSaveLoadButton::kDefaultBank},
    {kTagLoadPreset,         C::SaveLoad,  14, CSaveLoadButton::kLoadPreset},
    {kTagSavePreset,         C::SaveLoad,  14, CSaveLoadButton::kSavePreset},
    {kTagControllerDisplay,  C::Display,   0,  -1},
    {kTagLearn,              C::OnOff,     14, -1},
    {kTagLoadMidi,           C::SaveLoad,  14, CSaveLoadButton::kLoadMidiSettings},
    {kTagSaveMidi,           C::SaveLoad,  14, CSaveLoadButton::kSaveMidiSettings},
    {kTagStoreMidi,          C::Kick,      14, -1},
    {kTagUnlearn,            C::OnOff,     14, -1},
};
// clang-format on

static_assert(sizeof(kStripPlacements) / sizeof(kStripPlacements[0]) == kStripControlCount,
              "every strip control has one placement row");

// Joins the two tables by tag and not by position, so the placement rows may stand in any order.
// The result follows kStripBehaviour, which therefore decides the order in which open creates the
// controls.
constexpr std::array<StripControl, kStripControlCount> joinStrip() {
    std::array<StripControl, kStripControlCount> out{};
    for (int i = 0; i < kStripControlCount; ++i) {
        const StripBehaviour& b = kStripBehaviour[i];
        // A tag without a placement makes this no constant expression, and the build stops.
        const StripPlacement& p = *rowOfTag(kStripPlacements, b.tag);
        out[i] = {b.tag, b.cls, p.edge, p.left, p.top, p.right, p.bottom, p.bitmap, b.frameHeight, b.action};
    }
    return out;
}

// Being constexpr, this forces the join to run during the build, which is what makes a missing
// placement a build error instead of a null dereference at run time.
constexpr std::array<StripControl, kStripControlCount> kJoinedStrip = joinStrip();
} // namespace

const std::array<StripControl, kStripControlCount> kStripControls = kJoinedStrip;

// The vertical values count upwards from the panel's lower edge, so a row's top is the larger
// number: in a panel 400 high, top 30 and bottom 16 give y from 370 to 384.
CRect stripRect(const StripControl& c, int w, int h) {
    return CRect(stripLeft(c, w), h - c.top, stripRight(c, w), h - c.bottom);
}

namespace {
// The row found is valid for kStripControls, stripRects and stripControls alike, since all three
// share one order; -1 means no such tag.
int stripRow(int tag) {
    for (int i = 0; i < kStripControlCount; ++i)
        if (kStripControls[i].tag == tag) return i;
    return -1;
}

// The classes that take kStripHoverValue. The rocker is left out because its two halves have hover
// values of their own.
bool isButton(StripClass cls) {
    return cls == StripClass::SaveLoad || cls == StripClass::Kick || cls == StripClass::OnOff;
}

void controllerText(float value, char* text, void* userData) {
    (void)userData;
    // Writes up to 256 bytes including the terminator, so the display must pass a buffer of at
    // least that size. The name goes through "%s" so that a percent sign in it is not read as a
    // format.
    std::snprintf(text, 256, "%s", controllerNameForDisplay(value));
}

// The hover rule of one button or rocker half: the hover value appears over a resting control and leaves
// with the pointer; any other value (pressed, on) stays.
void hover(kit::CControl* control, bool inside, float hoverValue) {
    // Comparing floats exactly is sound here, since the value tested for is the same constant that
    // was set: 0 becomes 0.34 on entry and 0 again on leaving, while a pressed 0.67 matches
    // neither test.
    const float v = control->getValue();
    if (inside && v == 0.f)
        control->setValue(hoverValue);
    else if (!inside && v == hoverValue)
        control->setValue(0.f);
}
} // namespace

// ---------------------------------------------------------------------------------------- ProgramNameMailbox

void ProgramNameMailbox::post(int index, const char* name) {
    // The sequence number is even at rest and odd while a post is writing. Moving it from even to
    // odd claims the mailbox, say 4 to 5, so posts from several threads take turns; a later one
    // spins here for the few stores the earlier one needs.
    std::uint32_t s = sequence_.load(std::memory_order_relaxed);
    for (;;) {
        if ((s & 1u) == 0 &&
            sequence_.compare_exchange_weak(s, s + 1u, std::memory_order_acquire, std::memory_order_relaxed))
            break;
        s = sequence_.load(std::memory_order_relaxed);
    }
    // Zero-filled so that a short or null name leaves no bytes of an earlier one behind. The words
    // must hold at least the 24 name characters.
    char bytes[kWords * 8] = {};
    if (name) {
        const size_t n = strnlen(name, kProgramNameChars);
        std::memcpy(bytes, name, n);
    }
    index_.store(index, std::memory_order_relaxed);
    // The name travels as atomic 64-bit words, so a take running at the same moment may read a
    // mixture but never causes a data race. memcpy moves the bytes without any demand on their
    // alignment.
    for (int i = 0; i < kWords; ++i) {
        std::uint64_t w = 0;
        std::memcpy(&w, bytes + 8 * i, 8);
        words_[i].store(w, std::memory_order_relaxed);
    }
    // Makes the number even again, 5 to 6 in the example, and releases the words: whoever reads 6
    // with acquire also sees this name.
    sequence_.store(s + 2u, std::memory_order_release);
    // Raised last, so that a take which sees the flag finds a finished post. There is a single
    // slot: of several posts between two takes only the last is delivered.
    pending_.store(true, std::memory_order_release);
}

bool ProgramNameMailbox::take(int& index, char (&name)[kProgramNameBytes]) {
    // The flag is lowered before the contents are read. A post that arrives during the reading
    // raises it again and is fetched next time; lowering it afterwards would lose that post.
    if (!pending_.exchange(false, std::memory_order_acquire)) return false;
    const std::uint32_t before = sequence_.load(std::memory_order_acquire);
    char bytes[kWords * 8];
    const int i0 = index_.load(std::memory_order_relaxed);
    for (int i = 0; i < kWords; ++i) {
        const std::uint64_t w = words_[i].load(std::memory_order_relaxed);
        std::memcpy(bytes + 8 * i, &w, 8);
    }
    // Keeps the relaxed loads above from moving past the second look at the sequence number, on
    // which the check for a torn copy depends.
    std::atomic_thread_fence(std::memory_order_acquire);
    // An odd number means a post was writing at the start, a changed one that a post came in
    // between: 6 before and 8 after discards the copy. The taker never waits, so the GUI thread is
    // not held up by a posting thread.
    if ((before & 1u) || sequence_.load(std::memory_order_relaxed) != before) {
        pending_.store(true, std::memory_order_relaxed); // torn by a post in progress: next idle
        return false;
    }
    // The caller's variables are written only now that the copy is known to be whole; after a
    // false return they are unchanged.
    index = i0;
    std::memcpy(name, bytes, kProgramNameChars);
    // A name of the full 24 characters brings no zero of its own, so the terminator is set
    // separately.
    name[kProgramNameChars] = 0;
    return true;
}

// ------------------------------------------------------------------------------------- CPresetSystemEditor

void CPresetSystemEditor::CurrentNotice::showError(const char* caption, const char* text) {
    noticeService().showError(caption, text);
}

bool CPresetSystemEditor::DialogRoute::choose(const FileDialogRequest& request, std::string& path) {
    // Decided anew for each request, so changing the chosen route takes effect with the next
    // dialog and the PresetFiles object can stay.
    return (chosen ? *chosen : desktop_).choose(request, path);
}

void CPresetSystemEditor::MenuHook::renameEntry(int index, const char* name) {
    // While the panel is closed there is no menu and the call does nothing; open later fills a new
    // menu from the bank.
    if (owner_.programMenu) owner_.programMenu->setEntry(index, name);
}

CPresetSystemEditor::CPresetSystemEditor(CPresetSystemEffect* effect)
    : kit::AEffGUIEditor(effect), presetEffect(effect), dialogs(&notices) {
    // Without an effect there is no bank to work on, files stays null and the file commands below
    // do nothing.
    if (presetEffect)
        files = std::make_unique<PresetFiles>(*presetEffect, dialogRoute, notices, settingsStore());
    // Done at construction and not in open, so the bank is loaded once per editor and reopening
    // the panel does not replace the user's programs.
    loadDefaultBank();
}

// Defined here because deleting through the unique_ptr needs the complete PresetFiles type.
CPresetSystemEditor::~CPresetSystemEditor() = default;

// Asked for at each command, as the window comes and goes with the panel. 0 stands for no owner
// window.
std::uintptr_t CPresetSystemEditor::dialogOwner() const {
    if (frame && frame->getPlatformWindow() && frame->isWindowValid())
        return reinterpret_cast<std::uintptr_t>(frame->getPlatformWindow()->nativeHandle());
    return 0;
}

// Null for an unknown tag, for a control left out because its picture failed to load, and while
// the panel is closed.
kit::CControl* CPresetSystemEditor::getStripControl(int tag) const {
    const int row = stripRow(tag);
    return row < 0 ? nullptr : stripControls[row];
}

bool CPresetSystemEditor::open(void* parent) {
    (void)parent;
    if (!frame || !presetEffect) return false;
    aboutShown = false;
    const int w = rect.right - rect.left;
    const int h = rect.bottom - rect.top;
    for (int i = 0; i < kStripControlCount; ++i)
        stripRects[i] = stripRect(kStripControls[i], w, h);
    // Whatever arrived while the panel was closed is shown by the fresh controls themselves.
    pendingName.clear();
    pendingLearnStopped.store(false, std::memory_order_relaxed);
    pendingUnlearnStopped.store(false, std::memory_order_relaxed);

    // One reference per picture, held until every control that uses it exists.
    constexpr int kMaxBitmaps = kStripControlCount;
    kit::CBitmap* loaded[kMaxBitmaps] = {};
    int loadedIds[kMaxBitmaps] = {};
    int loadedCount = 0;
    auto bitmapOf = [&](int id) -> kit::CBitmap* {
        if (id == 0) return nullptr;
        for (int i = 0; i < loadedCount; ++i)
            if (loadedIds[i] == id) return loaded[i];
        auto* b = new kit::CBitmap(id, kit::Scale{frame->getScale()});
        if (!b->isLoaded()) {
            b->forget();
            b = nullptr;
        }
        loadedIds[loadedCount] = id;
        loaded[loadedCount++] = b;
        return b;
    };

    CProgram* current = presetEffect->getProgramRecord(presetEffect->getCurrentProgram());
    for (int i = 0; i < kStripControlCount; ++i) {
        const StripControl& c = kStripControls[i];
        const CRect& r = stripRects[i];
        kit::CBitmap* bitmap = bitmapOf(c.bitmap);
        if (c.bitmap && !bitmap) continue; // without its picture the control is left out
        kit::CControl* control = nullptr;
        switch (c.cls) {
        case StripClass::NameField: {
            auto* field = new kit::CTextEdit(r, this, c.tag, current ? current->name() : "", bitmap);
            field->setBackOffset(CPoint(r.left, r.top));
            field->setBackColor(kFieldBackColor);
            field->setFont(kit::kNormalFontVerySmall);
            field->setFontColor(kStripTextColor);
            field->setFrameColor(kStripTextColor);
            field->setHoriAlign(kit::kCenterText);
            programNameField = field;
            control = field;
            break;
        }
        case StripClass::Menu: {
            auto* menu =
                new kit::COptionMenu(r, this, c.tag, nullptr, nullptr, kit::kCheckStyle | kit::kNoDrawStyle);
            for (int p = 0; p < kNumPrograms; ++p) {
                CProgram* program = presetEffect->getProgramRecord(p);
                menu->addEntry(program ? program->name() : "", p);
            }
            menu->setNbItemsPerColumn(kMenuEntriesPerColumn);
            programMenu = menu;
            control = menu;
            break;
        }
        case StripClass::Rocker:
            programRocker = new CPSRockerSwitch(r, this, c.tag, c.frameHeight, bitmap, CPoint(0, 0),
                                                kit::CRockerSwitch::kHorizontal);
            control = programRocker;
            break;
        case StripClass::SaveLoad:
            control = new CSaveLoadButton(r, this, c.tag, c.frameHeight, bitmap, c.action);
            break;
        case StripClass::Kick:
            control = new CPSKickButton(r, this, c.tag, c.frameHeight, bitmap);
            break;
        case StripClass::Display: {
            auto* display = new kit::CParamDisplay(r, bitmap);
            display->setBackOffset(CPoint(r.left, r.top));
            display->setTag(c.tag);
            display->setStringConvert(controllerText);
            display->setHoriAlign(kit::kCenterText);
            display->setFont(kit::kNormalFontVerySmall);
            display->setFontColor(kStripTextColor);
            display->setFrameColor(kStripTextColor);
            display->setValue(emptyControllerDisplayValue());
            controllerDisplay = display;
            control = display;
            break;
        }
        case StripClass::OnOff: {
            auto* button = new CPSOnOffButton(r, this, c.tag, bitmap);
            if (c.tag == kTagLearn)
                learnButton = button;
            else if (c.tag == kTagUnlearn)
                unlearnButton = button;
            control = button;
            break;
        }
        }
        frame->addView(control);
        stripControls[i] = control;
    }
    for (int i = 0; i < loadedCount; ++i)
        if (loaded[i]) loaded[i]->forget();

    if (files) files->setProgramMenu(&menuHook);
    presetEffect->stopLearn();
    presetEffect->stopUnlearn();
    return true;
}

void CPresetSystemEditor::close() {
    // The hook goes first, so the file commands no longer reach for a menu that is about to
    // disappear.
    if (files) files->setProgramMenu(nullptr);
    // The pointers are cleared because the controls do not outlive the frame's contents; a late
    // idle or notification then finds null and leaves them alone.
    for (auto& c : stripControls)
        c = nullptr;
    programNameField = nullptr;
    programMenu = nullptr;
    programRocker = nullptr;
    controllerDisplay = nullptr;
    learnButton = nullptr;
    unlearnButton = nullptr;
}

// Carries over to the controls what other threads left in the mailbox and flags. It runs from
// idle, so the controls are touched on the GUI thread only.
void CPresetSystemEditor::applyPendingStrip() {
    int index = 0;
    char name[kProgramNameBytes];
    if (pendingName.take(index, name)) {
        // The entry of the renamed program, so the menu keeps listing the bank's names whatever it selects.
        if (programMenu) programMenu->setEntry(index, name);
        if (programNameField) programNameField->setText(name);
    }
    // A learn or unlearn armed again since it stopped keeps its button on.
    if (pendingLearnStopped.exchange(false, std::memory_order_acquire) && learnButton &&
        !presetEffect->getControllerMap().learnArmed())
        learnButton->setValue(0.f);
    if (pendingUnlearnStopped.exchange(false, std::memory_order_acquire) && unlearnButton &&
        !presetEffect->getControllerMap().unlearnArmed())
        unlearnButton->setValue(0.f);
}

// The caller has already checked frame and controllerDisplay.
void CPresetSystemEditor::updateControllerDisplay(const CPoint& pointer) {
    // The cast gives null over empty panel or a view that is no control; tag then becomes -1 and
    // the display goes empty.
    auto* control = dynamic_cast<kit::CControl*>(frame->getViewAt(pointer));
    const long tag = control ? control->getTag() : -1;
    // Tags 0..47 are the parameter indices themselves: over the control with tag 5 the display
    // shows the controller assigned to parameter 5. The strip's own tags, 71 to 84, fall to the
    // other branch.
    if (tag >= 0 && tag < kNumOwnParameters)
        controllerDisplay->setValue(
            controllerDisplayValue(presetEffect->getControllerOfParameter(static_cast<int>(tag))));
    else
        controllerDisplay->setValue(emptyControllerDisplayValue());
}

void CPresetSystemEditor::updateHoverFrames(const CPoint& pointer) {
    for (int i = 0; i < kStripControlCount; ++i)
        if (stripControls[i] && isButton(kStripControls[i].cls))
            hover(stripControls[i], stripRects[i].pointInside(pointer), kStripHoverValue);
    if (!programRocker) return;
    const CRect& r = programRocker->getViewSize();
    const int middle = r.left + r.width() / 2;
    // The left half is served first, so moving from left to right clears -0.5 and sets 0.5 in one
    // idle. From right to left the first call still finds 0.5 and does nothing, the second clears
    // it, and -0.5 appears with the next idle.
    hover(programRocker, CRect(r.left, r.top, middle, r.bottom).pointInside(pointer), -0.5f);
    hover(programRocker, CRect(middle, r.top, r.right, r.bottom).pointInside(pointer), 0.5f);
}

void CPresetSystemEditor::idle() {
    if (!presetEffect || !frame) return;
    // Comes before the display check, so names and learn endings are applied even if the display
    // could not be made.
    applyPendingStrip();
    if (!controllerDisplay) return;
    // A point outside the panel: without a pointer position the display empties and hover frames
    // go back to rest.
    CPoint pointer(-1, -1);
    if (!frame->getCurrentLocation(pointer)) pointer = CPoint(-1, -1);
    // With the about view up the display keeps its last value; the hover frames go on working.
    if (!aboutShown) updateControllerDisplay(pointer);
    updateHoverFrames(pointer);
}

// Changes the menu and name field only; selecting the program in the effect is the caller's part.
void CPresetSystemEditor::showProgram(int p) {
    if (programMenu) programMenu->setCurrent(p);
    if (programNameField)
        if (CProgram* program = presetEffect->getProgramRecord(p)) programNameField->setText(program->name());
}

void CPresetSystemEditor::showCurrentName() {
    if (programNameField)
        if (CProgram* program = presetEffect->getProgramRecord(presetEffect->getCurrentProgram()))
            programNameField->setText(program->name());
}

void CPresetSystemEditor::valueChanged(kit::CDrawContext* context, kit::CControl* control) {
    (void)context;
    if (!presetEffect || !control) return;
    switch (control->getTag()) {
    case kTagAbout:
        aboutShown = !aboutShown;
        break;
    case kTagNameField:
        if (auto* field = dynamic_cast<kit::CTextEdit*>(control)) {
            const std::string text = field->text();
            if (programMenu) programMenu->setEntry(presetEffect->getCurrentProgram(), text.c_str());
            presetEffect->renameCurrentProgram(text.c_str());
        }
        break;
    case kTagRocker: {
        const float v = control->getValue();
        if (v == 0.f) break;
        int p = presetEffect->getCurrentProgram() + (v > 0.f ? 1 : -1);
        p = p < 0 ? 0 : (p > kNumPrograms - 1 ? kNumPrograms - 1 : p);
        showProgram(p);
        presetEffect->selectProgram(p);
        break;
    }
    case kTagLearn:
        presetEffect->stopUnlearn();
        if (CPSOnOffButton::isOn(control->getValue()))
            presetEffect->startLearn();
        else
            presetEffect->stopLearn();
        break;
    case kTagStoreMidi:
        if (control->getValue() != 0.f) presetEffect->saveMidiSettingsToRegistry();
        break;
    case kTagUnlearn:
        presetEffect->stopLearn();
        if (CPSOnOffButton::isOn(control->getValue()))
            presetEffect->startUnlearn();
        else
            presetEffect->stopUnlearn();
        break;
    case kTagMenu:
        if (auto* menu = dynamic_cast<kit::COptionMenu*>(control)) {
            const int index = menu->getCurrent();
            if (index < 0 || index >= kNumPrograms) break;
            const std::string text = menu->entry(index);
            presetEffect->selectProgram(index);
            presetEffect->renameCurrentProgram(text.c_str());
            if (programNameField) programNameField->setText(text.c_str());
        }
        break;
    default:
        break;
    }
}

void CPresetSystemEditor::loadBank() {
    if (!files) return;
    files->loadBank(dialogOwner());
    showCurrentName();
}

void CPresetSystemEditor::saveBank() {
    if (files) files->saveBank(dialogOwner());
}

void CPresetSystemEditor::selectDefaultBank() {
    if (!files) return;
    files->selectDefaultBank(dialogOwner());
    // The bank is in the programs but none is selected: the field names the current program's new record.
    showCurrentName();
}

void CPresetSystemEditor::loadPreset() {
    if (!files) return;
    files->loadPreset(dialogOwner());
    showCurrentName();
}

void CPresetSystemEditor::savePreset() {
    if (files) files->savePreset(dialogOwner());
}

void CPresetSystemEditor::loadMidiSettings() {
    if (files) files->loadMidiSettings(dialogOwner());
}

void CPresetSystemEditor::saveMidiSettings() {
    if (files) files->saveMidiSettings(dialogOwner());
}

void CPresetSystemEditor::clearDefaultBank() {
    // Takes no owner handle because no file has to be chosen.
    if (files) files->clearDefaultBank();
}

void CPresetSystemEditor::programNameChanged(int index, const char* name) {
    // May run on any thread, so no control is touched here. The characters are copied into the
    // mailbox, and the caller's buffer need not outlive the call.
    pendingName.post(index, name);
}

void CPresetSystemEditor::learnStopped() {
    // The release pairs with the acquire exchange in applyPendingStrip. Repeated stops before the
    // next idle merge into one.
    pendingLearnStopped.store(true, std::memory_order_release);
}

void CPresetSystemEditor::unlearnStopped() {
    pendingUnlearnStopped.store(true, std::memory_order_release);
}

void CPresetSystemEditor::loadDefaultBank() {
    if (files) files->loadDefaultBank();
}

} // namespace ferrox
