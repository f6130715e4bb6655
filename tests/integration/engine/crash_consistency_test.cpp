// A download killed with SIGKILL at any moment must leave every tracking line counting only bytes
// its data file holds at the range's offset, nothing or the whole file under the target's name,
// and a later start must finish the file byte-exact.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

#include "engine/part_planning.h"
#include "engine/server_probe.h"
#include "platform/origin_attribute.h"
#include "tests/fixtures/download_process.h"
#include "tests/fixtures/engine_harness.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/temp_dir.h"
#include "tracking/data_file.h"
#include "tracking/file_info.h"
#include "tracking/tracking_line.h"
#include "tracking/tracking_paths.h"

namespace tolvane {
namespace {

// After a kill the target's name holds nothing, or the whole file.
void ExpectNothingOrTheWholeFile(const std::string& target, const std::vector<char>& body) {
    if (testing::FileExists(target)) {
        EXPECT_TRUE(testing::ReadFile(target) == body) << "unfinished target";
    }
}

using namespace std::chrono_literals;
using testing::TempDir;

using testing::BytesOnDisk;
using testing::RunToEnd;
using testing::StartDownload;

TEST(CrashConsistency, KilledDownloadNeverTracksMoreThanItsDataAndResumesExactly) {
    TempDir dir;
    testing::FaultServer server;
    testing::FaultBehaviour b;
    b.body = testing::MakeBytes(8 * 1024 * 1024, 31);
    b.throttleBytesPerSec = 400 * 1024;  // per connection, so the kills land mid-part
    server.Set("/big.bin", b);
    const std::string url = server.Url("/big.bin");
    const std::string target = dir.File("big.bin");

    const uint64_t thresholds[] = {100 * 1024, 700 * 1024, 1500 * 1024, 2600 * 1024};
    for (uint64_t threshold : thresholds) {
        SCOPED_TRACE(threshold);
        pid_t pid = StartDownload(url, target);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(testing::WaitUntil([&] { return BytesOnDisk(target) >= threshold; }, 60s));
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status));

        testing::ExpectCountedBytesInTheDataFile(target, b.body);
        EXPECT_FALSE(testing::FileExists(target));
    }

    // What was on disk is kept: the last run fetches only what is missing.
    const int64_t servedBefore = server.BodyBytesSent("/big.bin");
    const uint64_t keptBefore = BytesOnDisk(target);
    pid_t pid = StartDownload(url, target);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(testing::ReadFile(DataFilePath(target)) == b.body);
    const int64_t servedLast = server.BodyBytesSent("/big.bin") - servedBefore;
    EXPECT_LE(servedLast, static_cast<int64_t>(b.body.size() - keptBefore) + 1024 * 1024);
}

// Killed while the finished data file is put on disk, renamed onto the target, or its tracking
// set removed: whatever moment the kill lands on, the target holds nothing or the whole file, and
// the next run ends with the file, byte-exact, nothing left beside it, without fetching it again.
TEST(CrashConsistency, KilledWhileFinishingResumesToTheSameFile) {
    TempDir dir;
    testing::FaultServer server;
    testing::FaultBehaviour b;
    b.body = testing::MakeBytes(48 * 1024 * 1024, 37);
    server.Set("/big.bin", b);
    const std::string url = server.Url("/big.bin");
    const std::string target = dir.File("big.bin");
    const int64_t size = static_cast<int64_t>(b.body.size());

    // Every part fetched once; each case starts the join from this set.
    ASSERT_EQ(RunToEnd(StartDownload(url, target)), 0);
    std::vector<std::pair<std::string, std::vector<char>>> fetched;
    for (const std::string& name : testing::ListFolder(dir.Path())) {
        fetched.emplace_back(name, testing::ReadFile(dir.File(name)));
    }
    // The file information, the data file and the eight lines (more when a slow range was cut
    // on a busy machine).
    ASSERT_GE(fetched.size(), 2u + kPartCount);

    const struct {
        const char* moment;
        std::function<bool()> reached;
    } cases[] = {
        {"at the start", [] { return true; }},
        {"data file renamed", [&] { return testing::FileExists(target); }},
        {"tracking set being removed", [&] { return !testing::FileExists(target + "0.ini"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.moment);
        for (const std::string& name : testing::ListFolder(dir.Path())) std::remove(dir.File(name).c_str());
        for (const auto& [name, bytes] : fetched) testing::WriteFile(dir.File(name), bytes);

        pid_t pid = StartDownload(url, target, true);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(testing::KillWhen(pid, c.reached, 60s));
        ExpectNothingOrTheWholeFile(target, b.body);

        const int64_t servedBefore = server.BodyBytesSent("/big.bin");
        ASSERT_EQ(RunToEnd(StartDownload(url, target, true)), 0);
        EXPECT_TRUE(testing::ReadFile(target) == b.body);
        EXPECT_EQ(testing::ListFolder(dir.Path()), std::vector<std::string>{"big.bin"});
        CompletionMark mark;
        ASSERT_EQ(ReadCompletionMark(target, mark), OriginStatus::Recorded) << "marked completed";
        EXPECT_EQ(mark.size, size);
        EXPECT_LT(server.BodyBytesSent("/big.bin") - servedBefore, size / 10) << "fetched again";
    }
}

// Killed while the ranges of the first half are in already and those of the second still
// arrive: nothing stands under the target's name, stray bytes a torn write leaves behind a
// range's count never reach the file, and the next runs finish it.
TEST(CrashConsistency, KilledWhileRangesArriveResumesToTheSameFile) {
    TempDir dir;
    // Before the server, whose threads read it until they are joined.
    const std::vector<char> body = testing::MakeBytes(32 * 1024 * 1024, 43);
    testing::FaultServer server;
    const int64_t half = static_cast<int64_t>(body.size() / 2);
    server.SetHandler("/big.bin", [&](const testing::RecordedRequest& r, int) {
        testing::FaultBehaviour b;
        b.body = body;
        // The first half's parts arrive at once, the second half's slowly.
        const auto range = r.Range();
        if (range && range->first >= half) b.throttleBytesPerSec = 512 * 1024;
        return b;
    });
    const std::string url = server.Url("/big.bin");
    const std::string target = dir.File("big.bin");
    // Counted bytes of the ranges that start in the first or the second half.
    auto countedBytes = [&](bool slowHalf) {
        uint64_t total = 0;
        for (int i = 0; i < kMaxRanges; ++i) {
            std::vector<char> line = testing::ReadFile(PartTrackingPath(PartDataPath(target, i)));
            TrackingLineValues values;
            if (!ParseTrackingLine(line.data(), line.size(), values) || values.bytesDone <= 0) continue;
            if ((values.startload >= half) == slowHalf) total += static_cast<uint64_t>(values.bytesDone);
        }
        return total;
    };
    auto slowBytes = [&] { return countedBytes(true); };

    const struct {
        const char* moment;
        std::function<bool()> reached;
    } kills[] = {
        {"first half in", [&] {
             return countedBytes(false) == static_cast<uint64_t>(half) && slowBytes() > 0;
         }},
        {"slow parts half way", [&] { return slowBytes() >= static_cast<uint64_t>(half / 2); }},
    };
    for (const auto& k : kills) {
        SCOPED_TRACE(k.moment);
        pid_t pid = StartDownload(url, target, true);
        ASSERT_GT(pid, 0);
        const bool reached = testing::WaitUntil(k.reached, 60s);
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(reached);
        ASSERT_TRUE(WIFSIGNALED(status)) << "ended before the kill";
        EXPECT_FALSE(testing::FileExists(target)) << "an unfinished file under the target's name";
        testing::ExpectCountedBytesInTheDataFile(target, body);

        // A torn write: bytes past what the line counts, in every range that is still short.
        std::vector<char> data = testing::ReadFile(DataFilePath(target));
        for (int i = 0; i < kMaxRanges; ++i) {
            std::vector<char> line = testing::ReadFile(PartTrackingPath(PartDataPath(target, i)));
            TrackingLineValues values;
            if (!ParseTrackingLine(line.data(), line.size(), values)) continue;
            if (values.bytesDone >= values.endload - values.startload + 1) continue;
            const size_t at = static_cast<size_t>(values.startload + values.bytesDone);
            std::fill(data.begin() + at, data.begin() + std::min(at + 10, data.size()), 'X');
        }
        testing::WriteFile(DataFilePath(target), data);
    }

    ASSERT_EQ(RunToEnd(StartDownload(url, target, true)), 0);
    EXPECT_TRUE(testing::ReadFile(target) == body);
    EXPECT_EQ(testing::ListFolder(dir.Path()), std::vector<std::string>{"big.bin"});
    CompletionMark mark;
    ASSERT_EQ(ReadCompletionMark(target, mark), OriginStatus::Recorded);
    EXPECT_EQ(mark.size, static_cast<int64_t>(body.size()));
}

// A set the earlier layout left (each range's bytes in a file of its own, a line counting them,
// a file information without the one-data-file mark) resumes under this build to the identical
// file, fetching only what no line counted; bytes a torn write left past a count stay out.
TEST(CrashConsistency, ASetOfTheEarlierLayoutResumesToTheSameFile) {
    TempDir dir;
    testing::FaultServer server;
    testing::FaultBehaviour b;
    b.body = testing::MakeBytes(8 * 1024 * 1024, 47);
    server.Set("/big.bin", b);
    const std::string url = server.Url("/big.bin");
    const std::string target = dir.File("big.bin");
    const int64_t size = static_cast<int64_t>(b.body.size());

    const std::array<PartRange, kPartCount> planned = SplitIntoParts(size);
    PartFiles parts;
    int64_t counted = 0;
    for (int i = 0; i < kPartCount; ++i) {
        const int64_t length = planned[i].endload - planned[i].startload + 1;
        // Whole, half, nothing, a little: every way an earlier run may have stopped.
        const int64_t done = i % 4 == 0 ? length : i % 4 == 1 ? length / 2 : i % 4 == 2 ? 0 : 4096;
        parts[i] = PartFile{planned[i].startload, planned[i].endload, PartDataPath(target, i), done};
        const auto from = b.body.begin() + planned[i].startload;
        std::vector<char> data(from, from + done);
        if (i == 3) data.insert(data.end(), 100, 'X');  // a torn write past the count
        testing::WriteFile(parts[i].path, data);
        const auto line = FormatTrackingLine(planned[i].startload, planned[i].endload, done);
        testing::WriteFile(PartTrackingPath(parts[i].path), std::string(line.begin(), line.end()));
        counted += done;
    }
    ASSERT_EQ(WriteFileInfo(target, url, parts, size, 0, 0, DataLayout::PerRange), 0);

    ASSERT_EQ(RunToEnd(StartDownload(url, target, true)), 0);
    EXPECT_TRUE(testing::ReadFile(target) == b.body);
    EXPECT_EQ(testing::ListFolder(dir.Path()), std::vector<std::string>{"big.bin"});
    EXPECT_LE(server.BodyBytesSent("/big.bin"), size - counted + 1024 * 1024) << "fetched again";
}

}  // namespace
}  // namespace tolvane
