// One run adds URLs and ends; the next run finds the queue and the folder setting again.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "intake/queue_file.h"
#include "intake/url_adding.h"
#include "tests/fixtures/intake_setup.h"

namespace tolvane {
namespace {

using testing::IntakeSetup;

TEST(QueueRestore, NextRunFindsTheQueueAndStartsWhenOnline) {
    IntakeSetup first;
    std::string chosen = first.home.File("Chosen");
    ASSERT_EQ(mkdir(chosen.c_str(), 0755), 0);
    first.folder.SetRoot(chosen);
    // Each add puts its entry at the top, so after both calls two.zip is row 0 and one.zip is row
    // 1, the order the checks below rely on.
    ASSERT_TRUE(AddUrlAndStart(first.engine, first.folder, "http://h/one.zip", [] { return true; }));
    ASSERT_TRUE(AddUrlAndStart(first.engine, first.folder, "http://h/two.zip", [] { return true; }));
    first.queue.SetState(0, DownloadState::InProgress);  // two.zip was running, single connection
    first.engine.progress.busy.store(true);
    ASSERT_TRUE(SaveQueueFile(QueueFilePath(first.folder), first.queue, first.folder));

    // Both passes restore the same saved file into new objects, so the second also shows that a
    // restore leaves the file usable. Only the start request may differ between them.
    for (int online : {1, 0}) {
        SCOPED_TRACE(online);
        DownloadQueue queue;
        testing::RecordingViewHost host;
        Engine engine(queue, host, first.settings);
        // Built from the home path alone, so the chosen folder can only come back from the queue
        // file.
        DownloadFolder folder(first.home.Path());
        engine.networkAvailable.store(online);
        RestoreQueue(engine, folder);
        ASSERT_EQ(queue.Count(), 2);
        EXPECT_EQ(queue.Url(0), "http://h/two.zip");
        // Saved as InProgress, the entry comes back as Pending, because no download survives the
        // end of its run.
        EXPECT_EQ(queue.State(0), DownloadState::Pending);
        EXPECT_EQ(queue.Target(1), chosen + "/one.zip");
        EXPECT_EQ(folder.Root(), chosen);
        EXPECT_EQ(engine.scheduler.StartRequested(), online);
    }
}

TEST(QueueRestore, MissingFileLeavesAnEmptyQueueAndNoStart) {
    IntakeSetup s;
    // The network is up, so being offline cannot be why no start is requested.
    s.engine.networkAvailable.store(true);
    RestoreQueue(s.engine, s.folder);
    EXPECT_EQ(s.queue.Count(), 0);
    EXPECT_EQ(s.folder.Root(), "");
    EXPECT_FALSE(s.engine.scheduler.StartRequested());
}

}  // namespace
}  // namespace tolvane
