// A server that gives nothing is asked less and less often; parts that went silent after a fast
// start are dropped by the stall rule.

#include <gtest/gtest.h>

#include "engine/scheduler.h"
#include "platform/trace.h"
#include "tests/fixtures/engine_harness.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::EngineHarness;
using testing::FaultBehaviour;
using testing::FaultServer;
using testing::RecordedRequest;
using testing::TempDir;
using testing::WaitUntil;

constexpr int64_t kSize = 64000;

// The checks before the parts (the first byte, the middle range) pass; every part request is
// refused with 503.
FaultBehaviour RefuseParts(const RecordedRequest& r, const std::vector<char>& body) {
    FaultBehaviour b;
    b.body = body;
    auto range = r.Range();
    const bool check = !range || range->second == -1 || (range->first == 0 && range->second == 0) ||
                       (range->first == kSize / 4 && range->second == kSize / 2);
    if (!check) b.rangeStatus = 503;
    return b;
}

int Starts(const FaultServer& server) {
    int starts = 0;
    for (const RecordedRequest& r : server.Requests()) {
        if (r.method == "HEAD") ++starts;  // each start asks for the middle range once bodiless
    }
    return starts;
}

TEST(Backoff, AServerThatRefusesEveryPartIsAskedLessAndLessOften) {
    TempDir downloads;
    EngineHarness h;
    const std::vector<char> body = testing::MakeBytes(kSize, 81);
    FaultServer server;  // after what its handler uses, so it stops first
    server.SetHandler("/busy.bin", [&](const RecordedRequest& r, int) { return RefuseParts(r, body); });
    const std::string url = server.Url("/busy.bin");
    h.queue.Insert(0, url, downloads.File("busy.bin"));
    LaunchScheduler(h.engine);

    // Starts at about 0, 1, 3 and 7 s: four in eight seconds, each of eleven requests.
    std::this_thread::sleep_for(8s);
    const int starts = Starts(server);
    EXPECT_GE(starts, 3);
    EXPECT_LE(starts, 4);
    EXPECT_LE(server.Requests().size(), 4u * 11u);
    EXPECT_GE(h.engine.backoff.FruitlessStarts(url), 3);

    // The user's own Start does not wait out the back-off.
    ASSERT_TRUE(WaitUntil([&] { return !h.engine.progress.busy.load(); }, 5s));
    const int before = Starts(server);
    StartDownloads(h.engine);
    EXPECT_TRUE(WaitUntil([&] { return Starts(server) == before + 1; }, 1s));
}

TEST(Backoff, BytesClearTheCountAndARestartFollowsAtOnce) {
    TempDir downloads;
    EngineHarness h;
    const std::vector<char> body = testing::MakeBytes(kSize, 82);
    std::atomic<int> refusedStarts{0};
    FaultServer server;  // after what its handler uses, so it stops first
    server.SetHandler("/later.bin", [&](const RecordedRequest& r, int) {
        // The first two starts are refused part by part; after that the server serves.
        if (r.method == "HEAD") refusedStarts.fetch_add(1);
        if (refusedStarts.load() <= 2) return RefuseParts(r, body);
        FaultBehaviour b;
        b.body = body;
        return b;
    });
    const std::string url = server.Url("/later.bin");
    h.queue.Insert(0, url, downloads.File("later.bin"));
    LaunchScheduler(h.engine);
    ASSERT_TRUE(WaitUntil([&] { return h.queue.State(0) == DownloadState::Completed; }, 20s));
    EXPECT_EQ(testing::ReadFile(downloads.File("later.bin")), body);
    EXPECT_EQ(h.engine.backoff.FruitlessStarts(url), 0);
    EXPECT_EQ(Starts(server), 3);
}

TEST(StallRule, PartsSilentAfterAFastStartAreDroppedBeforeTwentyFiveSeconds) {
    TempDir downloads;
    EngineHarness h;
    constexpr int64_t kPart = 100000;
    const std::vector<char> body = testing::MakeBytes(8 * kPart, 83);
    FaultServer server;  // after what its handler uses, so it stops first
    server.SetHandler("/quiet.bin", [&](const RecordedRequest& r, int) {
        FaultBehaviour b;
        b.body = body;
        auto range = r.Range();
        const bool part = range && range->second != -1 &&
                          !(range->first == 2 * kPart && range->second == 4 * kPart);
        if (part) {
            // 30% of the part at full speed, long before the monitor's first look; then silence.
            b.stallAfterBytes = kPart * 3 / 10;
            b.stallMs = 60000;
        }
        return b;
    });
    TraceCapture trace;
    h.queue.Insert(0, server.Url("/quiet.bin"), downloads.File("quiet.bin"));
    const auto started = Clock::now();
    LaunchScheduler(h.engine);
    ASSERT_TRUE(WaitUntil(
        [&] { return trace.Contains("\nThere is no data received from any threads for more than 15 seconds"); },
        25s))
        << trace.Text();
    EXPECT_LT(Clock::now() - started, 25s);
    ASSERT_TRUE(WaitUntil([&] { return trace.Contains("\nDownload Stopped"); }, 5s));
    EXPECT_TRUE(trace.Contains("\nFull Abort Initiated, Will Reload All Threads"));
    StopDownloads(h.engine);
}

}  // namespace
}  // namespace tolvane
