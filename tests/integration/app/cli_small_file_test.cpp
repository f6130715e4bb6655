// tolvane-cli with files too small to split, which go whole in one request: a redirect page
// among them is still followed, and a stop says that the next run begins again.

#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/fixtures/engine_harness.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/nginx_server.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/integration/app/cli_process.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using testing::FaultBehaviour;
using testing::ReadFile;
using testing::ReadText;
using testing::TempDir;
using testing::WaitUntil;

TEST(CliSmallFile, ARedirectPageFromAServerWithRangesIsFollowed) {
    TempDir served;
    TempDir downloads;
    TempDir logs;
    const std::vector<char> file = testing::MakeBytes(300000, 91);
    std::filesystem::create_directories(served.File("files"));
    testing::WriteFile(served.File("files/tool-3.0.zip"), file);
    testing::NginxServer nginx(served.Path());
    const std::string html = "<html><head><meta http-equiv=\"refresh\" content=\"0; url=" +
                             nginx.Url("/files/tool-3.0.zip") + "\"></head><body>wait</body></html>";
    testing::WriteFile(served.File("get.htm"), html);

    std::string err;
    ASSERT_EQ(testing::RunCli(logs, {"--dir", downloads.Path(), nginx.Url("/get.htm")}, &err), 0)
        << err;
    EXPECT_TRUE(ReadFile(downloads.File("tool-3.0.zip")) == file);
}

TEST(CliSmallFile, AStopSaysTheNextRunBeginsAgain) {
    TempDir downloads;
    TempDir logs;
    testing::FaultServer server;
    FaultBehaviour slow;
    slow.body = testing::MakeBytes(512 * 1024, 92);
    slow.etag = "\"small\"";
    slow.throttleBytesPerSec = 64 * 1024;
    server.Set("/slow.bin", slow);

    testing::CliRun run = testing::StartCli(logs, {"--dir", downloads.Path(), server.Url("/slow.bin")});
    ASSERT_TRUE(WaitUntil([&] { return server.BodyBytesSent("/slow.bin") > 64 * 1024; }, 30s));
    kill(run.pid, SIGINT);
    EXPECT_EQ(testing::WaitCli(run, 30s), 130);
    const std::string said = ReadText(run.err);
    EXPECT_NE(said.find("stopped; a small file goes whole in one request; the next start begins again"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("server cannot resume"), std::string::npos) << said;

    // The next run fetches it whole again.
    slow.throttleBytesPerSec = 0;
    server.Set("/slow.bin", slow);
    std::string err;
    ASSERT_EQ(testing::RunCli(logs, {"--dir", downloads.Path(), server.Url("/slow.bin")}, &err), 0)
        << err;
    EXPECT_TRUE(ReadFile(downloads.File("slow.bin")) == slow.body);
}

}  // namespace
}  // namespace tolvane
