// The kit's drawing context: cairo drawing into a frame's off-screen pixels, plus the mouse state of the
// moment.
#pragma once

#include "kit/Geometry.h"
#include "kit/Mouse.h"

#include <cstdint>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace kit {

class CBitmap;
class CFrame;

enum CFontId {
    kSystemFont = 0,
    kNormalFontVeryBig,
    kNormalFontBig,
    kNormalFont,
    kNormalFontSmall,
    kNormalFontSmaller,
    kNormalFontVerySmall,
    kSymbolFont,
};

enum CHoriTxtAlign { kLeftText = 0, kCenterText, kRightText };

// Lives for one draw or one mouse gesture, on the GUI thread. Coordinates are the frame's panel pixels; the
// context draws them at its scale (Geometry.h): rectangles and lines on whole device pixels, text as outlines
// at the scaled size, bitmaps drawn at the same scale copied pixel for pixel.
class CDrawContext {
public:
    // Draws into `target` (an image surface owned by the caller) at the frame's scale; `frame` answers the
    // mouse queries and may be null (then the mouse reads as absent and the scale is 1x).
    CDrawContext(CFrame* frame, cairo_surface_t* target);
    CDrawContext(CFrame* frame, cairo_surface_t* target, int halves);
    int getScale() const { return halves_; }
    ~CDrawContext();
    CDrawContext(const CDrawContext&) = delete;
    CDrawContext& operator=(const CDrawContext&) = delete;

    void setFillColor(const CColor& c) { fillColor_ = c; }
    void setFrameColor(const CColor& c) { frameColor_ = c; }
    void setFontColor(const CColor& c) { fontColor_ = c; }
    CColor getFillColor() const { return fillColor_; }
    CColor getFrameColor() const { return frameColor_; }
    CColor getFontColor() const { return fontColor_; }
    void setFont(CFontId font) { font_ = font; }
    CFontId getFont() const { return font_; }
    void setLineWidth(int w) { lineWidth_ = w < 1 ? 1 : w; }

    void setClipRect(const CRect& clip);
    void resetClipRect();
    const CRect& getClipRect() const { return clip_; }

    void fillRect(const CRect& r);
    void drawRect(const CRect& r); // one-pixel outline inside r
    void drawLine(const CPoint& from, const CPoint& to);
    void drawString(const char* text, const CRect& r, CHoriTxtAlign align = kCenterText);
    int getStringWidth(const char* text);
    // Copies the part of `bitmap` that starts at `offset` into `dest`. Plain drawing replaces the pixels;
    // transparent drawing composes them over what is there; alpha < 255 blends with that weight.
    void drawBitmap(CBitmap* bitmap, const CRect& dest, const CPoint& offset, bool transparent = false,
                    std::uint8_t alpha = 255);

    // Pointer position relative to the frame, read now (not taken from any event).
    void getMouseLocation(CPoint& where);
    // Buttons and modifiers held now.
    int getMouseButtons();

    CFrame* getFrame() const { return frame_; }
    cairo_t* cairo() const { return cr_; }

private:
    void applyColor(const CColor& c);
    double fontSize() const;
    CRect deviceExtent() const;
    CFrame* frame_;
    cairo_surface_t* target_;
    int halves_ = kScale1x;
    cairo_t* cr_;
    CRect clip_;
    CColor fillColor_ = kWhiteCColor;
    CColor frameColor_ = kBlackCColor;
    CColor fontColor_ = kBlackCColor;
    CFontId font_ = kSystemFont;
    int lineWidth_ = 1;
};

} // namespace kit
