// Several downloads at once: they run side by side, each into its own identical file, and all of
// them together never hold more than 16 connections; one of them stopped alone leaves the others
// running and waits, resumable, until it is started again.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/scheduler.h"
#include "tests/fixtures/engine_harness.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/nginx_server.h"
#include "tests/fixtures/temp_dir.h"
#include "tracking/tracking_paths.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using testing::EngineHarness;
using testing::NginxServer;
using testing::TempDir;
using testing::TimedRequest;
using testing::WaitUntil;

// Files served from one folder, and where each is downloaded to.
struct Served {
    Served(int count, size_t size) {
        for (int i = 0; i < count; ++i) {
            const std::string name = "/file" + std::to_string(i) + ".bin";
            bodies.push_back(testing::MakeBytes(size, 100 + static_cast<uint32_t>(i)));
            testing::WriteFile(served.File(name.substr(1)), bodies.back());
            names.push_back(name);
        }
    }
    std::string Target(int i) const { return downloads.File(names[static_cast<size_t>(i)].substr(1)); }

    TempDir served;
    TempDir downloads;
    std::vector<std::string> names;
    std::vector<std::vector<char>> bodies;
};

// Adds every file at the end of the queue, in order; their ids.
std::vector<EntryId> Queue(EngineHarness& h, const Served& files, const NginxServer& nginx) {
    std::vector<EntryId> ids;
    for (size_t i = 0; i < files.names.size(); ++i) {
        h.queue.Insert(h.queue.Count(), nginx.Url(files.names[i]), files.Target(static_cast<int>(i)));
        ids.push_back(h.queue.IdAt(h.queue.Count() - 1));
    }
    return ids;
}

// The most requests of each path nginx was serving at one moment, and whether at some moment it
// was serving a request of every path at once.
struct Overlap {
    std::map<std::string, int> mostOfEach;
    bool allAtOnce = false;
};

Overlap OverlapOf(const std::vector<TimedRequest>& requests, const std::vector<std::string>& paths) {
    std::vector<std::pair<std::pair<int64_t, int>, std::string>> events;
    for (const TimedRequest& request : requests) {
        events.push_back({{request.startMs, 1}, request.uri});
        events.push_back({{request.endMs, -1}, request.uri});
    }
    std::sort(events.begin(), events.end());
    std::map<std::string, int> now;
    Overlap overlap;
    for (const auto& [at, uri] : events) {
        now[uri] += at.second;
        overlap.mostOfEach[uri] = std::max(overlap.mostOfEach[uri], now[uri]);
        bool all = true;
        for (const std::string& path : paths) all = all && now[path] > 0;
        overlap.allAtOnce = overlap.allAtOnce || all;
    }
    return overlap;
}

bool AllEnded(EngineHarness& h, DownloadState state) {
    if (h.engine.Running() > 0) return false;
    for (int i = 0; i < h.queue.Count(); ++i) {
        if (h.queue.State(i) != state) return false;
    }
    return true;
}

TEST(DownloadsAtOnce, ThreeRunTogetherWithinSixteenConnectionsAndArriveIdentical) {
    Served files(3, 3 * 1024 * 1024);
    // Slow per connection, so every download takes seconds and each of them wants more
    // connections than its share.
    NginxServer nginx(files.served.Path(), "256k");
    EngineHarness h;
    h.engine.scheduler.SetDownloadsAtOnce(3);
    Queue(h, files, nginx);
    LaunchScheduler(h.engine);
    ASSERT_TRUE(WaitUntil([&] { return AllEnded(h, DownloadState::Completed); }, 180s));

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(files.names[static_cast<size_t>(i)]);
        EXPECT_TRUE(testing::ReadFile(files.Target(i)) == files.bodies[static_cast<size_t>(i)]);
    }
    const std::vector<TimedRequest> requests = nginx.TimedRequests();
    const Overlap overlap = OverlapOf(requests, files.names);
    // The three were served side by side, each within its share of sixteen (five, and one more
    // for the first to start), and never more than sixteen connections at once.
    EXPECT_TRUE(overlap.allAtOnce);
    for (const std::string& name : files.names) {
        EXPECT_GE(overlap.mostOfEach.at(name), 1) << name;
        EXPECT_LE(overlap.mostOfEach.at(name), 16 / 3 + 1) << name;
    }
    const int most = testing::MostAtOnce(requests);
    EXPECT_LE(most, 16);
    EXPECT_GT(most, kPartCount);
    // Each download's ranges beyond its share waited for its own to end, and then ran.
    EXPECT_GT(requests.size(), 3u * 5u);
}

TEST(DownloadsAtOnce, OneStoppedAloneIsHeldAndResumesWhileTheOtherFinishes) {
    Served files(2, 4 * 1024 * 1024);
    NginxServer nginx(files.served.Path(), "128k");
    EngineHarness h;
    h.engine.scheduler.SetDownloadsAtOnce(2);
    const std::vector<EntryId> ids = Queue(h, files, nginx);
    LaunchScheduler(h.engine);
    // Both run and have bytes on disk.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return h.engine.Running() == 2 && h.queue.Done(ids[0]) > 0 && h.queue.Done(ids[1]) > 0;
        },
        60s));

    ASSERT_TRUE(StopEntry(h.engine, ids[0]));
    EXPECT_TRUE(h.engine.scheduler.Held(ids[0]));
    // The other goes on to its end; the stopped one waits, resumable, and nothing restarts it.
    ASSERT_TRUE(WaitUntil([&] { return h.queue.State(ids[1]) == DownloadState::Completed; }, 120s));
    ASSERT_TRUE(WaitUntil([&] { return h.engine.Running() == 0; }, 30s));
    EXPECT_TRUE(testing::ReadFile(files.Target(1)) == files.bodies[1]);
    EXPECT_EQ(h.queue.State(ids[0]), DownloadState::PartiallyCompleted);
    EXPECT_EQ(h.queue.Resumable(ids[0]), 1);
    const uint64_t kept = h.queue.Done(ids[0]);
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, files.bodies[0].size());
    EXPECT_TRUE(testing::FileExists(FileInfoPath(files.Target(0))));
    EXPECT_FALSE(testing::FileExists(files.Target(0)));

    // Started again, it resumes from what it kept and arrives identical.
    ASSERT_TRUE(StartEntry(h.engine, ids[0]));
    EXPECT_FALSE(h.engine.scheduler.Held(ids[0]));
    ASSERT_TRUE(WaitUntil([&] { return AllEnded(h, DownloadState::Completed); }, 120s));
    EXPECT_TRUE(testing::ReadFile(files.Target(0)) == files.bodies[0]);
    // The resumed start asked only for what was missing: some of its ranges began past the
    // planned starts of the eight parts.
    std::set<std::string> ranges;
    for (const testing::LoggedRequest& request : nginx.ConnectionRequests()) {
        if (request.uri == files.names[0]) ranges.insert(request.range);
    }
    const int64_t part = static_cast<int64_t>(files.bodies[0].size()) / kPartCount;
    bool resumedMidPart = false;
    for (const std::string& range : ranges) {
        const int64_t first = std::atoll(range.c_str() + std::string("bytes=").size());
        resumedMidPart = resumedMidPart || (range != "-" && first % part != 0);
    }
    EXPECT_TRUE(resumedMidPart);
}

// A start never waits for another's: while the probe of one hangs on a server that never
// answers, the other is probed, fetched and finished.
TEST(DownloadsAtOnce, AHangingProbeHoldsUpNoOtherStart) {
    testing::FaultServer server;
    testing::FaultBehaviour silent;
    silent.neverRespond = true;
    server.Set("/silent.bin", silent);
    testing::FaultBehaviour file;
    file.body = testing::MakeBytes(2 * 1024 * 1024, 77);
    server.Set("/answers.bin", file);
    TempDir downloads;
    EngineHarness h;
    h.engine.scheduler.SetDownloadsAtOnce(2);
    h.queue.Insert(0, server.Url("/silent.bin"), downloads.File("silent.bin"));
    h.queue.Insert(1, server.Url("/answers.bin"), downloads.File("answers.bin"));
    const EntryId silentEntry = h.queue.IdAt(0);
    const EntryId answers = h.queue.IdAt(1);
    LaunchScheduler(h.engine);

    ASSERT_TRUE(WaitUntil([&] { return h.queue.State(answers) == DownloadState::Completed; }, 60s));
    EXPECT_TRUE(testing::ReadFile(downloads.File("answers.bin")) == file.body);
    // The silent one is still at its probe, and a stop of it alone ends that at once.
    EXPECT_EQ(h.queue.State(silentEntry), DownloadState::InProgress);
    EXPECT_EQ(server.RequestCount("/silent.bin"), 1);
    ASSERT_TRUE(StopEntry(h.engine, silentEntry));
    ASSERT_TRUE(WaitUntil([&] { return h.engine.Running() == 0; }, 30s));
    EXPECT_EQ(h.queue.State(silentEntry), DownloadState::Pending);
}

// The end of the engine stops and joins every running download, each resumable: the next run
// fetches only what is missing and every file arrives identical.
TEST(DownloadsAtOnce, TheEndOfTheEngineLeavesEveryRunningDownloadResumable) {
    Served files(3, 4 * 1024 * 1024);
    NginxServer nginx(files.served.Path(), "128k");
    {
        EngineHarness h;
        h.engine.scheduler.SetDownloadsAtOnce(3);
        const std::vector<EntryId> ids = Queue(h, files, nginx);
        LaunchScheduler(h.engine);
        ASSERT_TRUE(WaitUntil(
            [&] {
                for (const EntryId id : ids) {
                    if (h.queue.Done(id) == 0) return false;
                }
                return h.engine.Running() == 3;
            },
            60s));
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(testing::FileExists(FileInfoPath(files.Target(i)))) << i;
        EXPECT_FALSE(testing::FileExists(LockPath(files.Target(i)))) << i;
    }
    const size_t before = nginx.ConnectionRequests().size();

    EngineHarness again;
    again.engine.scheduler.SetDownloadsAtOnce(3);
    Queue(again, files, nginx);
    LaunchScheduler(again.engine);
    ASSERT_TRUE(WaitUntil([&] { return AllEnded(again, DownloadState::Completed); }, 180s));
    const std::vector<testing::LoggedRequest> requests = nginx.ConnectionRequests();
    for (int i = 0; i < 3; ++i) {
        const size_t at = static_cast<size_t>(i);
        SCOPED_TRACE(files.names[at]);
        EXPECT_TRUE(testing::ReadFile(files.Target(i)) == files.bodies[at]);
        // The second run went on from what the first one counted: some range of the file began
        // past the planned start of its part.
        const int64_t part = static_cast<int64_t>(files.bodies[at].size()) / kPartCount;
        bool resumed = false;
        for (size_t k = before; k < requests.size(); ++k) {
            const testing::LoggedRequest& request = requests[k];
            if (request.uri != files.names[at] || request.range == "-") continue;
            const int64_t first = std::atoll(request.range.c_str() + std::string("bytes=").size());
            resumed = resumed || first % part != 0;
        }
        EXPECT_TRUE(resumed);
    }
}

// When one of three ends, the connections it held go to the two still running at once: their
// shares grow to eight each and together they hold all sixteen, on a keep-alive server whose
// connections are throttled.
TEST(DownloadsAtOnce, TheConnectionsOfOneThatEndedGoToTheOthersAtOnce) {
    TempDir served;
    TempDir downloads;
    const std::vector<std::string> names = {"/small.bin", "/large0.bin", "/large1.bin"};
    const std::vector<size_t> sizes = {512 * 1024, 24 * 1024 * 1024, 24 * 1024 * 1024};
    std::vector<std::vector<char>> bodies;
    for (size_t i = 0; i < names.size(); ++i) {
        bodies.push_back(testing::MakeBytes(sizes[i], 140 + static_cast<uint32_t>(i)));
        testing::WriteFile(served.File(names[i].substr(1)), bodies.back());
    }
    NginxServer nginx(served.Path(), "512k");
    EngineHarness h;
    h.engine.scheduler.SetDownloadsAtOnce(3);
    std::vector<EntryId> ids;
    for (size_t i = 0; i < names.size(); ++i) {
        h.queue.Insert(h.queue.Count(), nginx.Url(names[i]), downloads.File(names[i].substr(1)));
        ids.push_back(h.queue.IdAt(h.queue.Count() - 1));
    }
    LaunchScheduler(h.engine);

    // The small one ends while the large ones have many seconds left at their shares of five
    // and six; from then on the two hold every connection.
    ASSERT_TRUE(WaitUntil([&] { return h.queue.State(ids[0]) == DownloadState::Completed; }, 60s));
    ASSERT_EQ(h.queue.State(ids[1]), DownloadState::InProgress);
    ASSERT_EQ(h.queue.State(ids[2]), DownloadState::InProgress);
    int mostHeld = 0;
    const bool allHeld = WaitUntil(
        [&] {
            const int held = h.engine.connections.Open();
            mostHeld = std::max(mostHeld, held);
            return held == kConnectionsInAll && h.engine.Running() == 2;
        },
        60s);
    EXPECT_TRUE(allHeld) << "most connections held: " << mostHeld << "\n" << nginx.ConnectionLog();

    ASSERT_TRUE(WaitUntil([&] { return AllEnded(h, DownloadState::Completed); }, 180s));
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_TRUE(testing::ReadFile(downloads.File(names[i].substr(1))) == bodies[i]);
    }
    const std::vector<TimedRequest> requests = nginx.TimedRequests();
    EXPECT_LE(testing::MostAtOnce(requests), kConnectionsInAll);
    // nginx saw each large one on eight at once once the small one was gone (its log may show a
    // cut range's request ending a moment after the piece that follows it began).
    const Overlap overlap = OverlapOf(requests, names);
    EXPECT_GE(overlap.mostOfEach.at(names[1]), kConnectionsPerDownload);
    EXPECT_GE(overlap.mostOfEach.at(names[2]), kConnectionsPerDownload);
}

}  // namespace
}  // namespace tolvane
