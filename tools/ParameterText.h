// Parameter values as a host shows them, and the way back from such a text to a normalised value, found by
// asking the plug-in's own display (getParameterDisplay and the label) rather than restating its mappings.
#pragma once

#include <string>
#include <vector>

namespace ferrox {

class TestHost;

// A display text with a number's redundant zeros cut ("375.000000" -> "375", "0.500" -> "0.5"); other texts
// as they are, trimmed.
std::string tidyDisplay(const std::string& display);

// The text without leading and trailing blanks.
std::string trim(const std::string& s);

// What a host shows for the parameter now: the tidy display, a space and the label when there is one.
std::string shownValue(TestHost& host, int index);

// What the display says over the whole range. Sweeps the parameter through the plug-in and sets every
// parameter back.
struct ParameterSurvey {
    std::string name, label;
    std::vector<std::string> steps; // a stepped parameter's texts in order; empty for a continuous one
    std::string lowest, highest;    // shown at 0 and at 1
    std::string current;            // shown before the sweep
};
ParameterSurvey surveyParameter(TestHost& host, int index);

// The normalised value that makes the plug-in show text (e.g. "375ms", "-6dB", "2.5kHz", "LPF"); with
// normalised, text is a number from 0 to 1. A plain number is the normalised position for a parameter with a
// unit or with texts that are not numbers, and the shown number for one without. False with a one-line reason
// (naming the range or the texts) when no value shows it. Leaves every parameter where it was.
bool normalisedForText(TestHost& host, int index, const std::string& text, bool normalised, float& value,
                       std::string& error);

// A decimal number alone (optional sign, digits, optional point and digits): no hexadecimal, exponent, inf or
// nan. False for anything else.
bool parseDecimal(const std::string& text, double& value);

} // namespace ferrox
