// Tests of the generated artwork: decoding, table sizes, determinism and what the frames show.
#include "engine/Constants.h"
#include "resources/BitmapTable.h"
#include "resources/PanelPlacements.h"
#include "resources/Resources.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <elf.h>
#include <link.h>
#include <spawn.h>
#include <sys/wait.h>

// POSIX leaves this declaration to the program. runGenerator passes it on, so that the child
// process gets the environment of the test.
extern char** environ;

namespace {

using ferrox::Art;
using ferrox::BitmapInfo;
using ferrox::kBitmaps;

// A decoded bitmap with width * height pixels. The frames of a strip lie one below the other, so
// row y of frame f is row f * frameHeight + y of the image.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb; // row-major, 0xAARRGGBB

    // Does no bounds check; callers keep x and y inside the image. The cast makes the row offset a
    // size_t product instead of an int one.
    std::uint32_t at(int x, int y) const { return argb[static_cast<size_t>(y) * width + x]; }
};

// The unread rest of an encoded PNG in memory. It does not own the bytes; readChunk moves it
// forward.
struct Reader {
    const unsigned char* data;
    size_t left;
};

// Read callback for cairo, which expects exactly length bytes or an error. A PNG that ends too
// early therefore makes the decoding fail instead of reading past the end of the array.
cairo_status_t readChunk(void* closure, unsigned char* out, unsigned int length) {
    Reader* r = static_cast<Reader*>(closure);
    if (length > r->left) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, r->data, length);
    r->data += length;
    r->left -= length;
    return CAIRO_STATUS_SUCCESS;
}

// Converts a decoded surface to plain pixels; false when cairo could not decode it. An opaque PNG decodes as
// RGB24, whose unused top byte becomes alpha 0xFF.
bool toImage(cairo_surface_t* s, Image& image) {
    const cairo_format_t format = cairo_image_surface_get_format(s);
    // A failed decode gives an error surface rather than a null pointer, so the status tells
    // success from failure.
    const bool ok = cairo_surface_status(s) == CAIRO_STATUS_SUCCESS &&
                    (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24);
    if (ok) {
        // cairo requires a flush before the pixels are read directly, so that pending drawing has
        // reached them.
        cairo_surface_flush(s);
        image.width = cairo_image_surface_get_width(s);
        image.height = cairo_image_surface_get_height(s);
        // The stride may be larger than width * 4, hence the copy row by row. Each pixel is a
        // 32-bit word in native byte order, so the copied words read as 0xAARRGGBB on any machine.
        // ARGB32 colours are premultiplied, which makes no difference where alpha is 0xFF.
        const int stride = cairo_image_surface_get_stride(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        image.argb.resize(static_cast<size_t>(image.width) * image.height);
        for (int y = 0; y < image.height; ++y)
            std::memcpy(&image.argb[static_cast<size_t>(y) * image.width],
                        data + static_cast<size_t>(y) * stride, static_cast<size_t>(image.width) * 4);
        if (format == CAIRO_FORMAT_RGB24)
            for (std::uint32_t& px : image.argb)
                px |= 0xFF000000u;
    }
    // Releases the surface on success and failure alike. The function takes over its argument,
    // which lets the callers pass the result of a create call straight in.
    cairo_surface_destroy(s);
    return ok;
}

bool decodeEmbedded(int id, Image& image, int halves = 2) {
    const ferrox::EmbeddedImage* e = ferrox::findImage(id, halves);
    if (!e) return false;
    Reader r{e->png, e->size};
    return toImage(cairo_image_surface_create_from_png_stream(readChunk, &r), image);
}

bool decodeFile(const std::string& path, Image& image) {
    return toImage(cairo_image_surface_create_from_png(path.c_str()), image);
}

int channel(std::uint32_t px, int shift) {
    return static_cast<int>((px >> shift) & 0xFF);
}
int red(std::uint32_t px) {
    return channel(px, 16);
}
int green(std::uint32_t px) {
    return channel(px, 8);
}
int blue(std::uint32_t px) {
    return channel(px, 0);
}
// The plain sum of the channels, from 0 for black to 765 for white. The thresholds of the LED and
// slide switch tests are on this scale.
int brightness(std::uint32_t px) {
    return red(px) + green(px) + blue(px);
}

// At 1x a picture has the table's size; at 1.5x and 2x every frame has the scaled frame height, so frame k
// starts at k times it.
TEST(EmbeddedImages, EveryTableIdDecodesAtItsSizeAtEveryScaleAndIsOpaque) {
    struct Size {
        int id, halves, width, height;
    };
    const Size sizes[] = {{128, 3, 1313, 257},    {128, 4, 1750, 342}, {130, 3, 56, 101 * 54},
                          {133, 3, 54, 101 * 56}, {163, 3, 5, 2 * 3},  {997, 4, 48, 5 * 22}};
    for (const Size& z : sizes) {
        const BitmapInfo& b = *ferrox::findBitmapInfo(z.id);
        EXPECT_EQ(ferrox::scaledWidth(b, z.halves), z.width) << z.id << " at " << z.halves;
        EXPECT_EQ(ferrox::scaledHeight(b, z.halves), z.height) << z.id << " at " << z.halves;
    }
    for (const ferrox::ArtScale& scale : ferrox::kArtScales)
        for (const BitmapInfo& b : kBitmaps) {
            SCOPED_TRACE("bitmap " + std::to_string(b.id) + scale.suffix);
            Image image;
            ASSERT_TRUE(decodeEmbedded(b.id, image, scale.halves));
            EXPECT_EQ(image.width, scale.halves == 2 ? b.width : ferrox::scaledWidth(b, scale.halves));
            EXPECT_EQ(image.height, scale.halves == 2 ? b.height : ferrox::scaledHeight(b, scale.halves));
            int translucent = 0;
            for (std::uint32_t px : image.argb)
                translucent += (px >> 24) != 0xFF;
            EXPECT_EQ(translucent, 0);
        }
}

TEST(EmbeddedImages, IdsOutsideTheTableHaveNoImage) {
    for (int id : {0, 127, 156, 162, 175, 988, 1000})
        EXPECT_EQ(ferrox::findImage(id), nullptr) << id;
    for (int halves : {0, 1, 5, 8})
        EXPECT_EQ(ferrox::findImage(130, halves), nullptr) << halves;
    EXPECT_EQ(ferrox::findImage(128)->id, 128);
}

// The embedded bytes sit in a mapping without write permission, and linking them in leaves the stack
// non-executable.
TEST(EmbeddedImages, BytesAreReadOnlyAndTheStackStaysNonExecutable) {
    const auto address = reinterpret_cast<std::uintptr_t>(ferrox::findImage(128)->png);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    std::string perms;
    while (std::getline(maps, line)) {
        // A line starts with the address range and the permissions, such as "lo-hi r--p". The
        // bounds are hexadecimal without a prefix, and hi is the first address after the mapping.
        std::istringstream fields(line);
        std::string range, p;
        fields >> range >> p;
        const std::uintptr_t lo = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
        const std::uintptr_t hi = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
        if (address >= lo && address < hi) perms = p;
    }
    // perms is still empty if no mapping held the address, and this stops the test before
    // perms[1], the write flag, is read.
    ASSERT_EQ(perms.size(), 4u);
    EXPECT_EQ(perms[1], '-');

    bool executableStack = true; // no PT_GNU_STACK at all means an executable stack
    // The callback has a C function type, so the lambda cannot capture anything and hands its
    // result back through the void pointer.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            for (int i = 0; i < info->dlpi_phnum; ++i)
                if (info->dlpi_phdr[i].p_type == PT_GNU_STACK)
                    *static_cast<bool*>(out) = (info->dlpi_phdr[i].p_flags & PF_X) != 0;
            return 1; // the first object is the test program itself
        },
        &executableStack);
    EXPECT_FALSE(executableStack);
}

// Runs the generator into a fresh directory; true when it exits with 0.
bool runGenerator(const std::string& dir) {
    std::vector<std::string> args = {FERROX_ARTWORK_GENERATOR, FERROX_ARTWORK_FONT, FERROX_ARTWORK_FONT_BOLD,
                                     dir};
    // argv holds pointers into the strings of args, so args must stay alive and unchanged until
    // the process is spawned. The list ends with a null pointer, as for exec.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Reports failure through a returned error number. argv[0] is used as a path; PATH is not
    // searched.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    // A generator killed by a signal has no exit code and counts as failed too.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(Generator, TwoRunsGiveIdenticalPixelsEqualToTheEmbeddedImages) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("ferrox-artwork-" + std::to_string(::getpid()));
    const fs::path dirs[2] = {root / "a", root / "b"};
    for (const fs::path& d : dirs) {
        fs::create_directories(d);
        ASSERT_TRUE(runGenerator(d.string()));
    }
    for (const ferrox::ArtScale& scale : ferrox::kArtScales)
        for (const BitmapInfo& b : kBitmaps) {
            const std::string name = "bitmap_" + std::to_string(b.id) + scale.suffix + ".png";
            SCOPED_TRACE(name);
            Image first, second, embedded;
            ASSERT_TRUE(decodeFile((dirs[0] / name).string(), first));
            ASSERT_TRUE(decodeFile((dirs[1] / name).string(), second));
            ASSERT_TRUE(decodeEmbedded(b.id, embedded, scale.halves));
            EXPECT_TRUE(first.argb == second.argb);
            EXPECT_TRUE(first.argb == embedded.argb);
        }
    fs::remove_all(root);
}

// The pointer's direction in degrees clockwise from straight up. On rings inside the cap the samples that
// differ most from the ring's mean colour are the pointer; their directions, weighted by how much they
// differ, average out the pixel grid.
double pointerAngleDeg(const Image& image, const BitmapInfo& b, int frame) {
    const double cx = b.width / 2.0, cy = frame * b.frameHeight + b.frameHeight / 2.0;
    constexpr int kSamples = 720;
    double sx = 0, sy = 0;
    // Ten rings, with radii from 4.0 to 8.5 pixels.
    for (double r = 4.0; r <= 8.51; r += 0.5) {
        std::vector<std::uint32_t> ring(kSamples);
        double mean[3] = {0, 0, 0};
        for (int i = 0; i < kSamples; ++i) {
            // The angle runs clockwise from straight up: sine gives x, and the cosine is
            // subtracted because rows grow downwards. A quarter of the samples in, i = 180, the
            // point lies right of the centre.
            const double a = 2 * ferrox::kPiDouble * i / kSamples;
            ring[i] =
                image.at(static_cast<int>(cx + r * std::sin(a)), static_cast<int>(cy - r * std::cos(a)));
            mean[0] += red(ring[i]) / double(kSamples);
            mean[1] += green(ring[i]) / double(kSamples);
            mean[2] += blue(ring[i]) / double(kSamples);
        }
        std::vector<double> distance(kSamples);
        double maxDistance = 0;
        for (int i = 0; i < kSamples; ++i) {
            distance[i] = std::fabs(red(ring[i]) - mean[0]) + std::fabs(green(ring[i]) - mean[1]) +
                          std::fabs(blue(ring[i]) - mean[2]);
            maxDistance = std::max(maxDistance, distance[i]);
        }
        for (int i = 0; i < kSamples; ++i) {
            // Only samples beyond half the ring's largest distance count, weighted by the excess.
            // With a largest distance of 200, a sample at 90 is skipped and one at 160 weighs 60,
            // so faint shading of the cap does not pull the result.
            const double w = distance[i] - 0.5 * maxDistance;
            if (w <= 0) continue;
            sx += w * std::sin(2 * ferrox::kPiDouble * i / kSamples);
            sy += w * std::cos(2 * ferrox::kPiDouble * i / kSamples);
        }
    }
    // The directions are summed as vectors because plain angles average wrongly across the bottom:
    // 179 and -179 would give 0. With sx first, atan2 measures clockwise from up, so sx = 1, sy =
    // 0 gives 90 and equal negative sums give -135.
    return std::atan2(sx, sy) * 180.0 / ferrox::kPiDouble;
}

TEST(Knobs, PointerSweepsFromLowerLeftOverTheTopToLowerRight) {
    struct Case {
        int frame;
        double angleDeg;
    };
    // 270 degrees over 100 steps are 2.7 degrees per frame; frame 25 is at -135 + 67.5 = -67.5.
    // The tolerance of 3 degrees is a little more than one frame.
    const Case cases[] = {{0, -135.0}, {25, -67.5}, {50, 0.0}, {75, 67.5}, {100, 135.0}};
    int knobs = 0;
    for (const BitmapInfo& b : kBitmaps) {
        if (b.art != Art::KnobWhite && b.art != Art::KnobRed) continue;
        ++knobs;
        Image image;
        ASSERT_TRUE(decodeEmbedded(b.id, image));
        for (const Case& c : cases)
            EXPECT_NEAR(pointerAngleDeg(image, b, c.frame), c.angleDeg, 3.0)
                << "bitmap " << b.id << " frame " << c.frame;
    }
    // Without the count the test would also pass if the loop matched no bitmap at all.
    EXPECT_EQ(knobs, 14);
}

// A strip drawn over its first place fits every other place only if the background is the same there.
TEST(Strips, BackgroundIsTheSameAtEveryPlaceOfAStrip) {
    Image background;
    ASSERT_TRUE(decodeEmbedded(128, background));
    for (const ferrox::ArtPlacement& p : ferrox::kArtPlacements) {
        const BitmapInfo* b = ferrox::findBitmapInfo(p.bitmapId);
        ASSERT_NE(b, nullptr);
        // Checked before any pixel is read, as Image::at does not check its arguments.
        ASSERT_LE(p.x + b->width, ferrox::kPanelWidth);
        ASSERT_LE(p.y + b->frameHeight, ferrox::kPanelHeight);
        // Finds the first place in the table with the same bitmap, compares one frame's area there
        // with the area at p, and stops. For the first place itself this compares the area with
        // itself. Its bounds need no check here, since the outer loop has already passed it as p
        // or is at it now.
        for (const ferrox::ArtPlacement& home : ferrox::kArtPlacements) {
            if (home.bitmapId != p.bitmapId) continue;
            int differing = 0;
            for (int y = 0; y < b->frameHeight; ++y)
                for (int x = 0; x < b->width; ++x)
                    differing += background.at(home.x + x, home.y + y) != background.at(p.x + x, p.y + y);
            EXPECT_EQ(differing, 0) << "bitmap " << p.bitmapId << " at " << p.x << "," << p.y;
            break;
        }
    }
}

TEST(Leds, LightFromTheBottomUpAboutFourFramesEach) {
    const BitmapInfo& b = *ferrox::findBitmapInfo(173);
    Image image;
    ASSERT_TRUE(decodeEmbedded(173, image));
    // Samples the middle column at the centre of one LED. The LEDs are 9 rows apart with the top
    // one centred at 4.5, so LED 4 is read at row 4 of the frame and LED 0 at row 40.
    auto level = [&](int frame, int ledFromBottom) {
        const int y = frame * b.frameHeight + static_cast<int>(4.5 + 9.0 * (4 - ledFromBottom));
        return brightness(image.at(b.width / 2, y));
    };
    // LED j glows fully from frame 4 j + 4 on and is dark up to frame 4 j; half way is frame 4 j + 2.
    for (int led = 0; led < 5; ++led) {
        const int dark = level(0, led), full = level(20, led);
        // A clear gap between dark and full gives the comparisons below a meaning; an LED that
        // never changed would satisfy them all.
        EXPECT_GT(full - dark, 150) << "led " << led;
        // LED 1, for example, must equal dark up to frame 4 and full from frame 8 on. In frames 5
        // to 7 it only must not get darker from one frame to the next.
        for (int frame = 0; frame <= 20; ++frame) {
            const int v = level(frame, led);
            SCOPED_TRACE("frame " + std::to_string(frame) + " led " + std::to_string(led));
            if (frame <= 4 * led) {
                EXPECT_EQ(v, dark);
            }
            if (frame >= 4 * led + 4) {
                EXPECT_EQ(v, full);
            }
            // Frame 0 has no predecessor; level(-1, led) would read in front of the pixels.
            if (frame > 0) {
                EXPECT_GE(v, level(frame - 1, led));
            }
        }
    }
}

TEST(WaveSymbols, FrameKLightsSymbolK) {
    const BitmapInfo& b = *ferrox::findBitmapInfo(174);
    Image image;
    ASSERT_TRUE(decodeEmbedded(174, image));
    for (int frame = 0; frame < b.frames; ++frame) {
        int redCells = 0;
        for (int cell = 0; cell < 5; ++cell) {
            bool red = false;
            // Multiplies before dividing, so that a frame height that is no multiple of 5 does not
            // add up a rounding error from cell to cell.
            const int top = frame * b.frameHeight + cell * b.frameHeight / 5;
            for (int y = top; y < top + b.frameHeight / 5; ++y)
                for (int x = 0; x < b.width; ++x) {
                    const std::uint32_t px = image.at(x, y);
                    // The local flag hides the function of the same name, which is why the call
                    // needs the leading colons.
                    red = red || (::red(px) > 200 && green(px) < 120);
                }
            if (red) {
                ++redCells;
                EXPECT_EQ(cell, frame);
            }
        }
        // The check inside the loop runs only for red cells, so a frame with no symbol lit is
        // caught here.
        EXPECT_EQ(redCells, 1) << "frame " << frame;
    }
}

} // namespace

namespace {

// A lamp-red pixel: the lit colour of names, buttons, segments, points and slashes; the dark frames, the dim
// names and the glow around lit parts stay well below it.
bool litRed(std::uint32_t px) {
    return red(px) > 200 && green(px) < 120 && blue(px) < 120;
}

// Counts the lit pixels of a rectangle given relative to the frame's top left corner. x1 and y1
// are excluded, so 0, 0, b.width, b.frameHeight covers exactly one frame.
int litPixels(const Image& image, const BitmapInfo& b, int frame, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += litRed(image.at(x, frame * b.frameHeight + y));
    return n;
}

TEST(TwoFrameLamps, FrameZeroIsDarkAndFrameOneLights) {
    for (const BitmapInfo& b : kBitmaps) {
        if (b.art != Art::RoundButton && b.art != Art::SectionName && b.art != Art::DecimalPoint &&
            b.art != Art::Slash)
            continue;
        SCOPED_TRACE("bitmap " + std::to_string(b.id));
        Image image;
        ASSERT_TRUE(decodeEmbedded(b.id, image));
        // Not a single lit pixel is allowed here, which works because litRed rejects the dim red
        // of unlit parts.
        EXPECT_EQ(litPixels(image, b, 0, 0, 0, b.width, b.frameHeight), 0);
        EXPECT_GT(litPixels(image, b, 1, 0, 0, b.width, b.frameHeight), 0);
    }
}

// The seven segments of a 13 x 16 cell read from where a seven-segment digit has them: a top, b upper right,
// c lower right, d bottom, e lower left, f upper left, g middle (bit i is segment a + i).
unsigned readSegments(const Image& image, const BitmapInfo& b, int frame) {
    struct Zone {
        int x0, y0, x1, y1;
    };
    // Each zone is a small patch on one segment, with free columns between left, middle and right,
    // so a neighbour is not counted by mistake. One lit pixel is enough to set the bit. Digit 1
    // lights zones 1 and 2, the two on the right, which gives 2 + 4 = 0x06.
    const Zone zones[7] = {{5, 0, 8, 4},   {9, 4, 12, 7}, {9, 10, 12, 13}, {5, 12, 8, 16},
                           {1, 10, 4, 13}, {1, 4, 4, 7},  {5, 6, 8, 10}};
    unsigned segments = 0;
    for (int i = 0; i < 7; ++i)
        if (litPixels(image, b, frame, zones[i].x0, zones[i].y0, zones[i].x1, zones[i].y1) > 0)
            segments |= 1u << i;
    return segments;
}

TEST(Digits, FrameKPlusOneShowsDigitKAndTheSignsFollow) {
    // The usual seven-segment figures 0..9.
    const unsigned figures[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    for (int id : {164, 165}) {
        const BitmapInfo& b = *ferrox::findBitmapInfo(id);
        Image image;
        ASSERT_TRUE(decodeEmbedded(id, image));
        EXPECT_EQ(litPixels(image, b, 0, 0, 0, b.width, b.frameHeight), 0) << id << ": frame 0 is blank";
        for (int k = 0; k < 10; ++k)
            EXPECT_EQ(readSegments(image, b, k + 1), figures[k]) << "bitmap " << id << " digit " << k;
    }
    const BitmapInfo& signs = *ferrox::findBitmapInfo(165);
    Image image;
    ASSERT_TRUE(decodeEmbedded(165, image));
    EXPECT_EQ(readSegments(image, signs, 11), 0x40u) << "minus: the middle bar only";
    // Column 6, rows 3 to 5, lies above the middle bar. Only the vertical stroke of the plus
    // reaches it, and the segment zones alone would not tell this stroke apart reliably.
    const int minusColumn = litPixels(image, signs, 11, 6, 3, 7, 6);
    const int plusColumn = litPixels(image, signs, 12, 6, 3, 7, 6);
    EXPECT_EQ(minusColumn, 0);
    EXPECT_GT(plusColumn, 0) << "plus: a vertical bar crosses the middle one";
}

// Where the slider of a slide switch sits: the mean x of the pixels its light face covers in this frame and
// the dark slot shows in another.
double sliderCentre(const Image& image, const BitmapInfo& b, int frame) {
    double sum = 0, count = 0;
    for (int y = 0; y < b.frameHeight; ++y)
        for (int x = 0; x < b.width; ++x) {
            // The darkest value this pixel takes in any frame stands for the slot without the
            // slider. Parts that look the same in every frame differ from it by 0 and drop out
            // below.
            int darkest = brightness(image.at(x, y));
            for (int k = 1; k < b.frames; ++k)
                darkest = std::min(darkest, brightness(image.at(x, k * b.frameHeight + y)));
            // 300 on the summed scale is an average of 100 per channel.
            if (brightness(image.at(x, frame * b.frameHeight + y)) - darkest > 3 * 100) {
                sum += x + 0.5;
                ++count;
            }
        }
    // -1 means that no slider was found. It lies below the lower bound of every position, so the
    // caller's check fails.
    return count > 0 ? sum / count : -1.0;
}

TEST(SlideSwitches, FrameKHasTheSliderInPositionKFromTheLeft) {
    for (const BitmapInfo& b : kBitmaps) {
        if (b.art != Art::SlideSwitch) continue;
        Image image;
        ASSERT_TRUE(decodeEmbedded(b.id, image));
        for (int k = 0; k < b.frames; ++k) {
            const double x = sliderCentre(image, b, k);
            // The width is split into as many equal parts as there are frames. On a switch 30
            // pixels wide with three frames, frame 1 must have its centre between 10 and 20.
            EXPECT_GT(x, b.width * k / double(b.frames)) << "bitmap " << b.id << " frame " << k;
            EXPECT_LT(x, b.width * (k + 1) / double(b.frames)) << "bitmap " << b.id << " frame " << k;
        }
    }
}

} // namespace
