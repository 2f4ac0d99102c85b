// The message window: wrapped text over a plain background, an OK button, its own event loop.
#include "kit/MessageBox.h"

#include "kit/Controls.h"
#include "kit/DrawContext.h"
#include "kit/Frame.h"

#include <cairo.h>

namespace kit {

namespace {

constexpr CFontId kMessageFont = kNormalFont;

class MessageTextView : public CView {
public:
    MessageTextView(const CRect& size, std::vector<std::string> lines)
        : CView(size), lines_(std::move(lines)) {}
    void draw(CDrawContext* context) override {
        context->setFillColor(CColor(236, 236, 232));
        context->fillRect(size_);
        context->setFont(kMessageFont);
        context->setFontColor(kBlackCColor);
        for (size_t i = 0; i < lines_.size(); ++i) {
            int top =
                size_.top + MessageBoxLayout::kMargin + static_cast<int>(i) * MessageBoxLayout::kLineHeight;
            CRect line(size_.left + MessageBoxLayout::kMargin, top, size_.right - MessageBoxLayout::kMargin,
                       top + MessageBoxLayout::kLineHeight);
            context->drawString(lines_[i].c_str(), line, kLeftText);
        }
        setDirty(false);
    }

private:
    std::vector<std::string> lines_;
};

class OkButton : public CTextButton {
public:
    OkButton(const CRect& size, bool& done) : CTextButton(size, nullptr, 0, "OK"), done_(done) {}
    void mouse(CDrawContext* context, CPoint& where, long buttons) override {
        CTextButton::mouse(context, where, buttons);
        // A press counts when it is released over the button, as with any push button.
        CPoint p;
        context->getMouseLocation(p);
        if (size_.pointInsideClosed(p)) done_ = true;
    }
    long onKeyDown(const KeyCode& key) override {
        if (key.virt == VKEY_RETURN || key.virt == VKEY_ENTER || key.virt == VKEY_ESCAPE ||
            key.character == ' ') {
            done_ = true;
            return 1;
        }
        return -1;
    }

private:
    bool& done_;
};

} // namespace

std::vector<std::string> wrapMessageText(CDrawContext* context, const char* text, int width) {
    std::vector<std::string> lines;
    std::string s = text ? text : "";
    context->setFont(kMessageFont);
    size_t pos = 0;
    while (pos <= s.size()) {
        size_t nl = s.find('\n', pos);
        std::string para = s.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        std::string line;
        size_t i = 0;
        while (i < para.size()) {
            size_t sp = para.find(' ', i);
            std::string word = para.substr(i, sp == std::string::npos ? std::string::npos : sp - i);
            std::string candidate = line.empty() ? word : line + " " + word;
            if (context->getStringWidth(candidate.c_str()) <= width) {
                line = candidate;
            } else {
                if (!line.empty()) lines.push_back(line);
                line.clear();
                // A word wider than the line is cut where it has to be.
                while (context->getStringWidth(word.c_str()) > width && word.size() > 1) {
                    size_t cut = word.size() - 1;
                    while (cut > 1 && context->getStringWidth(word.substr(0, cut).c_str()) > width)
                        --cut;
                    lines.push_back(word.substr(0, cut));
                    word = word.substr(cut);
                }
                line = word;
            }
            if (sp == std::string::npos) break;
            i = sp + 1;
        }
        lines.push_back(line);
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
    return lines;
}

bool messageBox(const char* caption, const char* text) {
    std::vector<std::string> lines;
    {
        cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        CDrawContext measure(nullptr, scratch);
        lines = wrapMessageText(&measure, text, MessageBoxLayout::kWidth - 2 * MessageBoxLayout::kMargin);
        cairo_surface_destroy(scratch);
    }
    const int w = MessageBoxLayout::kWidth;
    const int h = MessageBoxLayout::height(static_cast<int>(lines.size()));
    TopLevelOptions options;
    options.title = caption ? caption : "";
    CFrame frame(CRect(0, 0, w, h), options);
    if (!frame.isWindowValid()) return false;
    bool done = false;
    frame.addView(new MessageTextView(CRect(0, 0, w, h), lines));
    int bx = (w - MessageBoxLayout::kButtonWidth) / 2;
    int by = h - MessageBoxLayout::kMargin - MessageBoxLayout::kButtonHeight;
    auto* ok = new OkButton(
        CRect(bx, by, bx + MessageBoxLayout::kButtonWidth, by + MessageBoxLayout::kButtonHeight), done);
    frame.addView(ok);
    frame.setFocusView(ok);
    frame.idle();
    while (!done && frame.isWindowValid()) {
        backend().waitForEvents(20);
        frame.idle();
    }
    return true;
}

} // namespace kit
