// MyFrame: wheel dispatch by the current cursor position.
#include "editor/MyFrame.h"

#include "kit/DrawContext.h"

namespace ferrox {

MyFrame::MyFrame(const kit::CRect& size, void* parent, kit::AEffGUIEditor* editor, int halves)
    : kit::CFrame(size, parent, editor, halves) {}

bool MyFrame::onWheel(kit::CDrawContext* context, const kit::CPoint& where, kit::CMouseWheelAxis axis,
                      float distance) {
    (void)where;
    // A caller may pass no context, so one is made for this event and deleted at the end; deleting
    // null does nothing when the caller's is used.
    kit::CDrawContext* own = context ? nullptr : createDrawContext();
    kit::CDrawContext* c = context ? context : own;
    kit::CPoint p;
    c->getMouseLocation(p);
    // An open modal view takes the wheel wherever the cursor is.
    kit::CView* target = getModalView() ? getModalView() : getViewAt(p);
    bool taken = false;
    if (target) taken = target->onWheel(c, p, axis, distance);
    delete own;
    return taken;
}

} // namespace ferrox
