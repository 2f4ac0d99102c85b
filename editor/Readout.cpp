// The TEMPO/VAL display's frames for a reading.
#include "editor/Readout.h"

namespace ferrox {

namespace {
float digitValue(int figure) {
    return static_cast<float>(figure + 1) / 10.f;
}
float firstDigitValue(int figure) {
    return static_cast<float>(figure + 1) / 12.f;
}
constexpr float kMinusValue = 11.f / 12.f;
constexpr float kPlusValue = 1.f;
} // namespace

DisplayFrames formatReading(const DisplayReading& reading, bool lit) {
    DisplayFrames f;
    if (reading.numerator != 0) {
        if (!lit) return f;
        const int n = reading.numerator;
        // A negative denominator counts as 0. Below ten, only digits[3] is set and digits[2] stays
        // at 0, which is blank, so 1/8 shows "1 / 8" and 1/16 fills both places.
        const int d = reading.denominator < 0 ? 0 : reading.denominator;
        f.digits[0] = firstDigitValue(n % 10);
        f.slashes[1] = 1.f;
        if (d < 10) {
            f.digits[3] = digitValue(d);
        } else {
            f.digits[2] = digitValue((d / 10) % 10);
            f.digits[3] = digitValue(d % 10);
        }
        return f;
    }
    int v = reading.value;
    int d = reading.decimals;
    if (reading.showSign) {
        // The sign takes the first place, so the last figure is dropped and the point moves right:
        // -1234 with one decimal becomes -123 with two and shows "-1.23". The sign is chosen after
        // this division, so -9 to -1 show as "+000".
        v = v / 10; // toward zero
        d = d + 1;
        if (d > 3) d = 0;
        f.digits[0] = v >= 0 ? kPlusValue : kMinusValue;
        v = v < 0 ? -v : v;
    } else {
        v = v < 0 ? -v : v;
        // Only the last four figures fit, so 12345 shows 2345.
        f.digits[0] = firstDigitValue((v / 1000) % 10);
    }
    const int r = v % 1000;
    f.digits[1] = digitValue(r / 100);
    f.digits[2] = digitValue((r % 100) / 10);
    f.digits[3] = digitValue(r % 10);
    if (reading.ratio >= 1 && reading.ratio <= 3) f.slashes[reading.ratio - 1] = 1.f;
    if (d >= 1 && d <= 3) f.points[d - 1] = 1.f;
    return f;
}

} // namespace ferrox
