// The value label's placement, text and drawing.
#include "editor/ValueLabel.h"

#include "kit/DrawContext.h"

#include <algorithm>

namespace ferrox {

namespace {
constexpr int kGap = 2; // panel pixels between the control and the label

int clampInto(int start, int length, int low, int high) {
    return std::max(low, std::min(start, high - length));
}

std::string trimmed(const char* s) {
    if (!s) return std::string();
    std::string t(s);
    const size_t first = t.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return t.substr(first, t.find_last_not_of(' ') - first + 1);
}
} // namespace

kit::CRect placeValueLabel(const kit::CRect& control, int width, int height, const kit::CRect& panel) {
    const int top = clampInto((control.top + control.bottom - height) / 2, height, panel.top, panel.bottom);
    if (control.right + kGap + width <= panel.right)
        return kit::CRect(control.right + kGap, top, control.right + kGap + width, top + height);
    if (control.left - kGap - width >= panel.left)
        return kit::CRect(control.left - kGap - width, top, control.left - kGap, top + height);
    const int left = clampInto((control.left + control.right - width) / 2, width, panel.left, panel.right);
    if (control.top - kGap - height >= panel.top)
        return kit::CRect(left, control.top - kGap - height, left + width, control.top - kGap);
    return kit::CRect(left, control.bottom + kGap, left + width, control.bottom + kGap + height);
}

std::string valueLabelText(const char* name, const char* display, const char* label) {
    std::string out;
    for (const std::string& part : {trimmed(name), trimmed(display), trimmed(label)}) {
        if (part.empty()) continue;
        if (!out.empty()) out += ' ';
        out += part;
    }
    return out;
}

ValueLabel::ValueLabel() : kit::CView(kit::CRect()) {
    setMouseEnabled(false);
}

void ValueLabel::show(const std::string& newText, const kit::CRect& newBox) {
    if (newText == text && (newText.empty() || newBox == box)) return;
    // The view spans both boxes until it is drawn, so that the frame draws the panel again where the old one
    // was.
    const kit::CRect old = text.empty() ? kit::CRect() : box;
    text = newText;
    box = newBox;
    setViewSize(old.unite(text.empty() ? kit::CRect() : box));
}

void ValueLabel::draw(kit::CDrawContext* context) {
    if (!text.empty()) {
        context->setFillColor(kit::CColor(34, 34, 32));
        context->fillRect(box);
        context->setFrameColor(kit::CColor(150, 148, 140));
        context->drawRect(box);
        context->setFont(kit::kNormalFontVerySmall);
        context->setFontColor(kit::CColor(236, 234, 226));
        context->drawString(text.c_str(), box, kit::kCenterText);
    }
    size_ = text.empty() ? kit::CRect() : box;
    setDirty(false);
}

} // namespace ferrox
