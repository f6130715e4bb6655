// The origin attribute kept with a downloaded file.

#include "platform/origin_attribute.h"

#include <gtest/gtest.h>

#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

using testing::TempDir;

// Reading a file without the attribute reports Absent and empties the caller's string, so no older
// URL lingers in it. The long URL is written before the short one on purpose: if the second write
// did not replace the whole value, the tail of the first would show up.
TEST(OriginAttribute, RecordedUrlReadsBackAndIsReplacedWhole) {
    TempDir dir;
    const std::string path = dir.File("f.bin");
    testing::WriteFile(path, std::string("data"));
    std::string url = "left over";
    EXPECT_EQ(ReadOriginUrl(path, url), OriginStatus::Absent);
    EXPECT_EQ(url, "");

    const std::string longUrl = "http://127.0.0.1/" + std::string(900, 'a') + "/f.bin";
    ASSERT_EQ(WriteOriginUrl(path, longUrl), OriginStatus::Recorded);
    EXPECT_EQ(ReadOriginUrl(path, url), OriginStatus::Recorded);
    EXPECT_EQ(url, longUrl);

    ASSERT_EQ(WriteOriginUrl(path, "http://h/f.bin"), OriginStatus::Recorded);
    EXPECT_EQ(ReadOriginUrl(path, url), OriginStatus::Recorded);
    EXPECT_EQ(url, "http://h/f.bin");
    EXPECT_EQ(testing::ReadText(path), "data") << "the content is not touched";
}

// The statuses keep three cases apart: Absent for a file that merely has no URL, Failed for one
// that cannot be reached, and NotSupported where such attributes cannot be kept at all.
TEST(OriginAttribute, MissingFilesFailAndFileSystemsWithoutAttributesSaySo) {
    TempDir dir;
    std::string url;
    EXPECT_EQ(ReadOriginUrl(dir.File("missing"), url), OriginStatus::Failed);
    EXPECT_EQ(WriteOriginUrl(dir.File("missing"), "http://h/x"), OriginStatus::Failed);
    // proc keeps no user attributes, nor does a device node.
    EXPECT_EQ(ReadOriginUrl("/proc/self/status", url), OriginStatus::NotSupported);
    EXPECT_EQ(WriteOriginUrl("/dev/null", "http://h/x"), OriginStatus::NotSupported);
}

}  // namespace
}  // namespace tolvane
