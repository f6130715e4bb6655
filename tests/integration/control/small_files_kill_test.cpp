// Many small files one after another in a program that keeps its queue file, killed with SIGKILL
// at moments that land while one file is being made durable and the next is already asked for:
// after each kill every target's name holds nothing or the whole file, the queue file is whole,
// and no row it says is completed lacks its whole, marked file; the run after the last kill
// finishes every file identical.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/origin_attribute.h"
#include "tests/fixtures/download_process.h"
#include "tests/fixtures/engine_harness.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/queue_process.h"
#include "tests/fixtures/temp_dir.h"
#include "tracking/data_file.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

constexpr int kFiles = 40;

int FilesPresent(const std::vector<std::string>& targets) {
    int n = 0;
    for (const std::string& target : targets) n += testing::FileExists(target) ? 1 : 0;
    return n;
}

TEST(SmallFilesKill, KilledWhileOneFinishesAndTheNextStartsLeavesNothingHalfDone) {
    TempDir home;
    TempDir downloads;
    testing::FaultServer server;
    std::vector<std::string> urls;
    std::vector<std::string> targets;
    std::map<std::string, std::vector<char>> bodyOf;  // by target
    for (int i = 0; i < kFiles; ++i) {
        testing::FaultBehaviour file;
        file.body = testing::MakeBytes(64 * 1024, 60 + static_cast<uint32_t>(i));
        const std::string name = "s" + std::to_string(i) + ".bin";
        server.Set("/" + name, file);
        urls.push_back(server.Url("/" + name));
        targets.push_back(downloads.File(name));
        bodyOf[targets.back()] = file.body;
    }
    const std::string queueFile = QueueFilePath(DownloadFolder(home.Path()));

    // Files whole under their names before the kill of each round.
    const int present[] = {1, 6, 13, 22, 31};
    bool first = true;
    for (int wanted : present) {
        SCOPED_TRACE(wanted);
        const pid_t child =
            testing::StartQueueDownloads(home.Path(), downloads.Path(), 1, urls, first);
        ASSERT_GT(child, 0);
        // The queue file is there from the first list on, saved before any download starts.
        const bool reached = testing::WaitUntil(
            [&] { return FilesPresent(targets) >= wanted && testing::FileExists(queueFile); }, 120s);
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        ASSERT_TRUE(reached);
        first = false;

        for (const std::string& target : targets) {
            if (testing::FileExists(target)) {
                EXPECT_TRUE(testing::ReadFile(target) == bodyOf[target]) << "unfinished " << target;
            }
        }
        const std::optional<std::vector<DownloadItem>> saved = testing::SavedQueueRows(queueFile);
        ASSERT_TRUE(saved) << "the queue file is not whole";
        EXPECT_EQ(saved->size(), static_cast<size_t>(kFiles));
        for (const DownloadItem& row : *saved) {
            if (row.state != DownloadState::Completed) continue;
            SCOPED_TRACE(row.target);
            ASSERT_TRUE(bodyOf.count(row.target));
            EXPECT_TRUE(testing::ReadFile(row.target) == bodyOf[row.target])
                << "said completed before its file was whole";
            CompletionMark mark;
            EXPECT_EQ(ReadCompletionMark(row.target, mark), OriginStatus::Recorded);
        }
    }

    const pid_t last = testing::StartQueueDownloads(home.Path(), downloads.Path(), 1, urls, false);
    ASSERT_GT(last, 0);
    EXPECT_EQ(testing::RunToEnd(last), 0);
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        EXPECT_TRUE(testing::ReadFile(target) == bodyOf[target]);
        EXPECT_FALSE(testing::FileExists(DataFilePath(target)));
    }
    const std::optional<std::vector<DownloadItem>> saved = testing::SavedQueueRows(queueFile);
    ASSERT_TRUE(saved);
    for (const DownloadItem& row : *saved) EXPECT_EQ(row.state, DownloadState::Completed);
}

}  // namespace
}  // namespace tolvane
