// Window notices: a kit message box with the caption as its title; standard error when no window can be
// shown.
#include "editor/WindowNotice.h"

#include "kit/MessageBox.h"

namespace ferrox {

void WindowNotice::showError(const char* caption, const char* text) {
    if (!kit::messageBox(caption, text)) {
        StderrNotice fallback;
        fallback.showError(caption, text);
    }
}

void installWindowNotice() {
    static WindowNotice notice;
    setNoticeService(&notice);
}

} // namespace ferrox
