// The front ends' surface: snapshots taken while downloads start, stop, finish and retire their
// records; questions answered on a UI thread of the test's own; a shutdown that does not wait for
// an answer nobody will give.

#include "control/download_controller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "intake/url_adding.h"
#include "intake/user_settings.h"
#include "tests/fixtures/engine_harness.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using testing::FaultBehaviour;
using testing::ReadFile;
using testing::TempDir;
using testing::WaitUntil;

ControllerOptions TestOptions(const TempDir& home, const TempDir& downloads) {
    ControllerOptions options;
    options.programFolder = home.Path();
    options.downloadFolder = downloads.Path();
    options.keepQueueFile = false;
    options.assumeNetwork = true;
    return options;
}

bool AllCompleted(const ViewSnapshot& snapshot) {
    if (snapshot.downloadBusy) return false;
    for (const DownloadItem& row : snapshot.rows) {
        if (row.state != DownloadState::Completed) return false;
    }
    return true;
}

TEST(DownloadController, SnapshotsInATightLoopWhileDownloadsStartStopAndFinish) {
    TempDir home;
    TempDir downloads;
    testing::FaultServer server;
    FaultBehaviour slow;
    slow.body = testing::MakeBytes(1024 * 1024, 71);
    slow.throttleBytesPerSec = 256 * 1024;
    FaultBehaviour single = slow;
    single.honourRanges = false;
    server.Set("/a.bin", slow);
    server.Set("/b.bin", single);
    server.Set("/c.bin", slow);

    SilentViewHost host;
    DownloadController controller(host, TestOptions(home, downloads));
    std::atomic<int> changes{0};
    controller.SetChangeListener([&] { changes.fetch_add(1); });
    controller.Open();
    for (const char* path : {"/c.bin", "/b.bin", "/a.bin"}) {
        ASSERT_EQ(controller.AddUrl(server.Url(path)), AddResult::Added);
    }

    std::atomic<bool> done{false};
    std::atomic<int> snapshots{0};
    std::atomic<int> oddities{0};
    std::thread painter([&] {
        while (!done.load()) {
            const ViewSnapshot s = controller.Snapshot();
            snapshots.fetch_add(1);
            if (s.rows.size() != 3) oddities.fetch_add(1);
            if (!s.parts.empty() && s.parts.size() != 1 && s.parts.size() != kPartCount) {
                oddities.fetch_add(1);
            }
            if (s.parts.size() == kPartCount) {
                for (const PartSnapshot& part : s.parts) {
                    if (part.bytesDone < 0 || part.bytesDone > part.Length()) oddities.fetch_add(1);
                }
            }
        }
    });

    controller.LaunchScheduler();
    // Stop and start again a few times, so force-closed records are retired and freed while the
    // painter copies the slots.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(WaitUntil([&] { return controller.Snapshot().PartsDone() > 64 * 1024; }, 30s));
        controller.StopDownloads();
        ASSERT_TRUE(WaitUntil([&] { return !controller.Snapshot().downloadBusy; }, 10s));
        controller.StartDownloads();
    }
    ASSERT_TRUE(WaitUntil([&] { return AllCompleted(controller.Snapshot()); }, 90s));
    done.store(true);
    painter.join();

    EXPECT_EQ(oddities.load(), 0);
    EXPECT_GT(snapshots.load(), 100);
    EXPECT_GT(changes.load(), 0);
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
        EXPECT_TRUE(ReadFile(downloads.File(name)) == slow.body) << name;
    }
    // The engine keeps the entries' counts; no front end writes them.
    for (const DownloadItem& row : controller.Snapshot().rows) EXPECT_EQ(row.done, slow.body.size());
}

// Questions go to a "UI thread" (the test's own) and wait for its answer, unless the shutdown
// has begun; then they answer "cancelled" at once, as the window's host must.
class UiThreadHost : public SilentViewHost {
public:
    std::optional<std::string> AskSavePath(const std::string&, const std::string&,
                                           const std::string&, bool) override {
        std::unique_lock<std::mutex> lock(mutex_);
        if (shutdown_) return std::nullopt;
        asked_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return answered_ || shutdown_; });
        asked_ = false;
        if (!answered_) return std::nullopt;
        answered_ = false;
        return answer_;
    }
    void BeginShutdown() override {
        std::lock_guard<std::mutex> lock(mutex_);
        shutdown_ = true;
        changed_.notify_all();
    }
    bool WaitForQuestion(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return asked_; });
    }
    void Answer(std::optional<std::string> path) {
        std::lock_guard<std::mutex> lock(mutex_);
        answer_ = std::move(path);
        answered_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool asked_ = false;
    bool answered_ = false;
    bool shutdown_ = false;
    std::optional<std::string> answer_;
};

// A page that sends the browser on to an address with no usable file name: re-targeting needs
// the save dialog, asked from the monitor's thread.
struct RedirectToNamelessFile {
    RedirectToNamelessFile() {
        FaultBehaviour page;
        // A last segment that decodes to "..": only the dialog can name it.
        const std::string html = "<html><head><meta http-equiv=\"refresh\" content=\"0; url=" +
                                 server.Url(kNamelessPath) + "\"></head></html>";
        page.body.assign(html.begin(), html.end());
        page.honourRanges = false;
        server.Set("/page.htm", page);
        file.body = testing::MakeBytes(300000, 72);
        server.Set(kNamelessPath, file);
    }
    const std::string kNamelessPath = "/files/%2e%2e";
    FaultBehaviour file;
    testing::FaultServer server;
};

TEST(DownloadController, SaveDialogAnsweredOnTheUiThreadReTargetsTheEntry) {
    TempDir home;
    TempDir downloads;
    RedirectToNamelessFile site;
    UiThreadHost host;
    DownloadController controller(host, TestOptions(home, downloads));
    controller.Open();
    ASSERT_TRUE(controller.AddUrlAndStart(site.server.Url("/page.htm")));
    controller.LaunchScheduler();

    ASSERT_TRUE(host.WaitForQuestion(30s));
    // The UI thread stays free to look at the core while the monitor waits for it.
    EXPECT_EQ(controller.Snapshot().rows.size(), 1u);
    host.Answer(downloads.File("chosen.bin"));
    ASSERT_TRUE(WaitUntil([&] { return AllCompleted(controller.Snapshot()); }, 30s));
    EXPECT_TRUE(ReadFile(downloads.File("chosen.bin")) == site.file.body);
}

TEST(DownloadController, ShutdownWhileAQuestionIsOpenEndsPromptly) {
    TempDir home;
    TempDir downloads;
    RedirectToNamelessFile site;
    UiThreadHost host;
    auto controller = std::make_unique<DownloadController>(host, TestOptions(home, downloads));
    controller->Open();
    ASSERT_TRUE(controller->AddUrlAndStart(site.server.Url("/page.htm")));
    controller->LaunchScheduler();
    ASSERT_TRUE(host.WaitForQuestion(30s));

    // The UI thread shuts down instead of answering.
    const auto start = std::chrono::steady_clock::now();
    controller->Shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    controller.reset();
}

// A start that fails at once (the server refuses, or a server without ranges has no such file)
// tells the listener, so a front end that draws only when told shows Error.
TEST(DownloadController, AStartThatFailsAtOnceIsSignalled) {
    struct Case {
        std::string path;
        FaultBehaviour behaviour;
    };
    FaultBehaviour denied;
    denied.status = 401;
    FaultBehaviour gone;
    gone.status = 404;
    gone.honourRanges = false;
    const Case cases[] = {{"/denied.bin", denied}, {"/gone.bin", gone}};
    for (const Case& c : cases) {
        TempDir home;
        TempDir downloads;
        testing::FaultServer server;
        server.Set(c.path, c.behaviour);
        SilentViewHost host;
        DownloadController controller(host, TestOptions(home, downloads));
        std::mutex mutex;
        std::condition_variable told;
        bool changed = false;
        controller.SetChangeListener([&] {
            std::lock_guard<std::mutex> lock(mutex);
            changed = true;
            told.notify_all();
        });
        controller.Open();
        ASSERT_EQ(controller.AddUrl(server.Url(c.path)), AddResult::Added);
        controller.LaunchScheduler();
        controller.StartDownloads();
        // Drawn only when told, as the window does: each signal, one snapshot.
        DownloadState drawn = DownloadState::Pending;
        while (drawn != DownloadState::Error) {
            std::unique_lock<std::mutex> lock(mutex);
            if (!told.wait_for(lock, 20s, [&] { return changed; })) break;
            changed = false;
            lock.unlock();
            drawn = controller.Snapshot().rows.at(0).state;
        }
        EXPECT_EQ(drawn, DownloadState::Error) << c.path.size();
        controller.Shutdown();
    }
}

TEST(DownloadController, SpeedSamplesTakeEachNewRateOnceAndZerosWhileIdle) {
    TempDir home;
    TempDir downloads;
    testing::FaultServer server;
    FaultBehaviour slow;
    slow.body = testing::MakeBytes(4 * 1024 * 1024, 5);
    slow.throttleBytesPerSec = 128 * 1024;
    server.Set("/slow.bin", slow);

    SilentViewHost host;
    DownloadController controller(host, TestOptions(home, downloads));
    controller.Open();
    controller.SetStatusText("Move Up");
    EXPECT_EQ(controller.Snapshot().statusText, "Move Up");
    // Idle: zeros go in and the download's sample count is left alone.
    EXPECT_EQ(controller.PushSpeedSample().history, RateHistory{});
    EXPECT_EQ(controller.Snapshot().graphSamples, 0);

    ASSERT_TRUE(controller.AddUrlAndStart(server.Url("/slow.bin")));
    controller.LaunchScheduler();
    DownloadController::SpeedGraphView graph;
    ASSERT_TRUE(WaitUntil(
        [&] {
            graph = controller.PushSpeedSample();
            return graph.history[0] > 0.0;
        },
        20s));
    const ViewSnapshot snapshot = controller.Snapshot();
    EXPECT_EQ(snapshot.graphSamples, 1);
    EXPECT_EQ(graph.scale, 120.0);
    // The same rate is not taken twice: the next paint leaves the history as it is.
    const DownloadController::SpeedGraphView again = controller.PushSpeedSample();
    // (Unless the engine computed another rate in between, which the count would show.)
    if (controller.Snapshot().graphSamples == 1) {
        EXPECT_EQ(again.history, graph.history);
    }
    controller.StopDownloads();
    ASSERT_TRUE(WaitUntil([&] { return !controller.Snapshot().downloadBusy; }, 5s));
    EXPECT_EQ(controller.PushSpeedSample().history[0], 0.0);
}

// The limit the window sets is kept in the program folder and in force again at the next start;
// a command-line run neither reads nor writes it.
TEST(DownloadController, SpeedLimitIsKeptWithTheUsersSettings) {
    TempDir home;
    TempDir downloads;
    SilentViewHost host;
    ControllerOptions kept = TestOptions(home, downloads);
    kept.keepQueueFile = true;
    {
        DownloadController window(host, kept);
        window.Open();
        EXPECT_EQ(window.SpeedLimit(), 0);
        window.SetSpeedLimit(512 * 1024);
        EXPECT_EQ(window.Snapshot().speedLimit, 512 * 1024);
    }
    EXPECT_EQ(testing::ReadText(home.File("settings.txt")), "speed-limit=524288\n");
    {
        DownloadController window(host, kept);
        window.Open();
        EXPECT_EQ(window.SpeedLimit(), 512 * 1024);
    }
    DownloadController command(host, TestOptions(home, downloads));
    command.Open();
    EXPECT_EQ(command.SpeedLimit(), 0);
    command.SetSpeedLimit(1024);
    EXPECT_EQ(testing::ReadText(home.File("settings.txt")), "speed-limit=524288\n");
}

// How many downloads run at once is kept like the limit; a stored value out of range or not a
// number counts as one.
TEST(DownloadController, DownloadsAtOnceIsKeptWithTheUsersSettings) {
    TempDir home;
    TempDir downloads;
    SilentViewHost host;
    ControllerOptions kept = TestOptions(home, downloads);
    kept.keepQueueFile = true;
    {
        DownloadController window(host, kept);
        window.Open();
        EXPECT_EQ(window.DownloadsAtOnce(), 1);
        window.SetDownloadsAtOnce(3);
        EXPECT_EQ(window.Snapshot().downloadsAtOnce, 3);
        window.SetDownloadsAtOnce(9);
        EXPECT_EQ(window.DownloadsAtOnce(), 5);
    }
    EXPECT_EQ(testing::ReadText(home.File("settings.txt")), "downloads-at-once=5\n");
    const struct {
        const char* stored;
        int read;
    } cases[] = {{"2", 2}, {"5", 5}, {"0", 1}, {"6", 1}, {"-3", 1}, {"two", 1}, {"", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(WriteUserSetting(home.Path(), "downloads-at-once", c.stored));
        DownloadController window(host, kept);
        window.Open();
        EXPECT_EQ(window.DownloadsAtOnce(), c.read);
    }
}

}  // namespace
}  // namespace tolvane
