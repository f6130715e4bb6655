// The reuse of part records, and how long a displaced one lives.

#include "engine/state/engine_state.h"

#include <gtest/gtest.h>

#include "platform/trace.h"
#include "tests/fixtures/engine_harness.h"

namespace tolvane {
namespace {

TEST(RecordLifecycle, ReuseAndSharedOwnership) {
    tolvane::testing::EngineHarness h;
    DownloadRanges& ranges = h.engine.Current()->ranges;
    PartRecord* first = ranges.PrepareMultipart(2);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ranges.PrepareMultipart(2), first);  // clean records are reused in place

    // Force-closed and finished: nothing else holds it, so it goes with its slot.
    std::weak_ptr<PartRecord> firstWatch = ranges.Share(2);
    first->forceClosed.store(true);
    first->threadExited.store(true);
    TraceCapture trace;
    PartRecord* second = ranges.PrepareMultipart(2);
    EXPECT_TRUE(trace.Contains("\npart slot 2 freed"));
    EXPECT_EQ(ranges.Slot(2), second);
    EXPECT_TRUE(firstWatch.expired());

    // A record whose thread still runs (it holds a share) outlives its slot and is asked to end.
    std::shared_ptr<PartRecord> worker = ranges.Share(2);
    {
        std::lock_guard<std::mutex> guard(second->fileMutex);
        second->dataFile = tmpfile();
    }
    PartRecord* third = ranges.PrepareMultipart(2);
    EXPECT_NE(third, second);  // the worker's share keeps second's memory taken
    EXPECT_TRUE(worker->forceClosed.load());
    std::weak_ptr<PartRecord> secondWatch = worker;
    worker.reset();  // the thread's end: its file closes with the record
    EXPECT_TRUE(secondWatch.expired());

    PartRecord* zero = ranges.PrepareSingle();
    std::weak_ptr<PartRecord> zeroWatch = ranges.Share(0);
    zero->forceClosed.store(true);
    zero->threadExited.store(true);
    PartRecord* replacement = ranges.PrepareSingle();
    EXPECT_TRUE(zeroWatch.expired());  // its memory may hold the replacement now
    ASSERT_NE(replacement, nullptr);
    EXPECT_FALSE(replacement->forceClosed.load());
    EXPECT_EQ(ranges.Slot(0), replacement);
}

// Every start gets a download of its own; one that still runs keeps its records.
TEST(RecordLifecycle, EachDownloadOwnsItsRanges) {
    tolvane::testing::EngineHarness h;
    std::shared_ptr<Download> before = h.engine.Current();
    PartRecord* record = before->ranges.PrepareMultipart(0);
    const std::shared_ptr<Download> next = h.engine.BeginDownload(EntryId{});
    EXPECT_EQ(h.engine.Current(), next);
    EXPECT_EQ(next->ranges.Slot(0), nullptr);
    EXPECT_EQ(before->ranges.Slot(0), record);
}

TEST(EngineRecord, StartsWithItsInitialValues) {
    tolvane::testing::EngineHarness h;
    const Engine& engine = h.engine;
    EXPECT_EQ(engine.access.userName, "user");
    EXPECT_EQ(engine.access.password, "quilbent");
    EXPECT_EQ(engine.progress.targetPath.Get(), "~temp.tmp");
    EXPECT_EQ(engine.StatusText(), "Ready");
    EXPECT_EQ(engine.progress.mode.load(), TransferMode::Parts);
    EXPECT_EQ(engine.access.sendTimeout.load(), 60000);
    EXPECT_TRUE(engine.scheduler.Running());
    EXPECT_FALSE(engine.progress.currentEntry.load().Valid());
    for (int i = 0; i < kPartCount; ++i) EXPECT_EQ(engine.Current()->ranges.Slot(i), nullptr);
}

}  // namespace
}  // namespace tolvane
