// What the engine hands the front ends about its lanes: the running downloads in the order they
// started, their ranges only once they are theirs, and the speed graph a start resets.

#include <gtest/gtest.h>

#include "engine/state/engine_state.h"
#include "tests/fixtures/engine_harness.h"

namespace tolvane {
namespace {

void MarkRunning(DownloadLane& lane, EntryId entry, uint64_t startNumber) {
    lane.progress.currentEntry.store(entry);
    lane.progress.startNumber.store(startNumber);
    lane.progress.busy.store(true);
}

TEST(LaneViews, RunningDownloadsInTheOrderTheyStartedAndTheLastStartedWhenNoneRuns) {
    testing::EngineHarness h;
    Engine& engine = h.engine;
    EXPECT_TRUE(engine.RunningDownloads().empty());
    EXPECT_EQ(&engine.LastStarted(), &engine);

    const EntryId first = EntryId::Next();
    const EntryId second = EntryId::Next();
    const EntryId third = EntryId::Next();
    // Lanes are taken in any order; the list follows the starts.
    MarkRunning(engine.Lane(2), first, 1);
    MarkRunning(engine.Lane(0), second, 2);
    MarkRunning(engine.Lane(1), third, 3);
    engine.Lane(1).progress.rate.store(2048.0);
    std::vector<RunningDownloadView> running = engine.RunningDownloads();
    ASSERT_EQ(running.size(), 3u);
    EXPECT_EQ(running[0].entry, first);
    EXPECT_EQ(running[1].entry, second);
    EXPECT_EQ(running[2].entry, third);
    EXPECT_EQ(running[2].rate, 2048.0);

    // Once every download ended, the last one started is the one still described, though it
    // ended first.
    engine.Lane(1).progress.busy.store(false);
    running = engine.RunningDownloads();
    ASSERT_EQ(running.size(), 2u);
    EXPECT_EQ(running[1].entry, second);
    engine.Lane(0).progress.busy.store(false);
    engine.Lane(2).progress.busy.store(false);
    EXPECT_TRUE(engine.RunningDownloads().empty());
    EXPECT_EQ(&engine.LastStarted(), &engine.Lane(1));
    EXPECT_EQ(engine.LastStarted().View().entry, third);
}

TEST(LaneViews, RangesOnlyWhileTheDownloadRunsAndTransfers) {
    testing::EngineHarness h;
    DownloadLane& lane = h.engine.Lane(1);
    const std::shared_ptr<Download> download = lane.BeginDownload(EntryId::Next());
    for (int i = 0; i < kPartCount; ++i) {
        PartRecord* record = download->ranges.PrepareMultipart(i);
        record->startload.store(i * 100);
        record->endload.store(i * 100 + 99);
        record->bytesDone.store(i);
    }
    struct Case {
        bool busy;
        RunPhase phase;
        TransferMode mode;
        size_t ranges;
    };
    const Case cases[] = {
        {false, RunPhase::Transferring, TransferMode::Parts, 0},
        {true, RunPhase::Connecting, TransferMode::Parts, 0},
        {true, RunPhase::Joining, TransferMode::Parts, 0},
        {true, RunPhase::Transferring, TransferMode::Parts, kPartCount},
        {true, RunPhase::Transferring, TransferMode::Single, 1},
    };
    for (const Case& c : cases) {
        lane.progress.busy.store(c.busy);
        lane.progress.phase.store(c.phase);
        lane.progress.mode.store(c.mode);
        const RunningDownloadView view = lane.View();
        EXPECT_EQ(view.phase, c.phase);
        EXPECT_EQ(view.singleConnection, c.mode == TransferMode::Single);
        ASSERT_EQ(view.ranges.size(), c.ranges) << static_cast<int>(c.phase);
        for (size_t i = 0; i < view.ranges.size(); ++i) {
            EXPECT_EQ(view.ranges[i].startload, static_cast<int64_t>(i) * 100);
            EXPECT_EQ(view.ranges[i].bytesDone, static_cast<int64_t>(i));
        }
    }
}

TEST(LaneViews, AStartsResetOfTheSpeedGraphWinsOverALateSample) {
    testing::EngineHarness h;
    Engine& engine = h.engine;
    EXPECT_EQ(engine.GraphSamples(), 0);
    EXPECT_EQ(engine.GraphScale(), 120.0);

    engine.StoreSpeedGraph(0, 1, std::nullopt);
    EXPECT_EQ(engine.GraphSamples(), 1);
    EXPECT_EQ(engine.GraphScale(), 120.0);
    engine.StoreSpeedGraph(1, 2, 60.0);
    EXPECT_EQ(engine.GraphSamples(), 2);
    EXPECT_EQ(engine.GraphScale(), 60.0);

    // A start resets the graph between the sample's read and its store.
    engine.progress.graphScale.store(120.0);
    engine.progress.graphSamples.store(0);
    engine.StoreSpeedGraph(2, 3, 30.0);
    EXPECT_EQ(engine.GraphSamples(), 0);
    EXPECT_EQ(engine.GraphScale(), 120.0);
}

// The list has one status line: a text any lane writes (a checksum verified by the second of two
// downloads) is the one the front end shows, until the next writer.
TEST(LaneViews, EveryLaneWritesTheOneStatusLine) {
    testing::EngineHarness h;
    Engine& engine = h.engine;
    engine.Lane(3).SetStatusText("Checksum verified: b.bin");
    EXPECT_EQ(engine.StatusText(), "Checksum verified: b.bin");
    EXPECT_EQ(engine.Lane(1).StatusText(), "Checksum verified: b.bin");
    engine.SetStatusText("Download Stopped");
    EXPECT_EQ(engine.Lane(3).StatusText(), "Download Stopped");
}

}  // namespace
}  // namespace tolvane
