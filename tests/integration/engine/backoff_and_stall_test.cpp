// A server that gives nothing is asked less and less often; parts that went silent after a fast
// start are dropped by the stall rule.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "engine/scheduler.h"
#include "platform/trace.h"
#include "tests/fixtures/entry_event_recorder.h"
#include "tests/fixtures/engine_harness.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/probe_request.h"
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

constexpr int64_t kSize = 1200000;

// Every request for a range of the file, the probe's head among them, is refused with 503; the
// middle range test and requests without a range are answered.
FaultBehaviour RefuseParts(const RecordedRequest& r, const std::vector<char>& body) {
    FaultBehaviour b;
    b.body = body;
    auto range = r.Range();
    const bool check = !range || range->second == -1 ||
                       (range->first == kSize / 4 && range->second == kSize / 2);
    if (!check) b.rangeStatus = 503;
    return b;
}

// Starts of the download: each begins with the probe, a request for the file's head.
int Starts(const FaultServer& server, const std::string& path) {
    int starts = 0;
    for (const RecordedRequest& r : server.Requests()) {
        if (r.path == path && testing::IsProbeRange(r.Range())) ++starts;
    }
    return starts;
}

// Two servers, watched for the same 30 s: one refuses every range, one refuses every request. Neither gets more than 40 requests in that time.
TEST(Backoff, AServerThatRefusesEveryPartIsAskedLessAndLessOften) {
    TempDir downloads;
    EngineHarness h;
    EngineHarness everything;
    const std::vector<char> body = testing::MakeBytes(kSize, 81);
    FaultServer server;  // after what its handler uses, so it stops first
    server.SetHandler("/busy.bin", [&](const RecordedRequest& r, int) { return RefuseParts(r, body); });
    FaultBehaviour refused;
    refused.body = body;
    refused.status = 503;
    refused.rangeStatus = 503;
    server.Set("/down.bin", refused);
    const std::string url = server.Url("/busy.bin");
    TraceCapture trace;
    h.queue.Insert(0, url, downloads.File("busy.bin"));
    everything.queue.Insert(0, server.Url("/down.bin"), downloads.File("down.bin"));
    LaunchScheduler(h.engine);
    LaunchScheduler(everything.engine);

    // Starts at about 0, 5 and 15 s, each a single request: the probe's refusal keeps the parts
    // from asking.
    std::this_thread::sleep_for(30s);
    const int starts = Starts(server, "/busy.bin");
    EXPECT_GE(starts, 2);
    EXPECT_LE(starts, 3);
    EXPECT_LE(server.RequestCount("/busy.bin"), 40);
    EXPECT_LE(server.RequestCount("/busy.bin"), starts * 4);
    EXPECT_LE(server.RequestCount("/down.bin"), 40);
    EXPECT_GE(h.engine.backoff.FruitlessStarts(url), 2);
    // The trace says when the next try comes.
    EXPECT_TRUE(trace.Contains("\nNext try in 5 s")) << trace.Text();
    EXPECT_TRUE(trace.Contains("\nNext try in 10 s")) << trace.Text();

    // The user's own Start does not wait out the back-off.
    ASSERT_TRUE(WaitUntil([&] { return !h.engine.progress.busy.load(); }, 5s));
    const int before = Starts(server, "/busy.bin");
    StartDownloads(h.engine);
    EXPECT_TRUE(WaitUntil([&] { return Starts(server, "/busy.bin") == before + 1; }, 1s));
}

// A refusal that says when to come back is obeyed: the next start's first request comes no
// sooner.
TEST(Backoff, RetryAfterIsObeyed) {
    TempDir downloads;
    EngineHarness h;
    const std::vector<char> body = testing::MakeBytes(kSize, 84);
    std::mutex mutex;
    std::vector<std::pair<Clock::time_point, bool>> arrivals;  // when, and whether refused
    FaultServer server;  // after what its handler uses, so it stops first
    server.SetHandler("/later.bin", [&](const RecordedRequest& r, int) {
        std::lock_guard<std::mutex> lock(mutex);
        const bool firstStart = std::none_of(arrivals.begin(), arrivals.end(),
                                             [](const auto& a) { return a.second; });
        FaultBehaviour b = firstStart ? RefuseParts(r, body) : FaultBehaviour{};
        b.body = body;
        if (b.rangeStatus == 503) b.extraHeaders.push_back("Retry-After: 3");
        arrivals.emplace_back(Clock::now(), b.rangeStatus == 503);
        return b;
    });
    h.queue.Insert(0, server.Url("/later.bin"), downloads.File("later.bin"));
    LaunchScheduler(h.engine);
    ASSERT_TRUE(WaitUntil([&] { return h.queue.State(0) == DownloadState::Completed; }, 30s));
    EXPECT_EQ(testing::ReadFile(downloads.File("later.bin")), body);

    std::lock_guard<std::mutex> lock(mutex);
    auto refusal = std::find_if(arrivals.begin(), arrivals.end(), [](const auto& a) { return a.second; });
    ASSERT_NE(refusal, arrivals.end());
    ASSERT_NE(refusal + 1, arrivals.end());
    // One request asked in the refused start, and nothing came before the asked-for wait was over.
    EXPECT_EQ(std::count_if(arrivals.begin(), arrivals.end(), [](const auto& a) { return a.second; }), 1);
    EXPECT_GE((refusal + 1)->first - refusal->first, 2900ms);
}

TEST(Backoff, BytesClearTheCountAndARestartFollowsAtOnce) {
    TempDir downloads;
    EngineHarness h;
    const std::vector<char> body = testing::MakeBytes(kSize, 82);
    std::atomic<int> refusedStarts{0};
    FaultServer server;  // after what its handler uses, so it stops first
    server.SetHandler("/later.bin", [&](const RecordedRequest& r, int) {
        // The first two starts are refused; after that the server serves.
        if (testing::IsProbeRange(r.Range())) refusedStarts.fetch_add(1);
        if (refusedStarts.load() <= 2) {
            FaultBehaviour refused = RefuseParts(r, body);
            refused.extraHeaders.push_back("Retry-After: 1");
            return refused;
        }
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
    EXPECT_EQ(Starts(server, "/later.bin"), 3);
}

TEST(StallRule, PartsSilentAfterAFastStartAreDroppedBeforeTwentyFiveSeconds) {
    TempDir downloads;
    EngineHarness h;
    constexpr int64_t kPart = 160000;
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
    testing::EntryEventRecorder events(h.engine.entryEvents);
    h.queue.Insert(0, server.Url("/quiet.bin"), downloads.File("quiet.bin"));
    const auto started = Clock::now();
    LaunchScheduler(h.engine);
    ASSERT_TRUE(WaitUntil(
        [&] { return trace.Contains("\nThere is no data received from any threads for more than 15 seconds"); },
        25s))
        << trace.Text();
    EXPECT_LT(Clock::now() - started, 25s);
    ASSERT_TRUE(events.WaitFor(testing::EndedIn(DownloadPhase::Stopped), 5s)) << trace.Text();
    EXPECT_TRUE(trace.Contains("\nFull Abort Initiated, Will Reload All Threads"));
    StopDownloads(h.engine);
}

}  // namespace
}  // namespace tolvane
