#include "engine/part_planning.h"

#include <gtest/gtest.h>

#include "engine/part_worker.h"

namespace tolvane {
namespace {

TEST(SplitIntoParts, SevenEqualPartsAndARemainder) {
    struct Case {
        int32_t length;
        std::array<PartRange, kPartCount> expected;
    } cases[] = {
        {25, {{{0, 2}, {3, 5}, {6, 8}, {9, 11}, {12, 14}, {15, 17}, {18, 20}, {21, 24}}}},
        {1007,
         {{{0, 124}, {125, 249}, {250, 374}, {375, 499}, {500, 624}, {625, 749}, {750, 874},
           {875, 1006}}}},
        {64 * 1024 * 1024,
         {{{0, 8388607}, {8388608, 16777215}, {16777216, 25165823}, {25165824, 33554431},
           {33554432, 41943039}, {41943040, 50331647}, {50331648, 58720255},
           {58720256, 67108863}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        auto parts = SplitIntoParts(c.length);
        for (int i = 0; i < kPartCount; ++i) {
            EXPECT_EQ(parts[i].startload, c.expected[i].startload) << "part " << i;
            EXPECT_EQ(parts[i].endload, c.expected[i].endload) << "part " << i;
        }
    }
    // The largest splittable length keeps every position inside 32 bits.
    auto largest = SplitIntoParts(INT32_MAX);
    EXPECT_EQ(largest[7].endload, INT32_MAX - 1);
    EXPECT_GT(largest[7].startload, largest[6].endload);
}

TEST(ContentRangeStart, ReadsTheFirstByteOnlyFromAWellFormedValue) {
    struct Case {
        const char* value;
        std::optional<int64_t> start;
    } cases[] = {
        {"bytes 1040-2000/5000", 1040},
        {"bytes 0-24/25", 0},
        {"  bytes 7-8/*", 7},
        {"bytes=12-20/40", 12},
        {"bytes */5000", std::nullopt},
        {"items 0-5/6", std::nullopt},
        {"bytes 12", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ContentRangeStart(c.value), c.start);
    }
}

}  // namespace
}  // namespace tolvane
