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

// A message is 12 bytes, four for each of id, first and second, with the lowest byte first. The id
// 0x040A therefore starts 0A 04, and -1 is four FF bytes.
TEST(HandOverMessage, ThreeLittleEndianSignedIntegers) {
    const auto bytes = EncodeMessage({kHandOverMessage, 3, -1});
    const std::array<unsigned char, kMessageBytes> expected = {
        0x0A, 0x04, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(bytes, expected);

    // The round trip takes in both ends of the 32-bit range and a negative id: the coding carries
    // any id and leaves judging it to the caller.
    const HandOverMessage cases[] = {
        {kPingMessage, 0, 25}, {0x401, INT32_MAX, INT32_MIN}, {-7, 0x01020304, 1999}};
    for (const HandOverMessage& m : cases) {
        HandOverMessage back = DecodeMessage(EncodeMessage(m));
        EXPECT_EQ(back.id, m.id);
        EXPECT_EQ(back.first, m.first);
        EXPECT_EQ(back.second, m.second);
    }
    // Byte order is fixed, whatever the machine's.
    EXPECT_EQ(DecodeMessage({0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0x80, 0, 0, 0, 0}).id, 0x01020304);
    // 0x80 in the highest byte is the sign bit, so the field must come out as INT32_MIN and not as
    // a large positive number.
    EXPECT_EQ(DecodeMessage({0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0x80, 0, 0, 0, 0}).first, INT32_MIN);
}

// An answer is one byte for the kind, one for the length of the reason, then the reason. The
// literal that holds a zero byte is given its length, or the string would end at that byte.
TEST(HandOverMessage, AnswersAreAKindAndAShortReason) {
    EXPECT_EQ(EncodeAnswer({HandOverReply::Full, "full"}), std::string("\x04\x04") + "full");
    EXPECT_EQ(EncodeAnswer({HandOverReply::Taken, {}}), std::string("\x01\x00", 2));
    const std::string answer = EncodeAnswer({HandOverReply::Listed, "already in the list"});
    size_t used = 0;
    // Every proper prefix must decode to nothing, so a reader can tell an answer that is still
    // arriving from a complete one.
    for (size_t have = 0; have < answer.size(); ++have) {
        EXPECT_FALSE(DecodeAnswer(answer.substr(0, have))) << have;
    }
    // Bytes after the answer are left alone, and used tells where they begin: here 2 + 19 = 21.
    const std::optional<HandOverAnswer> back = DecodeAnswer(answer + "next", &used);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->reply, HandOverReply::Listed);
    EXPECT_EQ(back->reason, "already in the list");
    EXPECT_EQ(used, answer.size());
    EXPECT_FALSE(DecodeAnswer(std::string("\x06\x00", 2)));  // no such kind

    // A long reason is cut within the limit, never inside a character.
    const std::string euros = std::string(kReasonLimit - 1, 'a') + "\xE2\x82\xAC";
    // The euro sign takes three bytes and only one is left below the limit, so the whole character
    // is dropped and the reason ends one byte short of kReasonLimit.
    const std::optional<HandOverAnswer> cut = DecodeAnswer(EncodeAnswer({HandOverReply::Refused, euros}));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->reason, std::string(kReasonLimit - 1, 'a'));
}

TEST(HandOverMessage, DeadlinesTravelAsMonotonicMicroseconds) {
    const auto now = std::chrono::steady_clock::now();
    // The clock may tick finer than a microsecond. Rounding before the encoding lets the decoded
    // value be compared for equality.
    const Deadline at = std::chrono::time_point_cast<std::chrono::microseconds>(now);
    const std::string bytes = EncodeDeadline(at);
    ASSERT_EQ(bytes.size(), static_cast<size_t>(kDeadlineBytes));
    const std::optional<Deadline> back = DecodeDeadline(bytes + "rest");
    // There are two layers: the outer optional says whether the field could be read, the inner one
    // whether a deadline was set. Eight zero bytes therefore give a present outer value with an
    // empty inner one.
    ASSERT_TRUE(back && *back);
    EXPECT_EQ(**back, *at);
    // None is eight zero bytes; short or negative is no deadline field at all.
    EXPECT_EQ(EncodeDeadline({}), std::string(kDeadlineBytes, '\0'));
    ASSERT_TRUE(DecodeDeadline(std::string(kDeadlineBytes, '\0')));
    EXPECT_FALSE(*DecodeDeadline(std::string(kDeadlineBytes, '\0')));
    EXPECT_FALSE(DecodeDeadline(std::string(kDeadlineBytes - 1, '\0')));
    // Eight FF bytes are -1 as a signed 64-bit number, which is the negative case.
    EXPECT_FALSE(DecodeDeadline(std::string(kDeadlineBytes, '\xFF')));
}

TEST(RuntimeFolder, TakesAPrivateRuntimeDirAndRefusesOneOthersCouldUse) {
    TempDir dir;
    const std::string own = dir.File("run");
    ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    std::string why;
    // The trailing slash is dropped, so the socket and lock paths built from the result do not
    // contain a double one.
    EXPECT_EQ(RuntimeFolderFrom((own + "/").c_str(), "/nonexistent", &why), own);
    EXPECT_EQ(SocketPath(own), own + "/Tolvane Download Accelerator");
    EXPECT_EQ(LockPath(own), own + "/Tolvane Download Accelerator.lock");

    const std::string open = dir.File("open");
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    // The mode is set by chmod because the umask can take bits away from what mkdir is given. 0750
    // lets the group in, and that is enough for a refusal.
    ASSERT_EQ(chmod(open.c_str(), 0750), 0);
    const std::string link = dir.File("link");
    ASSERT_EQ(symlink(own.c_str(), link.c_str()), 0);
    const std::string file = dir.File("file");
    testing::WriteFile(file, std::string("x"));
    // With mode 0700 the file can only be refused for not being a directory. The link likewise
    // points at the folder accepted above, so it is refused for being a link.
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
    // An unset variable and an empty one mean the same. The first pass creates the folder and the
    // second finds it there and must accept it.
    for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
        EXPECT_EQ(RuntimeFolderFrom(unset, parent.Path()), expected);
        struct stat st;
        // lstat does not follow links, so this proves that the name itself is a directory.
        ASSERT_EQ(lstat(expected.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }

    // Someone opened it up (or made it first with loose rights): not used, and not "repaired".
    ASSERT_EQ(chmod(expected.c_str(), 0777), 0);
    EXPECT_FALSE(RuntimeFolderFrom(nullptr, parent.Path()));
    // Frees the name for the link made below.
    ASSERT_EQ(rmdir(expected.c_str()), 0);

    // A link planted under the name is refused, even when it points at a private folder.
    const std::string target = parent.File("elsewhere");
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    ASSERT_EQ(symlink(target.c_str(), expected.c_str()), 0);
    EXPECT_FALSE(RuntimeFolderFrom(nullptr, parent.Path()));
}

}  // namespace
}  // namespace tolvane::ipc
