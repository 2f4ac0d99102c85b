// Mouse buttons, modifier keys, wheel axes and key codes as the kit reports them to views.
#pragma once

namespace kit {

// The button word: buttons and modifier keys held at one moment, or'ed together.
enum CButtonState : int {
    kLButton = 1 << 0,
    kMButton = 1 << 1,
    kRButton = 1 << 2,
    kShift = 1 << 3,
    kControl = 1 << 4,
    kAlt = 1 << 5,
    kApple = 1 << 6, // the command (super) key
    kDoubleClick = 1 << 7,
};

enum CMouseWheelAxis { kMouseWheelAxisX = 0, kMouseWheelAxisY = 1 };

// How knobs read a drag: around the centre (circular) or by distance along the screen (linear).
enum CKnobMode { kCircularMode = 0, kRelativCircularMode = 1, kLinearMode = 2 };

// A key as delivered to views: a printable character, or one of the virtual keys below with character 0.
enum VirtualKey : int {
    VKEY_NONE = 0,
    VKEY_BACK = 1,
    VKEY_TAB = 2,
    VKEY_RETURN = 3,
    VKEY_ESCAPE = 4,
    VKEY_LEFT = 5,
    VKEY_RIGHT = 6,
    VKEY_UP = 7,
    VKEY_DOWN = 8,
    VKEY_DELETE = 9,
    VKEY_HOME = 10,
    VKEY_END = 11,
    VKEY_ENTER = 12, // the keypad's enter
};

struct KeyCode {
    int character = 0; // Latin-1 code of a printable key, else 0
    int virt = VKEY_NONE;
    int modifiers = 0; // kShift, kControl, kAlt
};

} // namespace kit
