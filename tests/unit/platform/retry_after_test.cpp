// The wait a refusing server asks for: seconds or an HTTP date, never more than ten minutes.

#include "platform/http/retry_after.h"

#include <gtest/gtest.h>

namespace tolvane::http {
namespace {

TEST(RetryAfter, ReadsSecondsAndDatesAndCapsThem) {
    // Sun, 06 Nov 1994 08:49:37 GMT
    const std::time_t now = 784111777;
    struct Case {
        const char* value;
        std::optional<int64_t> seconds;
    } cases[] = {
        {"3", 3},
        {" 120 ", 120},
        {"0", 0},
        {"601", 600},
        {"99999999999999999999999", 600},
        {"Sun, 06 Nov 1994 08:50:07 GMT", 30},
        {"Sunday, 06-Nov-94 08:50:37 GMT", 60},
        {"Sun Nov  6 08:51:37 1994", 120},
        {"Mon, 07 Nov 1994 08:49:37 GMT", 600},
        {"Sun, 06 Nov 1994 08:00:00 GMT", 0},
        {"soon", std::nullopt},
        {"", std::nullopt},
        {"-5", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::optional<std::chrono::seconds> wait = ParseRetryAfter(c.value, now);
        ASSERT_EQ(wait.has_value(), c.seconds.has_value());
        if (wait) {
            EXPECT_EQ(wait->count(), *c.seconds);
        }
    }
}

}  // namespace
}  // namespace tolvane::http
