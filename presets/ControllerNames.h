// Texts under which the editor's controller display shows MIDI controllers, and its 130-step display scale.
#pragma once

namespace ferrox {

// Entries 0..127 name the controllers, 128 is "not assigned", 129 is the empty text.
constexpr int kNumControllerNames = 130;
constexpr int kControllerNameNotAssigned = 128;
constexpr int kControllerNameEmpty = 129;
extern const char* const controllerNames[kNumControllerNames];

// Display value -> entry: min(floor(130 v), 129), values below 0 (and NaN) giving entry 0.
int controllerNameIndex(float displayValue);
// The text a display value shows.
const char* controllerNameForDisplay(float displayValue);
// The display value that shows a controller 0..127, "not assigned" for kNotAssigned or any other number.
float controllerDisplayValue(int controller);
// The display value that shows the empty text.
float emptyControllerDisplayValue();

} // namespace ferrox
