// The reuse, freeing and retiring of part records.

#include "engine/state/engine_state.h"

#include <gtest/gtest.h>

#include "platform/trace.h"
#include "tests/fixtures/engine_harness.h"

namespace tolvane {
namespace {

TEST(RecordLifecycle, ReuseFreeAndRetire) {
    tolvane::testing::EngineHarness h;
    PartRecord* first = h.engine.parts.PrepareMultipart(2);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(h.engine.parts.PrepareMultipart(2), first);  // clean records are reused in place

    // Force-closed and finished: freed, with its slot number in the trace.
    first->forceClosed.store(true);
    first->threadExited.store(true);
    TraceCapture trace;
    PartRecord* second = h.engine.parts.PrepareMultipart(2);
    EXPECT_TRUE(trace.Contains("\npart slot 2 freed"));
    EXPECT_EQ(h.engine.parts.Slot(2), second);
    EXPECT_TRUE(h.engine.parts.retired.empty());

    // Force-closed while its thread may still run: retired, never freed under it.
    second->forceClosed.store(true);
    PartRecord* third = h.engine.parts.PrepareMultipart(2);
    EXPECT_NE(third, second);
    ASSERT_EQ(h.engine.parts.retired.size(), 1u);
    EXPECT_EQ(h.engine.parts.retired[0], second);

    // A single-connection start never frees slot 0's displaced record.
    PartRecord* zero = h.engine.parts.PrepareSingle();
    zero->forceClosed.store(true);
    zero->threadExited.store(true);
    PartRecord* replacement = h.engine.parts.PrepareSingle();
    EXPECT_NE(replacement, zero);
    EXPECT_EQ(h.engine.parts.retired.size(), 2u);

    // At the end, finished records go; the one whose thread never finished stays.
    trace.Clear();
    h.engine.parts.FreeFinished();
    EXPECT_TRUE(trace.Contains("\nDeleted part record 1"));
    ASSERT_EQ(h.engine.parts.retired.size(), 1u);
    EXPECT_EQ(h.engine.parts.retired[0], second);
}

TEST(EngineRecord, StartsWithItsInitialValues) {
    tolvane::testing::EngineHarness h;
    const Engine& engine = h.engine;
    EXPECT_EQ(engine.access.userName, "user");
    EXPECT_EQ(engine.access.password, "quilbent");
    EXPECT_EQ(engine.progress.targetPath.Get(), "~temp.tmp");
    EXPECT_EQ(engine.progress.statusText.Get(), "Ready");
    EXPECT_EQ(engine.progress.mode.load(), TransferMode::Parts);
    EXPECT_EQ(engine.access.sendTimeout.load(), 60000);
    EXPECT_TRUE(engine.run.schedulerRunning.load());
    EXPECT_FALSE(engine.progress.currentEntry.load().Valid());
    for (int i = 0; i < kPartCount; ++i) EXPECT_EQ(engine.parts.Slot(i), nullptr);
}

}  // namespace
}  // namespace tolvane
