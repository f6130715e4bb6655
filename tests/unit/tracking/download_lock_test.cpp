// One run per download: the lock beside the target, and files that are never opened through a
// link when they are made or cut.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/origin_attribute.h"
#include "tests/fixtures/temp_dir.h"
#include "tracking/data_file.h"
#include "tracking/download_lock.h"
#include "tracking/file_info.h"
#include "tracking/regular_file.h"
#include "tracking/tracking_line.h"
#include "tracking/tracking_paths.h"

namespace tolvane {
namespace {

using testing::FileExists;
using testing::ReadFile;
using testing::TempDir;

constexpr const char* kUrl = "http://h/x.bin";

TEST(DownloadLock, OneHolderAtATimeAndLettingGoRemovesTheFile) {
    TempDir dir;
    const std::string target = dir.File("x.bin");
    LockResult why = LockResult::Failed;
    int error = 0;
    std::unique_ptr<DownloadLock> first = DownloadLock::Take(target, kUrl, why, error);
    ASSERT_TRUE(first) << error;
    EXPECT_EQ(why, LockResult::Taken);
    EXPECT_TRUE(FileExists(LockPath(target)));
    std::string origin;
    if (ReadOriginUrl(LockPath(target), origin) != OriginStatus::NotSupported) {
        EXPECT_EQ(origin, kUrl) << "the lock names its download";
    }

    // A second taker, in this process or another, finds it held and changes nothing.
    EXPECT_FALSE(DownloadLock::Take(target, kUrl, why, error));
    EXPECT_EQ(why, LockResult::Busy);
    EXPECT_TRUE(FileExists(LockPath(target)));

    first.reset();
    EXPECT_FALSE(FileExists(LockPath(target)));
    std::unique_ptr<DownloadLock> second = DownloadLock::Take(target, kUrl, why, error);
    EXPECT_TRUE(second);
}

TEST(DownloadLock, AnotherFileOrALinkAtItsNameIsLeftAlone) {
    TempDir dir;
    const std::string target = dir.File("x.bin");
    const std::vector<char> mine = testing::MakeBytes(100, 3);
    LockResult why = LockResult::Taken;
    int error = 0;

    testing::WriteFile(LockPath(target), mine);
    if (WriteOriginUrl(LockPath(target), "http://h/other.bin") == OriginStatus::Recorded) {
        EXPECT_FALSE(DownloadLock::Take(target, kUrl, why, error));
        EXPECT_EQ(why, LockResult::Foreign);
        EXPECT_EQ(ReadFile(LockPath(target)), mine);
    }
    unlink(LockPath(target).c_str());

    const std::string victim = dir.File("victim");
    testing::WriteFile(victim, mine);
    ASSERT_EQ(symlink(victim.c_str(), LockPath(target).c_str()), 0);
    EXPECT_FALSE(DownloadLock::Take(target, kUrl, why, error));
    EXPECT_EQ(ReadFile(victim), mine);
}

// Every way a target, data or tracking file is made or cut refuses a link and what is not a
// regular file, and the file behind a link keeps its bytes.
TEST(RegularFileForWriting, RefusesLinksAndOddFilesBeforeWritingAByte) {
    TempDir dir;
    const std::vector<char> mine = testing::MakeBytes(5000, 4);
    const std::string victim = dir.File("victim");
    testing::WriteFile(victim, mine);
    const std::string link = dir.File("link");
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string dangling = dir.File("dangling");
    ASSERT_EQ(symlink(dir.File("nowhere").c_str(), dangling.c_str()), 0);

    for (const std::string& path : {link, fifo, dangling, dir.Path()}) {
        SCOPED_TRACE(path);
        for (WriteOpen mode : {WriteOpen::Keep, WriteOpen::Truncate, WriteOpen::Existing}) {
            errno = 0;
            EXPECT_EQ(OpenRegularFileForWriting(path, mode), -1);
            EXPECT_NE(errno, 0);
        }
        EXPECT_EQ(OpenDataFile(path), nullptr);
        EXPECT_EQ(OpenTrackingFile(path), nullptr);
    }
    // The file information is written beside a target through its own name only.
    const std::string target = dir.File("t.bin");
    ASSERT_EQ(symlink(victim.c_str(), FileInfoPath(target).c_str()), 0);
    PartFiles parts;
    EXPECT_NE(WriteFileInfo(target, kUrl, parts, 5000, 0, 0), 0);
    EXPECT_NE(SetCompletionInfo(FileInfoPath(target)), 0);

    EXPECT_EQ(ReadFile(victim), mine);
    EXPECT_FALSE(FileExists(dir.File("nowhere")));

    // A regular file is kept, or cut when asked.
    const std::string plain = dir.File("plain");
    testing::WriteFile(plain, mine);
    int fd = OpenRegularFileForWriting(plain, WriteOpen::Keep);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(ReadFile(plain), mine);
    fd = OpenRegularFileForWriting(plain, WriteOpen::Truncate);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_TRUE(FileExists(plain));
    EXPECT_TRUE(ReadFile(plain).empty());
    EXPECT_EQ(OpenRegularFileForWriting(dir.File("missing"), WriteOpen::Existing), -1);
    EXPECT_FALSE(FileExists(dir.File("missing")));
}

}  // namespace
}  // namespace tolvane
