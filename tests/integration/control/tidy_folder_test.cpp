// A new user's first downloads: the default folder is made, a finished download leaves only its
// file (its record on the file itself), the same URL again is known as done without fetching it,
// and a URL that fails leaves nothing and says what the server answered.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "control/download_controller.h"
#include "intake/url_adding.h"
#include "platform/origin_attribute.h"
#include "tests/fixtures/engine_harness.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/nginx_server.h"
#include "tests/fixtures/recording_view_host.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using testing::WaitUntil;

ControllerOptions FreshUser(const TempDir& home) {
    ControllerOptions options;
    options.programFolder = home.Path();
    // What the window takes from the desktop: ~/Downloads, not made yet.
    options.defaultDownloadFolder = home.File("Downloads");
    options.keepQueueFile = false;
    options.assumeNetwork = true;
    return options;
}

bool Settled(const ViewSnapshot& snapshot) {
    if (snapshot.downloadBusy || snapshot.startPending) return false;
    for (const DownloadItem& row : snapshot.rows) {
        if (row.state != DownloadState::Completed && row.state != DownloadState::Error)
            return false;
    }
    return !snapshot.rows.empty();
}

// Runs one URL through a controller of its own, as one run of the program.
DownloadItem DownloadOnce(const TempDir& home, testing::RecordingViewHost& host, const std::string& url) {
    DownloadController controller(host, FreshUser(home));
    controller.Open();
    EXPECT_TRUE(controller.AddUrlAndStart(url));
    controller.LaunchScheduler();
    EXPECT_TRUE(WaitUntil([&] { return Settled(controller.Snapshot()); }, 60s));
    const ViewSnapshot last = controller.Snapshot();
    return last.rows.empty() ? DownloadItem{} : last.rows[0];
}

TEST(TidyFolder, TheFirstDownloadLandsInTheMadeFolderAndOnlyTheFileStays) {
    TempDir home;
    TempDir served;
    const std::vector<char> body = testing::MakeBytes(1200 * 1024, 91);
    testing::WriteFile(served.File("disc.iso"), body);
    testing::NginxServer nginx(served.Path());
    const std::string url = nginx.Url("/disc.iso");
    const std::string target = home.File("Downloads") + "/disc.iso";
    // A range only the parts ask for (part 1's): its presence in the log means a fetch.
    const int64_t partSize = static_cast<int64_t>(body.size()) / kPartCount;
    const std::string partRange =
        "bytes=" + std::to_string(partSize) + "-" + std::to_string(2 * partSize - 1);

    testing::RecordingViewHost host;
    EXPECT_EQ(DownloadOnce(home, host, url).state, DownloadState::Completed);
    EXPECT_TRUE(host.SaveRequests().empty()) << "no dialog";
    struct stat info;
    ASSERT_EQ(stat(home.File("Downloads").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(testing::ListFolder(home.File("Downloads")), std::vector<std::string>{"disc.iso"});
    EXPECT_TRUE(testing::ReadFile(target) == body);
    std::string origin;
    EXPECT_EQ(ReadOriginUrl(target, origin), OriginStatus::Recorded);
    EXPECT_EQ(origin, url);
    CompletionMark mark;
    ASSERT_EQ(ReadCompletionMark(target, mark), OriginStatus::Recorded);
    EXPECT_EQ(mark.size, static_cast<int64_t>(body.size()));
    EXPECT_NE(mark.validator, 0u) << "nginx sends an ETag";
    const std::string firstLog = nginx.AccessLog();
    ASSERT_NE(firstLog.find(partRange), std::string::npos) << firstLog;

    // The same URL in a later run: known as done from the file alone, nothing fetched again.
    testing::RecordingViewHost again;
    EXPECT_EQ(DownloadOnce(home, again, url).state, DownloadState::Completed);
    const std::string secondLog = nginx.AccessLog().substr(firstLog.size());
    EXPECT_EQ(secondLog.find(partRange), std::string::npos) << secondLog;
    EXPECT_FALSE(secondLog.empty()) << "the probe asked the server";
    EXPECT_EQ(testing::ListFolder(home.File("Downloads")), std::vector<std::string>{"disc.iso"});
    EXPECT_TRUE(testing::ReadFile(target) == body);
}

TEST(TidyFolder, AFailedUrlLeavesNothingAndSaysWhatTheServerAnswered) {
    TempDir home;
    testing::FaultServer server;
    testing::FaultBehaviour missing;
    missing.status = 404;
    missing.rangeStatus = 404;  // missing whatever part of it is asked for
    missing.body = {'g', 'o', 'n', 'e'};
    testing::FaultBehaviour locked;
    locked.body = testing::MakeBytes(1000, 5);
    locked.requireBasicAuth = "ana:right";
    testing::FaultBehaviour loop;
    loop.redirectTo = "/loop.bin";
    server.Set("/missing.bin", missing);
    server.Set("/locked.bin", locked);
    server.Set("/loop.bin", loop);
    setenv("TOLVANE_HTTP_USER", "ana", 1);
    setenv("TOLVANE_HTTP_PASSWORD", "wrong", 1);
    const struct {
        const char* path;
        const char* reason;
    } cases[] = {
        {"/missing.bin", "404 Not Found"},
        {"/locked.bin", "401 Unauthorized"},
        {"/loop.bin", "redirect loop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        testing::RecordingViewHost host;
        const DownloadItem row = DownloadOnce(home, host, server.Url(c.path));
        EXPECT_EQ(row.state, DownloadState::Error);
        // A refusal may go on to say how to send it again from a browser.
        EXPECT_EQ(row.errorReason.rfind(c.reason, 0), 0u) << row.errorReason;
        EXPECT_EQ(testing::ListFolder(home.File("Downloads")), std::vector<std::string>{});
    }
    unsetenv("TOLVANE_HTTP_USER");
    unsetenv("TOLVANE_HTTP_PASSWORD");
}

}  // namespace
}  // namespace tolvane
