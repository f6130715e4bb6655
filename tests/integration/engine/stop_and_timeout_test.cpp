// Send budgets, user breaks, stops during a start, and forced closes of running parts.

#include <gtest/gtest.h>

#include "engine/async_start.h"
#include "engine/force_close.h"
#include "engine/part_planning.h"
#include "engine/part_worker.h"
#include "engine/request_timeout.h"
#include "engine/scheduler.h"
#include "engine/server_probe.h"
#include "platform/http/client.h"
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
using testing::TempDir;
using testing::WaitUntil;

// One request to the fault server, sent through SendRequestWithTimeout for a part record.
struct SendSetup {
    // The server either answers "/r" or, with neverRespond set, leaves the send hanging. The
    // record gets its lane, download and index by hand because no planner runs here; the index is
    // the thread number that the trace lines report.
    SendSetup(bool answers, int32_t index) {
        FaultBehaviour behaviour;
        behaviour.body = testing::MakeBytes(10, 1);
        behaviour.neverRespond = !answers;
        server.Set("/r", behaviour);
        record.lane = &h.engine;
        record.download = h.engine.Current();
        record.index = index;
        connection = session.Connect("127.0.0.1", server.Port(), "", "");
        request = connection->OpenRequest("/r");
        record.SetRequest(request);
    }
    // The request is detached from the record before it is closed, so the record never points at a
    // closed request.
    ~SendSetup() {
        record.SetRequest(nullptr);
        request->Close();
    }

    // Order matters: members are destroyed in reverse, so the request, connection and session go
    // before the record, the engine and the server they were set up with.
    testing::FaultServer server;
    EngineHarness h;
    PartRecord record;
    http::Session session;
    std::unique_ptr<http::Connection> connection;
    std::shared_ptr<http::Request> request;
};

// The lower bound shows that the send really waited for its 1000 ms budget instead of failing at
// once; the upper one leaves room for a slow machine.
TEST(SendRequestWithTimeout, HangingSendGivesUpAfterTheBudget) {
    SendSetup s(false, 5);
    TraceCapture trace;
    auto started = Clock::now();
    EXPECT_EQ(SendRequestWithTimeout(s.request, 1000, &s.record), SendOutcome::NotSent);
    auto waited = Clock::now() - started;
    EXPECT_GE(waited, 900ms);
    EXPECT_LT(waited, 3s);
    EXPECT_TRUE(trace.Contains("\nTimeout in sending requests for thread 5"));
}

// With a budget of 60000 ms, a prompt return can only come from the break, not from the time-out.
TEST(SendRequestWithTimeout, UserBreakDuringAHangingSendReturnsPromptly) {
    SendSetup s(false, 0);
    std::thread breaker([&] {
        // Gives the send time to start and block, so that the break meets a send already in
        // progress.
        std::this_thread::sleep_for(700ms);
        // As the engine's end breaks every part: the download's break, then the transfer aborted.
        s.h.engine.Current()->Break();
        s.record.AbortTransfer();
    });
    auto started = Clock::now();
    EXPECT_EQ(SendRequestWithTimeout(s.request, 60000, &s.record), SendOutcome::Stopped);
    // The breaker's sleep is taken off, leaving the reaction time: a send that returns 850 ms
    // after the start counts as 150 ms.
    auto afterBreak = Clock::now() - started - 700ms;
    breaker.join();
    EXPECT_LT(afterBreak, 500ms);
}

TEST(SendRequestWithTimeout, CompletedSendReportsItsExitCode) {
    SendSetup s(true, 2);
    TraceCapture trace;
    EXPECT_EQ(SendRequestWithTimeout(s.request, 5000, &s.record), SendOutcome::Sent);
    EXPECT_TRUE(trace.Contains("\nSend Request Completed in thread 2, exitcode : 0 "));
    // Without a record the outcome is Stopped, even though this server answers.
    EXPECT_EQ(SendRequestWithTimeout(s.request, 5000, nullptr), SendOutcome::Stopped);
}

TEST(DownloadPart, SendNotCompletedWithinTheBudgetFailsThePart) {
    TempDir dir;
    testing::FaultServer server;
    FaultBehaviour silent;
    silent.neverRespond = true;
    server.Set("/hang", silent);
    EngineHarness h(1000);
    PartRecord* record = h.engine.Current()->ranges.PrepareMultipart(0);
    record->Reset(h.engine, h.engine.MakePlan(server.Url("/hang"), dir.File("h")), 0, 0, 99,
                  dir.File("h0"), std::string());
    // Called directly, the part runs on this thread, so its final state can be read without
    // waiting.
    DownloadPart(record);
    EXPECT_EQ(record->status.load(), PartState::Failed);
    EXPECT_TRUE(record->notSent.load());
    // A failed part must still be marked done, or whoever waits for the parts to end would wait
    // on.
    EXPECT_TRUE(record->done.load());
}

TEST(PrepareDataAsync, StopDuringASlowProbeEndsTheWaitAndLaunchesNothing) {
    TempDir dir;
    testing::FaultServer server;
    FaultBehaviour slow;
    slow.body = testing::MakeBytes(1200000, 4);
    slow.headerDelayMs = 1500;
    server.Set("/slow.bin", slow);
    EngineHarness h;
    h.AddCurrent(server.Url("/slow.bin"), dir.File("slow.bin"));

    // Starts as the opposite of the expected value, so Error can only have come from the call.
    PrepareResult result = PrepareResult::Launched;
    Clock::time_point returned;
    // PrepareDataAsync blocks its caller until the start is decided, so it needs a thread of its
    // own while this one issues the stop.
    std::thread starter([&] {
        result = PrepareDataAsync(h.engine, h.Plan());
        returned = Clock::now();
    });
    std::this_thread::sleep_for(500ms);
    auto stopped = Clock::now();
    StopDownloads(h.engine);
    starter.join();
    EXPECT_EQ(result, PrepareResult::Error);
    // The stop comes at about 500 ms, so the wait must end by about 950 ms, well before the
    // server's headers are due at 1500 ms.
    EXPECT_LT(returned - stopped, 450ms);  // the stop wakes the wait, with room for a loaded machine

    // The abandoned start goes on in the background; it must never launch a worker.
    ASSERT_TRUE(WaitUntil([&] { return h.engine.starts.CurrentPrepareData()->done.load(); }, 20s));
    // Empty slots show that the abandoned start did not even prepare a part record.
    for (int i = 0; i < kPartCount; ++i) EXPECT_EQ(h.engine.Current()->ranges.Slot(i), nullptr);
    EXPECT_FALSE(testing::FileExists(dir.File("slow.bin0")));
}

TEST(PrepareData, GivenUpStartLaunchesNoWorkersEvenAfterItsChecks) {
    // The abort lands while the range test is being answered, after the earlier checks.
    TempDir dir;
    testing::FaultServer server;
    EngineHarness h;
    PrepareDataContext context;
    server.SetHandler("/f.bin", [&](const testing::RecordedRequest& r, int) {
        FaultBehaviour b;
        b.body = testing::MakeBytes(1200000, 8);
        auto range = r.Range();
        // A range beginning past byte 0 singles out the range test, which is the last request
        // before the parts would be launched.
        if (range && range->first > 0) {
            // Holding launchMutex keeps the abort from landing in the middle of a step that runs
            // under the same lock.
            std::lock_guard<std::mutex> lock(context.launchMutex);
            context.abort.store(true);
        }
        return b;
    });
    h.AddCurrent(server.Url("/f.bin"), dir.File("f.bin"));
    EXPECT_EQ(
        PrepareData(h.engine, h.engine.MakePlan(server.Url("/f.bin"), dir.File("f.bin")), &context),
        PrepareResult::Error);
    for (int i = 0; i < kPartCount; ++i) {
        PartRecord* record = h.engine.Current()->ranges.Slot(i);
        // A record may already have been prepared when the abort is noticed; what must not show is
        // any trace of a worker that ran and ended.
        EXPECT_TRUE(record == nullptr || (!record->threadExited.load() && !record->done.load()));
    }
    EXPECT_FALSE(testing::FileExists(dir.File("f.bin0")));
}

TEST(ForceCloseThreads, StopsEveryBlockedWorkerAndClosesItsFiles) {
    TempDir dir;
    testing::FaultServer server;
    FaultBehaviour stall;
    stall.body = testing::MakeBytes(1600000, 9);
    stall.stallAfterBytes = 5000;
    // The stall far outlasts every wait below, so a part that ends in time was ended by the forced
    // close.
    stall.stallMs = 60000;
    server.Set("/s.bin", stall);
    EngineHarness h;
    h.AddCurrent(server.Url("/s.bin"), dir.File("s.bin"));
    ASSERT_EQ(
        PrepareData(h.engine, h.engine.MakePlan(server.Url("/s.bin"), dir.File("s.bin")), nullptr),
        PrepareResult::Launched);
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (int i = 0; i < kPartCount; ++i) {
                // Once each part has its 5000 bytes, the server has gone quiet on all of them and
                // the workers are blocked waiting for more.
                if (h.engine.Current()->ranges.Slot(i)->bytesDone.load() < 5000) return false;
            }
            return true;
        },
        20s));

    // Without a monitor nothing is touched.
    ForceCloseThreads(h.engine);
    for (int i = 0; i < kPartCount; ++i)
        EXPECT_FALSE(h.engine.Current()->ranges.Slot(i)->forceClosed.load());

    // Sets by hand the flag that marks the download as monitored; the same call that did nothing
    // above now takes effect.
    h.engine.Current()->watched.store(true);
    auto started = Clock::now();
    ForceCloseThreads(h.engine);
    // The file pointers checked below are plain fields, so they are read only after every worker
    // has finished with its record.
    ASSERT_TRUE(WaitUntil([&] { return testing::AllPartsDone(h.engine); }, 5s));
    EXPECT_LT(Clock::now() - started, 2s);
    for (int i = 0; i < kPartCount; ++i) {
        PartRecord* record = h.engine.Current()->ranges.Slot(i);
        EXPECT_EQ(record->status.load(), PartState::Stopped) << i;
        EXPECT_TRUE(record->forceClosed.load());
        EXPECT_EQ(record->dataFile, nullptr);
        EXPECT_EQ(record->trackingFile, nullptr);
    }
}

}  // namespace
}  // namespace tolvane
