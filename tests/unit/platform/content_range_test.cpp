// Content-Range values, and the whole length an answer to a request for the first byte tells.

#include "platform/http/content_range.h"

#include <gtest/gtest.h>

namespace tolvane::http {
namespace {

// Each row pairs a header value with what ParseContentRange must make of it. The zeros in the
// refused rows are fillers that are not compared. The last position is inclusive, so "0-9/9" fails
// because nine bytes end at position 8, and an unknown total written as "*" comes back as -1. The
// third row starts at 2^32, which a 32-bit field could not hold.
TEST(ContentRange, TableOfValues) {
    const struct {
        const char* value;
        bool parsed;
        int64_t first, last, total;
    } cases[] = {
        {"bytes 0-0/1000", true, 0, 0, 1000},
        {"bytes 250-500/1000", true, 250, 500, 1000},
        {"  bytes  4294967296-4294967305/5368709120 ", true, 4294967296, 4294967305, 5368709120},
        {"bytes 0-9/*", true, 0, 9, -1},
        {"bytes 0-9/9", false, 0, 0, 0},  // ends past the file
        {"bytes 9-0/100", false, 0, 0, 0},
        {"bytes */1000", false, 0, 0, 0},
        {"items 0-9/100", false, 0, 0, 0},
        {"bytes 0-9/100x", false, 0, 0, 0},
        {"bytes 0-9", false, 0, 0, 0},
        {"bytes 0-1234567890123456789/99999999999999999999", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const std::optional<ContentRange> range = ParseContentRange(c.value);
        ASSERT_EQ(range.has_value(), c.parsed);
        // A row that was rightly refused has no value to dereference, so the loop moves on before
        // the field checks.
        if (!range) continue;
        EXPECT_EQ(range->first, c.first);
        EXPECT_EQ(range->last, c.last);
        EXPECT_EQ(range->total, c.total);
    }
}

// A 206 counts only if it is exactly the one byte asked for: Content-Length 1 and range 0-0, whose
// total is then the length. With a 200 the whole file is on its way, so Content-Length itself is
// the length, and without it nothing is known.
TEST(ContentRange, LengthFromAnAnswerToTheFirstByte) {
    const struct {
        const char* name;
        int status;
        // An empty optional stands for a header the answer did not carry.
        std::optional<int64_t> contentLength;
        std::optional<std::string> contentRange;
        std::optional<int64_t> length;
    } cases[] = {
        {"range honoured", 206, 1, "bytes 0-0/1000", 1000},
        {"range ignored", 200, 1000, std::nullopt, 1000},
        {"range ignored, no length", 200, std::nullopt, std::nullopt, std::nullopt},
        {"total unknown", 206, 1, "bytes 0-0/*", std::nullopt},
        {"another byte", 206, 1, "bytes 1-1/1000", std::nullopt},
        {"more than asked", 206, 1000, "bytes 0-999/1000", std::nullopt},
        {"length disagrees with the range", 206, 999, "bytes 0-0/1000", std::nullopt},
        {"no Content-Range", 206, 1, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LengthFromFirstByte(c.status, c.contentLength, c.contentRange), c.length);
    }
}

// The same rules for a request of the first kHead bytes, except that a shorter answer is accepted:
// "0-499/5000" with Content-Length 500 still tells 5000. The range must start at 0, hold no more
// than 1000 bytes and agree with Content-Length, so "0-1000" is refused for holding 1001.
TEST(ContentRange, LengthFromAnAnswerToTheHead) {
    constexpr int64_t kHead = 1000;
    const struct {
        const char* name;
        int status;
        std::optional<int64_t> contentLength;
        std::optional<std::string> contentRange;
        std::optional<int64_t> length;
    } cases[] = {
        {"the whole head of a longer file", 206, 1000, "bytes 0-999/5000", 5000},
        {"all of a shorter file", 206, 10, "bytes 0-9/10", 10},
        {"less than asked", 206, 500, "bytes 0-499/5000", 5000},
        {"range ignored", 200, 5000, std::nullopt, 5000},
        {"more than asked", 206, 1001, "bytes 0-1000/5000", std::nullopt},
        {"not from the first byte", 206, 1000, "bytes 1-1000/5000", std::nullopt},
        {"length disagrees with the range", 206, 999, "bytes 0-999/5000", std::nullopt},
        {"no length", 206, std::nullopt, "bytes 0-999/5000", std::nullopt},
        {"total unknown", 206, 1000, "bytes 0-999/*", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LengthFromHead(c.status, c.contentLength, c.contentRange, kHead), c.length);
    }
}

}  // namespace
}  // namespace tolvane::http
