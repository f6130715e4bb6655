/*
 * Checks how the download folder is chosen, joined with file names and tested after loading. A
 * root that was set wins over the Download folder below the program folder, and an empty root
 * means that none is chosen. The load check tries a probe file in the root and empties the root if
 * that fails, so later lookups give the default again.
 */
#include "intake/download_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

using testing::TempDir;

TEST(DownloadFolder, DefaultIsDownloadInTheProgramFolderUntilOneIsChosen) {
    DownloadFolder folder("/opt/prog");
    EXPECT_EQ(folder.GetDownloadFolder(), "/opt/prog/Download");
    folder.SetRoot("/media/Big Disk");
    EXPECT_EQ(folder.GetDownloadFolder(), "/media/Big Disk");
    folder.SetRoot("");
    EXPECT_EQ(folder.GetDownloadFolder(), "/opt/prog/Download");
}

TEST(DownloadFolder, JoinPathPutsOneSeparatorBetween) {
    EXPECT_EQ(JoinPath("/dl", "a.zip"), "/dl/a.zip");
    EXPECT_EQ(JoinPath("/", "a.zip"), "/a.zip");  // a chosen root folder
    EXPECT_EQ(JoinPath("/dl/", "a.zip"), "/dl/a.zip");
}

TEST(DownloadFolder, LoadCheckKeepsAWritableFolderAndLeavesTheProbeFile) {
    TempDir dir;
    DownloadFolder folder(dir.Path());
    folder.SetRoot(dir.Path());
    folder.ValidateLoadedRoot();
    EXPECT_EQ(folder.Root(), dir.Path());
    EXPECT_TRUE(testing::FileExists(dir.File("testfile.txt")));

    // An existing probe file keeps its content.
    testing::WriteFile(dir.File("testfile.txt"), std::string("mine"));
    // The probe already exists here; opening it with truncation would wipe "mine".
    folder.ValidateLoadedRoot();
    EXPECT_EQ(testing::ReadText(dir.File("testfile.txt")), "mine");
}

TEST(DownloadFolder, LoadCheckDropsAFolderThatCannotTakeTheProbe) {
    TempDir dir;
    DownloadFolder folder(dir.Path());
    // One path does not exist and the other is a regular file, so no probe can be created below
    // either.
    for (std::string unusable : {dir.File("gone"), dir.File("plain-file")}) {
        testing::WriteFile(dir.File("plain-file"), std::string("x"));
        folder.SetRoot(unusable);
        folder.ValidateLoadedRoot();
        EXPECT_EQ(folder.Root(), "") << unusable;
        EXPECT_EQ(folder.GetDownloadFolder(), dir.Path() + "/Download");
    }
    folder.ValidateLoadedRoot();  // empty: nothing to check, nothing written
    EXPECT_FALSE(testing::FileExists(dir.File("Download")));
}

}  // namespace
}  // namespace tolvane
