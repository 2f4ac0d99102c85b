// The notice service in its window form: "Error..." boxes drawn by the kit, standard error without a display.
#pragma once

#include "platform/Notice.h"

namespace ferrox {

class WindowNotice : public NoticeService {
public:
    // Any thread but the audio thread; never blocks. The window stays until the user dismisses it; without a
    // display (or when no window can be made) the notice goes to standard error.
    void showError(const char* caption, const char* text) override;
};

// Makes the window form the process's notice service, unless another service than the standard-error default
// is installed. Runs once when the editor library's code is loaded, and again on the construction thread of
// each editor (a service removed meanwhile gives way to the window form again).
void installWindowNotice();

} // namespace ferrox
