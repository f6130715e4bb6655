// A stop reaches every request a start makes, and a stop stays a stop: no request after it, no
// second pass, no restart.

#include <gtest/gtest.h>

#include <memory>

#include "engine/scheduler.h"
#include "platform/trace.h"
#include "tests/fixtures/engine_harness.h"
#include "tests/fixtures/entry_event_recorder.h"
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

// Which request of a start hangs, and how the entry is left by a stop there.
struct HangCase {
    const char* name;
    const char* scheme;      // the URL's scheme; ftp goes through the connection test
    int requestsBefore;      // requests the server answers before the one that hangs
    int requestsSeen;        // requests recorded once the hanging one is in
    DownloadState stateAfterStop;
};

TEST(StopReach, AStopWakesTheRequestAStartIsWaitingFor) {
    const HangCase cases[] = {
        // The length probe: the head of the very first answer trickles for ever.
        {"length probe", "http", 0, 1, DownloadState::Pending},
        // The connection test: the server never sends the FTP greeting.
        {"connection test", "ftp", 0, 0, DownloadState::Error},
        // The single connection's open: the probe finds no length, the open trickles.
        {"single-connection open", "http", 1, 2, DownloadState::Pending},
    };
    for (const HangCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir downloads;
        EngineHarness h;
        // Declared after the engine, so it goes first and frees any request a fault left behind.
        auto server = std::make_unique<FaultServer>();
        server->SetHandler("/h.bin", [&](const RecordedRequest&, int n) {
            FaultBehaviour b;
            b.body = testing::MakeBytes(50000, 71);
            b.chunked = true;  // no length: the probe sends the start to a single connection
            if (n >= c.requestsBefore) b.trickleHeaderMs = 50;
            return b;
        });
        const std::string url = std::string(c.scheme) + "://127.0.0.1:" +
                                std::to_string(server->Port()) + "/h.bin";
        h.queue.Insert(0, url, downloads.File("h.bin"));
        LaunchScheduler(h.engine);
        // The hanging request is on its way: the server holds its connection (an FTP client is
        // never recorded as a request, it waits for a greeting).
        ASSERT_TRUE(WaitUntil(
            [&] {
                return server->RequestCount("/h.bin") == c.requestsSeen &&
                       server->OpenConnections() == 1 && h.engine.progress.busy.load();
            },
            10s));
        std::this_thread::sleep_for(300ms);
        ASSERT_EQ(server->OpenConnections(), 1);

        const auto stopped = Clock::now();
        StopDownloads(h.engine);
        EXPECT_TRUE(WaitUntil([&] { return server->OpenConnections() == 0; }, 1s))
            << "the request still waits";
        EXPECT_TRUE(WaitUntil([&] { return !h.engine.progress.busy.load(); }, 1s));
        EXPECT_LT(Clock::now() - stopped, 1500ms);
        EXPECT_EQ(h.queue.State(0), c.stateAfterStop);
        server.reset();
    }
}

// Requests for the part that starts at first (a part request names its last byte; the probe's
// "bytes=0-0" is no part).
int PartRequests(const FaultServer& server, int64_t first) {
    int count = 0;
    for (const RecordedRequest& r : server.Requests()) {
        auto range = r.Range();
        if (range && range->first == first && range->second > 0) ++count;
    }
    return count;
}

TEST(StopReach, StopWhileAPartWaitsForItsAnswerAsksNothingMore) {
    TempDir downloads;
    EngineHarness h;
    const std::vector<char> body = testing::MakeBytes(1280000, 72);
    FaultServer server;  // after what its handler uses, so it stops first
    server.SetHandler("/w.bin", [&](const RecordedRequest& r, int) {
        FaultBehaviour b;
        b.body = body;
        auto range = r.Range();
        if (range && range->first == 1120000 && range->second != -1) b.neverRespond = true;
        return b;
    });
    TraceCapture trace;
    testing::EntryEventRecorder events(h.engine.entryEvents);
    h.queue.Insert(0, server.Url("/w.bin"), downloads.File("w.bin"));
    LaunchScheduler(h.engine);
    // Seven parts are done; the last one still waits for its answer.
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (PartRequests(server, 1120000) != 1 || !h.engine.Current()->watched.load())
                return false;
            for (int i = 0; i < 7; ++i) {
                PartRecord* record = h.engine.Current()->ranges.Slot(i);
                if (!record || !record->done.load()) return false;
            }
            return true;
        },
        20s))
        << trace.Text();

    StopDownloads(h.engine);
    ASSERT_TRUE(WaitUntil([&] { return !h.engine.progress.busy.load(); }, 2s));
    const size_t requestsAtStop = server.Requests().size();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(server.Requests().size(), requestsAtStop);
    EXPECT_EQ(h.queue.State(0), DownloadState::PartiallyCompleted);
    EXPECT_EQ(h.engine.Current()->ranges.Slot(7)->status.load(), PartState::Stopped);
    EXPECT_TRUE(events.WaitFor(testing::EndedIn(DownloadPhase::Stopped), 10s));
    EXPECT_FALSE(trace.Contains("\n2nd Pass Sequential Reload"));
    EXPECT_FALSE(h.engine.scheduler.StartRequested());
}

TEST(StopReach, ARestartAskedForBeforeAStopIsNotServed) {
    TempDir downloads;
    EngineHarness h;
    FaultServer server;
    FaultBehaviour plain;
    plain.body = testing::MakeBytes(40000, 73);
    server.Set("/r.bin", plain);
    h.queue.Insert(0, server.Url("/r.bin"), downloads.File("r.bin"));
    StopDownloads(h.engine);
    h.engine.scheduler.RequestStart();  // as a reload of the monitor would leave it
    LaunchScheduler(h.engine);
    EXPECT_TRUE(WaitUntil([&] { return !h.engine.scheduler.StartRequested(); }, 2s));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(server.Requests().size(), 0u);
    EXPECT_EQ(h.queue.State(0), DownloadState::Pending);

    // The user's Start is served.
    StartDownloads(h.engine);
    EXPECT_TRUE(WaitUntil([&] { return h.queue.State(0) == DownloadState::Completed; }, 20s));
}

}  // namespace
}  // namespace tolvane
