// The program record: the value limit, the 24-character name and the defaults of a new record.
#include "presets/Program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace ferrox {
namespace {

// One value handed to setParameter and the value getParameter must then return. The two are
// compared exactly, so a value inside the range may not be rounded on its way.
struct ClampCase {
    float given;
    float stored;
};

TEST(ProgramTest, StoresValuesLimitedToTheNormalisedRange) {
    const float inf = std::numeric_limits<float>::infinity();
    // Anything above 1 ends at 1 and anything below 0 at 0, the infinities included. NaN must
    // become 0, although it fails both a < and a > comparison. The -0.0 case passes with either
    // sign of zero, since the two compare equal.
    const ClampCase cases[] = {
        {0.3f, 0.3f},     {0.0f, 0.0f}, {1.0f, 1.0f}, {1.7f, 1.0f},
        {-0.2f, 0.0f},    {inf, 1.0f},  {-inf, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f},
        {1e-30f, 1e-30f}, {-0.0f, 0.0f}};
    for (const ClampCase& c : cases) {
        CProgram program;
        program.setParameter(12, c.given);
        EXPECT_EQ(program.getParameter(12), c.stored) << c.given;
    }
}

TEST(ProgramTest, IndicesOutsideTheOwnParametersAreIgnored) {
    CProgram program;
    CProgram reference;
    // 48 is the first index past the end; -1 cast to unsigned is the largest index there is.
    program.setParameter(48, 0.7f);
    program.setParameter(static_cast<unsigned>(-1), 0.7f);
    for (unsigned i = 0; i < 48; ++i)
        EXPECT_EQ(program.getParameter(i), reference.getParameter(i));
    // -1 lies outside the range 0 to 1, so no stored value can be mistaken for it.
    EXPECT_EQ(program.getParameter(48), -1.0f);
    EXPECT_EQ(program.getParameter(static_cast<unsigned>(-1)), -1.0f);
}

TEST(ProgramTest, NewRecordIsInitWithItsDefaults) {
    CProgram program;
    EXPECT_STREQ(program.name(), "init");
    // The comparison is exact, so the values need their f suffix: 0.67 as a double differs from
    // 0.67f.
    const struct {
        unsigned index;
        float value;
    } defaults[] = {{0, 0.5f},  {3, 0.0f},  {6, 1.0f},  {12, 1.0f}, {15, 1.0f}, {30, 0.67f}, {31, 0.67f},
                    {35, 0.4f}, {36, 0.4f}, {39, 0.0f}, {40, 0.5f}, {45, 1.0f}, {47, 0.5f}};
    for (const auto& d : defaults)
        EXPECT_EQ(program.getParameter(d.index), d.value) << d.index;
}

TEST(ProgramTest, NamesKeepAtMost24CharactersAndZeroTheRest) {
    CProgram program;
    // 30 characters go in; the last six, yz1234, are dropped.
    program.setName("abcdefghijklmnopqrstuvwxyz1234");
    EXPECT_STREQ(program.name(), "abcdefghijklmnopqrstuvwx");

    // getName writes the name and its terminator, nothing more.
    char out[64];
    // The filler makes a stray write visible: 24 characters take out[0] to out[23], the terminator
    // out[24], and out[25] must still hold 0x7f.
    std::memset(out, 0x7f, sizeof(out));
    program.getName(out);
    EXPECT_STREQ(out, "abcdefghijklmnopqrstuvwx");
    EXPECT_EQ(out[25], 0x7f);

    // A shorter name after a long one leaves no stale bytes behind its terminator.
    program.setName("ab");
    const char* stored = program.name();
    for (int i = 2; i < kProgramNameBytes; ++i)
        EXPECT_EQ(stored[i], 0) << i;
    std::memset(out, 0x7f, sizeof(out));
    program.getName(out);
    EXPECT_STREQ(out, "ab");
    EXPECT_EQ(out[3], 0x7f);

    program.setName(nullptr);
    EXPECT_STREQ(program.name(), "");
    // Exactly 24 characters, the longest name that is kept whole.
    program.setName("exactly twenty-four char");
    EXPECT_EQ(std::strlen(program.name()), 24u);
}

TEST(ProgramTest, CopiesCarryNameAndValues) {
    CProgram a;
    a.setName("copy me");
    a.setParameter(7, 0.25f);
    CProgram b(a);
    CProgram c;
    // c already holds the defaults here, so assignment has to replace them, while b is built by
    // the copy constructor.
    c = a;
    for (const CProgram* p : {&b, &c}) {
        EXPECT_STREQ(p->name(), "copy me");
        EXPECT_EQ(p->getParameter(7), 0.25f);
    }
}

} // namespace
} // namespace ferrox
