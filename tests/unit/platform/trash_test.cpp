// Files moved to the home trash as a file manager reads them back.

#include "platform/trash.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

using testing::TempDir;

// The record's three lines, with a date of the form YYYY-MM-DDThh:mm:ss.
void ExpectRecord(const std::string& info, const std::string& original) {
    const std::string text = testing::ReadText(info);
    const std::string head = "[Trash Info]\nPath=" + TrashInfoPath(original) + "\nDeletionDate=";
    ASSERT_EQ(text.substr(0, head.size()), head) << text;
    const std::string date = text.substr(head.size());
    ASSERT_EQ(date.size(), 20u) << date;
    EXPECT_EQ(date[4], '-');
    EXPECT_EQ(date[10], 'T');
    EXPECT_EQ(date[13], ':');
    EXPECT_EQ(date.back(), '\n');
}

TEST(Trash, FilesGoToFilesWithARecordAndTakenNamesGetANumber) {
    TempDir dir;
    const std::string trash = dir.File("share/Trash");  // its parents are made too
    mkdir(dir.File("down").c_str(), 0700);
    const std::string first = dir.File("down/report 100%.pdf");
    testing::WriteFile(first, std::string("one"));
    TrashedFile moved;
    ASSERT_TRUE(MoveToTrash(first, trash, &moved));
    EXPECT_FALSE(testing::FileExists(first));
    EXPECT_EQ(moved.file, trash + "/files/report 100%.pdf");
    EXPECT_EQ(moved.info, trash + "/info/report 100%.pdf.trashinfo");
    EXPECT_EQ(testing::ReadText(moved.file), "one");
    ExpectRecord(moved.info, first);
    EXPECT_NE(testing::ReadText(moved.info).find("Path=" + dir.Path()), std::string::npos);
    EXPECT_NE(testing::ReadText(moved.info).find("/down/report%20100%25.pdf\n"), std::string::npos);

    // A second file of the same name does not replace the first one.
    testing::WriteFile(first, std::string("two"));
    ASSERT_TRUE(MoveToTrash(first, trash, &moved));
    EXPECT_EQ(moved.file, trash + "/files/report 100%.pdf.2");
    EXPECT_EQ(testing::ReadText(moved.file), "two");
    EXPECT_EQ(testing::ReadText(trash + "/files/report 100%.pdf"), "one");
    ExpectRecord(moved.info, first);
    EXPECT_EQ(testing::ListFolder(trash + "/info"),
              (std::vector<std::string>{"report 100%.pdf.2.trashinfo", "report 100%.pdf.trashinfo"}));
}

TEST(Trash, AMissingFileOrATrashThatIsALinkLeavesEverythingInPlace) {
    TempDir dir;
    int error = 0;
    EXPECT_FALSE(MoveToTrash(dir.File("none"), dir.File("Trash"), nullptr, &error));
    EXPECT_EQ(error, ENOENT);

    // A trash folder that points elsewhere is not written through: the file stays.
    TempDir elsewhere;
    ASSERT_EQ(symlink(elsewhere.Path().c_str(), dir.File("Trash").c_str()), 0);
    testing::WriteFile(dir.File("a.bin"), std::string("a"));
    EXPECT_FALSE(MoveToTrash(dir.File("a.bin"), dir.File("Trash"), nullptr, &error, OtherDisks::kStay));
    EXPECT_EQ(error, EXDEV);
    EXPECT_EQ(testing::ReadText(dir.File("a.bin")), "a");
    EXPECT_TRUE(testing::ListFolder(elsewhere.Path()).empty());
}

// A mount's own trash: the shared .Trash only when it is a real folder with the sticky bit,
// else the user's .Trash-<uid>; never through a link.
TEST(Trash, TheMountTrashIsTheSharedOneOnlyWhenItIsSafe) {
    const std::string uid = std::to_string(getuid());
    enum Shared { kNone, kSticky, kPlain, kLinkToSticky, kOwnIsALink };
    const struct {
        Shared shared;
        std::string expected;  // below top; empty: none
    } cases[] = {
        {kNone, "/.Trash-" + uid},
        {kSticky, "/.Trash/" + uid},
        {kPlain, "/.Trash-" + uid},
        {kLinkToSticky, "/.Trash-" + uid},
        {kOwnIsALink, ""},
    };
    for (const auto& c : cases) {
        TempDir top;
        TempDir elsewhere;
        const std::string shared = top.File(".Trash");
        if (c.shared == kSticky || c.shared == kPlain) {
            ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
            ASSERT_EQ(chmod(shared.c_str(), c.shared == kSticky ? 01777 : 0777), 0);
        } else if (c.shared == kLinkToSticky) {
            ASSERT_EQ(chmod(elsewhere.Path().c_str(), 01777), 0);
            ASSERT_EQ(symlink(elsewhere.Path().c_str(), shared.c_str()), 0);
        } else if (c.shared == kOwnIsALink) {
            ASSERT_EQ(symlink(elsewhere.Path().c_str(), top.File(".Trash-" + uid).c_str()), 0);
        }
        const std::string trash = MountTrashFolder(top.Path());
        EXPECT_EQ(trash, c.expected.empty() ? "" : top.Path() + c.expected) << c.shared;
        if (!trash.empty()) {
            EXPECT_EQ(testing::ListFolder(trash), (std::vector<std::string>{"files", "info"}));
        }
        EXPECT_TRUE(testing::ListFolder(elsewhere.Path()).empty()) << c.shared;
    }
}

TEST(Trash, TheHomeTrashFollowsXdgDataHome) {
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string keep = saved ? saved : "";
    setenv("XDG_DATA_HOME", "/data/me/", 1);
    EXPECT_EQ(HomeTrashFolder(), "/data/me/Trash");
    setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') {
        EXPECT_EQ(HomeTrashFolder(), std::string(home) + "/.local/share/Trash");
    }
    if (saved) {
        setenv("XDG_DATA_HOME", keep.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
    EXPECT_EQ(TrashInfoPath("/a b/ü~_-.x"), "/a%20b/%C3%BC~_-.x");
}

}  // namespace
}  // namespace tolvane
