// Where a slow range is cut, and how any set of ranges shows as the eight cells of the list.

#include <gtest/gtest.h>

#include "engine/eighths_view.h"
#include "engine/range_balancer.h"

namespace tolvane {
namespace {

constexpr int64_t kMiB = 1024 * 1024;

// Rates in bytes per millisecond: 4 MiB/s and a quarter of it.
constexpr double kFast = 4.0 * kMiB / 1000;
constexpr double kSlow = kFast / 4;

RangeOutlook Running(int slot, int64_t position, int64_t endload, double rate) {
    RangeOutlook range;
    range.slot = slot;
    range.position = position;
    range.endload = endload;
    range.rate = rate;
    range.cuttable = true;
    return range;
}

int PiecesOf(const std::vector<CutShare>& shares, int slot) {
    for (const CutShare& share : shares) {
        if (share.slot == slot) return share.pieces;
    }
    return 0;
}

TEST(PlanCuts, ASlowRangeGetsEveryFreeConnectionWhileEachPieceIsWorthARequest) {
    // One slow range after the fast parts: 12 MiB left at a quarter rate, seven free.
    const std::vector<CutShare> shares =
        PlanCuts({Running(7, 100 * kMiB, 112 * kMiB - 1, kSlow)}, 7, 16, kFast);
    EXPECT_EQ(PiecesOf(shares, 7), 7);
    // Only as many numbers as are left.
    EXPECT_EQ(PiecesOf(PlanCuts({Running(7, 100 * kMiB, 112 * kMiB - 1, kSlow)}, 7, 2, kFast), 7), 2);
    // 3 MiB left: pieces below what a connection moves in the minimum gain are not made.
    const int few = PiecesOf(PlanCuts({Running(7, 0, 3 * kMiB - 1, kSlow)}, 7, 16, kFast), 7);
    EXPECT_GE(few, 1);
    EXPECT_LT(few, 7);
    // 1.5 MiB left is a second and a half at its rate beside idle connections: still cut.
    EXPECT_EQ(PiecesOf(PlanCuts({Running(7, 0, 3 * kMiB / 2 - 1, kSlow)}, 7, 16, kFast), 7), 1);
}

TEST(PlanCuts, TwoSlowRangesAreBothCutWhileConnectionsAreIdle) {
    // They end within a second of each other: neither keeps the other whole.
    const std::vector<CutShare> shares = PlanCuts(
        {Running(6, 0, 12 * kMiB - 1, kSlow), Running(7, 0, 11 * kMiB - 1, kSlow)}, 6, 16, kFast);
    EXPECT_GE(PiecesOf(shares, 6), 2);
    EXPECT_GE(PiecesOf(shares, 7), 2);
    EXPECT_LE(PiecesOf(shares, 6) + PiecesOf(shares, 7), 6);
}

TEST(PlanCuts, NothingIsCutThatWouldEndWithTheDownloadOrCannotBeCutNow) {
    const struct {
        const char* what;
        std::vector<RangeOutlook> ranges;
        int free;
        double best;
    } cases[] = {
        {"fast ranges ending together", {Running(1, 0, 2 * kMiB - 1, kFast), Running(2, 0, 2 * kMiB - 1, kFast)}, 1, kFast},
        {"a fast range in its last few hundred ms", {Running(3, 0, kMiB - 1, kFast)}, 7, kFast},
        {"a slow range with too little left", {Running(7, 0, 200 * 1024, kSlow)}, 7, kFast},
        {"no free connection", {Running(7, 0, 12 * kMiB - 1, kSlow)}, 0, kFast},
        {"no rate known yet", {Running(7, 0, 12 * kMiB - 1, -1)}, 7, 0},
        {"files not open yet", {[] { RangeOutlook r = Running(7, 0, 12 * kMiB - 1, kSlow); r.cuttable = false; return r; }()}, 7, kFast},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(PlanCuts(c.ranges, c.free, 16, c.best).empty()) << c.what;
    }
}

TEST(PlanCuts, TheThresholdScalesWithTheDownload) {
    // The same 12 MiB slow tail: cut beside fast ranges that end soon, left alone beside ranges
    // that run for minutes anyway (it ends well within their time).
    const RangeOutlook tail = Running(7, 0, 12 * kMiB - 1, kSlow);
    EXPECT_EQ(PiecesOf(PlanCuts({tail, Running(1, 0, 2 * kMiB - 1, kFast)}, 6, 16, kFast), 7), 6);
    std::vector<RangeOutlook> long_ranges = {tail};
    for (int i = 0; i < 6; ++i) long_ranges.push_back(Running(i, 0, 1024 * kMiB - 1, kFast));
    EXPECT_TRUE(PlanCuts(long_ranges, 1, 16, kFast).empty());
}

TEST(PlanCuts, WhereTheServerAnswersAtOnceASmallerGainIsWorthACut) {
    // The floor is twelve answer times, within a quarter second and a second.
    const struct {
        double answerMs;
        uint32_t floorMs;
    } floors[] = {{-1, kCutMinGainMs}, {0, kCutLeastGainMs}, {1.5, kCutLeastGainMs},
                  {40, 480}, {80.5, 966}, {500, kCutMinGainMs}};
    for (const auto& f : floors) EXPECT_EQ(CutGainFloorMs(f.answerMs), f.floorMs) << f.answerMs;

    // 3 MiB left at the full rate is three quarters of a second beside seven idle connections:
    // not worth a cut on a long link, worth a few pieces where answers come at once.
    const std::vector<RangeOutlook> tail = {Running(7, 0, 3 * kMiB - 1, kFast)};
    EXPECT_TRUE(PlanCuts(tail, 7, 16, kFast).empty());
    EXPECT_TRUE(PlanCuts(tail, 7, 16, kFast, CutGainFloorMs(80)).empty());
    const int pieces = PiecesOf(PlanCuts(tail, 7, 16, kFast, CutGainFloorMs(1)), 7);
    EXPECT_GE(pieces, 1);
    EXPECT_LT(pieces, 7);
    // Half the balanced time still holds with the least floor: ranges ending together stay whole.
    EXPECT_TRUE(PlanCuts({Running(1, 0, 2 * kMiB - 1, kFast), Running(2, 0, 2 * kMiB - 1, kFast)},
                         1, 16, kFast, kCutLeastGainMs)
                    .empty());
}

TEST(CutPoints, PiecesEndTogetherOnA64KiBBoundaryPastTheMargin) {
    // Kept at a quarter rate beside three pieces at the full rate: 1/13 of 13 MiB stays.
    const std::vector<int64_t> cuts = CutPoints(0, 13 * kMiB - 1, kSlow, kFast, 3);
    ASSERT_EQ(cuts.size(), 3u);
    EXPECT_EQ(cuts, (std::vector<int64_t>{kMiB, 5 * kMiB, 9 * kMiB}));
    // The example of the formats: one piece at the same rate cuts in the middle.
    EXPECT_EQ(CutPoints(30408704, 33554431, kFast, kFast, 1), std::vector<int64_t>{31981568});
    // A stalled range keeps only the margin; a rest too short for a piece gives none.
    EXPECT_EQ(CutPoints(1000, 1000 + 8 * kMiB, 0, kFast, 1), std::vector<int64_t>{kCutMargin + kCutAlign});
    EXPECT_TRUE(CutPoints(0, kCutMargin + 1000, 0, kFast, 1).empty());
    // A range that only just started runs like a new one: one piece takes half, not all of it.
    EXPECT_EQ(CutPoints(0, 8 * kMiB - 1, -1, kFast, 1), std::vector<int64_t>{4 * kMiB});
    EXPECT_EQ(CutPoints(0, 9 * kMiB - 1, -1, kFast, 2), (std::vector<int64_t>{3 * kMiB, 6 * kMiB}));
    for (int64_t cut : CutPoints(12345, 12345 + 10 * kMiB, kSlow, kFast, 7)) {
        EXPECT_EQ(cut % kCutAlign, 0);
        EXPECT_GE(cut, 12345 + kCutMargin);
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
