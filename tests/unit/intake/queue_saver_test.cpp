// The queue file kept in step while the program runs: changes reach it unasked, a burst is one
// write, done bytes alone wait their period, and SaveNow answers only once the file holds what
// came before it.

#include "intake/queue_saver.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "intake/queue_file.h"
#include "platform/trace.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

struct SavedQueue {
    std::vector<DownloadItem> rows;
    std::string root;
    bool read = false;
};

SavedQueue ReadBack(const std::string& path) {
    SavedQueue saved;
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return saved;
    DownloadQueue queue;
    saved.read = ReadQueue(in, queue, saved.root) == 0;
    std::fclose(in);
    saved.rows = queue.Snapshot();
    return saved;
}

bool Until(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

using Names = std::vector<std::string>;

Names Urls(const std::vector<DownloadItem>& rows) {
    Names urls;
    for (const DownloadItem& row : rows) urls.push_back(row.url);
    return urls;
}

struct SaverSetup {
    TempDir home;
    DownloadQueue queue;
    DownloadFolder folder{home.Path()};
    std::string path = QueueFilePath(folder);
};

// Each change a user would miss lands in the file by itself, the saver never being asked.
TEST(QueueSaver, EveryChangeReachesTheFileUnasked) {
    SaverSetup s;
    const std::string chosen = s.home.File("Chosen");
    ASSERT_EQ(mkdir(chosen.c_str(), 0755), 0);
    QueueSaver saver(s.queue, s.folder, s.path);
    saver.Start();

    struct Case {
        const char* what;
        std::function<void()> change;
        std::function<bool(const SavedQueue&)> inFile;
    };
    const std::vector<Case> cases = {
        {"add", [&] { s.queue.Insert(0, "http://h/a.zip", "/d/a.zip"); },
         [](const SavedQueue& f) { return Urls(f.rows) == Names{"http://h/a.zip"}; }},
        {"second add", [&] { s.queue.Insert(1, "http://h/b.zip", "/d/b.zip"); },
         [](const SavedQueue& f) { return f.rows.size() == 2; }},
        {"move", [&] { s.queue.Swap(0); },
         [](const SavedQueue& f) {
             return Urls(f.rows) == Names{"http://h/b.zip", "http://h/a.zip"};
         }},
        {"state", [&] { s.queue.SetState(1, DownloadState::Completed); },
         [](const SavedQueue& f) {
             return f.rows.size() == 2 && f.rows[1].state == DownloadState::Completed;
         }},
        {"re-target", [&] { s.queue.Retarget(0, "http://h/c.zip", "/d/c.zip"); },
         [](const SavedQueue& f) { return !f.rows.empty() && f.rows[0].target == "/d/c.zip"; }},
        {"folder",
         [&] {
             s.folder.SetRoot(chosen);
             saver.FolderChanged();
         },
         [&](const SavedQueue& f) { return f.root == chosen; }},
        {"delete", [&] { s.queue.Remove(0); },
         [](const SavedQueue& f) { return Urls(f.rows) == Names{"http://h/a.zip"}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_TRUE(Until([&] {
            const SavedQueue saved = ReadBack(s.path);
            return saved.read && c.inFile(saved);
        }));
    }
    EXPECT_FALSE(testing::FileExists(s.path + ".tmp"));
}

// Changes that come together are written together; done bytes alone wait for their period, and
// SaveNow with nothing new writes nothing.
TEST(QueueSaver, ABurstOfChangesIsOneWrite) {
    SaverSetup s;
    QueueSaverTiming slow;
    slow.settle = 1h;
    slow.countsPeriod = 1h;
    QueueSaver saver(s.queue, s.folder, s.path, slow);
    saver.Start();
    for (int i = 0; i < 40; ++i) {
        s.queue.Insert(s.queue.Count(), "http://h/" + std::to_string(i), "/d/" + std::to_string(i));
        s.queue.SetState(i, DownloadState::Error);
        s.queue.SetDone(i, static_cast<uint64_t>(i) * 1000);
    }
    EXPECT_EQ(saver.Writes(), 0u);
    ASSERT_TRUE(saver.SaveNow());
    EXPECT_EQ(saver.Writes(), 1u);
    const SavedQueue saved = ReadBack(s.path);
    ASSERT_EQ(saved.rows.size(), 40u);
    EXPECT_EQ(saved.rows[39].state, DownloadState::Error);
    EXPECT_EQ(saved.rows[39].done, 39000u);

    ASSERT_TRUE(saver.SaveNow());
    EXPECT_EQ(saver.Writes(), 1u);

    for (uint64_t done = 1; done <= 200; ++done) s.queue.SetDone(0, done);
    ASSERT_TRUE(saver.SaveNow());
    EXPECT_EQ(saver.Writes(), 2u);
    EXPECT_EQ(ReadBack(s.path).rows[0].done, 200u);
}

// Done bytes alone reach the file once their period is over, without any other change.
TEST(QueueSaver, DoneBytesAloneAreWrittenAfterTheirPeriod) {
    SaverSetup s;
    s.queue.Insert(0, "http://h/a.zip", "/d/a.zip");
    ASSERT_TRUE(SaveQueueFile(s.path, s.queue, s.folder));
    QueueSaverTiming quick;
    quick.countsPeriod = 50ms;
    QueueSaver saver(s.queue, s.folder, s.path, quick);
    saver.Start();
    s.queue.SetDone(0, 4096);
    EXPECT_TRUE(Until([&] {
        const SavedQueue saved = ReadBack(s.path);
        return saved.rows.size() == 1 && saved.rows[0].done == 4096u;
    }));
}

// What the queue held at the start came from the file and is not written again; a saver that
// is not running, or cannot write, says so, and a failed write is tried again.
TEST(QueueSaver, SaveNowTellsWhetherTheFileHoldsTheQueue) {
    SaverSetup s;
    s.queue.Insert(0, "http://h/a.zip", "/d/a.zip");
    QueueSaverTiming quick;
    quick.retry = 20ms;
    {
        QueueSaver idle(s.queue, s.folder, s.path, quick);
        EXPECT_FALSE(idle.SaveNow());
        idle.Start();
        EXPECT_TRUE(idle.SaveNow());
        EXPECT_EQ(idle.Writes(), 0u);
        idle.Stop();
        EXPECT_FALSE(idle.SaveNow());
    }
    EXPECT_FALSE(testing::FileExists(s.path));

    const std::string later = s.home.File("later");
    const std::string path = later + "/savedata.dat";
    TraceCapture trace;
    QueueSaver saver(s.queue, s.folder, path, quick);
    saver.Start();
    s.queue.SetState(0, DownloadState::Error);
    EXPECT_FALSE(saver.SaveNow());  // no such folder
    EXPECT_FALSE(saver.SaveNow());
    ASSERT_EQ(mkdir(later.c_str(), 0700), 0);
    EXPECT_TRUE(Until([&] { return ReadBack(path).rows.size() == 1; }));
    EXPECT_TRUE(saver.SaveNow());
    // Told when the writes began to fail and when they worked again, not at every try.
    EXPECT_EQ(trace.Count("\nQueue file not written: " + path), 1);
    EXPECT_EQ(trace.Count("\nQueue file written again: " + path), 1);
}

// SaveNow from many threads while other threads change the queue: each answer covers the
// caller's own change.
TEST(QueueSaver, EachSaveNowCoversTheCallersChange) {
    SaverSetup s;
    QueueSaver saver(s.queue, s.folder, s.path);
    saver.Start();
    std::vector<std::thread> callers;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                const std::string url = "http://h/" + std::to_string(t) + "-" + std::to_string(i);
                s.queue.Insert(0, url, "/d/x");
                if (!saver.SaveNow()) failures.fetch_add(1);
                const std::vector<std::string> saved = Urls(ReadBack(s.path).rows);
                if (std::find(saved.begin(), saved.end(), url) == saved.end()) {
                    failures.fetch_add(1);
                }
            }
        });
    }
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(ReadBack(s.path).rows.size(), 20u);
}

}  // namespace
}  // namespace tolvane
