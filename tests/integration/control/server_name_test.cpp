// A server that names its file (Content-Disposition) re-targets an entry whose name came from
// its URL, made safe and kept off other names; a name the user gave stays.

#include <gtest/gtest.h>

#include "control/download_controller.h"
#include "tests/fixtures/engine_harness.h"
#include "tests/fixtures/fault_server.h"
#include "tests/fixtures/recording_view_host.h"
#include "tests/fixtures/temp_dir.h"
#include "tracking/download_lock.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using testing::WaitUntil;

ControllerOptions Options(const TempDir& home, const TempDir& downloads) {
    ControllerOptions options;
    options.programFolder = home.Path();
    options.defaultDownloadFolder = downloads.Path();
    options.keepQueueFile = false;
    options.assumeNetwork = true;
    return options;
}

struct Outcome {
    DownloadItem row;
    std::vector<std::string> folder;
    std::vector<char> bytes;  // of the row's target
};

Outcome Download(const std::string& url, const std::string& suppliedName,
                 const std::vector<std::string>& present = {}) {
    TempDir home;
    TempDir downloads;
    for (const std::string& name : present)
        testing::WriteFile(downloads.File(name), std::string("x"));
    testing::RecordingViewHost host;
    DownloadController controller(host, Options(home, downloads));
    controller.Open();
    EXPECT_EQ(controller.AddUrl(url, suppliedName), AddResult::Added);
    controller.LaunchScheduler();
    controller.StartDownloads();
    EXPECT_TRUE(WaitUntil(
        [&] {
            const ViewSnapshot s = controller.Snapshot();
            return !s.downloadBusy && !s.startPending && !s.rows.empty() &&
                   s.rows[0].state != DownloadState::Pending &&
                   s.rows[0].state != DownloadState::InProgress;
        },
        60s));
    Outcome outcome{controller.Snapshot().rows.at(0), testing::ListFolder(downloads.Path()), {}};
    if (outcome.row.state == DownloadState::Completed) {
        EXPECT_EQ(outcome.row.target.substr(0, downloads.Path().size()), downloads.Path());
        outcome.bytes = testing::ReadFile(outcome.row.target);
    }
    controller.Shutdown();
    return outcome;
}

TEST(ServerName, TheProbeRenamesAnEntryNamedByItsUrl) {
    struct Case {
        std::string header;
        std::string supplied;
        std::vector<std::string> present;
        std::vector<std::string> expected;  // the folder afterwards
    };
    const Case cases[] = {
        {"attachment; filename=\"Report 2026.PDF\"", "", {}, {"report 2026.pdf"}},
        // No path and no hidden name from a server.
        {"attachment; filename=\"../../etc/.Profile\"", "", {}, {"profile"}},
        {"attachment; filename*=UTF-8''%C3%A9t%C3%A9.bin", "", {}, {"\xC3\xA9t\xC3\xA9.bin"}},
        // A file the user keeps at that name is not touched: the next free name is taken.
        {"attachment; filename=\"kept.bin\"", "", {"kept.bin"}, {"kept.1.bin", "kept.bin"}},
        // The user's own name stays.
        {"attachment; filename=\"server.bin\"", "mine.bin", {}, {"mine.bin"}},
    };
    const std::vector<char> body = testing::MakeBytes(300 * 1024, 17);
    for (const Case& c : cases) {
        testing::FaultServer server;
        testing::FaultBehaviour named;
        named.body = body;
        named.extraHeaders = {"Content-Disposition: " + c.header};
        server.Set("/get/dl.php", named);
        const Outcome outcome = Download(server.Url("/get/dl.php"), c.supplied, c.present);
        ASSERT_EQ(outcome.row.state, DownloadState::Completed) << c.header;
        EXPECT_EQ(outcome.folder, c.expected) << c.header;
        EXPECT_TRUE(outcome.bytes == body) << c.header;
    }
}

// A server's name whose lock another run holds is not taken: the download goes on under its own
// name, and the row names the file that was written, not the one that was not.
TEST(ServerName, ANameAnotherRunHoldsLeavesTheRowItsOwnName) {
    TempDir home;
    TempDir downloads;
    testing::FaultServer server;
    testing::FaultBehaviour named;
    named.body = testing::MakeBytes(300 * 1024, 18);
    named.extraHeaders = {"Content-Disposition: attachment; filename=\"held.bin\""};
    server.Set("/get/dl.php", named);
    const std::string url = server.Url("/get/dl.php");
    LockResult why = LockResult::Failed;
    int error = 0;
    const std::unique_ptr<DownloadLock> held =
        DownloadLock::Take(downloads.File("held.bin"), url, why, error);
    ASSERT_TRUE(held);

    testing::RecordingViewHost host;
    DownloadController controller(host, Options(home, downloads));
    controller.Open();
    ASSERT_EQ(controller.AddUrl(url), AddResult::Added);
    controller.LaunchScheduler();
    controller.StartDownloads();
    ASSERT_TRUE(WaitUntil(
        [&] {
            const ViewSnapshot s = controller.Snapshot();
            return !s.downloadBusy && !s.startPending && !s.rows.empty() &&
                   s.rows[0].state == DownloadState::Completed;
        },
        60s));
    EXPECT_EQ(controller.Snapshot().rows.at(0).target, downloads.File("dl.php"));
    EXPECT_TRUE(testing::ReadFile(downloads.File("dl.php")) == named.body);
    EXPECT_FALSE(testing::FileExists(downloads.File("held.bin")));
    controller.Shutdown();
}

}  // namespace
}  // namespace tolvane
