// Display texts of parameters and the search from a shown value back to the normalised value.
#include "tools/ParameterText.h"

#include "tools/TestHost.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace ferrox {

namespace {

// The sweep that finds steps and brackets: 1001 points, so a step of a parameter with up to a few hundred
// positions is seen at least twice. More runs of equal text than kMaxSteps make a parameter continuous.
constexpr int kGridPoints = 1001;
constexpr size_t kMaxSteps = 24;
constexpr int kBisections = 40; // halves a 1/1000 bracket below float resolution

// Lower case without blanks: "-6 dB" and "-6dB" compare equal, as do "LPF" and "lpf".
std::string folded(const std::string& s) {
    std::string out;
    for (char c : s)
        if (!std::isspace(static_cast<unsigned char>(c)))
            out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return out;
}

bool equalFolded(const std::string& a, const std::string& b) {
    return folded(a) == folded(b);
}

// Length of the decimal number at the start of s (0 when there is none).
size_t decimalPrefix(const std::string& s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
        ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
            ++i, ++digits;
    }
    return digits > 0 ? i : 0;
}

// The number a display text shows: the whole text when it is one, else the last number in it (a balance
// "D:30<>70:W" shows the right-hand share, 70; "L:-45<>45+:R" the right-hand phase, +45). NaN when there is
// none.
double displayNumber(const std::string& display) {
    const std::string t = trim(display);
    double whole = 0.0;
    if (parseDecimal(t, whole)) return whole;
    double last = std::numeric_limits<double>::quiet_NaN();
    for (size_t i = 0; i < t.size();) {
        const bool signStart = (t[i] == '-' || t[i] == '+') && i + 1 < t.size() &&
                               std::isdigit(static_cast<unsigned char>(t[i + 1]));
        if (std::isdigit(static_cast<unsigned char>(t[i])) || signStart) {
            const size_t n = decimalPrefix(t.substr(i));
            if (n > 0) {
                last = std::strtod(t.substr(i, n).c_str(), nullptr);
                // A sign written after an unsigned number ("L:+90<>90-:R") belongs to it.
                if (!signStart && i + n < t.size() && t[i + n] == '-') last = -last;
                i += n;
                continue;
            }
        }
        ++i;
    }
    return last;
}

// Sets v, reads the display, and says what number it shows.
double numberAt(TestHost& host, int index, float v) {
    host.setParameter(index, v);
    return displayNumber(host.parameterDisplay(index));
}

struct Sweep {
    std::vector<std::string> texts; // tidy display at grid point i
    std::vector<double> numbers;    // displayNumber of each
    // Runs of equal text: first and last grid point.
    std::vector<std::pair<int, int>> runs;
    bool stepped() const { return runs.size() <= kMaxSteps; }
    float runCenter(size_t r) const {
        return static_cast<float>(runs[r].first + runs[r].second) / 2.0f / (kGridPoints - 1);
    }
};

Sweep sweep(TestHost& host, int index) {
    Sweep s;
    s.texts.reserve(kGridPoints);
    for (int i = 0; i < kGridPoints; ++i) {
        host.setParameter(index, static_cast<float>(i) / (kGridPoints - 1));
        s.texts.push_back(tidyDisplay(host.parameterDisplay(index)));
        s.numbers.push_back(displayNumber(s.texts.back()));
        if (i > 0 && s.texts[static_cast<size_t>(i)] == s.texts[static_cast<size_t>(i - 1)])
            s.runs.back().second = i;
        else
            s.runs.emplace_back(i, i);
    }
    return s;
}

float gridValue(int i) {
    return static_cast<float>(i) / (kGridPoints - 1);
}

// Puts every parameter back to where it was whatever way the search ends: a sweep can move others too (a
// controller assignment taken by one parameter is taken from another).
class Restore {
public:
    explicit Restore(TestHost& host) : host_(host) {
        for (int i = 0; i < host.numParams(); ++i)
            values_.push_back(host.getParameter(i));
    }
    ~Restore() {
        for (size_t i = 0; i < values_.size(); ++i)
            host_.setParameter(static_cast<int>(i), values_[i]);
    }
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;

private:
    TestHost& host_;
    std::vector<float> values_;
};

std::string listOf(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& t : texts)
        out += (out.empty() ? "" : ", ") + t;
    return out;
}

// The texts of the sweep's runs: a stepped parameter's steps.
std::vector<std::string> runTexts(const Sweep& s) {
    std::vector<std::string> texts;
    for (const auto& r : s.runs)
        texts.push_back(s.texts[static_cast<size_t>(r.first)]);
    return texts;
}

// The normalised value between grid points a and a + 1 where the shown number reaches target, searching on to
// the end of the run of that number so the middle of the run is taken (a value that rounds a little either
// way still shows the same). Closest side when the number is not shown exactly.
float bisectTo(TestHost& host, int index, const Sweep& s, int a, double target) {
    const double sign =
        s.numbers[static_cast<size_t>(a + 1)] >= s.numbers[static_cast<size_t>(a)] ? 1.0 : -1.0;
    auto above = [&](float v) { return sign * (numberAt(host, index, v) - target) >= 0.0; };
    // First value at or past the target.
    float lo = gridValue(a), hi = gridValue(a + 1);
    float start = lo;
    if (!above(lo)) {
        for (int k = 0; k < kBisections; ++k) {
            const float mid = 0.5f * (lo + hi);
            if (mid <= lo || mid >= hi) break;
            (above(mid) ? hi : lo) = mid;
        }
        const double atHi = numberAt(host, index, hi), atLo = numberAt(host, index, lo);
        if (atHi != target) return std::fabs(atHi - target) <= std::fabs(atLo - target) ? hi : lo;
        start = hi;
    } else if (numberAt(host, index, lo) != target) {
        return lo;
    }
    // The end of the run showing the target: the first value showing something else.
    float lo2 = start, hi2 = gridValue(a + 1);
    if (s.numbers[static_cast<size_t>(a + 1)] == target) {
        int j = a + 1;
        while (j + 1 < kGridPoints && s.numbers[static_cast<size_t>(j + 1)] == target)
            ++j;
        if (j + 1 >= kGridPoints) return 0.5f * (start + 1.0f);
        lo2 = gridValue(j);
        hi2 = gridValue(j + 1);
    }
    for (int k = 0; k < kBisections; ++k) {
        const float mid = 0.5f * (lo2 + hi2);
        if (mid <= lo2 || mid >= hi2) break;
        (numberAt(host, index, mid) == target ? lo2 : hi2) = mid;
    }
    return 0.5f * (start + lo2);
}

// The scale of a unit against the label: 1 for the label itself, 1000 for k + label and for seconds of a
// millisecond label. 0 when the unit does not fit.
double unitScale(const std::string& unit, const std::string& label) {
    const std::string u = folded(unit), l = folded(label);
    if (u == l) return 1.0;
    if (!l.empty() && u == "k" + l) return 1000.0;
    if (l == "ms" && u == "s") return 1000.0;
    return 0.0;
}

} // namespace

std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
        --b;
    return s.substr(a, b - a);
}

bool parseDecimal(const std::string& text, double& value) {
    const std::string t = trim(text);
    const size_t n = decimalPrefix(t);
    if (n == 0 || n != t.size()) return false;
    value = std::strtod(t.c_str(), nullptr);
    return std::isfinite(value);
}

std::string tidyDisplay(const std::string& display) {
    std::string t = trim(display);
    double unused = 0.0;
    if (!parseDecimal(t, unused) || t.find('.') == std::string::npos) return t;
    while (t.back() == '0')
        t.pop_back();
    if (t.back() == '.') t.pop_back();
    if (t == "-0" || t == "+0") t = "0";
    return t;
}

std::string shownValue(TestHost& host, int index) {
    const std::string display = tidyDisplay(host.parameterDisplay(index));
    const std::string label = trim(host.parameterLabel(index));
    return label.empty() ? display : display + " " + label;
}

ParameterSurvey surveyParameter(TestHost& host, int index) {
    ParameterSurvey p;
    p.name = host.parameterName(index);
    p.label = trim(host.parameterLabel(index));
    p.current = shownValue(host, index);
    Restore restore(host);
    const Sweep s = sweep(host, index);
    if (s.stepped()) p.steps = runTexts(s);
    const std::string unit = p.label.empty() ? "" : " " + p.label;
    p.lowest = s.texts.front() + unit;
    p.highest = s.texts.back() + unit;
    return p;
}

bool normalisedForText(TestHost& host, int index, const std::string& text, bool normalised, float& value,
                       std::string& error) {
    const std::string name = host.parameterName(index);
    const std::string label = trim(host.parameterLabel(index));
    const std::string asked = trim(text);
    const std::string setting = "--set \"" + name + "=" + asked + "\"";
    double number = 0.0;
    if (normalised) {
        if (!parseDecimal(asked, number) || number < 0.0 || number > 1.0) {
            error = setting + ": with --normalised the value is a number from 0 to 1";
            return false;
        }
        value = static_cast<float>(number);
        return true;
    }
    if (asked.empty()) {
        error = setting + ": no value given";
        return false;
    }

    Restore restore(host);
    const Sweep s = sweep(host, index);
    bool anyNumber = false;
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (double x : s.numbers) {
        if (std::isnan(x)) continue;
        anyNumber = true;
        low = std::min(low, x);
        high = std::max(high, x);
    }
    const std::string unit = label.empty() ? "" : " " + label;

    // A step's text, or any shown text, with or without the label.
    auto textMatch = [&](bool stepsOnly) {
        if (stepsOnly && !s.stepped()) return false;
        for (size_t r = 0; r < s.runs.size(); ++r) {
            const std::string& t = s.texts[static_cast<size_t>(s.runs[r].first)];
            if (equalFolded(asked, t) || (!label.empty() && equalFolded(asked, t + label))) {
                value = s.runCenter(r);
                return true;
            }
        }
        return false;
    };
    if (textMatch(true)) return true;

    const size_t n = decimalPrefix(asked);
    if (n == 0) {
        if (textMatch(false)) return true;
        if (s.stepped())
            error = setting + ": " + name + " takes " + listOf(runTexts(s));
        else
            error = setting + ": expected a number" + (label.empty() ? "" : " in " + label) + " from " +
                    s.texts.front() + unit + " to " + s.texts.back() + unit;
        return false;
    }
    number = std::strtod(asked.substr(0, n).c_str(), nullptr);
    const std::string suffix = trim(asked.substr(n));
    if (suffix.empty() && (!label.empty() || !anyNumber)) {
        // A plain number for a parameter with a unit (or with word texts): the normalised position.
        if (number < 0.0 || number > 1.0) {
            error = setting + ": a plain number is the normalised position 0 to 1; give the shown value" +
                    (label.empty() ? std::string() : " with its unit, e.g. " + asked + label);
            return false;
        }
        value = static_cast<float>(number);
        return true;
    }
    const double scale = suffix.empty() ? 1.0 : unitScale(suffix, label);
    if (scale == 0.0) {
        error =
            setting + ": " + name + (label.empty() ? " has no unit" : " is in " + label) + ", not " + suffix;
        return false;
    }
    const double target = number * scale;
    if (s.stepped()) {
        for (size_t r = 0; r < s.runs.size(); ++r) {
            const double x = s.numbers[static_cast<size_t>(s.runs[r].first)];
            if (!std::isnan(x) && std::fabs(x - target) <= 1e-9 * std::max(1.0, std::fabs(target))) {
                value = s.runCenter(r);
                return true;
            }
        }
        error = setting + ": " + name + " takes " + listOf(runTexts(s)) + unit;
        return false;
    }
    if (!anyNumber || target < low || target > high) {
        error = setting + ": outside the range of " + name + ", " + s.texts.front() + unit + " to " +
                s.texts.back() + unit;
        return false;
    }
    for (int i = 0; i + 1 < kGridPoints; ++i) {
        const double a = s.numbers[static_cast<size_t>(i)], b = s.numbers[static_cast<size_t>(i + 1)];
        if (std::isnan(a) || std::isnan(b)) continue;
        if ((a - target) * (b - target) <= 0.0) {
            value = bisectTo(host, index, s, i, target);
            return true;
        }
    }
    error = setting + ": " + name + " shows no such value (" + s.texts.front() + unit + " to " +
            s.texts.back() + unit + ")";
    return false;
}

} // namespace ferrox
