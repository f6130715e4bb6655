// Three downloads at once in a program that keeps its queue file, killed with SIGKILL while all
// three run, round after round: after each kill every range counts only bytes its data file
// holds, no target's name holds an unfinished file and the queue file is whole with the three
// entries; the run after the last kill finishes all three identical.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/fixtures/download_process.h"
#include "tests/fixtures/engine_harness.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/queue_process.h"
#include "tests/fixtures/temp_dir.h"
#include "tracking/data_file.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using testing::BytesOnDisk;
using testing::TempDir;

constexpr int kAtOnce = 3;

// The URLs of rows in order of name (new rows go on top, so the list runs backwards).
std::vector<std::string> UrlsOf(const std::vector<DownloadItem>& rows) {
    std::vector<std::string> urls;
    for (const DownloadItem& row : rows) urls.push_back(row.url);
    std::sort(urls.begin(), urls.end());
    return urls;
}

TEST(AtOnceKill, ThreeDownloadsKilledWhileAllRunResumeToIdenticalFiles) {
    TempDir home;
    TempDir downloads;
    testing::FaultServer server;
    std::vector<std::string> urls;
    std::vector<std::string> targets;
    std::vector<std::vector<char>> bodies;
    for (int i = 0; i < kAtOnce; ++i) {
        testing::FaultBehaviour file;
        file.body = testing::MakeBytes(4 * 1024 * 1024, 40 + static_cast<uint32_t>(i));
        // Per connection, so every kill lands while all three are mid-way.
        file.throttleBytesPerSec = 96 * 1024;
        const std::string path = "/f" + std::to_string(i) + ".bin";
        server.Set(path, file);
        urls.push_back(server.Url(path));
        targets.push_back(downloads.File("f" + std::to_string(i) + ".bin"));
        bodies.push_back(file.body);
    }
    const std::string queueFile = QueueFilePath(DownloadFolder(home.Path()));

    // Counted bytes each file must have before the kill of each round; a file already whole
    // counts as far enough.
    const uint64_t thresholds[] = {32 * 1024, 200 * 1024, 600 * 1024, 1200 * 1024};
    bool first = true;
    for (uint64_t threshold : thresholds) {
        SCOPED_TRACE(threshold);
        const pid_t child =
            testing::StartQueueDownloads(home.Path(), downloads.Path(), kAtOnce, urls, first);
        ASSERT_GT(child, 0);
        const bool reached = testing::WaitUntil(
            [&] {
                for (const std::string& target : targets) {
                    if (!testing::FileExists(target) && BytesOnDisk(target) < threshold) return false;
                }
                return true;
            },
            120s);
        if (first) {
            // All three had bytes before any was whole: they ran at the same time.
            for (const std::string& target : targets) EXPECT_FALSE(testing::FileExists(target));
        }
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        ASSERT_TRUE(reached) << "the three never all ran";
        first = false;

        for (size_t i = 0; i < targets.size(); ++i) {
            SCOPED_TRACE(targets[i]);
            if (testing::FileExists(targets[i])) {
                EXPECT_TRUE(testing::ReadFile(targets[i]) == bodies[i]) << "unfinished target";
            } else {
                testing::ExpectCountedBytesInTheDataFile(targets[i], bodies[i]);
            }
        }
        const std::optional<std::vector<DownloadItem>> saved = testing::SavedQueueRows(queueFile);
        ASSERT_TRUE(saved) << "the queue file is not whole: " << queueFile << " exists "
                           << testing::FileExists(queueFile);
        EXPECT_EQ(UrlsOf(*saved), urls);
    }

    const pid_t last =
        testing::StartQueueDownloads(home.Path(), downloads.Path(), kAtOnce, urls, false);
    ASSERT_GT(last, 0);
    EXPECT_EQ(testing::RunToEnd(last), 0);
    for (size_t i = 0; i < targets.size(); ++i) {
        SCOPED_TRACE(targets[i]);
        EXPECT_TRUE(testing::ReadFile(targets[i]) == bodies[i]);
        EXPECT_FALSE(testing::FileExists(DataFilePath(targets[i])));
    }
    const std::optional<std::vector<DownloadItem>> saved = testing::SavedQueueRows(queueFile);
    ASSERT_TRUE(saved);
    EXPECT_EQ(UrlsOf(*saved), urls);
    for (const DownloadItem& row : *saved) EXPECT_EQ(row.state, DownloadState::Completed);
}

}  // namespace
}  // namespace tolvane
