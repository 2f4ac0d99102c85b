// Editor: panel construction from the layout table, the idle cycle, meters, MAIN lamp and the TEMPO/VAL
// display.
#include "editor/Editor.h"

#include "editor/Meter.h"
#include "editor/MyFrame.h"
#include "editor/PanelControls.h"
#include "editor/Readout.h"
#include "editor/ValueLabel.h"
#include "engine/DelayModeRule.h"
#include "engine/EngineState.h"
#include "engine/ParameterDescriptions.h"
#include "engine/TempoSync.h"
#include "kit/Bitmap.h"
#include "kit/DrawContext.h"
#include "kit/Frame.h"
#include "kit/Mouse.h"
#include "kit/Platform.h"
#include "platform/SettingsStore.h"
#include "presets/PresetSystemEffect.h"
#include "resources/Resources.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace ferrox {

using kit::CControl;
using kit::CPoint;
using kit::CRect;

namespace {

// The pairs LINK ties together, left then right, in the order switching LINK on copies them; FB PAN is
// mirrored (the right channel pans the other way).
struct LinkedPair {
    int left;
    int right;
    // With this set the partner receives 1 − v instead of v, so a pan of 0.25 on one side puts
    // 0.75 on the other; applying it twice returns the original, which lets the same rule serve
    // both directions.
    bool mirrored;
};
constexpr LinkedPair kLinkedPairs[] = {
    {kDlyLFb, kDlyRFb, false},         {kDlyLFbPan, kDlyRFbPan, true}, {kDlyLFbInv, kDlyRFbInv, false},
    {kDlyLDlyInv, kDlyRDlyInv, false}, {kDlyLMode, kDlyRMode, false},  {kDlyLRange, kDlyRRange, false},
    {kDlyLNum, kDlyRNum, false},       {kDlyLDen, kDlyRDen, false},    {kDlyLTime, kDlyRTime, false},
};

// Accepts either half of a pair. No parameter appears in two rows, so the first match is the only
// one; null means the parameter has no partner and LINK leaves it alone.
const LinkedPair* linkedPairOf(int index) {
    for (const LinkedPair& p : kLinkedPairs)
        if (p.left == index || p.right == index) return &p;
    return nullptr;
}

// The mode, range and time of the delay line that one of them belongs to.
const DelayLineParams& delaySideOf(int index) {
    return kDelayLineParams[delayLineOf(index) == 1 ? 1 : 0];
}

// The six step buttons: in time (or frequency) mode they move `time`, in NOTE mode they step `fraction`
// through the steps of its parameter; with LINK on the same value goes to the linked parameter (-1: none).
struct StepButton {
    int tag;
    int mode;
    bool raise;
    int time;
    int linkedTime;
    int fraction;
    int linkedFraction;
};
constexpr StepButton kStepButtons[] = {
    {kTagStepFirst, kDlyLMode, false, kDlyLTime, kDlyRTime, kDlyLNum, kDlyRNum},
    {kTagStepFirst + 1, kDlyLMode, true, kDlyLTime, kDlyRTime, kDlyLDen, kDlyRDen},
    {kTagStepFirst + 2, kDlyRMode, false, kDlyRTime, kDlyLTime, kDlyRNum, kDlyLNum},
    {kTagStepFirst + 3, kDlyRMode, true, kDlyRTime, kDlyLTime, kDlyRDen, kDlyLDen},
    {kTagStepFirst + 4, kModLfoMode, false, kModLfoRate, -1, kModLfoNum, -1},
    {kTagStepLast, kModLfoMode, true, kModLfoRate, -1, kModLfoDen, -1},
};

// The step a kick button reports for its latest press; a control of another class counts as a
// plain step of 1.
float stepOf(CControl* control) {
    auto* button = dynamic_cast<VeskKickButton*>(control);
    return button ? button->getStep() : 1.f;
}

// Precondition: tag lies between kTagStepFirst and kTagStepLast. valueChanged tests this before it
// calls stepPressed, and nothing is checked here.
const StepButton& stepButtonOf(int tag) {
    return kStepButtons[tag - kTagStepFirst];
}
// Bitmap ids are turned into array slots by subtracting the first id, which gives 47 slots. An id
// in the load order or the layout table outside this range would index past the array in open, so
// widen the range when adding pictures.
constexpr int kFirstBitmapId = 128;
constexpr int kLastBitmapId = 174;

// All four edges count as inside.
bool inside(const CPoint& p, int left, int top, int right, int bottom) {
    return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
}

// The tags whose drag or hover shows their own reading: the panel's knobs and the tempo area.
bool isKnobReadout(int tag) {
    const int i = panelIndexOfTag(tag);
    return tag == kTagTempo || (i >= 0 && kPanelControls[i].cls == PanelClass::AnimKnob2);
}

// The drag strips are square-law: the strip at position s stands for the value s^2.
float stripValue(float position) {
    return position * position;
}
float stripPosition(float value) {
    return std::sqrt(std::fmax(value, 0.f));
}

// The MAIN lamp is lit while "Main Bypass" is on its first step, off.
float mainLampValue(float bypass) {
    return quantizeStep(bypass, kParameterDescriptions[kMainBypass].steps) == 0 ? 1.f : 0.f;
}

} // namespace

int parseUiScale(const char* text) {
    if (!text) return 0;
    char* end = nullptr;
    double factor = std::strtod(text, &end);
    if (end == text) return 0;
    while (*end == ' ')
        ++end;
    if (*end == '%') {
        factor /= 100.0;
        ++end;
    }
    if (*end != 0 || !(factor > 0)) return 0;
    return kit::nearestScale(factor);
}

Editor::Editor(CPresetSystemEffect* effect, EditorServices* services)
    : CPresetSystemEditor(effect), services(services), meterFloor(kMeterFloor), meterFallMs(kMeterFallMs) {
    for (int i = 0; i < kNumPanelTags; ++i) {
        pendingValue[i].store(0.f, std::memory_order_relaxed);
        pendingKind[i].store(kPendingNone, std::memory_order_relaxed);
    }
    auAdapterHost = services ? services->isAUAdapterHost() : false;
    lastMeterTicks = kit::getTicks();
    lastBlinkTicks = lastMeterTicks;
    displayLit = true;
    linkOn.store(false);
    if (!kit::bitmapProvider()) kit::setBitmapProvider(findImagePng);
    kit::setScaledBitmapProvider(findScaledImagePng);
    setGlobalKnobMode(kit::kLinearMode);
    rect.left = 0;
    rect.top = 0;
    rect.right = kPanelWidth;
    rect.bottom = kPanelHeight;
}

Editor::~Editor() {
    if (frame) close();
}

// Compares with the thread recorded by the latest open. The relaxed load is enough for deliver,
// whose callers first see panelOpen set with acquire order, and open stores the id before it
// releases that flag.
bool Editor::onGuiThread() const {
    return std::this_thread::get_id() == guiThread.load(std::memory_order_relaxed);
}

// Reads the effect's current value, or 0 when there is no effect.
float Editor::param(int index) {
    return presetEffect ? presetEffect->getParameter(index) : 0.f;
}

bool Editor::noteMode(int modeIndex) {
    return quantizeStep(param(modeIndex), kParameterDescriptions[modeIndex].steps) == 1;
}

kit::CControl* Editor::getControl(int tag) const {
    if (tag < 0 || tag >= kNumPanelTags) return nullptr;
    return controls[tag];
}

int Editor::chooseScale() {
    if (int host = getHostScale()) return host;
    std::string text;
    if (settingsStore().readString(kSettingsKey, kUiScaleSetting, text))
        if (int user = parseUiScale(text.c_str())) return user;
    if (int desktop = kit::backend().desktopScaleHint()) return desktop;
    return kit::kScale1x;
}

bool Editor::open(void* parent) {
    if (frame) close();
    clearEditTag();
    kit::AEffGUIEditor::open(parent);
    guiThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    const int scale = settleScale();
    kit::setDesktopScale(scale);

    // Only the scale in use is decoded.
    kit::CBitmap* bitmaps[kLastBitmapId - kFirstBitmapId + 1] = {};
    for (int id : kPanelBitmapLoadOrder) {
        auto* b = new kit::CBitmap(id, kit::Scale{scale});
        if (b->isLoaded())
            bitmaps[id - kFirstBitmapId] = b;
        else
            b->forget();
    }
    displayLit = true;

    frame = new MyFrame(CRect(0, 0, kPanelWidth, kPanelHeight), parent, this, scale);
    if (!frame->isWindowValid()) {
        delete frame;
        frame = nullptr;
        for (kit::CBitmap* b : bitmaps)
            if (b) b->forget();
        return false;
    }
    if (kit::CBitmap* background = bitmaps[kBackgroundBitmap - kFirstBitmapId])
        frame->setBackground(background);

    const float bypass = param(kMainBypass);
    for (const PanelControl& c : kPanelControls) {
        kit::CBitmap* bitmap = c.bitmap ? bitmaps[c.bitmap - kFirstBitmapId] : nullptr;
        if (c.bitmap && !bitmap) continue; // without its picture the control is left out
        const CRect r(c.left, c.top, c.right, c.bottom);
        const int frameHeight = bitmap ? bitmap->getHeight() / c.frames : 0;
        const CPoint origin(0, 0);
        CControl* control = nullptr;
        switch (c.cls) {
        case PanelClass::AnimKnob2:
            control = new CAnimKnob2(r, this, c.tag, c.frames, frameHeight, bitmap, origin, this);
            break;
        case PanelClass::OnOffButton:
            control = new VeskOnOffButton(r, this, c.tag, bitmap);
            break;
        case PanelClass::Switch:
            control = new VeskSwitch(r, this, c.tag, c.frames, frameHeight, c.frames, bitmap, origin);
            break;
        case PanelClass::SwitchVert:
            control = new VeskSwitchVert(r, this, c.tag, c.frames, frameHeight, c.frames, bitmap, origin);
            break;
        case PanelClass::KickButton:
            control = new VeskKickButton(r, this, c.tag, frameHeight, bitmap, origin);
            break;
        case PanelClass::MovieBitmap:
            control = new kit::CMovieBitmap(r, this, c.tag, c.frames, frameHeight, bitmap, origin);
            break;
        case PanelClass::InvisibleKnob:
            control = new CInvisableKnob(r, this, c.tag, this);
            break;
        case PanelClass::About:
            control = new CAbout(r, this, c.tag, bitmap, CRect(0, 0, kPanelWidth, kPanelHeight), origin);
            break;
        }
        if (c.defaultValue != kKitValue) control->setDefaultValue(c.defaultValue);
        if (c.wheelStep != kKitValue) control->setWheelInc(c.wheelStep);
        float start = 0.f;
        switch (c.start) {
        case PanelStart::Param:
            start = param(c.tag);
            break;
        case PanelStart::SqrtParam:
            start = stripPosition(param(c.tag));
            break;
        case PanelStart::SqrtTempo:
            start = stripPosition(services ? services->getTempoNormalized() : 0.f);
            break;
        case PanelStart::Link:
            start = linkOn.load() ? 1.f : 0.f;
            break;
        case PanelStart::MainLamp:
            start = mainLampValue(bypass);
            break;
        case PanelStart::Zero:
            start = 0.f;
            break;
        }
        control->setValue(start);
        frame->addView(control);
        controls[c.tag] = control;
    }
    // The controls hold their own references now.
    for (kit::CBitmap* b : bitmaps)
        if (b) b->forget();

    for (auto& k : pendingKind)
        k.store(kPendingNone, std::memory_order_relaxed);
    panelOpen.store(true, std::memory_order_release);
    CPresetSystemEditor::open(parent);
    // Added last, so it draws over every control.
    valueLabel = new ValueLabel();
    frame->addView(valueLabel);
    labelTag = -1;
    return true;
}

void Editor::close() {
    panelOpen.store(false, std::memory_order_release);
    valueLabel = nullptr;
    CPresetSystemEditor::close();
    for (auto& c : controls)
        c = nullptr;
    kit::AEffGUIEditor::close();
}

void Editor::idle() {
    if (!frame) return;
    applyPending();
    kit::AEffGUIEditor::idle();
    if (!frame) return;
    const std::uint32_t now = kit::getTicks();
    if (CControl* about = controls[kTagAbout]; about && about->getValue() != 0.f) {
        if (valueLabel) valueLabel->hide();
        return;
    }
    refreshDisplay(now);
    refreshMeters(now);
    refreshValueLabel(now);
    setMainLamp(param(kMainBypass));
    lastMeterTicks = now;
    CPresetSystemEditor::idle();
}

// Reading the peaks also resets them, so this must stay their only reader or each would miss
// peaks. The caller moves lastMeterTicks on afterwards, which makes elapsed the time since the
// previous refresh.
void Editor::refreshMeters(std::uint32_t now) {
    if (services) services->readAndResetPeaks(peakLeft, peakRight);
    const std::uint32_t elapsed = tickDifference(now, lastMeterTicks);
    const float peaks[2] = {peakLeft, peakRight};
    const int tags[2] = {kTagMeterLeft, kTagMeterRight};
    for (int side = 0; side < 2; ++side) {
        CControl* meter = controls[tags[side]];
        if (!meter) continue;
        meter->setValue(
            meterNext(meter->getValue(), meterTarget(peaks[side], meterFloor), elapsed, meterFallMs));
    }
}

void Editor::refreshValueLabel(std::uint32_t now) {
    if (!valueLabel || !presetEffect) return;
    int tag = -1;
    const long dragged = getEditTag();
    if (dragged >= 0 && dragged < kNumOwnParameters) {
        tag = static_cast<int>(dragged);
    } else {
        CPoint p;
        if (frame->getCurrentLocation(p))
            if (auto* c = dynamic_cast<CControl*>(frame->getViewAt(p, true)))
                if (c->getTag() >= 0 && c->getTag() < kNumOwnParameters) tag = static_cast<int>(c->getTag());
    }
    if (tag != labelTag) {
        labelTag = tag;
        labelSince = now;
    }
    // A drag counts as a rest: the label stays when the button is let go over the control.
    if (dragged == tag && tag >= 0) labelSince = now - kValueLabelDelayMs;
    CControl* control = tag >= 0 ? controls[tag] : nullptr;
    if (!control || tickDifference(now, labelSince) < kValueLabelDelayMs) {
        valueLabel->hide();
        return;
    }
    // The texts the host's parameter list shows for this parameter.
    char name[64] = {}, display[64] = {}, unit[64] = {};
    presetEffect->getParameterName(tag, name);
    presetEffect->getParameterDisplay(tag, display);
    presetEffect->getParameterLabel(tag, unit);
    const std::string text = valueLabelText(name, display, unit);
    if (valueLabel->isShown() && text == valueLabel->getText()) return;
    kit::CDrawContext* measure = frame->createDrawContext();
    measure->setFont(kit::kNormalFontVerySmall);
    const int width = measure->getStringWidth(text.c_str()) + 2 * ValueLabel::kPadding;
    delete measure;
    valueLabel->show(text, placeValueLabel(control->getViewSize(), width, ValueLabel::kHeight,
                                           CRect(0, 0, kPanelWidth, kPanelHeight)));
}

std::string Editor::valueLabelShown() const {
    return valueLabel ? valueLabel->getText() : std::string();
}

kit::CRect Editor::valueLabelBox() const {
    return valueLabel && valueLabel->isShown() ? valueLabel->getBox() : CRect();
}

void Editor::setMainLamp(float bypass) {
    if (CControl* lamp = controls[kTagMainLamp]) lamp->setValue(mainLampValue(bypass));
}

// Sets each display element to zero, chooses one reading, fetches its value and then sets the
// frames. Digits, points and slashes are each used only as complete groups, so a missing picture
// drops its whole group instead of leaving a partial one.
void Editor::refreshDisplay(std::uint32_t now) {
    CControl* digits[4] = {controls[kTagDigit1], controls[kTagDigit1 + 1], controls[kTagDigit1 + 2],
                           controls[kTagDigit1 + 3]};
    CControl* points[3] = {controls[kTagPoint1], controls[kTagPoint1 + 1], controls[kTagPoint1 + 2]};
    CControl* slashes[3] = {controls[kTagSlash1], controls[kTagSlash1 + 1], controls[kTagSlash1 + 2]};
    const bool haveDigits = digits[0] && digits[1] && digits[2] && digits[3];
    const bool havePoints = points[0] && points[1] && points[2];
    const bool haveSlashes = slashes[0] && slashes[1] && slashes[2];
    if (havePoints)
        for (CControl* c : points)
            c->setValue(0.f);
    if (haveSlashes)
        for (CControl* c : slashes)
            c->setValue(0.f);
    if (haveDigits)
        for (CControl* c : digits)
            c->setValue(0.f);
    // Cleared before the query so that a numerator from an earlier fraction reading cannot carry
    // over.
    displayNumerator = 0;
    if (!services) return;

    // Which reading: the dragged knob, else what the pointer is over, else the tempo.
    enum { kNone, kPlain, kLfo, kDelayLeft, kDelayRight } kind = kNone;
    int reading = -1;
    const long t = getEditTag();
    if (t == -1) {
        CPoint p(-1, -1);
        // Without a pointer position, (-1, -1) is used, which lies outside the three rectangles
        // below.
        if (!frame->getCurrentLocation(p)) p = CPoint(-1, -1);
        kit::CView* view = frame->getViewAt(p);
        // The LFO and the two delay areas are tested by rectangle before the view under the
        // pointer is considered, since what they show depends on their mode. Over any view that is
        // not a CAnimKnob2 the tempo is shown.
        if (inside(p, 302, 81, 364, 136))
            kind = kLfo;
        else if (inside(p, 88, 19, 150, 74))
            kind = kDelayLeft;
        else if (inside(p, 88, 82, 150, 137))
            kind = kDelayRight;
        else if (auto* knob = dynamic_cast<CAnimKnob2*>(view)) {
            kind = kPlain;
            reading = static_cast<int>(knob->getTag());
        } else {
            kind = kPlain;
            reading = kTagTempo;
        }
    } else if (t == kModLfoRate) {
        kind = kLfo;
    } else if (t == kDlyLTime) {
        kind = kDelayLeft;
    } else if (t == kDlyRTime) {
        // A drag tag that matches none of these cases leaves reading at -1, and the display stays
        // at the zeros set above.
        kind = kDelayRight;
    } else if (isKnobReadout(static_cast<int>(t))) {
        kind = kPlain;
        reading = static_cast<int>(t);
    }
    bool noteDelay = false;
    int side = 0;
    switch (kind) {
    case kLfo:
        // In NOTE mode the numerator's index is passed to getDisplayInfo in place of the time or
        // rate.
        reading = noteMode(kModLfoMode) ? kModLfoNum : kModLfoRate;
        break;
    case kDelayLeft:
        noteDelay = noteMode(kDlyLMode);
        reading = noteDelay ? kDlyLNum : kDlyLTime;
        // The side number for isSyncTimeOutOfRange, 1 for left and 2 for right; it is read only
        // when noteDelay is true.
        side = 1;
        break;
    case kDelayRight:
        noteDelay = noteMode(kDlyRMode);
        reading = noteDelay ? kDlyRNum : kDlyRTime;
        side = 2;
        break;
    default:
        break;
    }
    if (reading >= 0)
        services->getDisplayInfo(displayValue, displayDecimals, reading, displaySigned, displayRatio,
                                 displayNumerator, displayDenominator);

    // An out-of-range synchronised delay blinks its fraction, toggling at most every 250 ms.
    if (noteDelay) {
        if (services->isSyncTimeOutOfRange(side)) {
            if (tickDifference(now, lastBlinkTicks) > 250) {
                lastBlinkTicks = now;
                displayLit = !displayLit;
            }
        } else {
            displayLit = true;
        }
    } else {
        // Anything other than a synchronised delay is shown lit, so a blink interrupted in its
        // dark half does not blank the next reading.
        displayLit = true;
    }
    if (reading < 0 || !haveDigits) return;

    DisplayReading r;
    r.value = displayValue;
    r.decimals = displayDecimals;
    r.ratio = displayRatio;
    r.showSign = displaySigned;
    r.numerator = displayNumerator;
    r.denominator = displayDenominator;
    const DisplayFrames frames = formatReading(r, displayLit);
    for (int i = 0; i < 4; ++i)
        digits[i]->setValue(frames.digits[i]);
    if (haveSlashes)
        for (int i = 0; i < 3; ++i)
            slashes[i]->setValue(frames.slashes[i]);
    if (havePoints)
        for (int i = 0; i < 3; ++i)
            points[i]->setValue(frames.points[i]);
}

// The path for a value the user set on a control: an automated write to the effect, then a repaint
// request, which is left out in the AU adapter host.
void Editor::forward(CControl* control, int tag, float value) {
    if (!presetEffect) return;
    presetEffect->setParameterAutomated(tag, value);
    if (!auAdapterHost && control) control->setDirty();
}

// Writes a parameter that the user did not move directly, such as a LINK partner or a step
// button's target. It leaves the controls alone, so callers that need a strip moved do that
// themselves.
void Editor::linkedWrite(int index, float value) {
    if (presetEffect) presetEffect->setParameterNotifyHost(index, value);
}

void Editor::setStripFromParameter(int tag) {
    if (CControl* c = controls[tag]) c->setValue(stripPosition(param(tag)));
}

void Editor::showDelayRewrites(int tag) {
    const DelayRewrites rewrites = delayRewritesOf(tag);
    for (int r = 0; r < rewrites.count; ++r) {
        const int index = rewrites.index[r];
        if (index == delaySideOf(index).time)
            setStripFromParameter(index);
        else if (CControl* c = controls[index])
            c->setValue(param(index));
    }
}

// The left channel wins: each right-hand parameter is overwritten. The flag is raised before the
// copying starts.
void Editor::switchLinkOn() {
    linkOn.store(true, std::memory_order_relaxed);
    for (const LinkedPair& pair : kLinkedPairs) {
        const float v = param(pair.left);
        linkedWrite(pair.right, pair.mirrored ? 1.f - v : v);
    }
}

void Editor::valueChanged(kit::CDrawContext* context, CControl* control) {
    CPresetSystemEditor::valueChanged(context, control);
    if (!control || !services) return;
    const int tag = static_cast<int>(control->getTag());
    if (tag > kTagAbout || tag < 0) return;
    const float v = control->getValue();
    const LinkedPair* pair = linkedPairOf(tag);
    const bool linking = pair && linkOn.load(std::memory_order_relaxed);
    const int other = pair ? (pair->left == tag ? pair->right : pair->left) : -1;
    switch (tag) {
    case kDlyLFb:
    case kDlyRFb:
    case kDlyLFbPan:
    case kDlyRFbPan:
    case kDlyLFbInv:
    case kDlyRFbInv:
    case kDlyLDlyInv:
    case kDlyRDlyInv:
        forward(control, tag, v);
        if (linking) linkedWrite(other, pair->mirrored ? 1.f - v : v);
        break;
    case kDlyLRange:
    case kDlyRRange:
        if (noteMode(delaySideOf(tag).mode)) {
            control->setValue(param(tag)); // locked while the time follows the tempo
            break;
        }
        [[fallthrough]];
    case kDlyLMode:
    case kDlyRMode:
        forward(control, tag, v);
        showDelayRewrites(tag);
        if (linking) {
            linkedWrite(other, v);
            showDelayRewrites(other);
        }
        break;
    case kDlyLTime:
    case kDlyRTime: {
        if (noteMode(delaySideOf(tag).mode)) {
            setStripFromParameter(tag);
            break;
        }
        const float x = std::floor(1000.f * v * v) / 1000.f; // whole thousandths of the range
        forward(control, tag, x);
        if (linking) {
            linkedWrite(other, x);
            if (CControl* strip = controls[other]) strip->setValue(v);
        }
        break;
    }
    case kModLfoRate:
        if (noteMode(kModLfoMode))
            setStripFromParameter(kModLfoRate);
        else
            forward(control, tag, stripValue(v));
        break;
    case kMainBypass:
        forward(control, tag, v);
        setMainLamp(v);
        if (CControl* lamp = controls[kTagMainLamp]) lamp->setDirty();
        break;
    case kTagTempo:
        services->setTempoNormalized(stripValue(v));
        if (!auAdapterHost) control->setDirty();
        break;
    case kTagLink:
        if (v == 0.f)
            linkOn.store(false, std::memory_order_relaxed);
        else
            switchLinkOn();
        if (!auAdapterHost) control->setDirty();
        break;
    default:
        if (tag >= kTagStepFirst && tag <= kTagStepLast) {
            if (v != 0.f) stepPressed(tag, stepOf(control));
        } else if (tag < kNumOwnParameters) {
            forward(control, tag, v);
        }
        break; // the lamp, digits, points, slashes and meters never notify; the about tag is the base's
    }
}

void Editor::stepPressed(int tag, float step) {
    const StepButton& b = stepButtonOf(tag);
    const bool up = step == 1.f;
    if (noteMode(b.mode)) {
        const int n = kParameterDescriptions[b.fraction].steps;
        int i = quantizeStep(param(b.fraction), n) + (up ? 1 : -1);
        i = (i + n) % n;
        const float x = stepCenter(i, n);
        linkedWrite(b.fraction, x);
        if (b.linkedFraction >= 0 && linkOn.load(std::memory_order_relaxed)) linkedWrite(b.linkedFraction, x);
        return;
    }
    if (b.time == kModLfoRate) {
        // The LFO frequency moves by 0.001 Hz per press between the engine's lowest rate and the top of the
        // parameter's range.
        const UnitMapping& hz = kParameterDescriptions[kModLfoRate].engine;
        float f = hz.toUnit(param(kModLfoRate));
        f = b.raise ? std::fmin(f + 0.001f, hz.toUnit(1.f)) : std::fmax(f - 0.001f, kMinLfoRateHz);
        linkedWrite(kModLfoRate, hz.fromUnit(f));
        return;
    }
    const float t = param(b.time) + (b.raise ? step : -step) / 1000.f;
    const float x = b.raise ? std::fmin(t, 1.f) : std::fmax(t, 0.f);
    linkedWrite(b.time, x);
    if (b.linkedTime >= 0 && linkOn.load(std::memory_order_relaxed)) linkedWrite(b.linkedTime, x);
}

// Panel tags beyond the effect's own parameters, such as the tempo area and LINK, must not reach
// the host as parameter edits; endEdit uses the same test so that the two calls stay paired.
void Editor::beginEdit(long index) {
    if (index >= 0 && index < kNumOwnParameters) kit::AEffGUIEditor::beginEdit(index);
}

void Editor::endEdit(long index) {
    if (index >= 0 && index < kNumOwnParameters) kit::AEffGUIEditor::endEdit(index);
}

// A control left out of the panel is ignored, but the tag must already be in range.
void Editor::setControlValue(int tag, float value) {
    if (CControl* c = controls[tag]) c->setValue(value);
}

// Controls are touched only on the GUI thread. A call from there acts at once and empties the
// slot, so an older queued value cannot overwrite the new one at the next idle. A call from
// another thread leaves the value in the slot for applyPending; a later one for the same tag
// replaces it.
void Editor::deliver(int tag, PendingKind kind, float value) {
    if (onGuiThread()) {
        pendingKind[tag].store(kPendingNone, std::memory_order_relaxed);
        if (kind == kPendingStoredParameter) value = param(tag);
        setControlValue(tag, value);
        return;
    }
    pendingValue[tag].store(value, std::memory_order_relaxed);
    // The kind is stored last with release order, so whoever sees it in applyPending also sees the
    // value written before it.
    pendingKind[tag].store(kind, std::memory_order_release);
}

void Editor::applyPending() {
    for (int tag = 0; tag < kNumPanelTags; ++tag) {
        // The exchange takes the request and empties the slot in one step. If a newer value
        // arrives before the load below, it is applied now and once more at the next idle, with
        // the same result.
        const int kind = pendingKind[tag].exchange(kPendingNone, std::memory_order_acquire);
        if (kind == kPendingValue)
            setControlValue(tag, pendingValue[tag].load(std::memory_order_relaxed));
        else if (kind == kPendingStoredParameter)
            setControlValue(tag, param(tag));
    }
}

void Editor::setParameter(int index, float value) {
    if (!panelOpen.load(std::memory_order_acquire)) return;
    // A parameter without a control of its own (the note fractions, which the step buttons step) shows
    // nothing.
    if (index < 0 || index >= kNumOwnParameters || panelIndexOfTag(index) < 0) return;
    switch (index) {
    case kDlyLFb:
    case kDlyRFb:
    case kDlyLFbPan:
    case kDlyRFbPan:
    case kFltMod:
    case kFltCutoff:
    case kFltRes:
        // These knobs show the value the effect stored, which it may have limited.
        deliver(index, kPendingStoredParameter, 0.f);
        break;
    case kModLfoRate:
    case kDlyLTime:
    case kDlyRTime:
        deliver(index, kPendingValue, stripPosition(value));
        break;
    case kMainBypass:
        deliver(index, kPendingValue, value);
        deliver(kTagMainLamp, kPendingValue, mainLampValue(value));
        break;
    default:
        deliver(index, kPendingValue, value);
        break;
    }
}

// The flag drops at once on the calling thread, so later edits are not copied to the other
// channel; the LINK control follows through deliver, if a panel is open.
void Editor::programWillLoad() {
    linkOn.store(false, std::memory_order_relaxed);
    if (panelOpen.load(std::memory_order_acquire)) deliver(kTagLink, kPendingValue, 0.f);
}

void Editor::tempoChanged(float tempoNorm) {
    if (panelOpen.load(std::memory_order_acquire))
        deliver(kTagTempo, kPendingValue, stripPosition(tempoNorm));
}

void Editor::programNameChanged(int index, const char* name) {
    CPresetSystemEditor::programNameChanged(index, name);
}

void Editor::learnStopped() {
    CPresetSystemEditor::learnStopped();
}

void Editor::unlearnStopped() {
    CPresetSystemEditor::unlearnStopped();
}

} // namespace ferrox
