// A download killed with SIGKILL at any moment must leave every tracking line at or behind the
// bytes its data file holds, and a later start must finish the file byte-exact.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

#include "engine/server_probe.h"
#include "platform/origin_attribute.h"
#include "tests/fixtures/download_process.h"
#include "tests/fixtures/engine_harness.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/temp_dir.h"
#include "tracking/data_file.h"
#include "tracking/tracking_line.h"

namespace tolvane {
namespace {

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

        for (int i = 0; i < kPartCount; ++i) {
            const std::string part = target + std::to_string(i);
            std::vector<char> line = testing::ReadFile(part + ".ini");
            TrackingLineValues values;
            if (!ParseTrackingLine(line.data(), line.size(), values)) continue;  // no line yet
            EXPECT_LE(static_cast<uint64_t>(values.bytesDone), GetFileLength(part)) << "part " << i;
        }
    }

    // What was on disk is kept: the last run fetches only what is missing.
    const int64_t servedBefore = server.BodyBytesSent("/big.bin");
    const uint64_t keptBefore = BytesOnDisk(target);
    pid_t pid = StartDownload(url, target);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    std::vector<char> joined;
    for (int i = 0; i < kPartCount; ++i) {
        std::vector<char> part = testing::ReadFile(target + std::to_string(i));
        joined.insert(joined.end(), part.begin(), part.end());
    }
    EXPECT_TRUE(joined == b.body);
    const int64_t servedLast = server.BodyBytesSent("/big.bin") - servedBefore;
    EXPECT_LE(servedLast, static_cast<int64_t>(b.body.size() - keptBefore) + 1024 * 1024);
}

// Killed while the parts are being joined, or while the joined target is made durable and the
// parts removed: whatever moment the kill lands on, the next run ends with the file, byte-exact,
// no part left beside it, and without fetching the file again.
TEST(CrashConsistency, KilledWhileJoiningResumesToTheSameFile) {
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
    // The eight parts, and the ranges a slow one may have been cut into on a busy machine.
    ASSERT_GE(fetched.size(), 1u + 2u * kPartCount);

    const struct {
        const char* moment;
        std::function<bool()> reached;
    } cases[] = {
        {"target made", [&] { return testing::FileExists(target); }},
        {"target half joined", [&] { return GetFileLength(target) >= static_cast<uint64_t>(size / 2); }},
        {"target whole", [&] { return GetFileLength(target) == static_cast<uint64_t>(size); }},
        {"parts being removed", [&] { return !testing::FileExists(target + "0"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.moment);
        for (const std::string& name : testing::ListFolder(dir.Path())) std::remove(dir.File(name).c_str());
        for (const auto& [name, bytes] : fetched) testing::WriteFile(dir.File(name), bytes);

        pid_t pid = StartDownload(url, target, true);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(testing::KillWhen(pid, c.reached, 60s));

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

// Killed while the parts of the first half are in the target already and those of the second
// still arrive: the target never carries a completion mark before it is whole, stray bytes a
// torn write leaves behind a part's count never reach it, and the next runs finish the file.
TEST(CrashConsistency, KilledWhilePartsAreJoinedAsTheyArriveResumesToTheSameFile) {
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
    // The slow parts' bytes, in their own files and in those of the ranges cut from them.
    auto slowBytes = [&] {
        uint64_t total = 0;
        for (int i = kPartCount / 2; i < kMaxRanges; ++i) total += GetFileLength(target + std::to_string(i));
        return total;
    };

    const struct {
        const char* moment;
        std::function<bool()> reached;
    } kills[] = {
        {"first parts joined", [&] { return testing::FileExists(target) && slowBytes() > 0; }},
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
        CompletionMark mark;
        EXPECT_NE(ReadCompletionMark(target, mark), OriginStatus::Recorded) << "looks done";

        // A torn write: bytes past what the line counts, in every part that is still short.
        for (int i = 0; i < kPartCount; ++i) {
            const std::string part = target + std::to_string(i);
            std::vector<char> line = testing::ReadFile(part + ".ini");
            TrackingLineValues values;
            if (!ParseTrackingLine(line.data(), line.size(), values)) continue;
            if (values.bytesDone >= values.endload - values.startload + 1) continue;
            std::vector<char> data = testing::ReadFile(part);
            data.insert(data.end(), 10, 'X');
            testing::WriteFile(part, data);
        }
    }

    ASSERT_EQ(RunToEnd(StartDownload(url, target, true)), 0);
    EXPECT_TRUE(testing::ReadFile(target) == body);
    EXPECT_EQ(testing::ListFolder(dir.Path()), std::vector<std::string>{"big.bin"});
    CompletionMark mark;
    ASSERT_EQ(ReadCompletionMark(target, mark), OriginStatus::Recorded);
    EXPECT_EQ(mark.size, static_cast<int64_t>(body.size()));
}

}  // namespace
}  // namespace tolvane
