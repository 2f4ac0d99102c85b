// The message window: wrapped text over a plain background, an OK button; its modal loop and its thread.
#include "kit/MessageBox.h"

#include "kit/Controls.h"
#include "kit/DrawContext.h"
#include "kit/Frame.h"

#include <cairo.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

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

namespace {

// One message window: its frame and whether the user has dismissed it. On the heap, so that the button's
// reference to `done` stays put.
struct MessageWindow {
    std::unique_ptr<CFrame> frame;
    bool done = false;
};

std::unique_ptr<MessageWindow> openMessageWindow(const char* caption, const char* text) {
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
    auto box = std::make_unique<MessageWindow>();
    box->frame = std::make_unique<CFrame>(CRect(0, 0, w, h), options);
    CFrame& frame = *box->frame;
    if (!frame.isWindowValid()) return nullptr;
    frame.addView(new MessageTextView(CRect(0, 0, w, h), lines));
    int bx = (w - MessageBoxLayout::kButtonWidth) / 2;
    int by = h - MessageBoxLayout::kMargin - MessageBoxLayout::kButtonHeight;
    auto* ok = new OkButton(
        CRect(bx, by, bx + MessageBoxLayout::kButtonWidth, by + MessageBoxLayout::kButtonHeight), box->done);
    frame.addView(ok);
    frame.setFocusView(ok);
    frame.idle();
    return box;
}

bool stillOpen(MessageWindow& box) {
    return !box.done && box.frame->isWindowValid();
}

// The thread that runs posted message windows, started by the first one. Its windows have display
// connections of their own, so it shares nothing with the windows of the threads that post. It lives until
// the kit's code goes (process exit, or the unloading of the module it is linked into): then it closes what
// is still open and is joined, so no window outlives the code that draws it.
class MessageThread {
public:
    MessageThread() {
        backend(); // made first, so that it is destroyed after this thread has stopped
    }
    ~MessageThread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    bool post(const char* caption, const char* text, NoWindowHandler noWindow) {
        Request request{caption ? caption : "", text ? text : "", noWindow};
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) return false;
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { run(); });
            } catch (...) {
                return false; // no thread, no window
            }
        }
        // The same message already open or on its way: one window says it.
        if (!shown_.insert(request.caption + '\0' + request.text).second) return true;
        pending_.push_back(std::move(request));
        wake_.notify_all();
        return true;
    }

    int count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int>(shown_.size());
    }

private:
    struct Request {
        std::string caption, text;
        NoWindowHandler noWindow;
    };
    struct Open {
        std::unique_ptr<MessageWindow> box;
        std::string key;
    };

    void forget(const std::string& key) {
        std::lock_guard<std::mutex> lock(mutex_);
        shown_.erase(key);
    }

    void run() {
        std::vector<Open> open;
        for (;;) {
            std::vector<Request> requests;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // With nothing on the screen there is nothing to wait for but the next message.
                if (open.empty()) wake_.wait(lock, [this] { return stop_ || !pending_.empty(); });
                if (stop_) {
                    requests.swap(pending_);
                    lock.unlock();
                    for (const Request& r : requests)
                        if (r.noWindow) r.noWindow(r.caption.c_str(), r.text.c_str());
                    break;
                }
                requests.swap(pending_);
            }
            for (const Request& r : requests) {
                std::string key = r.caption + '\0' + r.text;
                auto box = openMessageWindow(r.caption.c_str(), r.text.c_str());
                if (box) {
                    open.push_back({std::move(box), std::move(key)});
                } else {
                    if (r.noWindow) r.noWindow(r.caption.c_str(), r.text.c_str());
                    forget(key);
                }
            }
            for (size_t i = 0; i < open.size();) {
                if (stillOpen(*open[i].box)) open[i].box->frame->idle();
                if (stillOpen(*open[i].box)) {
                    ++i;
                    continue;
                }
                forget(open[i].key);
                open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
            }
            if (!open.empty()) backend().waitForEvents(20);
        }
        open.clear(); // closes the windows the user has not dismissed
        std::lock_guard<std::mutex> lock(mutex_);
        shown_.clear();
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Request> pending_;
    std::set<std::string> shown_; // caption and text of every message open or pending
    bool stop_ = false;
    std::thread thread_;
};

MessageThread& messageThread() {
    static MessageThread instance;
    return instance;
}

} // namespace

bool messageBox(const char* caption, const char* text) {
    auto box = openMessageWindow(caption, text);
    if (!box) return false;
    while (stillOpen(*box)) {
        backend().waitForEvents(20);
        box->frame->idle();
    }
    return true;
}

bool postMessageBox(const char* caption, const char* text, NoWindowHandler noWindow) {
    if (!backend().hasDisplay()) return false;
    return messageThread().post(caption, text, noWindow);
}

int postedMessageBoxes() {
    return messageThread().count();
}

} // namespace kit
