// The file-information file, byte by byte.

#include <gtest/gtest.h>

#include "platform/trace.h"
#include "tests/unit/tracking/tracking_fixture.h"
#include "tracking/file_info.h"

namespace tolvane::testing {
namespace {

// Checks file-information files at fixed offsets, so a change of layout shows even if writer and
// reader change together. WordAt and TextAt pick words and text out of the raw bytes; the tests
// cover a fresh record, an altered part path, and the completion word set in place or on a missing
// file. WordAt joins four bytes lowest first and goes through unsigned char, since a signed 0x80
// would spread ones over the higher bytes.
uint32_t WordAt(const std::vector<char>& bytes, size_t offset) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes.at(offset))) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes.at(offset + 1))) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes.at(offset + 2))) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes.at(offset + 3))) << 24;
}

std::string TextAt(const std::vector<char>& bytes, size_t offset, size_t length) {
    return std::string(bytes.begin() + static_cast<long>(offset),
                       bytes.begin() + static_cast<long>(offset + length));
}

TEST(FileInfo, WrittenRecordMatchesTheLayoutOffsetByOffset) {
    TrackingFixture fx;
    // Four different byte values, so a swapped byte order cannot go unnoticed.
    ASSERT_EQ(WriteFileInfo(fx.target, fx.url, fx.parts, 0x01020304, 0), 0);

    const std::vector<char> bytes = ReadFile(fx.InfoPath());
    const size_t url = fx.url.size();
    const size_t target = fx.target.size();
    // A part's data path is one character longer than the target.
    const size_t part = target + 1;
    // The texts follow the 256-byte header without terminators or padding. A 20-character target
    // gives eight paths of 21, or 168 bytes.
    ASSERT_EQ(bytes.size(), 256 + url + target + 8 * part);

    EXPECT_EQ(WordAt(bytes, 0), url);
    EXPECT_EQ(WordAt(bytes, 4), target);
    // Little-endian on disk: lowest byte first.
    EXPECT_EQ(bytes[8], 0x04);
    EXPECT_EQ(bytes[11], 0x01);
    EXPECT_EQ(WordAt(bytes, 12), 0u);
    // The size mark says the bytes are in one data file; every other word is 0.
    EXPECT_EQ(WordAt(bytes, 20), static_cast<uint32_t>(kOneDataFileMark));
    for (size_t offset = 16; offset < 224; ++offset) {
        if (offset < 20 || offset >= 24) {
            EXPECT_EQ(bytes[offset], 0) << offset;
        }
    }
    for (int i = 0; i < kPartCount; ++i) EXPECT_EQ(WordAt(bytes, 224 + 4 * i), part) << i;

    EXPECT_EQ(TextAt(bytes, 256, url), fx.url);
    EXPECT_EQ(TextAt(bytes, 256 + url, target), fx.target);
    for (int i = 0; i < kPartCount; ++i) {
        // Equal path lengths let the offset be computed: path 2 starts two lengths after the
        // target text.
        EXPECT_EQ(TextAt(bytes, 256 + url + target + i * part, part), fx.DataPath(i));
    }
}

TEST(FileInfo, RecordsPartPathsAsTheRecordsHoldThem) {
    TrackingFixture fx;
    // This path differs in length from the others, so its stored length and the text after it must
    // follow the record, not the target's name.
    fx.parts[6].path = "/x/y";
    ASSERT_EQ(WriteFileInfo(fx.target, fx.url, fx.parts, kRemoteSize, 1), 0);
    FileInfoRecord expected = fx.PlannedInfo();
    expected.completed = 1;
    expected.partPaths[6] = "/x/y";
    EXPECT_EQ(ReadText(fx.InfoPath()), EncodeFileInfo(expected));
}

TEST(FileInfo, UncreatableFileReportsAndReturnsOne) {
    TrackingFixture fx;
    TraceCapture trace;
    EXPECT_EQ(WriteFileInfo(fx.folder + "/missing/f.bin", fx.url, fx.parts, 83, 0), 1);
    EXPECT_EQ(trace.Text(), "\nError creating file info");
}

TEST(FileInfo, CompletionSetsOnlyTheWordAtOffsetTwelve) {
    TrackingFixture fx;
    fx.WriteInfo();
    std::vector<char> expected = ReadFile(fx.InfoPath());
    // Setting the lowest byte is enough to turn the little-endian word from 0 into 1.
    expected[12] = 1;

    EXPECT_EQ(SetCompletionInfo(fx.InfoPath()), 0);
    EXPECT_EQ(ReadFile(fx.InfoPath()), expected);
    EXPECT_EQ(WordAt(expected, 12), 1u);
}

TEST(FileInfo, CompletionOfAMissingFileCreatesNothing) {
    TrackingFixture fx;
    TraceCapture trace;
    EXPECT_EQ(SetCompletionInfo(fx.InfoPath()), 1);
    EXPECT_EQ(trace.Text(), "\nError setting completion info");
    // A failed completion must not leave a new file behind that holds nothing but the mark.
    EXPECT_TRUE(fx.Listing().empty());
}

}  // namespace
}  // namespace tolvane::testing
