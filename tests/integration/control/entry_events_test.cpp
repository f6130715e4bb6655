// The entry events a front end subscribes to arrive in the order things happen: a download that
// completes, one the server refuses with 404 (the failure's kind and status in the event, its
// text to the host once, and the user's clearing of the error), and one that waits out the server's Retry-After before it completes.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "control/download_controller.h"
#include "tests/fixtures/engine_harness.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/recording_view_host.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using testing::FaultBehaviour;
using testing::TempDir;
using Clock = std::chrono::steady_clock;

// Runs downloads from a local server through a real controller and compares the events a
// subscriber hears, turned into short text lines, with the exact sequence expected. The fixture
// subscribes before a URL is added, so the log starts with the entry's "added". The listener
// stamps each event and stores it under a lock, while the test's thread sleeps until the entry has
// had enough Finished events. Only then do the tests read the lines, the entry's row, the file on
// disk and the messages the host got.
std::string StateWord(DownloadState state) {
    switch (state) {
        case DownloadState::Pending:
            return "Pending";
        case DownloadState::Completed:
            return "Completed";
        case DownloadState::PartiallyCompleted:
            return "PartiallyCompleted";
        case DownloadState::Error:
            return "Error";
        case DownloadState::InProgress:
            return "InProgress";
    }
    // The switch has no default, so a compiler can warn when a new state has no word here; a value
    // outside the enumerators ends up as "?".
    return "?";
}

// Names only the phases a run is expected to end in. The others share "running", so a Finished
// event sent too early reads "finished running ..." and fails the comparison.
std::string PhaseName(DownloadPhase phase) {
    switch (phase) {
        case DownloadPhase::Completed:
            return "Completed";
        case DownloadPhase::Failed:
            return "Failed";
        case DownloadPhase::Stopped:
            return "Stopped";
        case DownloadPhase::WaitingToRetry:
            return "WaitingToRetry";
        default:
            return "running";
    }
}

// One line per event, for comparing whole sequences.
std::string Describe(const EntryEvent& event) {
    switch (event.kind) {
        case EntryEventKind::Added:
            return "added";
        case EntryEventKind::StateChanged:
            return "state " + StateWord(event.state);
        case EntryEventKind::Failed:
            // The kind goes in as its enumerator's number, so this text changes if the enumerators
            // are reordered; the 404 test therefore matches only the first word and checks kind
            // and status by field.
            return "failed " + std::to_string(static_cast<int>(event.failure.kind)) + " " +
                   std::to_string(event.failure.httpStatus) + " " + event.failure.detail;
        case EntryEventKind::RetryScheduled:
            return "retry " + event.retryWhy + " after " + std::to_string(event.fruitlessStarts);
        case EntryEventKind::Finished:
            // Phase and state are both needed: a run that stops to wait gives "finished
            // WaitingToRetry Pending", although the entry itself is not done.
            return "finished " + PhaseName(event.phase) + " " + StateWord(event.state);
    }
    return "?";
}

// Everything the controller tells, with when it was heard.
class EventLog {
public:
    struct Heard {
        EntryEvent event;
        Clock::time_point at;
    };

    void Take(const EntryEvent& event) {
        std::lock_guard<std::mutex> lock(mutex_);
        // The time is read while the lock is held, so the times in the list never run backwards.
        // It is when the event was heard, which is no earlier than when it happened.
        heard_.push_back({event, Clock::now()});
        changed_.notify_all();
    }
    // Waits (generously) until the entry has had count Finished events.
    bool WaitForFinished(EntryId entry, int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The count starts from the head of the list on each wake-up, so events that came before
        // the call are included. The lock is released while waiting, which lets Take append; after
        // 120 seconds without enough events the result is false.
        return changed_.wait_for(lock, 120s, [&] {
            int finished = 0;
            for (const Heard& h : heard_) {
                if (h.event.entry == entry && h.event.kind == EntryEventKind::Finished) ++finished;
            }
            return finished >= count;
        });
    }
    // Hands out copies, so a caller can walk them without the lock while further events arrive.
    std::vector<Heard> Of(EntryId entry) const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Heard> of;
        for (const Heard& h : heard_) {
            if (h.event.entry == entry) of.push_back(h);
        }
        return of;
    }
    std::vector<std::string> Lines(EntryId entry) const {
        std::vector<std::string> lines;
        // Of does the locking; taking the mutex here as well would deadlock, as std::mutex is not
        // recursive.
        for (const Heard& h : Of(entry)) lines.push_back(Describe(h.event));
        return lines;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Heard> heard_;
};

struct EntryEvents : ::testing::Test {
    void SetUp() override {
        ControllerOptions options;
        options.programFolder = home.Path();
        options.downloadFolder = downloads.Path();
        options.keepQueueFile = false;
        options.assumeNetwork = true;
        controller.emplace(host, std::move(options));
        controller->Open();
        token = controller->Subscribe([this](const EntryEvent& event) { log.Take(event); });
    }
    void TearDown() override {
        // Unsubscribing first keeps whatever the shutdown causes out of the log.
        controller->Unsubscribe(token);
        controller->Shutdown();
    }

    EntryId Add(const std::string& path) {
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
        // return an id.
        EXPECT_EQ(controller->AddUrl(server.Url(path)), AddResult::Added);
        // The scheduler takes the entry on its own, as the command-line client's does.
        controller->LaunchScheduler();
        return controller->FindUrl(server.Url(path));
    }

    std::optional<DownloadItem> RowOf(EntryId entry) {
        // The loop binds to a member of the temporary snapshot, which keeps that snapshot alive
        // until the loop ends. The row is returned as a copy for the same reason.
        for (const DownloadItem& row : controller->Snapshot().rows) {
            if (row.id == entry) return row;
        }
        return std::nullopt;
    }

    TempDir home;
    TempDir downloads;
    testing::FaultServer server;
    testing::RecordingViewHost host;
    EventLog log;
    // Declared after the folders, server, host and log, so it is destroyed before them. It is
    // optional because its options can be filled in only in SetUp.
    std::optional<DownloadController> controller;
    DownloadController::EventToken token = 0;
};

TEST_F(EntryEvents, ADownloadThatCompletes) {
    FaultBehaviour file;
    file.body = testing::MakeBytes(1200000, 31);
    server.Set("/whole.bin", file);
    const EntryId entry = Add("/whole.bin");
    ASSERT_TRUE(log.WaitForFinished(entry, 1)) << ::testing::PrintToString(log.Lines(entry));

    // The whole list is compared, so an extra, missing or swapped event fails the test.
    EXPECT_EQ(log.Lines(entry), (std::vector<std::string>{"added", "state InProgress",
                                                          "state Completed",
                                                          "finished Completed Completed"}))
        << ::testing::PrintToString(log.Lines(entry));
    const std::vector<EventLog::Heard> heard = log.Of(entry);
    for (const EventLog::Heard& h : heard) EXPECT_EQ(h.event.url, server.Url("/whole.bin"));
    const std::optional<DownloadItem> row = RowOf(entry);
    ASSERT_TRUE(row);
    EXPECT_EQ(testing::ReadFile(row->target), file.body);
    EXPECT_TRUE(host.Messages().empty());
}

TEST_F(EntryEvents, A404FailsWithItsStatusAndTheHostIsToldOnce) {
    FaultBehaviour missing;
    missing.status = 404;
    missing.honourRanges = false;
    server.Set("/missing.bin", missing);
    const EntryId entry = Add("/missing.bin");
    ASSERT_TRUE(log.WaitForFinished(entry, 1)) << ::testing::PrintToString(log.Lines(entry));

    const std::vector<EventLog::Heard> heard = log.Of(entry);
    std::optional<Failure> failure;
    for (const EventLog::Heard& h : heard) {
        if (h.event.kind == EntryEventKind::Failed) failure = h.event.failure;
    }
    ASSERT_TRUE(failure) << ::testing::PrintToString(log.Lines(entry));
    EXPECT_EQ(failure->kind, FailureKind::ServerAnswer);
    EXPECT_EQ(failure->httpStatus, 404);
    EXPECT_EQ(FailureText(*failure), "404 Not Found");
    // Why it failed comes before the state it left, and the end last.
    const std::vector<std::string> lines = log.Lines(entry);
    ASSERT_EQ(lines.size(), 5u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "added");
    EXPECT_EQ(lines[1], "state InProgress");
    EXPECT_EQ(lines[2].rfind("failed ", 0), 0u);
    EXPECT_EQ(lines[3], "state Error");
    EXPECT_EQ(lines[4], "finished Failed Error");

    const std::optional<DownloadItem> row = RowOf(entry);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->state, DownloadState::Error);
    EXPECT_EQ(row->errorReason, "404 Not Found");
    EXPECT_EQ(host.Messages(), std::vector<std::string>{"404 Not Found"});

    // Clearing the error is told as well (with the queue stopped, nothing starts it again).
    controller->StopDownloads();
    ASSERT_TRUE(controller->ClearError(entry));
    // Read with no wait in between, so the event must have been delivered by the time ClearError
    // returns.
    EXPECT_EQ(log.Lines(entry).back(), "state Pending");
    // Five lines from the failure plus this one: stopping the queue told nothing about the entry.
    EXPECT_EQ(log.Lines(entry).size(), 6u);
}

TEST_F(EntryEvents, A503WithRetryAfterWaitsThatLongThenCompletes) {
    const std::vector<char> body = testing::MakeBytes(1280000, 67);
    std::atomic<bool> refusedOnce{false};
    server.SetHandler("/busy.bin", [&](const testing::RecordedRequest&, int) {
        FaultBehaviour b;
        b.body = body;
        // exchange returns the old value, so exactly one request is refused even if several
        // overlap.
        if (!refusedOnce.exchange(true)) {
            b.status = 503;
            b.rangeStatus = 503;
            b.extraHeaders.push_back("Retry-After: 2");
        }
        return b;
    });
    const EntryId entry = Add("/busy.bin");
    // Two ends are awaited: the refused run finishes in WaitingToRetry, the second run in
    // Completed.
    ASSERT_TRUE(log.WaitForFinished(entry, 2)) << ::testing::PrintToString(log.Lines(entry));

    EXPECT_EQ(log.Lines(entry),
              (std::vector<std::string>{"added", "state InProgress", "state Pending",
                                        "retry 503 Service Unavailable after 1",
                                        "finished WaitingToRetry Pending", "state InProgress",
                                        "state Completed", "finished Completed Completed"}))
        << ::testing::PrintToString(log.Lines(entry));
    const std::vector<EventLog::Heard> heard = log.Of(entry);
    // Must stop the test on a mismatch, since entries 3 and 5 are indexed below and the comparison
    // above lets it go on.
    ASSERT_EQ(heard.size(), 8u);
    // The wait is the one the server asked for, and the next start does not come before it ends.
    const EventLog::Heard& retry = heard[3];
    // The event is heard after its retry time was set, so the remainder can only be shorter than
    // the wait: set at 10.0 s for 12.0 s and heard at 10.1 s, it is 1.9 s.
    EXPECT_LE(retry.event.retryAt - retry.at, std::chrono::seconds(2));
    EXPECT_GE(heard[5].at, retry.event.retryAt);
    const std::optional<DownloadItem> row = RowOf(entry);
    ASSERT_TRUE(row);
    EXPECT_EQ(testing::ReadFile(row->target), body);
    // A refusal that will be retried is not reported to the host, unlike the 404.
    EXPECT_TRUE(host.Messages().empty());
}

}  // namespace
}  // namespace tolvane
