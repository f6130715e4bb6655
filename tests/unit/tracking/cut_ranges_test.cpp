// A set whose slow ranges were cut: the count word, the resume from each range's own line
// whatever moment a kill came at, and the join in order of the ranges' starts.

#include <gtest/gtest.h>

#include "queue/download_queue.h"
#include "tests/unit/tracking/tracking_fixture.h"
#include "tracking/finish_data_file.h"
#include "tracking/resume_check.h"

namespace tolvane::testing {
namespace {

// The 83-byte fixture with part 7 (70..82) cut: range `number` holds [start, end], done bytes.
struct Range {
    int number;
    // Both ends are inclusive, so 70..75 is 6 bytes.
    int32_t start;
    int32_t end;
    int32_t done;  // -1: no tracking line
};

// Lay puts a set on disk and Resume then reads it back, so Lay has to come first. Resume leaves
// its result in ranges and statuses for the test to inspect.
struct CutFixture : TrackingFixture {
    void WriteRange(const Range& r) {
        // A done of -1 must become an empty vector; cast straight to size_t it would ask for a
        // huge one.
        std::vector<char> bytes(static_cast<size_t>(std::max(r.done, 0)));
        // The bytes are the remote file's own at that offset, so a finished set can be compared
        // with the remote file after the join.
        for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = remote[static_cast<size_t>(r.start) + k];
        WriteAt(r.start, bytes);
        // A done of 0 still writes a line, which differs from a range that has none.
        if (r.done >= 0) WriteLine(r.number, r.start, r.end, r.done);
    }
    // Parts 0..6 whole, the ranges as given, the file information with count.
    void Lay(int32_t count, const std::vector<Range>& ranges) {
        // These cover bytes 0..69, so the given ranges only have to account for 70..82.
        for (int i = 0; i < 7; ++i) CompletePart(i);
        for (const Range& r : ranges) WriteRange(r);
        WriteInfo([&](FileInfoRecord& info) { StoreRangeCount(info, count); });
    }
    ResumeVerdict Resume() {
        // Starts again from the eight planned parts; ResumeRanges changes the list to match the
        // stored count and the lines.
        ranges.assign(parts.begin(), parts.end());
        return ResumeRanges(target, url, ranges, kRemoteSize, statuses);
    }
    RangeFiles ranges;
    std::vector<PartStatus> statuses;
};

TEST(CutRanges, CountWordIsWrittenInPlaceAndReadBack) {
    TrackingFixture fx;
    fx.WriteInfo();
    const std::vector<char> before = ReadFile(fx.InfoPath());
    ASSERT_EQ(WriteRangeCount(fx.InfoPath(), 9), 0);
    std::vector<char> after = ReadFile(fx.InfoPath());
    ASSERT_EQ(after.size(), before.size());
    // The length is given because the text holds zero bytes, and a plain C string would end after
    // the first character.
    EXPECT_EQ(std::string(after.begin() + 32, after.begin() + 36), std::string("\x09\0\0\0", 4));
    // With the old word put back, comparing the whole file shows a change at any other offset.
    std::copy(before.begin() + 32, before.begin() + 36, after.begin() + 32);
    EXPECT_EQ(after, before) << "only the count word changed";
    ASSERT_TRUE(ReadFileInfoHeader(fx.InfoPath()).has_value());
    EXPECT_EQ(StoredRangeCount(*ReadFileInfoHeader(fx.InfoPath())), 9);
    EXPECT_EQ(WriteRangeCount(fx.folder + "/none.main.ini", 9), 1) << "never creates the file";
}

// What the resume makes of the set a kill left at each moment of a cut of part 7 at 76.
TEST(CutRanges, ResumeTakesEachRangeFromItsLineAndFetchesWhatNoLineCovers) {
    // A range without a line gets its bounds from its neighbours. With 7 ending at 75 and nothing
    // after it, range 8 becomes 76..82; with range 9 starting at 79, it becomes 76..78. Either way
    // it starts at 0 bytes done. In the first row range 7 still reaches 82, which leaves nothing
    // for number 8.
    const struct {
        const char* moment;
        int32_t count;
        std::vector<Range> laid;
        ResumeVerdict verdict;
        std::vector<Range> expected;  // the ranges from number 7 on; done -1: number unused
    } cases[] = {
        {"count raised, part 7 not cut yet", 9, {{7, 70, 82, 3}}, PartialError,
         {{7, 70, 82, 3}, {8, 0, 0, -1}}},
        {"part 7 cut, no line of range 8 yet", 9, {{7, 70, 75, 3}}, PartialError,
         {{7, 70, 75, 3}, {8, 76, 82, 0}}},
        {"both ranges running", 9, {{7, 70, 75, 3}, {8, 76, 82, 2}}, Resume,
         {{7, 70, 75, 3}, {8, 76, 82, 2}}},
        {"a second cut, the middle range's line lost", 10,
         {{7, 70, 75, 6}, {8, 76, 82, -1}, {9, 79, 82, 4}}, PartialError,
         {{7, 70, 75, 6}, {8, 76, 78, 0}, {9, 79, 82, 4}}},
        {"numbered against their order", 9, {{7, 76, 82, 7}, {8, 70, 75, 6}}, AllPartsCompleted,
         {{7, 76, 82, 7}, {8, 70, 75, 6}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.moment);
        CutFixture fx;
        fx.Lay(c.count, c.laid);
        EXPECT_EQ(fx.Resume(), c.verdict);
        // The list is as long as the stored count, 9 or 10, even when a number is unused; such a
        // number keeps its slot so the index still equals the range number.
        ASSERT_EQ(fx.ranges.size(), 7 + c.expected.size());
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(fx.ranges[i].bytesDone, static_cast<int64_t>(PlannedLength(i)));
            EXPECT_EQ(fx.statuses[i], PartCompleted);
        }
        for (const Range& r : c.expected) {
            const PartFile& got = fx.ranges[static_cast<size_t>(r.number)];
            if (r.done < 0) {
                // An empty path is what marks a slot as unused, so its bounds are not compared.
                EXPECT_TRUE(got.path.empty()) << r.number;
                EXPECT_FALSE(FileExists(fx.DataPath(r.number))) << "unused files go";
                continue;
            }
            EXPECT_EQ(got.path, fx.DataPath(r.number));
            EXPECT_EQ(got.startload, r.start) << r.number;
            EXPECT_EQ(got.endload, r.end) << r.number;
            EXPECT_EQ(got.bytesDone, r.done) << r.number;
        }
    }
}

TEST(CutRanges, SetsThatDoNotTileOrCountWrongStartAfresh) {
    // The first two sets break the tiling: 76..82 is claimed twice, or a range runs to 90 when the
    // last byte is 82. In the other two the ranges tile and only the count is out of bounds.
    const struct {
        const char* what;
        int32_t count;
        std::vector<Range> laid;
    } cases[] = {
        {"overlapping ranges", 9, {{7, 70, 82, 3}, {8, 76, 82, 2}}},
        {"a range past the file", 9, {{7, 70, 75, 3}, {8, 76, 90, 2}}},
        {"a count of eight or less", 5, {{7, 70, 75, 3}, {8, 76, 82, 2}}},
        {"a count past 24", 25, {{7, 70, 75, 3}, {8, 76, 82, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CutFixture fx;
        fx.Lay(c.count, c.laid);
        EXPECT_EQ(fx.Resume(), FullError);
        ASSERT_EQ(fx.ranges.size(), static_cast<size_t>(kPartCount)) << "the eight planned ranges";
        for (int i = 0; i < kPartCount; ++i) {
            EXPECT_EQ(fx.ranges[i].startload, PlannedStart(i));
            EXPECT_EQ(fx.ranges[i].endload, PlannedEnd(i));
            // Parts 0..6 were complete on disk, yet they go back to 0 as well: one bad range or
            // count discards the progress of the whole set.
            EXPECT_EQ(fx.ranges[i].bytesDone, 0);
        }
        EXPECT_EQ(fx.Listing(), fx.Names(true, {})) << "every range file went";
        // The stored count goes back to 0 along with the ranges, so it no longer speaks of cut
        // ranges that are gone.
        EXPECT_EQ(StoredRangeCount(*ReadFileInfoHeader(fx.InfoPath())), 0);
    }
}

TEST(CutRanges, FinishTakesRangesInOrderOfTheirStartAndRefusesAGap) {
    CutFixture fx;
    // Number 7 holds the later bytes and number 8 the earlier ones, so checking in order of number
    // would see a gap after byte 69.
    fx.Lay(9, {{7, 76, 82, 7}, {8, 70, 75, 6}});
    ASSERT_EQ(fx.Resume(), AllPartsCompleted);
    EXPECT_EQ(CheckDataFile(fx.target, RangeFiles{}, kRemoteSize), kMergePartShort);

    // The gap is made in a copy, because the intact list is needed for the successful finish
    // below.
    RangeFiles gap = fx.ranges;
    // Without range 8 nothing covers 70..75, although the data file still holds those bytes.
    gap[8].path.clear();
    EXPECT_EQ(CheckDataFile(fx.target, gap, kRemoteSize), kMergePartShort);
    EXPECT_FALSE(FileExists(fx.target)) << "nothing renamed for ranges that do not tile";

    // The check has to pass before the settle step, which is the one that puts the file under the
    // target's name.
    ASSERT_EQ(CheckDataFile(fx.target, fx.ranges, kRemoteSize), kMergeDone);
    ASSERT_EQ(SettleDataFile(fx.target, fx.url, kRemoteSize), kMergeDone);
    EXPECT_EQ(ReadFile(fx.target), fx.remote);
    EXPECT_EQ(fx.Listing(), fx.Names(false, {}, true)) << "range 8's files went too";
}

}  // namespace
}  // namespace tolvane::testing
