// Rows added, moved and deleted many times while a real download runs: the engine names its
// entry by id, so the running file comes out whole, every other row keeps its own state and
// bytes, and the queue file the saver keeps writing meanwhile is whole and says the same.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "control/download_controller.h"
#include "intake/queue_file.h"
#include "tests/fixtures/engine_harness.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using testing::FaultBehaviour;
using testing::TempDir;
using testing::WaitUntil;

std::optional<DownloadItem> RowOf(const ViewSnapshot& snapshot, const std::string& url) {
    for (const DownloadItem& row : snapshot.rows) {
        if (row.url == url) return row;
    }
    return std::nullopt;
}

// What the snapshot shows of the running download agrees with itself: one row in progress,
// the one the snapshot names, and it is the big file's.
void ExpectOneRunningRow(const ViewSnapshot& snapshot, EntryId running) {
    int inProgress = 0;
    for (const DownloadItem& row : snapshot.rows) {
        if (row.state == DownloadState::InProgress) ++inProgress;
    }
    EXPECT_EQ(inProgress, 1);
    EXPECT_EQ(snapshot.currentEntry, running);
    ASSERT_GE(snapshot.currentIndex, 0);
    EXPECT_EQ(snapshot.rows[static_cast<size_t>(snapshot.currentIndex)].id, running);
    EXPECT_EQ(snapshot.rows[static_cast<size_t>(snapshot.currentIndex)].state,
              DownloadState::InProgress);
}

TEST(RowsAroundADownload, AddedMovedAndDeletedRowsNeverTouchTheWrongEntry) {
    TempDir home;
    TempDir downloads;
    testing::FaultServer server;
    // Finished before the run, each with a size of its own to tell it by.
    const std::map<std::string, size_t> smallSizes = {
        {"/one.bin", 1000}, {"/two.bin", 3000}, {"/three.bin", 7000}, {"/four.bin", 12000}};
    std::map<std::string, std::vector<char>> bodies;
    uint32_t seed = 10;
    for (const auto& [path, size] : smallSizes) {
        FaultBehaviour small;
        small.body = testing::MakeBytes(size, ++seed);
        bodies[server.Url(path)] = small.body;
        server.Set(path, small);
    }
    FaultBehaviour big;
    big.body = testing::MakeBytes(8 * 1024 * 1024, 99);
    server.Set("/big.bin", big);
    const std::string bigUrl = server.Url("/big.bin");

    SilentViewHost host;
    ControllerOptions options;
    options.programFolder = home.Path();
    options.downloadFolder = downloads.Path();
    options.keepQueueFile = true;
    options.assumeNetwork = true;
    DownloadController controller(host, std::move(options));
    controller.Open();
    controller.LaunchScheduler();
    for (const auto& [url, body] : bodies) ASSERT_EQ(controller.AddUrl(url), AddResult::Added);
    controller.StartDownloads();
    ASSERT_TRUE(WaitUntil(
        [&] {
            const ViewSnapshot s = controller.Snapshot();
            if (s.downloadBusy) return false;
            for (const DownloadItem& row : s.rows) {
                if (row.state != DownloadState::Completed) return false;
            }
            return true;
        },
        60s));

    // Slow enough by the client's own limit that every change below happens while it runs;
    // lifted afterwards, so it then finishes at once.
    controller.SetSpeedLimit(64 * 1024);
    ASSERT_EQ(controller.AddUrl(bigUrl), AddResult::Added);
    const EntryId running = controller.FindUrl(bigUrl);
    ASSERT_TRUE(running.Valid());
    controller.StartDownloads();
    ASSERT_TRUE(WaitUntil(
        [&] {
            const ViewSnapshot s = controller.Snapshot();
            const std::optional<DownloadItem> row = RowOf(s, bigUrl);
            return row && row->state == DownloadState::InProgress && row->done > 0 &&
                   s.currentEntry == running;
        },
        60s));

    std::mt19937 random(20270103);
    auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
    std::vector<std::string> added;
    int deleted = 0;
    int moved = 0;
    for (int n = 0; n < 600; ++n) {
        const ViewSnapshot s = controller.Snapshot();
        const int rows = static_cast<int>(s.rows.size());
        const EntryId entry = s.rows[static_cast<size_t>(pick(rows))].id;
        switch (rows < 6 ? 0 : pick(5)) {
        case 0:
        case 1:
            if (rows < 40) {
                const std::string url = "http://127.0.0.1:9/added-" + std::to_string(n) + ".bin";
                ASSERT_EQ(controller.AddUrl(url), AddResult::Added);
                added.push_back(url);
            }
            break;
        case 2:
            // The running entry refuses; any other goes, its files kept.
            EXPECT_EQ(controller.DeleteEntry(entry, FileFate::Keep), entry != running);
            deleted += entry != running;
            break;
        case 3:
            moved += controller.MoveEntryUp(entry);
            break;
        default:
            moved += controller.MoveEntryDown(entry);
            break;
        }
        if (n % 25 == 0) ExpectOneRunningRow(controller.Snapshot(), running);
    }
    const ViewSnapshot during = controller.Snapshot();
    ExpectOneRunningRow(during, running);
    EXPECT_GT(deleted, 0);
    EXPECT_GT(moved, 0);
    EXPECT_GT(added.size(), 0u);

    controller.SetSpeedLimit(0);
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::optional<DownloadItem> row = RowOf(controller.Snapshot(), bigUrl);
            return row && row->state == DownloadState::Completed;
        },
        120s));
    // The added rows point nowhere; what the scheduler does with them next is not the point.
    controller.StopDownloads();
    ASSERT_TRUE(WaitUntil([&] { return !controller.Snapshot().downloadBusy; }, 60s));

    const ViewSnapshot after = controller.Snapshot();
    const std::optional<DownloadItem> bigRow = RowOf(after, bigUrl);
    ASSERT_TRUE(bigRow);
    EXPECT_EQ(bigRow->id, running);
    EXPECT_EQ(bigRow->size, big.body.size());
    EXPECT_EQ(bigRow->done, big.body.size());
    EXPECT_TRUE(testing::ReadFile(bigRow->target) == big.body) << bigRow->target;
    for (const DownloadItem& row : after.rows) {
        if (row.url == bigUrl) continue;
        SCOPED_TRACE(row.url);
        if (const auto body = bodies.find(row.url); body != bodies.end()) {
            EXPECT_EQ(row.state, DownloadState::Completed);
            EXPECT_EQ(row.size, body->second.size());
            EXPECT_EQ(row.done, body->second.size());
            EXPECT_TRUE(testing::ReadFile(row.target) == body->second);
        } else {
            // Never fetched: nothing of the running download's may have landed here.
            EXPECT_NE(std::find(added.begin(), added.end(), row.url), added.end());
            EXPECT_NE(row.state, DownloadState::Completed);
            EXPECT_NE(row.state, DownloadState::InProgress);
            EXPECT_EQ(row.size, 0u);
            EXPECT_EQ(row.done, 0u);
        }
    }

    // The file the saver kept writing through all of it is whole and holds the list as it is.
    ASSERT_TRUE(controller.SaveQueueNow());
    const ViewSnapshot saved = controller.Snapshot();
    DownloadQueue fromFile;
    std::string root;
    FILE* in = std::fopen(QueueFilePath(DownloadFolder(home.Path())).c_str(), "rb");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(ReadQueue(in, fromFile, root), 0);
    std::fclose(in);
    const std::vector<DownloadItem> stored = fromFile.Snapshot();
    ASSERT_EQ(stored.size(), saved.rows.size());
    for (size_t i = 0; i < stored.size(); ++i) {
        SCOPED_TRACE(saved.rows[i].url);
        EXPECT_EQ(stored[i].url, saved.rows[i].url);
        EXPECT_EQ(stored[i].target, saved.rows[i].target);
        EXPECT_EQ(stored[i].state, saved.rows[i].state);
        EXPECT_EQ(stored[i].size, saved.rows[i].size);
        EXPECT_EQ(stored[i].done, saved.rows[i].done);
    }
}

}  // namespace
}  // namespace tolvane
