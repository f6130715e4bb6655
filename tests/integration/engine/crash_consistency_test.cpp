// A download killed with SIGKILL at any moment must leave every tracking line at or behind the
// bytes its data file holds, and a later start must finish the file byte-exact.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/server_probe.h"
#include "tests/fixtures/engine_harness.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/temp_dir.h"
#include "tracking/data_file.h"
#include "tracking/tracking_line.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

pid_t StartDownload(const std::string& url, const std::string& target) {
    pid_t pid = fork();
    if (pid == 0) {
        execl(TOLVANE_DOWNLOAD_PARTS, TOLVANE_DOWNLOAD_PARTS, url.c_str(), target.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

uint64_t BytesOnDisk(const std::string& target) {
    uint64_t total = 0;
    for (int i = 0; i < kPartCount; ++i) total += GetFileLength(target + std::to_string(i));
    return total;
}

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

}  // namespace
}  // namespace tolvane
