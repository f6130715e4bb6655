// A file too small for parts to help goes whole on the probe's own answer: the bytes are the
// server's file, nothing of a multipart attempt is made, and an answer of another file than
// the probe's is never kept as the download.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <filesystem>
#include <set>

#include "engine/part_planning.h"
#include "engine/scheduler.h"
#include "engine/server_probe.h"
#include "platform/origin_attribute.h"
#include "platform/trace.h"
#include "tests/fixtures/engine_harness.h"
#include "tests/fixtures/entry_event_recorder.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/nginx_server.h"
#include "tests/fixtures/probe_request.h"
#include "tests/fixtures/temp_dir.h"
#include "tracking/tracking_paths.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using testing::EngineHarness;
using testing::FaultBehaviour;
using testing::FirstEntryEnded;
using testing::Occurrences;
using testing::ReadFile;
using testing::RecordedRequest;
using testing::TempDir;
using testing::WaitUntil;

// The names in downloads besides the target: what a download left behind.
std::vector<std::string> Leftovers(const TempDir& downloads, const std::string& target) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(downloads.Path())) {
        if (entry.path().string() != target) names.push_back(entry.path().filename().string());
    }
    return names;
}

// Downloads that ended on their start's own thread, over every lane.
uint64_t EndedOnStartThread(testing::EngineHarness& h) {
    uint64_t n = 0;
    for (int i = 0; i < kMaxDownloadsAtOnce; ++i) n += h.engine.Lane(i).singlesOnStartThread.load();
    return n;
}

// nginx's log lines for path.
int RequestsFor(const testing::NginxServer& nginx, const std::string& path) {
    return Occurrences(nginx.AccessLog(), " " + path + " ");
}

// The probe's own answer is the download: a file no longer than its head is that one request,
// a longer one the head and one request for the rest, both on one connection, and the next file
// of the server goes on the same connection.
TEST(SmallFile, GoesOnTheProbesAnswerAndItsConnection) {
    const size_t head = static_cast<size_t>(kFirstAnswerBytes);
    const size_t sizes[] = {1, 64 * 1024, head, head + 1, static_cast<size_t>(kWholeFileBelow) - 1};
    for (const size_t size : sizes) {
        SCOPED_TRACE(size);
        TempDir served;
        TempDir downloads;
        const std::vector<char> content = testing::MakeBytes(size, 31);
        const std::vector<char> second = testing::MakeBytes(size, 33);
        testing::WriteFile(served.File("s.bin"), content);
        testing::WriteFile(served.File("t.bin"), second);
        testing::NginxServer nginx(served.Path());

        EngineHarness h;
        TraceCapture trace;
        const std::string target = downloads.File("s.bin");
        h.queue.Insert(0, nginx.Url("/s.bin"), target);
        h.queue.Insert(1, nginx.Url("/t.bin"), downloads.File("t.bin"));
        LaunchScheduler(h.engine);
        ASSERT_TRUE(WaitUntil([&] {
            return h.queue.State(0) == DownloadState::Completed &&
                   h.queue.State(1) == DownloadState::Completed && !h.engine.progress.busy.load();
        }, 30s)) << trace.Text();

        EXPECT_TRUE(ReadFile(target) == content);
        EXPECT_TRUE(ReadFile(downloads.File("t.bin")) == second);
        EXPECT_EQ(h.queue.Size(0), size);
        EXPECT_TRUE(Leftovers(downloads, target) == std::vector<std::string>{"t.bin"});
        // The probe's head, then (past the head) the rest: no range test, no parts.
        const std::string log = nginx.AccessLog();
        const bool oneRequest = size <= head;
        for (const std::string path : {"/s.bin", "/t.bin"}) {
            EXPECT_EQ(RequestsFor(nginx, path), oneRequest ? 1 : 2) << log;
            EXPECT_EQ(Occurrences(log, path + " 206 " + testing::ProbeRange() + " "), 1) << log;
            EXPECT_EQ(Occurrences(log, path + " 206 bytes=" + std::to_string(head) + "- "),
                      oneRequest ? 0 : 1)
                << log;
        }
        std::set<long> connections;
        for (const testing::LoggedRequest& request : nginx.ConnectionRequests()) {
            connections.insert(request.connection);
        }
        EXPECT_EQ(connections.size(), 1u) << nginx.ConnectionLog();
        EXPECT_TRUE(trace.Contains("\nTarget file is too small."));
        EXPECT_TRUE(trace.Contains("\nSingle Thread Download Started"));
        EXPECT_FALSE(trace.Contains("\n[NEW] Partial Content Range"));
        // A file the probe's answer carries whole ends on its start's thread: no worker, no
        // monitor of its own.
        EXPECT_EQ(EndedOnStartThread(h), oneRequest ? 2u : 0u);

        // Started again, the finished file is known by its mark: the probe alone, for one byte.
        const int before = RequestsFor(nginx, "/s.bin");
        h.queue.SetState(0, DownloadState::Pending);
        StartDownloads(h.engine);
        ASSERT_TRUE(WaitUntil([&] { return FirstEntryEnded(h, DownloadState::Completed) &&
                                           trace.Contains("\nAlready Completed"); },
                              30s))
            << trace.Text();
        EXPECT_EQ(RequestsFor(nginx, "/s.bin"), before + 1) << nginx.AccessLog();
        EXPECT_EQ(Occurrences(nginx.AccessLog(), "/s.bin 206 bytes=0-0 "), 1);
        EXPECT_TRUE(ReadFile(target) == content);
        StopDownloads(h.engine);
    }
}

TEST(SmallFile, AFileOfTheThresholdGoesInParts) {
    TempDir served;
    TempDir downloads;
    const std::vector<char> content = testing::MakeBytes(static_cast<size_t>(kWholeFileBelow), 32);
    testing::WriteFile(served.File("p.bin"), content);
    testing::NginxServer nginx(served.Path());

    EngineHarness h;
    TraceCapture trace;
    const std::string target = downloads.File("p.bin");
    h.queue.Insert(0, nginx.Url("/p.bin"), target);
    LaunchScheduler(h.engine);
    ASSERT_TRUE(WaitUntil([&] { return FirstEntryEnded(h, DownloadState::Completed); }, 30s))
        << trace.Text();

    EXPECT_TRUE(ReadFile(target) == content);
    EXPECT_TRUE(trace.Contains("\nPartial Content Match! Resumable Download Detected ! "));
    EXPECT_FALSE(trace.Contains("\nTarget file is too small."));
    // Each of the eight parts asks for its own range, from its first byte.
    const std::string log = nginx.AccessLog();
    for (const auto& part : SplitIntoParts(kWholeFileBelow)) {
        const std::string range = "bytes=" + std::to_string(part.startload) + "-";
        EXPECT_NE(log.find("/p.bin 206 " + range), std::string::npos) << range << "\n" << log;
    }
}

// The server's file is replaced by another between the probe and the request for the whole
// file: that answer is not saved, and the next start fetches the new file whole.
TEST(SmallFile, AFileReplacedAfterTheProbeIsNotSavedAsTheOne) {
    struct Case {
        const char* name;
        size_t newSize;
        std::string oldTag;
        std::string newTag;
    } cases[] = {
        {"another validator, same length", 200000, "\"v1\"", "\"v2\""},
        {"another length, no validator", 150000, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir downloads;
        testing::FaultServer server;
        FaultBehaviour before;
        before.body = testing::MakeBytes(200000, 41);
        before.etag = c.oldTag;
        FaultBehaviour after;
        after.body = testing::MakeBytes(c.newSize, 42);
        after.etag = c.newTag;
        // The first start's probe sees the old file; every later request the new one.
        server.SetHandler("/r.bin", [&](const RecordedRequest&, int n) {
            return n == 0 ? before : after;
        });

        EngineHarness h;
        TraceCapture trace;
        const std::string target = downloads.File("r.bin");
        h.queue.Insert(0, server.Url("/r.bin"), target);
        LaunchScheduler(h.engine);
        ASSERT_TRUE(WaitUntil([&] { return FirstEntryEnded(h, DownloadState::Completed); }, 30s))
            << trace.Text();

        EXPECT_TRUE(trace.Contains("\nSingle connection answered for another file"));
        EXPECT_TRUE(ReadFile(target) == after.body);
        // Probe and refused answer, then the second start's probe and its whole file.
        EXPECT_EQ(server.RequestCount("/r.bin"), 4);
        EXPECT_TRUE(Leftovers(downloads, target).empty());
        StopDownloads(h.engine);
    }
}

// Ended on its start's thread, a small file still stops at once on the user's stop and on the
// stall rule, and leaves nothing under its name; the next start fetches it whole.
TEST(SmallFile, ItsOwnStartsThreadStopsOnAStopAndOnTheStallRule) {
    const std::vector<char> body = testing::MakeBytes(64 * 1024, 47);
    struct Case {
        const char* name;
        bool stall;  // the server falls silent; else it trickles and the user stops
    } cases[] = {{"user's stop", false}, {"stall rule", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir downloads;
        testing::FaultServer server;
        server.SetHandler("/s.bin", [&](const RecordedRequest&, int n) {
            FaultBehaviour b;
            b.body = body;
            if (n == 0 && c.stall) {
                b.stallAfterBytes = 20000;
                b.stallMs = 60000;
            } else if (n == 0) {
                b.throttleBytesPerSec = 4000;
            }
            return b;
        });
        EngineHarness h;
        TraceCapture trace;
        testing::EntryEventRecorder events(h.engine.entryEvents);
        const std::string target = downloads.File("s.bin");
        h.queue.Insert(0, server.Url("/s.bin"), target);
        LaunchScheduler(h.engine);
        ASSERT_TRUE(WaitUntil([&] { return h.queue.Done(0) > 0; }, 20s)) << trace.Text();
        if (c.stall) {
            ASSERT_TRUE(WaitUntil([&] {
                return trace.Contains(
                    "\nThere is no data received from any threads for more than 15 seconds");
            }, 30s)) << trace.Text();
            EXPECT_TRUE(trace.Contains("\nFull Abort Initiated, Will Reload All Threads"));
        } else {
            StopDownloads(h.engine);
        }
        ASSERT_TRUE(events.WaitFor(testing::EndedIn(DownloadPhase::Stopped), 10s)) << trace.Text();
        EXPECT_NE(h.queue.State(0), DownloadState::Completed);
        EXPECT_FALSE(testing::FileExists(target));
        EXPECT_EQ(EndedOnStartThread(h), 1u);

        // Started again, it comes whole from the one answer of its probe.
        StartDownloads(h.engine);
        ASSERT_TRUE(WaitUntil([&] { return FirstEntryEnded(h, DownloadState::Completed); }, 30s))
            << trace.Text();
        EXPECT_TRUE(ReadFile(target) == body);
        EXPECT_EQ(server.RequestCount("/s.bin"), 2);
        EXPECT_TRUE(Leftovers(downloads, target).empty());
        StopDownloads(h.engine);
    }
}

// One file after another, each next one asked for while the one before is made durable: an
// entry is said completed (its state, its end) only once its whole file stands marked under its
// name, with nothing left beside it.
TEST(SmallFile, OnlyAFileDurableUnderItsNameIsSaidCompleted) {
    constexpr int kFiles = 12;
    TempDir served;
    TempDir downloads;
    std::map<std::string, std::pair<std::string, std::vector<char>>> fileOf;  // by URL
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "c" + std::to_string(i) + ".bin";
        testing::WriteFile(served.File(name), testing::MakeBytes(64 * 1024, 50 + i));
    }
    testing::NginxServer nginx(served.Path());
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "c" + std::to_string(i) + ".bin";
        fileOf[nginx.Url("/" + name)] = {downloads.File(name), ReadFile(served.File(name))};
    }

    EngineHarness h;
    TraceCapture trace;
    std::mutex mutex;
    std::vector<std::string> early;  // completions said before the file was durable
    int said = 0;
    const EventHub::Token token = h.engine.entryEvents.Subscribe([&](const EntryEvent& event) {
        const bool completed =
            (event.kind == EntryEventKind::StateChanged && event.state == DownloadState::Completed) ||
            (event.kind == EntryEventKind::Finished && event.phase == DownloadPhase::Completed);
        if (!completed) return;
        const auto& [target, body] = fileOf.at(event.url);
        CompletionMark mark;
        const bool durable = ReadFile(target) == body &&
                             ReadCompletionMark(target, mark) == OriginStatus::Recorded &&
                             !testing::FileExists(DataFilePath(target));
        std::lock_guard<std::mutex> lock(mutex);
        ++said;
        if (!durable) early.push_back(event.url);
    });
    int position = 0;
    for (const auto& [url, file] : fileOf) h.queue.Insert(position++, url, file.first);
    LaunchScheduler(h.engine);
    ASSERT_TRUE(WaitUntil([&] {
        for (int i = 0; i < kFiles; ++i) {
            if (h.queue.State(i) != DownloadState::Completed) return false;
        }
        for (int i = 0; i < kMaxDownloadsAtOnce; ++i) {
            if (h.engine.Lane(i).Busy()) return false;
        }
        return true;
    }, 60s)) << trace.Text();
    StopDownloads(h.engine);
    h.engine.entryEvents.Unsubscribe(token);

    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_GE(said, kFiles);
    EXPECT_EQ(early, std::vector<std::string>{});
    EXPECT_EQ(EndedOnStartThread(h), static_cast<uint64_t>(kFiles));
    for (const auto& [url, file] : fileOf) EXPECT_TRUE(ReadFile(file.first) == file.second) << url;
    EXPECT_EQ(testing::ListFolder(downloads.Path()).size(), static_cast<size_t>(kFiles));
}

}  // namespace
}  // namespace tolvane
