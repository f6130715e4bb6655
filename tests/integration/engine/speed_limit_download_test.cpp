// Downloads held back by the speed limit: a connection that waits for its turn is not silent.

#include <gtest/gtest.h>

#include <thread>

#include "engine/scheduler.h"
#include "platform/http/client.h"
#include "platform/trace.h"
#include "tests/fixtures/engine_harness.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using testing::EngineHarness;
using testing::FaultBehaviour;
using testing::TempDir;
using testing::WaitUntil;

// Requests to path once the download of it into a fresh folder, under limit (0: none) for the
// first 3 s, has completed.
int RequestsForDownload(testing::FaultServer& server, const std::string& path, int64_t limit,
                        const std::vector<char>& body) {
    TempDir downloads;
    EngineHarness h;
    TraceCapture trace;
    const int before = server.RequestCount(path);
    h.engine.speedLimit.SetBytesPerSecond(limit);
    h.queue.Insert(0, server.Url(path), downloads.File("crawl.bin"));
    LaunchScheduler(h.engine);
    // At one byte a second, every connection gets a byte and then waits several seconds (eight
    // readers take turns), far beyond the receive time-out.
    std::this_thread::sleep_for(3s);
    h.engine.speedLimit.SetBytesPerSecond(0);
    EXPECT_TRUE(
        WaitUntil([&] { return testing::FirstEntryEnded(h, DownloadState::Completed); }, 60s))
        << trace.Text();
    EXPECT_TRUE(testing::ReadFile(downloads.File("crawl.bin")) == body);
    EXPECT_FALSE(trace.Contains("nothing received")) << trace.Text();
    EXPECT_FALSE(trace.Contains("\nThere is no data received")) << trace.Text();
    return server.RequestCount(path) - before;
}

TEST(SpeedLimitDownload, WaitingForTheLimitRepeatsNoRequestAndTimesNothingOut) {
    http::SetReceiveTimeoutForTesting(1000);
    testing::FaultServer server;
    FaultBehaviour file;
    file.body = testing::MakeBytes(1600000, 95);
    server.Set("/crawl.bin", file);
    const int free = RequestsForDownload(server, "/crawl.bin", 0, file.body);
    const int held = RequestsForDownload(server, "/crawl.bin", 1, file.body);
    EXPECT_EQ(held, free);
    http::SetReceiveTimeoutForTesting(std::nullopt);
}

}  // namespace
}  // namespace tolvane
