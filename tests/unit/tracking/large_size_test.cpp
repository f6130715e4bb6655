// Tracking sets of files either side of 2^31 bytes and past 2^32: the words and lines written,
// and a resume check that reads them back. Part files are sparse, so no test writes gigabytes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/trace.h"
#include "tests/unit/tracking/tracking_fixture.h"
#include "tracking/file_info.h"
#include "tracking/resume_check.h"

namespace tolvane::testing {
namespace {

struct SizeCase {
    int64_t size;
    // The words at offsets 8, 16 and 20 of the file information, as docs/file-formats.md gives them.
    uint32_t low;
    uint32_t high;
    uint32_t mark;
    // The last part's tracking line with nothing stored yet.
    const char* lastLine;
};

const SizeCase kSizes[] = {
    {2147483647, 0x7fffffffu, 0, 0, "          1879048185,          2147483646,                   0\r\n"},
    {2147483648, 0x80000000u, 0, 1, "          1879048192,          2147483647,                   0\r\n"},
    {2147483649, 0x80000001u, 0, 1, "          1879048192,          2147483648,                   0\r\n"},
    {5368709120, 0x40000000u, 1, 1, "          4697620480,          5368709119,                   0\r\n"},
};

uint32_t WordAt(const std::string& bytes, size_t offset) {
    uint32_t word = 0;
    for (int k = 3; k >= 0; --k) word = word << 8 | static_cast<unsigned char>(bytes.at(offset + k));
    return word;
}

// The fixture's eight parts re-planned for a file of size bytes, with the file information a
// start of that download writes.
void PlanAndRecord(TrackingFixture& fx, int64_t size) {
    const int64_t part = size / kPartCount;
    for (int i = 0; i < kPartCount; ++i) {
        fx.parts[i].startload = i * part;
        fx.parts[i].endload = i + 1 == kPartCount ? size - 1 : (i + 1) * part - 1;
    }
    ASSERT_EQ(WriteFileInfo(fx.target, fx.url, fx.parts, size, 0), 0);
    fx.MarkOwn(fx.InfoPath());
}

void SparseFile(const std::string& path, int64_t length) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, length), 0);
    close(fd);
}

TEST(LargeSizes, FileInformationAndTrackingLinesTakeTheirDocumentedForm) {
    for (const SizeCase& c : kSizes) {
        SCOPED_TRACE(c.size);
        TrackingFixture fx;
        ASSERT_NO_FATAL_FAILURE(PlanAndRecord(fx, c.size));
        const std::string bytes = ReadText(fx.InfoPath());
        EXPECT_EQ(WordAt(bytes, 8), c.low);
        EXPECT_EQ(WordAt(bytes, 16), c.high);
        // The size's form, and the mark of the one data file every new set has.
        EXPECT_EQ(WordAt(bytes, 20), c.mark | kOneDataFileMark);

        const PartFile& last = fx.parts[kPartCount - 1];
        const auto line = FormatTrackingLine(last.startload, last.endload, 0);
        EXPECT_EQ(std::string(line.begin(), line.end()), c.lastLine);
    }
}

// Half of every part on disk: the check resumes each part where its bytes end, and a size that
// differs only in its high half is another file.
TEST(LargeSizes, ResumeCheckReadsTheLongFormBack) {
    for (const SizeCase& c : kSizes) {
        SCOPED_TRACE(c.size);
        TrackingFixture fx;
        ASSERT_NO_FATAL_FAILURE(PlanAndRecord(fx, c.size));
        SparseFile(fx.SharedPath(), c.size);
        fx.MarkOwn(fx.SharedPath());
        for (int i = 0; i < kPartCount; ++i) {
            const PartFile& part = fx.parts[i];
            const int64_t half = part.Length() / 2;
            const auto line = FormatTrackingLine(part.startload, part.endload, half);
            WriteFile(fx.LinePath(i), std::string(line.begin(), line.end()));
            fx.MarkOwn(fx.LinePath(i));
        }

        PartStatus statuses[kPartCount] = {};
        EXPECT_EQ(ReadFileInfo(fx.target, fx.url, fx.parts, c.size, statuses), Resume);
        for (int i = 0; i < kPartCount; ++i) {
            EXPECT_EQ(statuses[i], PartResumable) << i;
            EXPECT_EQ(fx.parts[i].bytesDone, fx.parts[i].Length() / 2) << i;
        }

        TraceCapture trace;
        const int64_t otherHigh = c.size + (int64_t{1} << 32);
        EXPECT_EQ(ReadFileInfo(fx.target, fx.url, fx.parts, otherHigh, statuses), FullError);
        EXPECT_EQ(trace.Text(), "\nFile size does not match");
    }
}

TEST(LargeSizes, WordsInNeitherFormAreNotTrusted) {
    struct Case {
        const char* name;
        int32_t low, high, mark;
        int64_t probed;  // the size the server gives now
    } cases[] = {
        {"small size in the long form", 83, 0, kLargeSizeMark, 83},
        {"high half without the mark", 83, 1, 0, 83},
        {"unknown mark", static_cast<int32_t>(0x80000001u), 0, 4, 2147483649},
        {"small size in the long form of one data file", 83, 0, kLargeSizeMark | kOneDataFileMark, 83},
        {"long form past 63 bits", 0, static_cast<int32_t>(0x80000000u), kLargeSizeMark, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileInfoRecord record;
        record.fileSize = c.low;
        record.fileSizeHigh = c.high;
        record.sizeMark = c.mark;
        EXPECT_FALSE(StoredFileSize(record).has_value());

        TrackingFixture fx;
        fx.CompleteAll();
        fx.WriteInfo([&](FileInfoRecord& r) {
            r.fileSize = c.low;
            r.fileSizeHigh = c.high;
            r.sizeMark = c.mark;
        });
        TraceCapture trace;
        PartStatus statuses[kPartCount] = {};
        EXPECT_EQ(ReadFileInfo(fx.target, fx.url, fx.parts, c.probed, statuses), FullError);
        EXPECT_EQ(trace.Text(), "\nFile size match!\nInvalid Resumption File");
    }
}

}  // namespace
}  // namespace tolvane::testing
