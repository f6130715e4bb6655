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
    ASSERT_TRUE(controller.AddUrlAndStart("http://127.0.0.1:9/first.zip"));
    EXPECT_FALSE(controller.Snapshot().startPending);  // the stop holds

    controller.ClearStopAll();
    ViewSnapshot cleared = controller.Snapshot();
    EXPECT_FALSE(cleared.stopAll);
    EXPECT_FALSE(cleared.startPending);  // clearing alone starts nothing
    ASSERT_TRUE(controller.AddUrlAndStart("http://127.0.0.1:9/second.zip"));
    EXPECT_TRUE(controller.Snapshot().startPending);
    controller.Shutdown();
}

}  // namespace
}  // namespace tolvane
