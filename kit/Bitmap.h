// Bitmaps of the widget kit: decoded pixels shared by reference count, loaded from PNG data or a resource id.
#pragma once

#include "kit/Geometry.h"

#include <cstdint>
#include <vector>

namespace kit {

// Where resource bitmaps come from: the PNG bytes of one id, or false when there is no such resource. The
// application installs one provider before it loads bitmaps by id.
using BitmapProvider = bool (*)(int resourceId, const unsigned char** png, unsigned* size);
void setBitmapProvider(BitmapProvider provider);
BitmapProvider bitmapProvider();

// Where resource bitmaps drawn at a scale come from (halves as in Geometry.h, 3 or 4): the PNG bytes and the
// size in panel pixels the picture covers, or false when there is none at that scale.
using ScaledBitmapProvider = bool (*)(int resourceId, int halves, const unsigned char** png, unsigned* size,
                                      int* panelWidth, int* panelHeight);
void setScaledBitmapProvider(ScaledBitmapProvider provider);

// A display scale (Geometry.h) as an argument of its own type.
struct Scale {
    int halves = kScale1x;
};

// Pixels are 32-bit premultiplied ARGB in native byte order, rows top to bottom (the layout cairo draws
// from). A bitmap covers getWidth() x getHeight() panel pixels with getDeviceWidth() x getDeviceHeight()
// pixels drawn at its scale (the same at 1x). Starts with one reference owned by its creator; remember() adds
// one, forget() drops one and deletes at zero. GUI thread only.
class CBitmap {
public:
    explicit CBitmap(int resourceId); // decodes the provider's PNG; empty when missing
    // The resource drawn at a scale, from the scaled provider; the 1x picture when there is none at that
    // scale (the context then scales it when it draws).
    CBitmap(int resourceId, Scale scale);
    CBitmap(const unsigned char* png, unsigned size); // decodes PNG bytes; empty when they are not a PNG
    CBitmap(int width, int height);                   // transparent black
    int getWidth() const { return panelWidth_; }
    int getHeight() const { return panelHeight_; }
    int getDeviceWidth() const { return width_; }
    int getDeviceHeight() const { return height_; }
    int getScale() const { return halves_; }
    int getResourceId() const { return resourceId_; }
    bool isLoaded() const { return width_ > 0 && height_ > 0; }
    std::uint32_t* pixels() { return pixels_.data(); }
    const std::uint32_t* pixels() const { return pixels_.data(); }
    std::uint32_t pixel(int x, int y) const; // device pixels; 0 outside
    void setPixel(int x, int y, std::uint32_t argb);

    void remember() { ++refCount_; }
    void forget();
    int getNbReference() const { return refCount_; }

    // Number of bitmaps alive in the process; lets tests check that open/close cycles free them all.
    static int liveCount();

private:
    ~CBitmap();
    bool decodePng(const unsigned char* png, unsigned size);
    int width_ = 0; // device pixels
    int height_ = 0;
    int panelWidth_ = 0;
    int panelHeight_ = 0;
    int halves_ = kScale1x;
    int resourceId_ = -1;
    int refCount_ = 1;
    std::vector<std::uint32_t> pixels_;
};

} // namespace kit
