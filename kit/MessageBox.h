// A small message window drawn by the kit (text, caption as title, OK button): modal, or posted to its
// thread.
#pragma once

#include <string>
#include <vector>

namespace kit {

class CDrawContext;

// Shows the message in a top-level window of its own (no owner) and returns when the user presses OK, Return
// or Escape, or closes the window. False, at once, when no window can be made (no display). Blocks the
// calling thread, which runs the window's events meanwhile; any thread that is not inside another kit event
// handler.
bool messageBox(const char* caption, const char* text);

// Called with the caption and text of a posted message that no window could show.
using NoWindowHandler = void (*)(const char* caption, const char* text);

// Any thread; never blocks. Shows the message in a window of its own like messageBox, but returns at once:
// the kit's message thread runs the window until the user dismisses it, and calls `noWindow` there instead
// when no window can be made. A message with the same caption and text as one still open is not shown twice.
// False, and nothing happens, when the process names no display (or the message thread cannot start).
bool postMessageBox(const char* caption, const char* text, NoWindowHandler noWindow);
// Posted messages open or waiting to open (for tests).
int postedMessageBoxes();

// Breaks `text` into lines no wider than `width` pixels in the message font (explicit newlines kept, long
// words broken where they must be).
std::vector<std::string> wrapMessageText(CDrawContext* context, const char* text, int width);

// Layout of the message window for a given number of text lines.
struct MessageBoxLayout {
    static constexpr int kWidth = 360;
    static constexpr int kMargin = 16;
    static constexpr int kLineHeight = 16;
    static constexpr int kButtonWidth = 80;
    static constexpr int kButtonHeight = 24;
    static int height(int lines) { return kMargin + lines * kLineHeight + kMargin + kButtonHeight + kMargin; }
};

} // namespace kit
