// Where tolvane-send looks for the window program: beside itself first, then on the search path.

#include "app/send/window_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/fixtures/temp_dir.h"

namespace tolvane::send {
namespace {

using testing::TempDir;

// The mode is set with chmod because the umask would cut the one given at creation. A failed
// ASSERT leaves only this helper, not the calling test.
void MakeProgram(const std::string& path, mode_t mode) {
    testing::WriteFile(path, std::string("#!/bin/sh\n"));
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

TEST(FindWindowProgram, BesideFirstThenTheSearchPathInOrder) {
    TempDir own, first, second, plain;
    ASSERT_EQ(mkdir(first.File("sub").c_str(), 0700), 0);
    MakeProgram(second.File("tolvane"), 0755);
    MakeProgram(plain.File("tolvane"), 0644);           // not executable
    // A folder with mode 0755 also has its execute bits set, so a check of those bits alone would
    // take it for the program.
    ASSERT_EQ(mkdir(first.File("tolvane").c_str(), 0755), 0);  // a folder of that name

    // The search has to get past a file that can't be executed, a folder and an empty entry before
    // it reaches the program in the last folder.
    const std::string path = plain.Path() + ":" + first.Path() + "::" + second.Path();
    EXPECT_EQ(FindWindowProgram(own.Path(), path.c_str()), second.File("tolvane"));
    EXPECT_EQ(FindWindowProgram(own.Path(), first.Path().c_str()), "");
    EXPECT_EQ(FindWindowProgram(own.Path(), nullptr), "");

    MakeProgram(own.File("tolvane"), 0755);
    EXPECT_EQ(FindWindowProgram(own.Path(), path.c_str()), own.File("tolvane"));
    // The slash at the end must not turn up doubled in the result.
    EXPECT_EQ(FindWindowProgram(own.Path() + "/", nullptr), own.File("tolvane"));
}

TEST(StartDetached, ReportsWhetherTheProgramCouldBeStarted) {
    TempDir dir;
    const std::string program = dir.File("tolvane");
    // The script writes its first argument to a file beside itself, so the test can see that the
    // space didn't split it.
    testing::WriteFile(program, "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.arg\"\n");
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    EXPECT_TRUE(StartDetached(program, {"http://h/a b"}));
    // The program runs on its own after StartDetached returns, so the test polls for its output,
    // for up to 250 * 20 ms = 5 s.
    for (int i = 0; i < 250 && testing::ReadText(program + ".arg").empty(); ++i) usleep(20000);
    EXPECT_EQ(testing::ReadText(program + ".arg"), "http://h/a b");

    EXPECT_FALSE(StartDetached(dir.File("missing"), {"http://h/"}));
    MakeProgram(dir.File("plain"), 0644);
    EXPECT_FALSE(StartDetached(dir.File("plain"), {"http://h/"}));
}

}  // namespace
}  // namespace tolvane::send
