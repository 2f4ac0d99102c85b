// Editor: panel construction from the layout table, the idle cycle, meters, MAIN lamp and the TEMPO/VAL
// display.
#include "editor/Editor.h"

#include "editor/Meter.h"
#include "editor/MyFrame.h"
#include "editor/PanelControls.h"
#include "effect/Vesk.h"
#include "engine/EngineState.h"
#include "kit/Bitmap.h"
#include "kit/Frame.h"
#include "kit/Mouse.h"
#include "kit/Platform.h"
#include "resources/Resources.h"

#include <cmath>

namespace ferrox {

using kit::CControl;
using kit::CPoint;
using kit::CRect;

namespace {

constexpr int kBypassParam = 41;
constexpr int kDelayLeftMode = 24;
constexpr int kDelayRightMode = 25;
constexpr int kLfoModeParam = 32;
constexpr int kFirstBitmapId = 128;
constexpr int kLastBitmapId = 174;

bool embeddedImage(int id, const unsigned char** png, unsigned* size) {
    const EmbeddedImage* image = findImage(id);
    if (!image) return false;
    *png = image->png;
    *size = image->size;
    return true;
}

// Frame values of the display digits: digits 2..4 have 11 frames (blank, 0..9), digit 1 has 13 (blank, 0..9,
// minus, plus).
float digitValue(int figure) {
    return (figure + 1) / 10.f;
}
float firstDigitValue(int figure) {
    return (figure + 1) / 12.f;
}
constexpr float kMinusValue = 11.f / 12.f;
constexpr float kPlusValue = 1.f;

bool inside(const CPoint& p, int left, int top, int right, int bottom) {
    return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
}

bool isKnobReadout(int tag) {
    switch (tag) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 11:
    case 12:
    case 13:
    case 15:
    case 16:
    case 17:
    case 18:
    case 21:
    case 22:
    case 39:
    case 40:
    case 47:
    case kTagTempo:
        return true;
    default:
        return false;
    }
}

} // namespace

Editor::Editor(Vesk* effect)
    : CPresetSystemEditor(effect), vesk(effect), meterFloor(kMeterFloor), meterFallMs(kMeterFallMs),
      invLn16(1.f / std::log(16.f)) {
    for (int i = 0; i < kNumPanelTags; ++i) {
        pendingValue[i].store(0.f, std::memory_order_relaxed);
        pendingKind[i].store(kPendingNone, std::memory_order_relaxed);
    }
    auAdapterHost = vesk ? vesk->isAUAdapterHost() : false;
    lastMeterTicks = kit::getTicks();
    lastBlinkTicks = lastMeterTicks;
    displayLit = true;
    linkOn.store(false);
    if (!kit::bitmapProvider()) kit::setBitmapProvider(embeddedImage);
    setGlobalKnobMode(kit::kLinearMode);
    rect.left = 0;
    rect.top = 0;
    rect.right = kPanelWidth;
    rect.bottom = kPanelHeight;
}

Editor::~Editor() {
    if (frame) close();
}

bool Editor::onGuiThread() const {
    return std::this_thread::get_id() == guiThread.load(std::memory_order_relaxed);
}

float Editor::param(int index) {
    return vesk ? vesk->getParameter(index) : 0.f;
}

bool Editor::noteMode(int modeIndex) {
    return quantizeStep(param(modeIndex), 2) == 1;
}

kit::CControl* Editor::getControl(int tag) const {
    if (tag < 0 || tag >= kNumPanelTags) return nullptr;
    return controls[tag];
}

bool Editor::open(void* parent) {
    if (frame) close();
    clearEditTag();
    kit::AEffGUIEditor::open(parent);
    guiThread.store(std::this_thread::get_id(), std::memory_order_relaxed);

    kit::CBitmap* bitmaps[kLastBitmapId - kFirstBitmapId + 1] = {};
    for (int id : kPanelBitmapLoadOrder) {
        auto* b = new kit::CBitmap(id);
        if (b->isLoaded())
            bitmaps[id - kFirstBitmapId] = b;
        else
            b->forget();
    }
    displayLit = true;

    frame = new MyFrame(CRect(0, 0, kPanelWidth, kPanelHeight), parent, this);
    if (!frame->isWindowValid()) {
        delete frame;
        frame = nullptr;
        for (kit::CBitmap* b : bitmaps)
            if (b) b->forget();
        return false;
    }
    if (kit::CBitmap* background = bitmaps[kBackgroundBitmap - kFirstBitmapId])
        frame->setBackground(background);

    const float bypass = param(kBypassParam);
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
            start = std::sqrt(std::fmax(param(c.tag), 0.f));
            break;
        case PanelStart::SqrtTempo:
            start = std::sqrt(std::fmax(vesk ? vesk->getTempoNormalized() : 0.f, 0.f));
            break;
        case PanelStart::Link:
            start = linkOn.load() ? 1.f : 0.f;
            break;
        case PanelStart::MainLamp:
            start = quantizeStep(bypass, 2) == 0 ? 1.f : 0.f;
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
    return true;
}

void Editor::close() {
    panelOpen.store(false, std::memory_order_release);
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
    if (CControl* about = controls[kTagAbout]; about && about->getValue() != 0.f) return;
    const std::uint32_t now = kit::getTicks();
    refreshDisplay(now);
    refreshMeters(now);
    setMainLamp(param(kBypassParam));
    lastMeterTicks = now;
    CPresetSystemEditor::idle();
}

void Editor::refreshMeters(std::uint32_t now) {
    if (vesk) vesk->readAndResetPeaks(peakLeft, peakRight);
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

void Editor::setMainLamp(float bypass) {
    if (CControl* lamp = controls[kTagMainLamp]) lamp->setValue(quantizeStep(bypass, 2) == 0 ? 1.f : 0.f);
}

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
    displayNumerator = 0;
    if (!vesk) return;

    // Which reading: the dragged knob, else what the pointer is over, else the tempo.
    enum { kNone, kPlain, kLfo, kDelayLeft, kDelayRight } kind = kNone;
    int reading = -1;
    const long t = getEditTag();
    if (t == -1) {
        CPoint p(-1, -1);
        if (!frame->getCurrentLocation(p)) p = CPoint(-1, -1);
        kit::CView* view = frame->getViewAt(p);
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
    } else if (t == 10) {
        kind = kLfo;
    } else if (t == 35) {
        kind = kDelayLeft;
    } else if (t == 36) {
        kind = kDelayRight;
    } else if (isKnobReadout(static_cast<int>(t))) {
        kind = kPlain;
        reading = static_cast<int>(t);
    }
    bool noteDelay = false;
    int side = 0;
    switch (kind) {
    case kLfo:
        reading = noteMode(kLfoModeParam) ? 33 : 10;
        break;
    case kDelayLeft:
        noteDelay = noteMode(kDelayLeftMode);
        reading = noteDelay ? 26 : 35;
        side = 1;
        break;
    case kDelayRight:
        noteDelay = noteMode(kDelayRightMode);
        reading = noteDelay ? 27 : 36;
        side = 2;
        break;
    default:
        break;
    }
    if (reading >= 0)
        vesk->getDisplayInfo(displayValue, displayDecimals, reading, displaySigned, displayRatio,
                             displayNumerator, displayDenominator);

    // An out-of-range synchronised delay blinks its fraction, toggling at most every 250 ms.
    if (noteDelay) {
        if (vesk->isSyncTimeOutOfRange(side)) {
            if (tickDifference(now, lastBlinkTicks) > 250) {
                lastBlinkTicks = now;
                displayLit = !displayLit;
            }
        } else {
            displayLit = true;
        }
    } else {
        displayLit = true;
    }
    if (reading < 0 || !haveDigits) return;

    if (displayNumerator != 0) {
        if (!displayLit) return;
        const int n = displayNumerator;
        const int d = displayDenominator;
        digits[0]->setValue(firstDigitValue(n % 10));
        if (haveSlashes) slashes[1]->setValue(1.f);
        if (d < 10) {
            digits[3]->setValue(digitValue(d < 0 ? 0 : d));
        } else {
            digits[2]->setValue(digitValue((d / 10) % 10));
            digits[3]->setValue(digitValue(d % 10));
        }
        return;
    }

    int v = displayValue;
    int d = displayDecimals;
    if (displaySigned) {
        v = v / 10;
        d = d + 1;
        if (d > 3) d = 0;
        digits[0]->setValue(v >= 0 ? kPlusValue : kMinusValue);
        v = v < 0 ? -v : v;
        v %= 1000;
    } else {
        v = v < 0 ? -v : v;
        digits[0]->setValue(firstDigitValue((v / 1000) % 10));
    }
    const int r = v % 1000;
    digits[1]->setValue(digitValue(r / 100));
    digits[2]->setValue(digitValue((r % 100) / 10));
    digits[3]->setValue(digitValue(r % 10));
    if (haveSlashes) {
        for (CControl* c : slashes)
            c->setValue(0.f);
        if (displayRatio >= 1 && displayRatio <= 3) slashes[displayRatio - 1]->setValue(1.f);
    }
    if (havePoints) {
        for (CControl* c : points)
            c->setValue(0.f);
        if (d >= 1 && d <= 3) points[d - 1]->setValue(1.f);
    }
}

void Editor::forward(CControl* control, int tag, float value) {
    if (!vesk) return;
    vesk->setParameterAutomated(tag, value);
    if (!auAdapterHost && control) control->setDirty();
}

void Editor::valueChanged(kit::CDrawContext* context, CControl* control) {
    CPresetSystemEditor::valueChanged(context, control);
    if (!control || !vesk) return;
    const int tag = static_cast<int>(control->getTag());
    if (tag > kTagAbout) return;
    const float v = control->getValue();
    switch (tag) {
    case 10:
    case 35:
    case 36:
        forward(control, tag, v * v);
        break; // square-law strips
    case kBypassParam:
        forward(control, tag, v);
        setMainLamp(v);
        break;
    case 26:
    case 27:
    case 28:
    case 29:
    case 33:
    case 34:
        break; // stepped by the step buttons only
    case kTagTempo:
        vesk->setTempoNormalized(v * v);
        if (!auAdapterHost) control->setDirty();
        break;
    case kTagLink:
        linkOn.store(v != 0.f, std::memory_order_relaxed);
        break;
    default:
        if (tag >= 0 && tag < kNumOwnParameters) forward(control, tag, v);
        break;
    }
}

void Editor::setControlValue(int tag, float value) {
    if (CControl* c = controls[tag]) c->setValue(value);
}

void Editor::deliver(int tag, PendingKind kind, float value) {
    if (onGuiThread()) {
        pendingKind[tag].store(kPendingNone, std::memory_order_relaxed);
        if (kind == kPendingStoredParameter) value = param(tag);
        setControlValue(tag, value);
        return;
    }
    pendingValue[tag].store(value, std::memory_order_relaxed);
    pendingKind[tag].store(kind, std::memory_order_release);
}

void Editor::applyPending() {
    for (int tag = 0; tag < kNumPanelTags; ++tag) {
        const int kind = pendingKind[tag].exchange(kPendingNone, std::memory_order_acquire);
        if (kind == kPendingValue)
            setControlValue(tag, pendingValue[tag].load(std::memory_order_relaxed));
        else if (kind == kPendingStoredParameter)
            setControlValue(tag, param(tag));
    }
}

void Editor::setParameter(int index, float value) {
    if (!panelOpen.load(std::memory_order_acquire)) return;
    if (index < 0 || index >= kNumOwnParameters) return;
    switch (index) {
    case 3:
    case 4:
    case 5:
    case 6:
    case 13:
    case 15:
    case 16:
        // These knobs show the value the effect stored, which it may have limited.
        deliver(index, kPendingStoredParameter, 0.f);
        break;
    case 10:
    case 35:
    case 36:
        deliver(index, kPendingValue, std::sqrt(std::fmax(value, 0.f)));
        break;
    case kBypassParam:
        deliver(index, kPendingValue, value);
        deliver(kTagMainLamp, kPendingValue, quantizeStep(value, 2) == 0 ? 1.f : 0.f);
        break;
    case 26:
    case 27:
    case 28:
    case 29:
    case 33:
    case 34:
        break; // no control shows these
    default:
        deliver(index, kPendingValue, value);
        break;
    }
}

void Editor::programWillLoad() {
    linkOn.store(false, std::memory_order_relaxed);
    if (panelOpen.load(std::memory_order_acquire)) deliver(kTagLink, kPendingValue, 0.f);
}

void Editor::tempoChanged(float tempoNorm) {
    if (panelOpen.load(std::memory_order_acquire))
        deliver(kTagTempo, kPendingValue, std::sqrt(std::fmax(tempoNorm, 0.f)));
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
