// Drawing context over a cairo image surface; mouse queries go to the frame's window.
#include "kit/DrawContext.h"

#include "kit/Bitmap.h"
#include "kit/Frame.h"

#include <cairo.h>

namespace kit {

// cairo_create takes its own reference to the surface, and the destructor gives back only the
// context, so the surface itself stays the caller's to destroy.
CDrawContext::CDrawContext(CFrame* frame, cairo_surface_t* target)
    : frame_(frame), target_(target), cr_(cairo_create(target)) {
    clip_ = CRect(0, 0, cairo_image_surface_get_width(target), cairo_image_surface_get_height(target));
    cairo_select_font_face(cr_, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
}

CDrawContext::~CDrawContext() {
    cairo_destroy(cr_);
    // Drawing cairo has held back must reach the pixel memory here, because the frame hands that
    // memory to the window directly.
    cairo_surface_flush(target_);
}

void CDrawContext::setClipRect(const CRect& clip) {
    // Cairo intersects each new clip with the current one, so without this reset a clip could only
    // shrink: after columns 0 to 50, asking for 50 to 100 would leave nothing to draw on.
    cairo_reset_clip(cr_);
    clip_ = clip;
    cairo_rectangle(cr_, clip.left, clip.top, clip.width(), clip.height());
    cairo_clip(cr_);
}

void CDrawContext::resetClipRect() {
    cairo_reset_clip(cr_);
    clip_ = CRect(0, 0, cairo_image_surface_get_width(target_), cairo_image_surface_get_height(target_));
}

void CDrawContext::applyColor(const CColor& c) {
    // Channels go from 0..255 to cairo's 0..1, so 128 becomes about 0.502. The colour is passed
    // unpremultiplied; cairo multiplies in the alpha itself.
    cairo_set_source_rgba(cr_, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

void CDrawContext::fillRect(const CRect& r) {
    if (r.isEmpty()) return;
    applyColor(fillColor_);
    cairo_rectangle(cr_, r.left, r.top, r.width(), r.height());
    cairo_fill(cr_);
}

void CDrawContext::drawRect(const CRect& r) {
    if (r.isEmpty()) return;
    applyColor(frameColor_);
    // Half-pixel placement keeps a one-pixel line on whole pixels instead of smearing it over two.
    double inset = lineWidth_ / 2.0;
    cairo_set_line_width(cr_, lineWidth_);
    // With width 1, a rectangle from x = 10 to 30 gives a path from 10.5 to 29.5, whose stroke
    // fills columns 10 and 29, both inside r.
    cairo_rectangle(cr_, r.left + inset, r.top + inset, r.width() - lineWidth_, r.height() - lineWidth_);
    cairo_stroke(cr_);
}

void CDrawContext::drawLine(const CPoint& from, const CPoint& to) {
    applyColor(frameColor_);
    cairo_set_line_width(cr_, lineWidth_);
    // A one-pixel horizontal line at y = 7 runs along 7.5 and so fills exactly row 7.
    cairo_move_to(cr_, from.x + 0.5, from.y + 0.5);
    cairo_line_to(cr_, to.x + 0.5, to.y + 0.5);
    cairo_stroke(cr_);
}

double CDrawContext::fontSize() const {
    switch (font_) {
    case kNormalFontVeryBig:
        return 18;
    case kNormalFontBig:
        return 14;
    case kNormalFont:
        return 12;
    case kNormalFontSmall:
        return 11;
    case kNormalFontSmaller:
        return 10;
    case kNormalFontVerySmall:
        return 9;
    case kSymbolFont:
        return 12;
    case kSystemFont:
    default:
        return 12;
    }
}

int CDrawContext::getStringWidth(const char* text) {
    if (!text) return 0;
    // setFont only stores the id, so the size is applied at each use. drawString takes the same
    // size, which keeps measured and drawn widths in step.
    cairo_set_font_size(cr_, fontSize());
    cairo_text_extents_t ext;
    cairo_text_extents(cr_, text, &ext);
    // The advance, unlike the ink width, counts trailing spaces. It is rounded to the nearest
    // pixel: 41.6 gives 42.
    return static_cast<int>(ext.x_advance + 0.5);
}

void CDrawContext::drawString(const char* text, const CRect& r, CHoriTxtAlign align) {
    if (!text || !*text || r.isEmpty()) return;
    // The text clip narrows the one already set and ends with the restore, so clip_ stays true.
    cairo_save(cr_);
    cairo_rectangle(cr_, r.left, r.top, r.width(), r.height());
    cairo_clip(cr_);
    cairo_set_font_size(cr_, fontSize());
    cairo_font_extents_t fe;
    cairo_font_extents(cr_, &fe);
    cairo_text_extents_t te;
    cairo_text_extents(cr_, text, &te);
    double x = r.left + 1;
    // Text wider than the rectangle is cut at both ends: 70 pixels in a width of 50 start 10 left
    // of r.
    if (align == kCenterText)
        x = r.left + (r.width() - te.x_advance) / 2.0;
    else if (align == kRightText)
        x = r.right - 1 - te.x_advance;
    // Centre the font's ascent-plus-descent box vertically in the rectangle.
    double y = r.top + (r.height() - (fe.ascent + fe.descent)) / 2.0 + fe.ascent;
    applyColor(fontColor_);
    cairo_move_to(cr_, static_cast<int>(x), static_cast<int>(y + 0.5));
    cairo_show_text(cr_, text);
    cairo_restore(cr_);
}

void CDrawContext::drawBitmap(CBitmap* bitmap, const CRect& dest, const CPoint& offset, bool transparent,
                              std::uint8_t alpha) {
    if (!bitmap || !bitmap->isLoaded() || dest.isEmpty()) return;
    // This wraps the bitmap's own pixels without copying them, as rows of width times 4 bytes with
    // no padding, so the bitmap must outlive the surface destroyed below.
    cairo_surface_t* src = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(bitmap->pixels()), CAIRO_FORMAT_ARGB32, bitmap->getWidth(),
        bitmap->getHeight(), bitmap->getWidth() * 4);
    cairo_save(cr_);
    // Only the part of dest that the bitmap covers from `offset` is touched.
    CRect covered(dest.left, dest.top, dest.left + (bitmap->getWidth() - offset.x),
                  dest.top + (bitmap->getHeight() - offset.y));
    // A bitmap 120 high read from offset 80 covers only 40 rows of a 60-row dest. Without this
    // limit, plain drawing would clear the other 20 to transparent.
    covered = covered.intersection(dest);
    if (!covered.isEmpty()) {
        cairo_rectangle(cr_, covered.left, covered.top, covered.width(), covered.height());
        cairo_clip(cr_);
        // The bitmap's origin is moved back by the offset: with dest.top 10 and offset 80 it lies
        // at -70, which puts row 80 on dest's first row.
        cairo_set_source_surface(cr_, src, dest.left - offset.x, dest.top - offset.y);
        // A weight below 255 composes over the old pixels even when transparent is false.
        if (alpha < 255) {
            cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
            cairo_paint_with_alpha(cr_, alpha / 255.0);
        } else {
            cairo_set_operator(cr_, transparent ? CAIRO_OPERATOR_OVER : CAIRO_OPERATOR_SOURCE);
            cairo_paint(cr_);
        }
    }
    cairo_restore(cr_);
    cairo_surface_destroy(src);
}

void CDrawContext::getMouseLocation(CPoint& where) {
    // Without a frame or a readable pointer the result is (-1, -1), which lies outside the frame.
    if (!frame_ || !frame_->getCurrentLocation(where)) where = CPoint(-1, -1);
}

int CDrawContext::getMouseButtons() {
    return frame_ ? frame_->getCurrentMouseButtons() : 0;
}

} // namespace kit
