// The reuse, freeing and retiring of part records.

#include "engine/state/engine_state.h"

#include <gtest/gtest.h>

#include "platform/trace.h"
#include "tests/fixtures/engine_harness.h"

namespace tolvane {
namespace {

TEST(RecordLifecycle, ReuseFreeAndRetire) {
    tolvane::testing::EngineHarness h;
    PartRecord* first = PrepareMultipartSlot(h.engine, 2);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(PrepareMultipartSlot(h.engine, 2), first);  // clean records are reused in place

    // Force-closed and finished: freed, with its slot number in the trace.
    first->forceClosed.store(true);
    first->threadExited.store(true);
    TraceCapture trace;
    PartRecord* second = PrepareMultipartSlot(h.engine, 2);
    EXPECT_TRUE(trace.Contains("\npart slot 2 freed"));
    EXPECT_EQ(h.engine.Slot(2), second);
    EXPECT_TRUE(h.engine.retiredRecords.empty());

    // Force-closed while its thread may still run: retired, never freed under it.
    second->forceClosed.store(true);
    PartRecord* third = PrepareMultipartSlot(h.engine, 2);
    EXPECT_NE(third, second);
    ASSERT_EQ(h.engine.retiredRecords.size(), 1u);
    EXPECT_EQ(h.engine.retiredRecords[0], second);

    // A single-connection start never frees slot 0's displaced record.
    PartRecord* zero = PrepareSingleSlot(h.engine);
    zero->forceClosed.store(true);
    zero->threadExited.store(true);
    PartRecord* replacement = PrepareSingleSlot(h.engine);
    EXPECT_NE(replacement, zero);
    EXPECT_EQ(h.engine.retiredRecords.size(), 2u);

    // At the end, finished records go; the one whose thread never finished stays.
    trace.Clear();
    FreeFinishedRecords(h.engine);
    EXPECT_TRUE(trace.Contains("\nDeleted part record 1"));
    ASSERT_EQ(h.engine.retiredRecords.size(), 1u);
    EXPECT_EQ(h.engine.retiredRecords[0], second);
}

TEST(EngineRecord, StartsWithItsInitialValues) {
    tolvane::testing::EngineHarness h;
    const Engine& e = h.engine;
    EXPECT_EQ(e.userName, "user");
    EXPECT_EQ(e.password, "quilbent");
    EXPECT_EQ(e.targetPath.Get(), "~temp.tmp");
    EXPECT_EQ(e.statusText.Get(), "Ready");
    EXPECT_EQ(e.downloadMode.load(), TransferMode::Parts);
    EXPECT_EQ(e.sendTimeout.load(), 60000);
    EXPECT_TRUE(e.schedulerRunning.load());
    EXPECT_EQ(e.currentIndex.load(), -1);
    for (int i = 0; i < kPartCount; ++i) EXPECT_EQ(e.Slot(i), nullptr);
}

}  // namespace
}  // namespace tolvane
