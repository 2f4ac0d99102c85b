// Lookup over the image directory that the generated assembler file lays out next to the PNG bytes.
#include "resources/Resources.h"

#include "resources/BitmapTable.h"

#include <array>
#include <cstdint>
#include <iterator>

namespace {

// Written by embedded_images.s: offsets are from ferrox_image_blob, all in .rodata.
struct DirectoryEntry {
    std::int32_t id;
    std::int32_t halves;
    std::uint32_t offset;
    std::uint32_t size;
};

} // namespace

extern "C" {
__attribute__((visibility("hidden"))) extern const unsigned char ferrox_image_blob[];
__attribute__((visibility("hidden"))) extern const DirectoryEntry ferrox_image_directory[];
__attribute__((visibility("hidden"))) extern const std::uint32_t ferrox_image_count;
}

namespace ferrox {

namespace {

struct ImageIndex {
    std::array<EmbeddedImage, kBitmapCount * std::size(kArtScales)> images{};
    int count = 0;
};

ImageIndex buildIndex() {
    ImageIndex index;
    const int n = static_cast<int>(ferrox_image_count);
    for (int i = 0; i < n && i < static_cast<int>(index.images.size()); ++i) {
        const DirectoryEntry& e = ferrox_image_directory[i];
        index.images[index.count++] = EmbeddedImage{e.id, e.halves, ferrox_image_blob + e.offset, e.size};
    }
    return index;
}

} // namespace

const EmbeddedImage* findImage(int id, int halves) {
    static const ImageIndex index = buildIndex();
    for (int i = 0; i < index.count; ++i)
        if (index.images[i].id == id && index.images[i].halves == halves) return &index.images[i];
    return nullptr;
}

bool findImagePng(int id, const unsigned char** png, unsigned* size) {
    const EmbeddedImage* image = findImage(id);
    if (!image) return false;
    *png = image->png;
    *size = image->size;
    return true;
}

bool findScaledImagePng(int id, int halves, const unsigned char** png, unsigned* size, int* panelWidth,
                        int* panelHeight) {
    const EmbeddedImage* image = findImage(id, halves);
    const BitmapInfo* info = findBitmapInfo(id);
    if (!image || !info) return false;
    *png = image->png;
    *size = image->size;
    *panelWidth = info->width;
    *panelHeight = info->height;
    return true;
}

} // namespace ferrox
