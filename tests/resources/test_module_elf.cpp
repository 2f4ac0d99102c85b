// The built plug-in module's program headers: the embedded artwork lies in a read-only, non-executable
// segment, and the module asks for a non-executable stack (GNU_STACK RW, as `readelf -lW` shows it).
#include "resources/BitmapTable.h"
#include "resources/Resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <elf.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The whole file and a copy of its program headers. The p_offset values in headers are positions
// in bytes.
struct Module {
    std::vector<unsigned char> bytes;
    std::vector<Elf64_Phdr> headers;
};

// Reads the module and its program headers; false when it is not a 64-bit ELF file of this machine's byte
// order.
bool readModule(const char* path, Module& m) {
    std::ifstream in(path, std::ios::binary);
    m.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    Elf64_Ehdr eh;
    // A file that could not be opened leaves bytes empty and ends here, before the header is
    // copied.
    if (m.bytes.size() < sizeof eh) return false;
    std::memcpy(&eh, m.bytes.data(), sizeof eh);
    // The entry size must match because the table is copied as an array of Elf64_Phdr, and the
    // table's end is compared with the file size because that copy reads up to it.
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
        eh.e_phentsize != sizeof(Elf64_Phdr) || eh.e_phoff + eh.e_phnum * sizeof(Elf64_Phdr) > m.bytes.size())
        return false;
    m.headers.resize(eh.e_phnum);
    std::memcpy(m.headers.data(), m.bytes.data() + eh.e_phoff, eh.e_phnum * sizeof(Elf64_Phdr));
    return true;
}

// Three fixed columns with a blank for a missing flag and E for execute, so read and write without
// execute is "RW " with its trailing space.
std::string flagText(Elf64_Word flags) {
    std::string s;
    s += (flags & PF_R) ? 'R' : ' ';
    s += (flags & PF_W) ? 'W' : ' ';
    s += (flags & PF_X) ? 'E' : ' ';
    return s;
}

class PluginModule : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a module
    // that was read.
    void SetUp() override { ASSERT_TRUE(readModule(FERROX_PLUGIN_PATH, module)) << FERROX_PLUGIN_PATH; }
    Module module;
};

TEST_F(PluginModule, StackIsReadWriteWithoutExecute) {
    const Elf64_Phdr* stack = nullptr;
    for (const Elf64_Phdr& h : module.headers)
        if (h.p_type == PT_GNU_STACK) stack = &h;
    ASSERT_NE(stack, nullptr) << "without GNU_STACK the loader gives the process an executable stack";
    EXPECT_EQ(flagText(stack->p_flags), "RW ");
    for (const Elf64_Phdr& h : module.headers) {
        if (h.p_type == PT_LOAD) {
            // The mask keeps the write and execute bits; a segment may have either one but not
            // both.
            EXPECT_NE(h.p_flags & (PF_W | PF_X), PF_W | PF_X) << "writable code segment";
        }
    }
}

TEST_F(PluginModule, EveryEmbeddedImageLiesInAReadOnlySegment) {
    for (const ferrox::BitmapInfo& b : ferrox::kBitmaps) {
        SCOPED_TRACE("bitmap " + std::to_string(b.id));
        const ferrox::EmbeddedImage* image = ferrox::findImage(b.id);
        ASSERT_NE(image, nullptr);
        // Finds the image by content: the bytes linked into this test are searched for in the
        // module's file, which needs no symbols from the module.
        const auto at =
            std::search(module.bytes.begin(), module.bytes.end(), image->png, image->png + image->size);
        ASSERT_NE(at, module.bytes.end()) << "the module does not carry this image";
        // The match is a position in the file, so it is compared with p_offset and p_filesz below
        // and not with memory addresses.
        const auto offset = static_cast<Elf64_Off>(at - module.bytes.begin());
        const Elf64_Phdr* segment = nullptr;
        // The image must fit into one segment from first to last byte; one that began in a segment
        // and ran past its end would not count.
        for (const Elf64_Phdr& h : module.headers)
            if (h.p_type == PT_LOAD && offset >= h.p_offset &&
                offset + image->size <= h.p_offset + h.p_filesz)
                segment = &h;
        ASSERT_NE(segment, nullptr) << "not inside a loaded segment";
        // The exact text rules out both write and execute permission.
        EXPECT_EQ(flagText(segment->p_flags), "R  ");
    }
}

} // namespace
