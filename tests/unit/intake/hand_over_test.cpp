// The hand-over files: written so no two senders share one, read back only when they are what a
// sender writes, deleted once read, and traced as the log reader expects.

#include "intake/hand_over.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "platform/trace.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using testing::FileExists;
using testing::ReadText;
using testing::TempDir;

const std::string kUrl = "http://host.example/files/archive-2.tar.gz?x=1";

TEST(PassData, WriteTakesTheFirstFreeNumberAndAPrivateFile) {
    TempDir home;
    testing::WriteFile(PassDataPath(home.Path(), 0), std::string("someone else's"));
    ASSERT_EQ(symlink(home.File("nowhere").c_str(), PassDataPath(home.Path(), 1).c_str()), 0);

    std::optional<int32_t> number = WritePassData(home.Path(), kUrl);
    ASSERT_EQ(number, 2);
    EXPECT_EQ(PassDataPath(home.Path(), 2), home.File("passdata2.tmp"));
    EXPECT_EQ(ReadText(home.File("passdata2.tmp")), kUrl);
    struct stat st;
    ASSERT_EQ(stat(home.File("passdata2.tmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Taken names are left as they were; the link was not followed.
    EXPECT_EQ(ReadText(PassDataPath(home.Path(), 0)), "someone else's");
    EXPECT_FALSE(FileExists(home.File("nowhere")));

    EXPECT_EQ(WritePassData(home.Path(), "second"), 3);
    EXPECT_FALSE(WritePassData(home.File("missing"), kUrl));
}

// A hand-over of the file content, (N, L), and what comes of it.
struct TakeCase {
    const char* name;
    std::string content;  // what passdata<N>.tmp holds
    int32_t length;
    std::optional<std::string> url;
};

TEST(PassData, TakeReadsUpToTheLengthAndDeletesEveryFileItOpened) {
    const std::string longer(2500, 'a');
    const TakeCase cases[] = {
        {"first L bytes", kUrl + "trailing", static_cast<int32_t>(kUrl.size()), kUrl},
        {"file shorter than L", "http://h/x", 25, std::string("http://h/x")},
        {"L 0", kUrl, 0, std::string()},
        {"L 1999", longer, 1999, longer.substr(0, 1999)},
        {"L 2000", longer, 2000, std::nullopt},
        {"L -1", kUrl, -1, std::nullopt},
        {"empty file", "", 25, std::string()},
    };
    for (const TakeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        const std::string path = home.File("passdata3.tmp");
        testing::WriteFile(path, c.content);
        TraceCapture trace;
        EXPECT_EQ(TakePassData(home.Path(), 3, c.length), c.url);
        EXPECT_FALSE(FileExists(path));
        std::string expected = "\nOn Notify Add\nPassParam " + path;
        if (c.url) expected += "\nPassURL " + *c.url;
        EXPECT_EQ(trace.Text(), expected);
    }
}

TEST(PassData, AMissingFileIsIgnoredAndOnlyTheFirstTwoStepsAreTraced) {
    TempDir home;
    testing::WriteFile(home.File("passdata4.tmp"), kUrl);
    TraceCapture trace;
    EXPECT_FALSE(TakePassData(home.Path(), -4, 10));
    EXPECT_EQ(trace.Text(), "\nOn Notify Add\nPassParam " + home.File("passdata-4.tmp"));
    EXPECT_TRUE(FileExists(home.File("passdata4.tmp")));  // another hand-over's file
}

TEST(PassData, AFifoOrALinkUnderTheNameIsRefusedAndLeftAlone) {
    TempDir home;
    const std::string fifo = PassDataPath(home.Path(), 5);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string target = home.File("precious.txt");
    testing::WriteFile(target, kUrl);
    const std::string link = PassDataPath(home.Path(), 6);
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);

    for (int32_t number : {5, 6}) {
        SCOPED_TRACE(number);
        TraceCapture trace;
        // A FIFO with no writer would block a plain open for ever: run it aside with a bound.
        auto taken = std::async(std::launch::async, [&] {
            return TakePassData(home.Path(), number, static_cast<int32_t>(kUrl.size()));
        });
        const std::future_status status = taken.wait_for(5s);
        if (status != std::future_status::ready) {
            // Stuck in the FIFO's open: a writer coming and going frees it, so the test ends.
            int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) close(writer);
        }
        ASSERT_EQ(status, std::future_status::ready);
        EXPECT_FALSE(taken.get());
        EXPECT_EQ(trace.Text(), "\nOn Notify Add\nPassParam " + PassDataPath(home.Path(), number));
    }
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadText(target), kUrl);
}

TEST(PassData, AFileOfAnotherUserIsRefusedAndLeftAlone) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
    TempDir home;
    const std::string path = PassDataPath(home.Path(), 7);
    testing::WriteFile(path, kUrl);
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(TakePassData(home.Path(), 7, 10));
    EXPECT_EQ(ReadText(path), kUrl);
}

TEST(PassData, WrittenThenTakenGivesTheUrlBack) {
    TempDir home;
    std::optional<int32_t> number = WritePassData(home.Path(), kUrl);
    ASSERT_TRUE(number);
    EXPECT_EQ(TakePassData(home.Path(), *number, static_cast<int32_t>(kUrl.size())), kUrl);
    EXPECT_TRUE(testing::ListFolder(home.Path()).empty());
}

}  // namespace
}  // namespace tolvane
