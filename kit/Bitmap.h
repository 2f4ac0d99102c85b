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

// Pixels are 32-bit premultiplied ARGB in native byte order, rows top to bottom (the layout cairo draws
// from). Starts with one reference owned by its creator; remember() adds one, forget() drops one and deletes
// at zero. GUI thread only.
class CBitmap {
public:
    explicit CBitmap(int resourceId);                 // decodes the provider's PNG; empty when missing
    CBitmap(const unsigned char* png, unsigned size); // decodes PNG bytes; empty when they are not a PNG
    CBitmap(int width, int height);                   // transparent black
    int getWidth() const { return width_; }
    int getHeight() const { return height_; }
    int getResourceId() const { return resourceId_; }
    bool isLoaded() const { return width_ > 0 && height_ > 0; }
    std::uint32_t* pixels() { return pixels_.data(); }
    const std::uint32_t* pixels() const { return pixels_.data(); }
    std::uint32_t pixel(int x, int y) const; // 0 outside
    void setPixel(int x, int y, std::uint32_t argb);

    void remember() { ++refCount_; }
    void forget();
    int getNbReference() const { return refCount_; }

    // Number of bitmaps alive in the process; lets tests check that open/close cycles free them all.
    static int liveCount();

private:
    ~CBitmap();
    bool decodePng(const unsigned char* png, unsigned size);
    int width_ = 0;
    int height_ = 0;
    int resourceId_ = -1;
    int refCount_ = 1;
    std::vector<std::uint32_t> pixels_;
};

} // namespace kit
