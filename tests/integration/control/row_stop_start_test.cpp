// A row's own Stop and Start: the stopped entry's download stops alone, its files kept, and no
// start takes it while the queue goes on; started again, it resumes to the identical file, ahead
// of the rows before it and even while the queue is stopped.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "control/download_controller.h"
#include "tests/fixtures/engine_harness.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using testing::FaultBehaviour;
using testing::TempDir;
using testing::WaitUntil;

std::optional<DownloadItem> RowOf(DownloadController& controller, EntryId entry) {
    for (const DownloadItem& row : controller.Snapshot().rows) {
        if (row.id == entry) return row;
    }
    return std::nullopt;
}

DownloadState StateOf(DownloadController& controller, EntryId entry) {
    const std::optional<DownloadItem> row = RowOf(controller, entry);
    return row ? row->state : DownloadState::Pending;
}

struct RowStopStart : ::testing::Test {
    void SetUp() override {
        ControllerOptions options;
        options.programFolder = home.Path();
        options.downloadFolder = downloads.Path();
        options.keepQueueFile = false;
        options.assumeNetwork = true;
        controller.emplace(host, std::move(options));
        controller->Open();
        controller->LaunchScheduler();
    }

    EntryId Add(const std::string& path, size_t size, uint32_t seed) {
        FaultBehaviour file;
        file.body = testing::MakeBytes(size, seed);
        bodies.push_back(file.body);
        server.Set(path, file);
        EXPECT_EQ(controller->AddUrl(server.Url(path)), AddResult::Added);
        return controller->FindUrl(server.Url(path));
    }

    bool Identical(EntryId entry, size_t body) {
        const std::optional<DownloadItem> row = RowOf(*controller, entry);
        return row && row->state == DownloadState::Completed &&
               testing::ReadFile(row->target) == bodies[body];
    }

    TempDir home;
    TempDir downloads;
    testing::FaultServer server;
    SilentViewHost host;
    std::vector<std::vector<char>> bodies;
    std::optional<DownloadController> controller;
};

TEST_F(RowStopStart, AStoppedRowIsPassedOverUntilStartedAndThenResumesWhole) {
    // Held slow by the limit, so the stop comes halfway through.
    controller->SetSpeedLimit(256 * 1024);
    const EntryId big = Add("/big.bin", 4 * 1024 * 1024, 7);
    const EntryId next = Add("/next.bin", 300 * 1024, 8);
    controller->StartDownloads();
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::optional<DownloadItem> row = RowOf(*controller, big);
            return row && row->state == DownloadState::InProgress && row->done > 0;
        },
        60s));

    ASSERT_TRUE(controller->StopEntry(big));
    EXPECT_TRUE(controller->IsEntryHeld(big));
    // The queue goes on without it: the next row is fetched while the stopped one waits.
    controller->SetSpeedLimit(0);
    ASSERT_TRUE(WaitUntil([&] { return Identical(next, 1); }, 60s));
    const ViewSnapshot stopped = controller->Snapshot();
    EXPECT_TRUE(stopped.IsHeld(big));
    EXPECT_FALSE(stopped.stopAll);
    EXPECT_FALSE(stopped.downloadBusy);
    const std::optional<DownloadItem> halfway = RowOf(*controller, big);
    ASSERT_TRUE(halfway);
    EXPECT_EQ(halfway->state, DownloadState::PartiallyCompleted);
    EXPECT_GT(halfway->done, 0u);
    EXPECT_LT(halfway->done, bodies[0].size());

    // Started by itself, it resumes where it stood and comes out whole.
    ASSERT_TRUE(controller->StartEntry(big));
    EXPECT_FALSE(controller->IsEntryHeld(big));
    ASSERT_TRUE(WaitUntil([&] { return Identical(big, 0); }, 60s));
}

// The toolbar's Stop stops everything; a row started by itself then runs alone, and the rows
// before it stay where they are.
TEST_F(RowStopStart, ARowStartedWhileTheQueueIsStoppedRunsAloneAndFirst) {
    const EntryId first = Add("/first.bin", 200 * 1024, 11);
    const EntryId second = Add("/second.bin", 200 * 1024, 12);
    const EntryId third = Add("/third.bin", 200 * 1024, 13);
    controller->StopDownloads();
    ASSERT_TRUE(controller->StopEntry(second));
    ASSERT_TRUE(controller->StartEntry(third));
    ASSERT_TRUE(WaitUntil([&] { return Identical(third, 2); }, 60s));
    ASSERT_TRUE(WaitUntil([&] { return !controller->Snapshot().downloadBusy; }, 30s));
    EXPECT_EQ(StateOf(*controller, first), DownloadState::Pending);
    EXPECT_EQ(StateOf(*controller, second), DownloadState::Pending);
    EXPECT_TRUE(controller->Snapshot().stopAll);

    // Start Download goes on with the queue; the held row stays out of it.
    controller->StartDownloads();
    ASSERT_TRUE(WaitUntil([&] { return Identical(first, 0); }, 60s));
    ASSERT_TRUE(WaitUntil([&] { return !controller->Snapshot().downloadBusy; }, 30s));
    EXPECT_EQ(StateOf(*controller, second), DownloadState::Pending);
    EXPECT_TRUE(controller->IsEntryHeld(second));
    EXPECT_FALSE(controller->StopEntry(EntryId{}));
}

// A row started by itself while another such row still runs in the stopped queue waits for it,
// then runs: its start is not lost to the busy lane. The row nobody started stays as it was.
TEST_F(RowStopStart, ARowStartedWhileAnotherRunsInAStoppedQueueFollowsIt) {
    const EntryId untouched = Add("/untouched.bin", 200 * 1024, 21);
    const EntryId running = Add("/running.bin", 2 * 1024 * 1024, 22);
    const EntryId follows = Add("/follows.bin", 200 * 1024, 23);
    controller->StopDownloads();
    // Slow enough that the second row is started while the first still runs.
    controller->SetSpeedLimit(512 * 1024);
    ASSERT_TRUE(controller->StartEntry(running));
    ASSERT_TRUE(WaitUntil([&] { return StateOf(*controller, running) == DownloadState::InProgress; },
                          30s));
    ASSERT_TRUE(controller->StartEntry(follows));
    ASSERT_TRUE(WaitUntil([&] { return Identical(running, 1); }, 60s));
    controller->SetSpeedLimit(0);
    ASSERT_TRUE(WaitUntil([&] { return Identical(follows, 2); }, 60s));
    ASSERT_TRUE(WaitUntil([&] { return !controller->Snapshot().downloadBusy; }, 30s));
    EXPECT_EQ(StateOf(*controller, untouched), DownloadState::Pending);
    EXPECT_TRUE(controller->Snapshot().stopAll);
}

}  // namespace
}  // namespace tolvane
