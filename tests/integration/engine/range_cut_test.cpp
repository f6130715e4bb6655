// One connection of a download crawls at a quarter of the others' rate: a range that finished
// takes over half of what the slow one has left, the file arrives byte-exact, and a kill at any
// moment around a cut resumes to the same file. On a keep-alive server the pieces of every cut
// run on the connections finished ranges left, never on more than eight.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "engine/scheduler.h"
#include "tests/fixtures/download_process.h"
#include "tests/fixtures/engine_harness.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/nginx_server.h"
#include "tests/fixtures/temp_dir.h"
#include "tracking/data_file.h"
#include "tracking/file_info.h"
#include "tracking/resume_check.h"
#include "tracking/tracking_line.h"
#include "tracking/tracking_paths.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using testing::FaultBehaviour;
using testing::RecordedRequest;

constexpr int64_t kSize = 32 * 1024 * 1024;
constexpr int64_t kPart = kSize / kPartCount;
constexpr int kFastRate = 4 * 1024 * 1024;

// Every range at kFastRate except one starting in the first half of the last part, which gets an
// eighth of it: the last part crawls (also when resumed there), its second half runs fast once a
// cut gives it a connection of its own. Slow enough that, on a loaded machine where the fast
// ranges lag too, the last part still has seconds left when connections come free.
void ServeWithOneSlowRange(testing::FaultServer& server, const std::vector<char>& body) {
    server.SetHandler("/f.bin", [&body](const RecordedRequest& request, int) {
        FaultBehaviour b;
        b.body = body;
        const auto range = request.Range();
        const bool slow = range && range->first >= 7 * kPart && range->first < 7 * kPart + kPart / 2;
        b.throttleBytesPerSec = slow ? kFastRate / 8 : kFastRate;
        return b;
    });
}

// A fault server with one slow range serving a file of kSize, and a folder to fetch it into.
struct SlowRangeSetup {
    explicit SlowRangeSetup(uint32_t seed) : body(testing::MakeBytes(kSize, seed)) {
        ServeWithOneSlowRange(server, body);
    }
    testing::TempDir dir;
    testing::FaultServer server;
    const std::vector<char> body;
    const std::string url = server.Url("/f.bin");
    const std::string target = dir.File("f.bin");
};

// Starts of the ranged requests for the file that do not begin one of the eight planned parts.
std::vector<int64_t> CutStarts(const testing::FaultServer& server) {
    std::vector<int64_t> starts;
    for (const RecordedRequest& request : server.Requests()) {
        const auto range = request.Range();
        if (range && range->first > 0 && range->first % kPart != 0) starts.push_back(range->first);
    }
    return starts;
}

TEST(RangeCut, ASlowRangeIsCutAndTheFileArrivesIdentical) {
    SlowRangeSetup s(53);
    const std::string& target = s.target;
    testing::FaultServer& server = s.server;
    const std::vector<char>& body = s.body;

    testing::EngineHarness h;
    h.queue.Insert(0, s.url, target);
    LaunchScheduler(h.engine);
    ASSERT_TRUE(testing::WaitUntil(
        [&] { return testing::FirstEntryEnded(h, DownloadState::Completed); }, 120s));

    EXPECT_TRUE(testing::ReadFile(target) == body);
    EXPECT_EQ(testing::ListFolder(s.dir.Path()), std::vector<std::string>{"f.bin"});
    // A cut fell inside the slow part and took a range of its own; every cut is on a 64 KiB
    // boundary. (On a busy machine a fast range may lag for a while and be cut as well.)
    const std::vector<int64_t> cuts = CutStarts(server);
    ASSERT_FALSE(cuts.empty());
    bool slowPartCut = false;
    for (int64_t cut : cuts) {
        slowPartCut = slowPartCut || cut > 7 * kPart;
        EXPECT_EQ(cut % (64 * 1024), 0);
    }
    EXPECT_TRUE(slowPartCut);
    EXPECT_GT(h.engine.Current()->ranges.rangeCount.load(), kPartCount);
    // Nothing was fetched twice beyond the blocks in flight when a cut range stopped short: a
    // busy machine reads late, so each cut may find more of them queued on its connection.
    EXPECT_LE(server.BodyBytesSent("/f.bin"),
              kSize + 2 * 1024 * 1024 + static_cast<int64_t>(cuts.size()) * 256 * 1024)
        << cuts.size() << " cuts";
}

using testing::BytesOnDisk;
using testing::StartDownload;

// Killed before the first cut, just after one, and while the new range runs: after the kill every
// line counts no more than its data file holds and the ranges read back tile the file; the next
// run joins it byte-exact without fetching again what was counted.
TEST(RangeCut, KilledAroundACutResumesToTheIdenticalFile) {
    SlowRangeSetup s(59);
    const std::string& url = s.url;
    const std::string& target = s.target;
    testing::FaultServer& server = s.server;
    const std::vector<char>& body = s.body;
    testing::TempDir& dir = s.dir;
    const std::string cutData = PartDataPath(target, kPartCount);

    const struct {
        const char* moment;
        std::function<bool()> reached;
    } cases[] = {
        {"fast parts done, before a cut", [&] { return BytesOnDisk(target) >= 7 * kPart; }},
        {"just after a cut", [&] { return testing::FileExists(PartTrackingPath(cutData)); }},
        {"new range part fetched", [&] { return testing::CountedBytes(target, kPartCount) >= 256 * 1024; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.moment);
        for (const std::string& name : testing::ListFolder(dir.Path())) {
            std::remove(dir.File(name).c_str());
        }
        const pid_t pid = StartDownload(url, target);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(testing::KillWhen(pid, c.reached, 60s));

        std::optional<FileInfoRecord> info = ReadFileInfoHeader(FileInfoPath(target));
        ASSERT_TRUE(info.has_value());
        const int count = std::max(StoredRangeCount(*info), kPartCount);
        EXPECT_LE(count, kMaxRanges);
        testing::ExpectCountedBytesInTheDataFile(target, body);
        EXPECT_FALSE(testing::FileExists(target));
        // What a start would resume from covers the file once.
        RangeFiles ranges;
        for (int i = 0; i < kPartCount; ++i) {
            ranges.push_back(PartFile{i * kPart, i * kPart + kPart - 1, PartDataPath(target, i), 0});
        }
        std::vector<PartStatus> statuses;
        ASSERT_NE(ReadRangeInfo(target, url, ranges, kSize, statuses), FullError);
        int64_t counted = 0;
        for (const PartFile& range : ranges) counted += range.bytesDone;
        std::sort(ranges.begin(), ranges.end(),
                  [](const PartFile& a, const PartFile& b) { return a.startload < b.startload; });
        int64_t next = 0;
        for (const PartFile& range : ranges) {
            if (range.path.empty()) continue;
            EXPECT_EQ(range.startload, next);
            next = range.endload + 1;
        }
        EXPECT_EQ(next, kSize);

        const int64_t servedBefore = server.BodyBytesSent("/f.bin");
        ASSERT_EQ(testing::RunToEnd(StartDownload(url, target, true)), 0);
        EXPECT_TRUE(testing::ReadFile(target) == body);
        EXPECT_EQ(testing::ListFolder(dir.Path()), std::vector<std::string>{"f.bin"});
        // Only what no line counted is fetched again (a cut may come in this run too, which
        // costs at most the blocks in flight).
        const int64_t servedLast = server.BodyBytesSent("/f.bin") - servedBefore;
        EXPECT_LE(servedLast, kSize - counted + 1024 * 1024);
    }
    EXPECT_FALSE(CutStarts(server).empty()) << "the runs that were killed cut a range";
}

// Killed just after its first cut, a download whose tail still crawls while the rest is done:
// the next run has free connections and cuts again. The file is twice the size of the others
// here, so the tail piece of the first cut is worth cutting again.
TEST(RangeCut, AResumedDownloadCutsItsSlowRangesAgain) {
    constexpr int64_t kBigSize = 2 * kSize;
    constexpr int64_t kBigPart = kBigSize / kPartCount;
    testing::TempDir dir;
    testing::FaultServer server;
    const std::vector<char> body = testing::MakeBytes(kBigSize, 61);
    // A request for the file's tail crawls, wherever it begins: the last part's own, the tail
    // piece of a cut, and that piece resumed.
    server.SetHandler("/f.bin", [&body](const RecordedRequest& request, int) {
        FaultBehaviour b;
        b.body = body;
        const auto range = request.Range();
        const bool slow = range && range->first >= 7 * kBigPart &&
                          (range->second == -1 || range->second >= kBigSize - 1);
        b.throttleBytesPerSec = slow ? kFastRate / 16 : kFastRate;
        return b;
    });
    const std::string url = server.Url("/f.bin");
    const std::string target = dir.File("f.bin");

    const pid_t pid = StartDownload(url, target);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(testing::KillWhen(pid, [&] { return !CutStarts(server).empty(); }, 60s));
    const std::optional<FileInfoRecord> info = ReadFileInfoHeader(FileInfoPath(target));
    ASSERT_TRUE(info.has_value());
    const int rangesBefore = std::max(StoredRangeCount(*info), kPartCount);

    testing::EngineHarness h;
    h.queue.Insert(0, url, target);
    LaunchScheduler(h.engine);
    ASSERT_TRUE(testing::WaitUntil(
        [&] { return testing::FirstEntryEnded(h, DownloadState::Completed); }, 120s));

    EXPECT_TRUE(testing::ReadFile(target) == body);
    EXPECT_EQ(testing::ListFolder(dir.Path()), std::vector<std::string>{"f.bin"});
    EXPECT_GT(h.engine.Current()->ranges.rangeCount.load(), rangesBefore)
        << "the resumed run cut a range";
}

// On nginx, the first request of every connection crawls at a quarter of the rate of a request
// on a connection already used, as a fresh connection on a long link does while it ramps up: the
// ranges that opened connections are cut, again and again, and their pieces run fast on
// connections finished ranges left. Every cut range closes its connection where the cut fell (its
// request still owes the rest); no piece may open one in its place, so nginx sees no more than
// eight connections however many cuts there are.
TEST(RangeCut, PiecesRunOnTheConnectionsFinishedRangesLeft) {
    constexpr int64_t kServedSize = 32 * 1024 * 1024;
    testing::TempDir served;
    testing::TempDir downloads;
    const std::vector<char> body = testing::MakeBytes(kServedSize, 67);
    testing::WriteFile(served.File("c.bin"), body);
    const std::string slowFirstRequests =
        "    location / {\n      if ($connection_requests = 1) { limit_rate 512k; }\n    }\n";
    testing::NginxServer nginx(served.Path(), "2m", std::nullopt, slowFirstRequests);
    const std::string target = downloads.File("c.bin");

    testing::EngineHarness h;
    h.queue.Insert(0, nginx.Url("/c.bin"), target);
    LaunchScheduler(h.engine);
    ASSERT_TRUE(testing::WaitUntil(
        [&] { return testing::FirstEntryEnded(h, DownloadState::Completed); }, 120s))
        << nginx.ConnectionLog();

    EXPECT_TRUE(testing::ReadFile(target) == body);
    EXPECT_EQ(testing::ListFolder(downloads.Path()), std::vector<std::string>{"c.bin"});
    ASSERT_GT(h.engine.Current()->ranges.rangeCount.load(), kPartCount + 1)
        << nginx.ConnectionLog();
    EXPECT_LE(testing::ConnectionsOf(nginx.ConnectionRequests()).size(),
              static_cast<size_t>(kPartCount))
        << nginx.ConnectionLog();
}

}  // namespace
}  // namespace tolvane
