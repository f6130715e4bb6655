// Each start is a download of its own, which ends in one phase and one queue state.

#include "engine/state/download.h"

#include <gtest/gtest.h>

#include <thread>

#include "engine/scheduler.h"
#include "platform/trace.h"
#include "tests/fixtures/engine_harness.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/nginx_server.h"
#include "tests/fixtures/temp_dir.h"
#include "tracking/tracking_paths.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using testing::EngineHarness;
using testing::FaultBehaviour;
using testing::TempDir;
using testing::WaitUntil;

// A finished start or download: nothing busy, its lock gone, its phase one of the ends.
void ExpectEnded(EngineHarness& h, const Download& download, const std::string& target) {
    EXPECT_FALSE(h.engine.progress.busy.load());
    EXPECT_TRUE(IsEnd(download.Phase()));
    EXPECT_FALSE(testing::FileExists(LockPath(target)));
}

TEST(DownloadPhase, EachEndHasItsPhaseAndState) {
    TempDir served;
    const std::vector<char> bytes = testing::MakeBytes(3 * 1024 * 1024, 71);
    testing::WriteFile(served.File("whole.bin"), bytes);
    testing::NginxServer nginx(served.Path());
    testing::FaultServer fault;  // /gone answers 404
    const struct {
        std::string url;
        DownloadPhase phase;
        DownloadState state;
    } cases[] = {
        {nginx.Url("/whole.bin"), DownloadPhase::Completed, DownloadState::Completed},
        {fault.Url("/gone"), DownloadPhase::Failed, DownloadState::Error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        TempDir downloads;
        EngineHarness h;
        TraceCapture trace;
        const std::string target = downloads.File("file.bin");
        ASSERT_TRUE(h.queue.Insert(0, c.url, target));
        const EntryId entry = h.queue.IdAt(0);
        LaunchScheduler(h.engine);
        ASSERT_TRUE(WaitUntil(
            [&] {
                const std::shared_ptr<Download> d = h.engine.Current();
                return d->Entry() == entry && IsEnd(d->Phase()) && !h.engine.progress.busy.load();
            },
            60s))
            << trace.Text();
        const std::shared_ptr<Download> download = h.engine.Current();
        ExpectEnded(h, *download, target);
        EXPECT_EQ(download->Phase(), c.phase);
        EXPECT_EQ(download->Outcome(), c.state);
        EXPECT_EQ(h.queue.State(0), c.state);
        if (c.state == DownloadState::Completed) {
            EXPECT_EQ(testing::ReadFile(target), bytes);
        }
    }
}

// A stop while the probe waits for its answer ends the start at once: it is Stopped, the entry
// keeps the state it had, and a new start is a new download.
TEST(DownloadPhase, AStopDuringTheProbeEndsTheStartStopped) {
    TempDir downloads;
    testing::FaultServer server;
    FaultBehaviour slow;
    slow.body = testing::MakeBytes(1200000, 72);
    slow.headerDelayMs = 3000;
    server.Set("/slow.bin", slow);
    EngineHarness h;
    const std::string target = downloads.File("slow.bin");
    ASSERT_TRUE(h.queue.Insert(0, server.Url("/slow.bin"), target));
    const EntryId entry = h.queue.IdAt(0);

    std::thread starter([&] { StartNextDownload(h.engine); });
    ASSERT_TRUE(WaitUntil([&] { return server.RequestCount("/slow.bin") > 0; }, 20s));
    const std::shared_ptr<Download> stopped = h.engine.Current();
    EXPECT_EQ(stopped->Entry(), entry);
    StopDownloads(h.engine);
    starter.join();
    EXPECT_TRUE(stopped->StopRequested());
    EXPECT_EQ(stopped->Phase(), DownloadPhase::Stopped);
    EXPECT_EQ(stopped->Outcome(), DownloadState::Pending);
    EXPECT_EQ(h.queue.State(0), DownloadState::Pending);
    ExpectEnded(h, *stopped, target);

    // The next start is another download, not asked to stop.
    ClearStopAll(h.engine);
    FaultBehaviour prompt;
    prompt.body = slow.body;
    server.Set("/slow.bin", prompt);
    StartNextDownload(h.engine);
    ASSERT_TRUE(WaitUntil([&] { return h.queue.State(0) == DownloadState::Completed; }, 60s));
    const std::shared_ptr<Download> next = h.engine.Current();
    EXPECT_NE(next, stopped);
    EXPECT_FALSE(next->StopRequested());
    EXPECT_EQ(testing::ReadFile(target), slow.body);
}

}  // namespace
}  // namespace tolvane
