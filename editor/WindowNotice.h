// The notice service in its window form: "Error..." boxes drawn by the kit, standard error without a display.
#pragma once

#include "platform/Notice.h"

namespace ferrox {

class WindowNotice : public NoticeService {
public:
    // Editor or construction thread; blocks until the user dismisses the window.
    void showError(const char* caption, const char* text) override;
};

// Construction thread of an editor: makes the window form the process's notice service, unless another
// service than the standard-error default is installed.
void installWindowNotice();

} // namespace ferrox
