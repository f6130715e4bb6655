// A URL handed over after the user pressed Stop is still downloaded: clearing the stop lets the
// next add ask for a start again.

#include <gtest/gtest.h>

#include "control/download_controller.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

using testing::TempDir;

TEST(DownloadController, ClearStopAllLetsTheNextAddedUrlStartAfterAStop) {
    TempDir home;
    TempDir downloads;
    SilentViewHost host;
    ControllerOptions options;
    options.programFolder = home.Path();
    options.downloadFolder = downloads.Path();
    options.keepQueueFile = false;
    options.assumeNetwork = true;
    DownloadController controller(host, options);  // no scheduler: a start request stays visible

    controller.StopDownloads();
    ASSERT_TRUE(controller.Snapshot().stopAll);
    EXPECT_EQ(controller.Snapshot().statusText, "Download Stopped");
    ASSERT_TRUE(controller.AddUrlAndStart("http://127.0.0.1:9/first.zip"));
    EXPECT_FALSE(controller.Snapshot().startPending);  // the stop holds

    controller.ClearStopAll();
    ViewSnapshot cleared = controller.Snapshot();
    EXPECT_FALSE(cleared.stopAll);
    EXPECT_FALSE(cleared.startPending);  // clearing alone starts nothing
    // The status line follows the run, not the last writer of it.
    EXPECT_EQ(cleared.statusText, "Ready");
    ASSERT_TRUE(controller.AddUrlAndStart("http://127.0.0.1:9/second.zip"));
    EXPECT_TRUE(controller.Snapshot().startPending);
    controller.Shutdown();
}

// Stop, then Start: the line says what runs now, whether the engine or the pointer last wrote
// "Download Stopped"; a hover hint or an engine message stays as written.
TEST(DownloadController, TheStatusLineFollowsStopAndStart) {
    TempDir home;
    TempDir downloads;
    SilentViewHost host;
    ControllerOptions options;
    options.programFolder = home.Path();
    options.downloadFolder = downloads.Path();
    options.keepQueueFile = false;
    options.assumeNetwork = true;
    DownloadController controller(host, options);

    controller.StopDownloads();
    controller.StartDownloads();
    EXPECT_EQ(controller.Snapshot().statusText, "Ready");
    controller.StopDownloads();
    controller.SetStatusText("Ready");  // the pointer left a button while stopped
    EXPECT_EQ(controller.Snapshot().statusText, "Download Stopped");
    controller.SetStatusText("Download Stopped");
    controller.StartDownloads();
    EXPECT_EQ(controller.Snapshot().statusText, "Ready");
    controller.SetStatusText("Move Up");
    EXPECT_EQ(controller.Snapshot().statusText, "Move Up");
    controller.Shutdown();
}

}  // namespace
}  // namespace tolvane
