/*
 * Checks the arithmetic and header reading behind a download in parts, as tables of inputs and
 * expected results. A length is split into ranges that cover it without gap or overlap. The start
 * and total read from a Content-Range value tell which bytes a server sent and how long the whole
 * file is. The validator picks the value that identifies one version of a file. The header readers
 * return nothing for a value they can't use, and the validator an empty string.
 */
#include "engine/part_planning.h"

#include <gtest/gtest.h>

#include "engine/part_worker.h"

namespace tolvane {
namespace {

// A part is length / 8 rounded down, and the last one also takes the remainder. For 25 that is 3
// bytes each, with 21 to 24 left for the last; for 1007 it is 125 each and 132 at the end. The
// last part is thus at most 7 bytes longer than the others.
TEST(SplitIntoParts, SevenEqualPartsAndARemainder) {
    struct Case {
        int64_t length;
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
        // Either side of 2^31, and 5 GiB, whose later parts start past 4 GiB.
        {2147483647,
         {{{0, 268435454}, {268435455, 536870909}, {536870910, 805306364}, {805306365, 1073741819},
           {1073741820, 1342177274}, {1342177275, 1610612729}, {1610612730, 1879048184},
           {1879048185, 2147483646}}}},
        {2147483649,
         {{{0, 268435455}, {268435456, 536870911}, {536870912, 805306367}, {805306368, 1073741823},
           {1073741824, 1342177279}, {1342177280, 1610612735}, {1610612736, 1879048191},
           {1879048192, 2147483648}}}},
        {5368709120,
         {{{0, 671088639}, {671088640, 1342177279}, {1342177280, 2013265919},
           {2013265920, 2684354559}, {2684354560, 3355443199}, {3355443200, 4026531839},
           {4026531840, 4697620479}, {4697620480, 5368709119}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        auto parts = SplitIntoParts(c.length);
        for (int i = 0; i < kPartCount; ++i) {
            EXPECT_EQ(parts[i].startload, c.expected[i].startload) << "part " << i;
            EXPECT_EQ(parts[i].endload, c.expected[i].endload) << "part " << i;
        }
    }
}

TEST(ContentRangeStart, ReadsTheFirstByteOnlyFromAWellFormedValue) {
    // Leading blanks and an equals sign after the unit are accepted. Another unit, a missing dash
    // or a star in place of the range gives no start.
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

TEST(ContentRangeTotal, ReadsTheWholeLengthOnlyWhenItIsGiven) {
    // The total counts only if digits follow the slash up to the end, with a blank allowed after
    // them: 12x is refused whole, not read as 12. A star for the range gives no total either,
    // although 5000 stands there.
    struct Case {
        const char* value;
        std::optional<int64_t> total;
    } cases[] = {
        {"bytes 1040-2000/5000", 5000},
        {"bytes 0-24/25 ", 25},
        {"bytes 7-8/*", std::nullopt},
        {"bytes 7-8/", std::nullopt},
        {"bytes 7-8/12x", std::nullopt},
        {"bytes */5000", std::nullopt},
        {"bytes 7-8", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ContentRangeTotal(c.value), c.total);
    }
}

TEST(FileValidator, TakesAStrongEtagElseTheDate) {
    const std::optional<std::string> none;
    EXPECT_EQ(FileValidator(std::string("\"v1\""), std::string("Tue, 1 Dec 2026")), "\"v1\"");
    // A weak tag, marked W/, doesn't promise the same bytes, so it can't vouch for joining ranges;
    // the date is used instead.
    EXPECT_EQ(FileValidator(std::string("W/\"v1\""), std::string("Tue, 1 Dec 2026")),
              "Tue, 1 Dec 2026");
    EXPECT_EQ(FileValidator(none, none), "");
    // A tag this long is given up entirely. A shortened one would no longer match the server's.
    EXPECT_EQ(FileValidator(std::string(1000, 'x'), none), "");
}

}  // namespace
}  // namespace tolvane
