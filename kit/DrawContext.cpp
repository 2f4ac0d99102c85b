// Drawing context over a cairo image surface; mouse queries go to the frame's window.
#include "kit/DrawContext.h"

#include "kit/Bitmap.h"
#include "kit/Frame.h"

#include <cairo.h>

#include <algorithm>

namespace kit {

CDrawContext::CDrawContext(CFrame* frame, cairo_surface_t* target)
    : CDrawContext(frame, target, frame ? frame->getScale() : kScale1x) {}

CDrawContext::CDrawContext(CFrame* frame, cairo_surface_t* target, int halves)
    : frame_(frame), target_(target), halves_(halves < kScaleMin || halves > kScaleMax ? kScale1x : halves),
      cr_(cairo_create(target)) {
    clip_ = toPanel(deviceExtent(), halves_);
    cairo_select_font_face(cr_, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
}

CRect CDrawContext::deviceExtent() const {
    return CRect(0, 0, cairo_image_surface_get_width(target_), cairo_image_surface_get_height(target_));
}

CDrawContext::~CDrawContext() {
    cairo_destroy(cr_);
    // Drawing cairo has held back must reach the pixel memory here, because the frame hands that
    // memory to the window directly.
    cairo_surface_flush(target_);
}

void CDrawContext::setClipRect(const CRect& clip) {
    cairo_reset_clip(cr_);
    clip_ = clip;
    const CRect d = toDevice(clip, halves_);
    cairo_rectangle(cr_, d.left, d.top, d.width(), d.height());
    cairo_clip(cr_);
}

void CDrawContext::resetClipRect() {
    cairo_reset_clip(cr_);
    clip_ = toPanel(deviceExtent(), halves_);
}

void CDrawContext::applyColor(const CColor& c) {
    // Channels go from 0..255 to cairo's 0..1, so 128 becomes about 0.502. The colour is passed
    // unpremultiplied; cairo multiplies in the alpha itself.
    cairo_set_source_rgba(cr_, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

void CDrawContext::fillRect(const CRect& panel) {
    if (panel.isEmpty()) return;
    const CRect r = toDevice(panel, halves_);
    applyColor(fillColor_);
    cairo_rectangle(cr_, r.left, r.top, r.width(), r.height());
    cairo_fill(cr_);
}

void CDrawContext::drawRect(const CRect& panel) {
    if (panel.isEmpty()) return;
    const CRect r = toDevice(panel, halves_);
    const int width = std::max(1, lineWidth_ * halves_ / 2);
    applyColor(frameColor_);
    // Half-pixel placement keeps a one-pixel line on whole pixels instead of smearing it over two.
    double inset = width / 2.0;
    cairo_set_line_width(cr_, width);
    cairo_rectangle(cr_, r.left + inset, r.top + inset, r.width() - width, r.height() - width);
    cairo_stroke(cr_);
}

void CDrawContext::drawLine(const CPoint& from, const CPoint& to) {
    // Through the middle of the device pixels the panel pixels cover, as wide as the line at this scale.
    const double s = halves_ / 2.0;
    applyColor(frameColor_);
    cairo_set_line_width(cr_, lineWidth_ * s);
    cairo_move_to(cr_, (from.x + 0.5) * s, (from.y + 0.5) * s);
    cairo_line_to(cr_, (to.x + 0.5) * s, (to.y + 0.5) * s);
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
    cairo_save(cr_);
    // Laid out in panel pixels as at 1x, drawn as outlines at the scale: the same text, sharp.
    if (halves_ != kScale1x) cairo_scale(cr_, halves_ / 2.0, halves_ / 2.0);
    cairo_rectangle(cr_, r.left, r.top, r.width(), r.height());
    cairo_clip(cr_);
    cairo_set_font_size(cr_, fontSize());
    cairo_font_extents_t fe;
    cairo_font_extents(cr_, &fe);
    cairo_text_extents_t te;
    cairo_text_extents(cr_, text, &te);
    double x = r.left + 1;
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
    cairo_surface_t* src = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(bitmap->pixels()), CAIRO_FORMAT_ARGB32, bitmap->getDeviceWidth(),
        bitmap->getDeviceHeight(), bitmap->getDeviceWidth() * 4);
    cairo_save(cr_);
    // The panel band of the bitmap from `offset`, as large as dest, in the bitmap's own pixels: a strip's
    // frame k starts at k frame heights at every scale (resources/BitmapTable.h), so a frame never shows a
    // row of its neighbour.
    const int bw = bitmap->getWidth(), bh = bitmap->getHeight();
    const int dw = bitmap->getDeviceWidth(), dh = bitmap->getDeviceHeight();
    const int srcLeft = floorDivide(offset.x * dw, bw), srcTop = floorDivide(offset.y * dh, bh);
    const int srcRight = std::min(dw, -floorDivide(-(offset.x + dest.width()) * dw, bw));
    const int srcBottom = std::min(dh, -floorDivide(-(offset.y + dest.height()) * dh, bh));
    const CRect d = toDevice(dest, halves_);
    // Device pixels of the bitmap per device pixel here: 1 when it was drawn at this scale.
    const double f = static_cast<double>(halves_) / bitmap->getScale();
    CRect covered(d.left, d.top, d.left + static_cast<int>((srcRight - srcLeft) * f + 0.5),
                  d.top + static_cast<int>((srcBottom - srcTop) * f + 0.5));
    covered = covered.intersection(d);
    if (!covered.isEmpty()) {
        cairo_rectangle(cr_, covered.left, covered.top, covered.width(), covered.height());
        cairo_clip(cr_);
        if (bitmap->getScale() == halves_) {
            cairo_set_source_surface(cr_, src, d.left - srcLeft, d.top - srcTop);
        } else {
            // A picture of another scale: whole multiples repeat its pixels, others interpolate; the edge
            // pixels continue outwards, so interpolation does not fade the picture's border.
            cairo_translate(cr_, d.left, d.top);
            cairo_scale(cr_, f, f);
            cairo_set_source_surface(cr_, src, -srcLeft, -srcTop);
            const bool whole = halves_ % bitmap->getScale() == 0;
            cairo_pattern_set_filter(cairo_get_source(cr_), whole ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
            cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
        }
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
