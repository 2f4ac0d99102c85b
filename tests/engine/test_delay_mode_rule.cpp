// The delay line's mode and range rewrite: which parameters a change rewrites, and the range and time they
// take on leaving NOTE mode and on a new range.
#include "engine/DelayModeRule.h"

#include <gtest/gtest.h>

namespace ferrox::test {
namespace {

struct RewriteCase {
    int changed;
    int count;
    int first;
    int second;
};
constexpr RewriteCase kRewriteCases[] = {
    {kDlyLMode, 2, kDlyLRange, kDlyLTime},
    {kDlyRMode, 2, kDlyRRange, kDlyRTime},
    {kDlyLRange, 1, kDlyLTime, -1},
    {kDlyRRange, 1, kDlyRTime, -1},
    {kDlyLTime, 0, -1, -1},
    {kDlyRTime, 0, -1, -1},
    {kDlyLNum, 0, -1, -1},
    {kModLfoMode, 0, -1, -1},
    {kMainIn, 0, -1, -1},
    {-1, 0, -1, -1},
    {kNumParams, 0, -1, -1},
};

TEST(DelayModeRule, AModeRewritesItsRangeAndTimeARangeItsTime) {
    for (const RewriteCase& c : kRewriteCases) {
        const DelayRewrites r = delayRewritesOf(c.changed);
        EXPECT_EQ(r.count, c.count) << "parameter " << c.changed;
        EXPECT_EQ(r.index[0], c.first) << "parameter " << c.changed;
        EXPECT_EQ(r.index[1], c.second) << "parameter " << c.changed;
    }
}

struct LeavingCase {
    float syncedMs;
    int range;
    float timeValue;
};
// The shortest range that holds the time, its bounds included.
constexpr LeavingCase kLeavingCases[] = {
    {0.5f, 0, 0.005f},  {50.0f, 0, 0.5f},      {100.0f, 0, 1.0f},  {100.5f, 1, 0.1005f},
    {1000.0f, 1, 1.0f}, {1000.5f, 2, 0.2001f}, {2500.0f, 2, 0.5f}, {5000.0f, 2, 1.0f},
};

TEST(DelayModeRule, LeavingNoteKeepsTheSynchronisedTimeInTheShortestRangeHoldingIt) {
    for (const LeavingCase& c : kLeavingCases) {
        const DelayRangeTime r = delayLeavingNote(c.syncedMs);
        EXPECT_EQ(r.range, c.range) << c.syncedMs << " ms";
        EXPECT_FLOAT_EQ(r.rangeMs, kDelayRangeMs[c.range]) << c.syncedMs << " ms";
        EXPECT_FLOAT_EQ(r.rangeValue, (c.range + 0.5f) / 3.0f) << c.syncedMs << " ms";
        EXPECT_FLOAT_EQ(r.timeValue, c.timeValue) << c.syncedMs << " ms";
        EXPECT_FLOAT_EQ(r.timeValue * r.rangeMs, c.syncedMs) << c.syncedMs << " ms";
    }
}

struct RangeCase {
    float oldRangeMs;
    float storedTime;
    float rangeValue;
    int range;
    float timeValue;
};
// The old time kept where the new range holds it, else the new range's longest.
constexpr RangeCase kRangeCases[] = {
    {100.0f, 0.5f, 5.0f / 6.0f, 2, 0.01f},  {100.0f, 1.0f, 0.5f, 1, 0.1f},
    {1000.0f, 0.05f, 1.0f / 6.0f, 0, 0.5f}, {1000.0f, 0.5f, 1.0f / 6.0f, 0, 1.0f},
    {5000.0f, 0.1f, 0.5f, 1, 0.5f},         {5000.0f, 0.5f, 0.0f, 0, 1.0f},
    {1000.0f, 0.25f, 1.0f, 2, 0.05f},       {1000.0f, 0.25f, 0.5f, 1, 0.25f},
    {100.0f, 0.0f, 0.0f, 0, 0.0f},
};

TEST(DelayModeRule, ANewRangeKeepsTheTimeWhereItFitsElseItsLongest) {
    for (const RangeCase& c : kRangeCases) {
        const DelayRangeTime r = delayRangeChanged(c.oldRangeMs, c.storedTime, c.rangeValue);
        EXPECT_EQ(r.range, c.range) << c.oldRangeMs << " ms at " << c.storedTime << " to " << c.rangeValue;
        EXPECT_FLOAT_EQ(r.rangeMs, kDelayRangeMs[c.range]);
        EXPECT_FLOAT_EQ(r.timeValue, c.timeValue)
            << c.oldRangeMs << " ms at " << c.storedTime << " to " << c.rangeValue;
    }
}

} // namespace
} // namespace ferrox::test
