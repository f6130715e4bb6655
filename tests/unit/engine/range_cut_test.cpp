// Where a slow range is cut, and how any set of ranges shows as the eight cells of the list.

#include <gtest/gtest.h>

#include "engine/eighths_view.h"
#include "engine/range_balancer.h"

namespace tolvane {
namespace {

constexpr int64_t kMiB = 1024 * 1024;

TEST(CutPoint, HalfOfWhatIsLeftOnA64KiBBoundaryAndOnlyWhenMoreThan2MiBAreLeft) {
    const struct {
        int64_t position, endload, cut;
    } cases[] = {
        {0, 4 * kMiB - 1, 2 * kMiB},                               // half of 4 MiB
        {30408704, 33554431, 31981568},                            // the example of the formats
        {1000, 1000 + 3 * kMiB - 1, 1000 + 3 * kMiB / 2 - 1000},   // rounded down to 64 KiB
        {0, 2 * kMiB - 1, 0},                                      // exactly 2 MiB left: no cut
        {5 * kMiB, 2 * kMiB, 0},                                   // nothing left
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CutPoint(c.position, c.endload), c.cut) << c.position << " " << c.endload;
        if (c.cut != 0) {
            EXPECT_EQ(c.cut % kCutAlign, 0);
        }
    }
}

PartSnapshot Range(int64_t start, int64_t end, int64_t done, PartState status = PartState::Ok) {
    PartSnapshot range;
    range.startload = start;
    range.endload = end;
    range.bytesDone = done;
    range.status = status;
    return range;
}

TEST(ByEighths, EachCellCountsTheBytesOfItsEighthWhicheverRangeBroughtThem) {
    // 800 bytes: eighths of 100. Part 7 (700..799) was cut at 750; part 3 was cut twice.
    const std::vector<PartSnapshot> ranges = {
        Range(0, 99, 100),    Range(100, 199, 100), Range(200, 299, 100), Range(300, 324, 10),
        Range(400, 499, 100), Range(500, 599, 100), Range(600, 699, 100), Range(700, 749, 20),
        Range(750, 799, 50),  Range(325, 349, 25, PartState::Failed),     Range(350, 399, 0),
    };
    const std::vector<PartSnapshot> cells = ByEighths(ranges);
    ASSERT_EQ(cells.size(), 8u);
    const int64_t done[8] = {100, 100, 100, 35, 100, 100, 100, 70};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(cells[i].startload, 100 * i) << i;
        EXPECT_EQ(cells[i].endload, 100 * i + 99) << i;
        EXPECT_EQ(cells[i].bytesDone, done[i]) << i;
        EXPECT_EQ(cells[i].done, done[i] == 100) << i;
        EXPECT_EQ(cells[i].status, i == 3 ? PartState::Failed : PartState::Ok) << i;
    }
    EXPECT_TRUE(ByEighths({}).empty());
}

TEST(ByEighths, EightUncutRangesShowAsThemselves) {
    std::vector<PartSnapshot> ranges;
    for (int i = 0; i < 8; ++i) ranges.push_back(Range(125 * i, i == 7 ? 1003 : 125 * i + 124, 7 * i));
    const std::vector<PartSnapshot> cells = ByEighths(ranges);
    ASSERT_EQ(cells.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(cells[i].startload, ranges[i].startload);
        EXPECT_EQ(cells[i].endload, ranges[i].endload);
        EXPECT_EQ(cells[i].bytesDone, ranges[i].bytesDone);
    }
}

}  // namespace
}  // namespace tolvane
