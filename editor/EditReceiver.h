// The tag of the knob being dragged, kept for the numeric display: knobs set it at the start of a drag.
#pragma once

namespace ferrox {

class EditReceiver {
public:
    EditReceiver() = default;
    virtual ~EditReceiver() = default;
    // GUI thread (inside a knob's drag).
    virtual void setEditTag(long tag) { editTag = static_cast<int>(tag); }
    virtual void clearEditTag() { editTag = -1; }
    virtual long getEditTag() { return editTag; }

protected:
    int editTag = -1; // -1: no knob is dragged
};

} // namespace ferrox
