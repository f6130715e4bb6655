/*
 * Feeds header lines one by one to ResponseHeaders and checks both the parsed view and the raw
 * block it keeps. Block builds an object from a list of lines, starting with the status line. The
 * first test then covers status, version, field lookup and the raw text, and the second covers
 * when a Content-Length may be relied on.
 */
#include "platform/http/response_headers.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace tolvane::http {
namespace {

ResponseHeaders Block(std::initializer_list<const char*> lines) {
    ResponseHeaders headers;
    for (const char* line : lines) headers.AddLine(line);
    return headers;
}

// A line that starts with a blank continues the field before it, joined by one space. Names match
// in any case and the first of two equal fields wins. A line without a colon yields no field but
// stays in the raw block, where a bare line feed becomes CR LF.
TEST(ResponseHeaders, StatusLineFieldsAndRawBlock) {
    ResponseHeaders h =
        Block({"HTTP/1.1 206 Partial Content\r\n", "content-range:  bytes 0-9/10 \r\n",
               "X-Long: first\r\n", "\t second\r\n", "X-Dup: a\n", "X-Dup: b\n",
               "no colon here\r\n", "\r\n"});
    EXPECT_EQ(h.StatusCode(), 206);
    EXPECT_EQ(h.Version(), "HTTP/1.1");
    EXPECT_EQ(h.Get("Content-Range"), "bytes 0-9/10");
    EXPECT_EQ(h.Get("x-long"), "first second");
    EXPECT_EQ(h.Get("X-DUP"), "a");
    EXPECT_FALSE(h.Get("no colon here"));
    EXPECT_FALSE(h.Get("Missing"));
    EXPECT_EQ(h.Raw(),
              "HTTP/1.1 206 Partial Content\r\ncontent-range:  bytes 0-9/10 \r\nX-Long: first\r\n"
              "\t second\r\nX-Dup: a\r\nX-Dup: b\r\nno colon here\r\n\r\n");

    EXPECT_EQ(Block({"HTTP/2 404\r\n"}).StatusCode(), 404);
    EXPECT_EQ(Block({"HTTP/2 404\r\n"}).Version(), "HTTP/2");
    // A status that is not three digits reads as 0, as does a missing one.
    EXPECT_EQ(Block({"HTTP/1.1 20\r\n"}).StatusCode(), 0);
    EXPECT_EQ(Block({"HTTP/1.1 2x0 OK\r\n"}).StatusCode(), 0);
    EXPECT_EQ(Block({"HTTP/1.1\r\n"}).StatusCode(), 0);
}

// INT64_MAX is still accepted, and one more would overflow and gives no length. With a chunked
// transfer coding the stated length is ignored, since the chunks themselves mark the end of the
// body.
TEST(ResponseHeaders, ContentLengthOnlyWhenItDescribesTheBody) {
    struct Case {
        const char* line;
        const char* other;
        std::optional<int64_t> expected;
    };
    const Case cases[] = {
        {"Content-Length: 0", "", 0},
        {"Content-Length: 5000000000", "", 5000000000},
        {"content-length:   42  ", "", 42},
        {"Content-Length: 9223372036854775807", "", INT64_MAX},
        {"Content-Length: 9223372036854775808", "", std::nullopt},
        {"Content-Length: -1", "", std::nullopt},
        {"Content-Length: 12a", "", std::nullopt},
        {"Content-Length:", "", std::nullopt},
        {"Content-Length: 42", "Transfer-Encoding: chunked", std::nullopt},
        {"X-Other: 1", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // These lines have no line ends, unlike those above, and must parse just the same.
        ResponseHeaders h = Block({"HTTP/1.1 200 OK", c.line, c.other, ""});
        EXPECT_EQ(h.ContentLength(), c.expected);
    }
}

}  // namespace
}  // namespace tolvane::http
