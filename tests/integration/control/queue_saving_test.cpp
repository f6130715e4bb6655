// The window's queue file follows every command and the engine's own changes while the program
// runs, not only at the exit; a controller that keeps no queue file writes none.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "control/download_controller.h"
#include "intake/queue_file.h"
#include "tracking/download_lock.h"
#include "tracking/tracking_paths.h"
#include "tests/fixtures/engine_harness.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using testing::FaultBehaviour;
using testing::TempDir;
using testing::WaitUntil;

class YesViewHost : public SilentViewHost {
public:
    bool AskYesNo(const std::string&, const std::string&) override { return true; }
};

struct SavedQueue {
    std::vector<DownloadItem> rows;
    std::string root;
};

SavedQueue ReadBack(const std::string& path) {
    SavedQueue saved;
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return saved;
    DownloadQueue queue;
    ReadQueue(in, queue, saved.root);
    std::fclose(in);
    saved.rows = queue.Snapshot();
    return saved;
}

std::vector<std::string> FileNames(const SavedQueue& saved) {
    std::vector<std::string> names;
    for (const DownloadItem& row : saved.rows) {
        names.push_back(row.url.substr(row.url.rfind('/') + 1));
    }
    return names;
}

ControllerOptions Options(const TempDir& home, const TempDir& downloads, bool keepQueueFile) {
    ControllerOptions options;
    options.programFolder = home.Path();
    options.downloadFolder = downloads.Path();
    options.keepQueueFile = keepQueueFile;
    options.assumeNetwork = true;
    return options;
}

TEST(QueueSaving, EveryCommandReachesTheQueueFileWhileTheWindowRuns) {
    TempDir home;
    TempDir downloads;
    YesViewHost host;
    DownloadController controller(host, Options(home, downloads, true));
    controller.Open();
    const std::string path = home.File("savedata.dat");
    auto fileShows = [&](const std::function<bool(const SavedQueue&)>& check) {
        return WaitUntil([&] { return check(ReadBack(path)); }, 30s);
    };

    for (const char* name : {"a.zip", "b.zip", "c.zip"}) {
        ASSERT_EQ(controller.AddUrl(std::string("http://127.0.0.1:9/") + name), AddResult::Added);
    }
    // Asked: the file holds the adds (each put on top) when the call returns.
    ASSERT_TRUE(controller.SaveQueueNow());
    EXPECT_EQ(FileNames(ReadBack(path)), (std::vector<std::string>{"c.zip", "b.zip", "a.zip"}));

    // Unasked: each command lands on its own.
    ASSERT_TRUE(controller.MoveEntryDown(controller.EntryAt(0)));
    EXPECT_TRUE(fileShows([](const SavedQueue& f) {
        return FileNames(f) == std::vector<std::string>{"b.zip", "c.zip", "a.zip"};
    }));
    ASSERT_TRUE(controller.DeleteEntry(controller.EntryAt(1), FileFate::Keep));
    EXPECT_TRUE(fileShows([](const SavedQueue& f) {
        return FileNames(f) == std::vector<std::string>{"b.zip", "a.zip"};
    }));
    const std::string chosen = home.File("Chosen");
    ASSERT_EQ(mkdir(chosen.c_str(), 0755), 0);
    controller.SetDownloadFolder(chosen);
    EXPECT_TRUE(fileShows([&](const SavedQueue& f) { return f.root == chosen; }));
    ASSERT_TRUE(controller.RemoveAllItems(FileFate::Keep));
    EXPECT_TRUE(fileShows([](const SavedQueue& f) { return f.rows.empty(); }));
    controller.Shutdown();
    EXPECT_FALSE(controller.SaveQueueNow());
}

// A download's start and completion are the engine's changes; they reach the file unasked.
TEST(QueueSaving, ADownloadsCompletionReachesTheQueueFileUnasked) {
    TempDir home;
    TempDir downloads;
    testing::FaultServer server;
    FaultBehaviour file;
    file.body = testing::MakeBytes(600 * 1024, 91);
    file.throttleBytesPerSec = 512 * 1024;
    server.Set("/file.bin", file);
    YesViewHost host;
    DownloadController controller(host, Options(home, downloads, true));
    controller.Open();
    ASSERT_TRUE(controller.AddUrlAndStart(server.Url("/file.bin")));
    controller.LaunchScheduler();
    const std::string path = home.File("savedata.dat");
    EXPECT_TRUE(WaitUntil(
        [&] {
            const SavedQueue saved = ReadBack(path);
            return saved.rows.size() == 1 && saved.rows[0].state == DownloadState::Completed &&
                   saved.rows[0].done == file.body.size() && saved.rows[0].size == file.body.size();
        },
        60s));
    EXPECT_TRUE(testing::ReadFile(downloads.File("file.bin")) == file.body);
}

// The file said Completed while the program was killed before the target settled (its file
// information and parts still beside it): the next start resumes the entry to the server's
// bytes and clears the leftovers. A completed entry without them stays as it is, and loses a
// lock file its run never let go.
TEST(QueueSaving, ACompletionWhoseFilesDidNotSettleIsFinishedAtTheNextStart) {
    TempDir home;
    TempDir downloads;
    testing::FaultServer server;
    FaultBehaviour file;
    file.body = testing::MakeBytes(2 * 1024 * 1024, 92);
    file.throttleBytesPerSec = 512 * 1024;
    server.Set("/file.bin", file);
    YesViewHost host;
    {
        DownloadController first(host, Options(home, downloads, true));
        first.Open();
        ASSERT_TRUE(first.AddUrlAndStart(server.Url("/file.bin")));
        first.LaunchScheduler();
        ASSERT_TRUE(WaitUntil(
            [&] {
                const ViewSnapshot s = first.Snapshot();
                return s.rows.size() == 1 && s.rows[0].done > 256 * 1024;
            },
            60s));
    }
    const std::string path = home.File("savedata.dat");
    const std::string done = downloads.File("done.bin");
    const std::string doneUrl = "http://127.0.0.1:9/done.bin";
    testing::WriteFile(done, std::string("finished before"));
    {
        // A lock its run never let go: the file stays (a link to it is put back once the lock
        // removed its name), nobody holds it.
        LockResult why = LockResult::Failed;
        int error = 0;
        std::unique_ptr<DownloadLock> lock = DownloadLock::Take(done, doneUrl, why, error);
        ASSERT_TRUE(lock);
        ASSERT_EQ(link(LockPath(done).c_str(), (done + ".kept").c_str()), 0);
        lock.reset();
        ASSERT_EQ(rename((done + ".kept").c_str(), LockPath(done).c_str()), 0);
    }
    {
        DownloadQueue queue;
        DownloadFolder folder(home.Path());
        ASSERT_EQ(LoadQueueFile(path, queue, folder), 0);
        ASSERT_EQ(queue.Count(), 1);
        queue.SetState(0, DownloadState::Completed);
        queue.Append(DownloadItem{doneUrl, done, DownloadState::Completed});
        ASSERT_TRUE(SaveQueueFile(path, queue, folder));
    }

    DownloadController next(host, Options(home, downloads, true));
    next.Open();
    const ViewSnapshot reopened = next.Snapshot();
    ASSERT_EQ(reopened.rows.size(), 2u);
    EXPECT_EQ(reopened.rows[0].state, DownloadState::PartiallyCompleted);
    EXPECT_EQ(reopened.rows[1].state, DownloadState::Completed);
    EXPECT_FALSE(testing::FileExists(LockPath(done)));
    next.LaunchScheduler();
    ASSERT_TRUE(WaitUntil(
        [&] {
            const ViewSnapshot s = next.Snapshot();
            return !s.downloadBusy && s.rows.size() == 2 &&
                   s.rows[0].state == DownloadState::Completed;
        },
        60s));
    EXPECT_TRUE(testing::ReadFile(downloads.File("file.bin")) == file.body);
    // Only the files are left (and the folder check's probe file, which the load leaves).
    std::vector<std::string> left = testing::ListFolder(downloads.Path());
    std::erase(left, "testfile.txt");
    EXPECT_EQ(left, (std::vector<std::string>{"done.bin", "file.bin"}));
    EXPECT_EQ(next.Snapshot().rows[1].state, DownloadState::Completed);
}

// tolvane-cli's controller keeps no queue file: nothing is written, and SaveQueueNow says so.
TEST(QueueSaving, AControllerWithoutAQueueFileWritesNone) {
    TempDir home;
    TempDir downloads;
    YesViewHost host;
    {
        DownloadController controller(host, Options(home, downloads, false));
        controller.Open();
        ASSERT_EQ(controller.AddUrl("http://127.0.0.1:9/a.zip"), AddResult::Added);
        EXPECT_FALSE(controller.SaveQueueNow());
    }
    EXPECT_FALSE(testing::FileExists(home.File("savedata.dat")));
}

}  // namespace
}  // namespace tolvane
