// One part's tracking line against its data file, including lines no worker ever wrote.

#include <gtest/gtest.h>

#include <optional>

#include "platform/trace.h"
#include "tests/unit/tracking/tracking_fixture.h"
#include "tracking/resume_check.h"

namespace tolvane::testing {
namespace {

// Runs CheckPart on tracking lines paired with data lengths and pins the status it returns, the
// trace it writes and, for usable lines, the range and stored length it hands back. LineText
// builds well-formed lines with FormatTrackingLine, and the table uses them whole, cut short or
// replaced by hand-written text. The table test takes the data length from the part's own file;
// the next one passes the length of a shared data file instead. Each case gets its own fixture, so
// no files carry over.
std::string LineText(int64_t a, int64_t b, int64_t c) {
    auto line = FormatTrackingLine(a, b, c);
    return std::string(line.begin(), line.end());
}

struct PartCase {
    const char* name;
    std::optional<std::string> line;  // nothing: no tracking file
    std::optional<size_t> dataLength;  // nothing: no data file
    int32_t status;
    const char* trace;  // "%s" stands for the tracking file path
    // These three are compared only when the status is not PartUnverified, so rows for rejected
    // lines leave them at 0.
    int64_t startload = 0;
    int64_t endload = 0;
    // The smaller of the line's count and the bytes on disk: a count of 8 with 4 bytes held gives
    // 4, a count of 5 with 7 held gives 5.
    uint64_t length = 0;
};

// Widened before the shift, since 1 << 32 does not fit a 32-bit int. A start cut to 32 bits would
// come back as 0 instead of 4294967296.
constexpr int64_t k4GiB = int64_t{1} << 32;

const char* const kNoLine = "\nPart INI file has no complete line! %s";

// A formatted line has 64 characters: three numbers padded to 20, two commas, then CR and LF.
// Cutting at 61 drops the last digit, so a count of 10 would read as a believable 1, and only the
// missing line end gives it away. Cutting at 42 stops right after the second comma. The numbers in
// the trace are data length, count, start and end.
const PartCase kCases[] = {
    {"complete", LineText(0, 9, 10), 10, PartCompleted,
     "\nPart length OK (Completed) 10 10 0 9", 0, 9, 10},
    // Counted as exactly complete: the bytes past the range are not the part's.
    {"data longer than its range", LineText(0, 9, 10), 12, PartCompleted,
     "\nPart length OK (Completed) 12 10 0 9", 0, 9, 10},
    // Only what the line counts is trusted, and only what the file holds.
    {"data ahead of the line", LineText(0, 9, 5), 7, PartResumable, "\nPart length OK 7 5 0 9", 0, 9, 5},
    {"data as long as its range, line behind", LineText(0, 9, 6), 10, PartResumable,
     "\nPart length OK 10 6 0 9", 0, 9, 6},
    {"nothing stored yet", LineText(0, 9, 0), std::nullopt, PartResumable,
     "\nPart length OK 0 0 0 9", 0, 9, 0},
    {"data behind the line", LineText(0, 9, 8), 4, PartResumable, "\nPart length OK 4 8 0 9", 0, 9, 4},
    {"no tracking file", std::nullopt, 10, PartUnverified, "\nPart INI file does not exist! %s"},
    {"created but never written", std::string(64, '\0'), 10, PartUnverified, kNoLine},
    {"empty", std::string(), 10, PartUnverified, kNoLine},
    {"cut inside the last number", LineText(0, 9, 10).substr(0, 61), 10, PartUnverified, kNoLine},
    {"cut before the last number", LineText(0, 9, 10).substr(0, 42), 10, PartUnverified, kNoLine},
    {"line feed only, no padding", std::string("0,9,5\n"), 5, PartResumable,
     "\nPart length OK 5 5 0 9", 0, 9, 5},
    {"number of 21 characters", std::string(21, '1') + ",9,5\r\n", 5, PartUnverified, kNoLine},
    {"part beyond 4 GiB", LineText(k4GiB, k4GiB + 9, 10), 10, PartCompleted,
     "\nPart length OK (Completed) 10 10 4294967296 4294967305", k4GiB, k4GiB + 9, 10},
    {"number past 64 bits", std::string("9223372036854775808,9,5\r\n"), 5, PartUnverified, kNoLine},
    {"19 digits past 64 bits", std::string("9999999999999999999,9,5\r\n"), 5, PartUnverified, kNoLine},
    {"space before a comma", std::string("0 ,9,5\r\n"), 5, PartUnverified, kNoLine},
    {"text instead of numbers", std::string("start,end,done\r\n"), 5, PartUnverified, kNoLine},
    {"negative count never covered", LineText(0, 9, -5), 10, PartUnverified, "\nPart length not enough"},
    {"most negative count", LineText(0, 9, INT64_MIN), 10, PartUnverified, "\nPart length not enough"},
    {"reversed range is never complete", LineText(9, 0, 5), 5, PartResumable,
     "\nPart length OK 5 5 9 0", 9, 0, 5},
};

TEST(CheckPart, TableOfTrackingLines) {
    for (const PartCase& c : kCases) {
        SCOPED_TRACE(c.name);
        TrackingFixture fx;
        // No value leaves the file out, while an empty string creates an empty file; the two cases
        // expect different traces.
        if (c.line) WriteFile(fx.LinePath(0), *c.line);
        if (c.dataLength) fx.WriteOldData(0, *c.dataLength);
        const auto before = fx.Listing();

        // Capturing starts after the files are laid down, so the text compared below comes from
        // the check alone.
        TraceCapture trace;
        // No row expects -1 or 99, so an output the check failed to set cannot pass for a real 0.
        int64_t startload = -1, endload = -1;
        uint64_t length = 99;
        EXPECT_EQ(CheckPart(fx.DataPath(0), startload, endload, length), c.status);
        std::string expected = c.trace;
        // The path is known only once the fixture exists, so the table holds a placeholder that is
        // filled in here.
        if (size_t at = expected.find("%s"); at != std::string::npos) {
            expected.replace(at, 2, fx.LinePath(0));
        }
        EXPECT_EQ(trace.Text(), expected);
        if (c.status != PartUnverified) {
            EXPECT_EQ(startload, c.startload);
            EXPECT_EQ(endload, c.endload);
            EXPECT_EQ(length, c.length);
        }
        EXPECT_EQ(fx.Listing(), before) << "a check deletes nothing";
    }
}

// In the one data file a range's bytes begin at its offset: the file's length bounds what the
// range can hold there, and the line's count decides the rest.
TEST(CheckPart, InTheOneDataFileTheRangeIsMeasuredFromItsOffset) {
    // The range is 20..29. A shared length of 24 leaves room for 4 of its bytes, so a count of 5
    // gives 4. A length of 0 ends before the offset and must give 0, not a wrapped unsigned
    // number. A count of 12 is held to the range's 10 bytes.
    const struct {
        int64_t counted;
        uint64_t sharedLength;
        int32_t status;
        uint64_t length;
    } cases[] = {
        {5, 0, PartResumable, 0},   {5, 24, PartResumable, 4},   {5, 30, PartResumable, 5},
        {5, 100, PartResumable, 5}, {10, 25, PartResumable, 5},  {10, 30, PartCompleted, 10},
        {12, 83, PartCompleted, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.counted << " counted, file of " << c.sharedLength);
        TrackingFixture fx;
        fx.WriteLine(2, 20, 29, static_cast<int32_t>(c.counted));
        int64_t startload = -1, endload = -1;
        uint64_t length = 99;
        // The last argument supplies the shared file's length; the test itself writes only the
        // tracking line.
        EXPECT_EQ(CheckPart(fx.DataPath(2), startload, endload, length, c.sharedLength), c.status);
        EXPECT_EQ(startload, 20);
        EXPECT_EQ(endload, 29);
        EXPECT_EQ(length, c.length);
    }
}

TEST(CheckPart, AFolderUnderATrackingNameIsNoTrackingFile) {
    TrackingFixture fx;
    std::filesystem::create_directory(fx.LinePath(0));
    fx.WriteData(0, 10);
    int64_t startload, endload;
    uint64_t length;
    EXPECT_EQ(CheckPart(fx.DataPath(0), startload, endload, length), PartUnverified);
}

}  // namespace
}  // namespace tolvane::testing
