// Whole downloads from queue to target: the scheduler, the monitor, stops, stalls and reloads.

#include "engine/scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/monitor.h"
#include "platform/origin_attribute.h"
#include "platform/trace.h"
#include "tests/fixtures/entry_event_recorder.h"
#include "tests/fixtures/engine_harness.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/ftp_server.h"
#include "tests/fixtures/nginx_server.h"
#include "tests/fixtures/temp_dir.h"
#include "tracking/file_info.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using testing::EngineHarness;
using testing::FaultBehaviour;
using testing::ReadFile;
using testing::RecordedRequest;
using testing::TempDir;
using testing::WaitUntil;

// True once the engine is idle and each row is Completed or Error; an empty queue counts as
// settled too. Pending and PartiallyCompleted rows keep it false, so a wait on it spans failed
// starts and their restarts. Error also ends the wait, so callers still have to check for
// Completed themselves.
bool Settled(EngineHarness& h) {
    if (h.engine.progress.busy.load()) return false;
    for (const DownloadItem& row : h.queue.Snapshot()) {
        if (row.state != DownloadState::Completed && row.state != DownloadState::Error)
            return false;
    }
    return true;
}

// Asks for the state and an idle engine together. A row may already show its state while the
// download is still marked busy, and a start made then returns without doing anything, as
// RestartWhileADownloadRunsChangesNothing shows.
bool StateIs(EngineHarness& h, int index, DownloadState state) {
    return h.queue.State(index) == state && !h.engine.progress.busy.load();
}

// Requests for the part that starts at first and is partSize long (resumed parts start later).
int PartRequests(const testing::FaultServer& server, const std::string& path, int64_t first,
                 int64_t partSize) {
    int count = 0;
    for (const RecordedRequest& r : server.Requests()) {
        auto range = r.Range();
        // Range ends are inclusive: with first 400000 and partSize 200000, a request for
        // 400000-599999 or a resumed 450000-599999 counts. The middle range 400000-800000 does
        // not, nor does an open-ended range, whose end is -1.
        if (r.path == path && range && range->first >= first && range->first < first + partSize &&
            range->second == first + partSize - 1) {
            ++count;
        }
    }
    return count;
}

// Three entries take three routes through one queue: ranged parts from nginx, a single connection
// to a server that ignores ranges, and FTP.
TEST(Scheduler, WorksOffAQueueTopToBottom) {
    TempDir served;
    TempDir downloads;
    const std::vector<char> big = testing::MakeBytes(64 * 1024 * 1024, 41);
    const std::vector<char> plain = testing::MakeBytes(300000, 42);
    const std::vector<char> ftpFile = testing::MakeBytes(200000, 43);
    testing::WriteFile(served.File("big.bin"), big);
    testing::WriteFile(served.File("ftp.bin"), ftpFile);
    testing::NginxServer nginx(served.Path());
    testing::FtpServer ftp(served.Path());
    testing::FaultServer fault;
    FaultBehaviour noRanges;
    noRanges.body = plain;
    // Range requests get the whole file, which forces this entry onto a single connection and
    // makes its Resumable value 0 below.
    noRanges.honourRanges = false;
    fault.Set("/plain.bin", noRanges);

    EngineHarness h;
    TraceCapture trace;
    // Has to be listening before LaunchScheduler, or the first start could be missed and the order
    // check further down would fail.
    testing::EntryEventRecorder events(h.engine.entryEvents);
    const std::string targets[] = {downloads.File("big.bin"), downloads.File("plain.bin"),
                                   downloads.File("ftp.bin")};
    h.queue.Insert(0, nginx.Url("/big.bin"), targets[0]);
    h.queue.Insert(1, fault.Url("/plain.bin"), targets[1]);
    h.queue.Insert(2, ftp.Url("ftp.bin"), targets[2]);
    LaunchScheduler(h.engine);
    ASSERT_TRUE(WaitUntil([&] { return Settled(h); }, 180s)) << trace.Text();

    for (int i = 0; i < 3; ++i) EXPECT_EQ(h.queue.State(i), DownloadState::Completed) << i;
    EXPECT_TRUE(ReadFile(targets[0]) == big);
    EXPECT_EQ(ReadFile(targets[1]), plain);
    EXPECT_EQ(ReadFile(targets[2]), ftpFile);
    EXPECT_EQ(h.queue.Resumable(0), 1);
    EXPECT_EQ(h.queue.Size(0), big.size());
    EXPECT_EQ(h.queue.Done(0), big.size());
    EXPECT_EQ(h.queue.Resumable(1), 0);
    CompletionMark mark;
    EXPECT_EQ(ReadCompletionMark(targets[0], mark), OriginStatus::Recorded);
    // Exactly the three targets remain, so the data and tracking files used on the way have been
    // removed.
    EXPECT_EQ(testing::ListFolder(downloads.Path()),
              (std::vector<std::string>{"big.bin", "ftp.bin", "plain.bin"}));
    // Order of work: top to bottom.
    std::vector<std::string> firstStarts;
    for (const std::string& url : events.StartedUrls()) {
        // Keeps just the first start of each URL, so an entry that needed a second start does not
        // upset the order check.
        if (std::find(firstStarts.begin(), firstStarts.end(), url) == firstStarts.end())
            firstStarts.push_back(url);
    }
    EXPECT_EQ(firstStarts,
              (std::vector<std::string>{nginx.Url("/big.bin"), fault.Url("/plain.bin"),
                                        ftp.Url("ftp.bin")}));
    std::string log = trace.Text();
    size_t second = log.find("\nStart Downloading " + fault.Url("/plain.bin"));
    EXPECT_TRUE(log.find("\nProceed to single download directly") > second);
}

// The body splits into eight parts of 200000 bytes, about four seconds each at 50 KiB/s. Part 0
// hangs after 20000 bytes; once the other seven are done nothing arrives at all, and the 15-second
// limit runs out well within the 40-second wait.
TEST(Scheduler, StallAbortsAllPartsAndTheRestartFinishesTheFile) {
    TempDir downloads;
    testing::FaultServer server;
    const std::vector<char> body = testing::MakeBytes(1600000, 44);
    // The handler's && chain reaches this counter last, so it counts only requests for the file's
    // head. The first one reads 0 and stalls; the one after the restart reads 1 and is served
    // normally.
    std::atomic<int> stalls{0};
    server.SetHandler("/s.bin", [&](const RecordedRequest& r, int) {
        FaultBehaviour b;
        b.body = body;
        b.throttleBytesPerSec = 50 * 1024;  // parts still flowing when the monitor starts
        auto range = r.Range();
        // The first request for part 0's bytes (the probe's, which part 0 reads on) stalls
        // mid-body for longer than the stall limit.
        if (range && range->first == 0 && range->second > 0 && stalls.fetch_add(1) == 0) {
            b.stallAfterBytes = 20000;
            b.stallMs = 40000;
        }
        return b;
    });
    EngineHarness h;
    TraceCapture trace;
    testing::EntryEventRecorder events(h.engine.entryEvents);
    h.queue.Insert(0, server.Url("/s.bin"), downloads.File("s.bin"));
    LaunchScheduler(h.engine);
    // Waits on the recorded event and not on the row's state: the engine restarts the download by
    // itself, so a polled state could have changed again before it was seen.
    ASSERT_TRUE(events.WaitFor(testing::EndedIn(DownloadPhase::Stopped), 40s)) << trace.Text();
    EXPECT_TRUE(trace.Contains(
        "\nThere is no data received from any threads for more than 15 seconds"));
    EXPECT_TRUE(trace.Contains("\nFull Abort Initiated, Will Reload All Threads"));
    ASSERT_TRUE(WaitUntil([&] { return Settled(h); }, 30s)) << trace.Text();
    EXPECT_EQ(h.queue.State(0), DownloadState::Completed);
    EXPECT_TRUE(trace.Contains("\nResuming Download"));
    EXPECT_EQ(ReadFile(downloads.File("s.bin")), body);
    // Only part 0 had to be asked for again.
    for (int64_t first = 200000; first < 1600000; first += 200000) {
        // Covers the parts from 200000 to 1400000. A count of 2 would mean that the restart threw
        // away a part that was already complete.
        EXPECT_EQ(PartRequests(server, "/s.bin", first, 200000), 1) << first;
    }
}

// The stall limit counts only after a first byte has arrived. Here each part is silent for 17
// seconds, longer than the 15-second limit, and the download still has to finish without an abort.
TEST(Scheduler, NoByteAtAllArmsNoStallAbort) {
    TempDir downloads;
    testing::FaultServer server;
    const std::vector<char> body = testing::MakeBytes(1600000, 45);
    server.SetHandler("/q.bin", [&](const RecordedRequest& r, int) {
        FaultBehaviour b;
        b.body = body;
        // The middle range 400000-800000 begins on a part boundary like part 2, so it has to be
        // told apart by its end: part 2 itself ends at 599999.
        auto range = r.Range();
        // Every request for a part's bytes, the probe's head among them; the middle range
        // answers at once.
        if (range && range->second > 0 && range->first % 200000 == 0 && range->first < 1600000 &&
            !(range->first == 400000 && range->second == 800000)) {
            b.stallAfterBytes = 0;  // every part waits before its first byte
            // Must stay above the 15-second limit, or the test would pass even if the limit ran
            // from the start of the download. The 60-second wait below leaves room for the probe's
            // pause and the parts' pause one after the other.
            b.stallMs = 17000;
        }
        return b;
    });
    EngineHarness h;
    TraceCapture trace;
    h.queue.Insert(0, server.Url("/q.bin"), downloads.File("q.bin"));
    LaunchScheduler(h.engine);
    ASSERT_TRUE(WaitUntil([&] { return Settled(h); }, 60s)) << trace.Text();
    EXPECT_EQ(h.queue.State(0), DownloadState::Completed);
    EXPECT_FALSE(trace.Contains("more than 15 seconds"));
    EXPECT_EQ(ReadFile(downloads.File("q.bin")), body);
}

TEST(Scheduler, StopThenStartResumesWithoutFetchingFinishedBytesAgain) {
    TempDir downloads;
    testing::FaultServer server;
    FaultBehaviour slow;
    slow.body = testing::MakeBytes(4 * 1024 * 1024, 46);
    // Each part of 512 KiB takes about two seconds at this rate, so the stop after 1 MiB lands
    // while parts are still running.
    slow.throttleBytesPerSec = 256 * 1024;
    server.Set("/m.bin", slow);
    FaultBehaviour single = slow;
    // Same body and rate, but without ranges: this entry has nothing to resume from and is sent
    // from its first byte after a stop.
    single.honourRanges = false;
    server.Set("/one.bin", single);

    EngineHarness h;
    TraceCapture trace;
    h.queue.Insert(0, server.Url("/m.bin"), downloads.File("m.bin"));
    h.queue.Insert(1, server.Url("/one.bin"), downloads.File("one.bin"));
    LaunchScheduler(h.engine);
    ASSERT_TRUE(WaitUntil([&] { return server.BodyBytesSent("/m.bin") > 1024 * 1024; }, 30s));
    StopDownloads(h.engine);
    ASSERT_TRUE(WaitUntil([&] { return StateIs(h, 0, DownloadState::PartiallyCompleted); }, 10s));
    EXPECT_EQ(h.engine.StatusText(), "Download Stopped");
    // Nothing starts on its own while stopped.
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(h.queue.State(0), DownloadState::PartiallyCompleted);
    // The second entry still being Pending shows that a stop halts the whole queue and does not
    // just move on to the next row.
    EXPECT_EQ(h.queue.State(1), DownloadState::Pending);
    // Read only after the engine has gone idle and the pause has passed, so bytes of the stopped
    // run are not charged to the resumed one.
    const int64_t servedAtStop = server.BodyBytesSent("/m.bin");

    StartDownloads(h.engine);
    // Looks at the state alone, without StateIs: the scheduler goes straight on to the second
    // entry, so the engine may be busy again by the time this is polled.
    ASSERT_TRUE(WaitUntil([&] { return h.queue.State(0) == DownloadState::Completed; }, 60s))
        << trace.Text();
    EXPECT_EQ(ReadFile(downloads.File("m.bin")), slow.body);
    const int64_t servedAfter = server.BodyBytesSent("/m.bin") - servedAtStop;
    // More than 1 MiB had been sent before the stop. Asking for a saving of only 512 KiB allows
    // for bytes that were sent but not yet counted when the parts were cut off.
    EXPECT_LT(servedAfter, static_cast<int64_t>(slow.body.size()) - 512 * 1024);

    // The single-connection entry is stopped back to Pending.
    ASSERT_TRUE(WaitUntil([&] { return server.BodyBytesSent("/one.bin") > 300 * 1024; }, 30s));
    StopDownloads(h.engine);
    ASSERT_TRUE(WaitUntil([&] { return StateIs(h, 1, DownloadState::Pending); }, 10s));
    StartDownloads(h.engine);
    ASSERT_TRUE(WaitUntil([&] { return Settled(h); }, 60s));
    EXPECT_EQ(ReadFile(downloads.File("one.bin")), single.body);
}

TEST(Scheduler, SecondPassReloadsOnlyTheRefusedPart) {
    TempDir downloads;
    testing::FaultServer server;
    const std::vector<char> body = testing::MakeBytes(1280000, 47);
    std::atomic<int> refusals{0};
    server.SetHandler("/r.bin", [&](const RecordedRequest& r, int) {
        FaultBehaviour b;
        b.body = body;
        auto range = r.Range();
        // 1280000 bytes make eight parts of 160000, so 1120000 is where the last one starts. Only
        // its first request is refused; the second pass gets the data.
        if (range && range->first == 1120000 && range->second != -1 && refusals.fetch_add(1) == 0) {
            b.rangeStatus = 503;
        }
        return b;
    });
    EngineHarness h;
    TraceCapture trace;
    h.queue.Insert(0, server.Url("/r.bin"), downloads.File("r.bin"));
    LaunchScheduler(h.engine);
    ASSERT_TRUE(WaitUntil([&] { return Settled(h); }, 30s)) << trace.Text();
    EXPECT_EQ(h.queue.State(0), DownloadState::Completed);
    EXPECT_TRUE(trace.Contains("\n2nd Pass Sequential Reload"));
    EXPECT_EQ(ReadFile(downloads.File("r.bin")), body);
    // The refused request and its repeat. The loop below holds the other seven parts to one
    // request each, so the second pass may not touch them.
    EXPECT_EQ(PartRequests(server, "/r.bin", 1120000, 160000), 2);
    for (int64_t first = 0; first < 1120000; first += 160000) {
        EXPECT_EQ(PartRequests(server, "/r.bin", first, 160000), 1) << first;
    }
}

// Two parts are refused with different statuses, 503 for the last and 416 for the one before it,
// on each request. Such a mix ends the start without a second pass and leaves the entry
// PartiallyCompleted.
TEST(Scheduler, MixedRefusalsGetNoSecondPass) {
    TempDir downloads;
    testing::FaultServer server;
    const std::vector<char> body = testing::MakeBytes(1280000, 48);
    server.SetHandler("/x.bin", [&](const RecordedRequest& r, int) {
        FaultBehaviour b;
        b.body = body;
        auto range = r.Range();
        if (range && range->second != -1 && range->first == 1120000) b.rangeStatus = 503;
        if (range && range->second != -1 && range->first == 960000) b.rangeStatus = 416;
        return b;
    });
    EngineHarness h;
    TraceCapture trace;
    h.queue.Insert(0, server.Url("/x.bin"), downloads.File("x.bin"));
    // Only the one start, without a scheduler that would take the entry up again.
    StartNextDownload(h.engine);
    ASSERT_TRUE(WaitUntil([&] { return trace.Contains("\nDownload Thread(s) Error"); }, 30s));
    ASSERT_TRUE(WaitUntil([&] { return StateIs(h, 0, DownloadState::PartiallyCompleted); }, 10s));
    EXPECT_FALSE(trace.Contains("\n2nd Pass Sequential Reload"));
    // StartNextDownload raises no start request of its own, unlike StartDownloads, and the failed
    // start must not leave one behind either.
    EXPECT_FALSE(h.engine.scheduler.StartRequested());
}

TEST(Scheduler, ShortPartFailsFirstAndCompletesOnALaterStart) {
    TempDir downloads;
    testing::FaultServer server;
    const std::vector<char> body = testing::MakeBytes(1600000, 49);
    std::atomic<int> cuts{0};
    server.SetHandler("/c.bin", [&](const RecordedRequest& r, int) {
        FaultBehaviour b;
        b.body = body;
        auto range = r.Range();
        // Part 3 gets 7000 of its 200000 bytes before the connection closes. Only the first
        // request at 600000 is cut, so a later start can finish the part whether it resumes or
        // begins it again.
        if (range && range->first == 600000 && cuts.fetch_add(1) == 0) b.cutAfterBytes = 7000;
        return b;
    });
    EngineHarness h;
    TraceCapture trace;
    h.queue.Insert(0, server.Url("/c.bin"), downloads.File("c.bin"));
    LaunchScheduler(h.engine);
    // The failed start leaves the row unsettled, so this wait runs on through the restart. The
    // error is then looked up in the trace, since the final state no longer shows it.
    ASSERT_TRUE(WaitUntil([&] { return Settled(h); }, 30s)) << trace.Text();
    EXPECT_TRUE(trace.Contains("\nDownload Thread(s) Error"));
    EXPECT_EQ(h.queue.State(0), DownloadState::Completed);
    EXPECT_EQ(ReadFile(downloads.File("c.bin")), body);
}

TEST(Scheduler, StartSelectionFollowsTheStates) {
    // The topmost Pending or PartiallyCompleted row wins, and an Error row is taken only when
    // neither is left: in the first case row 2 is chosen over the Error in row 1. Completed rows
    // are not started again.
    struct Case {
        std::vector<DownloadState> states;
        int chosen;  // -1: nothing started
    } cases[] = {
        {{DownloadState::Completed, DownloadState::Error, DownloadState::Pending}, 2},
        {{DownloadState::Completed, DownloadState::Error}, 1},
        {{DownloadState::Completed, DownloadState::PartiallyCompleted, DownloadState::Pending}, 1},
        {{DownloadState::Completed, DownloadState::Completed}, -1},
    };
    for (const Case& c : cases) {
        EngineHarness h;
        TraceCapture trace;
        testing::EntryEventRecorder events(h.engine.entryEvents);
        for (size_t i = 0; i < c.states.size(); ++i) {
            // Nothing listens at port 1, so a start fails fast.
            h.queue.Insert(static_cast<int>(i), "http://127.0.0.1:1/f" + std::to_string(i),
                           "/nonexistent/f" + std::to_string(i));
            h.queue.SetState(static_cast<int>(i), c.states[i]);
        }
        // Called directly, with no scheduler launched, so there is at most one start and the
        // recorded URLs name the chosen row alone.
        StartNextDownload(h.engine);
        ASSERT_TRUE(WaitUntil([&] { return !h.engine.progress.busy.load(); }, 10s));
        if (c.chosen < 0) {
            EXPECT_EQ(events.StartedUrls(), std::vector<std::string>{});
        } else {
            EXPECT_EQ(events.StartedUrls(), std::vector<std::string>{"http://127.0.0.1:1/f" +
                                                                     std::to_string(c.chosen)})
                << trace.Text();
        }
    }
}

TEST(Scheduler, RestartWhileADownloadRunsChangesNothing) {
    EngineHarness h;
    TraceCapture trace;
    h.queue.Insert(0, "http://127.0.0.1:1/a", "/nonexistent/a");
    // Stands in for a running download: the flag is all that StartNextDownload needs to see to
    // turn back.
    h.engine.progress.busy.store(true);
    StartDownloads(h.engine);
    EXPECT_TRUE(h.engine.scheduler.StartRequested());
    StartNextDownload(h.engine);
    EXPECT_TRUE(trace.Contains("\nReturn due to restart download"));
    EXPECT_EQ(h.queue.State(0), DownloadState::Pending);
    // The start that turned back must leave the flag set, because it belongs to the download
    // already running.
    EXPECT_TRUE(h.engine.progress.busy.load());
}

TEST(Scheduler, NotFoundEndsAsErrorWithoutRetrying) {
    TempDir downloads;
    testing::FaultServer server;  // /gone answers 404
    EngineHarness h;
    h.queue.Insert(0, server.Url("/gone"), downloads.File("gone"));
    LaunchScheduler(h.engine);
    ASSERT_TRUE(WaitUntil([&] { return StateIs(h, 0, DownloadState::Error); }, 20s));
    // Taken once the entry is in Error and the engine idle, so any request arriving during the
    // pause would be a retry. One start may send several requests, hence a bound of 3 and not 1.
    const int seen = server.RequestCount("/gone");
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(server.RequestCount("/gone"), seen);
    EXPECT_LE(seen, 3);
}

// A server that refuses the range while it serves the file ends the start in Error; one too busy
// for it (503, 429) is asked again after the back-off, so the entry keeps its state.
TEST(Scheduler, RefusedStartIsAnErrorButAStoppedStartKeepsItsState) {
    const struct {
        int status;
        DownloadState after;
    } cases[] = {{403, DownloadState::Error}, {503, DownloadState::PartiallyCompleted}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        TempDir downloads;
        testing::FaultServer server;
        server.SetHandler("/busy", [&](const RecordedRequest& r, int) {
            FaultBehaviour b;
            b.body = testing::MakeBytes(5000, 3);
            // Only ranged requests are refused; a plain request still gets the 5000 bytes, so the
            // server is seen to have the file.
            if (r.Range()) b.rangeStatus = c.status;
            return b;
        });
        EngineHarness h;
        h.queue.Insert(0, server.Url("/busy"), downloads.File("busy"));
        // Set beforehand so that a kept state can be told from a newly set one: 503 must leave
        // PartiallyCompleted in place, while 403 must replace it with Error.
        h.queue.SetState(0, DownloadState::PartiallyCompleted);
        StartNextDownload(h.engine);
        // Checked without waiting: a start refused this early has to be over, with its state set
        // and the busy flag cleared, when StartNextDownload returns.
        EXPECT_EQ(h.queue.State(0), c.after);
        EXPECT_FALSE(h.engine.progress.busy.load());
        // Both outcomes count as one fruitless start for the URL, including the 403 that ends in
        // Error.
        EXPECT_EQ(h.engine.backoff.FruitlessStarts(server.Url("/busy")), 1);
    }
}

}  // namespace
}  // namespace tolvane
