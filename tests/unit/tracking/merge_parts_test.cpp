// Joining the eight parts into the target, and what each failure leaves behind.

#include <gtest/gtest.h>
#include <algorithm>
#include <cerrno>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/origin_attribute.h"
#include "platform/trace.h"
#include "queue/download_queue.h"
#include "tests/unit/tracking/tracking_fixture.h"
#include "tracking/merge_parts.h"

namespace tolvane::testing {
namespace {

struct MergeFixture : TrackingFixture {
    MergeFixture() {
        CompleteAll();
        WriteInfo();
        queue.Insert(0, "http://127.0.0.1/other", folder + "/other");
        queue.Insert(1, url, target);
        queue.SetState(1, DownloadState::InProgress);
    }
    std::vector<char> Prefix(size_t length) const {
        return std::vector<char>(remote.begin(), remote.begin() + static_cast<long>(length));
    }
    DownloadQueue queue;
};

TEST(MergeParts, JoinsThePartsInOrderAndCleansUp) {
    MergeFixture fx;
    WriteFile(fx.target, MakeBytes(500, 9));  // an older, longer target keeps no tail
    TraceCapture trace;

    EXPECT_EQ(MergeParts(fx.target, fx.url, fx.parts, 1, fx.queue), kMergeDone);
    EXPECT_EQ(ReadFile(fx.target), fx.remote);
    // Only the target stays; the record of its completion is on it.
    EXPECT_EQ(fx.Listing(), fx.Names(false, {}, true));
    CompletionMark mark;
    ASSERT_EQ(ReadCompletionMark(fx.target, mark), OriginStatus::Recorded);
    EXPECT_EQ(mark.size, kRemoteSize);
    EXPECT_EQ(mark.validator, 0u);
    EXPECT_EQ(fx.queue.State(1), DownloadState::Completed);
    EXPECT_EQ(fx.queue.State(0), DownloadState::Pending);
    EXPECT_EQ(trace.Text(), "\nMerging Files\nCompleted : " + fx.InfoPath() + " ");
}

TEST(MergeParts, NoEntryAndNoInfoFileStillMerge) {
    MergeFixture fx;
    std::remove(fx.InfoPath().c_str());
    TraceCapture trace;

    EXPECT_EQ(MergeParts(fx.target, fx.url, fx.parts, -1, fx.queue), kMergeDone);
    EXPECT_EQ(ReadFile(fx.target), fx.remote);
    EXPECT_EQ(fx.Listing(), std::vector<std::string>{fx.Base()});
    EXPECT_EQ(fx.queue.State(1), DownloadState::InProgress);
    EXPECT_EQ(trace.Text(), "\nMerging Files\nCompleted : " + fx.InfoPath() + " ");
}

// Joining alone completes the entry but leaves every part and the file information as they
// were: a crash before the target is on disk finds a set whose next start joins again. Settling
// then marks the information completed and removes the parts, a stranger's file excepted.
TEST(MergeParts, JoinCompletesTheEntryAndSettleLaterRemovesTheParts) {
    MergeFixture fx;
    const std::vector<std::string> parts = fx.Listing();
    TraceCapture trace;

    EXPECT_EQ(JoinParts(fx.target, fx.url, fx.parts, 1, fx.queue), kMergeDone);
    EXPECT_EQ(ReadFile(fx.target), fx.remote);
    EXPECT_EQ(fx.queue.State(1), DownloadState::Completed);
    std::vector<std::string> joined = parts;
    joined.push_back(fx.Base());
    std::sort(joined.begin(), joined.end());
    EXPECT_EQ(fx.Listing(), joined);
    EXPECT_EQ(ReadText(fx.InfoPath()), EncodeFileInfo(fx.PlannedInfo())) << "not completed yet";

    ASSERT_EQ(WriteOriginUrl(fx.DataPath(3), "http://127.0.0.1/other/f.bin3"), OriginStatus::Recorded);
    EXPECT_EQ(SettleJoinedTarget(fx.target, fx.url), kMergeDone);
    CompletionMark mark;
    EXPECT_EQ(ReadCompletionMark(fx.target, mark), OriginStatus::Recorded);
    std::vector<std::string> settled = fx.Names(false, {}, true);
    settled.push_back(fx.Base() + "3");
    std::sort(settled.begin(), settled.end());
    EXPECT_EQ(fx.Listing(), settled);
    EXPECT_EQ(ReadFile(fx.target), fx.remote);
    EXPECT_EQ(trace.Text(), "\nMerging Files\nCompleted : " + fx.InfoPath() +
                                " \nLeft alone, not this download's: " + fx.DataPath(3));
}

// A target that cannot be put on disk (here: gone) leaves the parts and the information alone.
TEST(MergeParts, SettleWithoutTheTargetDeletesNothing) {
    MergeFixture fx;
    const std::vector<std::string> before = fx.Listing();
    int error = 0;
    EXPECT_EQ(SettleJoinedTarget(fx.target, fx.url, &error), kMergeShortWrite);
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(fx.Listing(), before);
    EXPECT_EQ(ReadText(fx.InfoPath()), EncodeFileInfo(fx.PlannedInfo()));
}

// A part file holding less than its range is not finished: the merge stops before it creates
// the target, so neither a short target nor a lost part can come of it.
TEST(MergeParts, ShortEmptyOrMissingPartStopsBeforeTheTarget) {
    const struct {
        const char* name;
        int part;
        int length;  // -1: the data file is missing
    } cases[] = {{"empty", 4, 0}, {"one byte short", 7, 12}, {"missing", 3, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MergeFixture fx;
        if (c.length < 0) {
            std::remove(fx.DataPath(c.part).c_str());
        } else {
            fx.WriteData(c.part, static_cast<size_t>(c.length));
        }
        const std::vector<std::string> before = fx.Listing();
        TraceCapture trace;
        int error = -1;

        EXPECT_EQ(MergeParts(fx.target, fx.url, fx.parts, 1, fx.queue, &error), kMergePartShort);
        EXPECT_EQ(error, 0);
        EXPECT_FALSE(FileExists(fx.target));
        EXPECT_EQ(fx.Listing(), before);
        EXPECT_EQ(ReadText(fx.InfoPath()), EncodeFileInfo(fx.PlannedInfo())) << "still not completed";
        EXPECT_EQ(fx.queue.State(1), DownloadState::InProgress);
        EXPECT_EQ(trace.Text(), "\nPartial file " + std::to_string(c.part) + " is shorter than its range");
    }
}

// Bytes past a part's range are not the file's: only the range goes into the target.
TEST(MergeParts, LongerPartGivesOnlyItsRange) {
    MergeFixture fx;
    fx.WriteData(2, PlannedLength(2) + 25);
    fx.WriteData(7, PlannedLength(7) + 1);

    EXPECT_EQ(MergeParts(fx.target, fx.url, fx.parts, 1, fx.queue), kMergeDone);
    EXPECT_EQ(ReadFile(fx.target), fx.remote);
    EXPECT_EQ(fx.queue.State(1), DownloadState::Completed);
}

TEST(MergeParts, UncreatableTargetLeavesTheParts) {
    MergeFixture fx;
    TraceCapture trace;
    int error = 0;
    EXPECT_EQ(MergeParts(fx.folder + "/missing/f.bin", fx.url, fx.parts, 1, fx.queue, &error),
              kMergeCannotCreateTarget);
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(trace.Text(), "\nError creating save file");
    EXPECT_EQ(fx.Listing(), fx.Names(true, AllParts()));
}

// The disk fills up: the file size limit makes the kernel refuse the target's length for real.
TEST(MergeParts, FullDiskStopsAndDeletesNothing) {
    MergeFixture fx;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {45, 45};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(90);
        TraceCapture trace;
        int error = 0;
        const int32_t result = MergeParts(fx.target, fx.url, fx.parts, 1, fx.queue, &error);
        if (trace.Text() != "\nMerging Files\nError merging the partial files") _exit(91);
        if (fx.queue.State(1) != DownloadState::InProgress) _exit(92);
        if (error != EFBIG) _exit(93);
        _exit(result);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), kMergeShortWrite);

    EXPECT_LT(ReadFile(fx.target).size(), 46u);
    EXPECT_EQ(fx.Listing(), fx.Names(true, AllParts(), true));
    EXPECT_EQ(ReadText(fx.InfoPath()), EncodeFileInfo(fx.PlannedInfo())) << "still not completed";
}

// Parts of several MiB and odd lengths come through whole, each cut at its range.
TEST(MergeParts, LargePartsCrossManyBuffers) {
    TrackingFixture fx;
    std::vector<char> expected;
    for (int i = 0; i < kPartCount; ++i) {
        const std::vector<char> bytes = MakeBytes((1 << 20) * 3 + 17 * static_cast<size_t>(i), 20 + i);
        std::vector<char> stored = bytes;
        stored.resize(bytes.size() + 4096, 'x');  // past the range: never joined
        WriteFile(fx.DataPath(i), stored);
        fx.parts[i].startload = static_cast<int64_t>(expected.size());
        fx.parts[i].endload = static_cast<int64_t>(expected.size() + bytes.size()) - 1;
        expected.insert(expected.end(), bytes.begin(), bytes.end());
    }
    DownloadQueue queue;
    EXPECT_EQ(MergeParts(fx.target, fx.url, fx.parts, -1, queue), kMergeDone);
    EXPECT_EQ(ReadFile(fx.target), expected);
}

}  // namespace
}  // namespace tolvane::testing
