// The panel layout: what the editor makes at each tag, joined with where it sits
// (resources/PanelPlacements.h), and the bitmap load order.
#include "editor/PanelLayout.h"

#include "engine/ParameterDescriptions.h"
#include "resources/BitmapTable.h"

namespace ferrox {

namespace {
constexpr float k1_32 = 1.f / 32.f;
constexpr float k1_128 = 1.f / 128.f;
constexpr float kTimeWheel = 0.0008f;
constexpr float kTempoWheel =
    0.4f / (kMaxTempoBpm - kMinTempoBpm); // 0.4 BPM per notch over the tempo's range
constexpr float kSensDefault = 11.f / 111.f;
using C = PanelClass;
using S = PanelStart;
constexpr float kKit = kKitValue;
// The frames of a switch: one position per step of the tag's parameter.
constexpr int kPerStep = 0;

// What the editor makes at a tag; the picture and the rectangle are the tag's row of kPanelPlacements.
struct PanelBehaviour {
    int tag;
    PanelClass cls;
    int frames; // kPerStep: the steps of the tag's parameter
    // The value a Ctrl-click restores on knobs and switches. It is separate from the start column,
    // so it does not say what the control shows when the panel opens.
    float defaultValue;
    // Change of the control's value per wheel notch. At 1/32 a knob with 101 evenly spread frames
    // moves on by about three pictures.
    float wheelStep;
    // Selects the source of the control's first value. The square-law strips need SqrtParam here,
    // because they hold the root of their parameter: a parameter of 0.25 belongs at 0.5.
    PanelStart start;
};

// Columns: tag, class, frames, default, wheel step, start. In creation order.
// clang-format off
constexpr PanelBehaviour kPanelBehaviour[kPanelControlCount] = {
    {kDlyLFb,           C::AnimKnob2,     101,      0.f,          k1_32,      S::Param},
    {kDlyLFbPan,        C::AnimKnob2,     101,      0.f,          k1_32,      S::Param},
    {kDlyRFb,           C::AnimKnob2,     101,      0.f,          k1_32,      S::Param},
    {kDlyRFbPan,        C::AnimKnob2,     101,      1.f,          k1_32,      S::Param},
    {kFltRes,           C::AnimKnob2,     101,      0.f,          k1_32,      S::Param},
    {kFltCutoff,        C::AnimKnob2,     101,      1.f,          k1_32,      S::Param},
    {kFltMod,           C::AnimKnob2,     101,      0.5f,         k1_32,      S::Param},
    {kModLfoOffset,     C::AnimKnob2,     101,      0.5f,         k1_32,      S::Param},
    {kModSource,        C::AnimKnob2,     101,      1.f,          k1_32,      S::Param},
    {kModSens,          C::AnimKnob2,     101,      kSensDefault, k1_32,      S::Param},
    {kModEnvSpeed,      C::AnimKnob2,     101,      kSensDefault, k1_32,      S::Param},
    {kDrvGain,          C::AnimKnob2,     101,      0.f,          k1_32,      S::Param},
    {kMainIn,           C::AnimKnob2,     101,      0.5f,         k1_32,      S::Param},
    {kMainMix,          C::AnimKnob2,     101,      0.5f,         k1_32,      S::Param},
    {kMainOut,          C::AnimKnob2,     101,      0.5f,         k1_32,      S::Param},
    {kVcoManual,        C::AnimKnob2,     101,      0.5f,         k1_32,      S::Param},
    {kVcoMod,           C::AnimKnob2,     101,      0.5f,         k1_32,      S::Param},
    {kRvbDamp,          C::AnimKnob2,     101,      0.5f,         k1_32,      S::Param},
    {kRvbAmt,           C::AnimKnob2,     101,      0.f,          k1_32,      S::Param},
    {kMainBypass,       C::OnOffButton,   2,        kKit,         kKit,       S::Param},
    {kTagLink,          C::OnOffButton,   2,        kKit,         kKit,       S::Link},      // LINK
    {kDlyLDlyInv,       C::OnOffButton,   2,        kKit,         kKit,       S::Param},
    {kDlyRDlyInv,       C::OnOffButton,   2,        kKit,         kKit,       S::Param},
    {kDlyLFbInv,        C::OnOffButton,   2,        kKit,         kKit,       S::Param},
    {kDlyRFbInv,        C::OnOffButton,   2,        kKit,         kKit,       S::Param},
    {kDlyLMode,         C::Switch,        kPerStep, 0.f,          kKit,       S::Param},
    {kDlyRMode,         C::Switch,        kPerStep, 0.f,          kKit,       S::Param},
    {kDlyLRange,        C::Switch,        kPerStep, 1.f,          kKit,       S::Param},
    {kDlyRRange,        C::Switch,        kPerStep, 1.f,          kKit,       S::Param},
    {kModLfoMode,       C::Switch,        kPerStep, 0.f,          kKit,       S::Param},
    {kFltMode,          C::Switch,        kPerStep, 0.f,          kKit,       S::Param},
    {kFltType,          C::Switch,        kPerStep, 0.f,          kKit,       S::Param},
    {kRvbMode,          C::Switch,        kPerStep, 0.f,          kKit,       S::Param},
    {kRvbType,          C::Switch,        kPerStep, 0.f,          kKit,       S::Param},
    {kFltOn,            C::OnOffButton,   2,        kKit,         kKit,       S::Param},
    {kDrvOn,            C::OnOffButton,   2,        kKit,         kKit,       S::Param},
    {kTagMainLamp,      C::MovieBitmap,   2,        kKit,         kKit,       S::MainLamp},  // MAIN lamp
    {kModOn,            C::OnOffButton,   2,        kKit,         kKit,       S::Param},
    {kVcoOn,            C::OnOffButton,   2,        kKit,         kKit,       S::Param},
    {kRvbOn,            C::OnOffButton,   2,        kKit,         kKit,       S::Param},
    {kTagDigit1,        C::MovieBitmap,   13,       kKit,         kKit,       S::Zero},      // digit 1
    {kTagDigit1 + 1,    C::MovieBitmap,   11,       kKit,         kKit,       S::Zero},      // digit 2
    {kTagDigit1 + 2,    C::MovieBitmap,   11,       kKit,         kKit,       S::Zero},      // digit 3
    {kTagDigit1 + 3,    C::MovieBitmap,   11,       kKit,         kKit,       S::Zero},      // digit 4
    {kTagPoint1,        C::MovieBitmap,   2,        kKit,         kKit,       S::Zero},      // point after 1
    {kTagPoint1 + 1,    C::MovieBitmap,   2,        kKit,         kKit,       S::Zero},      // point after 2
    {kTagPoint1 + 2,    C::MovieBitmap,   2,        kKit,         kKit,       S::Zero},      // point after 3
    {kTagSlash1,        C::MovieBitmap,   2,        kKit,         kKit,       S::Zero},      // slash after 1
    {kTagSlash1 + 1,    C::MovieBitmap,   2,        kKit,         kKit,       S::Zero},      // slash after 2
    {kTagSlash1 + 2,    C::MovieBitmap,   2,        kKit,         kKit,       S::Zero},      // slash after 3
    {kTagStepFirst,     C::KickButton,    2,        kKit,         kKit,       S::Zero},      // DLY L left step
    {kTagStepFirst + 1, C::KickButton,    2,        kKit,         kKit,       S::Zero},      // DLY L right step
    {kTagStepFirst + 2, C::KickButton,    2,        kKit,         kKit,       S::Zero},      // DLY R left step
    {kTagStepFirst + 3, C::KickButton,    2,        kKit,         kKit,       S::Zero},      // DLY R right step
    {kTagStepFirst + 4, C::KickButton,    2,        kKit,         kKit,       S::Zero},      // MOD left step
    {kModLfoRate,       C::InvisibleKnob, 1,        kKit,         k1_128,     S::SqrtParam},
    {kTagStepLast,      C::KickButton,    2,        kKit,         kKit,       S::Zero},      // MOD right step
    {kModLfoWave,       C::SwitchVert,    kPerStep, kKit,         kKit,       S::Param},
    {kDlyLTime,         C::InvisibleKnob, 1,        kKit,         kTimeWheel, S::SqrtParam},
    {kDlyRTime,         C::InvisibleKnob, 1,        kKit,         kTimeWheel, S::SqrtParam},
    {kTagTempo,         C::InvisibleKnob, 1,        kKit,         kTempoWheel,S::SqrtTempo},
    {kTagMeterLeft,     C::MovieBitmap,   21,       kKit,         kKit,       S::Zero},      // left meter
    {kTagMeterRight,    C::MovieBitmap,   21,       kKit,         kKit,       S::Zero},      // right meter
    {kTagAbout,         C::About,         1,        kKit,         kKit,       S::Zero},      // about hot spot
};
// clang-format on

static_assert(sizeof(kPanelPlacements) / sizeof(kPanelPlacements[0]) == kPanelControlCount,
              "every control has one placement row");

// The panel joined with the parameter description: a switch takes one position per step of its parameter, an
// on/off button sits on an off/on parameter, and a knob or drag strip on a continuous one.
constexpr bool panelMatchesParameters() {
    for (const PanelBehaviour& b : kPanelBehaviour) {
        if (b.tag < 0 || b.tag >= kNumParams) continue;
        const ParameterDescription& p = kParameterDescriptions[b.tag];
        switch (b.cls) {
        case C::Switch:
        case C::SwitchVert:
            if (p.kind == ParamKind::Continuous || b.frames != kPerStep) return false;
            break;
        case C::OnOffButton:
            if (p.kind != ParamKind::Switch) return false;
            break;
        case C::AnimKnob2:
        case C::InvisibleKnob:
            if (p.kind != ParamKind::Continuous) return false;
            break;
        default:
            break;
        }
    }
    return true;
}
static_assert(panelMatchesParameters(),
              "a panel control does not fit the kind or the steps of its parameter");

constexpr std::array<PanelControl, kPanelControlCount> joinPanel() {
    std::array<PanelControl, kPanelControlCount> out{};
    for (int i = 0; i < kPanelControlCount; ++i) {
        const PanelBehaviour& b = kPanelBehaviour[i];
        // A tag without a placement makes this no constant expression, and the build stops.
        const PanelPlacement& p = *rowOfTag(kPanelPlacements, b.tag);
        const int frames = b.frames == kPerStep ? kParameterDescriptions[b.tag].steps : b.frames;
        out[i] = {b.tag,    b.cls,  p.bitmap,       p.left,      p.top,  p.right,
                  p.bottom, frames, b.defaultValue, b.wheelStep, b.start};
    }
    return out;
}

constexpr std::array<PanelControl, kPanelControlCount> kJoinedPanel = joinPanel();

// Every picture has the frames its control shows: a switch's picture one per step of its parameter.
constexpr bool picturesMatchPanel() {
    for (const PanelControl& c : kJoinedPanel) {
        if (c.bitmap == 0) continue;
        const BitmapInfo* b = findBitmapInfo(c.bitmap);
        if (!b || b->frames != c.frames) return false;
    }
    return true;
}
static_assert(picturesMatchPanel(), "a control's picture has other frames than the control shows");
} // namespace

// The copy the rest of the editor reads. Its initialiser is a constant, so the table is complete
// before dynamic initialisation starts and other static objects may use it.
const std::array<PanelControl, kPanelControlCount> kPanelControls = kJoinedPanel;

// Holds 45 different numbers between 128 and 174, with 156 and 162 absent, and their sequence is
// deliberately not numerical, so do not sort it. A kPanelBitmapCount that is too small fails to
// compile, but one that is too large would leave zeros at the end.
const int kPanelBitmapLoadOrder[kPanelBitmapCount] = {
    128, 131, 132, 133, 134, 135, 137, 130, 136, 138, 139, 140, 141, 142, 143,
    144, 149, 145, 146, 147, 148, 150, 153, 151, 154, 152, 158, 157, 159, 160,
    155, 161, 164, 165, 163, 166, 168, 167, 170, 169, 172, 171, 174, 173, 129,
};

// Turns a tag into its row in kPanelControls, for example kDlyLFb into 0 and kDlyRFbPan into 3. It
// searches from the front, so if a tag stood there twice the first row would win.
int panelIndexOfTag(int tag) {
    for (int i = 0; i < kPanelControlCount; ++i)
        if (kPanelControls[i].tag == tag) return i;
    // A tag with no control gives -1, which the caller must rule out before using the result as an
    // index.
    return -1;
}

} // namespace ferrox
