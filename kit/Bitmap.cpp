// Bitmap decoding (cairo's PNG reader over a memory stream) and reference counting.
#include "kit/Bitmap.h"

#include <cairo.h>

#include <atomic>
#include <cstring>

namespace kit {

namespace {
BitmapProvider gProvider = nullptr;
ScaledBitmapProvider gScaledProvider = nullptr;
// Each constructor adds one and the destructor takes one off, so empty bitmaps are counted too.
std::atomic<int> gLive{0};

struct MemoryStream {
    const unsigned char* data;
    unsigned size;
    unsigned pos;
};

// cairo calls this repeatedly, asking for an exact number of bytes each time; pos carries the
// place in the data from one call to the next.
cairo_status_t readFromMemory(void* closure, unsigned char* out, unsigned length) {
    auto* s = static_cast<MemoryStream*>(closure);
    // Comparing with the bytes left, instead of adding pos and length, cannot overflow; pos never
    // passes size, so the subtraction cannot wrap.
    if (length > s->size - s->pos) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, s->data + s->pos, length);
    s->pos += length;
    return CAIRO_STATUS_SUCCESS;
}
} // namespace

void setBitmapProvider(BitmapProvider provider) {
    gProvider = provider;
}
BitmapProvider bitmapProvider() {
    return gProvider;
}
void setScaledBitmapProvider(ScaledBitmapProvider provider) {
    gScaledProvider = provider;
}

CBitmap::CBitmap(int resourceId) : resourceId_(resourceId) {
    ++gLive;
    const unsigned char* png = nullptr;
    unsigned size = 0;
    // A failed lookup or decode is not reported here: width and height stay 0 and isLoaded()
    // returns false.
    if (gProvider && gProvider(resourceId, &png, &size) && png) decodePng(png, size);
}

CBitmap::CBitmap(int resourceId, Scale scale) : resourceId_(resourceId) {
    ++gLive;
    const int halves = scale.halves;
    const unsigned char* png = nullptr;
    unsigned size = 0;
    int panelWidth = 0, panelHeight = 0;
    if (halves != kScale1x && gScaledProvider &&
        gScaledProvider(resourceId, halves, &png, &size, &panelWidth, &panelHeight) && png &&
        panelWidth > 0 && panelHeight > 0 && decodePng(png, size)) {
        panelWidth_ = panelWidth;
        panelHeight_ = panelHeight;
        halves_ = halves;
        return;
    }
    if (gProvider && gProvider(resourceId, &png, &size) && png) decodePng(png, size);
}

CBitmap::CBitmap(const unsigned char* png, unsigned size) {
    ++gLive;
    if (png) decodePng(png, size);
}

CBitmap::CBitmap(int width, int height) {
    ++gLive;
    if (width > 0 && height > 0) {
        width_ = panelWidth_ = width;
        height_ = panelHeight_ = height;
        pixels_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0u);
    }
}

CBitmap::~CBitmap() {
    --gLive;
}

int CBitmap::liveCount() {
    return gLive.load();
}

void CBitmap::forget() {
    // The destructor is private, so bitmaps live on the heap and end here. After the last forget()
    // the object must not be touched.
    if (--refCount_ <= 0) delete this;
}

bool CBitmap::decodePng(const unsigned char* png, unsigned size) {
    // The 8-byte signature check keeps cairo from reporting garbage as a read error deep inside libpng.
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size < 8 || std::memcmp(png, kSignature, 8) != 0) return false;
    MemoryStream stream{png, size, 0};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(readFromMemory, &stream);
    bool ok = cairo_surface_status(s) == CAIRO_STATUS_SUCCESS;
    if (ok) {
        cairo_surface_t* argb = s;
        // Copy through an ARGB32 surface so that RGB24 and A8 files end up in the one pixel layout.
        if (cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32) {
            argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(s),
                                              cairo_image_surface_get_height(s));
            cairo_t* cr = cairo_create(argb);
            cairo_set_source_surface(cr, s, 0, 0);
            cairo_paint(cr);
            cairo_destroy(cr);
        }
        cairo_surface_flush(argb);
        int w = cairo_image_surface_get_width(argb);
        int h = cairo_image_surface_get_height(argb);
        int stride = cairo_image_surface_get_stride(argb);
        const unsigned char* data = cairo_image_surface_get_data(argb);
        if (w > 0 && h > 0 && data) {
            width_ = panelWidth_ = w;
            height_ = panelHeight_ = h;
            pixels_.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
            for (int y = 0; y < h; ++y)
                std::memcpy(&pixels_[static_cast<size_t>(y) * w], data + static_cast<size_t>(y) * stride,
                            static_cast<size_t>(w) * 4);
        } else {
            ok = false;
        }
        if (argb != s) cairo_surface_destroy(argb);
    }
    cairo_surface_destroy(s);
    return ok;
}

std::uint32_t CBitmap::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return pixels_[static_cast<size_t>(y) * width_ + x];
}

void CBitmap::setPixel(int x, int y, std::uint32_t argb) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    pixels_[static_cast<size_t>(y) * width_ + x] = argb;
}

} // namespace kit
