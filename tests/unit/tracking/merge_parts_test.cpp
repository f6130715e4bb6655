// Joining the eight parts into the target, and what each failure leaves behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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
        queue.SetState(1, InProgress);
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

    EXPECT_EQ(MergeParts(fx.target, fx.url, fx.threadsinfo, 1, fx.queue), kMergeDone);
    EXPECT_EQ(ReadFile(fx.target), fx.remote);
    EXPECT_EQ(fx.Listing(), fx.Names(true, {}, true));
    FileInfoRecord completed = fx.PlannedInfo();
    completed.completed = 1;
    EXPECT_EQ(ReadText(fx.InfoPath()), EncodeFileInfo(completed));
    EXPECT_EQ(fx.queue.State(1), Completed);
    EXPECT_EQ(fx.queue.State(0), Pending);
    EXPECT_EQ(trace.Text(), "\nMerging Files\nCompleted : " + fx.InfoPath() + " ");
}

TEST(MergeParts, EmptyPartAndNoEntryAndNoInfoFile) {
    MergeFixture fx;
    WriteFile(fx.DataPath(4), std::string());
    std::remove(fx.InfoPath().c_str());
    TraceCapture trace;

    EXPECT_EQ(MergeParts(fx.target, fx.url, fx.threadsinfo, -1, fx.queue), kMergeDone);
    std::vector<char> expected = fx.remote;
    expected.erase(expected.begin() + 40, expected.begin() + 50);
    EXPECT_EQ(ReadFile(fx.target), expected);
    EXPECT_EQ(fx.Listing(), std::vector<std::string>{fx.Base()});
    EXPECT_EQ(fx.queue.State(1), InProgress);
    EXPECT_EQ(trace.Text(), "\nMerging Files\nError setting completion info\nCompleted : " + fx.InfoPath() + " ");
}

TEST(MergeParts, MissingPartStopsAndDeletesNothing) {
    MergeFixture fx;
    std::remove(fx.DataPath(3).c_str());
    TraceCapture trace;

    EXPECT_EQ(MergeParts(fx.target, fx.url, fx.threadsinfo, 1, fx.queue), kMergeCannotReadPart);
    EXPECT_EQ(ReadFile(fx.target), fx.Prefix(30));
    std::vector<std::string> expected = fx.Names(true, AllParts(), true);
    std::erase(expected, fx.Base() + "3");
    EXPECT_EQ(fx.Listing(), expected);
    EXPECT_EQ(ReadText(fx.InfoPath()), EncodeFileInfo(fx.PlannedInfo()));
    EXPECT_EQ(fx.queue.State(1), InProgress);
    EXPECT_EQ(trace.Text(), "\nMerging Files\nError opening partial file");
}

TEST(MergeParts, UncreatableTargetLeavesTheParts) {
    MergeFixture fx;
    TraceCapture trace;
    EXPECT_EQ(MergeParts(fx.folder + "/missing/f.bin", fx.url, fx.threadsinfo, 1, fx.queue),
              kMergeCannotCreateTarget);
    EXPECT_EQ(trace.Text(), "\nError creating save file");
    EXPECT_EQ(fx.Listing(), fx.Names(true, AllParts()));
}

// The disk fills up: the file size limit makes the kernel refuse the bytes past 45 for real.
TEST(MergeParts, FullDiskStopsAndDeletesNothing) {
    MergeFixture fx;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {45, 45};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(90);
        TraceCapture trace;
        const int32_t result = MergeParts(fx.target, fx.url, fx.threadsinfo, 1, fx.queue);
        if (trace.Text() != "\nMerging Files\nError merging the partial files") _exit(91);
        if (fx.queue.State(1) != InProgress) _exit(92);
        _exit(result);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), kMergeShortWrite);

    EXPECT_EQ(ReadFile(fx.target), fx.Prefix(45));
    EXPECT_EQ(fx.Listing(), fx.Names(true, AllParts(), true));
    EXPECT_EQ(ReadText(fx.InfoPath()), EncodeFileInfo(fx.PlannedInfo())) << "still not completed";
}

// Parts far bigger than the copy buffer come through whole.
TEST(MergeParts, LargePartsCrossManyBuffers) {
    TrackingFixture fx;
    std::vector<char> expected;
    for (int i = 0; i < kPartCount; ++i) {
        const std::vector<char> bytes = MakeBytes(2048 * 3 + 17 * static_cast<size_t>(i), 20 + i);
        WriteFile(fx.DataPath(i), bytes);
        expected.insert(expected.end(), bytes.begin(), bytes.end());
    }
    DownloadQueue queue;
    EXPECT_EQ(MergeParts(fx.target, fx.url, fx.threadsinfo, -1, queue), kMergeDone);
    EXPECT_EQ(ReadFile(fx.target), expected);
}

}  // namespace
}  // namespace tolvane::testing
