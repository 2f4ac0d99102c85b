// The panel's PNG images, generated at build time and embedded read-only in the binary.
#pragma once

namespace ferrox {

struct EmbeddedImage {
    int id;                   // resource number (kBitmaps in resources/BitmapTable.h)
    int halves;               // the scale it is drawn at, in halves (kArtScales): 2, 3 or 4
    const unsigned char* png; // the PNG file's bytes
    unsigned size;            // bytes
};

// Any thread; no allocation, no I/O. Null for an id or a scale that has no image.
const EmbeddedImage* findImage(int id, int halves = 2);

// The same lookup in the shape of the kit's bitmap provider: the PNG bytes of image `id` at 1x and their
// count; false for an id that has no image.
bool findImagePng(int id, const unsigned char** png, unsigned* size);

// The shape of the kit's scaled bitmap provider: the PNG of image `id` at a scale in halves, and the size in
// panel pixels that it covers (its row of kBitmaps); false for an id or a scale that has no image.
bool findScaledImagePng(int id, int halves, const unsigned char** png, unsigned* size, int* panelWidth,
                        int* panelHeight);

} // namespace ferrox
