// The end of a download in one data file: the checks before it may finish, the rename onto the
// target, what each failure leaves behind; the room taken at the start; and a set of the earlier
// layout (one data file per range) moved into one data file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/origin_attribute.h"
#include "platform/trace.h"
#include "tests/unit/tracking/tracking_fixture.h"
#include "tracking/data_space.h"
#include "tracking/finish_data_file.h"
#include "tracking/resume_check.h"

namespace tolvane::testing {
namespace {

std::string OriginOf(const std::string& path) {
    std::string url;
    ReadOriginUrl(path, url);
    return url;
}

struct FinishFixture : TrackingFixture {
    FinishFixture() {
        CompleteAll();
        WriteInfo();
        ranges.assign(parts.begin(), parts.end());
        for (int i = 0; i < kPartCount; ++i) ranges[i].bytesDone = static_cast<int64_t>(PlannedLength(i));
    }
    RangeFiles ranges;
};

TEST(FinishDataFile, RenamesTheMarkedFileOntoTheTargetAndClearsTheSet) {
    FinishFixture fx;
    ASSERT_EQ(CheckDataFile(fx.target, fx.ranges, kRemoteSize), kMergeDone);
    EXPECT_FALSE(FileExists(fx.target)) << "the target's name holds nothing before the end";
    TraceCapture trace;
    EXPECT_EQ(SettleDataFile(fx.target, fx.url, kRemoteSize), kMergeDone);
    EXPECT_EQ(ReadFile(fx.target), fx.remote);
    EXPECT_EQ(fx.Listing(), fx.Names(false, {}, true)) << "only the target stays";
    CompletionMark mark;
    ASSERT_EQ(ReadCompletionMark(fx.target, mark), OriginStatus::Recorded);
    EXPECT_EQ(mark.size, kRemoteSize);
    EXPECT_EQ(OriginOf(fx.target), fx.url);
    EXPECT_EQ(trace.Text(), "\nCompleted : " + fx.InfoPath() + " ");
}

TEST(FinishDataFile, UnfinishedRangesOrAShortDataFileNeverFinish) {
    const struct {
        const char* what;
        std::function<void(FinishFixture&)> spoil;
        MergeResult result;
    } cases[] = {
        {"a range counted short", [](FinishFixture& fx) { fx.ranges[3].bytesDone -= 1; }, kMergePartShort},
        {"a gap", [](FinishFixture& fx) { fx.ranges[5].path.clear(); }, kMergePartShort},
        {"a range past the file", [](FinishFixture& fx) { fx.ranges[7].endload += 1; }, kMergePartShort},
        {"a short data file",
         [](FinishFixture& fx) { ASSERT_EQ(truncate(fx.SharedPath().c_str(), kRemoteSize - 1), 0); },
         kMergePartShort},
        {"no data file", [](FinishFixture& fx) { std::remove(fx.SharedPath().c_str()); }, kMergeCannotReadPart},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FinishFixture fx;
        c.spoil(fx);
        const std::vector<std::string> before = fx.Listing();
        EXPECT_EQ(CheckDataFile(fx.target, fx.ranges, kRemoteSize), c.result);
        EXPECT_EQ(fx.Listing(), before);
    }
    FinishFixture fx;
    std::remove(fx.SharedPath().c_str());
    int error = 0;
    EXPECT_EQ(SettleDataFile(fx.target, fx.url, kRemoteSize, &error), kMergeCannotReadPart);
    EXPECT_EQ(error, ENOENT);
    std::vector<std::string> set = fx.Names(true, AllParts());
    set.erase(std::find(set.begin(), set.end(), fx.Base() + ".part"));
    EXPECT_EQ(fx.Listing(), set) << "the set stays for the next start";
}

TEST(FinishDataFile, NeverReplacesATargetThatIsNotThisDownloads) {
    {
        // Without a file information naming the URL, a file with no origin is the user's.
        FinishFixture fx;
        std::remove(fx.InfoPath().c_str());
        const std::vector<char> mine = MakeBytes(500, 3);
        WriteFile(fx.target, mine);
        TraceCapture trace;
        EXPECT_EQ(SettleDataFile(fx.target, fx.url, kRemoteSize), kMergeCannotCreateTarget);
        EXPECT_EQ(ReadFile(fx.target), mine);
        EXPECT_EQ(fx.Listing(), fx.Names(false, AllParts(), true)) << "the set stays";
        EXPECT_EQ(trace.Text(),
                  "\nLeft alone, not this download's: " + fx.target + "\nError creating save file");
    }
    {
        FinishFixture fx;
        WriteFile(fx.target, MakeBytes(500, 3));
        ASSERT_EQ(WriteOriginUrl(fx.target, "http://127.0.0.1/other/f.bin"), OriginStatus::Recorded);
        EXPECT_EQ(SettleDataFile(fx.target, fx.url, kRemoteSize), kMergeCannotCreateTarget);
    }
    {
        // An earlier download of this URL's own is replaced whole.
        FinishFixture fx;
        WriteFile(fx.target, MakeBytes(500, 3));
        ASSERT_EQ(WriteOriginUrl(fx.target, fx.url), OriginStatus::Recorded);
        EXPECT_EQ(SettleDataFile(fx.target, fx.url, kRemoteSize), kMergeDone);
        EXPECT_EQ(ReadFile(fx.target), fx.remote);
        EXPECT_EQ(OriginOf(fx.target), fx.url);
    }
}

TEST(DataSpace, ReservesTheFileAndKeepsWhatItHolds) {
    TrackingFixture fx;
    fx.WriteData(2, 10);
    std::string reason;
    int error = 0;
    ASSERT_EQ(ReserveDataFile(fx.target, fx.url, 4 * 1024 * 1024, reason, error), ReserveResult::Reserved);
    EXPECT_TRUE(reason.empty());
    struct stat st {};
    ASSERT_EQ(stat(fx.SharedPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 4 * 1024 * 1024);
    const std::vector<char> data = ReadFile(fx.SharedPath());
    EXPECT_EQ(std::vector<char>(data.begin() + 20, data.begin() + 30), fx.RemoteBytes(2, 10));
    EXPECT_EQ(OriginOf(fx.SharedPath()), fx.url);

    // More than any disk here holds: refused with how much is needed and free, and nothing taken.
    const int64_t huge = int64_t{1} << 60;
    EXPECT_EQ(ReserveDataFile(fx.target, fx.url, huge, reason, error), ReserveResult::NoSpace);
    EXPECT_EQ(reason.rfind("needs 10995116277", 0), 0u) << reason;
    EXPECT_NE(reason.find(" MB free on /"), std::string::npos) << reason;
    ASSERT_EQ(stat(fx.SharedPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 4 * 1024 * 1024);
}

TEST(DataSpace, ReasonNamesTheSizesInMegabytes) {
    EXPECT_EQ(NoSpaceText(100 * 1024 * 1024, 65326694, "/home"), "needs 100.0 MB, 62.3 MB free on /home");
    EXPECT_EQ(MountPointOf("/proc/self/status"), "/proc");
}

// An earlier build's set: each range's bytes in its own file, the file information without the
// mark of the one data file.
struct OldSet : TrackingFixture {
    OldSet() {
        for (int i = 0; i < kPartCount; ++i) {
            const size_t done = i % 2 == 0 ? PlannedLength(i) : PlannedLength(i) / 2;
            WriteOldData(i, done);
            WriteLine(i, static_cast<int32_t>(done));
        }
        WriteInfo([](FileInfoRecord& info) { info.sizeMark = 0; });
    }
    ResumeVerdict Resume() {
        ranges.assign(parts.begin(), parts.end());
        return ResumeRanges(target, url, ranges, kRemoteSize, statuses);
    }
    RangeFiles ranges;
    std::vector<PartStatus> statuses;
};

TEST(OldPartFiles, AreMovedIntoTheOneDataFileAndResume) {
    OldSet fx;
    // Part 3 counted more than its file held (a line the older rules trusted only to its file).
    fx.WriteLine(3, static_cast<int32_t>(PlannedLength(3)));
    ASSERT_EQ(fx.Resume(), Resume);
    EXPECT_EQ(fx.Listing(), fx.Names(true, AllParts())) << "the range files went";
    EXPECT_EQ(StoredDataLayout(*ReadFileInfoHeader(fx.InfoPath())), DataLayout::OneFile);
    const std::vector<char> data = ReadFile(fx.SharedPath());
    for (int i = 0; i < kPartCount; ++i) {
        SCOPED_TRACE(i);
        const size_t done = i % 2 == 0 ? PlannedLength(i) : PlannedLength(i) / 2;
        EXPECT_EQ(fx.ranges[i].bytesDone, static_cast<int64_t>(done));
        ASSERT_GE(data.size(), PlannedStart(i) + done);
        EXPECT_EQ(std::vector<char>(data.begin() + PlannedStart(i), data.begin() + PlannedStart(i) + done),
                  fx.RemoteBytes(i, done));
    }
    // The next start reads the converted set the same way.
    ASSERT_EQ(fx.Resume(), Resume);
    EXPECT_EQ(fx.ranges[3].bytesDone, static_cast<int64_t>(PlannedLength(3) / 2));
}

// A kill during the move, before the file information was marked, leaves the earlier set whole
// beside a partly filled data file: the next start moves it again and gets the same bytes.
TEST(OldPartFiles, AMoveCutShortIsDoneAgain) {
    OldSet fx;
    fx.WriteAt(0, std::vector<char>(kRemoteSize, 'X'));
    ASSERT_EQ(fx.Resume(), Resume);
    const std::vector<char> data = ReadFile(fx.SharedPath());
    for (int i = 0; i < kPartCount; i += 2) {
        EXPECT_EQ(std::vector<char>(data.begin() + PlannedStart(i), data.begin() + PlannedEnd(i) + 1),
                  fx.RemoteBytes(i, PlannedLength(i)));
    }
}

TEST(OldPartFiles, TheMarkIsAWordEarlierBuildsRefuse) {
    TrackingFixture fx;
    ASSERT_EQ(WriteFileInfo(fx.target, fx.url, fx.parts, kRemoteSize, 0), 0);
    const std::vector<char> small = ReadFile(fx.InfoPath());
    EXPECT_EQ(std::string(small.begin() + 16, small.begin() + 24), std::string("\0\0\0\0\x02\0\0\0", 8));
    ASSERT_EQ(WriteFileInfo(fx.target, fx.url, fx.parts, int64_t{5} << 30, 0), 0);
    const std::vector<char> large = ReadFile(fx.InfoPath());
    EXPECT_EQ(std::string(large.begin() + 8, large.begin() + 24),
              std::string("\0\0\0\x40\0\0\0\0\x01\0\0\0\x03\0\0\0", 16));
    EXPECT_EQ(StoredFileSize(*ReadFileInfoHeader(fx.InfoPath())), int64_t{5} << 30);
}

}  // namespace
}  // namespace tolvane::testing
