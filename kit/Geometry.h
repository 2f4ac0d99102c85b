// Points, rectangles and colours of the widget kit, in panel pixels (y grows downwards), and the display
// scale that maps panel pixels to the device pixels of a window.
#pragma once

#include <algorithm>
#include <cstdint>

namespace kit {

struct CPoint {
    int x = 0;
    int y = 0;
    CPoint() = default;
    CPoint(int x_, int y_) : x(x_), y(y_) {}
    bool operator==(const CPoint& o) const { return x == o.x && y == o.y; }
    bool operator!=(const CPoint& o) const { return !(*this == o); }
    CPoint& offset(int dx, int dy) {
        x += dx;
        y += dy;
        return *this;
    }
};

// Half-open rectangle: a point is inside when left <= x < right and top <= y < bottom.
struct CRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    CRect() = default;
    CRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool isEmpty() const { return right <= left || bottom <= top; }
    bool pointInside(const CPoint& p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    // Edges included: a drag that rests on the right or bottom border still counts as inside.
    bool pointInsideClosed(const CPoint& p) const {
        return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
    }
    bool intersects(const CRect& o) const {
        return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
    CRect intersection(const CRect& o) const {
        CRect r(std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
                std::min(bottom, o.bottom));
        if (r.isEmpty()) return CRect();
        return r;
    }
    // Smallest rectangle holding both; an empty rectangle adds nothing.
    CRect unite(const CRect& o) const {
        if (isEmpty()) return o;
        if (o.isEmpty()) return *this;
        return CRect(std::min(left, o.left), std::min(top, o.top), std::max(right, o.right),
                     std::max(bottom, o.bottom));
    }
    CRect& offset(int dx, int dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
        return *this;
    }
    bool operator==(const CRect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool operator!=(const CRect& o) const { return !(*this == o); }
};

struct CColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;
    CColor() = default;
    CColor(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255)
        : red(r), green(g), blue(b), alpha(a) {}
    bool operator==(const CColor& o) const {
        return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha;
    }
};

// A display scale counts device pixels per panel pixel in halves: 2 is 1x, 3 is 1.5x, 4 is 2x. Views,
// their rectangles and every event work in panel pixels; a frame draws at its scale and maps the pointer
// back once. A panel position maps to the device pixel it falls in (rounded down), the end of a length
// rounded up, so that a rectangle's device pixels cover all of it.
constexpr int kScale1x = 2;
constexpr int kScaleMin = 2;
constexpr int kScaleMax = 4;

constexpr int floorDivide(int a, int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
constexpr int toDevice(int panel, int halves) {
    return floorDivide(panel * halves, 2);
}
constexpr int toDeviceEnd(int panel, int halves) {
    return -floorDivide(-panel * halves, 2);
}
// The panel pixel a device pixel lies in.
constexpr int toPanel(int device, int halves) {
    return floorDivide(device * 2, halves);
}
inline CPoint toPanel(const CPoint& device, int halves) {
    return CPoint(toPanel(device.x, halves), toPanel(device.y, halves));
}
inline CRect toDevice(const CRect& r, int halves) {
    return CRect(toDevice(r.left, halves), toDevice(r.top, halves), toDeviceEnd(r.right, halves),
                 toDeviceEnd(r.bottom, halves));
}
// The panel pixels that hold any of a device rectangle.
inline CRect toPanel(const CRect& r, int halves) {
    return CRect(toPanel(r.left, halves), toPanel(r.top, halves), -floorDivide(-r.right * 2, halves),
                 -floorDivide(-r.bottom * 2, halves));
}
// The supported scale nearest to a factor (1.25 and up is 1.5x, 1.75 and up 2x); 1x for anything that is not
// a positive number.
constexpr int nearestScale(double factor) {
    if (!(factor > 0)) return kScale1x;
    const double halves = factor * 2 + 0.5;
    if (halves >= kScaleMax) return kScaleMax;
    if (halves < kScaleMin) return kScaleMin;
    return static_cast<int>(halves);
}

const CColor kBlackCColor(0, 0, 0);
const CColor kWhiteCColor(255, 255, 255);
const CColor kGreyCColor(128, 128, 128);
const CColor kRedCColor(255, 0, 0);
const CColor kTransparentCColor(0, 0, 0, 0);

} // namespace kit
