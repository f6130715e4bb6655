// One-connection downloads against nginx, the FTP fixture and the fault server.

#include "engine/single_download.h"

#include "engine/scheduler.h"

#include <gtest/gtest.h>

#include <atomic>

#include "engine/force_close.h"
#include "platform/origin_attribute.h"
#include "platform/trace.h"
#include "tests/fixtures/download_process.h"
#include "tests/fixtures/engine_harness.h"
#include "tests/fixtures/entry_event_recorder.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/ftp_server.h"
#include "tests/fixtures/nginx_server.h"
#include "tests/fixtures/probe_request.h"
#include "tests/fixtures/temp_dir.h"
#include "tracking/tracking_paths.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using testing::EngineHarness;
using testing::ReadFile;
using testing::TempDir;
using testing::WaitUntil;

// Starts the single download of url into target and waits until its worker is done.
void RunSingle(EngineHarness& h, const std::string& url, const std::string& target) {
    h.AddCurrent(url, target);
    ASSERT_TRUE(PrepareSingleDownload(h.engine, h.engine.MakePlan(url, target)));
    EXPECT_EQ(h.queue.State(0), DownloadState::InProgress);
    // FTP goes on from the bytes it has; http over one connection begins again.
    EXPECT_EQ(h.queue.Resumable(0), url.rfind("ftp:", 0) == 0 ? 1 : 0);
    EXPECT_EQ(h.engine.progress.mode.load(), TransferMode::Single);
    PartRecord* record = h.engine.Current()->ranges.Slot(0);
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(
        WaitUntil([&] { return record->done.load() || h.engine.failure.raised.load(); }, 60s));
}

TEST(SingleDownload, FetchesFromNginxAndFtpByteExact) {
    TempDir served;
    TempDir downloads;
    const std::vector<char> content = testing::MakeBytes(5 * 1024 * 1024, 7);
    testing::WriteFile(served.File("five.bin"), content);
    testing::NginxServer nginx(served.Path());
    testing::FtpServer ftp(served.Path());

    struct Case {
        std::string name;
        std::string url;
    } cases[] = {{"http", nginx.Url("/five.bin")}, {"ftp", ftp.Url("five.bin")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHarness h;
        TraceCapture trace;
        const std::string target = downloads.File(c.name + ".bin");
        RunSingle(h, c.url, target);
        PartRecord* record = h.engine.Current()->ranges.Slot(0);
        EXPECT_FALSE(h.engine.failure.raised.load());
        EXPECT_EQ(record->status.load(), PartState::Ok);
        EXPECT_EQ(record->bytesDone.load(), static_cast<int64_t>(content.size()));
        EXPECT_EQ(ReadFile(target), content);
        EXPECT_TRUE(trace.Contains("\nSingle Thread Download Started"));
        EXPECT_TRUE(trace.Contains("\nVerify count 5242880 Expected 1 startload 0"));
    }
}

TEST(SingleDownload, EmptyBodyCreatesEmptyTargetAndCutsALongerOldOne) {
    TempDir served;
    TempDir downloads;
    testing::WriteFile(served.File("empty.bin"), std::vector<char>{});
    const std::vector<char> small = testing::MakeBytes(1000, 3);
    testing::WriteFile(served.File("small.bin"), small);
    testing::NginxServer nginx(served.Path());

    {
        EngineHarness h;
        RunSingle(h, nginx.Url("/empty.bin"), downloads.File("empty.bin"));
        EXPECT_EQ(h.engine.Current()->ranges.Slot(0)->status.load(), PartState::Ok);
        EXPECT_TRUE(testing::FileExists(downloads.File("empty.bin")));
        EXPECT_TRUE(ReadFile(downloads.File("empty.bin")).empty());
    }
    {
        // An older, longer file this URL left at the same path keeps no tail.
        testing::WriteFile(downloads.File("small.bin"), testing::MakeBytes(50000, 9));
        ASSERT_EQ(WriteOriginUrl(downloads.File("small.bin"), nginx.Url("/small.bin")),
                  OriginStatus::Recorded);
        EngineHarness h;
        RunSingle(h, nginx.Url("/small.bin"), downloads.File("small.bin"));
        EXPECT_EQ(ReadFile(downloads.File("small.bin")), small);
    }
}

TEST(SingleDownload, ForcedCloseDuringABlockedReadStopsTheLoop) {
    TempDir downloads;
    testing::FaultServer server;
    testing::FaultBehaviour stall;
    stall.body = testing::MakeBytes(100000, 5);
    stall.stallAfterBytes = 10000;
    stall.stallMs = 30000;
    server.Set("/stall.bin", stall);

    EngineHarness h;
    const std::string target = downloads.File("stall.bin");
    h.AddCurrent(server.Url("/stall.bin"), target);
    ASSERT_TRUE(
        PrepareSingleDownload(h.engine, h.engine.MakePlan(server.Url("/stall.bin"), target)));
    PartRecord* record = h.engine.Current()->ranges.Slot(0);
    ASSERT_TRUE(WaitUntil([&] { return record->bytesDone.load() == 10000; }, 10s));
    std::this_thread::sleep_for(200ms);  // the worker is now blocked in a read

    h.engine.Current()->watched.store(true);
    auto started = std::chrono::steady_clock::now();
    ForceCloseThreads(h.engine);
    ASSERT_TRUE(WaitUntil([&] { return record->done.load(); }, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_EQ(record->status.load(), PartState::Stopped);
    EXPECT_TRUE(record->forceClosed.load());
    // What came is in the unfinished file; nothing is under the final name.
    EXPECT_EQ(ReadFile(DataFilePath(target)).size(), 10000u);
    EXPECT_FALSE(testing::FileExists(target));
}

TEST(SingleDownload, BodyCutShortIsAFailureNotACompletedFile) {
    TempDir downloads;
    testing::FaultServer server;
    testing::FaultBehaviour cut;
    cut.body = testing::MakeBytes(50000, 6);
    cut.cutAfterBytes = 20000;
    server.Set("/cut.bin", cut);

    EngineHarness h;
    RunSingle(h, server.Url("/cut.bin"), downloads.File("cut.bin"));
    PartRecord* record = h.engine.Current()->ranges.Slot(0);
    EXPECT_EQ(record->status.load(), PartState::Failed);
    EXPECT_TRUE(record->notSent.load());
}

TEST(SingleDownload, UnopenableUrlSetsFailCondition) {
    TempDir downloads;
    testing::FaultServer server;  // every path is unknown: 404
    EngineHarness h;
    TraceCapture trace;
    const uint64_t before = h.engine.workerEnded.Generation();
    RunSingle(h, server.Url("/missing.bin"), downloads.File("missing.bin"));
    EXPECT_TRUE(h.engine.failure.raised.load());
    // The record is marked and the end signalled, as for any other end of a transfer.
    ASSERT_TRUE(WaitUntil([&] { return h.engine.workerEnded.Generation() > before; }, 10s));
    EXPECT_TRUE(h.engine.Current()->ranges.Slot(0)->done.load());
    EXPECT_TRUE(h.engine.Current()->ranges.Slot(0)->threadExited.load());
    EXPECT_TRUE(trace.Contains("\nException thrown in opening URL"));
}

TEST(SingleDownload, UnparsableUrlIsRefused) {
    EngineHarness h;
    TraceCapture trace;
    h.AddCurrent("not a url", "/tmp/never");
    EXPECT_FALSE(PrepareSingleDownload(h.engine, h.engine.MakePlan("not a url", "/tmp/never")));
    EXPECT_TRUE(trace.Contains("\nUnable to parse URL"));
    EXPECT_EQ(h.engine.Current()->ranges.Slot(0), nullptr);
}

// A server without ranges that cuts every body after 1 MB: each start brings new bytes, yet none
// finishes. The starts wait longer and longer (1, 2, 4, 8 s), and after five the entry ends in
// Error with the reason, having been sent no more than those five bodies' worth.
TEST(SingleDownload, AConnectionThatIsAlwaysCutEndsInErrorAfterBoundedTries) {
    TempDir downloads;
    testing::FaultServer server;
    testing::FaultBehaviour file;
    file.body = testing::MakeBytes(5 * 1024 * 1024, 14);
    file.honourRanges = false;
    file.cutAfterBytes = 1024 * 1024;
    server.Set("/cut.bin", file);
    const std::string url = server.Url("/cut.bin");

    EngineHarness h;
    TraceCapture trace;
    testing::EntryEventRecorder events(h.engine.entryEvents);
    h.queue.Insert(0, url, downloads.File("cut.bin"));
    LaunchScheduler(h.engine);
    ASSERT_TRUE(WaitUntil([&] { return testing::FirstEntryEnded(h, DownloadState::Error); }, 60s))
        << trace.Text();
    const EntryId entry = h.queue.IdAt(0);
    // Each of the first four ends is told as a wait with its reason and count; the fifth as the
    // failure, with its kind.
    ASSERT_TRUE(events.WaitFor(testing::EndedIn(DownloadPhase::Failed), 10s));
    std::vector<int> counts;
    std::optional<Failure> failure;
    for (const EntryEvent& event : events.Events()) {
        EXPECT_EQ(event.entry, entry);
        if (event.kind == EntryEventKind::RetryScheduled) {
            EXPECT_EQ(event.retryWhy, "the connection ended before the file did");
            counts.push_back(event.fruitlessStarts);
        }
        if (event.kind == EntryEventKind::Failed) failure = event.failure;
    }
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 3, 4}));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, FailureKind::NeverWhole);
    EXPECT_NE(h.engine.failure.byEntry.Get(entry).find("never arrived whole"), std::string::npos)
        << h.engine.failure.byEntry.Get(entry);
    for (const char* wait : {"\nNext try in 1 s", "\nNext try in 2 s", "\nNext try in 8 s"}) {
        EXPECT_TRUE(trace.Contains(wait)) << wait;
    }
    // Each start is one request: the probe, whose answer (the whole body, ranges ignored) is
    // read on as the download.
    int probes = 0;
    for (const testing::RecordedRequest& r : server.Requests()) {
        if (testing::IsProbeRange(r.Range())) ++probes;
    }
    EXPECT_EQ(probes, 5);
    EXPECT_EQ(server.Requests().size(), 5u);
    // Five cut bodies and no more.
    EXPECT_LT(server.BodyBytesSent("/cut.bin"), 5 * 1024 * 1024 + 5 * 3 * 1024 * 1024);
    // Nothing more is asked once it is an error.
    const size_t asked = server.Requests().size();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(server.Requests().size(), asked);
}

// A multipart download killed half way; on the next start the server refuses every range but
// the probe's (416), so the download goes over to one connection. It completes, and nothing of
// the multipart attempt is left beside the target.
TEST(SingleDownload, AFallBackToOneConnectionLeavesOnlyTheTarget) {
    TempDir downloads;
    testing::FaultServer server;
    const std::vector<char> body = testing::MakeBytes(4 * 1024 * 1024, 15);
    std::atomic<bool> refuseRanges{false};
    server.SetHandler("/x.bin", [&](const testing::RecordedRequest& request, int) {
        testing::FaultBehaviour b;
        b.body = body;
        const auto range = request.Range();
        if (!refuseRanges.load()) {
            b.throttleBytesPerSec = 256 * 1024;  // slow enough to be killed half way
        } else if (range && !testing::IsProbeRange(range)) {
            b.rangeStatus = 416;
        }
        return b;
    });
    const std::string url = server.Url("/x.bin");
    const std::string target = downloads.File("x.bin");

    const pid_t pid = testing::StartDownload(url, target);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(testing::KillWhen(
        pid, [&] { return server.BodyBytesSent("/x.bin") > 1024 * 1024; }, 60s));
    ASSERT_TRUE(testing::FileExists(FileInfoPath(target)));
    ASSERT_GT(testing::ListFolder(downloads.Path()).size(), 2u);

    refuseRanges.store(true);
    EngineHarness h;
    TraceCapture trace;
    h.queue.Insert(0, url, target);
    LaunchScheduler(h.engine);
    ASSERT_TRUE(WaitUntil([&] { return testing::FirstEntryEnded(h, DownloadState::Completed); }, 120s))
        << trace.Text();
    EXPECT_TRUE(trace.Contains("\nSingle Thread Download Started"));
    EXPECT_TRUE(ReadFile(target) == body);
    EXPECT_EQ(testing::ListFolder(downloads.Path()), std::vector<std::string>{"x.bin"});
}

}  // namespace
}  // namespace tolvane
