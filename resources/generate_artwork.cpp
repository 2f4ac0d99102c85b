// Draws every bitmap of resources/BitmapTable.h as a PNG at every scale of kArtScales: generate_artwork
// <font.ttf> <bold.ttf> <output dir>.
//
// Runs at build time. The output depends only on this program, the two font files and the cairo/FreeType
// versions: fonts are loaded from the given files (no fontconfig lookup), hinting is off and antialiasing
// fixed, and nothing reads the clock, the locale or the environment. Every strip except the two full pictures
// is drawn over its own piece of the background (the first place in kArtPlacements where it sits), so it fits
// the panel.
#include "resources/BitmapTable.h"
#include "resources/PanelPlacements.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using ferrox::Art;
using ferrox::BitmapInfo;

// Resources use no other folder, so the generator keeps its own pi.
constexpr double kPi = 3.14159265358979323846;

// Channels run from 0 to 1, the scale cairo takes, not 0 to 255; rgb() does the conversion.
struct Colour {
    double r, g, b;
};

// Takes 8-bit channels. Dividing by 255.0 rather than 255 keeps the division out of integers:
// rgb(255, 64, 36) becomes about 1.0, 0.251, 0.141.
constexpr Colour rgb(int r, int g, int b) {
    return Colour{r / 255.0, g / 255.0, b / 255.0};
}

// Linear blend per channel: t = 0 gives a, t = 1 gives b. t is not clamped here, so a caller has
// to keep it within 0..1, as drawLedColumn does before it calls.
Colour mix(Colour a, Colour b, double t) {
    return Colour{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Panel palette. The ink and field colours are also the name field's font and ground in the preset strip.
constexpr Colour kPanel = rgb(215, 214, 204);
constexpr Colour kInk = rgb(76, 76, 72);
constexpr Colour kRule = rgb(172, 170, 160);
// The dark ground of recesses: switch slots, meter wells and ribbed strips. drawLedColumn also
// blends from it to get the colour of an unlit LED.
constexpr Colour kSlot = rgb(34, 34, 32);
constexpr Colour kWindow = rgb(26, 8, 6);
constexpr Colour kStripGround = rgb(70, 69, 64);
constexpr Colour kStripInk = rgb(218, 216, 206);
constexpr Colour kButton = rgb(100, 99, 93);
constexpr Colour kButtonHover = rgb(132, 131, 124);
constexpr Colour kButtonPressed = rgb(52, 51, 48);
constexpr Colour kLit = rgb(255, 64, 36);
// Section names at rest. drawBackground prints them in this colour, and so does frame 0 of each
// name strip.
constexpr Colour kDimName = rgb(116, 114, 106);
// Unlit segments are still drawn, in this dark red, so a blank digit shows its faint shape.
constexpr Colour kSegmentOff = rgb(62, 16, 12);
constexpr Colour kSegmentOn = rgb(255, 52, 34);

// Borrowed by text() and drawStackedName() through gFonts. main fills both members before anything
// is drawn and drops the references once the last picture is written.
struct Fonts {
    cairo_font_face_t* regular = nullptr;
    cairo_font_face_t* bold = nullptr;
};
Fonts gFonts;

// Replaces the context's current source, including a gradient set earlier, but leaves the current
// path alone, so it may stand between building a path and filling it.
void setColour(cairo_t* cr, Colour c, double alpha = 1.0) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

// The rectangle is added to the current path and the fill then consumes it, so the path must be
// empty on entry or older shapes would be filled too.
void fillRect(cairo_t* cr, double x, double y, double w, double h, Colour c) {
    cairo_rectangle(cr, x, y, w, h);
    setColour(cr, c);
    cairo_fill(cr);
}

// Only builds the path; the caller sets a source and fills. The new sub-path keeps cairo from
// joining an earlier current point to the first arc. Angles grow clockwise on screen because y
// points down, so the four quarter arcs run from the top right round to the top left, and cairo
// adds the straight sides between them. r should not exceed half the shorter side.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

// A 1 px line is sharp when its coordinate lies on a half: y = 78.5 covers exactly the pixel row
// from 78 to 79. The width and colour stay set in the context afterwards, so code that strokes by
// itself has to set its own.
void line(cairo_t* cr, double x0, double y0, double x1, double y1, double width, Colour c,
          double alpha = 1.0) {
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_set_line_width(cr, width);
    setColour(cr, c, alpha);
    cairo_stroke(cr);
}

// cairo_arc draws a connecting line from any current point, so this relies on the path being
// empty; the drawing helpers here end with a fill or stroke that clears it.
void disc(cairo_t* cr, double cx, double cy, double r, Colour c, double alpha = 1.0) {
    cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
    setColour(cr, c, alpha);
    cairo_fill(cr);
}

// A disc lit from the upper left: `light` at the top-left, `dark` at the rim.
void shadedDisc(cairo_t* cr, double cx, double cy, double r, Colour light, Colour dark) {
    // The inner circle is offset by about 0.53 r and has a radius of 0.1 r, so it lies wholly
    // within the disc and the gradient covers every point of it. Everything scales with r, so the
    // light looks the same on a knob cap and on a small screw.
    cairo_pattern_t* p = cairo_pattern_create_radial(cx - 0.35 * r, cy - 0.4 * r, 0.1 * r, cx, cy, r);
    cairo_pattern_add_color_stop_rgb(p, 0, light.r, light.g, light.b);
    cairo_pattern_add_color_stop_rgb(p, 1, dark.r, dark.g, dark.b);
    cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    // The context holds its own reference to the pattern, so this only gives up ours.
    cairo_pattern_destroy(p);
}

enum class Align { Left, Center, Right };

// Text with its baseline at y; x is the left edge, centre or right edge by `align`.
void text(cairo_t* cr, const char* s, double x, double y, double size, Align align, Colour c,
          bool bold = true) {
    // Face and size are set on every call because drawStackedName and other text calls change them
    // on the same context.
    cairo_set_font_face(cr, bold ? gFonts.bold : gFonts.regular);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, s, &e);
    double left = x;
    // Alignment uses the advance, which includes the side bearings, rather than the inked width.
    // With an advance of 20, a text centred on x = 100 starts at 90 and a right-aligned one at 80.
    if (align == Align::Center) left = x - e.x_advance / 2;
    if (align == Align::Right) left = x - e.x_advance;
    cairo_move_to(cr, left, y);
    setColour(cr, c);
    cairo_show_text(cr, s);
    // Showing text leaves a current point after the last glyph. Without this, the next disc or arc
    // would begin with a stray line from there.
    cairo_new_path(cr);
}

// Hinting off and fixed greyscale antialiasing: glyph shapes do not depend on any machine setting.
cairo_t* makeContext(cairo_surface_t* surface) {
    // The context takes its own reference to the surface. The caller destroys the context and
    // still owns the surface.
    cairo_t* cr = cairo_create(surface);
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    // Unhinted metrics keep advances fractional instead of rounding them to whole pixels, which
    // the centring in text() builds on.
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_subpixel_order(o, CAIRO_SUBPIXEL_ORDER_DEFAULT);
    cairo_set_font_options(cr, o);
    // The context keeps a copy of the options, so the object can go at once.
    cairo_font_options_destroy(o);
    // This setting governs shapes; the one in the font options above governs glyphs, so both are
    // needed.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    return cr;
}

// ---- Knobs
// --------------------------------------------------------------------------------------------------

// Pointer angle of frame k of 101, in degrees clockwise from straight up: -135 (lower left) .. +135 (lower
// right).
double knobAngleDeg(int frame) {
    // Dividing by 100, not 101, makes both end frames land on the ends of the sweep: frame 0 gives
    // -135, frame 50 gives 0 and frame 100 gives +135, with 2.7 degrees between frames.
    return -135.0 + 270.0 * frame / 100.0;
}

// Radii in pixels. drawKnobScale starts its ticks at 15.5, just outside the skirt, so a larger
// skirt needs the ticks moved as well.
constexpr double kKnobSkirt = 13.5;
constexpr double kKnobCap = 10.0;

// The scale printed round every knob on the panel: 11 ticks over the pointer's sweep, longer at ends and
// centre.
void drawKnobScale(cairo_t* cr, double cx, double cy) {
    // Ticks take their angle from knobAngleDeg at frames 0, 10 .. 100, so the pointer meets a tick
    // exactly at each of those frames even if the sweep is changed.
    for (int i = 0; i <= 10; ++i) {
        const double a = knobAngleDeg(i * 10) * kPi / 180.0;
        const double outer = (i == 0 || i == 5 || i == 10) ? 19.0 : 17.6;
        // Zero is straight up and y grows downwards, hence (sin, -cos): 0 degrees gives (0, -1),
        // up; 90 degrees gives (1, 0), right; -135 degrees gives about (-0.71, 0.71), lower left.
        const double sx = std::sin(a), sy = -std::cos(a);
        line(cr, cx + 15.5 * sx, cy + 15.5 * sy, cx + outer * sx, cy + outer * sy, 1.0, kInk);
    }
}

// Painted from back to front: shadow, skirt, cap, rim, pointer. Only the pointer and the notch
// depend on the frame; the shading stays put, so the light does not turn with the knob.
void drawKnob(cairo_t* cr, double cx, double cy, int frame, bool red) {
    // The shadow is shifted down and to the right, opposite the upper-left light of shadedDisc.
    disc(cr, cx + 0.8, cy + 1.2, kKnobSkirt + 0.6, rgb(0, 0, 0), 0.28);
    shadedDisc(cr, cx, cy, kKnobSkirt, rgb(96, 96, 92), rgb(22, 22, 21));
    if (red)
        shadedDisc(cr, cx, cy, kKnobCap, rgb(236, 92, 70), rgb(150, 24, 16));
    else
        shadedDisc(cr, cx, cy, kKnobCap, rgb(252, 252, 246), rgb(192, 191, 184));
    cairo_arc(cr, cx, cy, kKnobCap, 0, 2 * kPi);
    cairo_set_line_width(cr, 0.7);
    setColour(cr, rgb(0, 0, 0), 0.35);
    cairo_stroke(cr);

    const double a = knobAngleDeg(frame) * kPi / 180.0;
    const double sx = std::sin(a), sy = -std::cos(a);
    // Pointer on the cap (contrasting the cap) and a white notch on the skirt.
    line(cr, cx + 2.5 * sx, cy + 2.5 * sy, cx + (kKnobCap - 0.8) * sx, cy + (kKnobCap - 0.8) * sy, 2.0,
         red ? rgb(252, 250, 244) : rgb(24, 24, 24));
    // The notch runs in the ring between cap and skirt edge, from radius 10.6 to 13.2, in line
    // with the pointer, which ends at 9.2 on the cap.
    line(cr, cx + (kKnobCap + 0.6) * sx, cy + (kKnobCap + 0.6) * sy, cx + (kKnobSkirt - 0.3) * sx,
         cy + (kKnobSkirt - 0.3) * sy, 1.6, rgb(246, 246, 240));
}

// ---- Buttons and switches
// -----------------------------------------------------------------------------------

void drawRoundButton(cairo_t* cr, double w, double h, bool on) {
    // The frame size only sets the centre. The radii are fixed, so a larger frame gives more
    // margin, not a larger button.
    const double cx = w / 2, cy = h / 2;
    disc(cr, cx + 0.5, cy + 0.8, 8.6, rgb(0, 0, 0), 0.25);
    shadedDisc(cr, cx, cy, 8.2, rgb(120, 119, 112), rgb(32, 32, 30));
    disc(cr, cx, cy, 6.4, rgb(14, 14, 13));
    if (on) {
        shadedDisc(cr, cx, cy, 5.8, rgb(255, 150, 120), rgb(214, 32, 20));
        // The glow ring is 1 px wide at radius 6.6, so it spills over the edge of the dark well,
        // whose radius is 6.4.
        cairo_arc(cr, cx, cy, 6.6, 0, 2 * kPi);
        cairo_set_line_width(cr, 1.0);
        setColour(cr, kLit, 0.45);
        cairo_stroke(cr);
    } else {
        shadedDisc(cr, cx, cy, 5.8, rgb(104, 34, 28), rgb(40, 10, 8));
    }
    // The highlight goes on last, over the lamp, and is stronger when lit so the lamp reads as
    // glass in both states.
    disc(cr, cx - 1.8, cy - 2.0, 1.3, rgb(255, 255, 255), on ? 0.55 : 0.18);
}

// Position 0 is the leftmost, and position must stay below positions. drawFrame passes the strip's
// frame count as positions, so one frame exists per position and the count cannot be zero.
void drawSlideSwitch(cairo_t* cr, double w, double h, int positions, int position) {
    roundedRect(cr, 0.5, 1.0, w - 1.0, h - 2.0, 2.0);
    setColour(cr, kSlot);
    cairo_fill(cr);
    // The thumb's travel is the width less 1.5 px at each end, split equally. With w = 33 and
    // three positions, span is 10, and position 2 runs from 21.5 to 31.5, which is again 1.5 px
    // from the edge.
    const double span = (w - 3.0) / positions;
    const double x = 1.5 + position * span;
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 2, 0, h - 2);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.90, 0.90, 0.86);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.58, 0.58, 0.55);
    roundedRect(cr, x + 0.3, 2.0, span - 0.6, h - 4.0, 1.5);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    const double mid = x + span / 2;
    // Snaps the grip line to a pixel centre so it stays one sharp column: a middle of 12.17
    // becomes 12.5.
    line(cr, std::floor(mid) + 0.5, 3.5, std::floor(mid) + 0.5, h - 3.5, 1.0, rgb(60, 60, 56));
}

// Step buttons: a small black knob-like cap with a white pointer arrow; pressed sinks and turns the arrow
// red.
void drawStepButton(cairo_t* cr, double w, double h, bool left, bool pressed) {
    // Only the cap and arrow move down when pressed. The shadow keeps its place and fades, which
    // makes the cap look sunk.
    const double cx = w / 2, cy = h / 2 + (pressed ? 0.8 : 0.0);
    disc(cr, w / 2 + 0.6, h / 2 + 1.0, 8.0, rgb(0, 0, 0), pressed ? 0.12 : 0.25);
    shadedDisc(cr, cx, cy, 7.6, pressed ? rgb(58, 58, 56) : rgb(86, 86, 82), rgb(8, 8, 8));
    shadedDisc(cr, cx, cy, 5.4, pressed ? rgb(36, 36, 34) : rgb(60, 60, 57), rgb(14, 14, 13));
    // Mirrors one arrow for both directions: the tip is at cx + 3.2 d and the base at cx - 1.6 d,
    // so d = -1 puts the tip 3.2 px left of centre.
    const double d = left ? -1.0 : 1.0;
    cairo_move_to(cr, cx + d * 3.2, cy);
    cairo_line_to(cr, cx - d * 1.6, cy - 2.8);
    cairo_line_to(cr, cx - d * 1.6, cy + 2.8);
    cairo_close_path(cr);
    setColour(cr, pressed ? kLit : rgb(236, 234, 226));
    cairo_fill(cr);
}

// ---- Names, lamps and displays
// ------------------------------------------------------------------------------

// Letters stacked top to bottom, each centred in an equal share of the height; squeezed to fit narrow strips.
void drawStackedName(cairo_t* cr, double w, double h, const char* name, Colour c, bool glow) {
    // The name must not be null. Each byte is treated as one letter, so names have to be plain
    // ASCII; a multi-byte character would be split. An empty name draws nothing because the loop
    // does not run.
    const int n = static_cast<int>(std::strlen(name));
    const double pitch = h / n;
    const double size = 7.0;
    cairo_set_font_face(cr, gFonts.bold);
    cairo_set_font_size(cr, size);
    for (int i = 0; i < n; ++i) {
        const char letter[2] = {name[i], 0};
        cairo_text_extents_t e;
        cairo_text_extents(cr, letter, &e);
        // Narrows a letter only when it is too wide, keeping 0.3 px free on each side: a letter 5
        // px wide in a 4.6 px strip is scaled by 4.0 / 5 = 0.8. The height is never scaled, so all
        // letters stay the same size.
        const double squeeze = e.width > w - 0.6 ? (w - 0.6) / e.width : 1.0;
        const double cy = pitch * (i + 0.5);
        cairo_save(cr);
        cairo_translate(cr, w / 2, cy);
        cairo_scale(cr, squeeze, 1.0);
        // Puts the middle of the letter's inked box on the origin. Centring by advance and
        // baseline, as text() does, would leave letters of different shapes unevenly placed in
        // their cells.
        cairo_move_to(cr, -e.x_bearing - e.width / 2, -e.y_bearing - e.height / 2);
        cairo_text_path(cr, letter);
        // The path survives the restore, but the scale does not. Stroking after it keeps the glow
        // equally wide in both directions even for a squeezed letter.
        cairo_restore(cr);
        if (glow) {
            setColour(cr, c, 0.35);
            cairo_set_line_width(cr, 1.3);
            // Preserves the path because the fill below needs the same outline.
            cairo_stroke_preserve(cr);
        }
        setColour(cr, c);
        cairo_fill(cr);
    }
}

void drawSectionName(cairo_t* cr, double w, double h, const char* name, bool lit) {
    drawStackedName(cr, w, h, name, lit ? kLit : kDimName, lit);
}

void drawDecimalPoint(cairo_t* cr, double w, double h, bool lit) {
    fillRect(cr, 0.5, 0.0, w - 1.0, h, lit ? kSegmentOn : kSegmentOff);
}

void drawSlash(cairo_t* cr, double w, double h, bool lit) {
    // Round caps soften the ends of the stroke. The butt cap from makeContext is put back below,
    // since other lines count on ending exactly at their end points.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    line(cr, w - 0.7, 0.8, 0.7, h - 0.8, 1.1, lit ? kSegmentOn : kSegmentOff);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

// Segment order a (top), b (upper right), c (lower right), d (bottom), e (lower left), f (upper left), g
// (middle).
constexpr unsigned char kDigitSegments[10] = {
    0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F,
};

// frame 0 blank, 1..10 digits 0..9, 11 minus, 12 plus.
void drawDigit(cairo_t* cr, double w, double h, int frame) {
    (void)w;
    (void)h;
    unsigned segments = 0;
    bool plusBar = false;
    // Frame 0, or a number outside 1..12, leaves the mask at zero, and all seven segments are then
    // drawn unlit. The table is indexed by frame - 1, so frame 1 shows digit 0.
    if (frame >= 1 && frame <= 10) segments = kDigitSegments[frame - 1];
    // 0x40 is bit 6, which selects seg[6], the middle bar; plus uses the same bar and adds an
    // upright one.
    if (frame == 11) segments = 0x40;
    if (frame == 12) {
        segments = 0x40;
        plusBar = true;
    }
    // The geometry is fixed in pixels and does not follow w and h, so a change of the digit's
    // frame size needs new numbers here. gap shortens each bar at both ends to keep the corners
    // open: the top bar runs from 3.5 to 9.5.
    const double x0 = 2.6, x1 = 10.4, y0 = 1.9, y1 = 8.0, y2 = 14.1, gap = 0.9;
    struct Seg {
        double ax, ay, bx, by;
    };
    // The order has to match the bit order of kDigitSegments, because the loop pairs bit i with
    // seg[i].
    const Seg seg[7] = {
        {x0 + gap, y0, x1 - gap, y0}, {x1, y0 + gap, x1, y1 - gap}, {x1, y1 + gap, x1, y2 - gap},
        {x0 + gap, y2, x1 - gap, y2}, {x0, y1 + gap, x0, y2 - gap}, {x0, y0 + gap, x0, y1 - gap},
        {x0 + gap, y1, x1 - gap, y1},
    };
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i < 7; ++i) {
        const bool on = (segments >> i) & 1;
        // A wide faint stroke under the narrow core gives a lit segment its halo; an unlit one
        // gets the core only.
        if (on) line(cr, seg[i].ax, seg[i].ay, seg[i].bx, seg[i].by, 3.2, kSegmentOn, 0.22);
        line(cr, seg[i].ax, seg[i].ay, seg[i].bx, seg[i].by, 1.7, on ? kSegmentOn : kSegmentOff);
    }
    // The upright bar is not one of the seven segments, so it has no unlit form and is drawn only
    // for plus. It is centred at x = 6.5 and runs from 4.4 to 11.6.
    if (plusBar) {
        const double cx = (x0 + x1) / 2;
        line(cr, cx, y1 - 3.6, cx, y1 + 3.6, 3.2, kSegmentOn, 0.22);
        line(cr, cx, y1 - 3.6, cx, y1 + 3.6, 1.7, kSegmentOn);
    }
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

// Five LEDs, 9 px apart; LED j counted from the bottom glows with clamp((frame - 4 j) / 4, 0, 1).
void drawLedColumn(cairo_t* cr, double w, double h, int frame) {
    (void)h;
    // Listed from top to bottom, as the loop draws them, while brightness is counted from the
    // bottom; fromBottom converts between the two.
    const Colour lit[5] = {rgb(255, 44, 30), rgb(255, 212, 40), rgb(70, 232, 64), rgb(70, 232, 64),
                           rgb(70, 232, 64)};
    for (int i = 0; i < 5; ++i) {
        const int fromBottom = 4 - i;
        // Each LED takes four frames to reach full brightness, so frame 20 lights all five. At
        // frame 10 the lowest two are full, the third is at (10 - 8) / 4 = 0.5 and the upper two
        // clamp to 0.
        double b = (frame - 4.0 * fromBottom) / 4.0;
        b = b < 0 ? 0 : (b > 1 ? 1 : b);
        // An unlit LED keeps a fifth of its own colour, so it can still be told apart when dark.
        const Colour off = mix(kSlot, lit[i], 0.2);
        // Centres fall at 4.5, 13.5 .. 40.5. drawBackground places the dB numbers with the same
        // 4.5 and 9, so the two must change together.
        const double cx = w / 2, cy = 4.5 + 9.0 * i;
        disc(cr, cx, cy, 3.1, rgb(10, 10, 10));
        disc(cr, cx, cy, 2.6, mix(off, lit[i], b));
        disc(cr, cx - 0.8, cy - 0.9, 0.9, rgb(255, 255, 255), 0.12 + 0.4 * b);
    }
}

// Wave symbols in five equal cells: sine, square, triangle, saw, random steps.
void drawWaveColumn(cairo_t* cr, double w, double h, int frame) {
    // Every frame draws all five symbols; the frame number only picks the one in the lit colour.
    // The sizes in x follow w and the cells follow h, but the amplitude a is fixed at 2.8 px.
    const double cell = h / 5.0, x0 = 2.5, x1 = w - 2.5, a = 2.8;
    for (int i = 0; i < 5; ++i) {
        const double yc = cell * (i + 0.5);
        const double span = x1 - x0;
        switch (i) {
        case 0:
            // Twenty-four short chords stand in for the curve. The sine is subtracted because y
            // grows downwards, so the wave starts by rising.
            for (int s = 0; s <= 24; ++s) {
                const double t = s / 24.0;
                const double y = yc - a * std::sin(2 * kPi * t);
                if (s == 0)
                    cairo_move_to(cr, x0 + span * t, y);
                else
                    cairo_line_to(cr, x0 + span * t, y);
            }
            break;
        case 1:
            cairo_move_to(cr, x0, yc + a);
            cairo_line_to(cr, x0, yc - a);
            cairo_line_to(cr, x0 + span / 2, yc - a);
            cairo_line_to(cr, x0 + span / 2, yc + a);
            cairo_line_to(cr, x1, yc + a);
            cairo_line_to(cr, x1, yc - a);
            break;
        // Odd points are at the top and even ones at the bottom, which gives two full periods over
        // the width.
        case 2:
            cairo_move_to(cr, x0, yc + a);
            for (int k = 1; k <= 4; ++k)
                cairo_line_to(cr, x0 + span * k / 4.0, (k % 2) ? yc - a : yc + a);
            break;
        case 3:
            cairo_move_to(cr, x0, yc + a);
            cairo_line_to(cr, x0 + span / 2, yc - a);
            cairo_line_to(cr, x0 + span / 2, yc + a);
            cairo_line_to(cr, x1, yc - a);
            cairo_line_to(cr, x1, yc + a);
            break;
        default: {
            // Heights are fractions of a, written out rather than drawn at random so that every
            // build gives the same picture.
            const double level[4] = {0.3, -0.9, 0.8, -0.35};
            cairo_move_to(cr, x0, yc - a * level[0]);
            for (int k = 0; k < 4; ++k) {
                cairo_line_to(cr, x0 + span * (k + 1) / 4.0, yc - a * level[k]);
                // The vertical riser to the next level is left out after the last step, which
                // would have no level[4] to read.
                if (k < 3) cairo_line_to(cr, x0 + span * (k + 1) / 4.0, yc - a * level[k + 1]);
            }
            break;
        }
        }
        // Each case leaves an open, unstroked path, and this shared stroke draws and clears it
        // before the next cell begins.
        cairo_set_line_width(cr, 1.2);
        setColour(cr, i == frame ? kLit : rgb(112, 110, 102));
        cairo_stroke(cr);
    }
}

// ---- Preset strip
// -------------------------------------------------------------------------------------------

// state 0 rest, 1 pointer over it, 2 pressed (push buttons) or on (toggles).
void drawStripButton(cairo_t* cr, double w, double h, const char* label, int state, bool toggle) {
    // State 2 has two meanings, so it is split here: a toggle turns red and stays level, while a
    // push button darkens and moves down 0.6 px.
    const bool on = toggle && state == 2;
    const bool pressed = !toggle && state == 2;
    const double dy = pressed ? 0.6 : 0.0;
    roundedRect(cr, 0.5, 0.5, w - 1.0, h - 1.0, 2.0);
    setColour(cr, rgb(30, 30, 28));
    cairo_fill(cr);
    Colour face = state == 1 ? kButtonHover : (pressed ? kButtonPressed : kButton);
    // Overrides the face chosen above, which for a toggle in state 2 would be the plain button
    // colour.
    if (on) face = rgb(204, 40, 26);
    roundedRect(cr, 1.2, 1.2 + dy, w - 2.4, h - 2.6, 1.5);
    setColour(cr, face);
    cairo_fill(cr);
    // The bright top edge is dropped while pressed, so the face no longer looks raised.
    if (!pressed) line(cr, 2.0, 1.7, w - 2.0, 1.7, 0.8, rgb(255, 255, 255), 0.22);
    text(cr, label, w / 2, h / 2 + 2.0 + dy, 5.2, Align::Center, on ? rgb(255, 244, 236) : kStripInk);
}

// state 0 rest, 1 over left, 2 over right, 3 left pressed, 4 right pressed.
void drawRocker(cairo_t* cr, double w, double h, int state) {
    roundedRect(cr, 0.5, 0.5, w - 1.0, h - 1.0, 2.0);
    setColour(cr, rgb(30, 30, 28));
    cairo_fill(cr);
    const double half = w / 2;
    for (int side = 0; side < 2; ++side) {
        // The states pair up by side: 1 and 2 are hover for sides 0 and 1, 3 and 4 are pressed.
        // State 4 therefore leaves the left half at rest and presses the right one.
        const bool hover = state == 1 + side;
        const bool pressed = state == 3 + side;
        // The left half spans 1.2 to half - 0.3 and the right one half + 0.3 to w - 1.2, leaving a
        // 0.6 px gap between them and equal margins outside.
        const double x = side == 0 ? 1.2 : half + 0.3;
        roundedRect(cr, x, 1.2 + (pressed ? 0.5 : 0.0), half - 1.5, h - 2.5, 1.5);
        setColour(cr, hover ? kButtonHover : (pressed ? kButtonPressed : kButton));
        cairo_fill(cr);
        const double cx = x + (half - 1.5) / 2, cy = h / 2 + (pressed ? 0.5 : 0.0);
        const double d = side == 0 ? -1.0 : 1.0;
        cairo_move_to(cr, cx + d * 2.4, cy);
        cairo_line_to(cr, cx - d * 1.6, cy - 2.6);
        cairo_line_to(cr, cx - d * 1.6, cy + 2.6);
        cairo_close_path(cr);
        setColour(cr, pressed ? kLit : kStripInk);
        cairo_fill(cr);
    }
}

// ---- Background
// ---------------------------------------------------------------------------------------------

void drawScrew(cairo_t* cr, double cx, double cy, double r, double slantDeg) {
    shadedDisc(cr, cx, cy, r, rgb(236, 236, 230), rgb(120, 120, 114));
    cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
    cairo_set_line_width(cr, 0.6);
    setColour(cr, rgb(60, 60, 56), 0.6);
    cairo_stroke(cr);
    // Measured from the horizontal, clockwise on screen, unlike the knob angles, which start from
    // straight up. The slot reaches 70 % of the radius either way.
    const double a = slantDeg * kPi / 180.0;
    line(cr, cx - 0.7 * r * std::cos(a), cy - 0.7 * r * std::sin(a), cx + 0.7 * r * std::cos(a),
         cy + 0.7 * r * std::sin(a), 1.0, rgb(70, 70, 66));
}

// A thumbwheel groove for the drag strips that have no bitmap of their own.
void drawRibbedStrip(cairo_t* cr, double x, double y, double w, double h) {
    roundedRect(cr, x, y, w, h, 1.5);
    setColour(cr, kSlot);
    cairo_fill(cr);
    // Ribs start 2.5 px down and repeat every 3 px, stopping short of the lower edge: a height of
    // 20 gives six, a height of 17 gives five.
    for (double ry = y + 2.5; ry < y + h - 1.5; ry += 3.0)
        line(cr, x + 1.5, ry, x + w - 1.5, ry, 1.0, rgb(110, 110, 104));
}

void caption(cairo_t* cr, const char* s, double x, double baseline, Align a = Align::Center) {
    text(cr, s, x, baseline, 5.2, a, kInk);
}

// The lookup result is dereferenced directly, so every bitmapId in kArtPlacements must have an
// entry in the bitmap table.
const BitmapInfo& bitmapInfo(int id) {
    return *ferrox::findBitmapInfo(id);
}

// The result is both a picture of its own and the ground copied under each strip that has a
// placement, so whatever is drawn here also shows through in those strips. Later shapes cover
// earlier ones; the panel fill has to come first.
void drawBackground(cairo_t* cr) {
    using ferrox::kArtPlacements;
    fillRect(cr, 0, 0, ferrox::kPanelWidth, ferrox::kPanelHeight, kPanel);
    line(cr, 0, 0.5, ferrox::kPanelWidth, 0.5, 1.0, rgb(240, 239, 232));

    // Section rules: the top row (y 14..76) and the bottom row (y 80..146).
    line(cr, 58.5, 14, 58.5, 146, 1.0, kRule);
    line(cr, 286.5, 14, 286.5, 146, 1.0, kRule);
    line(cr, 373.5, 14, 373.5, 76, 1.0, kRule);
    line(cr, 577.5, 14, 577.5, 146, 1.0, kRule);
    line(cr, 650.5, 14, 650.5, 76, 1.0, kRule);
    line(cr, 690.5, 80, 690.5, 146, 1.0, kRule);
    line(cr, 846.5, 14, 846.5, 146, 1.0, kRule);
    line(cr, 112, 78.5, 846, 78.5, 1.0, kRule);

    drawScrew(cr, 12, 12, 4.5, 30);
    drawScrew(cr, 863, 12, 4.5, 120);
    drawScrew(cr, 12, 140, 4.5, 75);
    drawScrew(cr, 863, 140, 4.5, 15);

    // Level meters with their dB scale at the LED centres.
    const char* dB[5] = {"0", "-6", "-12", "-18", "-24"};
    for (int side = 0; side < 2; ++side) {
        // The two wells are 64 px apart, the same distance as the two delay rows below. Each
        // starts 1.5 px above the first LED's cell and ends 1.5 px below the last.
        const double top = side == 0 ? 23 : 87;
        roundedRect(cr, 41.5, top - 1.5, 10, 48, 1.5);
        setColour(cr, kSlot);
        cairo_fill(cr);
        for (int i = 0; i < 5; ++i)
            text(cr, dB[i], 39.5, top + 4.5 + 9 * i + 1.9, 4.6, Align::Right, kInk);
        caption(cr, side == 0 ? "L" : "R", 46.5, top - 3.5);
    }
    caption(cr, "dB", 46.5, 142);

    // Delay sections: the right one repeats the left one 64 px lower.
    for (int side = 0; side < 2; ++side) {
        const double dy = side * 64;
        text(cr, side == 0 ? "DLY L" : "DLY R", 63, 35 + dy, 6.0, Align::Left, kInk);
        text(cr, "TIME", 93.5, 22.5 + dy, 4.1, Align::Center, kInk);
        text(cr, "NOTE", 107.75, 22.5 + dy, 4.1, Align::Center, kInk);
        text(cr, "0.1", 127, 22.5 + dy, 4.6, Align::Center, kInk);
        text(cr, "1", 137, 22.5 + dy, 4.6, Align::Center, kInk);
        text(cr, "5", 147, 22.5 + dy, 4.6, Align::Center, kInk);
        drawRibbedStrip(cr, 114, 49 + dy, 9, 20);
        caption(cr, "FB", 180.5, 25 + dy);
        caption(cr, "FB PAN", 227.5, 25 + dy);
        text(cr, "L", 214.5, 70 + dy, 4.6, Align::Center, kInk);
        text(cr, "R", 240.5, 70 + dy, 4.6, Align::Center, kInk);
        caption(cr, "FB INV", 270, 24.5 + dy);
        caption(cr, "DLY INV", 270, 52 + dy);
    }
    // LINK ties the two delay rows; its caption runs upwards beside the button.
    cairo_save(cr);
    // Moving the origin first makes the text turn about its own anchor: the quarter turn sends it
    // upwards, centred on y = 80. The restore keeps the rotation from reaching the rest of the
    // panel.
    cairo_translate(cr, 65.2, 80);
    cairo_rotate(cr, -kPi / 2);
    caption(cr, "LINK", 0, 0);
    cairo_restore(cr);

    // TEMPO/VAL display and the product plate (the about hot spot).
    fillRect(cr, 292, 20, 73, 27, rgb(150, 148, 140));
    fillRect(cr, 293, 21, 71, 25, kWindow);
    caption(cr, "TEMPO / VAL", 328.5, 17.5);
    roundedRect(cr, 307.5, 52.5, 44, 22, 2.5);
    setColour(cr, kInk);
    cairo_fill(cr);
    text(cr, "FERROX", 329.5, 64, 8.6, Align::Center, kPanel);
    text(cr, "STEREO DELAY", 329.5, 71.5, 4.0, Align::Center, kPanel, false);

    // Filter, drive, main.
    const char* fltMode[3] = {"IN", "FB", "FX"};
    const char* fltType[3] = {"LP", "BP", "HP"};
    for (int k = 0; k < 3; ++k) {
        // Centres each label in a third of a 31 px width: about 402.2, 412.5 and 422.8.
        text(cr, fltMode[k], 397 + 31.0 * (k + 0.5) / 3, 23, 4.6, Align::Center, kInk);
        text(cr, fltType[k], 397 + 31.0 * (k + 0.5) / 3, 53, 4.6, Align::Center, kInk);
    }
    caption(cr, "CUTOFF", 458, 25);
    caption(cr, "RES", 504, 25);
    caption(cr, "MOD", 551, 25);
    caption(cr, "DRIVE", 618, 25);
    caption(cr, "INPUT", 690.5, 25);
    caption(cr, "MIX", 737.5, 25);
    text(cr, "DRY", 725, 71.5, 4.6, Align::Center, kInk);
    text(cr, "WET", 750, 71.5, 4.6, Align::Center, kInk);
    caption(cr, "OUTPUT", 784.5, 25);
    caption(cr, "BYPASS", 826.5, 41);

    // Modulation, clocked delay, reverb.
    text(cr, "FREQ", 319, 97, 4.6, Align::Right, kInk);
    text(cr, "NOTE", 345, 97, 4.6, Align::Left, kInk);
    caption(cr, "RATE", 332.5, 111.5);
    drawRibbedStrip(cr, 325, 115, 15, 17);
    roundedRect(cr, 368.5, 79.5, 19, 59, 2);
    setColour(cr, kSlot);
    cairo_fill(cr);
    caption(cr, "WAVE", 378, 144.5);
    caption(cr, "PHASE", 410, 89);
    caption(cr, "SOURCE", 457, 89);
    text(cr, "LFO", 444, 136, 4.6, Align::Center, kInk);
    text(cr, "ENV", 470, 136, 4.6, Align::Center, kInk);
    caption(cr, "SENS", 504.5, 89);
    caption(cr, "SPEED", 550.5, 89);
    caption(cr, "MANUAL", 617, 89);
    caption(cr, "MOD", 664, 89);
    text(cr, "FX", 719, 97, 4.6, Align::Right, kInk);
    text(cr, "OUT", 746, 97, 4.6, Align::Left, kInk);
    text(cr, "SPRING", 719, 128.5, 4.6, Align::Right, kInk);
    text(cr, "PLATE", 740, 139, 4.6, Align::Center, kInk);
    caption(cr, "DAMP", 776.5, 89);
    caption(cr, "AMT", 823, 89);

    // Scales round the knobs and the dim section names under the name buttons.
    for (const ferrox::ArtPlacement& p : kArtPlacements) {
        // Scales and dim names take their place from the placement table, so they follow a moved
        // control. The captions above use fixed coordinates and have to be moved by hand.
        const BitmapInfo& b = bitmapInfo(p.bitmapId);
        if (b.art == Art::KnobWhite || b.art == Art::KnobRed)
            drawKnobScale(cr, p.x + b.width / 2.0, p.y + b.frameHeight / 2.0);
        if (b.art == Art::SectionName) {
            // drawSectionName draws from a local origin, so the origin is moved to the placement
            // and restored before the next one; otherwise the offsets would add up.
            cairo_save(cr);
            cairo_translate(cr, p.x, p.y);
            drawSectionName(cr, b.width, b.frameHeight, b.text, false);
            cairo_restore(cr);
        }
    }

    // Preset strip ground, its two text fields and the program menu's button.
    fillRect(cr, 0, 152, ferrox::kPanelWidth, ferrox::kPanelHeight - 152, kStripGround);
    line(cr, 0, 152.5, ferrox::kPanelWidth, 152.5, 1.0, rgb(118, 116, 108));
    text(cr, "PRESET", 65, 166, 5.2, Align::Right, kStripInk);
    text(cr, "BANK", 330, 166, 5.2, Align::Right, kStripInk);
    text(cr, "MIDI", 645, 166, 5.2, Align::Right, kStripInk);
    fillRect(cr, 126, 157, 113, 12, rgb(36, 36, 34));
    // Laid one pixel inside the dark rectangle above, which leaves that one visible as a 1 px
    // frame.
    fillRect(cr, 127, 158, 111, 10, kPanel);
    fillRect(cr, 726, 157, 88, 12, rgb(36, 36, 34));
    fillRect(cr, 727, 158, 86, 10, kPanel);
    roundedRect(cr, 239.5, 157.5, 11, 11, 1.5);
    setColour(cr, kButton);
    cairo_fill(cr);
    cairo_move_to(cr, 242, 161.5);
    cairo_line_to(cr, 248, 161.5);
    cairo_line_to(cr, 245, 165.5);
    cairo_close_path(cr);
    setColour(cr, kStripInk);
    cairo_fill(cr);
    text(cr, "VESK-SONICS", 520, 166, 5.2, Align::Center, kStripInk, false);
}

// ---- Rear panel
// ---------------------------------------------------------------------------------------------

void drawJack(cairo_t* cr, double cx, double cy) {
    shadedDisc(cr, cx, cy, 10.5, rgb(214, 214, 208), rgb(110, 110, 104));
    disc(cr, cx, cy, 7.0, rgb(64, 64, 62));
    disc(cr, cx, cy, 4.0, rgb(6, 6, 6));
}

void drawRearPanel(cairo_t* cr) {
    const double w = ferrox::kPanelWidth, h = ferrox::kPanelHeight;
    // The MIDI socket's notch further down repeats this colour to look like a cut-out, so the two
    // values belong together.
    fillRect(cr, 0, 0, w, h, rgb(54, 56, 58));
    // Brushed metal: one shade per row from a fixed linear congruential sequence (same on every run).
    std::uint32_t seed = 12345u;
    for (int y = 0; y < h; ++y) {
        // Unsigned arithmetic wraps at 32 bits, which serves as the sequence's modulus. The shade
        // comes from the top byte because the low bits of such a sequence repeat after short
        // periods.
        seed = seed * 1664525u + 1013904223u;
        const double shade = ((seed >> 24) & 0xFF) / 255.0;
        // Opacity stays between 0.015 and 0.05, so the rows differ only faintly.
        line(cr, 0, y + 0.5, w, y + 0.5, 1.0, rgb(255, 255, 255), 0.015 + 0.035 * shade);
    }
    cairo_rectangle(cr, 1.5, 1.5, w - 3, h - 3);
    cairo_set_line_width(cr, 1.0);
    setColour(cr, rgb(120, 122, 124));
    cairo_stroke(cr);
    drawScrew(cr, 12, 12, 5, 40);
    drawScrew(cr, w - 12, 12, 5, 100);
    drawScrew(cr, 12, h - 12, 5, 160);
    drawScrew(cr, w - 12, h - 12, 5, 10);

    const Colour print = rgb(222, 222, 214);
    const double jackY = 82;
    const double jacks[4] = {110, 160, 240, 290};
    const char* names[4] = {"L", "R", "L", "R"};
    for (int i = 0; i < 4; ++i) {
        drawJack(cr, jacks[i], jackY);
        text(cr, names[i], jacks[i], jackY - 16, 7, Align::Center, print);
    }
    text(cr, "INPUT", 135, jackY + 26, 7, Align::Center, print);
    text(cr, "OUTPUT", 265, jackY + 26, 7, Align::Center, print);
    line(cr, 98, jackY + 30.5, 172, jackY + 30.5, 1.0, print);
    line(cr, 228, jackY + 30.5, 302, jackY + 30.5, 1.0, print);

    // MIDI IN: a five-pin socket.
    const double mx = 400, my = jackY;
    shadedDisc(cr, mx, my, 15, rgb(200, 200, 194), rgb(96, 96, 92));
    disc(cr, mx, my, 11.5, rgb(16, 16, 16));
    for (int i = 0; i < 5; ++i) {
        // Five pins 45 degrees apart from -180 to 0. With y downwards that is the upper half of
        // the socket: i = 2 gives -90 degrees, the pin straight above the centre.
        const double a = (-180.0 + 45.0 * i) * kPi / 180.0;
        disc(cr, mx + 7.0 * std::cos(a), my + 7.0 * std::sin(a), 1.3, rgb(190, 176, 120));
    }
    fillRect(cr, mx - 1.5, my + 8.5, 3, 2.5, rgb(54, 56, 58));
    text(cr, "MIDI IN", mx, jackY + 26, 7, Align::Center, print);

    // Power.
    drawJack(cr, 490, jackY);
    text(cr, "12 V DC", 490, jackY + 26, 7, Align::Center, print);

    // Rating plate.
    roundedRect(cr, 580.5, 32.5, 230, 100, 4);
    setColour(cr, rgb(226, 223, 210));
    cairo_fill(cr);
    const Colour plateInk = rgb(48, 48, 46);
    text(cr, "VESK-SONICS", 695.5, 52, 9, Align::Center, plateInk);
    text(cr, "FERROX", 695.5, 76, 18, Align::Center, plateInk);
    text(cr, "Stereo delay", 695.5, 90, 7.5, Align::Center, plateInk, false);
    line(cr, 600, 98.5, 791, 98.5, 0.8, plateInk);
    text(cr, "Model VKFX    Version 1.0", 695.5, 110, 6.5, Align::Center, plateInk, false);
    text(cr, "Delay - filter - drive - modulation - reverb", 695.5, 122, 5.5, Align::Center, plateInk, false);

    text(cr, "NO USER-SERVICEABLE PARTS INSIDE", 40, h - 16, 5.5, Align::Left, print, false);
}

// ---- Strips
// -------------------------------------------------------------------------------------------------

void drawFrame(cairo_t* cr, const BitmapInfo& b, int k) {
    // Draws frame k with the origin at the frame's own top-left corner. drawStrip has already
    // moved the origin there, clipped to the band and painted the ground, so nothing here deals
    // with the position in the strip.
    const double w = b.width, h = b.frameHeight;
    switch (b.art) {
    case Art::KnobWhite:
    case Art::KnobRed:
        drawKnob(cr, w / 2, h / 2, k, b.art == Art::KnobRed);
        break;
    case Art::RoundButton:
        drawRoundButton(cr, w, h, k == 1);
        break;
    case Art::SlideSwitch:
        drawSlideSwitch(cr, w, h, b.frames, k);
        break;
    case Art::SectionName:
        drawSectionName(cr, w, h, b.text, k == 1);
        break;
    case Art::DecimalPoint:
        drawDecimalPoint(cr, w, h, k == 1);
        break;
    case Art::Digit:
        drawDigit(cr, w, h, k);
        break;
    case Art::Slash:
        drawSlash(cr, w, h, k == 1);
        break;
    case Art::StepLeft:
    case Art::StepRight:
        drawStepButton(cr, w, h, b.art == Art::StepLeft, k == 1);
        break;
    case Art::LedColumn:
        drawLedColumn(cr, w, h, k);
        break;
    case Art::WaveColumn:
        drawWaveColumn(cr, w, h, k);
        break;
    case Art::StripButton:
    case Art::StripToggle:
        drawStripButton(cr, w, h, b.text, k, b.art == Art::StripToggle);
        break;
    case Art::StripRocker:
        drawRocker(cr, w, h, k);
        break;
    // These are whole pictures without frames; main draws them itself and never sends them through
    // drawStrip.
    case Art::Background:
    case Art::RearPanel:
        break;
    }
}

// Returns the first match, so for a bitmap placed several times the order of kArtPlacements
// decides whose ground it carries. Null means the bitmap has no place on the panel.
const ferrox::ArtPlacement* homePlacement(int id) {
    for (const ferrox::ArtPlacement& p : ferrox::kArtPlacements)
        if (p.bitmapId == id) return &p;
    return nullptr;
}

// Each frame: the background under the strip's place, then the frame's drawing clipped to its band. At a
// scale the band is the scaled frame height; the ground is the scaled background from the device pixel the
// editor draws the strip at (the panel position rounded down), and the drawing keeps the fraction that
// rounding dropped, so the strip sits exactly where the background's scale marks expect it.
void drawStrip(cairo_t* cr, const BitmapInfo& b, cairo_surface_t* background, int halves) {
    const ferrox::ArtPlacement* home = homePlacement(b.id);
    const double s = halves / 2.0;
    const int width = ferrox::scaledWidth(b, halves), band = ferrox::scaledFrameHeight(b, halves);
    const int groundX = home ? home->x * halves / 2 : 0, groundY = home ? home->y * halves / 2 : 0;
    const double fractionX = home ? home->x * s - groundX : 0.0,
                 fractionY = home ? home->y * s - groundY : 0.0;
    for (int k = 0; k < b.frames; ++k) {
        cairo_save(cr);
        cairo_rectangle(cr, 0, k * band, width, band);
        cairo_clip(cr);
        if (home) {
            cairo_set_source_surface(cr, background, -groundX, k * band - groundY);
            cairo_paint(cr);
        } else {
            setColour(cr, kPanel);
            cairo_paint(cr);
        }
        cairo_translate(cr, fractionX, k * band + fractionY);
        if (halves != 2) cairo_scale(cr, s, s);
        drawFrame(cr, b, k);
        cairo_restore(cr);
    }
}

// At 1.5x a full picture's last column and row lie half outside the panel and come out half transparent:
// the column and the row before them are laid under them, so the picture stays opaque to its edge.
void closeEdges(cairo_surface_t* surface) {
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* c = cairo_create(copy);
    cairo_set_source_surface(c, surface, 0, 0);
    cairo_paint(c);
    cairo_destroy(c);
    cairo_t* cr = cairo_create(surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OVER);
    cairo_set_source_surface(cr, copy, 1, 0);
    cairo_paint(cr);
    cairo_set_source_surface(cr, copy, 0, 1);
    cairo_paint(cr);
    cairo_set_source_surface(cr, copy, 1, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(copy);
}

// On success the FreeType face belongs to the cairo font face in *out, and the caller releases
// only that one. False means a face could not be loaded or cairo reported an error for it.
bool loadFont(FT_Library lib, const char* path, FT_Face* face, cairo_font_face_t** out) {
    if (FT_New_Face(lib, path, 0, face) != 0) {
        std::fprintf(stderr, "generate_artwork: cannot load font %s\n", path);
        return false;
    }
    *out = cairo_ft_font_face_create_for_ft_face(*face, FT_LOAD_NO_HINTING);
    // cairo may keep the face in its caches past our last use: it releases the FreeType face itself.
    static cairo_user_data_key_t key;
    // The address of key identifies the attached data, which is why it is static. The callback
    // runs when the last cairo reference to the font goes, and that has to happen while the
    // FreeType library is still open.
    cairo_font_face_set_user_data(*out, &key, *face, [](void* f) { FT_Done_Face(static_cast<FT_Face>(f)); });
    return cairo_font_face_status(*out) == CAIRO_STATUS_SUCCESS;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: generate_artwork <font.ttf> <bold-font.ttf> <output-dir>\n");
        return 2;
    }
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return 1;
    FT_Face regularFace = nullptr, boldFace = nullptr;
    if (!loadFont(lib, argv[1], &regularFace, &gFonts.regular) ||
        !loadFont(lib, argv[2], &boldFace, &gFonts.bold))
        return 1;

    int failures = 0;
    for (const ferrox::ArtScale& scale : ferrox::kArtScales) {
        const int halves = scale.halves;
        cairo_surface_t* background =
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, ferrox::scaledLength(ferrox::kPanelWidth, halves),
                                       ferrox::scaledLength(ferrox::kPanelHeight, halves));
        {
            cairo_t* cr = makeContext(background);
            if (halves != 2) cairo_scale(cr, halves / 2.0, halves / 2.0);
            drawBackground(cr);
            cairo_destroy(cr);
        }
        if (halves == 3) closeEdges(background);
        cairo_surface_flush(background);

        for (const BitmapInfo& b : ferrox::kBitmaps) {
            cairo_surface_t* surface = cairo_image_surface_create(
                CAIRO_FORMAT_ARGB32, ferrox::scaledWidth(b, halves), ferrox::scaledHeight(b, halves));
            cairo_t* cr = makeContext(surface);
            if (b.art == Art::Background) {
                cairo_set_source_surface(cr, background, 0, 0);
                cairo_paint(cr);
            } else if (b.art == Art::RearPanel) {
                if (halves != 2) cairo_scale(cr, halves / 2.0, halves / 2.0);
                drawRearPanel(cr);
                if (halves == 3) closeEdges(surface);
            } else {
                drawStrip(cr, b, background, halves);
            }
            cairo_destroy(cr);
            const std::string path =
                std::string(argv[3]) + "/bitmap_" + std::to_string(b.id) + scale.suffix + ".png";
            if (cairo_surface_write_to_png(surface, path.c_str()) != CAIRO_STATUS_SUCCESS) {
                std::fprintf(stderr, "generate_artwork: cannot write %s\n", path.c_str());
                ++failures;
            }
            cairo_surface_destroy(surface);
        }
        cairo_surface_destroy(background);
    }
    cairo_font_face_destroy(gFonts.regular);
    cairo_font_face_destroy(gFonts.bold);
    cairo_debug_reset_static_data();
    FT_Done_FreeType(lib);
    return failures == 0 ? 0 : 1;
}
