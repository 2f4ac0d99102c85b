// The TEMPO/VAL display's arithmetic: which frame each digit, point and slash shows for one reading.
#pragma once

namespace ferrox {

// One reading as the effect's getDisplayInfo fills it.
struct DisplayReading {
    int value = 0;
    int decimals = 0; // the point after digit 1, 2 or 3; 0 none
    int ratio = 0;    // the slash after digit 1, 2 or 3; 0 none
    bool showSign = false;
    int numerator = 0; // not 0: a note fraction numerator / denominator
    int denominator = 0;
};

// Control values of the display's parts: four digits (tags 52..55), three points (56..58), three slashes
// (59..61). Digits 2..4 show figure k with (k + 1)/10 and blank with 0; digit 1 shows figure k with (k +
// 1)/12, minus with 11/12, plus with 1. Points and slashes are 0 off, 1 on.
struct DisplayFrames {
    float digits[4] = {0.f, 0.f, 0.f, 0.f};
    float points[3] = {0.f, 0.f, 0.f};
    float slashes[3] = {0.f, 0.f, 0.f};
};

// A fraction shows "N /DD" (blank while `lit` is false, which makes it blink); a number shows four figures
// with leading zeros, a sign in place of the thousands when signed (one decimal fewer of the value), and its
// point and slash.
DisplayFrames formatReading(const DisplayReading& reading, bool lit);

} // namespace ferrox
