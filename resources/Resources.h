// The panel's PNG images, generated at build time and embedded read-only in the binary.
#pragma once

namespace ferrox {

struct EmbeddedImage {
    int id;                   // resource number (kBitmaps in resources/BitmapTable.h)
    const unsigned char* png; // the PNG file's bytes
    unsigned size;            // bytes
};

// Any thread; no allocation, no I/O. Null for an id that has no image.
const EmbeddedImage* findImage(int id);

// The same lookup in the shape of the kit's bitmap provider: the PNG bytes of image `id` and their count;
// false for an id that has no image.
bool findImagePng(int id, const unsigned char** png, unsigned* size);

} // namespace ferrox
