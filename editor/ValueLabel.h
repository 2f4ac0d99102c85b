// The value label: a small box beside a control that names its parameter and shows the value as the host's
// parameter list does, drawn by the panel itself over its controls.
#pragma once

#include "kit/View.h"

#include <string>

namespace ferrox {

// Where the label goes beside a control: to its right, else to its left, else above, else below, inside
// the panel; never over the control itself. Sizes in panel pixels.
kit::CRect placeValueLabel(const kit::CRect& control, int width, int height, const kit::CRect& panel);

// "name value unit" from the three texts a host reads (effGetParamName, effGetParamDisplay,
// effGetParamLabel), each without its surrounding blanks; an empty one leaves no gap.
std::string valueLabelText(const char* name, const char* display, const char* label);

// GUI thread. Takes no mouse: the controls under it keep their events and their hover readings.
class ValueLabel : public kit::CView {
public:
    ValueLabel();
    // Shows `text` in `box`, or hides the label (an empty text); the area it left is drawn again.
    void show(const std::string& text, const kit::CRect& box);
    void hide() { show(std::string(), box); }
    bool isShown() const { return !text.empty(); }
    const std::string& getText() const { return text; }
    const kit::CRect& getBox() const { return box; }

    void draw(kit::CDrawContext* context) override;
    bool hitTest(const kit::CPoint&) const override { return false; }

    static constexpr int kHeight = 11;
    static constexpr int kPadding = 3;

private:
    std::string text;
    kit::CRect box;
};

} // namespace ferrox
