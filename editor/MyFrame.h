// The editor's frame: the kit's frame with the wheel sent to the control under the mouse cursor.
#pragma once

#include "kit/Frame.h"

namespace ferrox {

class MyFrame : public kit::CFrame {
public:
    // Host UI thread (inside the editor's open).
    MyFrame(const kit::CRect& size, void* parent, kit::AEffGUIEditor* editor, int halves = kit::kScale1x);
    // Host UI thread. The target is found from where the cursor is now, not from the event's own position.
    bool onWheel(kit::CDrawContext* context, const kit::CPoint& where, kit::CMouseWheelAxis axis,
                 float distance) override;
    using kit::CFrame::onWheel;
};

} // namespace ferrox
