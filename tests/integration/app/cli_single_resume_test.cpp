// One-connection downloads stopped with Ctrl+C and run again: FTP goes on from the bytes it has,
// a server without ranges says it begins again and does; neither leaves a partial file under the
// final name.

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "tests/fixtures/engine_harness.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/ftp_server.h"
#include "tests/fixtures/probe_request.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/integration/app/cli_process.h"
#include "tracking/data_file.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using testing::CliRun;
using testing::FaultBehaviour;
using testing::ReadFile;
using testing::ReadText;
using testing::RunCli;
using testing::StartCli;
using testing::TempDir;
using testing::WaitCli;

constexpr const char* kResumeText = "stopped; run the same command again to resume";
constexpr const char* kStartsAgainText =
    "stopped; the server cannot resume; the next start begins again";

// The offset of every REST the server was sent, and the bytes its data connections carried.
struct FtpLog {
    std::vector<int64_t> rests;
    int64_t sent = 0;
};

FtpLog ReadFtpLog(const testing::FtpServer& server) {
    FtpLog log;
    for (const std::string& line : server.LogLines()) {
        if (line.rfind("REST ", 0) == 0) log.rests.push_back(std::atoll(line.c_str() + 5));
        if (line.rfind("SENT ", 0) == 0) log.sent += std::atoll(line.c_str() + 5);
    }
    return log;
}

TEST(CliSingleResume, FtpGoesOnFromTheBytesItHasWithRest) {
    TempDir served;
    TempDir downloads;
    TempDir logs;
    const int64_t size = 4 * 1024 * 1024;
    const std::vector<char> content = testing::MakeBytes(size, 81);
    testing::WriteFile(served.File("f.bin"), content);
    testing::FtpServer ftp(served.Path(), {512 * 1024, logs.File("ftp.log")});
    const std::string target = downloads.File("f.bin");

    CliRun run = StartCli(logs, {"--dir", downloads.Path(), ftp.Url("f.bin")});
    ASSERT_TRUE(testing::WaitUntil([&] { return GetFileLength(target + ".part") >= 1024 * 1024; },
                                   60s));
    kill(run.pid, SIGINT);
    ASSERT_EQ(WaitCli(run), 130);
    EXPECT_NE(ReadText(run.err).find(kResumeText), std::string::npos) << ReadText(run.err);
    EXPECT_FALSE(testing::FileExists(target)) << "no partial bytes under the final name";
    const uint64_t held = GetFileLength(target + ".part");
    ASSERT_GT(held, 0u);

    std::string err;
    ASSERT_EQ(RunCli(logs, {"--dir", downloads.Path(), ftp.Url("f.bin")}, &err), 0) << err;
    EXPECT_TRUE(ReadFile(target) == content);
    EXPECT_EQ(testing::ListFolder(downloads.Path()), std::vector<std::string>{"f.bin"});
    const FtpLog log = ReadFtpLog(ftp);
    ASSERT_FALSE(log.rests.empty()) << "the second run asked to go on";
    EXPECT_GE(log.rests.back(), static_cast<int64_t>(held) - 64 * 1024);
    EXPECT_LE(log.rests.back(), static_cast<int64_t>(held));
    EXPECT_GE(log.sent, size);
    EXPECT_LE(log.sent, size + size / 10) << "at most 1.1 x the size in both runs";
}

// The server's file changed size between the runs: the bytes held are another file's, and the
// second run fetches the new one whole.
TEST(CliSingleResume, FtpStartsAgainWhenTheServersSizeIsNotTheOneBegun) {
    TempDir served;
    TempDir downloads;
    TempDir logs;
    const std::vector<char> first = testing::MakeBytes(4 * 1024 * 1024, 82);
    const std::vector<char> second = testing::MakeBytes(3 * 1024 * 1024 + 17, 83);
    testing::WriteFile(served.File("f.bin"), first);
    testing::FtpServer ftp(served.Path(), {512 * 1024, logs.File("ftp.log")});
    const std::string target = downloads.File("f.bin");

    CliRun run = StartCli(logs, {"--dir", downloads.Path(), ftp.Url("f.bin")});
    ASSERT_TRUE(testing::WaitUntil([&] { return GetFileLength(target + ".part") >= 512 * 1024; },
                                   60s));
    kill(run.pid, SIGINT);
    ASSERT_EQ(WaitCli(run), 130);

    testing::WriteFile(served.File("f.bin"), second);
    std::string err;
    ASSERT_EQ(RunCli(logs, {"--dir", downloads.Path(), ftp.Url("f.bin")}, &err), 0) << err;
    EXPECT_TRUE(ReadFile(target) == second);
    EXPECT_EQ(testing::ListFolder(downloads.Path()), std::vector<std::string>{"f.bin"});
}

TEST(CliSingleResume, AServerWithoutRangesSaysItBeginsAgainAndDoes) {
    TempDir downloads;
    TempDir logs;
    testing::FaultServer server;
    FaultBehaviour whole;
    whole.body = testing::MakeBytes(2 * 1024 * 1024, 84);
    whole.honourRanges = false;
    whole.throttleBytesPerSec = 256 * 1024;
    server.Set("/n.bin", whole);
    const std::string target = downloads.File("n.bin");
    const std::string trace = logs.File("trace.log");

    CliRun run = StartCli(logs, {"--dir", downloads.Path(), "--debug-log", trace, server.Url("/n.bin")});
    ASSERT_TRUE(testing::WaitUntil([&] { return GetFileLength(target + ".part") >= 256 * 1024; },
                                   60s));
    kill(run.pid, SIGINT);
    ASSERT_EQ(WaitCli(run), 130);
    EXPECT_NE(ReadText(run.err).find(kStartsAgainText), std::string::npos) << ReadText(run.err);
    EXPECT_NE(ReadText(trace).find("\nthe server cannot resume; the next start begins again"),
              std::string::npos);
    EXPECT_FALSE(testing::FileExists(target)) << "no partial bytes under the final name";

    const size_t asked = server.Requests().size();
    std::string err;
    ASSERT_EQ(RunCli(logs, {"--dir", downloads.Path(), server.Url("/n.bin")}, &err), 0) << err;
    EXPECT_TRUE(ReadFile(target) == whole.body);
    EXPECT_EQ(testing::ListFolder(downloads.Path()), std::vector<std::string>{"n.bin"});
    // The second run's body came whole, from byte 0, on its one request: the probe's, whose
    // range the server ignored. It never asked for the rest from a byte on.
    const std::vector<testing::RecordedRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), asked + 1);
    EXPECT_TRUE(testing::IsProbeRange(requests[asked].Range()));
}

}  // namespace
}  // namespace tolvane
