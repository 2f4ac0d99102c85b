// Window notices: a kit message window with the caption as its title, posted so that nobody waits for it;
// standard error when no window can be shown.
#include "editor/WindowNotice.h"

#include "kit/MessageBox.h"

namespace ferrox {

namespace {
void toStderr(const char* caption, const char* text) {
    StderrNotice fallback;
    fallback.showError(caption, text);
}
} // namespace

void WindowNotice::showError(const char* caption, const char* text) {
    // Notices come during construction too, where hosts and their plug-in scanners wait for the instance and
    // no user may be there to answer: the window goes to the kit's message thread and the caller goes on.
    if (!kit::postMessageBox(caption, text, &toStderr)) toStderr(caption, text);
}

void installWindowNotice() {
    // Only in place of the plain standard-error default: a service someone installed on purpose stays.
    if (!dynamic_cast<StderrNotice*>(&noticeService())) return;
    static WindowNotice notice;
    setNoticeService(&notice);
}

namespace {
// Installed when the module is loaded, not only when the first editor is made: the first instance's base
// constructor reads the stored MIDI map before any editor exists, and on a first start that cannot create the
// store its notice must already be a window.
[[maybe_unused]] const bool windowNoticeAtLoad = (installWindowNotice(), true);
} // namespace

} // namespace ferrox
