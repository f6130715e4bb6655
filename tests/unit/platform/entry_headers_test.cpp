// Where a browser's headers may go: the URL's own host only, never from https on to http.

#include "platform/http/entry_headers.h"

#include <gtest/gtest.h>

namespace tolvane::http {
namespace {

// Scheme and host decide. Port, path, query, user info and the letter case of the host make no
// difference, and going from http up to https is allowed. Both URLs must be http or https, so
// equal ftp URLs are refused, as is an empty or unreadable one.
TEST(EntryHeaders, OnlyTheOwnHostAndNeverDowngraded) {
    struct Case {
        const char* origin;
        const char* request;
        bool allowed;
    };
    const Case cases[] = {
        {"http://h.example/f", "http://h.example/f", true},
        {"http://h.example/f", "http://H.Example:8080/other?x", true},
        {"http://h.example/f", "https://h.example/f", true},
        {"https://h.example/f", "https://h.example/g", true},
        {"https://h.example/f", "http://h.example/f", false},
        {"http://h.example/f", "http://cdn.example/f", false},
        {"http://h.example/f", "http://sub.h.example/f", false},
        {"http://h.example/f", "http://h.example.evil/f", false},
        {"http://h.example/f", "http://h.example@evil.example/f", false},
        {"http://u:p@h.example/f", "http://h.example/f", true},
        {"http://127.0.0.1:80/f", "http://localhost/f", false},
        {"http://h.example/f", "ftp://h.example/f", false},
        {"ftp://h.example/f", "ftp://h.example/f", false},
        {"", "http://h.example/f", false},
        {"http://h.example/f", "not a url", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HeadersAllowed(c.origin, c.request), c.allowed) << c.origin << " -> " << c.request;
    }
}

}  // namespace
}  // namespace tolvane::http
