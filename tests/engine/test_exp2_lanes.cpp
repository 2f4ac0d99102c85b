// exp2Lanes, the modulation ratios' power of two: its error against the correctly rounded power over the
// exponents the chain can produce, the values it must give exactly, and its ends of range.
#include "engine/Exp2Lanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace ferrox {
namespace {

using lanes::exp2Lanes;
using lanes::F4;

float floatOf(std::uint32_t bits) {
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Error of got in units in the last place of the float nearest to the exact power.
double ulpError(float got, double exact) {
    const float nearest = static_cast<float>(exact);
    const double ulp = static_cast<double>(std::nextafter(nearest, std::numeric_limits<float>::infinity())) -
                       static_cast<double>(nearest);
    return std::fabs(static_cast<double>(got) - exact) / ulp;
}

// Every lane computes alone: a value gives the same result in whichever lane it sits.
float exp2Of(float x, int lane) {
    F4 v{0.25f, -3.0f, 7.5f, -0.125f};
    v[lane] = x;
    return exp2Lanes(v)[lane];
}

TEST(Exp2Lanes, WithinOneAndAHalfUlpOfTheExactPowerUpToSixteen) {
    // Every 257th float of each sign up to 16 in magnitude (about 8.5 million exponents: the tiny ones near
    // 0, every binade up to 16, both sides of every rounding point of the split), each in a different lane.
    double worst = 0.0;
    float worstAt = 0.0f;
    int lane = 0;
    for (std::uint32_t sign : {0u, 0x80000000u}) {
        for (std::uint32_t bits = 0;; bits += 257) {
            const float x = floatOf(bits | sign);
            if (!(std::fabs(x) <= 16.0f)) break;
            const double e = ulpError(exp2Of(x, lane), std::exp2(static_cast<double>(x)));
            if (e > worst) {
                worst = e;
                worstAt = x;
            }
            lane = (lane + 1) & 3;
        }
    }
    EXPECT_LE(worst, 1.5) << "at 2^" << worstAt;
}

TEST(Exp2Lanes, DenseAroundTheSplitPoints) {
    // Every float within a few thousand steps of each half-integer, where the rest switches from +0.5 to -0.5
    // and the integer part steps.
    for (int h = -31; h <= 31; h += 2) {
        const float mid = 0.5f * static_cast<float>(h);
        float x = mid;
        for (int i = 0; i < 4000; ++i)
            x = std::nextafter(x, -std::numeric_limits<float>::infinity());
        for (int i = 0; i < 8000; ++i, x = std::nextafter(x, std::numeric_limits<float>::infinity()))
            ASSERT_LE(ulpError(exp2Of(x, i & 3), std::exp2(static_cast<double>(x))), 1.5) << "at 2^" << x;
    }
}

TEST(Exp2Lanes, ExactValues) {
    struct Case {
        float exponent;
        float power;
    };
    const Case cases[] = {
        {0.0f, 1.0f},
        {-0.0f, 1.0f},
        {0x1.fffffep-27f, 1.0f},
        {-0x1.fffffep-27f, 1.0f},
        {1e-10f, 1.0f},
        {-5e-11f, 1.0f},
        {1.0f, 2.0f},
        {-1.0f, 0.5f},
        {3.0f, 8.0f},
        {-3.0f, 0.125f},
        {127.0f, 0x1p127f},
        {-126.0f, 0x1p-126f},
        {1000.0f, 0x1p127f},
        {-1000.0f, 0x1p-126f},
        {std::numeric_limits<float>::infinity(), 0x1p127f},
        {-std::numeric_limits<float>::infinity(), 0x1p-126f},
    };
    for (const Case& c : cases)
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(exp2Of(c.exponent, lane), c.power) << "2^" << c.exponent << " in lane " << lane;
    for (int n = -126; n <= 127; ++n)
        EXPECT_EQ(exp2Of(static_cast<float>(n), n & 3), std::ldexp(1.0f, n)) << "2^" << n;
}

TEST(Exp2Lanes, NanStaysNan) {
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_TRUE(std::isnan(exp2Of(std::numeric_limits<float>::quiet_NaN(), lane)));
}

} // namespace
} // namespace ferrox
