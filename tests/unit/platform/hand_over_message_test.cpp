// The hand-over's wire format and the private folder its socket and lock live in.

#include "platform/ipc/hand_over_message.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ipc/runtime_folder.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane::ipc {
namespace {

using testing::TempDir;

TEST(HandOverMessage, ThreeLittleEndianSignedIntegers) {
    const auto bytes = EncodeMessage({kAddUrlMessage, 3, -1});
    const std::array<unsigned char, kMessageBytes> expected = {
        0x08, 0x04, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(bytes, expected);

    const HandOverMessage cases[] = {
        {kAddUrlMessage, 0, 25}, {0x401, INT32_MAX, INT32_MIN}, {-7, 0x01020304, 1999}};
    for (const HandOverMessage& m : cases) {
        HandOverMessage back = DecodeMessage(EncodeMessage(m));
        EXPECT_EQ(back.id, m.id);
        EXPECT_EQ(back.first, m.first);
        EXPECT_EQ(back.second, m.second);
    }
    // Byte order is fixed, whatever the machine's.
    EXPECT_EQ(DecodeMessage({0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0x80, 0, 0, 0, 0}).id, 0x01020304);
    EXPECT_EQ(DecodeMessage({0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0x80, 0, 0, 0, 0}).first, INT32_MIN);
}

TEST(RuntimeFolder, TakesAPrivateRuntimeDirAndRefusesOneOthersCouldUse) {
    TempDir dir;
    const std::string own = dir.File("run");
    ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    std::string why;
    EXPECT_EQ(RuntimeFolderFrom((own + "/").c_str(), "/nonexistent", &why), own);
    EXPECT_EQ(SocketPath(own), own + "/Tolvane Download Accelerator");
    EXPECT_EQ(LockPath(own), own + "/Tolvane Download Accelerator.lock");

    const std::string open = dir.File("open");
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(chmod(open.c_str(), 0750), 0);
    const std::string link = dir.File("link");
    ASSERT_EQ(symlink(own.c_str(), link.c_str()), 0);
    const std::string file = dir.File("file");
    testing::WriteFile(file, std::string("x"));
    ASSERT_EQ(chmod(file.c_str(), 0700), 0);
    for (const std::string& bad : {open, link, file, dir.File("missing")}) {
        why.clear();
        EXPECT_FALSE(RuntimeFolderFrom(bad.c_str(), "/nonexistent", &why)) << bad;
        EXPECT_FALSE(why.empty()) << bad;
    }
}

TEST(RuntimeFolder, WithoutARuntimeDirMakesAPrivateFolderPerUserAndChecksAnExistingOne) {
    TempDir parent;
    const std::string expected = parent.Path() + "/tolvane-" + std::to_string(geteuid());
    for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
        EXPECT_EQ(RuntimeFolderFrom(unset, parent.Path()), expected);
        struct stat st;
        ASSERT_EQ(lstat(expected.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }

    // Someone opened it up (or made it first with loose rights): not used, and not "repaired".
    ASSERT_EQ(chmod(expected.c_str(), 0777), 0);
    EXPECT_FALSE(RuntimeFolderFrom(nullptr, parent.Path()));
    ASSERT_EQ(rmdir(expected.c_str()), 0);

    // A link planted under the name is refused, even when it points at a private folder.
    const std::string target = parent.File("elsewhere");
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    ASSERT_EQ(symlink(target.c_str(), expected.c_str()), 0);
    EXPECT_FALSE(RuntimeFolderFrom(nullptr, parent.Path()));
}

}  // namespace
}  // namespace tolvane::ipc
